// PackedName: a name of the language, up to six characters, packed into one
// 32-bit word as a base-37 number, most significant digit first:
//
//   DIGIT   CHARACTER
//   0       blank or '_'
//   1-26    letters A-Z (either case)
//   27-36   digits 0-9
//
// The value is at most 37^6 - 1 = 2565726408, an unsigned 32-bit number
// (six-character names that begin with a digit lie above 2^31); 0 is a blank
// name. As a B-tree key a name is widened (multiplied by 37 until it is at
// least 37^5), so that shorter names are padded with blanks on the right.
#pragma once

#include <cstdint>

#include "foundation/storage/array_file.h"  // kPackedNameFloor: 37^5

inline constexpr std::uint32_t kPackedNameMax = 2565726408u;  // 37^6 - 1
// DecodePackedName writes at most this many characters and a NUL.
inline constexpr int kPackedNameTextMax = 7;

// The PackedName of a text: leading blanks skipped, then letters, digits and
// '_' read (the first six packed, later ones read and ignored) up to the first
// other character. The I/O status word becomes that character's 1-based
// position when it is not the end of the text, else 0. An empty text gives 0.
std::uint32_t NameToSymbol(const char* text, int length);
// The same name without a runtime: `stop`, when given, receives the index of
// the character that ended it (`length` at the end of the text).
std::uint32_t PackName(const char* text, int length, int* stop);

// The PackedName of a lower-case word the code spells out (letters, digits
// and '_'; the first six packed), as NameToSymbol gives it for the word.
constexpr std::uint32_t PackedNameOf(const char* word) {
    std::uint32_t v = 0;
    for (int i = 0; word[i] != 0 && i < 6; ++i) {
        const char c = word[i];
        const std::uint32_t digit = c >= 'a' && c <= 'z' ? static_cast<std::uint32_t>(c - 'a' + 1)
                                    : c >= '0' && c <= '9'
                                        ? static_cast<std::uint32_t>(c - '0' + 27)
                                        : 0u;
        v = v * 37 + digit;
    }
    return v;
}

// Writes the text of a name and a NUL into `buffer` (kPackedNameTextMax + 1
// bytes); gives its length. 0 is one blank. Letters come out in lower case
// while the runtime's lower-case names setting is on.
int DecodePackedName(char* buffer, std::uint32_t name);

// The number a digits-only name spells ("111111" gives 111111), else 0; a
// name of 2^31 or more is a name here, never a number, and gives 0.
std::int32_t PackedNameNumber(std::uint32_t name);

// Converts the letters of text[0 .. length) in place to upper case (upper
// set) or lower case.
void NameCaseConvert(char* text, int length, bool upper);

// A name widened as a B-tree key: a value of 1 or more multiplied by 37 until
// it reaches 37^5. 0 stays 0.
std::uint32_t WidenPackedName(std::uint32_t name);
// The stored form narrowed back: divided by 37 while it divides evenly.
std::uint32_t NarrowPackedName(std::uint32_t name);
