// The statement dispatcher on hand-assembled programs, run by the real
// StmtRun and the real interpreter.
#include "jobs/dispatch/stmt_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/input/preprocessor.h"
#include "compiler/session/frames.h"
#include "compiler/tests/test_console.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "host/display/paint.h"
#include "host/display/windows.h"
#include "host/tests/temp_dir.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/tests/statement_asm.h"
#include "platform/console/console.h"
#include "platform/tests/validating_window.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/segments/segment_store.h"

namespace {

std::uint32_t g_ask = 0;

// What the executors installed by a test saw.
struct Calls {
    std::vector<Executor> executors;
    std::vector<int> arguments;
    int raised = 0;
};
Calls g_calls;

template <Executor E>
void Record(int argument) {
    g_calls.executors.push_back(E);
    g_calls.arguments.push_back(argument);
    Rt().suspend_code = 0;
}

// Stands for a statement that fails: [38][error][times][runs]: its first
// `times` runs set the error (and I/O status 9); word 3 counts its runs.
void Raise(int) {
    Runtime& rt = Rt();
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    rt.statement_pointer = static_cast<std::int32_t>(at) + 3;
    const std::int32_t runs = CodeWord(at + 3);
    AreaPut(rt.code, at + 3, runs + 1);
    ++g_calls.raised;
    if (runs < CodeWord(at + 2)) {
        rt.error = CodeWord(at + 1);
        rt.io_status = 9;
    }
}

class StmtRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearExecutors();
        g_calls = Calls();
        JobExecutors()[static_cast<std::size_t>(Executor::kStatistics)] = Raise;
        screen_.Install();
    }
    void TearDown() override { ClearExecutors(); }
    static void ClearExecutors() {
        for (std::size_t i = 0; i < static_cast<std::size_t>(Executor::kCount); ++i)
            JobExecutors()[i] = nullptr;
    }
    // Every executor records its calls.
    static void RecordAll() {
        ExecutorFunction* t = JobExecutors();
        t[0] = Record<Executor::kBrowseTable>;
        t[1] = Record<Executor::kReadVariable>;
        t[2] = Record<Executor::kCopy>;
        t[3] = Record<Executor::kSelectOptions>;
        t[4] = Record<Executor::kSetOperation>;
        t[5] = Record<Executor::kValueList>;
        t[6] = Record<Executor::kAsk>;
        t[7] = Record<Executor::kWriteText>;
        t[8] = Record<Executor::kChartSetup>;
        t[9] = Record<Executor::kChartDraw>;
        t[10] = Record<Executor::kSort>;
        t[11] = Record<Executor::kDialog>;
        t[12] = Record<Executor::kMenu>;
        t[13] = Record<Executor::kSelectDataOrIndex>;
        t[14] = Record<Executor::kStatistics>;
        t[15] = Record<Executor::kRegisterExternal>;
        t[16] = Record<Executor::kDecodeRecord>;
        t[17] = Record<Executor::kRateLevel>;
        t[18] = Record<Executor::kSetTime>;
        t[19] = Record<Executor::kTwdExecute>;
        t[20] = Record<Executor::kSortFile>;
        t[21] = Record<Executor::kAddUnitEntry>;
        t[22] = Record<Executor::kDialogRun>;
        t[23] = Record<Executor::kWriteUnitsTemp>;
        t[24] = Record<Executor::kWriteTable>;
        static_assert(static_cast<std::size_t>(Executor::kCount) == 25);
    }
    std::string Screen() const { return screen_.Screen(); }

    // A value-area cell for a variable of the test.
    std::uint32_t Cell(int i) { return 200 + static_cast<std::uint32_t>(i); }
    std::int32_t At(std::uint32_t cell) { return ValueWord(cell); }

    // Runs the program from `first` at top level.
    void RunTop(std::uint32_t first) {
        rt->statement_pointer = static_cast<std::int32_t>(first) - 1;
        StmtRun();
    }
    // A procedure whose body starts at `first`, run as the current one.
    std::uint32_t RunProcedure(std::uint32_t first) {
        const std::uint32_t p = syms.Record("proc", 8);
        SetSymWord(p, symw::kProcEntry, static_cast<std::int32_t>(first));
        rt->current_procedure = p;
        rt->statement_pointer = static_cast<std::int32_t>(first) - 1;
        StmtRun();
        return p;
    }

    // Blocks three deep: a DO WHILE holding a DO IF with an ELSE IF and an
    // ELSE holding a DO UNTIL; a statement before each pass may make a
    // paint pending (code 55). Ends with i 60, s 19, t 140, u 63.
    std::uint32_t NestedProgram() {
        const std::uint32_t i = Cell(0), s = Cell(1), t = Cell(2), u = Cell(3), j = Cell(4);
        const std::uint32_t first = p.Set(i, 0);
        p.Set(s, 0);
        p.Set(t, 0);
        p.Set(u, 0);
        p.While(p.Less(i, 60));
        p.Raw(kJobSortFile, {0});
        p.Add(i, 1);
        p.If(p.Less(i, 20));
        p.Add(s, 1);
        p.ElseIf(p.Less(i, 40));
        p.Add(t, 7);
        p.Else();
        p.Set(j, 0);
        p.Until(p.AtLeast(j, 3));
        p.Add(j, 1);
        p.Add(u, 1);
        p.End();
        p.End();
        p.End();
        p.Finish();
        return first;
    }
    rtasm::TestRuntime rt;
    rtasm::Symbols syms;
    jasm::Program p;
    cmptest::TestConsole screen_;
};

// ---- T1: control flow ----

struct IfCase {
    const char* what;
    int parts;  // 1: no ELSE; 2: one ELSE (conditional or not); 3: two
    bool last_unconditional;
    std::int32_t x;
    std::int32_t branch;  // which part runs (1..parts), 0 none
};

TEST_F(StmtRunTest, DoIfRunsTheOnePartWhoseConditionHolds) {
    const IfCase cases[] = {
        {"no ELSE, true", 1, false, 1, 1},    {"no ELSE, false", 1, false, 9, 0},
        {"ELSE, first", 2, true, 1, 1},       {"ELSE, second", 2, true, 9, 2},
        {"ELSE IF, neither", 2, false, 9, 0}, {"ELSE IF, second", 2, false, 5, 2},
        {"two ELSE, first", 3, true, 1, 1},   {"two ELSE, second", 3, true, 5, 2},
        {"two ELSE, third", 3, true, 9, 3},   {"two ELSE IF, none", 3, false, 9, 0},
    };
    for (const IfCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t x = Cell(0), trace = Cell(1);
        SetValueWord(x, c.x);
        SetValueWord(trace, 0);
        const std::uint32_t first = p.code.Word(0) + 1;  // a gap word before the program
        p.Visit(trace, 7);
        p.If(p.Less(x, 3));
        p.Visit(trace, 1);
        if (c.parts >= 2) {
            if (c.parts == 2 && c.last_unconditional)
                p.Else();
            else
                p.ElseIf(p.Less(x, 7));
            p.Visit(trace, 2);
        }
        if (c.parts == 3) {
            if (c.last_unconditional)
                p.Else();
            else
                p.ElseIf(p.Less(x, 8));
            p.Visit(trace, 3);
        }
        p.End();
        p.Visit(trace, 8);
        p.Finish();
        RunTop(first);
        EXPECT_EQ(rt->error, 0);
        EXPECT_EQ(At(trace), c.branch == 0 ? 78 : 700 + c.branch * 10 + 8);
        EXPECT_EQ(rt->current_record, 0) << "the chain is empty after the run";
        EXPECT_EQ(rt->suspend_code, 0);
    }
}

TEST_F(StmtRunTest, LoopsRunTheirBodyUntilTheConditionSaysStop) {
    const std::uint32_t i = Cell(0), n = Cell(1);
    SetValueWord(i, 0);
    SetValueWord(n, 0);
    const std::uint32_t first = p.Set(i, 0);
    p.While(p.Less(i, 4));  // DO WHILE i < 4
    p.Add(i, 1);
    p.Add(n, 1);
    p.End();
    p.Until(p.AtLeast(i, 10));  // DO UNTIL i >= 10
    p.Add(i, 3);
    p.End();
    p.While(p.Less(i, 0));  // never entered
    p.Add(n, 100);
    p.End();
    p.Finish();
    RunTop(first);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(At(n), 4);
    EXPECT_EQ(At(i), 10) << "4, then 7, 10";
    EXPECT_EQ(rt->current_record, 0);
}

// Three levels: a WHILE holding an IF with an ELSE IF and an ELSE holding
// an UNTIL.
TEST_F(StmtRunTest, BlocksNestThreeDeep) {
    JobExecutors()[static_cast<std::size_t>(Executor::kSortFile)] = [](int) {
        Rt().statement_pointer = Js().statement_start + 1;
    };
    const std::uint32_t first = NestedProgram();
    RunProcedure(first);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(At(Cell(0)), 60);
    EXPECT_EQ(At(Cell(1)), 19) << "i = 1 .. 19";
    EXPECT_EQ(At(Cell(2)), 140) << "i = 20 .. 39";
    EXPECT_EQ(At(Cell(3)), 63) << "i = 40 .. 60: three passes each";
    EXPECT_EQ(rt->current_record, 0);
    EXPECT_EQ(rt->current_procedure, 0u);
}

// Entering a DO IF leaves the pointer on its header's last word, a DO WHILE
// on its fourth; a false DO IF without ELSE jumps to its end index.
TEST_F(StmtRunTest, TheStatementPointerLandsOnEachHeadersLastWord) {
    const std::uint32_t x = Cell(0);
    SetValueWord(x, 0);
    p.Statement(jasm::Program::Constant(1));
    const std::uint32_t if_header = p.Raw(kJobDoIf, {0, 0});
    p.Statement(jasm::Program::Constant(1));
    const std::uint32_t while_header = p.Raw(kJobDoWhile, {0, 0, 0});
    // Run the two headers one at a time: the statement after each one is an
    // illegal code, which stops the run where the pointer stood.
    p.Raw(kJobIllegal);
    rt->current_procedure = syms.Record("proc", 8);
    rt->statement_pointer = static_cast<std::int32_t>(if_header) - 1;
    SetAccumReal(1.0);
    StmtRun();
    EXPECT_EQ(rt->error, kErrIllegalStatement);
    EXPECT_EQ(rt->current_record, static_cast<std::int32_t>(while_header));
    EXPECT_EQ(CodeWord(while_header + 1), static_cast<std::int32_t>(if_header))
        << "the inner block links to the outer";
    EXPECT_EQ(rt->statement_pointer, static_cast<std::int32_t>(while_header) + 4)
        << "on the illegal statement";
    EXPECT_EQ(Js().statement_start, static_cast<std::int32_t>(while_header) + 4);
}

TEST_F(StmtRunTest, IllegalStatementCodesGive537) {
    for (const std::int32_t code : {0, 45, 60, -3}) {
        SCOPED_TRACE(code);
        rt->error = 0;
        const std::uint32_t at = p.Raw(code);
        p.Finish();
        RunProcedure(at);
        EXPECT_EQ(rt->error, kErrIllegalStatement);
        EXPECT_EQ(rt->statement_pointer, static_cast<std::int32_t>(at));
    }
}

// WRITE of a table (mode 0) has an executor of its own; BROWSE (below 0)
// and EDIT (above) go to the browser. The table statement (44) has the
// same words and goes the same way; SHOW (14) always browses.
TEST_F(StmtRunTest, TableStatementsGoToTheirExecutorByMode) {
    RecordAll();
    const struct {
        JobCode code;
        std::int32_t mode;
        Executor executor;
    } cases[] = {
        {kJobTable, -1, Executor::kBrowseTable},     {kJobTable, 0, Executor::kWriteTable},
        {kJobTable, 1, Executor::kBrowseTable},      {kJobTableAll, -1, Executor::kBrowseTable},
        {kJobTableAll, 0, Executor::kWriteTable},    {kJobTableAll, 2, Executor::kBrowseTable},
        {kJobShowTable, -1, Executor::kBrowseTable}, {kJobShowTable, 0, Executor::kBrowseTable},
    };
    for (const auto& [code, mode, executor] : cases) {
        SCOPED_TRACE(std::to_string(code) + " mode " + std::to_string(mode));
        g_calls = Calls();
        rt->error = 0;
        const std::uint32_t at = p.Raw(code, {mode, 0, 0, 0});
        p.Finish();
        RunTop(at);
        ASSERT_FALSE(g_calls.executors.empty());
        EXPECT_EQ(g_calls.executors.front(), executor);
    }
}

// ---- T2: handler selection ----

// [38 error times 0]: fails `times` times with `error`.
std::uint32_t Fail(jasm::Program& p, std::int32_t error, std::int32_t times = 1) {
    return p.Raw(kJobStatistics, {error, times, 0});
}

struct HandlerCase {
    const char* what;
    std::int32_t error;
    std::int32_t handled;  // the third handler's error; 0 catches all
    std::int32_t retry;    // its word 4 before
    std::int32_t trace;    // statements visited
    int raised;            // runs of the failing statement
    std::int32_t word4;    // its word 4 after
};

TEST_F(StmtRunTest, AnErrorEntersTheFirstHandlerThatCatchesIt) {
    const HandlerCase cases[] = {
        {"its own handler, retried", 555, 555, 0, 145, 2, 1},
        {"a catch-all", 555, 0, 0, 145, 2, 1},
        {"error 2 never retries", 2, 1, 0, 145, 1, 0},
        {"a negative retry word is kept", 555, 555, -1, 145, 1, -1},
        {"no handler: the error stays", 555, 600, 0, 1, 1, 0},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls = Calls();
        rt->error = 0;
        rt->io_status = 0;
        rt->current_record = 0;
        const std::uint32_t trace = Cell(0);
        SetValueWord(trace, 0);
        const std::uint32_t first = p.Visit(trace, 1);
        const std::uint32_t failing = Fail(p, c.error);
        p.Handler(537);
        p.Visit(trace, 2);
        p.End();
        p.Handler(600 + (c.handled == 600 ? 1 : 0));
        p.Visit(trace, 2);
        p.End();
        const std::uint32_t handler = p.Handler(c.handled, c.retry);
        p.Visit(trace, 4);
        p.End();
        p.Visit(trace, 5);
        p.Finish();
        RunProcedure(first);
        EXPECT_EQ(At(trace), c.trace);
        EXPECT_EQ(g_calls.raised, c.raised);
        EXPECT_EQ(CodeWord(handler + 4),
                  c.word4 == 1 ? static_cast<std::int32_t>(failing) - 1 : c.word4)
            << "the retry point";
        if (c.trace == 1) {
            EXPECT_EQ(rt->error, c.error) << "left for the caller";
            EXPECT_EQ(CodeWord(handler + 5), 0);
            continue;
        }
        EXPECT_EQ(rt->error, 0);
        EXPECT_EQ(CodeWord(handler + 5), c.error) << "the error caught";
        EXPECT_EQ(CodeWord(handler + 6), 9) << "the I/O status caught";
        EXPECT_EQ(rt->io_status, 0);
        EXPECT_EQ(rt->current_record, 0);
        EXPECT_EQ(rt->current_procedure, 0u);
    }
}

// At top level errors 1-3 are passed over; another ends the run with the
// error standing and the chain cleared.
TEST_F(StmtRunTest, AtTopLevelAnErrorEndsTheRunWithTheChainCleared) {
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t first = p.Visit(trace, 1);
    Fail(p, 3);
    p.Visit(trace, 2);
    p.While(jasm::Program::Constant(1));
    Fail(p, 555);
    p.Visit(trace, 9);
    p.End();
    p.Finish();
    RunTop(first);
    EXPECT_EQ(rt->error, 555);
    EXPECT_EQ(At(trace), 12);
    EXPECT_EQ(rt->current_record, 0) << "the open loop was dropped";
    EXPECT_EQ(rt->current_procedure, 0u);
}

// A catch-all handler with an error window defined shows the error and
// waits for a key (6); the error word stays clear meanwhile, so that the
// command loop does not report it again; the key enters the handler.
TEST_F(StmtRunTest, ACatchAllShowsTheErrorInItsWindowFirst) {
    rt->error_window.left = 2;
    rt->error_window.top = 2;
    rt->error_window.right = 60;
    rt->error_window.bottom = 12;
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t first = Fail(p, 555);
    const std::uint32_t handler = p.Handler(0);
    p.Visit(trace, 4);
    p.End();
    p.Finish();
    RunProcedure(first);
    EXPECT_EQ(rt->suspend_code, 6);
    EXPECT_EQ(rt->error, 0);
    EXPECT_NE(Screen().find("555"), std::string::npos) << Screen();
    EXPECT_EQ(At(trace), 0);
    StmtRun();
    EXPECT_EQ(rt->suspend_code, 0);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(At(trace), 4);
    EXPECT_EQ(CodeWord(handler + 5), 555);
    EXPECT_EQ(CodeWord(handler + 6), 9);
    EXPECT_EQ(Screen().find("555"), std::string::npos) << "the window taken down\n" << Screen();
}

// The event errors 71-75 take their slot's handler; an empty slot is none.
TEST_F(StmtRunTest, EventErrorsTakeTheirSlotsHandlerAndAnEmptySlotIsNone) {
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t first = Fail(p, 73, 2);
    p.Visit(trace, 1);
    p.Finish();
    const std::uint32_t handler = p.Handler(0);
    p.Visit(trace, 7);
    p.End();
    p.Finish();
    RunProcedure(first);
    EXPECT_EQ(rt->error, 73) << "no slot, no handler";
    EXPECT_EQ(At(trace), 0);
    rt->error = 0;
    g_calls = Calls();
    Js().event_handlers[(73 - 71) * 3] = static_cast<std::int32_t>(handler);
    RunProcedure(first);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(At(trace), 71) << "the handler, then the retried statement";
}

// ---- T3: resume routing ----

// The input modes of the routing table are the session step's.
TEST_F(StmtRunTest, TheResumeTableAgreesWithTheSessionStepsInputModes) {
    for (int code = 0; code <= kSuspendYield; ++code)
        EXPECT_EQ(StmtResumeOf(code).input_mode, ModeOfSuspend(code)) << "code " << code;
}

struct RouteCase {
    std::vector<int> codes;
    std::vector<Executor> called;  // empty: none
    int argument;
};

TEST_F(StmtRunTest, EachSuspendCodeIsContinuedByItsExecutor) {
    using enum Executor;
    const RouteCase cases[] = {
        {{8}, {kWriteText}, 0},
        {{9, 13, 14}, {kBrowseTable}, 0},
        {{15}, {kReadVariable}, 0},
        {{16}, {kSelectDataOrIndex}, 0},
        {{17}, {kAsk}, 0},
        {{18, 19}, {kValueList}, 1},
        {{21, 22, 23, 26, 33}, {kMenu}, 0},
        {{24, 30}, {kDialogRun}, 5},
        {{25, 31}, {kDialog}, 0},
    };
    RecordAll();
    const std::uint32_t trace = Cell(0);
    for (const RouteCase& c : cases) {
        for (const int code : c.codes) {
            SCOPED_TRACE(code);
            g_calls = Calls();
            SetValueWord(trace, 0);
            // The waiting statement, then the rest of the program.
            const std::uint32_t waiting = p.Raw(kJobReturn);
            p.Visit(trace, 2);
            p.Finish();
            rt->current_procedure = 0;
            Js().statement_start = static_cast<std::int32_t>(waiting);
            rt->statement_pointer = static_cast<std::int32_t>(waiting);
            rt->io_status = 5;
            rt->suspend_code = code;
            StmtRun();
            EXPECT_EQ(g_calls.executors, c.called);
            EXPECT_EQ(g_calls.arguments, std::vector<int>{c.argument});
            EXPECT_EQ(rt->suspend_code, 0);
            EXPECT_EQ(rt->error, 0);
            // A HELP dialog runs its statement again: the waiting one.
            EXPECT_EQ(At(trace), 2);
        }
    }
}

// Codes 0-5, those continued elsewhere and 63 and up return at once.
TEST_F(StmtRunTest, CodesContinuedElsewhereReturnAtOnce) {
    RecordAll();
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t first = p.Visit(trace, 1);
    p.Finish();
    std::vector<int> codes = {1, 2, 3, 4, 5, 7, 10, 20, 28, 32, 63, 64, 1000, -1};
    for (int code = 37; code <= 61; ++code)
        codes.push_back(code);
    for (const int code : codes) {
        SCOPED_TRACE(code);
        rt->statement_pointer = static_cast<std::int32_t>(first) - 1;
        rt->suspend_code = code;
        StmtRun();
        EXPECT_EQ(rt->suspend_code, code);
        EXPECT_EQ(rt->statement_pointer, static_cast<std::int32_t>(first) - 1);
        EXPECT_TRUE(g_calls.executors.empty());
        EXPECT_EQ(At(trace), 0);
    }
}

// 18 and 19 (and statement code 9) leave the pointer less 1 once the value
// list is complete: the statement the executor ended on runs next. Here
// that is ASK CONTINUE, which waits with 11.
TEST_F(StmtRunTest, ACompletedValueListGoesOnAtTheWordItEndedOn) {
    RecordAll();
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t ask = p.Raw(kJobAskContinue);
    p.Visit(trace, 2);
    p.Finish();
    JobExecutors()[static_cast<std::size_t>(Executor::kValueList)] = [](int) {
        Rt().suspend_code = 0;
        Rt().statement_pointer = static_cast<std::int32_t>(g_ask);
    };
    g_ask = ask;
    const std::uint32_t read = p.Raw(kJobReadValues);
    for (const int code : {18, 19, 0}) {
        SCOPED_TRACE(code);
        SetValueWord(trace, 0);
        rt->suspend_code = code;
        // Code 0: statement code 9 run afresh.
        if (code == 0) rt->statement_pointer = static_cast<std::int32_t>(read) - 1;
        StmtRun();
        EXPECT_EQ(rt->suspend_code, 11) << "ASK CONTINUE ran";
        EXPECT_EQ(At(trace), 0);
    }
}

// 62: the statement at the statement start runs again, the pointer not
// advanced first.
TEST_F(StmtRunTest, AYieldDispatchesTheSameStatementAgain) {
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t first = p.Visit(trace, 1);
    p.Visit(trace, 2);
    p.Finish();
    Js().statement_start = static_cast<std::int32_t>(first);
    rt->statement_pointer = static_cast<std::int32_t>(first);
    rt->suspend_code = kSuspendYield;
    StmtRun();
    EXPECT_EQ(rt->suspend_code, 0);
    EXPECT_EQ(At(trace), 12);
}

// 11 (ASK CONTINUE) and 12 (after the HELP text) go on with the next
// statement.
TEST_F(StmtRunTest, AKeyAfterAskContinueOrTheHelpTextGoesOn) {
    const std::uint32_t trace = Cell(0);
    const std::uint32_t ask = p.Raw(kJobAskContinue);
    p.Visit(trace, 2);
    p.Finish();
    for (const int code : {11, 12}) {
        SCOPED_TRACE(code);
        SetValueWord(trace, 0);
        rt->statement_pointer = static_cast<std::int32_t>(ask) - 1;
        StmtRun();
        EXPECT_EQ(rt->suspend_code, 11);
        EXPECT_EQ(At(trace), 0);
        rt->suspend_code = code;
        StmtRun();
        EXPECT_EQ(rt->suspend_code, 0);
        EXPECT_EQ(At(trace), 2);
    }
}

// ---- T4: HELP and RUN ----

TEST_F(StmtRunTest, HelpWithoutADialogShowsItsTextAndRunsTheStatementAgain) {
    for (const char* name : {"", " help"}) {
        SCOPED_TRACE(name);
        Js().help_name = name;
        g_calls = Calls();
        const std::uint32_t trace = Cell(0);
        SetValueWord(trace, 0);
        const std::uint32_t first = p.Visit(trace, 1);
        const std::uint32_t failing = Fail(p, kErrHelp);
        p.Visit(trace, 2);
        p.Finish();
        rt->io_status = 4;
        RunProcedure(first);
        EXPECT_EQ(rt->suspend_code, 12);
        EXPECT_EQ(rt->error, 0);
        EXPECT_EQ(rt->io_status, 0);
        EXPECT_EQ(rt->statement_pointer, static_cast<std::int32_t>(failing) - 1);
        const std::string screen = Screen();
        EXPECT_NE(screen.find("\nThere is no HELP available for this request\n"), std::string::npos)
            << screen;
        EXPECT_EQ(std::string(kNoHelpText).size(), 43u);
        StmtRun();
        EXPECT_EQ(g_calls.raised, 2) << "the statement ran again";
        EXPECT_EQ(At(trace), 12);
    }
}

TEST_F(StmtRunTest, HelpWithADialogRunsIt) {
    RecordAll();
    JobExecutors()[static_cast<std::size_t>(Executor::kStatistics)] = Raise;
    Js().help_name = "helpdlg";
    const std::uint32_t first = Fail(p, kErrHelp);
    p.Finish();
    RunProcedure(first);
    EXPECT_EQ(g_calls.executors, std::vector<Executor>{Executor::kDialogRun});
    EXPECT_EQ(g_calls.arguments, std::vector<int>{9}) << "the failing statement's I/O status";
    EXPECT_EQ(g_calls.raised, 2) << "the statement ran again after the dialog";
    EXPECT_EQ(rt->suspend_code, 0);
}

void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path) << text;
    if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ProgramCase {
    const char* what;
    const char* body;  // shell lines after the arguments are written down
    int error;
    int io_status;
};

// RUN mode 4 starts the program with the unit list's name behind its
// arguments, waits for it to end (returning to the loop meanwhile) and
// reads the result it left in the list's first byte.
TEST_F(StmtRunTest, RunMode4WaitsForTheProgramAndReadsItsResult) {
    const ProgramCase cases[] = {
        {"success leaves the byte 0", "exit 0", 0, 0},
        {"a failure byte", "printf '\\003\\000' > units.tmp", kErrProgramFailed, 3},
        {"a slow program", "sleep 0.3; printf '\\005' > units.tmp", kErrProgramFailed, 5},
        {"a slow success", "sleep 0.3", 0, 0},
        {"the list removed", "rm units.tmp", kErrProgramFailed, 1},
    };
    testfs::WorkDir dir;
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.File("prog.sh"),
                  std::string("#!/bin/sh\necho \"$@\" > args.txt\n") + c.body + "\n", true);
        std::filesystem::remove(dir.File("args.txt"));
        rt->error = 0;
        rt->io_status = 0;
        const std::uint32_t trace = Cell(0);
        SetValueWord(trace, 0);
        const std::uint32_t first = p.Run(4, {dir.File("prog.sh"), "alpha"});
        p.Visit(trace, 1);
        p.Finish();
        RunTop(first);
        int yields = 0;
        while (rt->suspend_code == kSuspendYield && yields < 1000) {
            ++yields;
            StmtRun();
        }
        EXPECT_EQ(rt->suspend_code, 0);
        EXPECT_EQ(rt->error, c.error);
        EXPECT_EQ(rt->io_status, c.io_status);
        EXPECT_EQ(At(trace), c.error == 0 ? 1 : 0) << "the program goes on after it";
        EXPECT_EQ(ReadFile(dir.File("args.txt")), "alpha Funits.tmp\n");
        EXPECT_EQ(Js().child, 0u) << "its handle closed";
        if (std::string(c.what).starts_with("a slow")) {
            EXPECT_GT(yields, 0);
        }
    }
}

// A program file that is not there, or that does not start, is error 779;
// one that does not start also says why in the I/O status.
TEST_F(StmtRunTest, RunMode4ReportsAProgramThatCannotRun) {
    testfs::WorkDir dir;
    WriteFile(dir.File("units.tmp"), std::string(2, '\0'));
    WriteFile(dir.File("plain.sh"), "#!/bin/sh\nexit 0\n");  // not executable
    for (const char* name : {"absent.sh", "plain.sh"}) {
        SCOPED_TRACE(name);
        rt->error = 0;
        rt->io_status = 0;
        const std::uint32_t first = p.Run(4, {dir.File(name), "x"});
        p.Finish();
        RunTop(first);
        EXPECT_EQ(rt->error, kErrProgramFile);
        EXPECT_EQ(rt->io_status != 0, std::string(name) == "plain.sh");
        EXPECT_EQ(rt->suspend_code, 0);
        EXPECT_EQ(Js().child, 0u);
    }
}

// ---- Yields and sessions ----

// A window of this thread whose paints only validate: what run mode 4 gives
// way to.
class PaintWindow {
  public:
    PaintWindow() {
        WNDCLASS wc{};
        wc.lpfnWndProc = cnvtest::ValidatingProc;
        wc.lpszClassName = kClass;
        RegisterClass(&wc);
        hwnd_ =
            CreateWindow(kClass, "yield", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, 0, 0, 0, nullptr);
        EXPECT_NE(hwnd_, 0u);
        Serve();
    }
    ~PaintWindow() {
        DestroyWindow(hwnd_);
        cnvtest::Drain();
        UnregisterClass(kClass, 0);
    }
    PaintWindow(const PaintWindow&) = delete;
    PaintWindow& operator=(const PaintWindow&) = delete;
    void Invalidate() const { InvalidateRect(hwnd_, nullptr, FALSE); }
    // What the message loop does meanwhile: the paints served.
    static void Serve() { cnvtest::Drain(); }

  private:
    static constexpr char kClass[] = "JobsYield";
    HWND hwnd_ = 0;
};

PaintWindow* g_window = nullptr;
std::mt19937 g_random;
int g_paint_percent = 0;

// [55 0]: invalidates the window now and then, as the screen would.
void MaybePaint(int) {
    Rt().statement_pointer = Js().statement_start + 1;
    if (g_window != nullptr && static_cast<int>(g_random() % 100) < g_paint_percent)
        g_window->Invalidate();
}

struct Result {
    std::int32_t i, s, t, u;
    bool operator==(const Result&) const = default;
};

class YieldTest : public StmtRunTest {
  protected:
    Result Variables() { return {At(Cell(0)), At(Cell(1)), At(Cell(2)), At(Cell(3))}; }
    // Runs the procedure to its end, serving the paints at each yield; the
    // yields taken.
    int RunThroughYields(std::uint32_t first) {
        RunProcedure(first);
        int yields = 0;
        while (rt->suspend_code == kSuspendYield && yields < 100000) {
            ++yields;
            PaintWindow::Serve();
            StmtRun();
        }
        return yields;
    }
};

TEST_F(YieldTest, YieldsAtRandomPointsLeaveTheSameVariablesAsAnUninterruptedRun) {
    PaintWindow window;
    g_window = &window;
    JobExecutors()[static_cast<std::size_t>(Executor::kSortFile)] = MaybePaint;
    const std::uint32_t first = NestedProgram();
    Js().run_mode = kRunNormal;
    g_paint_percent = 50;
    EXPECT_EQ(RunThroughYields(first), 0);
    EXPECT_EQ(rt->error, 0);
    const Result plain = Variables();
    EXPECT_EQ(plain, (Result{60, 19, 140, 63}));
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        g_random.seed(seed);
        g_paint_percent = static_cast<int>(seed * 15 % 100);
        PaintWindow::Serve();
        for (int c = 0; c < 5; ++c)
            SetValueWord(Cell(c), -1);
        Js().run_mode = kRunYieldToQueue;
        const int yields = RunThroughYields(first);
        EXPECT_GT(yields, 0);
        EXPECT_EQ(rt->error, 0);
        EXPECT_EQ(rt->suspend_code, 0);
        EXPECT_TRUE(Variables() == plain) << Variables().i << " " << Variables().s << " "
                                          << Variables().t << " " << Variables().u;
    }
    g_window = nullptr;
}

// Run mode 4 looks at the queue only inside a procedure.
TEST_F(YieldTest, AtTopLevelRunMode4DoesNotYield) {
    PaintWindow window;
    const std::uint32_t first = p.Add(Cell(0), 1);
    p.Finish();
    SetValueWord(Cell(0), 0);
    Js().run_mode = kRunYieldToQueue;
    window.Invalidate();
    RunTop(first);
    EXPECT_EQ(rt->suspend_code, 0);
    EXPECT_EQ(At(Cell(0)), 1);
    window.Invalidate();
    const std::uint32_t proc = p.Add(Cell(0), 1);
    p.Finish();
    RunProcedure(proc);
    EXPECT_EQ(rt->suspend_code, kSuspendYield);
    EXPECT_EQ(At(Cell(0)), 1) << "yielded before its first statement";
    EXPECT_EQ(Js().statement_start, static_cast<std::int32_t>(proc));
}

// Two sessions' runtimes: a program waiting in one survives a run in the
// other, the dispatcher's words being each runtime's own.
TEST_F(StmtRunTest, AWaitingProgramSurvivesAnotherRuntimesRun) {
    const auto build = [&](jasm::Program& prog, std::int32_t step) {
        const std::uint32_t i = Cell(0), s = Cell(1);
        SetValueWord(i, 0);
        SetValueWord(s, 0);
        const std::uint32_t first = prog.Set(i, 0);
        prog.While(prog.Less(i, 5));
        prog.Add(i, 1);
        prog.Add(s, step);
        prog.If(prog.Less(i, 3));
        prog.Raw(kJobAskContinue);  // waits for a key
        prog.End();
        prog.End();
        prog.Finish();
        return first;
    };
    const std::uint32_t a_first = build(p, 10);
    RunProcedure(a_first);
    ASSERT_EQ(rt->suspend_code, 11);
    EXPECT_EQ(At(Cell(1)), 10);
    const std::int32_t a_start = Js().statement_start;
    {
        rtasm::TestRuntime other;  // current while it lives
        rtasm::Symbols other_syms;
        jasm::Program q;
        q.code.Word(0);  // its statements at other indices than the first's
        q.code.Word(0);
        const std::uint32_t b_first = build(q, 3);
        other->current_procedure = other_syms.Record("b", 8);
        other->statement_pointer = static_cast<std::int32_t>(b_first) - 1;
        StmtRun();
        int keys = 0;
        while (other->suspend_code == 11 && keys++ < 10)
            StmtRun();
        EXPECT_EQ(keys, 2);
        EXPECT_EQ(other->suspend_code, 0);
        EXPECT_EQ(ValueWord(Cell(1)), 15);
        EXPECT_NE(Js().statement_start, a_start);
    }
    ASSERT_EQ(RtCurrent(), &*rt);
    EXPECT_EQ(Js().statement_start, a_start);
    int keys = 0;
    while (rt->suspend_code == 11 && keys++ < 10)
        StmtRun();
    EXPECT_EQ(keys, 2) << "one wait was taken before the other ran";
    EXPECT_EQ(rt->suspend_code, 0);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(At(Cell(0)), 5);
    EXPECT_EQ(At(Cell(1)), 50);
}

// ---- Statements run here ----

// BREAK leaves the procedure; at top level it ends the run, though a block
// is open (going on would meet it again, and again).
TEST_F(StmtRunTest, BreakEndsTheProcedureOrTheRun) {
    for (const bool in_procedure : {false, true}) {
        SCOPED_TRACE(in_procedure);
        const std::uint32_t trace = Cell(0);
        SetValueWord(trace, 0);
        const std::uint32_t first = rt->code.used;
        p.While(jasm::Program::Constant(1));
        p.Visit(trace, 1);
        p.Raw(kJobBreak);
        p.Visit(trace, 2);
        p.End();
        p.Visit(trace, 3);
        p.Finish();
        if (in_procedure)
            RunProcedure(first);
        else
            RunTop(first);
        EXPECT_EQ(rt->error, 0);
        EXPECT_EQ(At(trace), 1);
        EXPECT_EQ(rt->current_record, 0);
        EXPECT_EQ(rt->current_procedure, 0u);
    }
}

// Code 21 joins its texts in the line buffer; texts that would not fit
// are refused whole.
TEST_F(StmtRunTest, JoinedTextsFillTheLineOrAreRefused) {
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    std::uint32_t first = p.Raw(kJobDefineDecision);
    p.TextOperand("ab");
    p.TextOperand("cde");
    p.code.Word(0);
    p.Visit(trace, 1);
    p.Finish();
    RunProcedure(first);
    EXPECT_EQ(rt->error, 0);
    EXPECT_STREQ(rt->line, "abcde");
    EXPECT_EQ(At(trace), 1) << "the statement after its zero word ran";
    const std::string long_text(300, 'x');
    first = p.Raw(kJobDefineDecision);
    p.TextOperand(long_text);
    p.TextOperand(long_text);
    p.code.Word(0);
    p.Finish();
    RunProcedure(first);
    EXPECT_EQ(rt->error, kErrTextsTooLong);
    EXPECT_LE(std::string(rt->line).size(), 300u);
}

struct StatementFileCase {
    const char* what;
    int mode;
    bool frame;      // a nested session frame pushed
    bool suspended;  // the program kept to be resumed
    int echo;
};

// RUN of a statement file: the file, read-only, becomes the command input
// and the run ends so that the command loop reads it.
TEST_F(StmtRunTest, RunOfAStatementFileMakesItTheCommandInput) {
    const StatementFileCase cases[] = {
        {"mode 0: a nested session", 0, true, false, 0},
        {"mode 2: with echo", 2, true, false, -1},
        {"mode 3: the program suspended", 3, false, true, 0},
    };
    testfs::WorkDir dir;
    WriteFile(dir.File("cmds.txt"), "x = 1\n");
    std::filesystem::permissions(dir.File("cmds.txt"), std::filesystem::perms::owner_read);
    for (const StatementFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        rt->error = 0;
        const std::uint32_t trace = Cell(0);
        SetValueWord(trace, 0);
        const std::uint32_t first = p.Run(c.mode, {"cmds.txt"});
        p.Visit(trace, 1);
        p.Finish();
        RunProcedure(first);
        EXPECT_EQ(rt->error, 0);
        EXPECT_EQ(At(trace), 0) << "the run ended";
        EXPECT_EQ(rt->current_procedure, 0u);
        EXPECT_TRUE(PpInputFileMode());
        EXPECT_EQ(Js().statement_files.size(), 1u);
        EXPECT_EQ(Cs().ws.frame != 0, c.frame);
        EXPECT_EQ(Cs().ws.suspended[0] > 0, c.suspended);
        EXPECT_EQ(rt->out.echo, c.echo);
        // STOP puts everything back: the input, the frame or the program.
        const std::uint32_t stop = p.Raw(kJobStop);
        p.Finish();
        rt->statement_pointer = static_cast<std::int32_t>(stop) - 1;
        StmtRun();
        EXPECT_FALSE(PpInputFileMode());
        EXPECT_TRUE(Js().statement_files.empty());
        EXPECT_EQ(Cs().ws.frame, 0u);
        EXPECT_EQ(Cs().ws.suspended[0], 0);
        EXPECT_EQ(rt->out.echo, 1);
        rt->error = 0;
        rt->current_procedure = 0;
        rt->current_record = 0;
    }
}

TEST_F(StmtRunTest, RunOfAMissingStatementFileChangesNothing) {
    testfs::WorkDir dir;
    const std::uint32_t first = p.Run(0, {"absent.txt"});
    p.Finish();
    RunProcedure(first);
    EXPECT_EQ(rt->error, 746);
    EXPECT_FALSE(PpInputFileMode());
    EXPECT_EQ(Cs().ws.frame, 0u);
    EXPECT_TRUE(Js().statement_files.empty());
}

// STOP with nothing to go back to stops the program: error 30, which the
// command loop takes quietly.
TEST_F(StmtRunTest, StopAtTheOutermostLevelStopsTheProgram) {
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t first = rt->code.used;
    p.While(jasm::Program::Constant(1));
    p.Raw(kJobStop);
    p.Visit(trace, 1);
    p.End();
    p.Finish();
    RunProcedure(first);
    EXPECT_EQ(rt->error, kErrStop);
    EXPECT_EQ(At(trace), 0);
    EXPECT_EQ(rt->current_record, 0);
    EXPECT_EQ(rt->current_procedure, 0u);
}

// A compiled program runs through a READ SEGMENT of its main segment and an
// END appended at the emit index: 5 words, READ SEGMENT being 4.
TEST_F(StmtRunTest, RunOfACompiledProgramAppendsItsReadSegmentAndEnd) {
    testfs::WorkDir dir;
    ConfigOwner config{IfsConfigNew(16, 4096, 0, FileDriver())};
    rt->store_config = config.get();
    // In a folder whose name has a '.': the extension is the file's own.
    std::filesystem::create_directory(dir.File("v1.0"));
    ASSERT_EQ(UnitCreateBlock(2, dir.File("v1.0/prog.XEQ").c_str()), 0);
    ASSERT_EQ(UnitClose(2), 0);
    rt->emit_index = 600;
    const std::uint32_t first = p.Run(2, {"v1.0/prog.XEQ"});
    p.Finish();
    RunProcedure(first);
    const std::int32_t expected[] = {kJobReadSegment, static_cast<std::int32_t>(kSegMainKey), 0, 0,
                                     kJobEnd};
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(CodeWord(600 + i), expected[i]) << i;
    EXPECT_EQ(rt->emit_index, 605u);
    EXPECT_NE(rt->error, 0) << "the file holds no segment";
    EXPECT_NE(rt->error, kErrBadAddress);
    EXPECT_EQ(UnitKind(SegLive().segment_unit), kUnitBlock) << "the program's file is open";
    UnitCloseAll();
    rt->store_config = nullptr;
}

// OPEN SEGMENT: a store that does not open is the statement's error. A new
// one has its name once a segment is written into it (until then an OLD
// open of that name finds nothing).
TEST_F(StmtRunTest, OpenSegmentReportsAStoreThatDoesNotOpen) {
    testfs::WorkDir dir;
    ConfigOwner config{IfsConfigNew(16, 4096, 0, FileDriver())};
    rt->store_config = config.get();
    struct Row {
        std::int32_t status;  // 0 OLD, 1 NEW
        const char* name;
        int error;
    };
    const Row rows[] = {
        {0, "absent", kErrStatementFile}, {1, "made", 0}, {0, "made", kErrStatementFile}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rt->error = 0;
        const std::uint32_t first = p.Raw(kJobOpenSegment, {r.status});
        p.TextOperand(r.name);
        p.Finish();
        RunProcedure(first);
        EXPECT_EQ(rt->error, r.error);
        EXPECT_STREQ(rt->line, (std::string(r.name) + ".xeq").c_str());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("made.xeq")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("made.xeq.new")));
    UnitCloseAll();
    rt->store_config = nullptr;
}

// The interpreter's own waits (27, 29, 34-36) are continued by VmRun: the
// expression goes on where it waited, then the statements after it.
TEST_F(StmtRunTest, AnExpressionThatWaitsForAChoiceGoesOnInTheInterpreter) {
    static int calls;
    calls = 0;
    ExecutorCalls.EntPickFile = [](const char*, int) {
        Runtime& r = Rt();
        if (calls++ == 0) {
            r.suspend_code = 34;
            return;
        }
        std::strcpy(r.line, "a.txt");
        r.line_length = 5;
    };
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t first = p.Statement(rtasm::ByteCode().Byte(28).Text("*.txt").Byte(138));
    p.Visit(trace, 1);
    p.Finish();
    RunProcedure(first);
    EXPECT_EQ(rt->suspend_code, 34);
    EXPECT_EQ(At(trace), 0);
    StmtRun();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rt->suspend_code, 0);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(At(trace), 1) << "the statement after the expression ran";
    ExecutorCalls = ExecutorHooks();
}

// Single stepping: one statement of the procedure runs, then the program is
// suspended before the next; resuming it runs one more.
TEST_F(StmtRunTest, SingleSteppingRunsOneStatementAtATime) {
    const std::uint32_t trace = Cell(0);
    SetValueWord(trace, 0);
    const std::uint32_t first = p.Visit(trace, 1);
    p.Visit(trace, 2);
    p.Visit(trace, 3);
    p.Finish();
    Js().run_mode = kRunStepArmed;
    RunProcedure(first);
    EXPECT_EQ(At(trace), 1);
    EXPECT_EQ(rt->current_procedure, 0u) << "the run ended";
    EXPECT_EQ(Js().run_mode, kRunStepArmed);
    ASSERT_EQ(CpResumeProgram(false), 1);
    StmtRun();
    EXPECT_EQ(At(trace), 12);
    ASSERT_EQ(CpResumeProgram(false), 1);
    Js().run_mode = kRunNormal;
    StmtRun();
    EXPECT_EQ(At(trace), 123);
    EXPECT_EQ(rt->error, 0);
}

// The statements run here take exactly their words: the statement after
// each one runs next.
TEST_F(StmtRunTest, EachStatementRunHereEndsOnItsLastWord) {
    const std::uint32_t set = syms.Set("rows", 3);
    const std::uint32_t item = syms.Record("item", 4);
    struct Row {
        const char* what;
        std::vector<std::int32_t> words;
    };
    const Row rows[] = {
        {"RETURN", {kJobReturn}},
        {"DO decision", {kJobDoDecision}},
        {"TALLY", {kJobTally}},
        {"DO CONFIGURE", {kJobDoConfigure}},
        {"57", {kJob57}},
        {"58", {kJob58}},
        {"LOAD", {kJobLoad, 0}},
        {"59", {kJob59, 1, 2, 3, 4, 5, 6}},
        {"SELECT indirect", {kJobSelectIndirect, static_cast<std::int32_t>(item), 77}},
        {"CLEAR all", {kJobClear, -1}},
        {"CLEAR a set and a variable",
         {kJobClear, 2, -static_cast<std::int32_t>(set), static_cast<std::int32_t>(item)}},
        {"CLEAR the program's sets", {kJobClear, 0}},
    };
    // The program's set chain, led back on itself.
    AreaPut(rt->code, 10, static_cast<std::int32_t>(set));
    SetSymWord(set, 0, static_cast<std::int32_t>(set));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        rt->error = 0;
        const std::uint32_t trace = Cell(0);
        SetValueWord(trace, 0);
        const std::uint32_t first = rt->code.used;
        for (std::int32_t w : r.words)
            p.code.Word(w);
        EXPECT_EQ(StatementWords(first), static_cast<std::int32_t>(r.words.size()));
        p.Visit(trace, 1);
        p.Finish();
        RunProcedure(first);
        EXPECT_EQ(rt->error, 0);
        EXPECT_EQ(At(trace), 1);
    }
    EXPECT_EQ(SymWord(item, 1), 0) << "SELECT indirect";
    EXPECT_EQ(SymWord(item, 2), 77);
}

}  // namespace
