/*
 * Turns the form input a web server hands a CGI process into plain text, and encodes text the
 * other way. ReadCgiInput picks its source by the request method, copies what fits into the
 * caller's buffer, ends it with a NUL and only then decodes it. Decoding works in place because
 * the output never outgrows the input; encoding builds its result aside first, since an escape
 * turns one byte into three.
 */
#include "foundation/net/cgi_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/base/ascii.h"
#include "host/files/environment.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool SameNoCase(const char* a, const char* b) {
    return ascii::EqualNoCase(a, b);
}

// The blank (32) is in none of these ranges, so UrlEncode has to treat it apart. "%" (37) and "+"
// (43) are, which lets UrlDecode restore them.
bool MustEscape(unsigned char c) {
    return (c >= 33 && c <= 43) || c == '/' || (c >= 58 && c <= 63) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126) || c < 32 || c >= 127;
}

}  // namespace

int HexPairToByte(char high, char low) {
    const int h = HexValue(high), l = HexValue(low);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

void UrlDecode(char* text) {
    if (text == nullptr) return;
    char* out = text;
    for (char* p = text; *p; ++p) {
        // Tested on the raw input only, so "%2B" gives a "+" that is not turned into a blank.
        if (*p == '+') {
            *out++ = ' ';
        } else if (*p == '%' && p[1] != '\0' && p[2] != '\0' && HexPairToByte(p[1], p[2]) >= 0) {
            *out++ = static_cast<char>(HexPairToByte(p[1], p[2]));
            p += 2;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
}

int UrlEncode(char* text, char* target, std::size_t limit) {
    if (text == nullptr) return -1;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Unsigned, so that bytes above 127 meet the range tests and c >> 4 stays within 0..15.
        const unsigned char c = static_cast<unsigned char>(*p);
        std::size_t need = c == ' ' || !MustEscape(c) ? 1 : 3;
        // With limit 4, "a b&" stops at "a+b" and returns 3, as "%26" would need 6.
        if (out.size() + need > limit) break;
        if (c == ' ') {
            out += '+';
        } else if (MustEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    char* dest = target != nullptr ? target : text;
    std::memcpy(dest, out.data(), out.size());
    dest[out.size()] = '\0';
    return static_cast<int>(out.size());
}

int ReadCgiInput(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return CGI_SHORT_READ;
    buffer[0] = '\0';
    const std::optional<std::string> method = host::EnvironmentValue("REQUEST_METHOD");
    if (!method) return CGI_NO_METHOD;
    if (*method == "GET") {
        const std::optional<std::string> query = host::EnvironmentValue("QUERY_STRING");
        if (!query) return CGI_NO_QUERY;
        const std::size_t n = std::min(query->size(), size - 1);
        std::memcpy(buffer, query->data(), n);
        buffer[n] = '\0';
    } else if (*method == "POST") {
        const std::optional<std::string> type = host::EnvironmentValue("CONTENT_TYPE");
        if (!type || !SameNoCase(type->c_str(), "application/x-www-form-urlencoded"))
            return CGI_BAD_CONTENT_TYPE;
        const std::optional<std::string> length_text = host::EnvironmentValue("CONTENT_LENGTH");
        if (!length_text) return CGI_BAD_LENGTH;
        const char* length = length_text->c_str();
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(length, &end, 10);
        // strtoull accepts a minus sign and wraps the value, hence the test of the first
        // character; errno catches overflow.
        if (end == length || *end != '\0' || errno != 0 || n == 0 || length[0] == '-')
            return CGI_BAD_LENGTH;
        // A longer body is cut, not refused: length 5000 with size 1024 reads 1023 bytes.
        const std::size_t want = n > size - 1 ? size - 1 : static_cast<std::size_t>(n);
        const std::size_t got = std::fread(buffer, 1, want, stdin);
        if (got != want) {
            // A short read has already overwritten the NUL set at the start.
            buffer[0] = '\0';
            return CGI_SHORT_READ;
        }
        buffer[got] = '\0';
    } else {
        return CGI_BAD_METHOD;
    }
    UrlDecode(buffer);
    return CGI_OK;
}
