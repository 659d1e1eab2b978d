// ASK and READ of a variable typed into the real command loop: the question
// and the prompts read back from the console's cells, the answer and value
// lines handed to the loop as the session step hands them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/expr/expression.h"
#include "compiler/input/line_editor.h"
#include "compiler/operands/operand_list.h"
#include "compiler/statements/value_list_compiler.h"
#include "jobs/ask/ask.h"
#include "jobs/ask/select_options.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

constexpr Executor kInstalled[] = {Executor::kAsk, Executor::kReadVariable,
                                   Executor::kSelectOptions, Executor::kWriteText};
constexpr ExecutorFunction kFunctions[] = {JobAsk, JobReadVariable, JobSelectOptions, JobWriteText};

class AskRead : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        for (std::size_t i = 0; i < std::size(kInstalled); ++i)
            JobExecutors()[static_cast<std::size_t>(kInstalled[i])] = kFunctions[i];
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        ExecutorCalls.WriteSetElementLabel = WriteSetElementLabelValue;
        CompilerCalls.CmpOperandList = CmpOperandLiteral;
        CompilerCalls.CmpSetElementIndex = CmpSetElementIndex;
        Type({"define set", "rows(3)", "cols(2)", "end", "define variable", "x, TYPE=Integer",
              "total, TYPE=Integer", "target, TYPE=Integer", "v(rows), TYPE=Integer",
              "m(rows, cols), TYPE=Integer", "end", "total = 77"});
    }
    void TearDown() override {
        for (const Executor e : kInstalled)
            JobExecutors()[static_cast<std::size_t>(e)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    std::vector<std::string> Rows() { return ScreenRows(); }
    void ClearScreen() {
        RunFixture::ClearScreen();
        Rt().out.window->cursor_column = 0;
        Rt().out.window->cursor_row = 0;
    }
    // A line the waiting statement reads, as the session step hands it.
    void Answer(const std::string& text) {
        Line(text);
        CpCommandLoop();
    }
    // Escape at the waiting statement's line.
    void Escape() {
        Line("");
        Rt().event_word = kKindEscape * 256;
        CpCommandLoop();
    }
    // The error number the screen reports, 0 none.
    int Reported() {
        const std::string s = Screen();
        const std::size_t at = s.find("rror ");
        return at == std::string::npos ? 0 : std::atoi(s.c_str() + at + 5);
    }
};

// Each kind of answer takes the line it is meant for; the answer's END
// leaves the whole ASK.
TEST_F(AskRead, EachAnswerKindTakesItsLine) {
    Type({"define procedure quiz", "ask \"Go on?\" yes", "x = 1", "else no", "x = 2",
          "else set=rows", "x = 3", "else variable=target", "x = 4", "else", "x = 9", "end",
          "write ('after ', x\\1)", "end quiz"});
    const std::uint32_t rows = Find("rows", kRefSet), target = Find("target", kRefVariable),
                        total = Find("total", kRefVariable);
    struct Case {
        const char* answer;
        int x;
    };
    const Case cases[] = {{"yes", 1},   {"YES", 1},   {"no", 2}, {"(2)", 3},
                          {"total", 4}, {"maybe", 9}, {"", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ClearScreen();
        Type({"x = 0", "quiz"});
        EXPECT_EQ(Rt().suspend_code, kSuspendAsk);
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Go on?"}));
        Answer(c.answer);
        EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
        EXPECT_EQ(Reported(), 0) << Screen();
        EXPECT_EQ(Int("x"), c.x);
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Go on?", "after " + std::to_string(c.x)}));
        EXPECT_EQ(Rt().current_record, 0) << "the ASK left the open-block chain";
    }
    // The selection answer chose the second row; the variable answer made
    // target stand for total.
    const std::int32_t list = SetMemberList(rows);
    ASSERT_GT(list, 0);
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(list), 0), 1);
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(list), 1), 2);
    EXPECT_EQ(SymWord(target, symw::kVarSize), 0);
    EXPECT_EQ(SymWord(target, symw::kVarAliasNext), static_cast<std::int32_t>(total));
}

// An answer no branch takes asks again: at the keys the question stays and
// the answer's line is cleared; with input from elsewhere (USER=OFFLINE)
// the question is written again. Escape ends the program with error 30,
// quietly, its blocks and procedure left.
TEST_F(AskRead, AnAnswerNoBranchTakesAsksAgainAndEscapeStops) {
    Type({"define procedure strict", "ask \"Yes or no?\" yes", "x = 1", "else no", "x = 2", "end",
          "end strict"});
    ClearScreen();
    Type({"x = 0", "strict"});
    Answer("perhaps");
    EXPECT_EQ(Rt().suspend_code, kSuspendAsk) << "asked again";
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Yes or no?"})) << "not written again";
    Answer("no");
    EXPECT_EQ(Int("x"), 2);

    Type({"select user=offline"});
    ClearScreen();
    Type({"strict"});
    Answer("perhaps");
    Answer("what");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Yes or no?", "Yes or no?", "Yes or no?"}));
    Answer("yes");
    EXPECT_EQ(Int("x"), 1);
    // STOP gives the answers back to the keys.
    Type({"stop"});
    EXPECT_EQ(Js().ask.command_input, 0);

    Type({"x = 0", "strict"});
    Escape();
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(Reported(), 0) << "error 30 ends the line quietly\n" << Screen();
    EXPECT_EQ(Int("x"), 0);
    EXPECT_EQ(Rt().current_record, 0);
    EXPECT_EQ(Rt().current_procedure, 0u);
}

TEST_F(AskRead, AskIsRefusedOutsideAProcedure) {
    ClearScreen();
    Enter("ask \"q\" yes");
    EXPECT_NE(Reported(), 0) << Screen();
}

// READ of a matrix takes it line by line (the second dimension fastest)
// over as many lines as it needs; NOSWAP takes the first fastest.
TEST_F(AskRead, ReadTakesElementsOverLines) {
    Type({"read m"});
    EXPECT_EQ(Rt().suspend_code, kSuspendReadVariable);
    Answer("11, 12");
    EXPECT_EQ(Rt().suspend_code, kSuspendReadVariable) << "four more to read";
    Answer("21 22 31");
    Answer("32");
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    const int want[] = {11, 21, 31, 12, 22, 32};  // stored with rows fastest
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Int("m", i), want[i]) << i;
    Type({"read m noswap"});
    Answer("1 2 3 4 5 6");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Int("m", i), i + 1) << i;
    Type({"read m sets(cols, rows)"});
    Answer("1 2 3 4 5 6");
    EXPECT_EQ(Int("m", 1), 3) << "cols fastest";
    Type({"read x"});
    Answer("42 43");
    EXPECT_EQ(Int("x"), 42);
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
}

// With a layout the fields are the columns from the start column, each of
// the field width, up to the line width limit.
TEST_F(AskRead, ReadWithALayoutTakesExactColumns) {
    Type({"read v layout(3, 6, 2)"});
    Answer("ab123456789");
    EXPECT_EQ(Rt().suspend_code, kSuspendReadVariable) << "the limit stops the line";
    EXPECT_EQ(Int("v", 0), 12);
    EXPECT_EQ(Int("v", 1), 34);
    Answer("ab5");
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(Int("v", 2), 5) << "the short line padded to the limit";
}

// PROMPT asks for each line with message 94 and the labels of the element
// the line begins with.
TEST_F(AskRead, PromptNamesTheNextElement) {
    ClearScreen();
    Type({"read v prompt"});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Values for ROWS(1)"}));
    Answer("4 5");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Values for ROWS(1)", "Values for ROWS(3)"}));
    Answer("6");
    EXPECT_EQ(Int("v", 2), 6);
}

// A value that cannot be read writes messages 95 and 96 and ends the
// statement: what was read stays. Escape ends it with error 30, quietly.
TEST_F(AskRead, ABadValueEndsTheStatementAndEscapeStopsIt) {
    Type({"v(2) = 8", "v(3) = 9"});
    ClearScreen();
    Type({"read v"});
    Answer("1 'x' 3");
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A value cannot be read as it is typed.",
                                                "The statement ends; give it again with the "
                                                "values corrected."}));
    EXPECT_EQ(Int("v", 0), 1);
    EXPECT_EQ(Int("v", 1), 8);
    EXPECT_EQ(Int("v", 2), 9);
    ClearScreen();
    Type({"read v"});
    Escape();
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(Reported(), 0) << Screen();
    EXPECT_EQ(Int("v", 0), 1);
    ClearScreen();
    Enter("read v sets(cols)");
    EXPECT_EQ(Reported(), kErrNotADimension) << Screen();
}

}  // namespace
