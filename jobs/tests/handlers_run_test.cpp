// Error handlers written as source: DO ON condition [CONTINUE] ... END
// behind a statement of a procedure, typed into the real command loop,
// stored by the definition store and run by the statement dispatcher. The
// compiled blocks are the ones the dispatcher's tests assemble, and a
// handler catches what its condition names: errors raised by the
// interpreter and the loop steps, and the Escape and help keys of a wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "host/tests/temp_dir.h"
#include "jobs/tests/run_fixture.h"
#include "jobs/tests/statement_asm.h"
#include "runtime/core/symbol_record.h"

namespace {

constexpr int kEscapeKey = 18;
constexpr int kHelpKey = 19;
constexpr int kEnterKey = 16;
constexpr std::int32_t kFixedDate = 12 * 100 + 1 + 99 * 10000;  // date('12/01/99')

class HandlersRun : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        Type({"define set", "rows(3)", "end", "define variable", "x, TYPE=Integer",
              "d, TYPE=Integer", "t, TYPE=String(12)", "tries, TYPE=Integer",
              "caught, TYPE=Integer", "after, TYPE=Integer", "end"});
    }
    // A key pressed while the program waits, as the session step hands it.
    void Press(int key) {
        Rt().event_word = key * 256;
        Cs().command.pending_mode = ModeOfSuspend(Rt().suspend_code);
        CpSessionStep();
    }
    std::uint32_t Procedure(const char* name) { return Find(name, kRefProcedure); }
};

// The compiled procedure is word for word what the test assembler lays out
// for the same blocks.
TEST_F(HandlersRun, TheCompiledBlocksAreTheAssemblersWords) {
    Type({"define procedure shape", "x = 1", "do on error 555 continue", "x = 2", "end",
          "do on help", "x = 3", "end", "do on failure", "end", "x = 4", "end shape"});
    const std::uint32_t proc = Procedure("shape");
    ASSERT_NE(proc, 0u);
    const auto entry = static_cast<std::uint32_t>(SymWord(proc, symw::kProcEntry));
    ASSERT_GT(entry, 0u);
    Runtime& rt = Rt();
    std::vector<std::int32_t> compiled;
    for (std::uint32_t at = entry; at < rt.emit_index; ++at)
        compiled.push_back(CodeWord(at));

    const std::uint32_t used = rt.code.used;
    rt.code.used = entry;
    const auto cell = static_cast<std::uint32_t>(VarDataAddress(Find("x", kRefVariable)));
    jasm::Program p;
    p.Set(cell, 1);
    p.Handler(555, -1);
    p.Set(cell, 2);
    p.End();
    p.Handler(31);
    p.Set(cell, 3);
    p.End();
    p.Handler(778);
    p.End();
    p.Set(cell, 4);
    p.Finish();
    std::vector<std::int32_t> assembled;
    for (std::uint32_t at = entry; at < rt.code.used; ++at)
        assembled.push_back(CodeWord(at));
    rt.code.used = used;
    EXPECT_EQ(compiled, assembled);
}

struct CatchCase {
    const char* condition;
    const char* failing;  // the statement that fails
    int error;            // its error
    bool caught;
};

// Each condition against an error raised by the interpreter (a date whose
// month is 13: 112) and one raised by a loop step (a SELECT that keeps no
// member: 2). A caught error is retried (error 2 never is); another not
// caught ends the run with its report, error 2 is passed over.
TEST_F(HandlersRun, AConditionCatchesTheErrorsItNames) {
    const CatchCase cases[] = {
        {"error", "d = date(t)", 112, true},
        {"error 112", "d = date(t)", 112, true},
        {"error 113", "d = date(t)", 112, false},
        {"notfound", "d = date(t)", 112, false},
        {"help", "d = date(t)", 112, false},
        {"error", "select rows if x > 100", 2, true},
        {"notfound", "select rows if x > 100", 2, true},
        {"nochoice", "select rows if x > 100", 2, true},
        {"error 2", "select rows if x > 100", 2, true},
        {"error 1", "select rows if x > 100", 2, true},
        {"escape", "select rows if x > 100", 2, false},
    };
    int n = 0;
    for (const CatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " / " + c.failing);
        const std::string name = "case" + std::to_string(++n);
        Type({"define procedure " + name, c.failing, std::string("do on ") + c.condition,
              "caught = caught + 1", "t = '12/01/99'", "end", "after = after + 1", "end " + name});
        Type({"t = '13/01/99'", "x = 0", "caught = 0", "after = 0", "d = 0"});
        ClearScreen();
        Enter(name);
        if (!c.caught && c.error < 3) {
            // Errors below 3 that no handler takes are passed over.
            EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
            EXPECT_EQ(Int("caught"), 0);
            EXPECT_EQ(Int("after"), 1);
            continue;
        }
        if (!c.caught) {
            EXPECT_NE(Screen().find(std::to_string(c.error)), std::string::npos) << Screen();
            EXPECT_EQ(Int("caught"), 0);
            EXPECT_EQ(Int("after"), 0) << "the run ended at the error";
            EXPECT_EQ(Rt().current_procedure, 0u) << "the report left the procedure";
            ClearScreen();
            continue;
        }
        EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
        EXPECT_EQ(Int("caught"), 1) << "entered once: a retry of error 2 would fail again";
        EXPECT_EQ(Int("after"), 1);
        if (c.error == 112) {
            EXPECT_EQ(Int("d"), kFixedDate) << "the retry succeeded";
        }
        EXPECT_EQ(Rt().current_procedure, 0u);
        EXPECT_EQ(Rt().current_record, 0);
    }
}

// The first of several handlers that names the error is entered; words 5
// and 6 hold the error and the I/O status caught; CONTINUE goes on behind
// the handlers without running the failing statement again.
TEST_F(HandlersRun, TheFirstMatchingHandlerIsEnteredAndContinueGoesOn) {
    Type({"define procedure pick", "tries = tries + 1", "d = date(t)", "do on error 113",
          "caught = 113", "end", "do on notfound", "caught = 2", "end", "do on error 112 continue",
          "caught = caught + 112", "t = '12/01/99'", "end", "do on error", "caught = -1", "end",
          "after = d", "end pick"});
    Type({"t = '13/01/99x'", "tries = 0", "caught = 0", "d = 5", "pick"});
    EXPECT_EQ(Int("caught"), 112);
    EXPECT_EQ(Int("tries"), 1);
    EXPECT_EQ(Int("d"), 5) << "not run again";
    EXPECT_EQ(Int("after"), 5);
    // The third handler's header holds what it caught.
    const auto entry = static_cast<std::uint32_t>(SymWord(Procedure("pick"), symw::kProcEntry));
    std::uint32_t header = 0;
    int seen = 0;
    for (std::uint32_t at = entry; at < Rt().emit_index && header == 0;) {
        if (CodeWord(at) == kJobDoSet && ++seen == 3) header = at;
        const std::int32_t words = StatementWords(at);
        ASSERT_GT(words, 0);
        at += static_cast<std::uint32_t>(words);
    }
    ASSERT_NE(header, 0u);
    EXPECT_EQ(CodeWord(header + 3), -112);
    EXPECT_EQ(CodeWord(header + 4), -1) << "a CONTINUE handler keeps its word 4";
    EXPECT_EQ(CodeWord(header + 5), 112) << "the error caught";
    EXPECT_EQ(CodeWord(header + 6), 9) << "the I/O status caught: the text ran on at 9";
}

// A handler inside a loop: entered on the pass that fails, its END closes
// it back into the loop, which goes on with its passes.
TEST_F(HandlersRun, AHandlerInsideALoopHandsBackToTheLoop) {
    Type({"define procedure passes", "x = 0", "do while x < 3", "x = x + 1", "d = date(t)",
          "do on error 112", "caught = caught + 1", "t = '12/01/99'", "end", "after = after + 1",
          "end do", "end passes"});
    Type({"t = '13/01/99'", "caught = 0", "after = 0", "passes"});
    EXPECT_EQ(Int("x"), 3);
    EXPECT_EQ(Int("caught"), 1);
    EXPECT_EQ(Int("after"), 3);
    EXPECT_EQ(Int("d"), kFixedDate);
    EXPECT_EQ(Rt().current_record, 0);
    EXPECT_EQ(Rt().current_procedure, 0u);
}

// The keys of a wait: Escape (error 30) and the help key (31) are caught by
// their handlers; the Escape handler runs the wait again, the help handler
// with CONTINUE goes on behind it.
TEST_F(HandlersRun, EscapeAndHelpKeysOfAWaitAreCaught) {
    Type({"define procedure waits", "tries = tries + 1", "ask continue", "do on escape",
          "caught = caught + 1", "end", "do on help continue", "caught = caught + 100", "end",
          "after = after + 1", "end waits"});
    Type({"tries = 0", "caught = 0", "after = 0", "waits"});
    ASSERT_EQ(Rt().suspend_code, 11) << "waits for a key";
    Press(kEscapeKey);
    EXPECT_EQ(Int("caught"), 1);
    ASSERT_EQ(Rt().suspend_code, 11) << "the wait runs again";
    Press(kHelpKey);
    EXPECT_EQ(Int("caught"), 101);
    EXPECT_EQ(Int("after"), 1);
    EXPECT_EQ(Int("tries"), 1);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(Rt().current_procedure, 0u) << "the program ended";
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();

    // Without a help handler the help key shows that there is none, and
    // the wait runs again.
    Type({"define procedure bare", "ask continue", "do on escape continue", "end", "after = 7",
          "end bare"});
    Type({"after = 0", "bare"});
    ASSERT_EQ(Rt().suspend_code, 11);
    Press(kHelpKey);
    EXPECT_NE(Screen().find("There is no HELP"), std::string::npos) << Screen();
    Press(kEnterKey);
    ASSERT_EQ(Rt().suspend_code, 11) << "asked again";
    Press(kEscapeKey);
    EXPECT_EQ(Int("after"), 7);
    EXPECT_EQ(Rt().current_procedure, 0u);
}

// An external program that reports a failure (778, its byte the I/O
// status) after the RUN gave way to the loop while it ran is caught by DO
// ON FAILURE; with CONTINUE it is not run again.
TEST_F(HandlersRun, AFailingProgramIsCaughtAndNotRunAgain) {
    testfs::WorkDir dir;
    {
        std::ofstream f(dir.File("prog.sh"));
        f << "#!/bin/sh\necho run >> runs.txt\nsleep 0.3\nprintf '\\003' > units.tmp\n";
    }
    std::filesystem::permissions(dir.File("prog.sh"), std::filesystem::perms::owner_all);
    Type({"define procedure launch", "run task \"" + dir.File("prog.sh") + "\"",
          "do on failure continue", "caught = caught + 1", "end", "after = 1", "end launch"});
    Type({"caught = 0", "after = 0", "launch"});
    for (int yields = 0; Rt().suspend_code == kSuspendYield && yields < 1000; ++yields)
        CpCommandLoop();
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    EXPECT_EQ(Int("caught"), 1);
    EXPECT_EQ(Int("after"), 1);
    std::ifstream runs(dir.File("runs.txt"));
    const std::string text((std::istreambuf_iterator<char>(runs)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "run\n") << "run once";
}

}  // namespace
