/*
 * Walks a statement's items and asks for a selection for each set they lead to, giving up control
 * after each question. Next finds the set and Ask writes the question; when the typed line
 * arrives, Answer lists the members, stops, or has Select compile and run it. Success leads back
 * to Next, failure to the same question. The place in the walk is kept in Js().select_data across
 * the wait, and Finish resets it.
 */
#include "jobs/dialogs/select_data.h"

#include <algorithm>
#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/expr/expression.h"
#include "compiler/lexer/lexer.h"
#include "jobs/choosers/list_chooser.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vm/vm.h"

namespace select_data {
namespace {

constexpr int kTextEnter = 112;
constexpr int kTextToFinish = 113;
constexpr std::uint32_t kAnswerList = PackedNameOf("list");
constexpr std::uint32_t kAnswerEnd = PackedNameOf("end");
constexpr int kScreenErrors = 6;  // from this error on the screen record is put back

SelectDataState& S() {
    return Js().select_data;
}

void EmitText(const std::string& text) {
    OutAppendText(text.c_str(), static_cast<int>(text.size()), 0);
}

void Ask(SelectDataState& s) {
    Runtime& rt = Rt();
    if (rt.out.window != nullptr) s.screen = *rt.out.window;
    char name[kPackedNameTextMax + 1] = {};
    DecodePackedName(name, static_cast<std::uint32_t>(SymName(s.set)));
    rt.line_length = 0;
    OutAppendLangText(kTextEnter, 0);
    EmitText(std::string(" ") + name + " ");
    OutAppendLangText(kTextToFinish, 0);
    OutEmitLine();
    rt.suspend_code = kSuspendSelectData;
}

void Finish(SelectDataState& s) {
    Runtime& rt = Rt();
    // A statement at word 40 with three items ends at 40 + 1 + 3 = 44. A negative count is taken
    // as 0.
    rt.statement_pointer = s.statement + 1 + std::max(StmtWord(s.statement + 1), 0);
    if (rt.error >= kScreenErrors && rt.out.window != nullptr && s.active)
        *rt.out.window = s.screen;
    s = SelectDataState();
}

// Asks the next question from the item and dimension after the current
// ones; ends the statement when none is left.
void Next(SelectDataState& s) {
    Runtime& rt = Rt();
    const std::int32_t n = StmtWord(s.statement + 1);
    // Ask returns from inside the loop, so item and dimension still name the set just asked for
    // and the next call goes on from there. Dimension -1 means that nothing of the item was asked
    // yet.
    for (; s.item <= n && rt.error == 0; ++s.item, s.dimension = -1) {
        const std::int32_t item = StmtWord(s.statement + 1 + s.item);
        if (item == 0) continue;
        if (item < 0) {
            if (s.dimension >= 0) continue;  // asked already
            s.dimension = 0;
            s.set = static_cast<std::uint32_t>(-item);
            return Ask(s);
        }
        const std::uint32_t v = VarChainRecord(static_cast<std::uint32_t>(item));
        if (v == 0) {
            RtSetError(kErrNoPageableRecord);
            break;
        }
        // Raised before the test, so a new item starts at dimension 0 and an answered one moves
        // on. Entries below 10 are passed over.
        while (++s.dimension < VarDims(v)) {
            const std::int32_t set = VarDimension(v, s.dimension);
            if (set < 10) continue;
            s.set = static_cast<std::uint32_t>(set);
            return Ask(s);
        }
    }
    Finish(s);
}

// The answer as a selection of the set's members, compiled behind the
// program and run; false when it does not compile or run.
bool Select(SelectDataState& s) {
    Runtime& rt = Rt();
    const std::uint32_t emit = rt.emit_index;
    const std::int32_t pointer = rt.statement_pointer;
    const std::int32_t end = s.statement + 2 + std::max(StmtWord(s.statement + 1), 0);
    // Keeps the compiled answer off the statement being run: if 45 is the first word behind it, an
    // emit index of 30 gives 45 and one of 60 stays 60.
    const std::uint32_t at = std::max<std::uint32_t>(emit, static_cast<std::uint32_t>(end));
    rt.emit_index = at;
    rt.scan_position = 0;
    CmpSelectionList(s.set, false);
    if (rt.error == 0) {
        rt.statement_pointer = static_cast<std::int32_t>(at);
        VmRun();
    }
    // Put back on success and failure alike, so the answer's code is given up and the next one can
    // take its place.
    rt.emit_index = emit;
    rt.statement_pointer = pointer;
    if (rt.error == 0) return true;
    rt.error = 0;
    rt.io_status = 0;
    return false;
}

void Answer(SelectDataState& s) {
    Runtime& rt = Rt();
    rt.line[std::clamp(rt.line_length, 0, kLineBytes)] = 0;
    rt.scan_position = 0;
    LexNextToken();
    const CompileState& c = Cs();
    if (rt.error == 0 && c.token_kind == kTokName && c.token_value == kAnswerList) {
        EntPickSetMembers(s.set, 0);
        rt.line_length = 0;
        return Ask(s);
    }
    if (rt.error == 0 && c.token_kind == kTokName && c.token_value == kAnswerEnd) {
        RtSetError(kErrSelectDataEnd);
        return Finish(s);
    }
    // A line the lexer rejects is not final: Select scans it again from its start.
    rt.error = 0;
    if (!Select(s)) return Ask(s);
    Next(s);
}

}  // namespace
}  // namespace select_data

void JobSelectDataOrIndex(int /*argument*/) {
    using namespace select_data;
    Runtime& rt = Rt();
    SelectDataState& s = S();
    // The code is cleared before the answer is handled, so a wait that follows comes from a new
    // question.
    if (rt.suspend_code == kSuspendSelectData) {
        rt.suspend_code = 0;
        if (!s.active) return;
        return Answer(s);
    }
    s = SelectDataState();
    s.active = true;
    s.statement = Js().statement_start;
    s.item = 1;
    const std::int32_t n = StmtWord(s.statement + 1);
    if (n < 0 || rt.error != 0) {
        RtSetError(kErrBadAddress);
        return Finish(s);
    }
    Next(s);
}
