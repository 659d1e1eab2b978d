// The statements the expression compiler writes whole: assignments,
// conditions and block headers, and the body lines of a procedure defined
// by an expression.
#include "compiler/expr/expression.h"

#include <algorithm>

#include "compiler/core/suspend_code.h"
#include "compiler/expr/byte_code.h"
#include "compiler/expr/expr_internal.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "runtime/core/symbol_record.h"
#include "runtime/vm/job_codes.h"

namespace expr {
namespace {

constexpr int kErrScopeName = 242;
constexpr int kErrScopeOpen = 243;
constexpr int kErrScopeVariable = 244;
constexpr int kErrSpecialForm = 262;
constexpr int kErrNoName = 263;
constexpr int kErrKind = 264;
constexpr int kErrNeedsVariable = 265;
constexpr int kErrWordsLeft = 266;
constexpr int kErrNoEquals = 267;
constexpr int kErrNotAtEnd = 268;
constexpr int kErrBodyWordsLeft = 278;
constexpr int kErrOutsideProcedure = 289;

constexpr std::uint8_t kOpFrame = 100;
constexpr std::uint8_t kOpNext = 99;
constexpr std::uint8_t kOpStoreValue = 101;  // + k
constexpr std::uint8_t kOpStoreRead = 109;   // + k
constexpr std::uint8_t kOpTextEnd = 137;
constexpr std::uint8_t kOpToAccumulator = 121;
constexpr std::uint8_t kOpPopReal = 147;
constexpr std::uint8_t kOpSubtractReal = 44;
constexpr std::uint32_t kPackedEnd = 7367;  // "end"

constexpr int kHeaderWords = 7;  // of codes 29 and 52

// DO's forms by the syntax of its command word: "DO ON" gives 1.
constexpr int kDoFormHandler = 1;
// A handler's word 4 that its entry leaves alone: its END goes on after it.
constexpr std::int32_t kHandlerNoRetry = -1;
// The errors a handler may name: the event errors 71-75 never reach one.
constexpr std::int32_t kCaughtMax = 32767;
constexpr std::int32_t kFirstEventError = 71;
constexpr std::int32_t kLastEventError = 75;

// The value bytes of a handler word (keyword list kKwHandlers): its form,
// then the error it catches, low byte first.
enum HandlerWordForm : std::uint8_t {
    kCatchesError = 0,     // that error
    kCatchesNumbered = 1,  // that error, or the number written behind it
    kGoesOn = 2,           // behind the condition: no retry
};
struct HandlerWord {
    std::uint8_t form = 0;
    std::int32_t error = 0;
};

// A code word at the emit index.
bool EmitCode(std::int32_t word) {
    Runtime& rt = Rt();
    if (rt.emit_index >= rt.code.capacity) return Fail(kErrCodeRegionFull);
    AreaPut(rt.code, rt.emit_index, word);
    ++rt.emit_index;
    return Ok();
}

// A record behind a code word 11.
bool BeginRecord() {
    if (!EmitCode(kJobExpression)) return false;
    CmpBeginByteCode();
    return true;
}

bool AtEnd() {
    PeekToken();
    return Cs().token_kind == kTokNone;
}

// A scope's list of dummies after the target: names, none of them a
// variable; the scan position stays before it. False when the list is no
// scope: its first item is not a lone name, or names a variable.
bool ScopeList(int* count, std::int32_t names[]) {
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    *count = 0;
    if (!NextIs(kCharCodeOpen)) return false;
    for (;;) {
        LexNextToken();
        const bool name = Cs().token_kind == kTokName;
        const std::uint32_t word = Cs().token_value;
        PeekToken();
        const bool alone = Cs().token_kind == kTokSpecial && (Cs().token_value == kCharCodeComma ||
                                                              Cs().token_value == kCharCodeClose);
        const bool variable =
            name && CmpLookupName(static_cast<std::int32_t>(word), kRefVariable) != 0;
        if (*count == 0 && (!name || !alone || variable)) {
            rt.scan_position = at;
            return false;
        }
        if (!name) return Fail(kErrScopeName);
        if (variable) return Fail(kErrScopeVariable);
        if (!alone) return Fail(kErrScopeOpen);
        if (*count == kExprMaxDummies) return Fail(kErrScopeOpen);
        names[(*count)++] = static_cast<std::int32_t>(word);
        if (NextIs(kCharCodeClose)) {
            // The list is read again as the target's subscripts.
            rt.scan_position = at;
            return true;
        }
        if (!NextIs(kCharCodeComma)) return Fail(kErrScopeOpen);
    }
}

// Opens a scope of `count` dummies: 100, the count, a set word for each
// (known now, or patched at the dummy's first subscript) and the word that
// skips the loop; gives that word's offset.
bool OpenScope(int count, const std::int32_t names[], const std::int32_t sets[],
               std::uint32_t* skip) {
    ExprState& x = Ex();
    if (!CmpReserveBytes(2 + 4 * static_cast<std::uint32_t>(count) + 4)) return false;
    CmpEmitByte(kOpFrame);
    CmpEmitByte(static_cast<std::uint8_t>(count));
    x.dummies = count;
    for (int d = 0; d < count; ++d) {
        x.dummy_names[d] = names[d];
        x.dummy_sets[d] = CmpEmitWordAt(static_cast<std::uint32_t>(sets[d]));
    }
    *skip = CmpEmitWordAt(0);
    return Ok();
}

// The target of an assignment, `=` and the expression, stored; the
// target's name is `resolved` already (the name words hold it, the scan
// position is behind it) or comes next.
bool AssignmentStore(bool resolved) {
    ExprState& x = Ex();
    std::int32_t sym = Cs().names.reference;
    if (!resolved) {
        LexNextToken();
        if (Cs().token_kind != kTokName) return Fail(kErrNoName);
        sym = CmpResolveName();
        if (!Ok()) return false;
    }
    if (Cs().names.kind != kRefVariable || sym <= 0) return Fail(kErrNeedsVariable);
    const auto target = static_cast<std::uint32_t>(sym);
    // A scope: the dummies listed, or the target's own sets.
    int count = 0;
    std::int32_t names[kExprMaxDummies] = {};
    std::int32_t sets[kExprMaxDummies] = {};
    const int dims = VarDims(target);
    const bool listed = dims > 0 && ScopeList(&count, names);
    if (!Ok()) return false;
    if (dims > 0 && !listed) {
        PeekToken();
        if (Cs().token_kind != kTokSpecial || Cs().token_value != kCharCodeOpen) {
            if (dims > kExprMaxDummies) return Fail(kErrScopeOpen);
            count = dims;
            for (int d = 0; d < dims; ++d)
                sets[d] = VarDimension(target, d);
        }
    }
    if (listed && count != dims) return Fail(kErrScopeOpen);
    std::uint32_t skip = 0;
    if (count > 0 && !OpenScope(count, names, sets, &skip)) return false;
    const std::uint32_t body = Cs().record.offset;
    Value t;
    int k = 0;
    if (!Variable(target, true, &t, &k)) return false;
    const bool by_reference = x.operand_by_reference;  // the target's, not the value's
    x.held_bytes += t.bytes;
    if (!NextIs(kCharCodeEquals)) return Fail(kErrNoEquals);
    Value v;
    if (!Expression(0, t.type, t.type, &v)) return false;
    if (!AtEnd()) return Fail(kErrNotAtEnd);
    int words = 1, type = 0;
    AccessForm(target, &words, &type);
    if (k == 0) {
        if (!CmpReserveBytes(5)) return false;
        CmpEmitByte(kOpTextEnd);
        CmpEmitWord(static_cast<std::uint32_t>(VarTypeCode(target)));
    }
    CmpEmitByte(static_cast<std::uint8_t>((by_reference ? kOpStoreRead : kOpStoreValue) + k));
    if (k == 0) CmpEmitByte(static_cast<std::uint8_t>(words));
    x.held_bytes -= t.bytes;
    if (count > 0) {
        for (int d = 0; d < count; ++d)
            if (CmpRecordWord(x.dummy_sets[d]) == 0) return Fail(kErrScopeName);
        if (!CmpReserveBytes(5)) return false;
        CmpEmitByte(kOpNext);
        const std::uint32_t after = Cs().record.offset + 4;
        CmpEmitWord(after - body);
        CmpPatchWord(skip, after - body);
        x.dummies = 0;
    }
    return Ok();
}

// The condition record of a block: an integer expression, 121, 120.
bool Condition() {
    if (!BeginRecord()) return false;
    Value v;
    if (!Expression(0, kTypeInt, kTypeInt, &v)) return false;
    CmpEmitByte(kOpToAccumulator);
    CmpEndByteCode();
    return Ok();
}

// A seven-word block header of `code` over `control` with `flag` in word 4;
// an `open` one becomes the innermost open block (its END sets its exit
// word).
bool BlockHeader(std::int32_t code, std::int32_t control, std::int32_t flag, bool open) {
    Runtime& rt = Rt();
    WorkspaceState& ws = Cs().ws;
    const std::uint32_t header = rt.emit_index;
    const std::int32_t words[kHeaderWords] = {
        code, static_cast<std::int32_t>(ws.block_chain), 0, control, flag, 0, 0};
    for (std::int32_t w : words)
        if (!EmitCode(w)) return false;
    if (!open) return true;
    if (ws.block_chain == 0 && ws.definition == 0) Cs().command.outer_first = ws.statement_start;
    ws.block_chain = header;
    return true;
}

// The set a block runs over, named at the scan position.
bool ControlSet(std::int32_t* set) {
    LexNextToken();
    if (Cs().token_kind != kTokName) return Fail(kErrNoName);
    const std::int32_t ref = CmpResolveName();
    if (!Ok()) return false;
    if (Cs().names.kind == kRefNone || ref <= 0) return Fail(kErrNeedsVariable);
    if (Cs().names.kind != kRefSet) return Fail(kErrKind);
    *set = ref;
    return true;
}

// The handler word at the scan position (consumed); false when none.
bool ReadHandlerWord(HandlerWord* word) {
    const std::span<const std::uint8_t> list = LangKeywordList(kKwHandlers);
    const bool whole = Cs().whole_word;
    Cs().whole_word = true;
    const std::size_t value = LexFindKeyword(list);
    Cs().whole_word = whole;
    if (value == 0 || value + 3 > list.size()) return false;
    word->form = list[value];
    word->error = list[value + 1] | list[value + 2] << 8;
    return true;
}

// DO ON condition [CONTINUE]: a handler block for the statement before it,
// entered when that statement fails with an error the condition names (word
// 3: minus the error, 0 every error). Its END runs the failing statement
// again, or with CONTINUE (word 4 negative) goes on behind the handlers.
// Only a procedure's errors reach a handler.
bool HandlerHeader() {
    if (Cs().ws.definition == 0) return Fail(kErrOutsideProcedure);
    HandlerWord word;
    if (!ReadHandlerWord(&word) || word.form == kGoesOn) return Fail(kErrSpecialForm);
    std::int32_t error = word.error;
    if (word.form == kCatchesNumbered) {
        PeekToken();
        const int kind = Cs().token_kind;
        if (kind == kTokInteger) {
            LexNextToken();
            const auto n = static_cast<std::int32_t>(Cs().token_value);
            if (n < 1 || n > kCaughtMax || (n >= kFirstEventError && n <= kLastEventError))
                return Fail(kErrSpecialForm);
            error = n;
        } else if (kind == kTokReal || kind == kTokSpecial) {
            return Fail(kErrSpecialForm);
        }
    }
    std::int32_t flag = 0;
    if (!AtEnd()) {
        HandlerWord after;
        const int at = Rt().scan_position;
        if (!ReadHandlerWord(&after) || after.form != kGoesOn) {
            Rt().scan_position = at;
            return Fail(kErrWordsLeft);
        }
        flag = kHandlerNoRetry;
    }
    if (!AtEnd()) return Fail(kErrWordsLeft);
    return BlockHeader(kJobDoSet, -error, flag, true);
}

void BlockStatement(int code) {
    switch (code) {
        case kJobDoIf:
        case kJobDoUntil:
        case kJobDoWhile:
            Condition();
            return;
        case 24: {  // RETURN: its value to the accumulator, then code 8
            if (!AtEnd()) {
                if (!BeginRecord()) return;
                Value v;
                if (!Expression(0, kTypeReal, kTypeReal, &v)) return;
                CmpEmitByte(kOpPopReal);
                CmpEndByteCode();
            }
            EmitCode(kJobReturn);
            return;
        }
        case 25: {  // DO over a set, or a handler
            if (Cs().command.syntax == kDoFormHandler) {
                HandlerHeader();
                return;
            }
            std::int32_t set = 0;
            if (!ControlSet(&set)) return;
            if (!AtEnd()) {
                Fail(kErrWordsLeft);
                return;
            }
            BlockHeader(kJobDoSet, set, 0, true);
            return;
        }
        default:
            Fail(kErrSpecialForm);
            return;
    }
}

// The byte index of the line's one '=' outside parentheses and texts at or
// after `from` (the '=' of "<=" and ">=" is not one); -1 when there is none.
int TopLevelEquals(int from) {
    const Runtime& rt = Rt();
    const int length = std::clamp(rt.line_length, 0, kLineBytes);
    int depth = 0;
    char quote = 0;
    for (int i = std::max(from, 0); i < length; ++i) {
        const char c = rt.line[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == '=' && depth == 0 &&
                   (i == 0 || (rt.line[i - 1] != '<' && rt.line[i - 1] != '>'))) {
            return i;
        }
    }
    return -1;
}

// A real value behind the scan position up to the line's end, or the line's
// end at `end`.
bool RealTo(int end, Value* v) {
    Runtime& rt = Rt();
    const int length = rt.line_length;
    rt.line_length = end;
    const bool ok = Expression(0, kTypeReal, kTypeReal, v) && AtEnd();
    rt.line_length = length;
    return ok || (Ok() && Fail(kErrBodyWordsLeft));
}

// A body line's value: an expression, or for "a = b" the residual a - b.
bool BodyValue() {
    const int equals = TopLevelEquals(Rt().scan_position);
    Value v;
    if (equals < 0) return RealTo(Rt().line_length, &v);
    if (!RealTo(equals, &v)) return false;
    Rt().scan_position = equals + 1;
    Ex().held_bytes += v.bytes;
    Value right;
    const bool ok = RealTo(Rt().line_length, &right);
    Ex().held_bytes -= v.bytes;
    if (!ok) return false;
    CmpEmitByte(kOpSubtractReal);
    return Ok();
}

}  // namespace
}  // namespace expr

using expr::Ex;

void CmpAssignment() {
    const expr::PlainScan plain;
    CommandState& c = Cs().command;
    const int code = c.statement_code;
    if (code == kJobSelectIf) {
        // SELECT set IF condition: the loop's header, the condition and
        // code 35, which keeps or drops each member; the loop ends there.
        std::int32_t set = 0;
        if (!expr::ControlSet(&set)) return;
        // Without IF: the set's members are selected.
        const bool whole = Cs().whole_word;
        Cs().whole_word = true;
        const bool condition = LexMatchWord("if") != 0;
        Cs().whole_word = whole;
        if (!condition) return CmpSelectionList(static_cast<std::uint32_t>(set), true);
        const std::uint32_t header = Rt().emit_index;
        if (!expr::BlockHeader(kJobSelectIf, set, 0, false) || !expr::Condition() ||
            !expr::EmitCode(kJobLoopStep))
            return;
        AreaPut(Rt().code, header + 2, static_cast<std::int32_t>(Rt().emit_index));
        return;
    }
    if (code <= 28) return expr::BlockStatement(code);
    // The command loop resolved the target's name already (class 11).
    if (!expr::BeginRecord() || !expr::AssignmentStore(c.command_class == 11)) return;
    CmpEndByteCode();
}

void CompileBodyExpression() {
    const expr::PlainScan plain;
    Runtime& rt = Rt();
    ExprState& x = Ex();
    if (x.body_link == 0) {
        // The chain's first link word takes the place of the statement.
        rt.emit_index = static_cast<std::uint32_t>(Cs().ws.statement_start);
        x.body_link = rt.emit_index;
        if (!expr::EmitCode(0)) {
            x.body_link = 0;
            return;
        }
        rt.suspend_code = kSuspendBodyExpression;
        return;
    }
    const int at = rt.scan_position;
    LexNextToken();
    if (Cs().token_kind == kTokName && Cs().token_value == expr::kPackedEnd) {
        x.body_link = 0;
        return;
    }
    rt.scan_position = at;
    if (!expr::BeginRecord() || !expr::BodyValue()) return;
    CmpEmitByte(expr::kOpPopReal);
    CmpEndByteCode();
    if (rt.error != 0) return;
    AreaPut(rt.code, x.body_link, static_cast<std::int32_t>(rt.emit_index));
    x.body_link = rt.emit_index;
    if (!expr::EmitCode(0)) return;
    rt.suspend_code = kSuspendBodyExpression;
}
