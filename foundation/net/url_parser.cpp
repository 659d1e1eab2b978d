#include "foundation/net/url_parser.h"
#include "host/ascii.h"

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

struct Split {
    std::string_view scheme;  // the last scheme dropped, empty when none
    std::string_view host;
    std::string_view path;  // empty: "/"; starting with "?": "/" is put before it
};

Split SplitUrl(std::string_view url) {
    Split out;
    // The anchor goes first: everything from the last "#".
    const std::size_t hash = url.rfind('#');
    if (hash != std::string_view::npos) url = url.substr(0, hash);
    // Schemes, up to the first "/", "#" or "?".
    std::size_t start = 0;
    for (;;) {
        std::size_t i = start;
        while (i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#' && url[i] != ':')
            ++i;
        if (i >= url.size() || url[i] != ':') break;
        const std::string_view name = url.substr(start, i - start);
        const bool port_follows = i + 1 < url.size() && IsDigit(url[i + 1]);
        if (!IsSchemeName(name) || port_follows) break;
        out.scheme = name;
        start = i + 1;
        if (!EqualsNoCase(name, "URL")) break;
        out.scheme = {};
    }
    url = url.substr(start);
    while (!url.empty() && url[0] == '/')
        url.remove_prefix(1);
    std::size_t end = 0;
    while (end < url.size() && url[end] != '/' && url[end] != '?')
        ++end;
    out.host = url.substr(0, end);
    out.path = url.substr(end);
    return out;
}

bool Put(char* buf, std::size_t size, std::string_view a, std::string_view b = {}) {
    if (a.size() + b.size() + 1 > size) return false;
    if (!a.empty()) std::memcpy(buf, a.data(), a.size());
    if (!b.empty()) std::memcpy(buf + a.size(), b.data(), b.size());
    buf[a.size() + b.size()] = '\0';
    return true;
}

}  // namespace

int ParseUrl(const char* address, char* host, std::size_t host_size, char* path,
             std::size_t path_size) {
    if ((host != nullptr && host_size == 0) || (path != nullptr && path_size < 2))
        return kUrlFailed;
    if (host != nullptr) host[0] = '\0';
    if (path != nullptr) Put(path, path_size, "/");
    if (address == nullptr || address[0] == '\0') return kUrlFailed;
    const Split s = SplitUrl(address);
    bool ok = true;
    if (host != nullptr) ok = Put(host, host_size, s.host);
    if (ok && path != nullptr && !s.path.empty())
        ok = s.path[0] == '?' ? Put(path, path_size, "/", s.path) : Put(path, path_size, s.path);
    if (!ok) {
        if (host != nullptr) host[0] = '\0';
        if (path != nullptr) Put(path, path_size, "/");
        return kUrlFailed;
    }
    return kUrlParsed;
}

int UrlHost(const char* address, char* host, std::size_t size) {
    if (address == nullptr || address[0] == '\0' || host == nullptr) return kUrlFailed;
    return ParseUrl(address, host, size, nullptr, 0);
}

int UrlPath(const char* address, char* path, std::size_t size) {
    if (address == nullptr || address[0] == '\0' || path == nullptr) return kUrlFailed;
    return ParseUrl(address, nullptr, 0, path, size);
}

int UrlScheme(const char* address, char* scheme, std::size_t size) {
    if (address == nullptr || scheme == nullptr || size == 0) return kUrlFailed;
    const Split s = SplitUrl(address);
    if (!Put(scheme, size, s.scheme)) {
        scheme[0] = '\0';
        return kUrlFailed;
    }
    for (char* p = scheme; *p; ++p)
        *p = ascii::Lower(*p);
    return kUrlParsed;
}
