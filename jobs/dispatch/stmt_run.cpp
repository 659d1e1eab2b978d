// StmtRun: the main loop, the statements run here, the error exit and the
// resume routing.
//
// Blocks on the open-block chain (the Runtime's current_record; word 1 of
// each header links to the enclosing one):
//
//   CODE  WORDS AFTER THE CODE WORD
//   16    1 chain, 2 link word                      entered: pointer + 2
//   17,18 1 chain, 2 link word, 3 loop-back index   entered: pointer + 3
//   19    1 chain, 2 first answer, 3 exit index     (JobAsk)
//   29    1 chain, 2 exit index, 3 selector, 4-6    loops and handler blocks:
//         handler: 3 0 or -error, 4 retry point,    RtLoopStep
//         5 error caught, 6 I/O status caught
//
// A link word's remainder by 2^19 is the index after the whole construct;
// its quotient, when nonzero, the distance from the header to the next
// part's condition statement (LinkEnd, LinkDistance).
#include "jobs/dispatch/stmt_run.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/input/preprocessor.h"
#include "compiler/names/names.h"
#include "compiler/session/frames.h"
#include "compiler/session/windows.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/window_messages.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "platform/window/main_window.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/hook.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/segments/command_file.h"
#include "runtime/segments/segment_store.h"
#include "runtime/segments/text_page.h"
#include "runtime/session/session.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"
#include "runtime/vm/vm.h"

namespace {

constexpr int kChainWord = 1;
constexpr int kLinkWord = 2;
// Word 3 has two meanings: in codes 17 and 18 it is the loop-back index, in a code-29 block the
// handler kind or a loop's selector. Check the block's code before reading it.
constexpr int kLoopBackWord = 3;
constexpr int kHandlerKindWord = 3;
constexpr int kRetryWord = 4;
constexpr int kCaughtErrorWord = 5;
constexpr int kCaughtStatusWord = 6;
constexpr int kSetChainWord = 10;  // code word: head of the program's sets
// Clear takes these negative values from the word that otherwise holds its item count.
constexpr int kClearAll = -1;
constexpr int kClearAllAndUnits = -3;
constexpr int kOpenReadOnlyOnce = 2;
constexpr int kVariableKind = 2;
constexpr int kPlainAttribute = 7;
constexpr int kErrCreateFile = 705;
// Paints served before a yielded session goes on (a window that never
// validates must not hold it for ever).
constexpr int kPaintsServed = 64;

// What the main loop does after a step. kGo takes another turn, where a set error or SuspendCode
// is noticed; kReturn leaves StmtRun; kErrorExit calls ErrorExit in the same turn and takes its
// answer instead. kErrorExit may come with no error set: ErrorExit then ends the run through
// FinalExit.
enum class Next { kGo, kReturn, kErrorExit };

using enum StmtContinuation;

// Index = SuspendCode.
constexpr StmtResume kResume[kSuspendYield + 1] = {
    {kReturn, 0},       {kReturn, 1},      {kReturn, 2},      {kReturn, 3},      {kReturn, 5},
    {kReturn, 6},       {kErrorWindow, 5}, {kReturn, 4},      {kWriteText, 4},   {kBrowseTable, 5},
    {kReturn, 8},       {kAskContinue, 5}, {kHelpShown, 5},   {kBrowseTable, 9}, {kBrowseTable, 8},
    {kReadVariable, 7}, {kSelectData, 7},  {kAsk, 7},         {kValueList, 7},   {kValueList, 7},
    {kReturn, 8},       {kMenu, 8},        {kMenu, 9},        {kMenu, 8},        {kDialogRun, 8},
    {kDialog, 8},       {kMenu, 8},        {kInterpreter, 8}, {kReturn, 8},      {kInterpreter, 8},
    {kDialogRun, 8},    {kDialog, 8},      {kReturn, 5},      {kMenu, 8},        {kInterpreter, 8},
    {kInterpreter, 8},  {kInterpreter, 8}, {kReturn, 7},      {kReturn, 7},      {kReturn, 7},
    {kReturn, 6},       {kReturn, 7},      {kReturn, 7},      {kReturn, 6},      {kReturn, 6},
    {kReturn, 7},       {kReturn, 6},      {kReturn, 6},      {kReturn, 8},      {kReturn, 8},
    {kReturn, 9},       {kReturn, 9},      {kReturn, 9},      {kReturn, 9},      {kReturn, 9},
    {kReturn, 9},       {kReturn, 9},      {kReturn, 9},      {kReturn, 9},      {kReturn, 6},
    {kReturn, 8},       {kReturn, 8},      {kRedispatch, 10},
};

std::int32_t Word(std::int64_t at) {
    return StmtWord(at);
}
void SetWord(std::int64_t at, std::int32_t value) {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (at < 0 || !AreaPut(Rt().code, static_cast<std::uint64_t>(at), value))
        RtSetError(kErrBadAddress);
}

// Moves the statement pointer to `target` - 1, so that `target` runs next;
// error 529 for a target outside the code buffer.
void JumpTo(std::int64_t target) {
    Runtime& rt = Rt();
    // Target 0 is refused too, so a link word left at 0 raises the error instead of running the
    // start of the buffer.
    if (target <= 0 || target > static_cast<std::int64_t>(rt.code.capacity))
        return RtSetError(kErrBadAddress);
    rt.statement_pointer = static_cast<std::int32_t>(target - 1);
}

// Puts the runtime back at top level: no open block, no procedure. Errors 1 and 2 are dropped,
// while 3 and above stay set for the caller of StmtRun. The statement pointer and the SuspendCode
// are left as they are, so callers set those themselves.
void FinalExit() {
    Runtime& rt = Rt();
    if (rt.error < 3) rt.error = 0;
    rt.current_record = 0;
    rt.current_procedure = 0;
}

// An executor of the table on the statement at the statement start. When it
// is not built (error 533), the pointer moves to the statement's last word
// where its words are known, so that the handler search starts after it.
void Execute(Executor e, int argument = 0) {
    Runtime& rt = Rt();
    const std::int32_t start = Js().statement_start;
    // The null entry is caught here although JobRun tests for it as well, because only here is the
    // pointer moved past the statement. With a statement of 4 words at 100 the pointer goes to
    // 103, and FindHandler then looks for a handler at 104.
    if (JobExecutors()[static_cast<std::size_t>(e)] != nullptr) return JobRun(e, argument);
    RtSetError(kErrNotAvailable);
    const std::int32_t words = StatementWords(static_cast<std::uint32_t>(start));
    if (words > 0) rt.statement_pointer = start + words - 1;
}

// Whether the error window is defined: any of its first four bytes nonzero.
bool ErrorWindowDefined() {
    std::uint8_t head[4];
    std::memcpy(head, &Rt().error_window, sizeof head);
    return (head[0] | head[1] | head[2] | head[3]) != 0;
}

// The handler block that catches `error` among the code-29 blocks right
// after the statement pointer; 0 when none. *catch_all: it catches every
// error.
std::int32_t FindHandler(int error, bool* catch_all) {
    // Relies on the statement pointer standing on the last word of the failed statement. Handler
    // blocks follow one another, each giving the index of the next, and the walk stops at the
    // first word that is not code 29 or at a block that is a loop.
    Runtime& rt = Rt();
    const auto capacity = static_cast<std::int64_t>(rt.code.capacity);
    std::int64_t at = static_cast<std::int64_t>(rt.statement_pointer) + 1;
    // Each candidate links forward, so the walk ends within the buffer.
    while (at > 0 && at + kCaughtStatusWord < capacity) {
        // The loop condition has already made sure that the block's last header word, word 6, lies
        // inside the buffer, so the plain CodeWord reads below need no check of their own.
        const auto u = static_cast<std::uint32_t>(at);
        if (CodeWord(u) != kJobDoSet) return 0;
        const std::int32_t kind = CodeWord(u + kHandlerKindWord);
        if (kind > 0) return 0;
        // A kind of 0 takes every error and a negative kind takes the error it negates: -533
        // catches 533. Kind -1 catches error 2 as well as error 1.
        if (kind == 0 || -kind == error || (kind == -1 && error == 2)) {
            *catch_all = kind == 0;
            return static_cast<std::int32_t>(at);
        }
        // In a code-29 block word 2 is a plain index, not a packed link, so it is used without
        // LinkEnd. A link that does not lead forward ends the search, which rules out an endless
        // loop.
        const std::int32_t next = CodeWord(u + kLinkWord);
        if (next <= at) return 0;
        at = next;
    }
    return 0;
}

// Opens the handler as the innermost block and records in its header what it caught, so the code
// buffer itself holds the handler's state. END later finds the block through current_record.
void EnterHandler(std::int32_t handler, std::int32_t error, std::int32_t status) {
    Runtime& rt = Rt();
    SetWord(handler + kChainWord, rt.current_record);
    rt.current_record = handler;
    std::int32_t retry = Word(handler + kRetryWord);
    // The retry word is rewritten on each entry. Error 2 stores 0, and a negative word stays as it
    // is. Otherwise it becomes the index before the failed statement: for a statement at 100 it
    // holds 99, the pointer value from which the main loop would run 100 again.
    if (error == 2)
        retry = 0;
    else if (retry >= 0)
        retry = Js().statement_start - 1;
    SetWord(handler + kRetryWord, retry);
    SetWord(handler + kCaughtErrorWord, error);
    SetWord(handler + kCaughtStatusWord, status);
    // The error is cleared only while it is still the one being caught. If a SetWord above failed,
    // its bad-address error stays set and the main loop deals with it on its next turn.
    if (rt.error == error) rt.error = 0;
    rt.io_status = 0;
    // The pointer rests on the last header word: for a handler at 200 that is 206, so its first
    // statement is read at 207.
    rt.statement_pointer = handler + kCaughtStatusWord;
}

// A HELP request that no handler takes.
Next Help() {
    Runtime& rt = Rt();
    JobsState& js = Js();
    // The error is cleared before the dialog runs, so that a nonzero error afterwards can only
    // come from the dialog itself. The I/O status is kept until the end because the dialog takes
    // it as its argument.
    rt.error = 0;
    if (!js.help_name.empty() && js.help_name[0] != ' ') {
        Execute(Executor::kDialogRun, rt.io_status);
        // While the dialog waits, the pointer must not move yet; Continue does the same stepping
        // back once the dialog has finished.
        if (rt.suspend_code != 0 || rt.error != 0) return Next::kGo;
    } else {
        OutEndLine(false);
        OutWriteText(false, kNoHelpText, static_cast<int>(sizeof kNoHelpText - 1));
        OutEndLine(false);
        rt.suspend_code = 12;
    }
    // Stepping back to before the statement makes the main loop run it again after the help. In
    // the branch without a name this is done before the wait, since the resume for code 12 only
    // clears the code.
    rt.statement_pointer = js.statement_start - 1;
    rt.io_status = 0;
    return Next::kGo;
}

// Decides what follows an error, and also ends a run when none is set. The order matters: top
// level comes first, then a handler, then the built-in answers to HELP and STOP, so a program's
// own handler can take either of those two before they act.
Next ErrorExit() {
    Runtime& rt = Rt();
    JobsState& js = Js();
    const std::int32_t error = rt.error;
    const bool top_level = rt.current_procedure == 0;
    // At top level errors 1 to 3 are dropped and the run goes on. Inside a procedure only 1 and 2
    // are dropped, and only after the handler search below has found nothing.
    if (top_level && error >= 1 && error <= 3) {
        rt.error = 0;
        return Next::kGo;
    }
    if (top_level || error <= 0) {
        FinalExit();
        return Next::kReturn;
    }
    std::int32_t handler = 0;
    bool catch_all = false;
    // Event errors do not look at the blocks after the statement. Each has its own slot, whose
    // first entry is the handler's index: the second event error reads entry 1 * kEventSlotWords.
    if (error >= kFirstEventError && error <= kLastEventError) {
        // An empty slot is no handler.
        handler = js.event_handlers[(error - kFirstEventError) * kEventSlotWords];
        catch_all = true;
    } else {
        handler = FindHandler(error, &catch_all);
    }
    if (handler > 0) {
        // The handler is not entered yet. What was caught is put aside in the pending fields and
        // wait 6 is set; on that resume Continue enters the handler. The error and status are
        // cleared here so that they do not stand during the wait.
        if (catch_all && ErrorWindowDefined()) {
            RtReportError(1);
            js.pending_handler = handler;
            js.pending_error = error;
            js.pending_status = rt.io_status;
            rt.error = 0;
            rt.io_status = 0;
            rt.suspend_code = 6;
            return Next::kReturn;
        }
        EnterHandler(handler, error, rt.io_status);
        return Next::kGo;
    }
    if (error == kErrHelp) return Help();
    if (error == kErrStop) {
        // With an I/O status of 0 the program is suspended so that it can go on later; any other
        // status gives up all frames instead.
        if (rt.io_status == 0) {
            CpSuspendProgram(true);
        } else {
            while (CpPopFrame()) {
            }
            rt.io_status = 1;
        }
        FinalExit();
        return Next::kReturn;
    }
    if (error < 3) {
        rt.error = 0;
        return Next::kGo;
    }
    // An error that nobody caught leaves StmtRun with rt.error, the procedure and the open blocks
    // still in place, as FinalExit is not called here.
    return Next::kReturn;
}

// Returns from the procedure (a TIME procedure ends its pass instead).
void LeaveProcedure() {
    Runtime& rt = Rt();
    if (SymWord(rt.current_procedure, symw::kProcKind) > 0)
        Execute(Executor::kRateLevel, 2);
    else
        RtReturnFromProcedure();
}

Next Break() {
    Runtime& rt = Rt();
    // The pointer goes back to before the BREAK itself.
    --rt.statement_pointer;
    // At top level BREAK ends the run: going on would meet it again.
    if (rt.current_procedure == 0) return Next::kErrorExit;
    LeaveProcedure();
    // When the return leaves neither a block nor a procedure there is nothing to go on with, so
    // the run ends through ErrorExit.
    return rt.current_record == 0 && rt.current_procedure == 0 ? Next::kErrorExit : Next::kGo;
}

Next End() {
    Runtime& rt = Rt();
    // END closes the innermost open block first; it leaves the procedure only when no block is
    // open.
    if (rt.current_record != 0) {
        const std::int32_t block = rt.current_record;
        const std::int32_t code = Word(block);
        if (code == kJobDoSet) {
            RtLoopStep();
            return Next::kGo;
        }
        // The pointer is put on the block's header first, so that a jump JumpTo refuses leaves it
        // there. The block is also taken off the chain before the jump, which makes the enclosing
        // block the current one for whatever runs next.
        rt.statement_pointer = block;
        rt.current_record = Word(block + kChainWord);
        // Codes above DO IF jump to their word 3. For 17 and 18 that is the loop-back index, where
        // the condition is worked out again; for an ASK block, code 19, the same word is the exit
        // index, so the one jump leaves it.
        if (code > kJobDoIf)
            JumpTo(Word(block + kLoopBackWord));
        else
            JumpTo(LinkEnd(Word(block + kLinkWord)));
        return Next::kGo;
    }
    if (rt.current_procedure != 0) LeaveProcedure();
    return rt.current_record == 0 && rt.current_procedure == 0 ? Next::kErrorExit : Next::kGo;
}

// DO IF, DO UNTIL, DO WHILE: an accumulator of 0 enters the block.
void Block(std::int32_t code) {
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    // IF and WHILE enter on a true condition, UNTIL on a false one, so the truth value is turned
    // round for the first two. A condition of 5 becomes 0 and enters a DO IF, while DO UNTIL keeps
    // the 5 and skips its block.
    if (code != kJobDoUntil) SetAccumReal(AccumReal() == 0.0 ? 1.0 : 0.0);
    if (AccumReal() == 0.0) {
        SetWord(at + kChainWord, rt.current_record);
        rt.current_record = at;
        // The pointer goes to the header's last word: for a block at 50 it is 52 for DO IF, with
        // the body at 53, and 53 for the two loops, with the body at 54.
        rt.statement_pointer = at + (code > kJobDoIf ? 3 : 2);
        return;
    }
    // A skipped block goes to its next part if it has one, otherwise past the construct. With the
    // header at 50, a link word of 20 * 2^19 + 400 = 10486160 has distance 20 and jumps to 70. A
    // link word of 400 has distance 0 and is itself the target.
    const std::int32_t link = Word(at + kLinkWord);
    const std::int32_t distance = LinkDistance(link);
    JumpTo(distance != 0 ? static_cast<std::int64_t>(at) + distance : link);
}

void Expression() {
    Runtime& rt = Rt();
    rt.statement_pointer = Js().statement_start;
    rt.odometer.dims = 0;
    VmRun();
    // The main loop adds one before it reads a statement, so the finished expression gives one
    // back. While the VM waits the pointer is left alone: Continue calls VmRun again and takes
    // this step itself.
    if (rt.suspend_code == 0) --rt.statement_pointer;
}

void DiskList(std::int32_t code) {
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    const std::int32_t n = Word(at + 1);
    // The last item's index must lie in the buffer. The sum is made in 64 bits so that a huge
    // count cannot overflow and pass the test.
    if (n < 0 ||
        static_cast<std::int64_t>(at) + 1 + n >= static_cast<std::int64_t>(rt.code.capacity))
        return RtSetError(kErrBadAddress);
    for (std::int32_t i = 1; i <= n && rt.error == 0; ++i)
        VarDiskOp(code - 10, static_cast<std::uint32_t>(Word(at + 1 + i)));
    // Done even when an item failed, so that the handler search starts after the list. With 3
    // items at 100 the words are 102 to 104 and the pointer ends on 104.
    rt.statement_pointer = at + 1 + n;
}

// READ SEGMENT: a segment named by a variable is looked up on each run.
void ReadSegment() {
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    const std::int32_t name = Word(at + 1);
    // The first run knows a variable by the nonzero word 3. It then stores the name negated and
    // clears word 3, so later runs know it by the sign: name 37 with word 3 set becomes -37 with
    // word 3 at 0.
    const bool by_variable = Word(at + 3) != 0 || name < 0;
    if (rt.error != 0) return;
    std::int32_t variable_name = 0;
    if (by_variable) {
        variable_name = name == INT32_MIN ? name : -std::abs(name);
        const std::uint32_t v = CmpLookupName(-variable_name, kVariableKind);
        const std::int32_t data = v != 0 ? VarDataAddress(v) : 0;
        // The variable's value stands in word 1 only while the segment is read, because SegStoreOp
        // takes its operand from there. It is fetched before the release below.
        if (data > 0) SetWord(at + 1, ValueWord(static_cast<std::uint32_t>(data)));
        SetWord(at + 3, 0);
    }
    VarDiskOp(kDiskRelease, 0);
    rt.statement_pointer = at + 3;
    rt.operand_pointer = static_cast<std::uint32_t>(at) + 1;
    if (rt.error == 0) SegStoreOp(2);
    // Puts the negated name back whether or not the read failed; without this the next run would
    // take the old value for a fixed segment name.
    if (by_variable) SetWord(at + 1, variable_name);
}

// Code 21: the texts from word 1 up to a zero word joined in the line.
void JoinTexts() {
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    rt.line_length = 0;
    rt.read_limit = 0;
    std::int64_t w = at + 1;
    // A failed read also gives 0 and ends the loop, which is why the error is tested again before
    // the pointer moves to the closing zero word.
    for (std::int32_t n; (n = Word(w)) != 0 && rt.error == 0;) {
        if (n < 0) return RtSetError(kErrNotText);
        if (!StmtAppendText(w)) return;
        w += TextOperandWords(n);
    }
    if (rt.error != 0) return;
    rt.line[rt.line_length] = 0;
    rt.statement_pointer = static_cast<std::int32_t>(w);
    CpSaveMainScreen(0);
}

void OpenSegment() {
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    std::int32_t mode = Word(at + 1);
    const std::int32_t n = Word(at + 2);
    if (rt.error != 0) return;
    if (n < 0) return RtSetError(kErrNotText);
    rt.line_length = 0;
    if (!StmtAppendText(at + 2)) return;
    rt.line[rt.line_length] = 0;
    // Four bytes of text fill a word, and one more word follows the text. With 8 bytes, (8 - 1) /
    // 4 + 4 = 5 puts the pointer on at + 5. A variable's text has n = 0; -1 / 4 truncates to 0,
    // which gives at + 4.
    rt.statement_pointer = at + (n - 1) / 4 + 4;
    // This mode opens an existing file like mode 0, but first sets the one-time read-only mark.
    if (mode == kOpenReadOnlyOnce) {
        rt.unit_read_only_once = true;
        mode = 0;
    }
    AddDefaultExtension("xeq");
    SegSessionWords& live = SegLive();
    const int unit = live.segment_unit;
    // Names from an earlier creation are dropped before the attempt and new ones are set only
    // after it succeeds, so a failed open leaves no new file on record.
    live.new_file.clear();
    live.new_file_work.clear();
    const std::string name = rt.line;
    // A new store is created under its work name, and both names are kept in the session.
    const std::string work = SegNewFileWorkName(name);
    const int failed =
        mode == 0 ? UnitOpenBlock(unit, name.c_str()) : UnitCreateBlock(unit, work.c_str());
    // A store that does not open is the statement's error, not a silent one.
    if (failed != 0) return RtSetError(mode == 0 ? kErrStatementFile : kErrCreateFile);
    if (mode != 0) {
        live.new_file = name;
        live.new_file_work = work;
    }
}

Next Stop() {
    Runtime& rt = Rt();
    JobsState& js = Js();
    WorkspaceState& ws = Cs().ws;
    js.ask.command_input = 0;  // the user answers at the keys again
    PpSetInputFile(nullptr, nullptr);
    js.statement_files.clear();
    // Only a stream that the output was redirected to is closed; standard output and the auxiliary
    // console stream are shared and stay open. The target is reset after the close, so that
    // nothing more is written to the closed stream.
    std::FILE* out = rt.out.stream;
    if (rt.out.target == OutTarget::kStream && out != nullptr && out != stdout &&
        out != ConAuxStream())
        std::fclose(out);
    if (rt.out.target != OutTarget::kNone) OutSetTarget(OutTarget::kNone, ConAuxStream());
    // With an outer frame or a suspended program, STOP goes back there and the loop goes on. A
    // suspended program comes before an outer frame.
    if (ws.frame != 0 || ws.suspended[0] > 0) {
        if (js.status_layout) {
            ws.status_lines = 0;
            CpLayoutWindows();
            js.status_layout = false;
        }
        VarDiskOp(kDiskRelease, 0);
        if (ws.suspended[0] > 0)
            CpResumeProgram(true);
        else
            CpPopFrame();
        if (ws.frame == 0) rt.out.echo = 1;
        return Next::kGo;
    }
    RtSetError(kErrStop);
    rt.io_status = 0;
    // With the procedure cleared, ErrorExit takes its top-level path on the next turn and does not
    // reach the part that suspends the program or pops the frames.
    rt.current_procedure = 0;
    return Next::kGo;
}

void Clear() {
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    const std::int32_t n = Word(at + 1);
    if (rt.error != 0) return;
    if (n > 0) {
        if (static_cast<std::int64_t>(at) + 1 + n >= static_cast<std::int64_t>(rt.code.capacity))
            return RtSetError(kErrBadAddress);
        for (std::int32_t i = 1; i <= n && rt.error == 0; ++i) {
            const std::int32_t item = Word(at + 1 + i);
            // A negative item names a set to initialise, a positive one something to release; 0 is
            // passed over. INT32_MIN is left out because it has no positive counterpart.
            if (item < 0 && item != INT32_MIN)
                SetInitMembers(static_cast<std::uint32_t>(-item));
            else if (item > 0)
                VarDiskOp(kDiskRelease, static_cast<std::uint32_t>(item));
        }
        rt.statement_pointer = at + 1 + n;
        return;
    }
    rt.statement_pointer = at + 1;
    // Both values release everything, and -3 closes the file units as well. Any other count that
    // is not positive goes on to the walk over the sets below.
    if (n == kClearAll || n == kClearAllAndUnits) {
        VarDiskOp(kDiskRelease, 0);
        if (n == kClearAllAndUnits) UnitCloseAll();
        return;
    }
    // Every set of the program's chain; a chain that leads outside the
    // symbol table or back on itself ends the walk.
    std::int32_t set = Word(kSetChainWord);
    for (std::uint32_t steps = 0; set > 0 && static_cast<std::uint32_t>(set) < rt.symbols.used &&
                                  steps < rt.symbols.used && rt.error == 0;
         ++steps) {
        SetInitMembers(static_cast<std::uint32_t>(set));
        set = SymChainNext(static_cast<std::uint32_t>(set));
    }
}

void SelectIndirect() {
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    const std::int32_t symbol = Word(at + 1);
    const std::int32_t value = Word(at + 2);
    // The pointer is moved before the checks, so that a failing statement is still passed over
    // when a handler is looked for.
    rt.statement_pointer = at + 2;
    if (rt.error != 0) return;
    if (symbol <= 0 || static_cast<std::uint32_t>(symbol) >= rt.symbols.used)
        return RtSetError(kErrBadAddress);
    SetSymWord(static_cast<std::uint32_t>(symbol), 1, 0);
    SetSymWord(static_cast<std::uint32_t>(symbol), 2, value);
}

// Code 43: the main text window opened for the command line.
Next OpenCommandLine() {
    // Ends the run on purpose with a SuspendCode standing, as FinalExit does not clear it. An
    // attribute of 0 is kept; any other is set to the plain one.
    Runtime& rt = Rt();
    TwnWindow& main = Cs().ws.main_window;
    if (main.attribute != 0) main.attribute = kPlainAttribute;
    TwnOpen(main);
    rt.suspend_code = kSuspendLeave;
    FinalExit();
    return Next::kReturn;
}

// Runs one statement. A case that finishes must leave the pointer on the statement's last word,
// because the main loop adds one to reach the next. A case may set an error and still answer kGo,
// since the loop tests rt.error before it reads another statement.
Next Dispatch(std::int32_t code) {
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    switch (code) {
        case kJobItem:
            OpndResolveTarget(0);
            break;
        case kJobTable:
        case kJobTableAll:
            // The table statement has the words of code 2.
            if (Word(at + 1) == 0) {
                Execute(Executor::kWriteTable);
                break;
            }
            [[fallthrough]];
        case kJobShowTable:
            Execute(Executor::kBrowseTable);
            break;
        case kJobReadVariable:
            Execute(Executor::kReadVariable);
            break;
        case kJobCopy:
            Execute(Executor::kCopy);
            break;
        case kJobSelect:
            Execute(Executor::kSelectOptions);
            break;
        case kJobBreak:
            return Break();
        case kJobSetOperation:
            Execute(Executor::kSetOperation);
            break;
        // These codes do nothing at run time. The pointer stays on the code word, so the word
        // after it is read as the next statement.
        case kJobReturn:
        case kJobDoDecision:
        case kJobTally:
        case kJobDoConfigure:
        case kJob57:
        case kJob58:
            break;
        case kJobReadValues:
            Execute(Executor::kValueList, 1);
            // The value list ends one word too far for the main loop, like the VM; Continue makes
            // the same correction when the list finishes after a wait.
            if (rt.suspend_code == 0) --rt.statement_pointer;
            break;
        case kJobOpenOffline:
            rt.operand_pointer = static_cast<std::uint32_t>(at) + 1;
            RunCommandFile();
            // When the command file has not moved the pointer itself, the statement ends just
            // before the operand pointer.
            if (rt.statement_pointer == at)
                rt.statement_pointer = static_cast<std::int32_t>(rt.operand_pointer) - 1;
            break;
        case kJobExpression:
            Expression();
            break;
        case kJobReadDisk:
        case kJobWriteDisk:
            DiskList(code);
            break;
        case kJobReadSegment:
            ReadSegment();
            break;
        case kJobDoIf:
        case kJobDoUntil:
        case kJobDoWhile:
            Block(code);
            break;
        case kJobAsk:
            Execute(Executor::kAsk);
            break;
        case kJobAskContinue:
            rt.suspend_code = 11;
            break;
        case kJobDefineDecision:
            JoinTexts();
            break;
        case kJobWrite:
            Execute(Executor::kWriteText);
            break;
        case kJobPlot:
            Execute(Executor::kChartSetup, 0);
            // Leaves at once, because the next line would otherwise draw a chart whose setup had
            // failed.
            if (rt.error != 0) return Next::kErrorExit;
            Execute(Executor::kChartDraw);
            break;
        case kJobSelectIndirect:
            SelectIndirect();
            break;
        case kJobSort:
            Execute(Executor::kSort);
            break;
        case kJobStop:
            return Stop();
        case kJobClear:
            Clear();
            break;
        case kJobDoSet:
        case kJobLoopStep:
        case kJobSelectIf:
            RtLoopStep();
            break;
        case kJobWriteValue:
        case kJobReadValue:
            rt.statement_pointer = at + 2;
            rt.operand_pointer = static_cast<std::uint32_t>(at) + 1;
            SegStoreOp(code == kJobWriteValue ? 3 : 4);
            break;
        case kJobOpenSegment:
            OpenSegment();
            break;
        case kJobDialog:
            Execute(Executor::kDialog);
            break;
        case kJobMenu:
            Execute(Executor::kMenu);
            break;
        case kJobWriteMenu:
            // [36][menu][field list]: the page reads its fields there.
            rt.statement_pointer = at + 2;
            rt.operand_pointer = static_cast<std::uint32_t>(at) + 2;
            RtFillTextPage(static_cast<std::uint32_t>(Word(at + 1)));
            break;
        case kJobSelectData:
            Execute(Executor::kSelectDataOrIndex);
            break;
        case kJobStatistics:
            Execute(Executor::kStatistics);
            break;
        case kJobRun:
            if (Word(at + 1) < 5) {
                if (StmtExecuteFile() == 1) return Next::kErrorExit;
            } else {
                Execute(Executor::kRegisterExternal);
            }
            break;
        case kJobDecode:
            Execute(Executor::kDecodeRecord);
            break;
        case kJobLoad:
            rt.statement_pointer = at + 1;
            break;
        case kJobStopVornate:
            return OpenCommandLine();
        case kJobRate:
        case kJobLevel:
            rt.statement_pointer = at + 1;
            // The difference is the executor's argument: 46 - 46 = 0 for RATE and 47 - 46 = 1 for
            // LEVEL.
            Execute(Executor::kRateLevel, code - kJobRate);
            break;
        case kJobTime:
            Execute(Executor::kSetTime);
            break;
        case kJobAdd:
            OpndResolveTarget(1);
            break;
        case kJobEnd:
            return End();
        case kJobSubsystem:
            Execute(Executor::kTwdExecute);
            break;
        case kJobInputDisk:
            rt.statement_pointer = at + 4;
            VarDiskOp(Word(at + 1) + 5, static_cast<std::uint32_t>(Word(at + 2)));
            break;
        case kJobSortFile:
            Execute(Executor::kSortFile);
            break;
        case kJobAddUnit:
            Execute(Executor::kAddUnitEntry);
            break;
        case kJob59:
            rt.statement_pointer = at + 6;
            break;
        default:
            RtSetError(kErrIllegalStatement);
            break;
    }
    return Next::kGo;
}

// Step 5 of the main loop; kGo to dispatch the statement.
Next ApplyRunMode() {
    Runtime& rt = Rt();
    JobsState& js = Js();
    if (rt.current_procedure == 0) return Next::kGo;
    if (js.run_mode == kRunYieldToQueue) {
        if (CnvPeekInput() == 0) return Next::kGo;
        // The statement has not run yet. Its index stays in statement_start, and the resume for
        // this code dispatches it from there.
        rt.suspend_code = kSuspendYield;
        StmtPostContinue();
        return Next::kReturn;
    }
    if (js.run_mode == kRunStepArmed) {
        // An armed step lets this one statement through and changes the mode, so that the next
        // statement is judged by the tests below.
        js.run_mode = kRunStepping;
        return Next::kGo;
    }
    if (js.run_mode > 0) {
        // The program is kept to go on at this statement.
        rt.statement_pointer = js.statement_start - 1;
        CpSuspendProgram(false);
        // Armed again, so that the statement passes when the program goes on; otherwise it would
        // be suspended at the same place each time.
        js.run_mode = kRunStepArmed;
        FinalExit();
        return Next::kReturn;
    }
    return Next::kGo;
}

// The main loop, steps 1-6.
void MainLoop() {
    Runtime& rt = Rt();
    JobsState& js = Js();
    for (;;) {
        // Tested before anything else, so a statement that began to wait ends StmtRun on the next
        // turn with its words and pointer untouched.
        if (rt.suspend_code != 0) return;
        rt.odometer.dims = 0;
        Next next = Next::kGo;
        // An error is dealt with on the turn after the statement that raised it, while
        // statement_start still names that statement; retry and HELP depend on this.
        if (rt.error != 0) {
            next = ErrorExit();
        } else {
            ++rt.statement_pointer;
            js.statement_start = rt.statement_pointer;
            next = ApplyRunMode();
            if (next == Next::kGo) {
                const std::int32_t code = Word(js.statement_start);
                // Reading the code word may itself fail when the pointer has run past the buffer.
                // The 0 it then gives must not be dispatched.
                if (rt.error == 0) next = Dispatch(code);
            }
        }
        if (next == Next::kErrorExit) next = ErrorExit();
        if (next == Next::kReturn) return;
    }
}

// After an executor continued on a resume: one that is not built leaves
// nothing to wait for.
void AfterContinue() {
    Runtime& rt = Rt();
    // With the code still set the main loop would return at once, and error 533 would not reach
    // ErrorExit.
    if (rt.error == kErrNotAvailable) rt.suspend_code = 0;
}

// Continues the wait that the SuspendCode names; false when StmtRun returns.
bool Continue() {
    Runtime& rt = Rt();
    JobsState& js = Js();
    const int code = rt.suspend_code;
    // The executors are called with the SuspendCode still set, as they use it to see that they are
    // going on. The cases that need no executor clear it themselves. A new wait also answers true:
    // the main loop sees the code and returns.
    switch (StmtResumeOf(code).how) {
        case kReturn:
            return false;
        case kErrorWindow:
            RtReportError(1);
            rt.suspend_code = 0;
            // The error is set again just before EnterHandler, which clears it when it matches the
            // one caught. With no pending handler the wait simply ends and the program goes on.
            if (js.pending_handler > 0) {
                rt.error = js.pending_error;
                EnterHandler(js.pending_handler, js.pending_error, js.pending_status);
            }
            js.pending_handler = js.pending_error = js.pending_status = 0;
            return true;
        case kWriteText:
            Execute(Executor::kWriteText);
            break;
        case kBrowseTable:
            Execute(Executor::kBrowseTable);
            break;
        case kAskContinue:
            rt.suspend_code = 0;
            OutEmitLine();
            return true;
        case kHelpShown:
            rt.suspend_code = 0;
            return true;
        case kReadVariable:
            Execute(Executor::kReadVariable);
            break;
        case kSelectData:
            Execute(Executor::kSelectDataOrIndex);
            break;
        case kAsk:
            Execute(Executor::kAsk);
            break;
        case kValueList:
            Execute(Executor::kValueList, 1);
            if (rt.suspend_code == 0) --rt.statement_pointer;
            break;
        case kMenu:
            Execute(Executor::kMenu);
            break;
        case kDialogRun:
            Execute(Executor::kDialogRun, rt.io_status);
            // A finished help dialog goes back to the statement that asked for help, as Help does
            // when the dialog ends without waiting.
            if (rt.suspend_code == 0 && rt.error == 0) {
                rt.statement_pointer = js.statement_start - 1;
                rt.io_status = 0;
            }
            break;
        case kDialog:
            Execute(Executor::kDialog);
            break;
        case kInterpreter:
            VmRun();
            if (rt.suspend_code == 0) --rt.statement_pointer;
            break;
        case kRedispatch: {
            rt.suspend_code = 0;
            // The statement is dispatched directly instead of through the main loop, which would
            // look at the input queue again. So each yield runs at least one statement, even while
            // messages keep coming.
            rt.statement_pointer = js.statement_start;
            const std::int32_t statement = Word(js.statement_start);
            Next next = rt.error == 0 ? Dispatch(statement) : Next::kGo;
            if (next == Next::kErrorExit) next = ErrorExit();
            return next != Next::kReturn;
        }
    }
    AfterContinue();
    return true;
}

}  // namespace

std::int32_t StmtWord(std::int64_t at) {
    if (at < 0 || at >= static_cast<std::int64_t>(Rt().code.capacity)) {
        RtSetError(kErrBadAddress);
        return 0;
    }
    return CodeWord(static_cast<std::uint32_t>(at));
}

bool StmtAppendText(std::int64_t at) {
    Runtime& rt = Rt();
    const std::int32_t n = StmtWord(at);
    // An empty line counts as starting after the default text, whose length is cut at the line
    // size in case it has no closing zero.
    const int start = rt.line_length > 0 ? rt.line_length
                                         : static_cast<int>(strnlen(rt.default_text, kLineBytes));
    if (rt.error != 0) return false;
    // A fixed text gives its length beforehand and is refused before a byte is added. With a line
    // size of L, a start of L - 3 takes 3 more bytes but not 4.
    if (n > 0 && start + n > kLineBytes) {
        RtSetError(kErrTextsTooLong);
        return false;
    }
    OpndAppendText(static_cast<std::uint32_t>(at));
    if (rt.error != 0) return false;
    // A variable's text is cut at the line's end: a full line may have lost
    // some of it.
    if (n == 0 && rt.read_limit - 1 >= kLineBytes) {
        RtSetError(kErrTextsTooLong);
        return false;
    }
    // read_limit stands one past the text, so a limit of 16 means a line of 15 bytes. The next
    // call appends from there.
    rt.line_length = rt.read_limit - 1;
    return true;
}

// Run mode 4 gave way to pending window messages: the main window hands the
// session back once they are served.
void StmtPostContinue() {
    const SessionRecord* session = SessCurrent();
    const HWND main = CnvWindowOf(0);
    if (session == nullptr || main == 0) return;
    // The message carries the session's handle, not its address: StmtContinueSession looks it up
    // again and does nothing if the session has gone by then.
    PostMessage(main, kWndContinueSession, static_cast<WPARAM>(session->handle), 0);
}

StmtResume StmtResumeOf(int code) {
    // A code outside the table counts as a wait that StmtRun does not continue itself.
    if (code < 0 || code > kSuspendYield) return {kReturn, 0};
    return kResume[code];
}

void StmtRun() {
    Runtime& rt = Rt();
    // To start a program, the caller leaves the pointer one before the first statement and no
    // SuspendCode. With a code set, the wait is continued first, and the main loop follows only if
    // Continue allows it.
    if (rt.suspend_code != 0 && !Continue()) return;
    MainLoop();
}

void StmtContinueSession(std::uint32_t session) {
    SessionRecord* record = SessFind(session);
    if (record == nullptr || !record->context) return;
    // The paints the program gave way to go first.
    MSG msg;
    // PeekMessage does not take WM_PAINT off the queue, even with PM_REMOVE; it comes back until
    // the window has validated its area. Hence the fixed number of turns instead of a loop until
    // none is left.
    for (int i = 0; i < kPaintsServed && PeekMessage(&msg, 0, WM_PAINT, WM_PAINT, PM_REMOVE); ++i)
        DispatchMessage(&msg);
    SessActivate(record);
    Runtime& rt = Rt();
    // A message that comes when the session no longer stands at a yield must not push on some
    // other wait.
    if (rt.event_word != kSuspendYield) return;  // already continued
    SessPumpEvents();
}
