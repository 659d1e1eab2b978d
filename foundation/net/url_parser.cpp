/*
 * Works through the text from left to right once the anchor is cut: scheme prefixes, slashes,
 * host, then the remainder as path. SplitUrl does all the parsing and reports no errors. The
 * buffer-filling functions wrap it, copy parts out through Put and turn a part that does not fit
 * into kUrlFailed. Nothing is kept between calls.
 */
#include "foundation/net/url_parser.h"
#include "host/base/ascii.h"

#include <cstring>
#include <string_view>

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A scheme name: a letter, then letters, digits, "+", "-" or ".".
bool IsSchemeName(std::string_view s) {
    if (s.empty() || !IsAlpha(s[0])) return false;
    for (char c : s)
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return ascii::EqualNoCase(a, b);
}

// The NUL needs room too: "http" fits a size of 5 but not 4. A refusal leaves buf untouched, so
// callers reset it themselves.
bool Put(char* buf, std::size_t size, std::string_view text) {
    if (text.size() + 1 > size) return false;
    // An empty view may carry a null data pointer, which memcpy must not get even for zero bytes.
    if (!text.empty()) std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    return true;
}

}  // namespace

UrlParts SplitUrl(std::string_view url) {
    UrlParts out;
    // The anchor goes first: everything from the last "#".
    const std::size_t hash = url.rfind('#');
    if (hash != std::string_view::npos) url = url.substr(0, hash);
    // Schemes, up to the first "/", "#" or "?".
    std::size_t start = 0;
    std::string_view scheme;
    for (;;) {
        std::size_t i = start;
        while (i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#' && url[i] != ':')
            ++i;
        if (i >= url.size() || url[i] != ':') break;
        const std::string_view name = url.substr(start, i - start);
        const bool port_follows = i + 1 < url.size() && IsDigit(url[i + 1]);
        if (!IsSchemeName(name) || port_follows) break;
        scheme = name;
        start = i + 1;
        if (!EqualsNoCase(name, "URL")) break;
        scheme = {};
    }
    out.scheme = ascii::Lowered(scheme);
    url = url.substr(start);
    while (!url.empty() && url[0] == '/')
        url.remove_prefix(1);
    std::size_t end = 0;
    while (end < url.size() && url[end] != '/' && url[end] != '?')
        ++end;
    out.host = url.substr(0, end);
    const std::string_view path = url.substr(end);
    if (path.empty() || path[0] == '?') out.path = "/";
    out.path += path;
    return out;
}

int ParseUrl(const char* address, char* host, std::size_t host_size, char* path,
             std::size_t path_size) {
    // A buffer too small for even the failure values (a NUL for the host, "/" and a NUL for the
    // path) is refused before anything is written.
    if ((host != nullptr && host_size == 0) || (path != nullptr && path_size < 2))
        return kUrlFailed;
    if (host != nullptr) host[0] = '\0';
    if (path != nullptr) Put(path, path_size, "/");
    if (address == nullptr || address[0] == '\0') return kUrlFailed;
    const UrlParts parts = SplitUrl(address);
    const bool ok = (host == nullptr || Put(host, host_size, parts.host)) &&
                    (path == nullptr || Put(path, path_size, parts.path));
    // The host may already be copied when the path proves too long, so both are reset.
    if (!ok) {
        if (host != nullptr) host[0] = '\0';
        if (path != nullptr) Put(path, path_size, "/");
        return kUrlFailed;
    }
    return kUrlParsed;
}

int UrlHost(const char* address, char* host, std::size_t size) {
    // ParseUrl takes a null host as a part to skip and would report success, so null is refused
    // here.
    if (address == nullptr || address[0] == '\0' || host == nullptr) return kUrlFailed;
    return ParseUrl(address, host, size, nullptr, 0);
}

int UrlPath(const char* address, char* path, std::size_t size) {
    if (address == nullptr || address[0] == '\0' || path == nullptr) return kUrlFailed;
    return ParseUrl(address, nullptr, 0, path, size);
}

int UrlScheme(const char* address, char* scheme, std::size_t size) {
    if (address == nullptr || scheme == nullptr || size == 0) return kUrlFailed;
    // An empty address passes: its scheme is empty and the result is kUrlParsed.
    if (!Put(scheme, size, SplitUrl(address).scheme)) {
        scheme[0] = '\0';
        return kUrlFailed;
    }
    return kUrlParsed;
}
