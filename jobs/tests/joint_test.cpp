// The compiler and the dispatcher together: typed lines compiled by the
// real command loop and expression compiler, run by the real StmtRun and
// interpreter; the variables say which statements ran.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/tests/expr_fixture.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/tests/test_screen.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace {

class Joint : public exprtest::ExprFixture {
  protected:
    void SetUp() override {
        ExprFixture::SetUp();
        Rt().emit_index = 20;
        screen_.Install();
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
        CommandCalls.CmpAssignment = CmpAssignment;
        CommandCalls.StmtRun = StmtRun;
        SessSetInterfaceMode(0);
        i_ = Var("i", -1);
        j_ = Var("j", -1);
        s_ = Var("s", -1);
        n_ = Var("n", -1);
        rows_ = Set("rows", 4);
    }
    void TearDown() override {
        CommandCalls = CommandHooks();
        CompilerCalls = CompilerHooks();
        ExprFixture::TearDown();
    }
    // Types the lines one after the other, as the session step hands them
    // to the loop; none may be refused.
    void Typed(const std::vector<std::string>& lines) {
        for (const std::string& text : lines) {
            Line(text);
            Rt().suspend_code = kSuspendNextStatement;
            CpCommandLoop();
            ASSERT_EQ(screen_.Text().find("rror"), std::string::npos) << text << "\n"
                                                                      << screen_.Text();
            ASSERT_EQ(Rt().suspend_code, kSuspendNextStatement) << text;
        }
    }
    jobstest::TestScreen screen_;
    std::uint32_t i_ = 0, j_ = 0, s_ = 0, n_ = 0, rows_ = 0;
};

struct IfCase {
    std::int32_t n;
    std::int32_t s;
};

// IF, ELSE-IF and a bare ELSE: the one part whose condition holds runs.
TEST_F(Joint, DoIfWithElseIfAndElseRunsTheRightPart) {
    const IfCase cases[] = {{5, 1}, {-5, 2}, {0, 3}};
    for (const IfCase& c : cases) {
        SCOPED_TRACE(c.n);
        Cell(n_) = c.n;
        Cell(s_) = 0;
        Typed({"do if n > 0", "s = 1", "else n < 0", "s = 2", "else", "s = 3", "end do if"});
        EXPECT_EQ(Rt().error, 0);
        EXPECT_EQ(Cell(s_), c.s);
        EXPECT_EQ(Rt().current_record, 0);
    }
    // Without an ELSE, a false condition runs nothing.
    Cell(n_) = 0;
    Cell(s_) = 7;
    Typed({"do if n > 0", "s = 1", "end"});
    EXPECT_EQ(Cell(s_), 7);
}

// Every loop kind, and blocks nested three deep.
TEST_F(Joint, LoopsAndNestedBlocksRunAsTyped) {
    Typed({"i = 0", "s = 0"});
    Typed({"do while i < 6", "i = i + 1", "do if i < 2", "s = s + 1", "else i < 4", "s = s + 10",
           "else", "j = 0", "do until j >= 2", "j = j + 1", "s = s + 100", "end", "end do if",
           "end"});
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(Cell(i_), 6);
    EXPECT_EQ(Cell(s_), 1 + 2 * 10 + 3 * 2 * 100);
    Typed({"n = 0", "do rows", "n = n + 1", "end"});
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(Cell(n_), 4) << "one pass a member";
    EXPECT_EQ(Rt().current_record, 0);
    // A DO UNTIL whose condition holds at once runs its body no time.
    Typed({"j = 5", "do until j > 0", "j = j + 1", "end"});
    EXPECT_EQ(Cell(j_), 5);
}

}  // namespace
