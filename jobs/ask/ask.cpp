// ASK: the question, the answer line and the choice of an answer.
#include "jobs/ask/ask.h"

#include "jobs/ask/ask_internal.h"

#include <algorithm>

#include "compiler/core/compile_state.h"
#include "compiler/expr/expression.h"
#include "compiler/input/line_editor.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "platform/canvas/canvas.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/symbol_record.h"
#include "runtime/output/output.h"
#include "runtime/vm/job_codes.h"
#include "runtime/vm/vm.h"

namespace askrun {
namespace {

// The first four offsets count from the ASK statement's index; kKindWord and kOperandWord count
// from an answer's index, where word 0 links to the next answer.
constexpr int kChainWord = 1;
constexpr int kFirstAnswerWord = 2;
constexpr int kExitWord = 3;
constexpr int kQuestionWord = 4;
constexpr int kKindWord = 1;
constexpr int kOperandWord = 2;
// Answers tried at most: a chain that runs on longer is damaged.
constexpr int kMaxAnswers = 4096;
// Steps of an alias chain followed at most.
constexpr int kMaxAliasSteps = 64;

std::int32_t Word(std::int64_t at) {
    return StmtWord(at);
}

// Whether Escape ended the line just read; sets error 30 then.
bool Escaped() {
    Runtime& rt = Rt();
    if (rt.event_word / 256 != kKindEscape) return false;
    // The event is consumed here, so the same Escape is not found again at the next ASK.
    rt.event_word = 0;
    RtSetError(kErrStop);
    return true;
}

// Leaves kSuspendAsk set so that the next JobAsk call goes to Answer; if the question's text
// fails, it returns without suspending.
void Question(std::int32_t ask) {
    Runtime& rt = Rt();
    AskJobsState& a = Js().ask;
    if (!a.ask_shown) {
        rt.line_length = 0;
        if (!StmtAppendText(ask + kQuestionWord)) return;
        OutEmitLine();
        // While command_input is nonzero the flag stays false, so a repeat prints the question
        // afresh instead of clearing the answer's row.
        a.ask_shown = a.command_input == 0;
    } else {
        // The answer's line is cleared and the question stays above it.
        TwnWindow& main = Cs().ws.main_window;
        TwnWindow* w = rt.out.window != nullptr ? rt.out.window : &main;
        // TwnOpen gets a copy cut down to the bottom row: for rows 5 to 20 that is row 20 alone.
        // The full record is then put back, with only the cursor moved to the start of that row.
        const TwnWindow saved = *w;
        TwnWindow last = *w;
        last.top = last.bottom;
        last.attribute = saved.attribute;
        TwnOpen(last);
        *w = saved;
        w->cursor_row = saved.bottom;
        w->cursor_column = saved.left;
        CnvBeep();
    }
    rt.suspend_code = kSuspendAsk;
}

// The next token of the answer line.
void NextToken() {
    // Comma skipping is turned on for this one token, and the caller's setting is restored.
    const bool skip = Cs().comma_skip;
    Cs().comma_skip = true;
    LexNextToken();
    Cs().comma_skip = skip;
}

// Whether answer `at` of kind 1 takes the line.
bool WordTakes(std::int32_t at) {
    // Only one token is compared: a name by its token value, an integer by its number.
    const std::int32_t want = Word(at + kOperandWord);
    NextToken();
    const int kind = Cs().token_kind;
    if (kind == kTokName) return static_cast<std::int32_t>(Cs().token_value) == want;
    return kind == kTokInteger && TokenInteger() == want;
}

// Kind 2: the line compiled as a selection of the set and run.
bool SelectionTakes(std::int32_t at) {
    Runtime& rt = Rt();
    const std::int32_t set = Word(at + kOperandWord);
    if (rt.error != 0 || set < 10 || static_cast<std::uint32_t>(set) >= rt.symbols.used)
        return false;
    // The selection is compiled at the current end of the code and run from there by a nested
    // VmRun. The three saved positions are put back afterwards, so the temporary code can be
    // overwritten and ASK goes on where it was.
    const std::uint32_t emit = rt.emit_index;
    const std::int32_t pointer = rt.statement_pointer;
    const std::int32_t procedure_start = Js().statement_start;
    CmpSelectionList(static_cast<std::uint32_t>(set), false);
    if (rt.error == 0) {
        rt.statement_pointer = static_cast<std::int32_t>(emit);
        VmRun();
    }
    rt.emit_index = emit;
    rt.statement_pointer = pointer;
    Js().statement_start = procedure_start;
    const bool taken = rt.error == 0;
    // An error here only means that this answer does not fit; it is cleared so that Answer can try
    // the next one.
    rt.error = 0;
    return taken;
}

// Kind 3: a variable named by the line (one of the listed when there are
// any) becomes what the answer's variable stands for.
bool VariableTakes(std::int32_t at) {
    Runtime& rt = Rt();
    const std::int32_t alias = Word(at + kOperandWord);
    // The count of listed variables, whose references follow it; with 0, any variable is accepted.
    const std::int32_t n = Word(at + kOperandWord + 1);
    if (rt.error != 0 || n < 0) return false;
    NextToken();
    if (Cs().token_kind != kTokName) return false;
    const std::int32_t reference = CmpResolveName();
    const bool variable = rt.error == 0 && Cs().names.kind == kRefVariable && reference >= 10;
    rt.error = 0;
    if (!variable) return false;
    if (n > 0) {
        bool listed = false;
        for (std::int32_t i = 0; i < n && !listed; ++i)
            listed = Word(at + kOperandWord + 2 + i) == reference;
        if (!listed) return false;
    }
    if (alias < 10 || static_cast<std::uint32_t>(alias) >= rt.symbols.used) return false;
    // Size 0 together with a next reference is what AskHolderOf follows as an alias, so both words
    // must be set.
    SetSymWord(static_cast<std::uint32_t>(alias), symw::kVarSize, 0);
    SetSymWord(static_cast<std::uint32_t>(alias), symw::kVarAliasNext, reference);
    return rt.error == 0;
}

// The index of answer `at`'s first statement when it takes the line, else 0.
std::int32_t Taken(std::int32_t at) {
    Runtime& rt = Rt();
    // Each answer reads the line from its start, whatever the previous one consumed.
    rt.scan_position = 0;
    const std::int32_t kind = Word(at + kKindWord);
    if (rt.error != 0) return 0;
    switch (kind) {
        case askkind::kAlways:
            return at + kOperandWord + 1;
        case askkind::kWord:
            return WordTakes(at) ? at + kOperandWord + 1 : 0;
        case askkind::kSelection:
            return SelectionTakes(at) ? at + kOperandWord + 1 : 0;
        case askkind::kVariable: {
            if (!VariableTakes(at)) return 0;
            // The body follows the list: with the answer at 100 and 3 listed variables, the alias
            // is at 102, the count at 103, the list at 104 to 106 and the body at 107.
            return at + kOperandWord + 2 + Word(at + kOperandWord + 1);
        }
        default:
            return at + kKindWord + 1;
    }
}

void Answer(std::int32_t ask) {
    Runtime& rt = Rt();
    rt.suspend_code = 0;
    rt.line[std::clamp(rt.line_length, 0, kLineBytes)] = 0;
    if (Escaped() || rt.error != 0) {
        rt.statement_pointer = Word(ask + kExitWord) - 1;
        return;
    }
    std::int32_t at = Word(ask + kFirstAnswerWord);
    // Links must lead forward, so a link of 0 or one pointing back ends the search and the chain
    // cannot loop.
    for (int i = 0; at > ask && i < kMaxAnswers && rt.error == 0; ++i) {
        const std::int32_t body = Taken(at);
        if (rt.error != 0) return;
        if (body > 0) {
            // The previous current record is saved in this statement's chain word before ASK takes
            // its place, which keeps the outer records linked.
            AreaPut(rt.code, static_cast<std::uint64_t>(ask) + kChainWord, rt.current_record);
            rt.current_record = ask;
            rt.statement_pointer = body - 1;
            return;
        }
        const std::int32_t next = Word(at);
        if (next <= at) break;
        at = next;
    }
    // No answer took the line, so the question is put again and the program suspends once more.
    if (rt.error == 0) Question(ask);
}

}  // namespace
}  // namespace askrun

void JobAsk(int) {
    Runtime& rt = Rt();
    AskJobsState& a = Js().ask;
    // ASK runs in two passes: the first notes the statement and suspends, the second, known by the
    // suspend code, handles the line typed.
    if (rt.suspend_code == kSuspendAsk) return askrun::Answer(a.ask_statement);
    a.ask_statement = Js().statement_start;
    a.ask_shown = false;
    rt.statement_pointer = a.ask_statement;
    askrun::Question(a.ask_statement);
}

// Follows aliases to the variable that holds the value: if 40 has size 0 and points to 52, and 52
// has a size, the result is 52. References below 10 come back unchanged, and the step limit ends a
// ring of aliases.
std::int32_t AskHolderOf(std::int32_t v) {
    Runtime& rt = Rt();
    for (int i = 0;
         i < askrun::kMaxAliasSteps && v >= 10 && static_cast<std::uint32_t>(v) < rt.symbols.used;
         ++i) {
        const std::int32_t next = SymWord(static_cast<std::uint32_t>(v), symw::kVarAliasNext);
        if (VarSize(static_cast<std::uint32_t>(v)) != 0 || next < 10) break;
        v = next;
    }
    return v;
}
