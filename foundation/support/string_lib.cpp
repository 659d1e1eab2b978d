/*
 * Searches, trims, cuts, joins, compares and case-folds text without using the locale. The
 * routines that return a string_view all end in PoolCopy, which places a NUL-terminated copy in
 * the thread's temporary pool. For them an empty result still has a non-null data pointer, and
 * only a failed allocation gives null data. The routines on char pointers expect NUL-terminated
 * text and answer null with a fixed result. An input may itself be an earlier pool result, so
 * copies into the pool must tolerate overlap.
 */
#include "foundation/support/string_lib.h"

#include <cstring>

#include "foundation/support/char_tables.h"
#include "foundation/support/temp_pool.h"

namespace {

// A pool copy of n characters at src (src may be null for n == 0). The
// source may be an earlier result that the new one wraps round onto.
std::string_view PoolCopy(const char* src, std::size_t n) {
    // The size is checked before the cast to int, so a huge n cannot turn into a small or negative
    // request. The largest n that passes is 8191, which leaves one byte for the NUL.
    if (n >= kTempPoolSize) return {};
    char* p = TempAlloc(static_cast<int>(n));
    if (p == nullptr) return {};
    if (n > 0) std::memmove(p, src, n);
    p[n] = '\0';
    return {p, n};
}

}  // namespace

std::string_view StrSubstr(std::string_view text, int start, int length) {
    if (start < 1) start = 1;
    const std::size_t from = static_cast<std::size_t>(start) - 1;
    if (from >= text.size() || length <= 0) return PoolCopy(nullptr, 0);
    // The length is compared with what remains rather than added to the start, so a huge length
    // cannot overflow. For "abcdef" with start 3 and length 2, from is 2, 4 characters remain and
    // the result is "cd".
    std::size_t n = text.size() - from;
    if (static_cast<std::size_t>(length) < n) n = static_cast<std::size_t>(length);
    return PoolCopy(text.data() + from, n);
}

std::string_view StrUpper(std::string_view text) {
    std::string_view r = PoolCopy(text.data(), text.size());
    if (r.data() == nullptr) return r;
    // Writing through the const_cast is allowed because the view points at the fresh pool copy,
    // not at the caller's text.
    char* p = const_cast<char*>(r.data());
    for (std::size_t i = 0; i < r.size(); ++i)
        p[i] = CharToUpper(p[i]);
    return r;
}

std::string_view StrLower(std::string_view text) {
    std::string_view r = PoolCopy(text.data(), text.size());
    if (r.data() == nullptr) return r;
    char* p = const_cast<char*>(r.data());
    for (std::size_t i = 0; i < r.size(); ++i)
        p[i] = CharToLower(p[i]);
    return r;
}

std::string_view StrTrimLeft(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCharBlank(text[i]))
        ++i;
    return PoolCopy(text.data() + i, text.size() - i);
}

std::string_view StrTrimRight(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && IsCharBlank(text[n - 1]))
        --n;
    return PoolCopy(text.data(), n);
}

std::string_view StrTrim(std::string_view text) {
    const std::string_view left = StrTrimLeft(text);
    // A failed left trim must stop here: StrTrimRight would turn the null view into a valid empty
    // text and hide the failure.
    if (left.data() == nullptr) return left;
    return StrTrimRight(left);
}

// Every start position is tried, so an occurrence that overlaps a failed
// partial match ("aab" in "aaab") is found.
int StrIndex(std::string_view text, std::string_view sought) {
    if (sought.empty() || sought.size() > text.size()) return 0;
    for (std::size_t i = 0; i + sought.size() <= text.size(); ++i) {
        if (std::memcmp(text.data() + i, sought.data(), sought.size()) == 0)
            return static_cast<int>(i + 1);
    }
    return 0;
}

int StrRindex(std::string_view text, std::string_view sought) {
    if (sought.empty() || sought.size() > text.size()) return 0;
    // The size check above keeps this unsigned subtraction from wrapping. Since i is decremented
    // before the body runs, 5 characters searched for 2 try positions 3, 2, 1 and 0.
    for (std::size_t i = text.size() - sought.size() + 1; i-- > 0;) {
        if (std::memcmp(text.data() + i, sought.data(), sought.size()) == 0)
            return static_cast<int>(i + 1);
    }
    return 0;
}

int StrAsc(std::string_view text) {
    if (text.empty()) return 0;
    return static_cast<signed char>(text[0]);
}

std::string_view StrChar(int code) {
    // The wider type lets the most negative int be negated without overflow. A code of -321
    // becomes 321, then 65, which is "A".
    std::int64_t c = code;
    if (c < 0) c = -c;
    c %= 256;
    if (c == 0) return PoolCopy(nullptr, 0);
    const char ch = static_cast<char>(static_cast<unsigned char>(c));
    return PoolCopy(&ch, 1);
}

int StrLen(std::string_view text) {
    return static_cast<int>(text.size());
}

char* StrConcat(const char* a, const char* b) {
    if (a == nullptr && b == nullptr) return nullptr;
    const std::size_t la = a != nullptr ? std::strlen(a) : 0;
    const std::size_t lb = b != nullptr ? std::strlen(b) : 0;
    if (la + lb >= kTempPoolSize) return nullptr;
    // Taking the pool bytes does not clear them, so operands lying in that area are still readable
    // until the moves below.
    char* p = TempAlloc(static_cast<int>(la + lb));
    if (p == nullptr) return nullptr;
    // Either operand may be an earlier pool result that the new one wraps
    // onto: b is set aside when placing a would overwrite it.
    char staging[kTempPoolSize];
    const auto dest = reinterpret_cast<std::uintptr_t>(p);
    const auto from = reinterpret_cast<std::uintptr_t>(b);
    // True when the bytes of b overlap the la + lb result bytes. The addresses are compared as
    // integers because b and p may belong to unrelated objects.
    if (lb > 0 && from < dest + la + lb && dest < from + lb) {
        std::memcpy(staging, b, lb);
        b = staging;
    }
    if (la > 0) std::memmove(p, a, la);
    if (lb > 0) std::memmove(p + la, b, lb);
    p[la + lb] = '\0';
    return p;
}

char* StrCopyN(char* target, int n, const char* text) {
    if (text == nullptr || n < 1) return nullptr;
    if (target == nullptr) {
        target = TempAlloc(n);
        if (target == nullptr) return nullptr;
    }
    // At most n - 1 characters are examined, so text needs no NUL within that range. With n equal
    // to 1 only the NUL is written.
    const std::size_t len = strnlen(text, static_cast<std::size_t>(n) - 1);
    std::memmove(target, text, len);  // text may be a pool result the copy wraps onto
    target[len] = '\0';
    return target;
}

const char* StrSkipBlanks(const char* text) {
    if (text == nullptr) return nullptr;
    while (*text != '\0' && IsCharBlank(*text))
        ++text;
    return text;
}

const char* StrParseUnsigned(const char* text, std::uint32_t* value) {
    std::uint64_t v = 0;
    const char* p = StrSkipBlanks(text);
    if (p != nullptr) {
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + static_cast<std::uint64_t>(*p - '0');
            // On overflow v is held at 2^32, one above the largest result. Each further digit
            // exceeds the limit again and is pulled back, so even a very long number cannot wrap
            // the 64-bit value.
            if (v > UINT32_MAX) v = UINT32_MAX + std::uint64_t{1};
        }
    }
    if (value != nullptr) *value = v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
    return p;
}

char StrCharLower(char c) {
    return CharToLower(c);
}

char StrCharUpper(char c) {
    return CharToUpper(c);
}

int StrNCaseCompare(const char* a, const char* b, std::size_t n) {
    // A null text sorts before a non-null one, and two nulls are equal.
    if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(CharToLower(a[i]));
        const auto y = static_cast<unsigned char>(CharToLower(b[i]));
        if (x != y) return x - y;
        if (x == 0) break;
    }
    return 0;
}

int StrCaseCompare(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
    const std::size_t la = std::strlen(a);
    const std::size_t lb = std::strlen(b);
    // The longer length lets the comparison reach the shorter text's NUL, where the pair differs
    // and the loop returns before reading past it.
    return StrNCaseCompare(a, b, la > lb ? la : lb);
}

char* StrTrimLeftInPlace(char* text) {
    if (text == nullptr) return nullptr;
    const char* start = StrSkipBlanks(text);
    // The extra 1 moves the NUL along with the text, and memmove is needed because source and
    // target overlap.
    if (start != text) std::memmove(text, start, std::strlen(start) + 1);
    return text;
}

char* StrTrimRightInPlace(char* text) {
    if (text == nullptr) return nullptr;
    std::size_t n = std::strlen(text);
    while (n > 0 && IsCharBlank(text[n - 1]))
        --n;
    text[n] = '\0';
    return text;
}

char* StrTrimInPlace(char* text) {
    return StrTrimRightInPlace(StrTrimLeftInPlace(text));
}
