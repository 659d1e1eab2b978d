// Printed output: the line buffer (runtime_state.h) with field alignment and
// line breaking, typed values appended to it, and the destinations a line is
// written to.
//
// Destinations, as OutDestination answers a request for the file route
// (to_file) or the window route:
//
//   ANSWER  DESTINATION
//   0       nothing (file route without an output file; the auxiliary
//           stream is none)
//   1       the output window (TwnPutText, TwnNewLine)
//   2       the output window and standard output (the console)
//   3       the output file: a stream (ConWriteStream) or printer pages
//
// Printer pages: while the output target is the printer, lines are drawn
// with the fixed-pitch font one under the other on the current printer's
// page (SysStartPrintDoc starts it); a page ends when the next line would
// not fit or at a form feed (OutFlush), the document when the target
// changes (OutSetTarget).
//
// Break table of OutAppendText, for the last character c still on the line
// when a text runs past the page width (word characters are passed over):
//
//   CHARACTERS                    BREAK
//   * / ) = : ; ! % ]             after c
//   ( $ blank ' " \ [             before c (c starts the next line)
//   , .                           after c; before a digit the search goes on
//   + -                           after c; before a digit, before c
//   any other                     after c
//
// A break that would leave nothing beyond the indent column, or no break
// down to the indent column, cuts at the page width. The next line starts
// with blanks up to the indent column; the text continues without its
// leading blanks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/core/output_settings.h"

inline constexpr int kMaxPageWidth = 511;  // the line buffer holds 512 bytes

// The destination a route request reaches (table above).
int OutDestination(bool to_file);

// Destination operations; each asks OutDestination(to_file) first.
void OutWriteText(bool to_file, const char* text, int n);
void OutRepeatChar(bool to_file, char c, int n);
void OutEndLine(bool to_file);
// Starts a new page: window routes clear the output window (while window
// output is on), the file gets a form feed, the printer ends its page.
void OutFlush(bool to_file);

// Makes `target` (with its stream) the output file; a printer document that
// was open is ended first.
void OutSetTarget(OutTarget target, std::FILE* stream);

// A field width from outside (a program's format word, a variable's element
// size) as the line can hold it: beyond the line's 512 bytes every width
// aligns alike, and a damaged one of -2^31 has no magnitude in an int.
inline int OutFieldWidth(std::int64_t width) {
    constexpr std::int64_t most = kMaxPageWidth + 1;
    return static_cast<int>(width < -most ? -most : width > most ? most : width);
}

// Aligns the text written since column `start` in a field of `width`:
// negative left-aligned (padded or cut), positive right-aligned (blanks in
// front, or cut from its end), 0 nothing.
void OutAlignField(int start, int width);

// Appends n characters (up to a NUL) to the line, breaking as the table
// above says; a nonzero width cuts the text to |width|, cuts at the page
// width instead of breaking, and aligns the field.
void OutAppendText(const char* text, int n, int width);

// Appends message n of the language description in a field.
void OutAppendLangText(int n, int width);

// Appends a value in a field, then aligns it. kind >= 0: a single-precision
// value (raw bits) with that many decimals, 7 significant digits; a raw
// value of 1 to 4 is a missing-value code, printed as its name while the
// missing-value display is on, else as 0. kind -1: an integer (12 digits);
// -2: a PackedName; -3: exponent form, with the sign character when the
// width is positive. Thousands commas only while the item's comma
// permission is on; it is on again afterwards.
void OutFieldValue(std::int32_t value, int width, int kind);

// Formats the value in the accumulator area, of `type`, at the line's end
// and aligns it in `width`:
//   -2 the PackedName; -1 kind 1 a date (DateToText, date-order setting),
//   kind 2 money (units, '.', two digits; '(' ')' with flag 0x800, commas
//   with 0x80), other kinds the integer; -3 money, -4 a date;
//   0 a single with `kind` decimals (10 and above, or -3: exponent form with
//   the sign character when the width is positive; -1: no decimals, no
//   commas); -5 the accumulator's double the same way (12 digits);
//   n > 0 a text of n bytes (OutAppendText with the width).
// A zero value with blank-when-zero mode 1 prints one blank; another nonzero
// mode prints "--" and, at a width of 9 or more, three blanks.
void OutFormatTyped(std::int32_t type, int width, int kind);
// The same for the accumulator's double.
void OutFormatAccum(int width, int kind);

// Writes the line buffer as one line and empties it: into the collecting
// list when one is set; else quoted (flag 0x4000, a non-empty line) on the
// file route and/or the window route by the echo setting and print mode.
void OutEmitLine();
