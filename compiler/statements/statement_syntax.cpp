/*
 * Compiles one statement by walking a syntax entry, a run of table words that says which tokens to
 * read and which words to put in the code area. CompileStatementBySyntax finds the entry and calls
 * Walker::Step until it gives false; a step handles an end marker, a separator, a keyword or one
 * element. An element is decoded into a target position, a count and an action, and operand
 * actions go through WalkOperand to a compiler for their kind. Scan position, error, suspend code
 * and emit index are shared through the Runtime. The walk's own position lives in the compile
 * state, so a statement can wait for its next line and go on there.
 */
#include "compiler/statements/statement_syntax.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/expr/byte_code.h"
#include "compiler/expr/expression.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "compiler/operands/operand_list.h"
#include "compiler/statements/value_list_compiler.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/hook.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_walk.h"
#include "runtime/vm/job_codes.h"

namespace {

constexpr int kErrNoArgumentsOpen = 130;
constexpr int kErrNoArgumentsClose = 131;
constexpr int kErrWalkOperandMissing = 132;
constexpr int kErrListMissing = 133;
constexpr int kErrNoCharacterOpen = 134;
constexpr int kErrCommaMissing = 141;
constexpr int kErrNameExpected = 142;
constexpr int kErrWordNotTaken = 143;
constexpr int kErrOpenMissing = 145;
constexpr int kErrCloseMissing = 146;
constexpr int kErrNotAnArgument = 168;
constexpr int kErrListNotVariables = 124;

// Elements one walk may take: a table that loops without end stops there.
constexpr int kStepLimit = 100000;
// Room for the length word and a text as long as a whole line: n bytes take (n - 1) / 4 + 1 words,
// which is at most kLineBytes / 4 + 1. The closing zero word of a text operand is not kept in the
// buffer.
constexpr int kTextWords = 2 + kLineBytes / 4;
constexpr int kVariableKind = 2;
constexpr int kMaxKind = 63;
constexpr int kMaxDimensions = 16;  // the odometer's

// Operand words (runtime/operands/operand.h).
constexpr std::int32_t kOperandLiteral = 0;
constexpr std::int32_t kOperandText = 5;
constexpr std::int32_t kSequenceVariable = -1;

// The walk's state outlives the Walker object, which holds no fields: a wait returns to the
// command loop and a later call picks the state up again.
WalkState& Walk() {
    return Cs().walk;
}

// The variable a name token names: one of the program's, or a parameter of
// the procedure being defined; 0 when none.
std::uint32_t VariableNamed(std::uint32_t name) {
    // The variable kind is asked first, so a variable hides a parameter of the same name.
    const auto n = static_cast<std::int32_t>(name);
    const std::uint32_t s = CmpLookupName(n, kVariableKind);
    return s != 0 ? s : CmpLookupName(n, kRefParameter);
}

// False both when no language description is loaded and when the word cannot be read; callers
// mostly turn that into kErrEntryDamaged.
bool TableWord(std::int64_t i, std::int32_t* out) {
    const LangDescription* lang = LangLoaded();
    return lang != nullptr && WalkTableWord(*lang, i, out);
}

// The position of entry n's number word; 0 when there is none.
std::int64_t EntryAt(int n) {
    // Word 0 holds the last entry number n may have, and words 1 to last hold the entries'
    // positions. With last = 3 an entry must therefore start at word 5 or later, and the word
    // there must repeat the entry's own number. Position 0 can thus stand for "no such entry".
    std::int32_t last = 0, p = 0, marker = 0;
    if (n < 1 || !TableWord(0, &last) || n > last || !TableWord(n, &p) || p <= last + 1 ||
        !TableWord(p, &marker) || marker != n)
        return 0;
    return p;
}

// The words of the element or marker at W[at]; 0 when they cannot be read.
int ElementWords(std::int64_t at) {
    // The element's own word counts too, so an element with two data words gives 3 and a readable
    // one gives at least 1; that leaves 0 free for the failure.
    std::int32_t w = 0;
    if (!TableWord(at, &w)) return 0;
    const int data = WalkDataWords(w, at, TableWord);
    return data < 0 ? 0 : 1 + data;
}

// ---- The line ----

void Token() {
    LexNextToken();
}
// The kind is tested first because token_value holds a number or a packed name for other kinds,
// which could equal a character code.
bool AtSpecial(int code) {
    return Cs().token_kind == kTokSpecial && static_cast<int>(Cs().token_value) == code;
}
// The next token, one "=" before it passed over.
void TokenAfterEquals() {
    Token();
    if (AtSpecial(kCharCodeEquals)) Token();
}
// Whether the line has a token left; the scan stays.
bool LineEnds() {
    // Only the scan position goes back. The token fields in the compile state are those of the
    // token peeked at, so a caller that wants that token has to read it again.
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    Token();
    const bool none = Cs().token_kind == kTokNone;
    rt.scan_position = at;
    return none;
}
// The next token read with the comma skip off: whether it is `code`.
bool Demand(int code) {
    // The walk runs with the comma skip on, under which a "," would not come back as a token; it
    // is switched off for this one read and restored before the test. A token that is not `code`
    // stays consumed.
    CompileState& cs = Cs();
    const bool skip = cs.comma_skip;
    cs.comma_skip = false;
    Token();
    cs.comma_skip = skip;
    return AtSpecial(code);
}

// ---- Code words ----

struct Writer {
    std::uint32_t high = 0;  // past the last word written

    // The position is compared as 64 bits before it is narrowed, so one beyond the code area is
    // refused with kErrCodeFull instead of wrapping to a low address.
    bool Put(std::uint64_t at, std::int32_t word) {
        Runtime& rt = Rt();
        if (at >= rt.code.capacity || !AreaPut(rt.code, static_cast<std::uint32_t>(at), word)) {
            RtSetError(kErrCodeFull);
            return false;
        }
        // Some words are written last but lie first, such as a list's count; taking the maximum
        // keeps `high` behind the whole operand.
        high = std::max(high, static_cast<std::uint32_t>(at + 1));
        return true;
    }
};

// A position that cannot be read gives 0, the same value that ends a link chain, and sets no error
// of its own here.
std::int32_t CodeAt(std::uint64_t at) {
    std::int32_t w = 0;
    if (at >= Rt().code.capacity || !AreaGet(Rt().code, static_cast<std::uint32_t>(at), &w))
        return 0;
    return w;
}

// ---- Operands ----

std::int32_t Bits(float f) {
    return std::bit_cast<std::int32_t>(f);
}

// A literal or a variable of the line as the words of its operand, at `at`:
// a number [0][its single], a quoted text [5][n][text], a variable [symbol]
// [0][0]; a variable goes as -1 and its symbol when `sequence` is set.
// Gives the words written, 0 with an error.
int OperandWords(Writer& out, std::uint64_t at, bool sequence) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    Token();
    bool negative = false;
    // A sign is taken only before a number: "-3" becomes the words 0 and the bits of -3.0, while a
    // sign before a name or a text is refused.
    if (AtSpecial(kCharCodeMinus) || AtSpecial(kCharCodePlus)) {
        negative = AtSpecial(kCharCodeMinus);
        Token();
        if (cs.token_kind != kTokInteger && cs.token_kind != kTokReal) {
            RtSetError(kErrNotAnArgument);
            return 0;
        }
    }
    if (cs.token_kind == kTokInteger || cs.token_kind == kTokReal) {
        float v = cs.token_kind == kTokInteger
                      ? static_cast<float>(static_cast<std::int32_t>(cs.token_value))
                      : std::bit_cast<float>(cs.token_value);
        if (negative) v = -v;
        return out.Put(at, kOperandLiteral) && out.Put(at + 1, Bits(v)) ? 2 : 0;
    }
    if (AtSpecial(kCharCodeApostrophe) || AtSpecial(kCharCodeQuote)) {
        // The lexer's text reader starts at the quote itself, so the scan goes back to the start
        // of the token just read.
        rt.scan_position = rt.token_start;
        std::int32_t words[kTextWords] = {};
        LexTextLiteral(words, kTextWords, nullptr);
        const int n = words[0];
        // An empty text still takes one text word. Five bytes take two, and with the marker 5 and
        // the length word the operand is then 4 words long; the loop below writes the length word
        // and the text words together.
        const int text = n == 0 ? 1 : (n - 1) / 4 + 1;
        if (!out.Put(at, kOperandText)) return 0;
        for (int i = 0; i <= text; ++i)
            if (!out.Put(at + 1 + static_cast<std::uint64_t>(i), words[i])) return 0;
        return 2 + text;
    }
    if (cs.token_kind == kTokName) {
        const std::uint32_t s = VariableNamed(cs.token_value);
        if (s != 0) {
            if (sequence)
                return out.Put(at, kSequenceVariable) &&
                               out.Put(at + 1, static_cast<std::int32_t>(s))
                           ? 2
                           : 0;
            return out.Put(at, static_cast<std::int32_t>(s)) && out.Put(at + 1, 0) &&
                           out.Put(at + 2, 0)
                       ? 3
                       : 0;
        }
    }
    // The two errors are kept apart because CallArguments turns the missing operand, and not the
    // wrong one, into a missing ")".
    RtSetError(cs.token_kind == kTokNone ? kErrWalkOperandMissing : kErrNotAnArgument);
    return 0;
}

// A whole array for a parameter of `dims` dimensions: [variable][0], one
// subscript word a dimension, the stride in words of the variable's own
// layout (the first dimension fastest), then 0. Gives the words written, 0
// with an error.
int ArrayWords(Writer& out, std::uint64_t at, int dims) {
    // The variable must have exactly as many dimensions as the parameter. For a 10 by 4 array of
    // one-word cells the words are symbol, 0, 1, 10, 0, which makes 3 + 2 = 5.
    Token();
    const std::uint32_t s = Cs().token_kind == kTokName ? VariableNamed(Cs().token_value) : 0;
    if (s == 0 || VarDims(s) != dims) {
        RtSetError(kErrNotAnArgument);
        return 0;
    }
    const std::int32_t type = VarTypeCode(s);
    // A positive type code is a length in bytes, packed four to a word, so a code of 9 makes the
    // first stride 3; other types start with a stride of 1 word.
    std::int64_t stride = type > 0 ? (type - 1) / 4 + 1 : 1;
    if (!out.Put(at, static_cast<std::int32_t>(s)) || !out.Put(at + 1, 0)) return 0;
    for (int d = 0; d < dims; ++d) {
        if (!out.Put(at + 2 + static_cast<std::uint64_t>(d), static_cast<std::int32_t>(stride)))
            return 0;
        const std::int32_t entry = VarDimension(s, d);
        // A set's capacity, where there is one, takes precedence over its number of elements,
        // since the stride has to follow the array's layout and not how far the set is filled.
        const std::int32_t capacity =
            entry > 0 ? SetCapacity(static_cast<std::uint32_t>(entry)) : 0;
        stride *= capacity > 0 ? capacity : DimensionElements(entry);
        // The product is kept in 64 bits and tested after each dimension, the last one included,
        // so every stride that is written fits a code word and an array too large is refused.
        if (stride <= 0 || stride > INT32_MAX) {
            RtSetError(kErrNotAnArgument);
            return 0;
        }
    }
    return out.Put(at + 2 + static_cast<std::uint64_t>(dims), 0) ? 3 + dims : 0;
}

// Kind -1: a text operand.
void TextOperand(Writer& out, std::uint64_t at) {
    Runtime& rt = Rt();
    Token();
    // With "=" before it the operand is a variable, written as 0, its symbol, 0. Otherwise the
    // token just read is the beginning of the literal, and the scan goes back to it.
    if (AtSpecial(kCharCodeEquals)) {
        Token();
        if (Cs().token_kind != kTokName) return RtSetError(kErrNameExpected);
        const std::uint32_t s = VariableNamed(Cs().token_value);
        if (s == 0) return RtSetError(kErrNameExpected);
        out.Put(at, 0) && out.Put(at + 1, static_cast<std::int32_t>(s)) && out.Put(at + 2, 0);
        return;
    }
    rt.scan_position = rt.token_start;
    std::int32_t words[kTextWords] = {};
    LexTextLiteral(words, kTextWords, nullptr);
    const std::int32_t n = words[0];
    // The length word, the text, and one zero word.
    const std::int32_t total = TextOperandWords(n);
    // The last word comes from the loop and not from the buffer, so the operand ends in 0 whatever
    // the text is.
    for (std::int32_t i = 0; i < total; ++i)
        if (!out.Put(at + static_cast<std::uint64_t>(i), i < total - 1 ? words[i] : 0)) return;
}

// Kind -2: a name, "-" before it negating it.
void NameOperand(Writer& out, std::uint64_t at) {
    Token();
    const bool negative = AtSpecial(kCharCodeMinus);
    if (negative) Token();
    if (Cs().token_kind != kTokName) return RtSetError(kErrNameExpected);
    const auto name = static_cast<std::int32_t>(Cs().token_value);
    out.Put(at, negative ? -name : name);
}

// Kind -9: "(" identifiers ")": a count word, then each item's PackedName,
// a whole number's as the name its digits spell; "-" before an item negates
// it (the end of a range "a - b").
void IdentifierList(Writer& out, std::uint64_t at) {
    // The items go to at + 1 onwards and the count to `at` once the ")" is found. For "(3, -7)"
    // the words are 2, the packed name of "3" and minus the packed name of "7"; "()" leaves a
    // single 0. A line that ends before the ")" is an error, so the list cannot run over to the
    // next line.
    CompileState& cs = Cs();
    Token();
    if (!AtSpecial(kCharCodeOpen)) return RtSetError(kErrOpenMissing);
    std::int32_t count = 0;
    for (;;) {
        Token();
        if (AtSpecial(kCharCodeClose)) break;
        if (cs.token_kind == kTokNone) return RtSetError(kErrCloseMissing);
        const bool negative = AtSpecial(kCharCodeMinus);
        if (negative) Token();
        std::int32_t name = 0;
        if (cs.token_kind == kTokName) {
            name = static_cast<std::int32_t>(cs.token_value);
        } else if (cs.token_kind == kTokInteger && static_cast<std::int32_t>(cs.token_value) >= 0) {
            const std::string digits = std::to_string(static_cast<std::int32_t>(cs.token_value));
            name = static_cast<std::int32_t>(
                PackName(digits.data(), static_cast<int>(digits.size()), nullptr));
        } else {
            return RtSetError(kErrNameExpected);
        }
        ++count;
        if (!out.Put(at + static_cast<std::uint64_t>(count), negative ? -name : name)) return;
    }
    out.Put(at, count);
}

// Kind -5: "(" c ")".
void CharacterOperand(Writer& out, std::uint64_t at) {
    // The character is taken straight from the line instead of through the lexer, so a comma or a
    // bracket counts as itself. The cast to unsigned char keeps bytes above 127 positive in the
    // code word.
    Runtime& rt = Rt();
    Token();
    if (!AtSpecial(kCharCodeOpen)) return RtSetError(kErrNoCharacterOpen);
    if (rt.scan_position < 0 || rt.scan_position >= rt.line_length)
        return RtSetError(kErrWalkOperandMissing);
    if (!out.Put(at, static_cast<unsigned char>(rt.line[rt.scan_position]))) return;
    ++rt.scan_position;
    Token();
    if (!AtSpecial(kCharCodeClose)) RtSetError(kErrCloseMissing);
}

// Kinds -4, 16, 18: an operand list of the list compiler at `at`; -6 a
// value list, -7 `count` operands in parentheses, -8 a whole number in
// parentheses (the value-list compiler).
void ListOperand(Writer& out, std::uint64_t at, int kind, int count) {
    Runtime& rt = Rt();
    // The list compiler gets 1 for kind -4, the variable kind for 16 and -1 for 18; the other
    // kinds do not use this value.
    const int list_kind = kind == -4 ? 1 : kind == 16 ? kVariableKind : -1;
    // The list compilers write at the Runtime's emit index. It is pointed at the target for the
    // call and put back after, and where they stopped goes into `high`, from which Element moves
    // the real emit index on.
    const std::uint32_t emit = rt.emit_index;
    if (at >= rt.code.capacity) return RtSetError(kErrCodeFull);
    rt.emit_index = static_cast<std::uint32_t>(at);
    if (kind == -8)
        CmpBracketedNumber();
    else if (kind == -6)
        CmpValueList();
    else if (kind == -7)
        CmpOperandBlocks(count);
    else
        CmpOperandList(list_kind, count > 0 ? count : count == 0 ? 1 : -1);
    out.high = std::max(out.high, rt.emit_index);
    rt.emit_index = emit;
    // For a variable list with a negative count, a negative first word means the list did not come
    // out as variables.
    if (rt.error == 0 && kind == 16 && count < 0 && CodeAt(at) < 0)
        RtSetError(kErrListNotVariables);
}

// Kind -3: operands up to the line's end or ")", then 0.
void OperandSequence(Writer& out, std::uint64_t at, int count) {
    Runtime& rt = Rt();
    int items = 0;
    for (;;) {
        // Each round peeks at the next token and goes back, so OperandWords reads it afresh and a
        // ")" that ends the sequence is left for whoever expects it.
        const int scan = rt.scan_position;
        Token();
        const bool end = Cs().token_kind == kTokNone || AtSpecial(kCharCodeClose);
        rt.scan_position = scan;
        if (end) break;
        const int words = OperandWords(out, at, true);
        if (words == 0) return;
        at += static_cast<std::uint64_t>(words);
        ++items;
    }
    // An empty sequence is accepted when the element's count is 0; any other count needs at least
    // one operand.
    if (items == 0 && count != 0) return RtSetError(kErrWalkOperandMissing);
    out.Put(at, 0);
}

// Kind 17: the call's arguments (W5).
void CallArguments(Writer& out, std::uint64_t at) {
    Runtime& rt = Rt();
    // The word just before the target must already hold the called procedure's symbol, so the
    // element that writes it has to come earlier in the entry.
    const std::int32_t callee = at > 0 ? CodeAt(at - 1) : 0;
    if (LineEnds()) {
        out.Put(at, 0);
        return;
    }
    Token();
    if (!AtSpecial(kCharCodeOpen)) return RtSetError(kErrNoArgumentsOpen);
    std::vector<std::uint32_t> parameters;
    // A callee below 10 gets no parameter list, and then "()" is the one bracketed form accepted.
    if (callee >= 10) {
        std::int32_t p = SymWord(static_cast<std::uint32_t>(callee), symw::kProcParameterChain);
        // The walk along the parameter chain is bounded by the size of the symbol table, so a
        // chain that runs in a circle still ends.
        while (p > 0 && parameters.size() <= rt.symbols.capacity && rt.error == 0) {
            parameters.push_back(static_cast<std::uint32_t>(p));
            p = SymChainNext(static_cast<std::uint32_t>(p));
        }
        if (rt.error != 0) return;
    }
    std::uint64_t next = at + 1;
    std::size_t given = 0;
    for (;; ++given) {
        const int scan = rt.scan_position;
        Token();
        if (AtSpecial(kCharCodeClose)) break;
        rt.scan_position = scan;
        // One argument more than there are parameters is reported as a missing ")", as that is the
        // token due at this point.
        if (given == parameters.size()) return RtSetError(kErrNoArgumentsClose);
        const std::int32_t dims = VarDims(parameters[given]);
        if (dims < 0 || dims > kMaxDimensions) return RtSetError(kErrNotAnArgument);
        const int words = dims > 0 ? ArrayWords(out, next, dims) : OperandWords(out, next, false);
        if (words == 0) {
            if (rt.error == kErrWalkOperandMissing) rt.error = kErrNoArgumentsClose;
            return;
        }
        next += static_cast<std::uint64_t>(words);
    }
    // Arguments left out become the literal 0, and the count word gives the parameters and not the
    // arguments. A call "(5)" to a procedure with three scalar parameters writes 3, then 0 and
    // 5.0, then 0, 0, 0, 0: seven words.
    for (std::size_t i = given; i < parameters.size(); ++i, next += 2)
        if (!out.Put(next, kOperandLiteral) || !out.Put(next + 1, 0)) return;
    out.Put(at, static_cast<std::int32_t>(parameters.size()));
}

// Any other kind: the operand compiler's code for `kind` with the element's
// count as its argument, in a record of its own at `at` (code 11, the
// bytes, 120), which the interpreter runs.
void ExpressionOperand(Writer& out, std::uint64_t at, int kind, int argument) {
    // The record starts with its job code, so the byte code begins one word later. As in
    // ListOperand the emit index is lent to the expression compiler and then restored. The end
    // byte is left out after an error, when the record is of no use.
    Runtime& rt = Rt();
    if (!out.Put(at, kJobExpression)) return;
    const std::uint32_t emit = rt.emit_index;
    rt.emit_index = static_cast<std::uint32_t>(at + 1);
    CmpBeginByteCode();
    CmpExpression(argument, kind);
    if (rt.error == 0) CmpEmitByte(kRecordEndByte);
    out.high = std::max(out.high, rt.emit_index);
    rt.emit_index = emit;
}

void WalkOperand(Writer& out, std::uint64_t at, int kind, int count, bool empty_allowed) {
    // Kinds 17 and -5 see to an ended line themselves: a call without brackets has no arguments,
    // and a missing character has its own error. For the others an operand that may be absent
    // becomes a single 0.
    if (kind != 17 && kind != -5 && LineEnds()) {
        if (empty_allowed) {
            out.Put(at, 0);
            return;
        }
        return RtSetError(kind == -4 || kind == 16 || kind == 18 ? kErrListMissing
                                                                 : kErrWalkOperandMissing);
    }
    switch (kind) {
        case -5:
            return CharacterOperand(out, at);
        case -9:
            return IdentifierList(out, at);
        case -8:
        case -7:
        case -6:
        case -4:
        case 16:
        case 18:
            return ListOperand(out, at, kind, count);
        case -3:
            return OperandSequence(out, at, count);
        case -2:
            return NameOperand(out, at);
        case -1:
            return TextOperand(out, at);
        case 17:
            return CallArguments(out, at);
        default:
            return ExpressionOperand(out, at, kind, count);
    }
}

// ---- The walk ----

class Walker {
  public:
    // One step: false when the walk is over (ended, waiting or failed).
    bool Step();

  private:
    // The reference follows the current depth, so code that changes the depth must fetch the level
    // again, and must read what it needs from the old level first.
    WalkState::Level& L() { return Walk().level[Walk().depth]; }
    // Gives true although the step failed: the loop then calls Step once more, which decides
    // whether a restart point takes the error or the walk stops.
    bool Fail(int error) {
        RtSetError(error);
        return true;
    }
    bool EndOfEntry();
    bool Alternatives(std::int64_t start);
    bool Element(std::int64_t at, std::int32_t word);
    std::int64_t Target(const WalkElement& e, Writer& out);
    int Count(const WalkElement& e) const;
    bool Select(const WalkElement& e, std::int64_t data, Writer& out, std::uint64_t target);
    void Skip(int count);
    bool Enter(int entry, std::uint32_t base, bool paren);
    bool Wait(int entry);
};

// Fills the level that the depth already points at, so the caller raises the depth first. The
// level is reset as a whole, which clears an open bracket, a restart point and the repeat marks of
// an earlier use; reading starts behind the entry's number word.
bool Walker::Enter(int entry, std::uint32_t base, bool paren) {
    const std::int64_t p = EntryAt(entry);
    if (p == 0) return Fail(kErrEntryDamaged);
    WalkState::Level& l = L();
    l = WalkState::Level();
    l.entry = p;
    l.at = p + 1;
    l.base = base;
    l.paren_call = paren;
    return true;
}

// The entry's words are over: back to the calling entry, or the end.
bool Walker::EndOfEntry() {
    WalkState& w = Walk();
    if (w.depth == 0) return false;
    // The flag belongs to the called level and has to be read before the depth drops. The calling
    // level needs no repair, because its position was moved past the calling element before the
    // call.
    const bool paren = L().paren_call;
    w.depth = 0;
    if (paren && !Demand(kCharCodeClose)) return Fail(kErrCloseMissing);
    return true;
}

// The alternatives from W[start]: the one the next word selects (W1, W3).
bool Walker::Alternatives(std::int64_t start) {
    Runtime& rt = Rt();
    const int scan = rt.scan_position;
    // Reads the word for good, with an "=" before it; on a keyword match the scan stays behind it
    // and the walk goes on with the table word after the keyword.
    TokenAfterEquals();
    const bool name = Cs().token_kind == kTokName;
    const auto keyword = static_cast<std::int32_t>(Cs().token_value);
    std::int64_t fallback = 0;
    for (std::int64_t at = start;;) {
        std::int32_t w = 0;
        if (!TableWord(at, &w)) return Fail(kErrEntryDamaged);
        if (w == kWalkEnd) break;
        if (w < 0 && name && w == -keyword) {
            L().at = at + 1;
            return true;
        }
        std::int32_t next = 0;
        // The first alternative that does not begin with a keyword is remembered as the default,
        // but the search goes on to the entry's end, so a matching keyword further on wins over
        // it.
        if (w == kWalkSeparator && fallback == 0 && TableWord(at + 1, &next) && next >= 0)
            fallback = at + 1;
        const int words = w <= kWalkSeparator ? 1 : ElementWords(at);
        if (words == 0) return Fail(kErrEntryDamaged);
        at += words;
    }
    // No keyword: the default alternative reads the word (the retry), if
    // there is one.
    if (fallback == 0) return Fail(kErrNoAlternative);
    // The default alternative has to see the word itself, so the scan returns to before it and
    // before any "=" passed over. The in_default mark lets Element accept an operand the line does
    // not give.
    rt.scan_position = scan;
    L().at = fallback;
    L().in_default = true;
    return true;
}

// Action 4 uses all three digits as one number: 1, 2, 3 give 64 + 16 + 3 = 83. Otherwise d3 picks
// the meaning: with 2 the count is the code word at base + d4, plus d5, so an earlier element must
// have written it; with 1 or 3 the number 8 * d4 + d5 is negated, so that digits 1 and 2 give -10.
int Walker::Count(const WalkElement& e) const {
    if (e.action == 4) return 64 * e.d3 + 8 * e.d4 + e.d5;
    if (e.d3 == 2)
        return CodeAt(static_cast<std::uint64_t>(Walk().level[Walk().depth].base) + e.d4) + e.d5;
    const int n = 8 * e.d4 + e.d5;
    return e.d3 == 1 || e.d3 == 3 ? -n : n;
}

// The element's target; -1 on an error.
std::int64_t Walker::Target(const WalkElement& e, Writer& out) {
    Runtime& rt = Rt();
    const std::uint64_t at =
        static_cast<std::uint64_t>(L().base) + static_cast<std::uint64_t>(e.offset);
    switch (e.target) {
        case 1:
            return static_cast<std::int64_t>(at);
        case 2: {
            // The chain's last link gets the emit index, where the new last
            // link (0) goes; the action writes behind it.
            std::uint64_t link = at;
            for (int steps = 0;; ++steps) {
                const std::int32_t next = CodeAt(link);
                if (next == 0) break;
                // Links hold code positions that must rise along the chain; one that points back
                // or at itself is taken as damage, so the search cannot circle.
                if (next <= 0 || static_cast<std::uint64_t>(next) <= link || steps > kStepLimit) {
                    RtSetError(kErrEntryDamaged);
                    return -1;
                }
                link = static_cast<std::uint64_t>(next);
            }
            // If the last link is word 20 and the emit index is 35, word 20 becomes 35, word 35
            // becomes the new 0, and the action writes from 36.
            const std::uint32_t here = std::max(rt.emit_index, out.high);
            if (!out.Put(link, static_cast<std::int32_t>(here)) || !out.Put(here, 0)) return -1;
            return here + 1;
        }
        case 3: {
            // The word at the fixed offset becomes a pointer to the emit index, and the action's
            // words go there.
            const std::uint32_t here = std::max(rt.emit_index, out.high);
            if (!out.Put(at, static_cast<std::int32_t>(here))) return -1;
            return here;
        }
        default: {
            // Words are appended at the emit index. An offset other than 0 is itself written
            // first, as a leading word, and the target is the word behind it.
            const std::uint32_t here = std::max(rt.emit_index, out.high);
            if (e.offset == 0) return here;
            if (!out.Put(here, e.offset)) return -1;
            return here + 1;
        }
    }
}

// Action 6 (W3).
bool Walker::Select(const WalkElement& e, std::int64_t data, Writer& out, std::uint64_t target) {
    if (e.mode == 2) return Fail(kErrNotAvailable);
    if (e.mode != 0 && !Demand(kCharCodeComma)) return Fail(kErrCommaMissing);
    TokenAfterEquals();
    if (Cs().token_kind != kTokName) return Fail(kErrNameExpected);
    const auto name = static_cast<std::int32_t>(Cs().token_value);
    const int count = 8 * e.d4 + e.d5;
    for (int i = 0; i < count; ++i) {
        std::int32_t w = 0;
        if (!TableWord(data + i, &w)) return Fail(kErrEntryDamaged);
        // A keyword gives its place in the list shifted by the element's value: with value 1 the
        // third word, i = 2, gives 3, and with value 2 it gives 2.
        if (w == name) {
            out.Put(target, i + 1 - e.value + 1);
            return true;
        }
        // A multiple of kWalkKindWord stands for any symbol of that kind, and the symbol's index
        // is written. Table words are tried in order, so a keyword listed before such a word wins
        // over a symbol of the same name.
        if (w >= 0 && w % kWalkKindWord == 0 && w / kWalkKindWord <= kMaxKind) {
            const std::uint32_t handle = CmpLookupName(name, w / kWalkKindWord);
            if (handle != 0) {
                out.Put(target, static_cast<std::int32_t>(handle));
                return true;
            }
        }
    }
    return Fail(kErrWordNotTaken);
}

// Passes over `count` elements (to the entry's end at most).
void Walker::Skip(int count) {
    // Keywords and separators count as one element each, like the elements with data. The end
    // marker is not passed, so the next step still finds it and ends the entry; an unreadable word
    // also stays in place for that step to report.
    for (int i = 0; i < count; ++i) {
        std::int32_t w = 0;
        if (!TableWord(L().at, &w) || w == kWalkEnd) return;
        const int words = w < 2 ? 1 : ElementWords(L().at);
        if (words == 0) return;
        L().at += words;
    }
}

// Waits for the next line, which goes on in `entry` at this base.
bool Walker::Wait(int entry) {
    // The suspend code makes the next Step end the loop. The base is kept so that the next line's
    // offsets still address this statement's words, and the statement's start so that a different
    // statement does not take up the wait.
    WalkState& w = Walk();
    w.waiting = true;
    w.wait_entry = entry;
    w.wait_base = L().base;
    w.wait_start = Cs().ws.statement_start;
    Rt().suspend_code = kSuspendWalk;
    return true;
}

bool Walker::Element(std::int64_t at, std::int32_t word) {
    Runtime& rt = Rt();
    const WalkElement e = WalkDecode(word);
    const int data_words = WalkDataWords(word, at, TableWord);
    if (data_words < 0) return Fail(kErrEntryDamaged);
    const std::int64_t data = at + 1;
    // The position moves on before the action runs, because repeats, skips and waits change it or
    // rely on it afterwards.
    L().at = data + data_words;
    Writer out;
    const std::int64_t target = Target(e, out);
    // The error is already set; true hands it to the next Step, as Fail does.
    if (target < 0) return true;
    const auto t = static_cast<std::uint64_t>(target);
    const int count = Count(e);
    auto table = [&](std::int64_t i) {
        std::int32_t w = 0;
        if (!TableWord(i, &w)) RtSetError(kErrEntryDamaged);
        return w;
    };
    switch (e.action) {
        case 0:
            switch (e.mode) {
                case 0:
                    if (e.value > 1) return Fail(kErrEntryDamaged);
                    // Value 0 copies the element's data words as they are; value 1 writes the
                    // first of them `count` times.
                    for (int i = 0; i < (e.value == 0 ? data_words : count) && rt.error == 0; ++i)
                        out.Put(t + static_cast<std::uint64_t>(i),
                                table(data + (e.value == 0 ? i : 0)));
                    break;
                case 1: {
                    // An optional "(": when it is there the level remembers it, and the repeat
                    // element then demands the matching ")". Any other token is put back.
                    const int scan = rt.scan_position;
                    Token();
                    if (AtSpecial(kCharCodeOpen))
                        L().paren_open = true;
                    else
                        rt.scan_position = scan;
                    break;
                }
                case 2: {
                    const int scan = rt.scan_position;
                    Token();
                    const bool none = Cs().token_kind == kTokNone;
                    // The repeat ends at the ")" if one was opened, or at the line's end if none
                    // was. Any other token is put back and opens another pass.
                    if (L().paren_open && AtSpecial(kCharCodeClose)) {
                        L().paren_open = false;
                        break;
                    }
                    if (none) {
                        if (L().paren_open) return Fail(kErrCloseMissing);
                        break;
                    }
                    rt.scan_position = scan;
                    // W2: back `count` words; a pass that took nothing stops.
                    if (L().rep_at == at && L().rep_scan == scan) return Fail(kErrNoAlternative);
                    // The distance counts table words back from this element: at word 50 with
                    // digits 1 and 2 the walk returns to word 40. It has to land behind the
                    // entry's number word.
                    const std::int64_t back = at - (8 * e.d4 + e.d5);
                    if (8 * e.d4 + e.d5 == 0 || back <= L().entry) return Fail(kErrEntryDamaged);
                    L().rep_at = at;
                    L().rep_scan = scan;
                    L().at = back;
                    break;
                }
                case 3:
                    // Copies `count` words already written at base + value to the target; a count
                    // of 0 or less copies nothing.
                    for (int i = 0; i < count && rt.error == 0; ++i)
                        out.Put(t + static_cast<std::uint64_t>(i),
                                CodeAt(static_cast<std::uint64_t>(L().base) + e.value +
                                       static_cast<std::uint64_t>(i)));
                    break;
                case 4:
                case 5:
                    for (int i = 0; i < count && rt.error == 0; ++i)
                        out.Put(t + static_cast<std::uint64_t>(i),
                                e.mode == 4 ? e.value : -e.value);
                    break;
                default:
                    // An embedded decision table: no statement uses one.
                    return Fail(kErrNotAvailable);
            }
            break;
        case 1:
            // The operand kind is packed into two digits and shifted by 16 to allow negative
            // kinds: value 7 with mode 0 is -9, value 1 with mode 4 is 17.
            WalkOperand(out, t, e.value + 8 * e.mode - 16, count, count == 0 || L().in_default);
            break;
        case 2:
            // Definition steps belong to the definition compiler.
            return Fail(kErrNotAvailable);
        case 3:
        case 4: {
            if (e.mode != 0 || (e.value != 0 && e.value != 2)) return Fail(kErrEntryDamaged);
            const bool wait = e.value == 2;
            // For a waiting action 4 the digits name the entry to go on in, so it writes no data
            // words; the other forms write theirs first.
            const int words = e.action == 4 && wait ? 0 : data_words;
            for (int i = 0; i < words && rt.error == 0; ++i)
                out.Put(t + static_cast<std::uint64_t>(i), table(data + i));
            if (e.action == 3) {
                // The restart point is the word after this element together with the scan
                // position; Step returns there when a later element of this level fails.
                L().restart = L().at;
                L().restart_scan = rt.scan_position;
            }
            if (wait && rt.error == 0) {
                // The wait returns from here and does not reach the update at the end, so the emit
                // index has to be moved on first, or the next line would write over these words.
                rt.emit_index = std::max(rt.emit_index, out.high);
                return Wait(e.action == 4 ? count : 8 * e.d4 + e.d5);
            }
            break;
        }
        case 5: {
            // Mode bit 4 adds 8 and bit 2 negates, so value 3 with mode 6 compares with -11. Bit 1
            // turns the test round: clear, the next `count` elements are skipped when the word
            // differs; set, when it is equal.
            const int v = (e.value + ((e.mode & 4) != 0 ? 8 : 0)) * ((e.mode & 2) != 0 ? -1 : 1);
            const bool equal = CodeAt(t) == v;
            if (equal == ((e.mode & 1) != 0)) Skip(count);
            break;
        }
        case 6:
            // The result is not needed, since a failure is in the error word.
            Select(e, data, out, t);
            break;
        default: {
            // Calls go one level deep, so a called entry cannot call another. Its base is this
            // element's target, which makes its offsets relative to that place. In mode 1 the "("
            // is read here and EndOfEntry demands the ")".
            if (Walk().depth != 0) return Fail(kErrEntryDamaged);
            if (e.mode == 1 && !Demand(kCharCodeOpen)) return Fail(kErrOpenMissing);
            if (e.mode == 2 && !Demand(kCharCodeComma)) return Fail(kErrCommaMissing);
            Walk().depth = 1;
            if (!Enter(count, static_cast<std::uint32_t>(t), e.mode == 1)) Walk().depth = 0;
            break;
        }
    }
    // Moves the emit index behind the highest word written, and does not move it back when the
    // element wrote below it.
    rt.emit_index = std::max(rt.emit_index, out.high);
    return true;
}

bool Walker::Step() {
    Runtime& rt = Rt();
    if (rt.error != 0) {
        // A text element's restart point takes the error, once the line
        // has moved on.
        WalkState::Level& l = L();
        // A restart needs the scan to have passed the place of the last one, so every restart uses
        // up some of the line and the same error cannot repeat for ever. kErrStopQuietly ends the
        // walk whatever the level holds.
        if (rt.error == kErrStopQuietly || l.restart == 0 || rt.scan_position <= l.restart_scan)
            return false;
        rt.error = 0;
        l.at = l.restart;
        l.restart_scan = rt.scan_position;
    }
    if (rt.suspend_code != 0) return false;
    std::int32_t word = 0;
    const std::int64_t at = L().at;
    if (!TableWord(at, &word)) return Fail(kErrEntryDamaged);
    if (word == kWalkEnd) return EndOfEntry();
    if (word == kWalkSeparator) {
        // W1: the alternative taken is over, and so is its entry.
        for (;;) {
            std::int32_t x = 0;
            if (!TableWord(L().at, &x)) return Fail(kErrEntryDamaged);
            if (x == kWalkEnd) return true;
            const int words = x < 2 ? 1 : ElementWords(L().at);
            if (words == 0) return Fail(kErrEntryDamaged);
            L().at += words;
        }
    }
    if (word < 0) return Alternatives(at);
    return Element(at, word);
}

// OPEN FILE "name" [, KEEP] [, OUTPUT "name"], which no entry walks:
// [10][keep][the name's text operand][0, or the output's]. The output is a
// literal: its word 0 means "no output" to the executor, so a variable's
// text operand ([0][variable][0]) cannot stand there (167).
void OpenFileStatement() {
    constexpr int kErrOpenFileQuote = 167;  // a quoted text is expected
    Runtime& rt = Rt();
    constexpr std::uint32_t kKeep = PackedNameOf("keep");
    constexpr std::uint32_t kOutput = PackedNameOf("output");
    // The words have fixed places: the keep flag at start + 1 and the name from start + 2. The
    // flag is written after the options have been read, as KEEP may come before or after OUTPUT.
    const auto start = static_cast<std::uint64_t>(Cs().ws.statement_start);
    Writer out;
    if (LineEnds()) return RtSetError(kErrWalkOperandMissing);
    TextOperand(out, start + 2);
    // The output's place is the word right behind the name, whose length is known once it has been
    // compiled.
    std::uint64_t output = out.high;
    bool keep = false, output_given = false;
    while (rt.error == 0 && !LineEnds()) {
        Token();
        const bool named = Cs().token_kind == kTokName;
        // Each option is taken once; a second KEEP or OUTPUT falls through to the error for a word
        // not taken.
        if (named && Cs().token_value == kKeep && !keep) {
            keep = true;
        } else if (named && Cs().token_value == kOutput && !output_given) {
            output_given = true;
            TokenAfterEquals();
            if (!AtSpecial(kCharCodeQuote) && !AtSpecial(kCharCodeApostrophe))
                return RtSetError(kErrOpenFileQuote);
            // TextOperand reads its first token itself, so the quote that was just checked is
            // given back.
            rt.scan_position = rt.token_start;
            TextOperand(out, output);
        } else {
            return RtSetError(kErrWordNotTaken);
        }
    }
    if (rt.error != 0 || !out.Put(start + 1, keep ? 1 : 0)) return;
    if (!output_given) out.Put(output, 0);
    rt.emit_index = std::max(rt.emit_index, out.high);
}

// Keeps the comma skip on for the walk and puts it back after.
class CommaSkip {
  public:
    // Restoring in the destructor covers each early return of CompileStatementBySyntax, so the
    // setting does not leak into the next statement.
    CommaSkip() : saved_(Cs().comma_skip) { Cs().comma_skip = true; }
    ~CommaSkip() { Cs().comma_skip = saved_; }
    CommaSkip(const CommaSkip&) = delete;
    CommaSkip& operator=(const CommaSkip&) = delete;

  private:
    bool saved_;
};

}  // namespace

void CompileStatementBySyntax(int syntax) {
    Runtime& rt = Rt();
    WalkState& w = Walk();
    Walker walker;
    const CommaSkip comma_skip;
    w.depth = 0;
    // The command loop continues a wait with the line kind: 10 for a decoded
    // statement, which no fresh statement's syntax number is.
    const int kind = Cs().command.line_kind;
    // A wait is taken up only for the statement that began it; if another statement has started,
    // the wait is dropped below and the walk begins anew.
    if (w.waiting && w.wait_start == Cs().ws.statement_start &&
        (syntax == kLineKindDecode || (syntax == kind && kind != kLineKindDecode))) {
        // The next line goes on where the walk waited.
        w.waiting = false;
        // The new line is read from its first character. The level is rebuilt for the entry the
        // wait named, and only the base carries over, so an open bracket or a restart point from
        // the earlier line no longer counts.
        rt.scan_position = 0;
        WalkState::Level& l = w.level[0];
        const std::int64_t p = EntryAt(w.wait_entry);
        if (p == 0) return RtSetError(kErrEntryDamaged);
        l = WalkState::Level();
        l.entry = p;
        l.at = p + 1;
        l.base = w.wait_base;
    } else {
        w.waiting = false;
        // Number 0 means that no entry is walked: OPEN FILE is compiled by hand, and any other
        // statement leaves without writing a word.
        if (syntax == 0) {
            if (Cs().command.statement_code == kJobOpenOffline) OpenFileStatement();
            return;
        }
        std::int32_t fallback = 0;
        const LangDescription* lang = LangLoaded();
        // Number 1 stands for the default entry, whose real number the language description holds.
        // Without a description it stays 0, for which EntryAt finds nothing, and the statement is
        // refused as not available.
        if (syntax == 1 && lang != nullptr) fallback = lang->Word(kLwDefaultSyntax);
        const std::int64_t p = EntryAt(syntax == 1 ? fallback : syntax);
        if (p == 0) return RtSetError(kErrNotAvailable);
        WalkState::Level& l = w.level[0];
        l = WalkState::Level();
        l.entry = p;
        l.at = p + 1;
        l.base = static_cast<std::uint32_t>(Cs().ws.statement_start);
    }
    for (int steps = 0; walker.Step(); ++steps) {
        if (steps > kStepLimit) return RtSetError(kErrEntryDamaged);
    }
}
