// The statement dispatcher on hand-assembled programs, run by the real
// StmtRun and the real interpreter.
#include "jobs/dispatch/stmt_run.h"

#include <gtest/gtest.h>

#include <string>

#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/tests/statement_asm.h"
#include "runtime/core/symbol_record.h"

namespace {

class StmtRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::size_t i = 0; i < static_cast<std::size_t>(Executor::kCount); ++i)
            JobExecutors()[i] = nullptr;
    }
    void TearDown() override { SetUp(); }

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

    rtasm::TestRuntime rt;
    rtasm::Symbols syms;
    jasm::Program p;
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

// Three levels: a WHILE holding an IF with an ELSE holding an UNTIL.
TEST_F(StmtRunTest, BlocksNestThreeDeep) {
    const std::uint32_t i = Cell(0), j = Cell(1), odd = Cell(2), inner = Cell(3);
    for (std::uint32_t c = Cell(0); c <= Cell(3); ++c)
        SetValueWord(c, 0);
    const std::uint32_t first = p.Set(i, 0);
    p.While(p.Less(i, 5));
    p.Add(i, 1);
    p.If(p.Less(i, 3));
    p.Add(odd, 1);
    p.Else();
    p.Set(j, 0);
    p.Until(p.AtLeast(j, 2));
    p.Add(j, 1);
    p.Add(inner, 1);
    p.End();
    p.End();
    p.End();
    p.Finish();
    RunTop(first);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(At(i), 5);
    EXPECT_EQ(At(odd), 2) << "i = 1, 2";
    EXPECT_EQ(At(inner), 6) << "i = 3, 4, 5: two passes each";
    EXPECT_EQ(rt->current_record, 0);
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

}  // namespace
