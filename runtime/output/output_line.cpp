// The line buffer: field alignment, line breaking and typed values.
#include <algorithm>
#include <cstring>

#include "foundation/support/char_tables.h"
#include "foundation/support/number_text.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/output/number_format.h"
#include "runtime/output/output.h"

namespace {

constexpr int kSingleDigits = 7;
constexpr int kIntegerDigits = 12;

int LinePageWidth() {
    return std::clamp(Rt().out.page_width, 1, kMaxPageWidth);
}

// The indent column, 0 when it leaves no room on a line.
int Indent() {
    const int indent = Rt().out.indent;
    // At least two columns must remain after the indent: with a page width of 80, an indent of 78
    // is used and 79 counts as 0. A line started by BreakLine can therefore take text.
    return indent > 0 && indent < LinePageWidth() - 1 ? indent : 0;
}

void Append(const char* text, int n) {
    Runtime& rt = Rt();
    // Appends without looking at the page width: only the buffer's end stops it, and the excess is
    // dropped. Values can therefore run past the page width, and the line is broken when
    // OutAppendText next adds text.
    n = std::clamp(n, 0, kLineBytes - rt.line_length);
    std::memcpy(rt.line + rt.line_length, text, static_cast<std::size_t>(n));
    rt.line_length += n;
    rt.line[rt.line_length] = 0;
}

bool IsWordChar(char c) {
    return (CharClass(c) & kCharName) != 0;
}

// Where the next line begins when the full line (page width characters) is
// to take `pending`: the index of the first character that moves on.
int FindBreak(char pending) {
    const Runtime& rt = Rt();
    // The line's real length, which is more than the page width if a value ran past it.
    const int width = rt.line_length;
    const int indent = Indent();
    // Breaking at or before the indent column would emit a line with nothing beyond its indent,
    // and the same text would have to be broken again. Such a break becomes a cut at the line's
    // end.
    auto before = [&](int p) { return p > indent ? p : width; };
    for (int p = width - 1; p >= indent; --p) {
        const char c = rt.line[p];
        // For the last character the follower is the one still waiting, so "1," with a '5' pending
        // isn't split inside the number.
        const char next = p + 1 < width ? rt.line[p + 1] : pending;
        if (IsWordChar(c)) continue;
        switch (c) {
            case '(':
            case '$':
            case ' ':
            case '\'':
            case '"':
            case '\\':
            case '[':
                return before(p);
            case ',':
            case '.':
                if (IsCharDigit(next)) continue;
                return p + 1;
            case '+':
            case '-':
                // A sign moves to the next line together with its number, while a hyphen between
                // words stays at the end of this line.
                return IsCharDigit(next) ? before(p) : p + 1;
            default:
                return p + 1;  // the rest of the special characters, and any other
        }
    }
    return width;
}

// Emits the line up to `split` and starts the next one at the indent column
// with what followed the split.
void BreakLine(int split) {
    Runtime& rt = Rt();
    char rest[kLineBytes + 1];
    const int rest_n = rt.line_length - split;
    // The tail is saved first, because OutEmitLine empties the line and the indent blanks then
    // overwrite its start.
    std::memcpy(rest, rt.line + split, static_cast<std::size_t>(rest_n));
    rt.line_length = split;
    rt.line[split] = 0;
    OutEmitLine();
    const int indent = Indent();
    std::memset(rt.line, ' ', static_cast<std::size_t>(indent));
    rt.line_length = indent;
    int i = 0;
    // Only the carried tail is stripped here. If it is empty, OutAppendText skips the blanks that
    // come next in its own text.
    while (i < rest_n && rest[i] == ' ')
        ++i;
    Append(rest + i, rest_n - i);
}

void AppendDecimal(std::int32_t value) {
    const char* t = IntToText(value);
    Append(t, static_cast<int>(std::strlen(t)));
}

// Formats with a copy of the runtime's number format that `adjust` changes.
template <class Adjust>
void AppendNumber(double value, Adjust adjust) {
    NumberFormat f = Rt().fmt;
    // Permission is applied before adjust, so the caller's changes to the copy have the last word.
    // The runtime's own format stays as it was.
    if (!Rt().out.comma_permission) f.flags &= ~fmtf::kCommas;
    adjust(f);
    char text[kNumberTextSize];
    Append(text, FormatNumberWith(f, text, value));
}

void AppendPackedName(std::int32_t name) {
    char text[kPackedNameTextMax + 1];
    Append(text, DecodePackedName(text, static_cast<std::uint32_t>(name)));
}

void AppendMoney(std::int32_t cents) {
    const int flags = Rt().fmt.flags;
    const bool neg = cents < 0;
    // Widened to 64 bits before negating, because -2^31 has no positive counterpart in 32 bits.
    const std::int64_t magnitude = neg ? -static_cast<std::int64_t>(cents) : cents;
    // The sign is written apart from the units: -5 cents has 0 units, and the minus of "-0.05"
    // would be lost if it depended on them.
    if (neg) Append((flags & fmtf::kParentheses) ? "(" : "-", 1);
    char units[24];
    const int n =
        std::snprintf(units, sizeof units, "%lld", static_cast<long long>(magnitude / 100));
    for (int i = 0; i < n; ++i) {
        if ((flags & fmtf::kCommas) && i > 0 && (n - i) % 3 == 0) Append(",", 1);
        Append(units + i, 1);
    }
    // For 12345 the units are 123, and 45 splits into '4' and '5'; 5 cents gives "05".
    const char cents_text[3] = {static_cast<char>('0' + magnitude % 100 / 10),
                                static_cast<char>('0' + magnitude % 10), 0};
    Append(".", 1);
    Append(cents_text, 2);
    if (neg && (flags & fmtf::kParentheses)) Append(")", 1);
}

// A real: with `kind` decimals; 10 and above (or -3) exponent form with the
// sign character in a positive width, its mantissa as long as the width
// has room for; -1 no decimals and no commas.
void AppendReal(double value, int width, int kind, int digits) {
    AppendNumber(value, [&](NumberFormat& f) {
        // Fixed form is left unpadded, and OutAlignField places it in the field afterwards.
        f.width = 0;
        f.digits = digits;
        if (kind >= 10 || kind == -3) {
            // Exponent form does need the width, because the mantissa is fitted to it.
            // FormatNumberWith stops at 29 columns, and OutAlignField pads the rest of a wider
            // field.
            f.width = width;
            f.decimals = 0;
            f.flags |= fmtf::kExponent;
            if (width > 0) f.flags |= fmtf::kSign;
        } else if (kind < 0) {
            f.decimals = 0;
            f.flags &= ~fmtf::kCommas;
        } else {
            f.decimals = kind;
        }
    });
}

float SingleFromBits(std::int32_t raw) {
    float v;
    // Copies the bits, since reading an int through a float pointer would be undefined behaviour.
    std::memcpy(&v, &raw, sizeof v);
    return v;
}

// The blank-when-zero text in place of a zero value; false when the mode is
// off.
bool AppendZero(int width) {
    const int mode = Rt().out.blank_zero_mode;
    if (mode == 0) return false;
    if (mode == 1) {
        Append(" ", 1);
    } else {
        Append("--", 2);
        if (width >= 9 || width <= -9) Append("   ", 3);
    }
    return true;
}

void FormatTyped(std::int32_t type, int width, int kind, double accum) {
    Runtime& rt = Rt();
    const int start = rt.line_length;
    const std::int32_t raw = rt.accum_area[0];
    // Types -3 and -4 are shorthand for an integer with kind 2 or 1, so money and dates have a
    // single path below.
    if (type == -3) {
        type = -1;
        kind = 2;
    } else if (type == -4) {
        type = -1;
        kind = 1;
    }
    if (type > 0) {
        char text[kAccumWords * 4];
        // Each word is stored low byte first, so the text reads the same whatever the machine's
        // byte order.
        for (int i = 0; i < kAccumWords; ++i)
            le::Put32(reinterpret_cast<std::uint8_t*>(text) + 4 * i,
                      static_cast<std::uint32_t>(rt.accum_area[i]));
        const int n = std::min<int>(type, kAccumWords * 4);
        const auto* end =
            static_cast<const char*>(std::memchr(text, 0, static_cast<std::size_t>(n)));
        // Returns without the alignment at the end, because OutAppendText aligns the field itself
        // and may have moved to a new line, which would make `start` stale.
        OutAppendText(text, end ? static_cast<int>(end - text) : n, width);
        return;
    }
    // Reals are compared as numbers, not bits: a negative zero has its sign bit set, so its raw
    // value isn't 0, yet it must count as zero.
    const bool is_zero = type == -5  ? accum == 0.0
                         : type == 0 ? SingleFromBits(raw) == 0.0f
                                     : raw == 0;
    // The zero text takes the place of the value in any type handled here, packed names and dates
    // included, and is then aligned like one.
    if (!(is_zero && AppendZero(width))) {
        if (type == -2) {
            AppendPackedName(raw);
        } else if (type == -5) {
            AppendReal(accum, width, kind, kIntegerDigits);
        } else if (type == 0) {
            AppendReal(SingleFromBits(raw), width, kind, kSingleDigits);
        } else if (kind == 1) {
            char date[16];
            Append(date, DateToText(raw, date, rt.date_order));
        } else if (kind == 2) {
            AppendMoney(raw);
        } else {
            AppendDecimal(raw);
        }
    }
    OutAlignField(start, width);
}

}  // namespace

void OutAlignField(int start, int width) {
    Runtime& rt = Rt();
    width = OutFieldWidth(width);
    // A start beyond the line's end means that the line was emitted or shortened since the column
    // was noted, so there is no field left to align.
    if (width == 0 || start < 0 || start > rt.line_length) return;
    // The field is limited to the bytes after `start`, which keeps the fills below inside the
    // line.
    const int w = std::min(width < 0 ? -width : width, kLineBytes - start);
    const int n = rt.line_length - start;
    char* field = rt.line + start;
    // Too long a text keeps its first w characters under either alignment.
    if (n >= w) {
        rt.line_length = start + w;
    } else if (width < 0) {
        std::memset(field + n, ' ', static_cast<std::size_t>(w - n));
        rt.line_length = start + w;
    } else {
        // Text and destination can overlap, so memmove comes first and the blanks then cover the
        // gap: "42" in a width of 6 moves right by 4.
        std::memmove(field + (w - n), field, static_cast<std::size_t>(n));
        std::memset(field, ' ', static_cast<std::size_t>(w - n));
        rt.line_length = start + w;
    }
    rt.line[rt.line_length] = 0;
}

void OutAppendText(const char* text, int n, int width) {
    Runtime& rt = Rt();
    width = OutFieldWidth(width);
    if (!text || n <= 0) {
        // An empty text still takes up its field, as |width| blanks, so later columns stay in
        // place.
        OutAlignField(rt.line_length, width);
        return;
    }
    if (width > 0 && width < n) n = width;
    if (width < 0 && -width < n) n = -width;
    const int page = LinePageWidth();
    int start = rt.line_length;
    bool skip_blanks = false;
    for (int i = 0; i < n && text[i] != 0; ++i) {
        if (skip_blanks && text[i] == ' ') continue;
        if (rt.line_length >= page) {
            // A text with a field width isn't wrapped; what passes the page width is dropped.
            if (width != 0) break;
            BreakLine(FindBreak(text[i]));
            start = Indent();
            // Blanks are skipped only if no tail was carried over. After a carried word the blank
            // separates it from the next one and must stay.
            skip_blanks = rt.line_length == Indent();
            if (skip_blanks && text[i] == ' ') continue;
        }
        skip_blanks = false;
        rt.line[rt.line_length++] = text[i];
    }
    rt.line[rt.line_length] = 0;
    if (width > 0) {
        // Trailing blanks would hold the text away from the right edge: "ab  " in a width of 6
        // becomes four blanks and "ab". The loop stops at `start`, so earlier text is untouched.
        while (rt.line_length > start && rt.line[rt.line_length - 1] == ' ')
            --rt.line_length;
        rt.line[rt.line_length] = 0;
    }
    OutAlignField(start, width);
}

void OutAppendLangText(int n, int width) {
    const unsigned char* t = CompilerCalls.LangText(n);
    if (!t) {
        OutAlignField(Rt().line_length, width);
        return;
    }
    // The first byte is the message's length and the text follows it, so a message has at most 255
    // characters.
    OutAppendText(reinterpret_cast<const char*>(t + 1), t[0], width);
}

void OutFieldValue(std::int32_t value, int width, int kind) {
    Runtime& rt = Rt();
    const int start = rt.line_length;
    // Read as singles, raw values 1 to 4 are subnormals of about 1e-45, so using them as codes
    // costs no ordinary value.
    if (kind >= 0 && value >= 1 && value <= 4) {
        if (rt.out.missing_display)
            AppendPackedName(rt.out.missing_names[value - 1]);
        else
            AppendReal(0.0, width, kind, kSingleDigits);
    } else if (kind == -2) {
        AppendPackedName(value);
    } else if (kind == -1) {
        // A 32-bit integer is exact as a double. Going through AppendNumber lets it have commas,
        // which AppendDecimal never writes.
        AppendNumber(value, [](NumberFormat& f) {
            f.width = 0;
            f.decimals = 0;
            f.digits = kIntegerDigits;
        });
    } else {
        AppendReal(SingleFromBits(value), width, kind, kSingleDigits);
    }
    // Withholding commas lasts for one value, so the permission is restored on every path through
    // here.
    rt.out.comma_permission = true;
    OutAlignField(start, width);
}

void OutFormatTyped(std::int32_t type, int width, int kind) {
    FormatTyped(type, width, kind, AccumReal());
}

void OutFormatAccum(int width, int kind) {
    // Type -5 makes FormatTyped use the double passed in; other types read the accumulator's words
    // instead.
    FormatTyped(-5, width, kind, AccumReal());
}
