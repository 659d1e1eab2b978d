// The output settings of the runtime: where printed lines go, how a line is
// laid out, and the number format state that FormatNumber works with. The
// statement executors set them; the runtime core reads them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/console/cell_types.h"

struct RecList;

// Number-format flag bits.
namespace fmtf {
inline constexpr int kExponent = 0x1;         // always exponent form
inline constexpr int kExponentOutside = 0x2;  // exponent form outside the range
inline constexpr int kExponentWide = 0x4;     // exponent form when it does not fit
inline constexpr int kDollar = 0x8;           // '$' in front
inline constexpr int kSign = 0x10;            // sign character for non-negative numbers
inline constexpr int kSignificant = 0x20;     // all digits of the precision, zeros dropped
inline constexpr int kKeepPoint = 0x40;       // keep a trailing '.'
inline constexpr int kCommas = 0x80;          // thousands commas
inline constexpr int kTrailingBlank = 0x100;  // one blank after the number
inline constexpr int kNoLeadingZero = 0x200;  // no '0' before a leading '.'
inline constexpr int kExponentPlus = 0x400;   // '+' in a non-negative exponent
inline constexpr int kParentheses = 0x800;    // negative numbers in parentheses
inline constexpr int kNoPadding = 0x1000;     // no padding to the width
inline constexpr int kStars = 0x2000;         // '*' fill when wider than the width
inline constexpr int kHalfDown = 0x4000;      // a cut 5 then zeros does not round up;
                                              // also quotes every emitted line
}  // namespace fmtf

struct NumberFormat {
    int width = 0;       // field width: 0 means 29, negative left-aligned
    int decimals = 0;    // digits after the point
    int digits = 7;      // significant digits (12 integers, 7 singles)
    int flags = 0;       // fmtf bits
    char padding = ' ';  // fills a right-aligned field
    char sign = '+';     // shown before non-negative numbers with kSign
    char exponent_letter = 'E';
    int exponent_digits = 0;  // 0: as many as needed
    int point_digits = 1;     // digits before the point in exponent form
    int exponent_low = -5;    // range of kExponentOutside: the scientific
    int exponent_high = 11;   // exponent (1234 has 3) outside it
};

// Where the "file" destination writes.
enum class OutTarget {
    kNone,     // no output file (also the auxiliary stream, which is none)
    kStdout,   // standard output: the console
    kStream,   // a standard-library file stream
    kPrinter,  // pages of the current printer
};

// The printer destination: lines are drawn one under the other on a page and
// a page ends when the next line would not fit, or at a form feed.
struct PrinterState {
    bool page_open = false;
    int row = 0;   // the next line's row on the page
    int rows = 0;  // rows a page holds
    int line_height = 0;
    char pending[513] = {};  // the line being written
    int pending_length = 0;
};

struct OutputSettings {
    OutTarget target = OutTarget::kNone;
    std::FILE* stream = nullptr;  // kStream
    int echo = 0;                 // 0 window only, 1 or more window and standard output
    int print_mode = 0;           // the printer setting (0 off)
    int page_width = 80;          // characters per line, at most 511
    int alignment = -1;           // 0 centre, positive right, negative none
    char fill = ' ';              // alignment fill character
    int indent = 0;               // column where wrapped lines continue
    int end_line_mode = 0;        // positive: new page first; 0 or more: end the line
    int line_count = 0;
    RecList* collect = nullptr;          // when set, lines are collected into it
    bool window_output = true;           // OutFlush clears the output window
    TwnWindow* window = nullptr;         // the output window (the console window)
    int blank_zero_mode = 0;             // 1: a zero prints as one blank; other nonzero "--"
    bool missing_display = false;        // missing-value codes print their names
    std::int32_t missing_names[4] = {};  // PackedNames of codes 1 to 4
    bool comma_permission = true;        // thousands commas allowed for the next item
    PrinterState printer;
};
