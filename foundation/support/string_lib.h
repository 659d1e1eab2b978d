// The language's string built-ins and the text routines that the runtime,
// the error system and the network layer share. Positions are 1-based, as
// the language counts them; blanks and letter cases come from the character
// tables, never from the locale.
//
// The built-ins take texts with their lengths (a text may hold NULs) and
// return their result in the calling thread's temporary pool (temp_pool.h),
// NUL-terminated after its length; data() is null when the pool cannot hold
// it (results over 8191 characters).
//
//   built-in       opcode  result
//   StrSubstr      215     characters from start (below 1 counts as 1), at most length
//   StrUpper       216     copy with a..z upper-cased
//   StrLower       217     copy with A..Z lower-cased
//   StrTrimLeft    218     copy without leading blanks
//   StrTrimRight   219     copy without trailing blanks
//   StrTrim        220     copy without leading and trailing blanks
//   StrIndex       221     first position of sought, 0 when absent or sought empty
//   StrRindex      222     last position of sought, 0 when absent or sought empty
//   StrAsc         223     first code as a signed 8-bit value, 0 for the empty text
//   StrChar        224     one character of |code| mod 256; empty for 0
//   StrLen         226     number of characters (no pool)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

std::string_view StrSubstr(std::string_view text, int start, int length);
std::string_view StrUpper(std::string_view text);
std::string_view StrLower(std::string_view text);
std::string_view StrTrimLeft(std::string_view text);
std::string_view StrTrimRight(std::string_view text);
std::string_view StrTrim(std::string_view text);
int StrIndex(std::string_view text, std::string_view sought);
int StrRindex(std::string_view text, std::string_view sought);
int StrAsc(std::string_view text);
std::string_view StrChar(int code);
int StrLen(std::string_view text);

// a followed by b in the pool (a null operand counts as empty); nullptr when
// both are null or the result does not fit the pool.
char* StrConcat(const char* a, const char* b);

// Copies at most n - 1 characters of text and a NUL into target, or into
// n + 1 fresh pool bytes when target is null. Returns where it copied to;
// nullptr when text is null, n is below 1 or the pool cannot hold it.
// REQUIRES: a target holds n bytes.
char* StrCopyN(char* target, int n, const char* text);

// The first character of text that is not a blank.
const char* StrSkipBlanks(const char* text);

// Skips blanks, reads decimal digits into *value (0 when none; the largest
// 32-bit value when they overflow it) and returns the first character not
// used.
const char* StrParseUnsigned(const char* text, std::uint32_t* value);

// Compare at most n characters (StrCaseCompare: up to the longer length, so
// texts of different lengths differ) with upper-case letters lower-cased.
// 0 when equal, else the difference of the first unequal pair. Note the
// direction: TextNCaseCompare (char_tables.h) folds to upper case instead.
int StrNCaseCompare(const char* a, const char* b, std::size_t n);
int StrCaseCompare(const char* a, const char* b);

// One character through the tables; every other character unchanged.
char StrCharLower(char c);
char StrCharUpper(char c);

// In-place trims; each returns text (nullptr for a null text).
char* StrTrimLeftInPlace(char* text);
char* StrTrimRightInPlace(char* text);
char* StrTrimInPlace(char* text);
