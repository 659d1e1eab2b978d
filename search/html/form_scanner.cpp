#include "search/html/form_scanner.h"

#include <cstring>

#include "host/ascii.h"

namespace search {

const char* FindTextNoCase(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    const std::size_t m = std::strlen(pattern);
    if (m == 0) return text;
    const std::size_t n = std::strlen(text);
    if (n < m) return nullptr;
    std::size_t skip[256];
    for (std::size_t& s : skip)
        s = m;
    for (std::size_t i = 0; i + 1 < m; ++i)
        skip[static_cast<unsigned char>(pattern[i])] = m - 1 - i;
    // end: the text position under the window's last character.
    for (std::size_t end = m - 1; end < n;) {
        std::size_t t = end;
        std::size_t p = m - 1;
        while (ascii::Lower(text[t]) == pattern[p]) {
            if (p == 0) return text + t;
            --t;
            --p;
        }
        end += skip[static_cast<unsigned char>(ascii::Lower(text[end]))];
    }
    return nullptr;
}

char* GetBaseUrl(char* buffer, std::size_t size, const char* url) {
    if (buffer == nullptr || size == 0 || url == nullptr) return nullptr;
    const std::size_t length = strnlen(url, size - 1);
    std::memcpy(buffer, url, length);
    buffer[length] = '\0';
    if (char* query = std::strchr(buffer, '?'); query != nullptr) *query = '\0';
    char* slash = std::strrchr(buffer, '/');
    if (slash == nullptr) return nullptr;
    slash[1] = '\0';
    return slash;
}

}  // namespace search
