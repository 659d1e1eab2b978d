/*
 * Builds the class and value tables at compile time and uses them to change case and compare text.
 * BuildTables fills both arrays, the two globals copy them, and CharToUpper and CharToLower read
 * the globals through CharClass and CharValue. TextNCaseCompare folds each pair with CharToUpper
 * before comparing.
 */
#include "foundation/support/char_tables.h"

#include <array>

namespace {

struct Tables {
    std::array<unsigned char, 256> cls{};
    std::array<unsigned char, 256> val{};
};

constexpr Tables BuildTables() {
    Tables t;
    for (int c = 9; c <= 13; ++c)
        t.cls[c] = kCharBlank;
    for (int i = 0; i < 26; ++i) {
        t.cls['A' + i] = kCharLetter | kCharUpper | kCharName;
        t.val['A' + i] = static_cast<unsigned char>('a' + i);
        t.cls['a' + i] = kCharLetter | kCharLower | kCharName;
        // Values start at 1, so CharToUpper subtracts 1 to index kUpperLetters: 'c' has 3 and
        // gives entry 2, 'C'.
        t.val['a' + i] = static_cast<unsigned char>(i + 1);
    }
    for (int i = 0; i < 10; ++i) {
        t.cls['0' + i] = kCharName | kCharDigit;
        t.val['0' + i] = static_cast<unsigned char>(i);
    }
    const char specials[] = "+-*/()$= ,.'\":;\\!%[]";
    for (int i = 0; i < 20; ++i) {
        const auto c = static_cast<unsigned char>(specials[i]);
        t.cls[c] = kCharSpecial;
        t.val[c] = static_cast<unsigned char>(37 + i);
    }
    // Must follow the loop, which would overwrite the blank bit; the value set there, 37 + 8 = 45,
    // stays.
    t.cls[' '] = kCharSpecial | kCharBlank;
    t.cls['_'] = kCharName;
    return t;
}

constexpr Tables kTables = BuildTables();
constexpr char kUpperLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

constinit const std::array<unsigned char, 256> g_char_class = kTables.cls;
constinit const std::array<unsigned char, 256> g_char_value = kTables.val;

void InitCharTables() {}

char CharToUpper(char c) {
    if ((CharClass(c) & kCharLower) == 0) return c;
    return kUpperLetters[CharValue(c) - 1];
}

char CharToLower(char c) {
    if ((CharClass(c) & kCharUpper) == 0) return c;
    return static_cast<char>(CharValue(c));
}

int TextNCaseCompare(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(CharToUpper(a[i]));
        const auto y = static_cast<unsigned char>(CharToUpper(b[i]));
        if (x != y) return x - y;
        // Both characters are NUL here, so nothing past the terminators is read.
        if (x == 0) break;
    }
    return 0;
}
