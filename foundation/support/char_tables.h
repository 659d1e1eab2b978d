// The language's character tables: one class byte and one value byte for
// each of the 256 character codes. Blanks, letter cases and digits are
// judged by these tables throughout both programs, never by the locale.
//
//   characters                 class bits                 value
//   "A".."Z"                   letter|upper|name (11)     code of the lower-case letter
//   "a".."z"                   letter|lower|name (13)     1..26
//   "0".."9"                   name|digit (24)            0..9
//   + - * / ( ) $ = , . ' " : ; \ ! % [ ]  special (32)  37..56 in the order
//                              + - * / ( ) $ = blank , . ' " : ; \ ! % [ ]
//   "_"                        name (8)                   0
//   blank                      special|blank (96)         45
//   codes 9..13                blank (64)                 0
//   every other code           0                          0
#pragma once

#include <array>
#include <cstddef>

inline constexpr unsigned char kCharLetter = 1;
inline constexpr unsigned char kCharUpper = 2;
inline constexpr unsigned char kCharLower = 4;
inline constexpr unsigned char kCharName = 8;
inline constexpr unsigned char kCharDigit = 16;
inline constexpr unsigned char kCharSpecial = 32;
inline constexpr unsigned char kCharBlank = 64;

// The two tables, indexed by character code. They are complete from program
// load, so any thread may read them at any time.
extern const std::array<unsigned char, 256> g_char_class;
extern const std::array<unsigned char, 256> g_char_value;

// Kept for the start-up code that builds the tables: they are already built,
// so this does nothing and is safe on any thread.
void InitCharTables();

inline unsigned char CharClass(char c) {
    return g_char_class[static_cast<unsigned char>(c)];
}
inline unsigned char CharValue(char c) {
    return g_char_value[static_cast<unsigned char>(c)];
}
inline bool IsCharBlank(char c) {
    return (CharClass(c) & kCharBlank) != 0;
}
inline bool IsCharDigit(char c) {
    return (CharClass(c) & kCharDigit) != 0;
}

// "a".."z" to "A".."Z" through the tables; every other character unchanged.
char CharToUpper(char c);
// "A".."Z" to "a".."z" through the tables; every other character unchanged.
char CharToLower(char c);

// Compares at most n characters of a and b (stopping after a NUL common to
// both) with lower-case letters upper-cased first. Returns 0 when equal, else
// the difference of the first unequal pair as unsigned codes.
int TextNCaseCompare(const char* a, const char* b, std::size_t n);
