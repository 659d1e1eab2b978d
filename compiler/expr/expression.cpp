/*
 * Compiles expressions and statement operands from the current line straight into stack-machine
 * code in the open record, with no syntax tree in between. Expression keeps waiting operators on a
 * local stack, Operand emits the code of one value and calls Expression again for parentheses, and
 * Apply emits an operator once its operands are compiled. The operators, functions and conversions
 * come from tables in the loaded language description. Shared state in Ex() counts held stack
 * bytes and nesting, marks an operand that is a bare variable, and keeps the conversion scratch,
 * which must be emitted before the next CmpConvertType call overwrites it.
 */
#include "compiler/expr/expression.h"

#include <algorithm>
#include <cstring>

#include "compiler/expr/byte_code.h"
#include "compiler/expr/expr_internal.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/startup/lang_description.h"
#include "runtime/vm/vm.h"

namespace expr {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr int kErrNoOperandAtEnd = 212;
constexpr int kErrNameMissing = 213;
constexpr int kErrNotVariable = 214;
constexpr int kErrNameDefined = 217;
constexpr int kErrPrefixTypes = 245;
constexpr int kErrInfixTypes = 246;
constexpr int kErrNotValue = 250;
constexpr int kErrArgumentList = 252;
constexpr int kErrNamesOpen = 253;
constexpr int kErrNamesName = 254;
constexpr int kErrNamesKind = 255;
constexpr int kErrNamesClose = 256;
constexpr int kErrFunctionParen = 257;
constexpr int kErrNameHere = 259;
constexpr int kErrTooDeep = 268;
constexpr int kErrOperandKind = 276;

constexpr std::uint8_t kOpFormatReal = 10;
constexpr std::uint8_t kOpAddress = 174;
constexpr std::uint8_t kOpTextAddress = 176;
constexpr std::uint8_t kOpInterpolate = 57;
constexpr int kNumberTextBytes = 96 + 5;  // a number written as text
// Marks a missing entry in the conversion and operator tables. It must stay distinct from 0, which
// means "no code needed" in the conversion matrix and "convert the operands first" in an
// operator's results.
constexpr std::uint8_t kNone = 255;

// ---- The description's tables ----

Bytes Image() {
    const LangDescription* d = LangLoaded();
    if (d == nullptr) return {};
    return Bytes(d->image);
}

// The image from word w's table on; empty when it has none.
Bytes Table(int w) {
    const LangDescription* d = LangLoaded();
    const Bytes image = Image();
    if (d == nullptr) return {};
    // A description word holds a byte offset from the start of the image. Zero or less counts as
    // no table, and an offset at or past the end is refused, so a returned table has at least one
    // byte.
    const std::int32_t at = d->Word(w);
    if (at <= 0 || static_cast<std::size_t>(at) >= image.size()) return {};
    return image.subspan(static_cast<std::size_t>(at));
}

// The conversion table's matrix entry [from][to]; kNone when it has none.
std::uint8_t Conversion(int from, int to) {
    const Bytes t = Table(kLwConversion);
    // The table is laid out as one byte with the number of types, one intermediate type per source
    // type, then the matrix row by row by source type. A negative type would wrap this index to a
    // huge value, which does no harm because the range test below rejects it before it is used.
    const std::size_t at = 1 + kExprTypes + static_cast<std::size_t>(from * kExprTypes + to);
    if (t.empty() || t[0] != kExprTypes || from < 0 || to < 0 || from >= kExprTypes ||
        to >= kExprTypes || at >= t.size())
        return kNone;
    return t[at];
}

// The type to pass through when the matrix has no direct conversion from `from`. A missing table
// gives 0, which is also the text type, so the caller still has to look up whether that step
// exists.
std::uint8_t Intermediate(int from) {
    const Bytes t = Table(kLwConversion);
    if (t.size() <= 1 + kExprTypes || from < 0 || from >= kExprTypes) return 0;
    return t[1 + static_cast<std::size_t>(from)];
}

// An operator table's keyword list and result table.
struct OperatorTable {
    Bytes list;
    Bytes results;
};

OperatorTable Operators(int w) {
    const Bytes t = Table(w);
    if (t.size() < 3) return {};
    // The table's first two bytes give the offset of the results, counted from the table's start.
    // The keyword list fills the space from byte 2 up to there; an offset below 3 would leave no
    // list at all.
    const std::size_t results = le::Get16(t.data());
    if (results < 3 || results > t.size()) return {};
    return {t.subspan(2, results - 2), t.subspan(results)};
}

// The value bytes of the keyword at `value` of `list` (up to its entry's
// end); empty when none.
Bytes EntryValue(Bytes list, std::size_t value) {
    // The list is walked from its start because the position of a value does not tell where its
    // entry ends; the walk supplies that end.
    KeywordWalk walk(list);
    KeywordEntry e;
    while (walk.Next(&e))
        if (e.value == value) return list.subspan(e.value, e.end - e.value);
    return {};
}

// The word of `list` at the scan position, whole words only; its value
// bytes (empty when none, the scan position then unchanged).
Bytes MatchWord(Bytes list) {
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    // The whole-word setting belongs to the shared compiler state, so it is switched on for this
    // one search and then put back as it was found.
    const bool whole = Cs().whole_word;
    Cs().whole_word = true;
    const std::size_t v = list.empty() ? 0 : LexFindKeyword(list);
    Cs().whole_word = whole;
    // LexFindKeyword's 0 means no match, so it must not be looked up as a position in the list.
    const Bytes value = v == 0 ? Bytes() : EntryValue(list, v);
    if (value.empty()) rt.scan_position = at;
    return value;
}

// One operator as its table describes it. `second` is an extra opcode emitted after the main one,
// 0 for none; `row` selects the operator's part of the result table; a higher `precedence` binds
// tighter.
struct Operator {
    bool prefix = false;
    int precedence = 0;
    int second = 0;
    int row = 0;
};

bool FindOperator(int w, Operator* op) {
    const Bytes v = MatchWord(Operators(w).list);
    // A usable entry has four value bytes: byte 0 is the precedence, byte 2 the extra opcode and
    // byte 3 the row. Precedences above 5 are cut to 5, so such operators all bind equally and
    // group from left to right.
    if (v.size() < 4) return false;
    *op = Operator{w == kLwPrefixOps, std::min<int>(v[0], 5), v[2], v[3]};
    return true;
}

// ---- Emitting ----

std::uint32_t Offset() {
    return Cs().record.offset;
}

bool EmitOp(std::uint8_t op) {
    CmpEmitByte(op);
    return Ok();
}

bool EmitOpWord(std::uint8_t op, std::uint32_t word) {
    // One opcode byte and a four-byte word make 5, asked for together before either is written, so
    // a refusal leaves no opcode without its word.
    if (!CmpReserveBytes(5)) return false;
    CmpEmitByte(op);
    CmpEmitWord(word);
    return Ok();
}

// Inserts the conversion scratch's opcodes at record offset `at`.
bool InsertScratch(std::uint32_t at) {
    const std::uint8_t* s = Ex().scratch;
    if (s[0] == 0) return true;
    // The gap has to be opened before the opcodes are written, as the bytes at `at` are already
    // the code of the right operand.
    if (!CmpInsertBytes(at, s[0])) return false;
    for (int i = 0; i < s[0]; ++i)
        CmpSetRecordByte(at + static_cast<std::uint32_t>(i), s[1 + i]);
    return true;
}

// The bytes a value of type `to` takes after a conversion from `v`.
int ConvertedBytes(const Value& v, int to) {
    if (to != kTypeText) return BytesOf(to, 0);
    // The length of a number's text is not known while compiling, so the largest size, 101 bytes,
    // is counted. A text that stays text keeps its own bound.
    return v.type == kTypeText ? v.bytes : kNumberTextBytes;
}

// ---- Values ----

bool Nest() {
    // Raised even when the limit is passed; Expression puts the old count back on each of its
    // exits, so callers need not undo a failed call.
    if (++Ex().nesting > kExprMaxNesting) return Fail(kErrTooDeep);
    return true;
}

// Compiles the literal at the scan position as a push opcode, a count byte and the characters. On
// the operand stack it counts as its length plus 5, so "abc" takes 8 bytes there and 5 bytes in
// the record.
bool TextLiteral(Value* v) {
    std::int32_t words[66];
    int needed = 0;
    LexTextLiteral(words, 66, &needed);
    const int n = words[0];
    // The length must fit the single count byte and the 256-byte buffer below, hence the limit of
    // 255.
    if (needed > 65 || n > 255 || n < 0) return Fail(kErrTooDeep);
    *v = Value{kTypeText, n + 5};
    if (!Room(v->bytes) || !CmpReserveBytes(static_cast<std::uint32_t>(n) + 2)) return false;
    CmpEmitByte(kOpPushText);
    std::uint8_t bytes[256];
    // The scanner packs four characters to a word after the length word, lowest byte first.
    // Character 5, for example, comes from words[2] shifted right by 8.
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(words[1 + i / 4]) >>
                                             (8 * (i % 4)));
    CmpEmitCounted(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(n)));
    return Ok();
}

// An argument list's '(' (error `error` when it is missing).
bool Open(int error) {
    return NextIs(kCharCodeOpen) || Fail(error);
}

// Compiles a call from the function's table entry: opcode, result type, form, a byte whose meaning
// depends on the form, the number of arguments, then one type per argument. The form decides how
// the arguments are read. Expression converts each argument to its listed type, so the opcode
// finds the types it expects.
bool Function(int context, Bytes f, Value* v) {
    // The first test must come first, since f[4] can be read only when there are five bytes.
    if (f.size() < 5 || f.size() < 5u + f[4]) return Fail(kErrNotValue);
    const std::uint8_t op = f[0];
    const int result = f[1], form = f[2], first = f[3], k = f[4];
    const Bytes types = f.subspan(5, static_cast<std::size_t>(k));
    if (result >= kExprTypes) return Fail(kErrNotValue);
    for (std::uint8_t t : types)
        if (t >= kExprTypes) return Fail(kErrNotValue);
    const int held = Ex().held_bytes;
    int text_bytes = kNumberTextBytes;
    switch (form) {
        case 0:
            break;
        case 2: {  // a list folded from the value `first` pushes
            // When the '(' is missing, Open has already set its error; asking Ok() first keeps
            // that error from being replaced by the general one.
            if (k < 1 || !Open(kErrFunctionParen)) return Ok() && Fail(kErrNotValue);
            const Value start{types[0], BytesOf(types[0], kNumberTextBytes)};
            if (!Room(start.bytes) || !EmitOp(static_cast<std::uint8_t>(first))) return false;
            // The running value lies under each argument while that argument is computed, so it is
            // counted as held for the whole list.
            Ex().held_bytes += start.bytes;
            // The opcode follows each argument and folds it into the running value. Three
            // arguments a, b, c give: start, a, op, b, op, c, op. The stack therefore does not
            // grow with the length of the list.
            do {
                Value a;
                if (!Expression(context, types[0], -1, &a) || !EmitOp(op)) return false;
            } while (NextIs(kCharCodeComma));
            Ex().held_bytes = held;
            if (!NextIs(kCharCodeClose)) return Fail(kErrArgumentList);
            *v = Value{result, BytesOf(result, start.bytes)};
            return true;
        }
        case 3: {  // one name of kind `first`, as the opcode's word
            if (!NextIs(kCharCodeOpen)) return Fail(kErrNamesOpen);
            LexNextToken();
            if (Cs().token_kind != kTokName) return Fail(kErrNamesName);
            // The name is resolved while compiling and pushes nothing; its reference travels as
            // the word behind the opcode.
            const std::int32_t ref = CmpResolveName();
            if (!Ok()) return false;
            if (Cs().names.kind != first || ref <= 0) return Fail(kErrNamesKind);
            if (!NextIs(kCharCodeClose)) return Fail(kErrNamesClose);
            *v = Value{result, BytesOf(result, kNumberTextBytes)};
            return Room(v->bytes) && EmitOpWord(op, static_cast<std::uint32_t>(ref));
        }
        default: {  // 4: one argument; 6 and above: form - 5 of them
            const int count = form == 4 ? 1 : form - 5;
            // The count from the form has to agree with the number of listed types, or `types`
            // would be read past its end. Form 7, for example, takes two arguments. Forms 1 and 5
            // are refused.
            if (form < 4 || form == 5 || count != k) return Fail(kErrNotValue);
            if (!Open(kErrFunctionParen)) return false;
            for (int i = 0; i < count; ++i) {
                if (i > 0 && !NextIs(kCharCodeComma)) return Fail(kErrArgumentList);
                Value a;
                if (!Expression(context, types[static_cast<std::size_t>(i)], -1, &a)) return false;
                // A text first argument sets the length bound for a text result; otherwise the
                // size of a number's text is used.
                if (i == 0 && a.type == kTypeText) text_bytes = a.bytes;
                // Arguments stay on the stack until the opcode takes them all, so each one is
                // compiled with the earlier ones counted as held.
                Ex().held_bytes += a.bytes;
            }
            // The opcode replaces the arguments by its result, so the count returns to its value
            // from before the call.
            Ex().held_bytes = held;
            if (!NextIs(kCharCodeClose)) return Fail(kErrMissingParen);
            break;
        }
    }
    *v = Value{result, BytesOf(result, std::max(text_bytes, 5))};
    return Room(v->bytes) && EmitOp(op);
}

// A table or a function of the program looked up at its argument (a real
// in parentheses): the argument, its breakpoints and its values pushed for
// the interpolation opcode, whose word names the symbol. A table reads its
// breakpoints from the TIME relation of its one dimension's set.
bool InterpolatedLookup(int context, std::uint32_t sym, int kind, Value* v) {
    std::int32_t x = 0, y = static_cast<std::int32_t>(sym);
    if (kind == kRefFunction) {
        x = SymWord(sym, symw::kFuncArguments);
        // For a table, y is the table itself. One that does not have exactly one dimension, or
        // whose dimension names no set, leaves x at 0 and is refused below.
        y = SymWord(sym, symw::kFuncValues);
    } else if (VarDims(sym) == 1 && VarDimension(sym, 0) > 0) {
        x = SymWord(static_cast<std::uint32_t>(VarDimension(sym, 0)), symw::kSetValueVariable);
    }
    if (x <= 0 || y <= 0 || VarTypeCode(static_cast<std::uint32_t>(x)) != 0 ||
        VarTypeCode(static_cast<std::uint32_t>(y)) != 0)
        return Fail(kErrNotValue);
    if (!Open(kErrFunctionParen)) return false;
    const int held = Ex().held_bytes;
    Value a;
    if (!Expression(context, kTypeReal, -1, &a)) return false;
    if (!NextIs(kCharCodeClose)) return Fail(kErrMissingParen);
    Ex().held_bytes += a.bytes;
    // The order on the stack is argument, breakpoints, values. The two pushed words need 8 bytes
    // on top of the argument, which is why the argument was added to the held bytes first.
    const bool ok = Room(8) && EmitOpWord(kOpPushWord, static_cast<std::uint32_t>(x)) &&
                    EmitOpWord(kOpPushWord, static_cast<std::uint32_t>(y));
    Ex().held_bytes = held;
    *v = Value{kTypeReal, 8};
    return ok && Room(v->bytes) && EmitOpWord(kOpInterpolate, sym);
}

// A name: a function of the description, else a resolved name.
bool Name(int context, Value* v) {
    Runtime& rt = Rt();
    const int after = rt.scan_position;
    // The name's token has already been read. The scan goes back to its start because the function
    // list is matched against the line itself, not against the token.
    rt.scan_position = rt.token_start;
    const Bytes f = MatchWord(Table(kLwFunctions));
    if (!f.empty()) {
        const int behind = rt.scan_position;
        PeekToken();
        const bool open = Cs().token_kind == kTokSpecial && Cs().token_value == kCharCodeOpen;
        rt.scan_position = behind;
        // A function's word counts as a call only when '(' follows or its form is 0, which takes
        // no arguments. Otherwise the same word may still be a name of the program, so it goes on
        // to be resolved as one.
        if (open || (f.size() > 2 && f[2] == 0)) return Function(context, f, v);
    }
    rt.scan_position = after;
    const std::int32_t ref = CmpResolveName();
    if (!Ok()) return false;
    const int kind = Cs().names.kind;
    // A function's name without its '(' that names nothing else.
    if (!f.empty() && kind == kRefNone)
        return Fail(f.size() > 2 && f[2] == 3 ? kErrNamesOpen : kErrFunctionParen);
    if (kind == kRefVariable && ref > 0) {
        int access = 0;
        return Variable(static_cast<std::uint32_t>(ref), false, v, &access);
    }
    if ((kind == kRefTable || kind == kRefFunction) && ref > 0)
        return InterpolatedLookup(context, static_cast<std::uint32_t>(ref), kind, v);
    // Bare names of a kind are not values here.
    if (kind == kRefNone) return Fail(kErrNameHere);
    return Fail(kErrNotValue);
}

// One operand, without its prefix operators.
bool Operand(int context, int hint, Value* v) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    LexNextToken();
    // Taken before anything is emitted, so that operand_start can point at the operand's first
    // byte of code.
    const std::uint32_t start = Offset();
    Ex().operand_is_variable = false;
    switch (cs.token_kind) {
        case kTokInteger: {
            const std::int32_t n = TokenInteger();
            *v = Value{hint == kTypeShort && n >= -32767 && n <= 32767 ? kTypeShort : kTypeInt, 4};
            if (!Room(4) || !EmitOpWord(kOpPushWord, static_cast<std::uint32_t>(n))) return false;
            break;
        }
        case kTokReal:
            *v = Value{kTypeReal, 8};
            if (!Room(8) || !EmitOpWord(kOpPushSingle, cs.token_value)) return false;
            break;
        case kTokName:
            if (!Name(context, v)) return false;
            break;
        case kTokSpecial:
            if (cs.token_value == kCharCodeOpen) {
                // Nothing is converted inside the parentheses, but the hint is passed on, so a
                // literal within them can still become short.
                if (!Expression(context, -1, hint, v)) return false;
                if (!NextIs(kCharCodeClose)) return Fail(kErrMissingParen);
                break;
            }
            if (cs.token_value == kCharCodeQuote || cs.token_value == kCharCodeApostrophe) {
                // The literal scanner needs to see the opening quote, which the token has already
                // passed.
                rt.scan_position = rt.token_start;
                if (!TextLiteral(v)) return false;
                break;
            }
            return Fail(kErrOperandMissing);
        default:
            return Fail(kErrOperandMissing);
    }
    if (!Ex().operand_is_variable) Ex().operand_start = start;
    return Ok();
}

// A pending operator with the left operand it holds on the stack.
struct Pending {
    Operator op;
    Value left;
    std::uint32_t left_end = 0;  // where the left operand's code ends
};

// The result entry of a prefix operator for `type`, or of an infix one for
// (left, right).
bool Result(const Operator& op, int left, int right, std::uint8_t* opcode, std::uint8_t* second) {
    const Bytes results = Operators(op.prefix ? kLwPrefixOps : kLwInfixOps).results;
    // Entries are byte pairs, with the left type varying fastest, then the right type, then the
    // row. Taking four types, row 2 with right 3 and left 1 gives (2 * 4 + 3) * 4 + 1 = 45, so
    // bytes 90 and 91. A prefix operator has just its operand type and the row.
    const std::size_t index =
        op.prefix
            ? static_cast<std::size_t>(left + op.row * kExprTypes)
            : (static_cast<std::size_t>(op.row) * kExprTypes + static_cast<std::size_t>(right)) *
                      kExprTypes +
                  static_cast<std::size_t>(left);
    if (2 * index + 1 >= results.size()) return false;
    *opcode = results[2 * index];
    *second = results[2 * index + 1];
    return true;
}

// Applies a pending operator to the value just compiled.
bool Apply(const Pending& p, Value* v) {
    const Operator& op = p.op;
    Value left = p.left;
    // The left operand was counted as held while the right one was compiled. From here on its size
    // is added explicitly, because a conversion may change it.
    if (!op.prefix) Ex().held_bytes -= left.bytes;
    // Each round either emits the operator or converts operands and looks again with the new
    // types. The limit ends the loop when the tables send the types round in a circle.
    for (int tries = 0; tries <= 2 * kExprTypes; ++tries) {
        std::uint8_t code = kNone, second = 0;
        if (!Result(op, op.prefix ? v->type : left.type, v->type, &code, &second) || code == kNone)
            return Fail(op.prefix ? kErrPrefixTypes : kErrInfixTypes);
        if (code != 0) {
            if (second >= kExprTypes) return Fail(op.prefix ? kErrPrefixTypes : kErrInfixTypes);
            // For a nonzero opcode, the entry's second byte is the type of the result.
            if (!EmitOp(code) || (op.second != 0 && !EmitOp(static_cast<std::uint8_t>(op.second))))
                return false;
            int text = std::max(v->bytes, 5);
            // Joining two texts needs the characters of both but the fixed 5 bytes just once:
            // sizes 8 and 7 give 8 + 7 - 5 = 10.
            if (!op.prefix && left.type == kTypeText && v->type == kTypeText)
                text = left.bytes + v->bytes - 5;
            *v = Value{second, BytesOf(second, text)};
            return Room(v->bytes);
        }
        // Convert first: the prefix operand, or either side of an infix one.
        const int to_left = op.prefix ? second : second % kExprTypes;
        const int to_right = op.prefix ? second : second / kExprTypes;
        if (!op.prefix && to_left != left.type) {
            if (!CmpConvertType(left.type, to_left)) return Fail(kErrInfixTypes);
            // The left operand must be converted before the right one is pushed over it, so its
            // opcodes go in where its own code ends. This has to happen before the right side's
            // conversion refills the scratch.
            if (!InsertScratch(p.left_end)) return false;
            left = Value{to_left, ConvertedBytes(left, to_left)};
        }
        if (to_right != v->type) {
            if (!CmpConvertType(v->type, to_right)) {
                return Fail(op.prefix ? kErrPrefixTypes : kErrInfixTypes);
            }
            EmitScratch();
            *v = Value{to_right, ConvertedBytes(*v, to_right)};
        }
        // Both operands lie on the stack together after conversion, so their new sizes are checked
        // as a sum.
        if (!Ok() || !Room(v->bytes + (op.prefix ? 0 : left.bytes))) return false;
    }
    return Fail(op.prefix ? kErrPrefixTypes : kErrInfixTypes);
}

}  // namespace

// Tells whether `bytes` more fit on the interpreter's operand stack above what is held. Exactly
// full is allowed: with a stack of 1000 bytes and 899 held, a number's text of 101 fits, while
// with 900 held it does not. It reserves nothing; callers add to held_bytes themselves.
bool Room(int bytes) {
    if (Ex().held_bytes + bytes > static_cast<int>(kVmStackBytes)) return Fail(kErrTooDeep);
    return true;
}

// Restores the scan position and token start but leaves the token's kind and value in Cs(), which
// is where callers read what comes next.
void PeekToken() {
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    const int start = rt.token_start;
    LexNextToken();
    rt.scan_position = at;
    rt.token_start = start;
}

// Consumes the next token if it is the special character `code`. Otherwise the scan position goes
// back, but the token fields and token_start still describe the token that was looked at.
bool NextIs(int code) {
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    LexNextToken();
    if (Cs().token_kind == kTokSpecial && Cs().token_value == static_cast<std::uint32_t>(code))
        return true;
    rt.scan_position = at;
    return false;
}

void EmitScratch() {
    const std::uint8_t* s = Ex().scratch;
    if (!CmpReserveBytes(s[0])) return;
    for (int i = 0; i < s[0]; ++i)
        CmpEmitByte(s[1 + i]);
}

// Converts the value whose code was emitted last, so the opcodes can simply be appended. A
// negative `to` means any type will do.
bool ConvertValue(Value* v, int to) {
    if (to < 0 || to == v->type) return true;
    if (!CmpConvertType(v->type, to)) return Fail(kErrKindOrType);
    const int bytes = ConvertedBytes(*v, to);
    // Converting a real to text pushes a four-byte format word while the number is still on the
    // stack, so the old size plus 4 must fit as well as the new size.
    if (!Room(std::max(bytes, v->bytes + 4))) return false;
    EmitScratch();
    *v = Value{to, bytes};
    return Ok();
}

// Compiles by operator precedence. If * binds tighter than +, 2 + 3 * 4 leaves + waiting while 3
// and 4 are compiled, then emits * and +, giving 2 3 4 * +. A `wanted` type of 0 or more converts
// the result; `hint` just influences how literals are typed.
bool Expression(int context, int wanted, int hint, Value* v) {
    Pending pending[kExprMaxNesting];
    int top = 0;
    const int nesting = Ex().nesting;
    // Puts the nesting count back on success and failure alike, covering this call and any
    // operators still waiting.
    auto done = [&](bool ok) {
        Ex().nesting = nesting;
        return ok;
    };
    if (!Nest()) return done(false);
    for (;;) {
        Operator op;
        while (FindOperator(kLwPrefixOps, &op)) {
            if (top >= kExprMaxNesting || !Nest()) return done(Fail(kErrTooDeep));
            pending[top++] = Pending{op, Value{}, 0};
        }
        if (!Operand(context, hint, v)) return done(false);
        // When no infix operator follows, the scan position stays put, so the caller can read the
        // ')' or ',' that ended the expression.
        const bool more = FindOperator(kLwInfixOps, &op);
        // Equal precedence also applies the waiting operator, which groups from the left: 8 - 3 -
        // 2 becomes (8 - 3) - 2 = 3. At the end of the expression `op` holds no new operator, so
        // `more` is tested before it.
        while (top > 0 && (!more || pending[top - 1].op.precedence >= op.precedence)) {
            --top;
            --Ex().nesting;
            if (!Apply(pending[top], v)) return done(false);
            // The value is now computed, so the record no longer ends in a plain variable fetch
            // that could be turned into an address.
            Ex().operand_is_variable = false;
        }
        if (!more) break;
        if (top >= kExprMaxNesting || !Nest()) return done(Fail(kErrTooDeep));
        // Offset() is where the left operand's code ends now; Apply needs it if that operand has
        // to be converted after the right one is compiled.
        pending[top++] = Pending{op, *v, Offset()};
        Ex().held_bytes += v->bytes;
        Ex().operand_is_variable = false;
    }
    if (wanted >= 0 && wanted != v->type) {
        Ex().operand_is_variable = false;
        if (!ConvertValue(v, wanted)) return done(false);
    }
    return done(true);
}

}  // namespace expr

using expr::Ex;

bool CmpConvertType(int from, int to) {
    std::uint8_t* s = Ex().scratch;
    s[0] = 0;
    auto put = [&](std::uint8_t op) {
        // The format opcode takes a word from the stack, so a push of a zero word goes in front of
        // it. That adds five bytes, hence the limit of 250: the length byte cannot count past 255.
        if (op == expr::kOpFormatReal) {  // its format word first: the default form
            if (s[0] > 250) return false;
            s[1 + s[0]++] = expr::kOpPushWord;
            for (int i = 0; i < 4; ++i)
                s[1 + s[0]++] = 0;
        }
        if (s[0] > 254) return false;
        s[1 + s[0]++] = op;
        return true;
    };
    int at = from;
    // Without a direct conversion, the path goes through the source type's intermediate type and
    // tries again from there. If 1 to 3 is missing and 1 leads through 2, the scratch gets the
    // opcode for 1 to 2, then the one for 2 to 3. The step limit stops a chain that never arrives.
    for (int steps = 0; at != to; ++steps) {
        if (steps > kExprTypes) return false;
        std::uint8_t c = expr::Conversion(at, to);
        // Zero means the value already has a usable form, so nothing is added and the opcodes
        // gathered so far are complete.
        if (c == 0) return true;
        if (c != expr::kNone) return put(c);
        const int via = expr::Intermediate(at);
        c = expr::Conversion(at, via);
        if (c == expr::kNone || (c != 0 && !put(c))) return false;
        at = via;
    }
    return true;
}

// A failed compilation gives -1, which is never a type; the error word then tells why.
int CmpExpressionCore(int context, int wanted_type) {
    const expr::PlainScan plain;
    expr::Value v;
    if (!expr::Expression(context, wanted_type, wanted_type, &v)) return -1;
    return v.type;
}

void CmpExpression(int argument, int kind) {
    const expr::PlainScan plain;
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    expr::PeekToken();
    if (cs.token_kind == kTokNone) return RtSetError(expr::kErrNoOperandAtEnd);
    const bool name = cs.token_kind == kTokName;
    expr::Value v;
    // Argument 0 gives -1 here, which Expression takes as no type wanted.
    const int type = argument == 9 ? kTypeInt : argument - 1;
    // The operand's bytes stay counted after the return, so operands compiled later are measured
    // on top of it.
    auto hold = [&]() { Ex().held_bytes += v.bytes; };
    if (kind < 3) {
        if (kind == 1 && !name) return RtSetError(expr::kErrNameMissing);
        if (kind == 2 && argument == 0) {  // quoted, or unquoted to the next blank
            if (!expr::TextLiteral(&v)) return;
            return hold();
        }
        if (kind == 1) {
            // No type is asked for, because a conversion would add opcodes behind the variable's
            // fetch and the edits at the record's end would then hit the wrong bytes. The type is
            // compared afterwards instead.
            if (!expr::Expression(0, -1, type, &v)) return;
            const std::uint32_t end = cs.record.offset;
            // Only data at a fixed place has an address (the interpreter's
            // 151, 174 and 176 take a value-area index).
            if (!Ex().operand_is_variable || Ex().operand_by_reference ||
                Ex().operand_start + 1 >= end)
                return RtSetError(expr::kErrKindOrType);
            if (v.type != type && type >= 0) return RtSetError(expr::kErrKindOrType);
            // The fetch's opcode goes; the address stays. A text keeps its
            // words byte, so that an engine writing there knows its room.
            if (v.type == kTypeText) {
                // A text fetch ends in its opcode and a byte with its width in words, so the
                // opcode is the second byte from the end and is replaced in place.
                CmpSetRecordByte(end - 2, expr::kOpTextAddress);
            } else {
                CmpTruncateRecord(end - 1);
                CmpEmitByte(expr::kOpAddress);
            }
            v = expr::Value{kTypeInt, 4};
            return hold();
        }
        if (!expr::Expression(0, type, type, &v)) return;
        return hold();
    }
    if (kind == 4) return RtSetError(expr::kErrOperandKind);
    if (kind == 5) {
        if (argument == 5) {
            if (!name) return RtSetError(expr::kErrNameMissing);
            LexNextToken();
            v = expr::Value{kTypeInt, 4};
            if (expr::Room(4) && expr::EmitOpWord(expr::kOpPushWord, cs.token_value)) hold();
            return;
        }
        if (expr::Expression(0, type, type, &v)) hold();
        return;
    }
    if (!name) return RtSetError(expr::kErrNameMissing);
    LexNextToken();
    v = expr::Value{kTypeInt, 4};
    if (argument == 9) {  // the name's own text
        // The text is taken from the line as it was typed, cut to 255 characters so that its
        // length fits the count byte.
        const int n = std::min(rt.scan_position - rt.token_start, 255);
        v = expr::Value{kTypeText, n + 5};
        if (!expr::Room(v.bytes) || !CmpReserveBytes(static_cast<std::uint32_t>(n) + 2)) return;
        CmpEmitByte(kOpPushText);
        CmpEmitCounted(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(rt.line + rt.token_start),
            static_cast<std::size_t>(n)));
        return hold();
    }
    if (argument == 0) {  // a plain name, defined as none of the program's kinds
        // One match under any of the kinds 0 to 10 is enough to refuse the name.
        for (int k = 0; k <= 10; ++k)
            if (CmpLookupName(static_cast<std::int32_t>(cs.token_value), k) != 0)
                return RtSetError(expr::kErrNameDefined);
        if (expr::Room(4) && expr::EmitOpWord(expr::kOpPushWord, cs.token_value)) hold();
        return;
    }
    const std::int32_t ref = CmpResolveName();
    if (rt.error != 0) return;
    if (argument == 11) {
        if (cs.names.kind != kRefVariable || ref <= 0) return RtSetError(expr::kErrNotVariable);
        if (VarDims(static_cast<std::uint32_t>(ref)) != 0)
            return RtSetError(expr::kErrHasDimensions);
    } else if (argument < 1 || (argument > 10 && argument != kRefScreen) ||
               cs.names.kind != argument || ref <= 0) {
        return RtSetError(expr::kErrKindOrType);
    }
    // Both branches above leave a positive reference of the right kind, which goes out as the
    // opcode's word.
    if (expr::Room(4) && expr::EmitOpWord(expr::kOpPushName, static_cast<std::uint32_t>(ref)))
        hold();
}
