/*
 * Cuts the current source line into tokens, text literals and keyword matches, which all advance
 * the one scan position in the Runtime. LexNextToken chooses by character code and hands numbers
 * and names to runtime readers; these leave in the I/O status word the 1-based place where they
 * stopped, or 0 at the line's end, and that becomes the new scan position. Keyword matching moves
 * the position on success alone, so a caller can try one word after another from the same place.
 */
#include "compiler/lexer/lexer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "compiler/core/compile_state.h"
#include "compiler/lang/lang_texts.h"
#include "foundation/support/char_tables.h"
#include "runtime/core/packed_name.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/startup/lang_description.h"

namespace {

// Nine digits reach 999999999, which fits 32 signed bits; ten might not.
constexpr int kMaxIntegerChars = 9;

// The line's length as the buffer can hold it.
int LineLength(const Runtime& rt) {
    return std::clamp(rt.line_length, 0, kLineBytes);
}

bool IsNameChar(char c) {
    return (CharClass(c) & kCharName) != 0;
}

// A number at `at`: an integer token, or a real one.
void ReadNumber(Runtime& rt, CompileState& cs, int at, int length) {
    // The reader reports into runtime words of its own callers; the scanner
    // only wants the characters it used.
    const std::int32_t decimals = rt.decimals_state;
    const bool double_precision = rt.double_precision;
    const double v = RtTextToReal(rt.line + at, length - at);
    const bool fraction = rt.decimals_state != 0;  // a point or an exponent
    // For "12+3" the reader stops with status 3, so 2 characters were used and the scan goes on at
    // '+'. The minimum of 1 keeps the scan moving even when the reader used nothing.
    const int used = std::max(rt.io_status == 0 ? length - at : rt.io_status - 1, 1);
    rt.io_status = 0;
    rt.decimals_state = decimals;
    rt.double_precision = double_precision;

    const bool real = fraction || used > kMaxIntegerChars || cs.real_counter != 0;
    // A positive counter makes that many numbers real and runs out; a negative one is not counted
    // down and keeps forcing reals.
    if (cs.real_counter > 0) --cs.real_counter;
    rt.scan_position = at + used;
    if (real) {
        // Converting a double beyond float's range is undefined in C++, so such a number becomes
        // infinity explicitly.
        const float f = v > FLT_MAX ? HUGE_VALF : static_cast<float>(v);
        cs.token_kind = kTokReal;
        std::memcpy(&cs.token_value, &f, sizeof f);
    } else {
        cs.token_kind = kTokInteger;
        cs.token_value = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    }
}

// LexMatchWord for a keyword of `n` characters.
int MatchWord(const char* keyword, std::size_t n) {
    Runtime& rt = Rt();
    const bool whole_word = Cs().whole_word;
    const int length = LineLength(rt);
    int at = rt.scan_position;
    if (at < 0) return 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Without the whole-word flag "goto" also matches "go to"; with it, blanks may stand only
        // before the 'g'.
        if (i == 0 || !whole_word)
            while (at < length && IsCharBlank(rt.line[at]))
                ++at;
        if (at >= length || CharToLower(rt.line[at]) != CharToLower(keyword[i])) return 0;
        ++at;
    }
    // This stops "on" from matching the start of "only". A keyword such as "." does not end in a
    // word character, so a name may follow it directly.
    if (whole_word && n > 0 && at < length && IsNameChar(keyword[n - 1]) && IsNameChar(rt.line[at]))
        return 0;
    rt.scan_position = at;
    return static_cast<int>(n) + 1;
}

}  // namespace

int LexCharCode(char c) {
    const unsigned char cls = CharClass(c);
    // An upper-case letter's table value is its lower-case form, so a second lookup gives 1 to 26.
    if (cls & kCharUpper) return CharValue(static_cast<char>(CharValue(c)));
    if (cls & kCharLower) return CharValue(c);
    if (cls & kCharDigit) return CharValue(c) + 27;
    if (cls & kCharSpecial) return CharValue(c);
    return kCharCodeOther;
}

void LexNextToken() {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    const int length = LineLength(rt);
    // Above 36 a special character would start a name that uses no
    // character, and the scan would never move.
    const int threshold = std::min(cs.name_threshold, kNameThresholdDigits);
    cs.token_kind = kTokNone;
    cs.token_value = 0;
    bool comma_skipped = false;
    for (;;) {
        const int at = rt.scan_position;
        rt.token_start = at;
        if (at < 0 || at >= length) return;
        const char c = rt.line[at];
        const int code = LexCharCode(c);
        // One comma is passed over per call: with the flag set, the second comma of "a,,b" comes
        // back as a special token.
        if (IsCharBlank(c) || (code == kCharCodeComma && cs.comma_skip && !comma_skipped)) {
            comma_skipped = comma_skipped || !IsCharBlank(c);
            ++rt.scan_position;
            continue;
        }
        const char next = at + 1 < length ? rt.line[at + 1] : '\0';
        // Names are tested before numbers, so at threshold 36 a leading digit starts a name. The
        // token start stays on the '%', though the name is read from behind it.
        if ((code >= 1 && code <= threshold) || (code == kCharCodePercent && IsNameChar(next))) {
            const int from = code == kCharCodePercent ? at + 1 : at;
            cs.token_value = NameToSymbol(rt.line + from, length - from);
            // A name that ends the line leaves the scan at its end, where the
            // next token (the line's end) starts and is reported.
            rt.scan_position = rt.io_status == 0 ? length : from + rt.io_status - 1;
            rt.io_status = 0;
            cs.token_kind = kTokName;
            return;
        }
        if (IsCharDigit(c) || (code == kCharCodePoint && (IsCharDigit(next) || next == '.'))) {
            ReadNumber(rt, cs, at, length);
            return;
        }
        cs.token_kind = kTokSpecial;
        cs.token_value = static_cast<std::uint32_t>(code);
        rt.scan_position = at + 1;
        return;
    }
}

int LexTextLiteral(std::int32_t* words, int capacity, int* needed) {
    Runtime& rt = Rt();
    const int length = LineLength(rt);
    int at = std::max(rt.scan_position, 0);
    while (at < length && IsCharBlank(rt.line[at]))
        ++at;
    // Each byte stored uses up at least one byte of the line, so the text cannot outgrow this
    // buffer.
    char text[kLineBytes];
    int n = 0;
    bool closed = false;
    if (at < length) {
        const char open = rt.line[at];
        const bool quoted = open == '\'' || open == '"';
        const bool parenthesised = open == '(';
        if (quoted || parenthesised) ++at;
        const char close = parenthesised ? ')' : open;
        int depth = 0;
        while (at < length) {
            const char c = rt.line[at];
            const char after = at + 1 < length ? rt.line[at + 1] : '\0';
            // Tested before the closing character, so an escaped quote does not end the literal. A
            // backslash before ')' is not an escape and stays in the text.
            if (c == '\\' && (after == '\'' || after == '"' || after == '\\')) {
                text[n++] = after;
                at += 2;
                continue;
            }
            // In "(a(b)c)" the first ')' comes at depth 1 and is kept; the second, at depth 0,
            // ends the text as a(b)c.
            const bool ends = quoted || parenthesised ? c == close && depth == 0 : IsCharBlank(c);
            ++at;
            if (ends) {
                closed = true;
                break;
            }
            if (parenthesised) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            text[n++] = c;
        }
    }
    if (!closed) {
        while (n > 0 && IsCharBlank(text[n - 1]))
            --n;
        // One past the length tells an unclosed literal from one whose closing character ends the
        // line; LexNextToken takes both as the line's end.
        at = length + 1;
    }
    if (n == 0) text[n++] = ' ';
    rt.scan_position = at;
    if (needed != nullptr) *needed = (n - 1) / 4 + 2;
    return LangPackText(words, capacity, text, n);
}

int LexMatchWord(const char* keyword) {
    return keyword == nullptr ? 0 : MatchWord(keyword, std::strlen(keyword));
}

std::size_t LexFindKeyword(std::span<const std::uint8_t> list) {
    KeywordWalk walk(list);
    KeywordEntry entry;
    while (walk.Next(&entry)) {
        const char* name = reinterpret_cast<const char*>(&list[entry.name]);
        // One byte separates a name from its value bytes: a name at 5 with its value at 9 has 3
        // characters. The first match wins, so without the whole-word flag a short word listed
        // earlier hides a longer one it begins.
        if (MatchWord(name, entry.value - 1 - entry.name) != 0) return entry.value;
    }
    return 0;
}
