// RUN of a statement file through the real session step: the dispatcher
// makes the file the command input and ends the run, the session step reads
// its lines, the command loop compiles them and the dispatcher runs them;
// at the file's end the keys are the input again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/input/preprocessor.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/session/frames.h"
#include "compiler/session/workspace.h"
#include "compiler/statements/statement_syntax.h"
#include "compiler/tests/console_fixture.h"
#include "compiler/tests/expr_fixture.h"
#include "compiler/tests/test_console.h"
#include "host/tests/temp_dir.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/tests/run_fixture.h"
#include "jobs/tests/statement_asm.h"
#include "jobs/tests/typed_program.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace {

class StatementFile : public jobtest::TypedProgram {
  protected:
    void SetUp() override {
        TypedProgram::SetUp();
        Rt().code.used = 20;
    }
    void TearDown() override {
        PpSetInputFile(nullptr, nullptr);
        TypedProgram::TearDown();
    }
};

// OPEN FILE runs a command file's lines there and then, its output going
// to a file made afresh; KEEP keeps the program that ran it.
TEST_F(StatementFile, OpenFileRunsTheFilesLinesAndKeepsTheProgram) {
    cmptest::InstallCommandFileCalls();
    CommandCalls.CompileStatementBySyntax = CompileStatementBySyntax;
    testfs::WorkDir dir;
    std::ofstream(dir.File("cmds.txt")) << "x = x + 5\nx = x * 2\n";
    const std::uint32_t x = Var("x", -1);
    Cell(x) = 1;
    Typed("open file \"cmds.txt\", keep, output \"out.txt\"");
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    EXPECT_EQ(Cell(x), 12);
    EXPECT_TRUE(std::filesystem::exists(dir.File("out.txt")));
    Typed("open file \"none.txt\"");
    EXPECT_NE(Screen().find("746"), std::string::npos) << Screen();
}

TEST_F(StatementFile, ItsLinesRunInTheSuspendedProgramsSession) {
    testfs::WorkDir dir;
    std::ofstream(dir.File("cmds.txt")) << "x = x + 5\ny = x * 2\n";
    const std::uint32_t x = Var("x", -1), y = Var("y", -1);
    Cell(x) = 1;
    // RUN "cmds.txt" in mode 3, as the command loop runs a typed statement.
    jasm::Program p;
    const std::uint32_t run = p.Run(3, {"cmds.txt"});
    p.Finish();
    Rt().emit_index = Rt().code.used;
    Cs().ws.statement_start = static_cast<std::int32_t>(run);
    Rt().statement_pointer = static_cast<std::int32_t>(run) - 1;
    StmtRun();
    ASSERT_EQ(Rt().error, 0) << console_.Screen();
    EXPECT_TRUE(PpInputFileMode());
    EXPECT_GT(Cs().ws.suspended[0], 0) << "the program is kept";
    // The loop reads on, as after any statement.
    Rt().suspend_code = kSuspendNextStatement;
    Cs().command.pending_mode = ModeOfSuspend(kSuspendNextStatement);
    CpSessionStep();
    EXPECT_EQ(console_.Screen().find("rror"), std::string::npos) << console_.Screen();
    EXPECT_EQ(Cell(x), 6);
    EXPECT_EQ(Cell(y), 12);
    EXPECT_FALSE(PpInputFileMode()) << "the keys again after the file's end";
    EXPECT_EQ(Js().statement_files.size(), 1u);
}

// A file run in its own nested frame (mode 0) defines sets, variables with
// initial values and procedures and uses them: the frame's areas start past
// their reserved words, as a fresh session's do, so its first variable's
// cell is not word 0 ("no data") and its code does not overwrite the chain
// heads. The file ends by failing with 533 (PLOT) unless the sum came out.
class StatementFileFrame : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        CompilerCalls.CpResetProgram = CpResetProgram;
        CompilerCalls.CpPopFrame = CpPopFrame;
        CompilerCalls.LangResolveFileName = LangResolveFileName;
        CompilerCalls.CpSetLoopMode = CpSetLoopMode;
    }
    void TearDown() override {
        PpSetInputFile(nullptr, nullptr);
        RunFixture::TearDown();
    }
};

TEST_F(StatementFileFrame, DefinitionsInAFileRunInItsOwnFrame) {
    testfs::WorkDir dir;
    std::ofstream(dir.File("defs.tsf")) << "define set\nrows(3)\nend\n"
                                           "define variable\n"
                                           "v(rows), TYPE=Integer, INITIAL=(4, 6)\n"
                                           "n, TYPE=Integer\nt, TYPE=Integer\nend\n"
                                           "define procedure sum\nn = 0\nt = 0\n"
                                           "do rows\nn = n + 1\nt = t + v(n)\nend do\n"
                                           "end sum\n"
                                           "sum\n"
                                           "do if t <> 15\nplot\nend do if\n";
    Enter("run \"defs.tsf\"");
    ASSERT_TRUE(PpInputFileMode()) << Screen();
    for (int line = 0; line < 40 && PpInputFileMode(); ++line) {
        if (Rt().suspend_code == 0) Rt().suspend_code = kSuspendNextStatement;
        CpSessionStep();
    }
    EXPECT_FALSE(PpInputFileMode()) << "the file was read to its end";
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
}

}  // namespace
