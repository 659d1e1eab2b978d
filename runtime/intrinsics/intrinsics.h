// The runtime's built-in functions: dates, number texts, file-name
// extensions, set members, table interpolation, random numbers, the clock,
// bit tests, record counts and the loop step.
//
// Error word values set here:
//
//   ERROR  MEANING
//   2      a SELECT loop removed every member of its set
//   112    a date's month is not 0 to 12
//   113    a date's day is not 0 to 31
//   114    a date's year is below 0
//   521    a set's member list is full (I/O status: the set)
//   522    an element that is not in the set (I/O status: the set)
//   538    a math domain error while the math-error option is on
//   744    a loop over a unit whose records cannot be read
//   745    a loop over a text unit that cannot be rewound
#pragma once

#include <cstdint>

inline constexpr int kErrNoneSelected = 2;
inline constexpr int kErrDateMonth = 112;
inline constexpr int kErrDateDay = 113;
inline constexpr int kErrDateYear = 114;
inline constexpr int kErrSetFull = 521;
inline constexpr int kErrNotMember = 522;
inline constexpr int kErrMathDomain = 538;
inline constexpr int kErrLoopRead = 744;
inline constexpr int kErrLoopRewind = 745;

// ---- Dates ----

// A date integer yyyymmdd as text in one of four orders, two digits a field
// with '/' at bytes 2 and 5 (a century of 0 prints as 19):
//
//   ORDER  TEXT
//   0      mm/dd/yy
//   1      mm/dd/yyyy
//   2      dd/mm/yy
//   3      dd/mm/yyyy
//
// Writes the text and a NUL; gives its length (8 or 10). REQUIRES: buffer
// holds 11 bytes.
int DateToText(std::int32_t date, char* buffer, int order);

// Three integers "month/day/year" (any one character between them; leading
// blanks skipped; missing later parts 0) as month x 100 + day + year x 10000;
// 0 with error 112, 113 or 114 for a part out of range. The I/O status word
// gets the 1-based position of a character left unread, else 0.
std::int32_t TextToDate(const char* text, int length);

// ---- Numbers ----

// The number a text spells: blanks, an optional sign, digits with at most
// one '.', an optional exponent (a letter e, d or q in either case, taken
// only when a sign or digit follows; d and q set the double-precision word)
// with a signed integer. An empty text gives 0. The decimals state word
// becomes 1 + the digits after the point (1 for an exponent without a point,
// 0 for a plain integer); the I/O status word the 1-based position of the
// first character not used, 0 when all of it was.
double RtTextToReal(const char* text, int length);

// 1 / tan(x); 0 (error 538 while the math-error option is on) where the
// tangent is 0.
double RtCotangent(double x);

// Uniform random numbers from s := s x 1027 mod 2^20, r = s / 2^20, first
// seeded with 566387. n = 0: r; 1: reseed with args[0], then r; 2:
// args[1] + (args[0] - args[1]) r; 3: reseed with args[0], then
// args[2] + (args[1] - args[2]) r. Seeding sets s to the integer part of
// 566387 + seed, reduced into 0 .. 2^20 - 1.
double RtRandom(const double* args, int n);

// Waits until the clock text's seconds have moved on by n mod 59 (sleeping
// between readings, a smaller reading counting as a minute's wrap); gives
// n / 59.
double RtClockValue(int n);

// Bit i of a byte string of `length` bytes (byte i / 8, mask 1 << i mod 8);
// 0 outside it.
int BitTest(const std::uint8_t* bytes, int length, int i);

// ---- Sets and tables ----

// Appends a member to the set's member list. An element of 1 to the set's
// number of elements is appended as it is; a larger one is looked up among
// the set's values (its value variable, single reals): the position of the
// last value not above element - 0.000001, at least 1. Error 521 when the
// list is full, 522 for an element below 1 or a set without values; the
// I/O status word then holds the set.
void SetAddMember(std::uint32_t set, double element);

// Piecewise-linear lookup of v in x[0 .. n) (ascending), giving the matching
// y: x[i] = v or i = 0 gives y[i]; beyond the last x the last y.
double TableInterpolate(const float* y, const float* x, double v, int n);

// The lookup on two variables' data: n from the first dimension of
// `y_variable` (its set's number of elements, or the bare size); 0 with the
// error word set when a variable's data cannot be read.
float VarInterpolate(double value, std::uint32_t x_variable, std::uint32_t y_variable);

// For a record cursor of kind 1 (file_units.h): its recorded length divided
// by its record size; 0 for other kinds or a length of 0 or less.
double VarRecordCount(std::uint32_t cursor);

// ---- File names ----

// Appends "." and ext to the file name in the line buffer (NUL-terminated)
// when it has no '.' after its first character.
void AddDefaultExtension(const char* ext);

// ---- Loops ----

// Loop control at the statement at the statement pointer: at a loop header
// (codes 29 and 52) it opens the loop; at an END (50), or a code 35, of the
// innermost open loop it advances or closes it. See loop_step.cpp for the
// loop statement's words.
void RtLoopStep();
