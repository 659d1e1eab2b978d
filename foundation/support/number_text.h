// Numbers to and from decimal digit text: powers of ten, the digit
// generator behind every real the language prints, digit rounding, integer
// parsing with the three blank modes, and half-up rounding.
#pragma once

#include <cstddef>

// 10 to the power n: 1.0 for 0, 0.0 when |n| >= 9999 (and for results that
// underflow), the reciprocal for negative n. Built from a ladder of products
// so that the result is the same on every machine.
double PowerOfTen(int n);

// Rounds the digit text at index position and cuts it there. A digit of 5 or
// more carries back through nines, except a "5" that is the text's last
// digit (position + 1 == length), which never carries. Returns 1 when the
// carry ran off the front (the text is then "1" followed by position - 1
// zeros, empty for position 0), else 0. Nothing happens when position is not
// below length or is negative.
int RoundDigitText(char* digits, int position, int length);

// Largest buffer RealToDigitText ever writes: 30 digits, one carry digit and
// the NUL.
inline constexpr std::size_t kDigitTextSize = 32;

// Writes count significant digits (count clamped to 0..30) of |value| as
// characters, NUL-terminated, with *exponent such that |value| =
// 0.d1d2... x 10^exponent, and *negative = 1 for a value below zero.
// Magnitudes below 1e-256 or above 1e256 (zero, infinities and NaN too) give
// count zeros, exponent 0 and negative 0. Only the first 18 digits are
// computed; later ones are "0". When rounding carries off the front the text
// is "1" and count zeros (count + 1 digits) and the exponent grows by one; a
// count of 0 thus gives "1" for a first digit of 5 or more, else "".
// Gives the number of digits written.
// REQUIRES: buffer holds kDigitTextSize bytes.
int RealToDigitText(double value, int count, int* exponent, int* negative, char* buffer);

// Parses an optional "-", an optional "+" and decimal digits (by the
// character tables) at *text, advancing *text past what it used. A blank
// ends the number in mode 0, is skipped in a positive mode and counts as a
// "0" digit in a negative mode. The value wraps modulo 2^32 on overflow.
int TextToInt(const char** text, int mode);
inline int TextToInt(char** text, int mode) {
    return TextToInt(const_cast<const char**>(text), mode);
}

// Decimal text of value with a "-" in front when negative, in a buffer of
// the calling thread that the thread's next call overwrites.
const char* IntToText(int value);

// Rounds half away from zero (a value a hair below .5 by representation
// still rounds up, see kRoundingEpsilon).
double RoundHalfUp(double value);
