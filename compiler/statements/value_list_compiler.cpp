/*
 * Compiles a value list from the current line into code words, reading at rt.scan_position and
 * appending at rt.emit_index. The work is a recursive descent: Items loops, Item chooses the form
 * from one token, Keyword or Value handles names, and REPEAT enters Items again one level deeper.
 * The open repeat sets in sets_ link Repeat to Value, which writes a stride term for each of them.
 * Failure travels up as a false return with the code in rt.error, and words already written stay
 * in the code area. The bracketed number and the operand blocks share the token helpers only.
 */
#include "compiler/statements/value_list_compiler.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/expr/expression.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace vlcompile {
namespace {

constexpr int kErrFormatWidth = 107;
constexpr int kErrFormatDecimals = 109;
constexpr int kErrFormatLast = 110;
constexpr int kErrOpenMissing = 145;
constexpr int kErrCloseMissing = 146;
constexpr int kErrTooManySubscripts = 169;
constexpr int kErrNotElement = 170;
constexpr int kErrNotVariable = 214;
constexpr int kErrNotWhole = 274;
constexpr int kErrBadCharacter = 275;
constexpr int kErrWrongCount = 285;

// One word for the length and one for a last word that is only partly filled, besides the whole
// words of a full line.
constexpr int kTextWords = 2 + kLineBytes / 4;
// Limits on a subscript variable's symbol and on its dimension's stride; Value checks both before
// it scales them into a pair of words.
constexpr std::uint32_t kMaxIndexSymbol = 65536;
constexpr std::int64_t kMaxIndexStride = 1 << 24;

bool At(int special) {
    return Cs().token_kind == kTokSpecial && static_cast<int>(Cs().token_value) == special;
}
void Token() {
    LexNextToken();
}
// Whether the next token is `special`: taken when it is, else left.
bool Next(int special) {
    // On a miss only the scan position goes back. Cs() still describes the token that was peeked
    // at, so a caller must call Token() before it looks at the token kind or value again.
    Runtime& rt = Rt();
    const int scan = rt.scan_position;
    Token();
    if (At(special)) return true;
    rt.scan_position = scan;
    return false;
}
// One ',' passed over, if it comes next.
void SkipComma() {
    CompileState& cs = Cs();
    // With the skip on, the lexer would pass over the ',' itself and Next would see the token
    // behind it. The caller's setting is put back afterwards.
    const bool skip = cs.comma_skip;
    cs.comma_skip = false;
    Next(kCharCodeComma);
    cs.comma_skip = skip;
}
bool Fail(int error) {
    // The first error wins. Callers can therefore pass a general code after an inner step has
    // failed without hiding the more exact one.
    if (Rt().error == 0) RtSetError(error);
    return false;
}
bool Emit(std::int32_t word) {
    Runtime& rt = Rt();
    // emit_index moves only after the word is stored, so it stays at the first free word when the
    // area is full.
    if (rt.emit_index >= rt.code.capacity || !AreaPut(rt.code, rt.emit_index, word))
        return Fail(kErrCodeFull);
    ++rt.emit_index;
    return true;
}

std::uint32_t Word(const char* text) {
    return PackName(text, static_cast<int>(std::char_traits<char>::length(text)), nullptr);
}

std::uint32_t VariableNamed(std::uint32_t name) {
    // A variable is preferred to a parameter of the same name; 0 means that neither exists.
    const auto n = static_cast<std::int32_t>(name);
    const std::uint32_t s = CmpLookupName(n, kRefVariable);
    return s != 0 ? s : CmpLookupName(n, kRefParameter);
}

// "(" a whole number ")", a sign allowed.
bool Bracketed(std::int32_t* value) {
    if (!Next(kCharCodeOpen)) return Fail(kErrOpenMissing);
    // The sign is a token of its own, so "(-3)" is read as '(', '-', 3, ')' and gives -3.
    const bool negative = Next(kCharCodeMinus);
    Token();
    if (Cs().token_kind != kTokInteger) return Fail(kErrNotWhole);
    *value = static_cast<std::int32_t>(Cs().token_value) * (negative ? -1 : 1);
    if (!Next(kCharCodeClose)) return Fail(kErrCloseMissing);
    return true;
}

// The list's compiler: the sets of the repeats open around the item being
// compiled, in the odometer's order.
class ListCompiler {
  public:
    bool List();

  private:
    bool Items(bool paren, int depth);
    bool Item(int depth, bool* end_of_group);
    bool Text();
    bool Number(bool negative);
    bool Keyword(std::uint32_t name, int depth, bool* taken, bool* end_of_group);
    bool Repeat(int depth);
    bool Value(std::uint32_t variable);
    bool Format();
    bool Symbol(int kind, std::uint32_t* symbol);

    // Sets of the enclosing repeats, outermost first. Its size fixes how many term words Value
    // writes for a variable, so Repeat must restore it when its group closes.
    std::vector<std::int32_t> sets_;
};

bool ListCompiler::List() {
    const bool paren = Next(kCharCodeOpen);
    // The end word is written only after the items compiled without error.
    return Items(paren, 0) && Emit(vlist::kEnd);
}

// Items up to ")" (paren), the line's end, or the END of a repeat (depth > 0).
bool ListCompiler::Items(bool paren, int depth) {
    Runtime& rt = Rt();
    for (;;) {
        const int scan = rt.scan_position;
        Token();
        if (Cs().token_kind == kTokNone) {
            // The line's end closes only a bare list at depth 0. An open parenthesis or a REPEAT
            // without its END is an error here.
            if (paren || depth > 0) return Fail(kErrCloseMissing);
            return true;
        }
        if (At(kCharCodeClose)) {
            if (paren && depth == 0) return true;
            return Fail(kErrCloseMissing);
        }
        // The token was only looked at to find the end; Item reads it again from the same place.
        rt.scan_position = scan;
        bool end = false;
        if (!Item(depth, &end)) return false;
        if (end) return true;
    }
}

bool ListCompiler::Item(int depth, bool* end_of_group) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    Token();
    if (At(kCharCodeSlash)) return Emit(vlist::kLineEnd);
    if (At(kCharCodeApostrophe) || At(kCharCodeQuote)) {
        // Steps back to the opening quote, because the literal is read from the line and not from
        // the token.
        rt.scan_position = rt.token_start;
        return Text();
    }
    if (At(kCharCodeMinus)) {
        Token();
        if (cs.token_kind != kTokInteger && cs.token_kind != kTokReal)
            return Fail(kErrBadCharacter);
        return Number(true);
    }
    if (cs.token_kind == kTokInteger || cs.token_kind == kTokReal) return Number(false);
    if (cs.token_kind != kTokName) return Fail(kErrBadCharacter);
    const auto name = static_cast<std::uint32_t>(cs.token_value);
    bool taken = false;
    // Keywords are tried before variables, so a variable that shares a keyword's name cannot be
    // listed here. "end" outside a repeat is not a keyword and goes on to the variable lookup.
    if (!Keyword(name, depth, &taken, end_of_group)) return false;
    if (taken) return true;
    const std::uint32_t v = VariableNamed(name);
    if (v == 0) return Fail(kErrNotVariable);
    return Value(v);
}

// -1 and a counted text: the words of the literal as LexTextLiteral reads
// it (the length word, then the bytes).
bool ListCompiler::Text() {
    std::int32_t words[kTextWords] = {};
    LexTextLiteral(words, kTextWords, nullptr);
    const std::int32_t n = std::max(words[0], 0);
    if (!Emit(vlist::kText)) return false;
    // Copies the length word and the bytes rounded up to whole words: n = 5 gives (5 - 1) / 4 + 1
    // = 2, so words 0 to 2 are written. An empty text is its length word alone.
    for (std::int32_t i = 0; i <= (n > 0 ? (n - 1) / 4 + 1 : 0); ++i)
        if (!Emit(words[i])) return false;
    return true;
}

// A number is written as it is spelled.
bool ListCompiler::Number(bool negative) {
    const Runtime& rt = Rt();
    std::vector<char> text;
    if (negative) text.push_back('-');
    // Works on the line between token_start and scan_position, so it must run before another token
    // is read. The '-' was an earlier token and is added by hand; blanks inside the number are
    // dropped.
    for (int i = rt.token_start; i < rt.scan_position && i < rt.line_length; ++i)
        if (rt.line[i] != ' ') text.push_back(rt.line[i]);
    const auto n = static_cast<std::int32_t>(text.size());
    // Pads with zero bytes to a whole word while n keeps the true length: "-12.5" has n = 5 and
    // fills 8 bytes, two words.
    text.resize(static_cast<std::size_t>((n + 3) / 4 * 4), 0);
    if (!Emit(vlist::kText) || !Emit(n)) return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const auto b = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]));
        };
        // The first character goes into the lowest byte, whatever the host's byte order.
        if (!Emit(static_cast<std::int32_t>(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24)))
            return false;
    }
    return true;
}

bool ListCompiler::Symbol(int kind, std::uint32_t* symbol) {
    Token();
    if (Cs().token_kind != kTokName) return Fail(kErrNotVariable);
    const auto name = static_cast<std::uint32_t>(Cs().token_value);
    *symbol = kind == kRefVariable ? VariableNamed(name)
                                   : CmpLookupName(static_cast<std::int32_t>(name), kind);
    return *symbol != 0 || Fail(kErrNotVariable);
}

// The return value reports failure only; *taken tells whether the name was a keyword. When it was
// not, nothing is written or read, and Item can try the name as a variable.
bool ListCompiler::Keyword(std::uint32_t name, int depth, bool* taken, bool* end_of_group) {
    *taken = true;
    if (name == Word("page")) return Emit(vlist::kPage);
    if (name == Word("nobreak")) return Emit(vlist::kNoBreak);
    if (name == Word("end") && depth > 0) {
        *end_of_group = true;
        return true;
    }
    if (name == Word("column")) {
        std::int32_t c = 0;
        return Bracketed(&c) && Emit(vlist::kColumn) && Emit(c);
    }
    if (name == Word("element")) {
        std::uint32_t set = 0;
        if (!Next(kCharCodeOpen)) return Fail(kErrOpenMissing);
        // If Symbol fails it has already recorded its own error, which the code passed to Fail
        // here does not replace.
        if (!Symbol(kRefSet, &set) || !Next(kCharCodeClose)) return Fail(kErrCloseMissing);
        return Emit(vlist::kElement) && Emit(static_cast<std::int32_t>(set));
    }
    if (name == Word("label")) {
        std::uint32_t v = 0;
        if (!Next(kCharCodeOpen)) return Fail(kErrOpenMissing);
        if (!Symbol(kRefVariable, &v)) return false;
        // -1 stands for no style. A style word is written only when one was given, and it comes
        // before the variable's symbol.
        std::int32_t style = -1;
        Token();
        if (Cs().token_kind == kTokInteger) {
            style = static_cast<std::int32_t>(Cs().token_value);
            if (style < 0 || style >= vlist::kLabelStyles) return Fail(kErrBadCharacter);
            Token();
        }
        if (!At(kCharCodeClose)) return Fail(kErrCloseMissing);
        if (!Emit(vlist::kLabel)) return false;
        if (style >= 0 && !Emit(style)) return false;
        return Emit(static_cast<std::int32_t>(v));
    }
    if (name == Word("repeat")) return Repeat(depth);
    *taken = false;
    return true;
}

// REPEAT(set, ...) items END.
bool ListCompiler::Repeat(int depth) {
    if (depth >= vlist::kMaxRepeatDepth) return Fail(kErrRepeatsTooDeep);
    if (!Next(kCharCodeOpen)) return Fail(kErrOpenMissing);
    std::vector<std::int32_t> group;
    do {
        std::uint32_t set = 0;
        if (!Symbol(kRefSet, &set)) return false;
        group.push_back(static_cast<std::int32_t>(set));
    } while (!Next(kCharCodeClose) && Rt().error == 0);
    // The limit counts the sets of all open repeats together, not just this group, because they
    // form one odometer.
    if (sets_.size() + group.size() > static_cast<std::size_t>(kMaxOdometerDims))
        return Fail(kErrRepeatsTooDeep);
    if (!Emit(vlist::kRepeat) || !Emit(static_cast<std::int32_t>(group.size()))) return false;
    for (const std::int32_t s : group)
        if (!Emit(s)) return false;
    const std::size_t outer = sets_.size();
    // The sets must be open while the inner items compile, since Value looks them up for its
    // terms. They are removed afterwards, also on failure, so that later items do not get terms
    // for a closed repeat.
    sets_.insert(sets_.end(), group.begin(), group.end());
    const bool ok = Items(false, depth + 1) && Emit(vlist::kRepeatEnd);
    sets_.resize(outer);
    return ok;
}

// The variable's operand: [variable][element offset][one term per repeat
// set][pairs (-set, stride) for sets left to their current member][0].
bool ListCompiler::Value(std::uint32_t variable) {
    Runtime& rt = Rt();
    const int dims = std::max(VarDims(variable), 0);
    // One entry per dimension: above 0 a fixed element number counted from 1, below 0 the negated
    // symbol of an index variable, 0 no subscript.
    std::vector<std::int32_t> given(static_cast<std::size_t>(dims), 0);
    if (Next(kCharCodeOpen)) {
        int d = 0;
        do {
            // Tested before the subscript is read, so a variable without dimensions fails at its
            // "(".
            if (d == dims) return Fail(kErrTooManySubscripts);
            const std::int32_t set = VarDimension(variable, d);
            int position = 0;
            const int scan = rt.scan_position;
            // From 10 up the dimension is a set's symbol and the subscript an element of it. Below
            // that it is the negated size: for -5 the numbers 1 to 5 are accepted, while 7 leaves
            // position 0, is read again as a name and ends in kErrNotElement.
            if (set >= 10) {
                position = CmpSetElementIndex(static_cast<std::uint32_t>(set), 0);
            } else {
                Token();
                if (Cs().token_kind == kTokInteger) position = static_cast<int>(Cs().token_value);
                if (position < 1 || position > -set) position = 0;
            }
            if (position == 0) {
                // Else a variable without dimensions whose value is the
                // element's number.
                rt.error = 0;
                // Reads the same subscript a second time. An element therefore takes precedence
                // over a variable of the same name.
                rt.scan_position = scan;
                Token();
                const std::uint32_t index =
                    Cs().token_kind == kTokName
                        ? VariableNamed(static_cast<std::uint32_t>(Cs().token_value))
                        : 0;
                if (index == 0 || index >= kMaxIndexSymbol || VarDims(index) != 0)
                    return Fail(kErrNotElement);
                position = -static_cast<int>(index);
            }
            given[static_cast<std::size_t>(d++)] = position;
            SkipComma();
        } while (!Next(kCharCodeClose) && rt.error == 0);
        if (rt.error != 0) return false;
    }
    std::int64_t offset = 0;
    std::vector<std::int32_t> terms(sets_.size(), 0);
    std::vector<std::int32_t> pairs;
    // The first dimension varies fastest. With one-word values and sizes 3 and 4, the strides are
    // 1 and 3, and subscripts (2,3) give offset 1 + 2 * 3 = 7.
    std::int64_t stride = ValueWords(VarTypeCode(variable));
    for (int d = 0; d < dims; ++d) {
        const std::int32_t set = VarDimension(variable, d);
        const auto step = static_cast<std::int32_t>(std::min<std::int64_t>(stride, INT32_MAX));
        const auto in_repeat = std::find(sets_.begin(), sets_.end(), set);
        const std::int32_t g = given[static_cast<std::size_t>(d)];
        // A fixed subscript goes into the offset, an index variable into a pair with both words
        // negated, a set of an open repeat into its term, and another set into a (-set, stride)
        // pair. For X(i,j) without subscripts inside REPEAT(i), with one-word values and a
        // capacity of 3 for i, the words are X, 0, 1, -j, 3, 0.
        if (g > 0)
            offset += (g - 1) * stride;
        else if (g < 0 && stride < kMaxIndexStride)
            pairs.insert(pairs.end(), {g * kIndexVariableScale,
                                       -static_cast<std::int32_t>(stride) * kIndexStrideScale});
        else if (g < 0)
            return Fail(kErrNotElement);
        else if (set >= 10 && in_repeat != sets_.end())
            terms[static_cast<std::size_t>(in_repeat - sets_.begin())] = step;
        else if (set >= 10)
            pairs.insert(pairs.end(), {-set, step});
        // The stride grows by the set's capacity when it has one, and otherwise by the dimension's
        // element count.
        const std::int32_t capacity = set >= 10 ? SetCapacity(static_cast<std::uint32_t>(set)) : 0;
        stride *= capacity > 0 ? capacity : DimensionElements(set);
    }
    // The offset is summed in 64 bits so that one too large for a code word is caught before it is
    // narrowed.
    if (offset > INT32_MAX) return Fail(kErrNotElement);
    if (!Emit(static_cast<std::int32_t>(variable)) || !Emit(static_cast<std::int32_t>(offset)))
        return false;
    // Terms of repeat sets that the variable does not use are written as 0, which keeps their
    // number equal to the open sets.
    for (const std::int32_t t : terms)
        if (!Emit(t)) return false;
    for (const std::int32_t p : pairs)
        if (!Emit(p)) return false;
    return Emit(0) && Format();
}

// "\" width [":" decimals | ":" E]: the pair (-10, format word).
bool ListCompiler::Format() {
    // Without "\" nothing is written. The pair comes after the 0 that closes the operand's own
    // pairs.
    if (!Next(kCharCodeBackslash)) return true;
    Token();
    if (Cs().token_kind != kTokInteger) return Fail(kErrFormatWidth);
    // Width and decimals share one word, so both are capped; decimals stop at 254 because they are
    // stored plus one.
    const std::int64_t width = std::min<std::int64_t>(Cs().token_value, 255);
    std::int64_t decimals = -1;
    if (Next(kCharCodeColon)) {
        Token();
        if (Cs().token_kind == kTokInteger)
            decimals = std::min<std::int64_t>(Cs().token_value, 254);
        else if (Cs().token_kind == kTokName && Cs().token_value == Word("e"))
            decimals = kExponentDecimals;
        else
            return Fail(Cs().token_kind == kTokNone ? kErrFormatDecimals : kErrFormatLast);
    }
    // Width 8 with 2 decimals gives 8 * 256 + 2 + 1 = 2051. Without decimals the -1 makes the low
    // part 0, giving 2048, which differs from 0 decimals, 2049.
    return Emit(vlist::kFormatPair) && Emit(static_cast<std::int32_t>(width * 256 + decimals + 1));
}

// One operand: a number [0][its single] or a variable without dimensions.
bool OperandBlock() {
    CompileState& cs = Cs();
    Token();
    bool negative = false;
    if (At(kCharCodeMinus)) {
        negative = true;
        Token();
    }
    if (cs.token_kind == kTokInteger || cs.token_kind == kTokReal) {
        // A real token carries the bits of a single, while an integer token has to be converted.
        // "-3" is thus written as 0 and the bits of -3.0f.
        float v = cs.token_kind == kTokInteger
                      ? static_cast<float>(static_cast<std::int32_t>(cs.token_value))
                      : std::bit_cast<float>(cs.token_value);
        if (negative) v = -v;
        return Emit(0) && Emit(std::bit_cast<std::int32_t>(v));
    }
    // A sign is accepted before a number only, not before a variable.
    if (negative || cs.token_kind != kTokName) return Fail(kErrBadCharacter);
    const std::uint32_t v = VariableNamed(static_cast<std::uint32_t>(cs.token_value));
    if (v == 0) return Fail(kErrNotVariable);
    // A variable takes three words, a number two; the leading 0 marks the number.
    return Emit(static_cast<std::int32_t>(v)) && Emit(0) && Emit(0);
}

// "(" `count` operands ")".
void OperandBlocks(int count) {
    if (!Next(kCharCodeOpen)) {
        Fail(kErrOpenMissing);
        return;
    }
    for (int i = 0; i < count; ++i)
        if (!OperandBlock()) return;
    // Too few operands fail inside the loop when ")" is read as an operand; too many fail here,
    // where ")" should follow.
    if (!Next(kCharCodeClose)) Fail(Rt().error == 0 ? kErrWrongCount : Rt().error);
}

}  // namespace
}  // namespace vlcompile

void CmpValueList() {
    // A new compiler for each call starts with no open repeats. The result is dropped because a
    // failure is already in rt.error.
    vlcompile::ListCompiler().List();
}

void CmpBracketedNumber() {
    std::int32_t n = 0;
    // The word is written only once the closing ")" has been read.
    if (vlcompile::Bracketed(&n)) vlcompile::Emit(n);
}

void CmpOperandBlocks(int count) {
    vlcompile::OperandBlocks(count);
}
