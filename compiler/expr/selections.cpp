// Elements of sets named on the line: an element's position, and the
// selection lists that make a set's member list.
#include "compiler/expr/expression.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "compiler/expr/byte_code.h"
#include "compiler/expr/expr_internal.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace expr {
namespace {

// Turns what a line says about a set's elements into positions counted from 1, and those positions
// into byte code that builds a member list. CmpSelectionList opens one byte-code record and writes
// a selection for each set; each written item goes through CmpSetElementIndex, and the position
// found is pushed as a constant. The lookup therefore happens at compile time, against the element
// values stored at that moment. The scan position in the runtime state carries the parse from step
// to step, so code that tries one reading and then another must put it back first. Failures set
// the runtime error and come back as 0 or false.
constexpr int kErrNumber = 237;
constexpr int kErrName = 238;
constexpr int kErrText = 239;
constexpr int kErrNoElements = 240;
constexpr int kErrOutside = 241;
constexpr int kErrEmptyItem = 260;
constexpr int kErrNextVariable = 261;

constexpr std::uint8_t kOpSetCurrent = 117;
constexpr std::uint8_t kOpSetEmpty = 118;
constexpr std::uint8_t kOpSetAdd = 119;
constexpr std::uint8_t kOpSetAddRange = 122;
constexpr std::uint32_t kPackedAll = 1825;  // "all"
constexpr double kNumberTolerance = 0.005;
constexpr int kMaxElementBytes = 4 * kAccumWords;

// The element text at the scan position: quoted to the matching quote,
// else up to a blank, ')', ',' or '-'; raw, the next `width` characters
// with trailing blanks cut. The scan position moves behind it.
std::string ElementText(int width, bool raw) {
    Runtime& rt = Rt();
    int p = rt.scan_position;
    const int end = rt.line_length;
    std::string t;
    if (raw) {
        const int n = std::max(0, std::min(width, end - p));
        t.assign(rt.line + p, static_cast<std::size_t>(n));
        // Moves past the full field, including the trailing blanks that are cut from the result.
        rt.scan_position = p + n;
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }
    while (p < end && (rt.line[p] == ' ' || rt.line[p] == '\t'))
        ++p;
    if (p < end && (rt.line[p] == '\'' || rt.line[p] == '"')) {
        const char quote = rt.line[p++];
        while (p < end && rt.line[p] != quote)
            t += rt.line[p++];
        rt.scan_position = p < end ? p + 1 : p;
        return t;
    }
    while (p < end && rt.line[p] != ' ' && rt.line[p] != ')' && rt.line[p] != ',' &&
           rt.line[p] != '-')
        t += rt.line[p++];
    rt.scan_position = p;
    return t;
}

// `text` without the blanks and NULs that pad it on the right.
std::string_view PaddingCut(const char* text, std::size_t length) {
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0'))
        --length;
    return {text, length};
}

// The value variable of `set` holding its elements, paged in; 0 when the
// set has none.
std::uint32_t ElementVariable(std::uint32_t set) {
    const std::int32_t var = SymWord(set, symw::kSetValueVariable);
    if (var < 10 || VarSize(static_cast<std::uint32_t>(var)) == 0) return 0;
    const auto v = static_cast<std::uint32_t>(var);
    if (VarDataAddress(v) == 0 && VarDiskOp(kDiskPageIn, v) != 0) return 0;
    return v;
}

// Element i (from 0) of the value variable into the accumulator area.
bool ReadElement(std::uint32_t var, std::int64_t i, std::int32_t type, int words) {
    return VarReadElement(var, i * words, type) >= 0;
}

}  // namespace
}  // namespace expr

// Gives the position from 1, or 0 with the error set. Stored values are tried before positions:
// with real elements 10, 20, 30, the token 20 matches the second value and gives 2, while the
// token 2 matches no value and gives 2 as a position. A token 5 matches nothing and lies above 3,
// so it fails with kErrOutside.
int CmpSetElementIndex(std::uint32_t set, int raw) {
    using namespace expr;
    const PlainScan plain;
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    const std::int32_t n = SetElements(set);
    if (rt.error != 0) return 0;
    if (n <= 0) return expr::Fail(kErrNoElements), 0;
    const std::uint32_t var = ElementVariable(set);
    if (rt.error != 0) return 0;
    const std::int32_t type = var != 0 ? VarTypeCode(var) : 0;
    // Text elements occupy whole words: a width of 5 gives (5 - 1) / 4 + 1 = 2 words. Other types
    // take one.
    const int words = type > 0 ? (type - 1) / 4 + 1 : 1;
    const int start = rt.scan_position;

    // Text elements.
    if (var != 0 && type > 0) {
        // Each element is read into the accumulator area, so a wider text would not fit there.
        if (type > kMaxElementBytes) return expr::Fail(kErrText), 0;
        const std::string text = ElementText(type, raw != 0);
        const std::string_view want = PaddingCut(text.data(), text.size());
        for (std::int32_t i = 0; i < n; ++i) {
            // Reads the whole words, 8 bytes for a width of 5, but the comparison below looks only
            // at the first `type` bytes.
            if (!ReadElement(var, i, words * 4, words)) return 0;
            // Labels are stored padded with blanks or with NULs: both pad.
            if (PaddingCut(reinterpret_cast<const char*>(rt.accum_area),
                           static_cast<std::size_t>(type)) == want)
                return i + 1;
        }
        // No label matched, so the lexer must see the same characters again: an unquoted 2 can
        // still be a position.
        rt.scan_position = start;
    }

    // Names (which may begin with a digit here) and numbers.
    const int threshold = cs.name_threshold;
    if (var != 0 && type == kTypeName) cs.name_threshold = kNameThresholdDigits;
    LexNextToken();
    // The lowered threshold may cover this one token only; left in place, it would change how
    // later tokens are split into names and numbers.
    cs.name_threshold = threshold;
    const int kind = cs.token_kind;
    if (var != 0 && type == kTypeName && kind == kTokName) {
        for (std::int32_t i = 0; i < n; ++i) {
            if (!ReadElement(var, i, kTypeName, 1)) return 0;
            if (static_cast<std::uint32_t>(rt.accum_area[0]) == cs.token_value) return i + 1;
        }
    }
    if (var != 0 && type <= 0 && type != kTypeName && (kind == kTokInteger || kind == kTokReal)) {
        const double v = kind == kTokInteger ? TokenInteger() : TokenReal();
        for (std::int32_t i = 0; i < n; ++i) {
            if (!ReadElement(var, i, type == kTypeInteger ? kTypeInteger : kTypeSingle, 1))
                return 0;
            float f;
            std::memcpy(&f, rt.accum_area, 4);
            const double e = type == kTypeInteger ? rt.accum_area[0] : f;
            // The first element inside the tolerance wins: with 1.001 and 1.002 stored, the token
            // 1.002 gives position 1.
            if (e >= v - kNumberTolerance && e < v + kNumberTolerance) return i + 1;
        }
    }
    // Else a whole number names the position itself.
    if (kind != kTokInteger) {
        rt.scan_position = start;
        LexNextToken();
    }
    if (cs.token_kind == kTokInteger) {
        const std::int32_t p = TokenInteger();
        if (p >= 1 && p <= n) return p;
        return expr::Fail(kErrOutside), 0;
    }
    rt.scan_position = start;
    // Not found: the error of the elements' kind (without values, the
    // token's).
    const int what = var == 0            ? cs.token_kind
                     : type > 0          ? 0
                     : type == kTypeName ? kTokName
                                         : kTokReal;
    return expr::Fail(what == kTokReal || what == kTokInteger ? kErrNumber
                      : what == kTokName                      ? kErrName
                                                              : kErrText),
           0;
}

namespace expr {
namespace {

// Emits the position as a single-precision constant: one opcode byte and four bytes of value,
// reserved together. Whole numbers up to 16,777,216 are exact in this form.
bool PushPosition(int position) {
    const float f = static_cast<float>(position);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if (!CmpReserveBytes(5)) return false;
    CmpEmitByte(kOpPushSingle);
    CmpEmitWord(bits);
    return Rt().error == 0;
}

// One item of a selection: an element, or a range of two.
bool SelectionItem(std::uint32_t set) {
    PeekToken();
    // A quote is the only special character that may start an item, so the second item of (1,,3)
    // is refused here.
    if (Cs().token_kind == kTokNone ||
        (Cs().token_kind == kTokSpecial && Cs().token_value != kCharCodeQuote &&
         Cs().token_value != kCharCodeApostrophe))
        return Fail(kErrEmptyItem);
    const int first = CmpSetElementIndex(set, 0);
    if (first == 0 || !PushPosition(first)) return false;
    if (!NextIs(kCharCodeMinus)) {
        CmpEmitByte(kOpSetAdd);
        return Rt().error == 0;
    }
    const int last = CmpSetElementIndex(set, 0);
    if (last == 0 || !PushPosition(last)) return false;
    // For 2-4 the record holds push 2, push 4 and this opcode, 11 bytes in all; the opcode follows
    // both of its operands.
    CmpEmitByte(kOpSetAddRange);
    return Rt().error == 0;
}

// Writes one set's selection: the set is pushed and made current, then either left at that for '*'
// or "all", or emptied and refilled item by item from a parenthesised list.
bool Selection(std::uint32_t set) {
    if (!CmpReserveBytes(6)) return false;
    CmpEmitByte(kOpPushName);
    CmpEmitWord(set);
    CmpEmitByte(kOpSetCurrent);
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    LexNextToken();
    if ((Cs().token_kind == kTokSpecial && Cs().token_value == kCharCodeStar) ||
        (Cs().token_kind == kTokName && Cs().token_value == kPackedAll))
        return rt.error == 0;
    rt.scan_position = at;
    if (!NextIs(kCharCodeOpen)) return Fail(kErrMissingParen);
    // Must come before the first item, because the items only add members.
    CmpEmitByte(kOpSetEmpty);
    do {
        if (!SelectionItem(set)) return false;
    } while (NextIs(kCharCodeComma));
    return NextIs(kCharCodeClose) || Fail(kErrMissingParen);
}

}  // namespace
}  // namespace expr

// With `more`, further set names may follow up to the end of the line, and all their selections
// share one record. Without it, the first selection ends the work and the rest of the line is left
// unread. The record is closed only when every selection succeeded.
void CmpSelectionList(std::uint32_t set, bool more) {
    using namespace expr;
    const PlainScan plain;
    Runtime& rt = Rt();
    if (rt.emit_index >= rt.code.capacity) return RtSetError(kErrCodeRegionFull);
    AreaPut(rt.code, rt.emit_index++, kJobExpression);
    CmpBeginByteCode();
    for (std::uint32_t s = set;;) {
        if (!Selection(s)) return;
        PeekToken();
        if (!more || Cs().token_kind == kTokNone) break;
        // The result is ignored because the comma between selections is optional; a comma with no
        // set name behind it fails below with kErrNextVariable.
        NextIs(kCharCodeComma);
        LexNextToken();
        const std::int32_t ref = Cs().token_kind == kTokName ? CmpResolveName() : 0;
        if (rt.error != 0) return;
        if (Cs().names.kind != kRefSet || ref <= 0) return RtSetError(kErrNextVariable);
        s = static_cast<std::uint32_t>(ref);
    }
    CmpEndByteCode();
}
