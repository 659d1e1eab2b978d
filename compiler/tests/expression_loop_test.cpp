// The expression compiler under the real command loop: typed assignments,
// conditions, ELSE parts and body expressions compile into the code the
// loop lays out around them, and the records run on the interpreter. The
// statement dispatcher of the layer above is not here: its hook only keeps
// the code it is handed, and the records are run one by one.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/tests/expr_fixture.h"
#include "compiler/tests/test_console.h"
#include "compiler/tests/typed_lines.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace {

std::vector<std::int32_t> g_run_code;  // the code the last run was handed
std::int32_t g_run_from = 0;

class ExpressionLoop : public exprtest::TypedLines {
  protected:
    void SetUp() override {
        TypedLines::SetUp();
        CommandCalls.CompileBodyExpression = CompileBodyExpression;
        CommandCalls.StmtRun = [] {
            g_run_code.clear();
            g_run_from = Rt().statement_pointer;
            for (std::uint32_t i = static_cast<std::uint32_t>(g_run_from) + 1; i < Rt().emit_index;
                 ++i)
                g_run_code.push_back(CodeWord(i));
        };
        x_ = Var("x", -1);
        n_ = Var("n", -1);
    }

    std::uint32_t x_ = 0, n_ = 0;
};

TEST_F(ExpressionLoop, ATypedAssignmentCompilesAndItsRecordRuns) {
    Cell(n_) = 4;
    Typed("x = n * 3 + 1");
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    ASSERT_FALSE(g_run_code.empty());
    EXPECT_EQ(g_run_code.front(), kJobExpression);
    EXPECT_EQ(g_run_code.back(), kJobEnd);
    Run(static_cast<std::uint32_t>(g_run_from) + 1);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(Cell(x_), 13);
    // Words left after the expression: refused with its message.
    Typed("x = n n");
    EXPECT_NE(Screen().find("error 268"), std::string::npos) << Screen();
}

TEST_F(ExpressionLoop, DoIfWithAnElseIfAndAnElseLaysOutConditionsAndHeaders) {
    Symbol(kRefProcedure, "report");
    Cs().ws.definition = Symbol(kRefProcedure, "proc", {0, 0, -1, 0, 0, 0, 0, 0, 0});
    Typed("do if n > 0");
    Typed("x = 1");
    Typed("else n < 0");
    Typed("x = 2");
    Typed("else");
    Typed("x = 3");
    Typed("end do if");
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    // Walk the kept code by the statements' lengths: a condition record is
    // the statement before a DO IF header.
    std::vector<std::uint32_t> conditions, headers;
    std::uint32_t before = 0;
    for (std::uint32_t at = 20; at < Rt().emit_index;) {
        const std::int32_t words = StatementWords(at);
        ASSERT_GT(words, 0) << "statement at " << at;
        if (CodeAt(at) == kJobDoIf) {
            headers.push_back(at);
            if (CodeAt(before) == kJobExpression) conditions.push_back(before);
        }
        before = at;
        at += static_cast<std::uint32_t>(words);
    }
    ASSERT_EQ(headers.size(), 3u);
    ASSERT_EQ(conditions.size(), 2u) << "the bare ELSE has no condition record";
    const std::int32_t end = static_cast<std::int32_t>(Rt().emit_index);
    EXPECT_EQ(CodeAt(headers[0] + 2), (conditions[1] - headers[0]) * (1 << 19) + end);
    EXPECT_EQ(CodeAt(headers[2] + 2), end);
    // The conditions decide as the interpreter computes them.
    for (const auto& [value, first, second] :
         std::vector<std::tuple<int, double, double>>{{5, 1, 0}, {-5, 0, 1}, {0, 0, 0}}) {
        Cell(n_) = value;
        Run(conditions[0]);
        EXPECT_EQ(AccumReal(), first) << value;
        Run(conditions[1]);
        EXPECT_EQ(AccumReal(), second) << value;
    }
}

TEST_F(ExpressionLoop, ABodyExpressionContinuesOnTheNextLines) {
    Runtime& rt = Rt();
    Cs().ws.statement_start = 20;
    Line("");
    CompileBodyExpression();
    ASSERT_EQ(rt.suspend_code, kSuspendBodyExpression);
    // The loop hands the next lines back to the body.
    Line("n + 1");
    CpCommandLoop();
    EXPECT_EQ(rt.error, 0);
    EXPECT_EQ(rt.suspend_code, kSuspendBodyExpression);
    Line("end");
    CpCommandLoop();
    EXPECT_NE(rt.suspend_code, kSuspendBodyExpression);
    EXPECT_EQ(Cs().expr.body_link, 0u);
    EXPECT_NE(CodeAt(20), 0) << "the first link leads behind the one record";
    EXPECT_EQ(CodeAt(21), kJobExpression);
}

}  // namespace
