// Numbers as the language prints them: FormatNumber turns a double into text
// by the runtime's number format state (output_settings.h), never by the
// process locale (the point is always ".").
//
// The steps, for the format state {width W, decimals D, significant digits
// S, flags F}:
//   1. S significant digits of the value and its decimal exponent e
//      (value = 0.d1 d2 ... x 10^e).
//   2. The room: |W| (29 when W is 0), less one for '$', one for a sign
//      (two for parentheses) and one for a trailing blank.
//   3. Exponent form with F 0x1; with 0x2 when e - 1 lies outside the
//      exponent range; with 0x4 when the integer digits, commas and decimals
//      do not fit the room or the value would show only zeros. In the last
//      two cases (fits only without commas, only zeros) the sign character
//      also comes on, unless 0x1000 or W <= 0.
//   4. Fixed form: e + D digits kept (0x20: all S, trailing zeros dropped),
//      the last rounded half up (0x4000: a cut 5 followed only by zeros
//      does not round up), '0' before a leading '.' unless 0x200, a bare
//      trailing '.' only with 0x40, commas every three digits with 0x80.
//   5. Exponent form: the configured digits before the point, the mantissa
//      rounded to the room left after the exponent part (to D decimals when
//      W is 0), the exponent letter, its sign ('-'; '+' with 0x400; else a
//      blank when the exponent digit count is fixed) and its digits.
//   6. '(' ')' (0x800) or '-' for a negative number, the sign character for
//      a non-negative one with 0x10; then '$' (0x8) and a trailing blank
//      (0x100). A value that rounds to zero shows no sign.
//   7. Wider than a positive W: W '*' with 0x2000. Unless 0x1000, a positive
//      W pads on the left with the padding character, a negative one on the
//      right with blanks.
#pragma once

#include "runtime/core/output_settings.h"

// Largest text FormatNumber writes, NUL included.
inline constexpr int kNumberTextSize = 96;

// Formats value by the current runtime's number format; gives the length.
// REQUIRES: buffer holds kNumberTextSize bytes.
int FormatNumber(char* buffer, double value);

// The same with the format given instead of the runtime's.
int FormatNumberWith(const NumberFormat& format, char* buffer, double value);
