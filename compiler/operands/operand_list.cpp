/*
 * Turns an operand list on the source line into code words at the runtime's emit index.
 * CmpOperandList starts a ListCompiler, whose Run handles the frame of the list (a leading '=',
 * parentheses, a lone '*') and asks Item for one entry after another. Item scans a token and
 * passes it by list kind to Number, Negative or Reference, which write through Emit and give the
 * items written, or -1 once the error word is set. Scan position, emit index and error word are
 * shared with the lexer and the name resolver, so the order of token reads matters throughout.
 * CmpOperandList takes a failed optional list back after Run has returned.
 */
#include "compiler/operands/operand_list.h"

#include <cmath>
#include <cstring>

#include "compiler/core/compile_state.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/hook.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"

namespace {

constexpr int kErrRepeatFull = 563;
constexpr int kErrStatementTooLong = 562;

// Copies the bits instead of converting, so a real keeps its exact pattern in an integer code
// word: 1.0 is stored as 0x3F800000, not as 1.
std::int32_t FloatBits(float f) {
    std::int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

bool IsSpecial(const CompileState& cs, int code) {
    return cs.token_kind == kTokSpecial && static_cast<int>(cs.token_value) == code;
}

// What ends a date item of a list.
bool EndsDate(char c) {
    return c == ' ' || c == ',' || c == ')' || c == '\t';
}

bool IsNumber(const CompileState& cs) {
    return cs.token_kind == kTokInteger || cs.token_kind == kTokReal;
}

double TokenNumber(const CompileState& cs) {
    return cs.token_kind == kTokInteger ? TokenInteger() : TokenReal();
}

class ListCompiler {
  public:
    ListCompiler(int kind, int count) : rt_(Rt()), cs_(Cs()), kind_(kind), count_(count) {}
    void Run();

  private:
    // Writes a word at the emit index; false (error 563) when the code
    // buffer has no room.
    bool Emit(std::int32_t word) {
        if (!rt_.arena.Put32(rt_.code.Offset(rt_.emit_index), static_cast<std::uint32_t>(word))) {
            RtSetError(kErrRepeatFull);
            return false;
        }
        // The index moves only after the word is stored, so a failed write leaves it at the word
        // that did not fit.
        ++rt_.emit_index;
        return true;
    }
    // The error at the current token: the scan position goes back to it.
    int Fail(int error) {
        RtSetError(error);
        rt_.scan_position = rt_.token_start;
        return -1;
    }
    // Takes the next token only when it is the special `code`. Otherwise the scan position goes
    // back, but the token fields in cs_ still describe the token looked at, so a caller must read
    // the old token's value before peeking.
    bool Peek(int code) {
        const int at = rt_.scan_position;
        LexNextToken();
        if (IsSpecial(cs_, code)) return true;
        rt_.scan_position = at;
        return false;
    }
    // Each gives the items written, -1 on an error.
    int Item();
    int Number();
    int Negative();
    int Reference();
    int SetRelation(std::int32_t variable);

    Runtime& rt_;
    CompileState& cs_;
    const int kind_;
    const int count_;
};

int ListCompiler::Number() {
    // A literal name compiles to its position as a real: the third of the four becomes 3.0.
    if (cs_.token_kind == kTokName && cs_.names.name_literals) {
        for (int i = 0; i < 4; ++i)
            if (cs_.names.literal_names[i] == cs_.token_value)
                return Emit(FloatBits(static_cast<float>(i + 1))) ? 1 : -1;
    }
    if (!IsNumber(cs_)) return Fail(272);
    // Read before the Peek for '*', which overwrites the current token.
    const double first = TokenNumber(cs_);
    if (!Peek(kCharCodeStar)) return Emit(FloatBits(static_cast<float>(first))) ? 1 : -1;
    LexNextToken();
    if (!IsNumber(cs_)) return Fail(272);
    // The repeat is rounded to a whole number, so "2.6*7" writes three 7s. A repeat of 0 writes
    // nothing and counts as no items.
    const double repeat = std::nearbyint(first);
    if (repeat < 0) return Fail(272);
    // The repeat is bounded by the code buffer, never by the number written.
    if (repeat > static_cast<double>(rt_.code.capacity) - rt_.emit_index)
        return Fail(kErrStatementTooLong);
    const std::int32_t value = FloatBits(static_cast<float>(TokenNumber(cs_)));
    // The cast cannot overflow, because the repeat was already compared as a double with the room
    // left: with capacity 1000 and emit index 990, 10 passes and 11 gives error 562.
    const auto n = static_cast<int>(repeat);
    for (int i = 0; i < n; ++i)
        if (!Emit(value)) return -1;
    return n;
}

// Handles the kinds below 0. A token that does not suit the branch of its kind falls through to
// the whole-number tests at the end.
int ListCompiler::Negative() {
    if (kind_ == kTypeName) {
        const bool minus = IsSpecial(cs_, kCharCodeMinus);
        if (minus) LexNextToken();
        if (cs_.token_kind == kTokName) {
            const auto name = static_cast<std::int32_t>(cs_.token_value);
            return Emit(minus ? -name : name) ? 1 : -1;
        }
        if (minus) return Fail(270);
    }
    if (kind_ == kTypeDate && IsNumber(cs_)) {
        // The number read again, to its end, as a date.
        int end = rt_.token_start;
        // The number token may stop at the first '/', so the date's extent is found in the line
        // itself, up to a blank, tab, comma, ')' or the line's end.
        while (end < rt_.line_length && end < kLineBytes && !EndsDate(rt_.line[end]))
            ++end;
        rt_.io_status = 0;
        const std::int32_t date = TextToDate(rt_.line + rt_.token_start, end - rt_.token_start);
        // A nonzero status is taken as one more than the characters used: 9 means 8 were used. The
        // scan position then moves behind those only, and the rest is left for the next token.
        const int used = rt_.io_status == 0 ? end - rt_.token_start : rt_.io_status - 1;
        rt_.io_status = 0;
        if (rt_.error != 0) return Fail(rt_.error);
        rt_.scan_position = rt_.token_start + used;
        return Emit(date) ? 1 : -1;
    }
    if (kind_ == kTypeMoney && IsNumber(cs_)) {
        if (cs_.token_kind == kTokInteger) {
            // The product is formed in 64 bits so that the range test sees the true value:
            // 21474836 gives 2147483600 and fits, while 21474837 gives 2147483700 and is error
            // 271.
            const std::int64_t cents = std::int64_t{TokenInteger()} * 100;
            if (cents > INT32_MAX || cents < INT32_MIN) return Fail(271);
            return Emit(static_cast<std::int32_t>(cents)) ? 1 : -1;
        }
        // A real goes through the accumulator: the conversion works in place, and its result is
        // picked up from the accumulator's first word.
        SetAccumReal(TokenReal());
        OpndConvertAccum(kTypeDouble, kTypeMoney);
        return Emit(rt_.accum_area[0]) ? 1 : -1;
    }
    if (cs_.token_kind == kTokReal) return Fail(271);
    // A whole number stays one: an integer list holds integers.
    if (cs_.token_kind == kTokInteger) return Emit(TokenInteger()) ? 1 : -1;
    // Numbers have been dealt with above, so Number can only find a literal name here or report
    // 272.
    return Number();
}

// Compiles "variable = variable" as one item of two words. The second variable must hold one value
// for each combination left when the first one's leading set is taken away: 12 values over a set
// of 4 elements need a second variable of size 3.
int ListCompiler::SetRelation(std::int32_t variable) {
    std::int32_t set = 0, elements = 0, size = 0, other_size = 0;
    if (VarDims(static_cast<std::uint32_t>(variable)) < 1 ||
        (set = VarDimension(static_cast<std::uint32_t>(variable), 0)) <= 0)
        return Fail(279);
    // The index is checked against the symbol table before SetElements is asked about it, and a
    // count above 0 makes the division further down valid.
    if (static_cast<std::uint32_t>(set) >= rt_.symbols.used ||
        (elements = SetElements(static_cast<std::uint32_t>(set))) <= 0)
        return Fail(280);
    if (!Peek(kCharCodeEquals)) {
        LexNextToken();
        return Fail(281);
    }
    LexNextToken();
    if (cs_.token_kind != kTokName) return Fail(282);
    if (CmpResolveName() == 0 || cs_.names.kind != kRefVariable) {
        // An error set during name resolution is kept; 283 is only for a name that raised none.
        if (rt_.error != 0) return -1;
        return Fail(283);
    }
    const std::int32_t other = cs_.names.reference;
    size = VarSize(static_cast<std::uint32_t>(variable));
    other_size = VarSize(static_cast<std::uint32_t>(other));
    if (size % elements != 0 || other_size != size / elements) return Fail(284);
    return Emit(variable) && Emit(other) ? 1 : -1;
}

// Reduces the token to a reference and a reference kind, then tests that kind against what the
// list takes.
int ListCompiler::Reference() {
    if (IsSpecial(cs_, kCharCodeStar)) return Emit(0) ? 1 : -1;
    if (IsNumber(cs_)) {
        if (kind_ != 1 && kind_ != 11) return Fail(273);
        if (cs_.token_kind != kTokInteger) return Fail(274);
        const std::int32_t n = TokenInteger();
        if (kind_ == 1) return Emit(-n) ? 1 : -1;
        // Two words, but one item in the count.
        return Emit(0) && Emit(n) ? 1 : -1;
    }
    if (cs_.token_kind != kTokName) return Fail(275);
    std::int32_t reference = CmpResolveName();
    if (rt_.error != 0) return -1;
    NameState& n = cs_.names;
    int kind = n.kind;
    // Only a positive member is treated as a variable or procedure; one from the object's second
    // list is negative and stays an object reference.
    const bool member = kind == kRefObject && n.member > 0;
    if (member) {
        std::int32_t aux;
        const std::int32_t type =
            DefMemberType(static_cast<std::uint32_t>(n.reference), n.member, &aux);
        kind = type == -11 || type == -12 ? kRefProcedure : kRefVariable;
        reference = n.reference * 65536 + n.member;
    }
    if (reference == 0 && kind != kRefBuiltin)
        return Fail(kind_ <= 2 ? 277 : kind_ <= 10 ? 276 : 278);
    if (kind_ <= 2) {
        if (kind == kRefVariable) return Emit(reference) ? 1 : -1;
        if (kind == kRefSet) return Emit(-reference) ? 1 : -1;
        return Fail(277);
    }
    if (kind_ <= 10) {
        if (kind != kind_) return Fail(276);
        return Emit(reference) ? 1 : -1;
    }
    if (kind_ == 13) {
        if (kind != kRefVariable || member) return Fail(278);
        return SetRelation(reference);
    }
    if (member) return Emit(-reference) ? 1 : -1;
    if (kind != kRefBuiltin && kind != kRefVariable && kind != kRefFunction) return Fail(278);
    return Emit(reference) ? 1 : -1;
}

// Scans the first token of the item itself, so the scan position must stand before the item when
// this is called.
int ListCompiler::Item() {
    LexNextToken();
    if (kind_ == 0) return Number();
    if (kind_ < 0) return Negative();
    if (kind_ <= 13) return Reference();
    // Expressions wait for the expression compiler.
    RtSetError(kErrNotAvailable);
    return -1;
}

void ListCompiler::Run() {
    std::uint32_t count_word = 0;
    if (count_ < 1) {
        // The number of items is not known yet, so a 0 holds the place and is overwritten after
        // the loop.
        count_word = rt_.emit_index;
        if (!Emit(0)) return;
    }
    int first = rt_.scan_position;
    LexNextToken();
    if (IsSpecial(cs_, kCharCodeEquals)) {
        first = rt_.scan_position;
        LexNextToken();
    }
    const bool parenthesised = IsSpecial(cs_, kCharCodeOpen);
    if (!parenthesised) {
        if (IsSpecial(cs_, kCharCodeStar) && count_ < 1) {
            rt_.arena.Put32(rt_.code.Offset(count_word), static_cast<std::uint32_t>(-1));
            return;
        }
        // With count < 0 and a kind other than names, an empty line passes on to the loop, which
        // ends at once and leaves a count of 0.
        if (cs_.token_kind == kTokNone) {
            if (kind_ == kTypeName && count_ < 1) {
                Fail(270);
                return;
            }
            if (kind_ == 1 && count_ == 0) return;
        }
        // The token looked at is the first item, so it is put back for Item to scan again.
        rt_.scan_position = first;
    }
    const bool many = parenthesised || count_ < 0;
    int items = 0;
    for (;;) {
        if (many) {
            const int at = rt_.scan_position;
            LexNextToken();
            if (cs_.token_kind == kTokNone || (parenthesised && IsSpecial(cs_, kCharCodeClose)))
                break;
            rt_.scan_position = at;
        }
        const int n = Item();
        if (n < 0) return;
        items += n;
        if (!many) break;
        // The result is ignored because the comma is optional: items that merely follow one
        // another are separate items too.
        Peek(kCharCodeComma);
    }
    // The count is of items, not of words. For kind 0 at emit index 100, "(3*5, 7)" puts 4 in word
    // 100 and the values in words 101 to 104.
    if (count_ < 1)
        rt_.arena.Put32(rt_.code.Offset(count_word), static_cast<std::uint32_t>(items));
    else if (items != count_)
        Fail(285);
}

}  // namespace

void CmpOperandList(int kind, int count) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    const int scan = rt.scan_position;
    const std::uint32_t emit = rt.emit_index;
    // Must be set before the first token is scanned, and is put back to the normal threshold after
    // Run, which also returns normally on errors.
    if (kind == kTypeName) cs.name_threshold = kNameThresholdDigits;
    ListCompiler(kind, count).Run();
    cs.name_threshold = kNameThreshold;
    if (count == 0 && rt.error != 0 && rt.error != kErrListKept) {
        // An optional list that is not there: nothing of it stays.
        rt.error = 0;
        rt.scan_position = scan;
        rt.emit_index = emit;
        rt.arena.Put32(rt.code.Offset(emit), 0);
        // Offset 0 means that the word has no place in the code area; the emit index then stays
        // where it was.
        if (rt.code.Offset(emit) != 0) ++rt.emit_index;
    }
}

// Looks one token ahead, puts it back and compiles a list of exactly one item. A repeat such as
// "3*5" therefore ends in error 285, as it gives three items.
void CmpOperandLiteral(int kind, int) {
    Runtime& rt = Rt();
    const int scan = rt.scan_position;
    LexNextToken();
    const bool none = Cs().token_kind == kTokNone;
    rt.scan_position = scan;
    if (!none) return CmpOperandList(kind, 1);
    if (rt.emit_index < rt.code.capacity && AreaPut(rt.code, rt.emit_index, 0)) ++rt.emit_index;
}
