// SELECT DATA typed into the real command loop: each question written on
// the console, the answers typed as the session hands lines, the sets'
// members compared after each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/dialogs/select_data.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

class SelectData : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kSelectDataOrIndex)] =
            JobSelectDataOrIndex;
        ExecutorCalls.WriteSetElementLabel = WriteSetElementLabelValue;
        Type({"define set", "r(4)", "c(3)", "end", "define variable", "x(r, c), TYPE=Integer",
              "n, TYPE=Integer", "end"});
        ClearScreen();
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kSelectDataOrIndex)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    // The set's chosen members.
    std::vector<int> Members(const char* set) {
        const auto list = static_cast<std::uint32_t>(SetMemberList(Find(set, kRefSet)));
        std::vector<int> m;
        for (int i = 1; i <= SymWord(list, 0); ++i)
            m.push_back(SymWord(list, i));
        return m;
    }
    // The screen's rows that hold text.
    std::vector<std::string> Lines() {
        std::vector<std::string> rows;
        const std::string s = Screen();
        for (std::size_t p = 0; p < s.size();) {
            const std::size_t nl = s.find('\n', p);
            if (nl > p) rows.push_back(s.substr(p, nl - p));
            p = nl + 1;
        }
        return rows;
    }
    std::string LastLine() {
        const std::vector<std::string> rows = Lines();
        return rows.empty() ? "" : rows.back();
    }
};

// A variable's dimension sets are asked for one after another: a selection
// is applied, LIST writes the members and asks again, an answer that is no
// selection of the set asks again.
TEST_F(SelectData, EachDimensionSetOfAVariableIsAsked) {
    Enter("select data x");
    ASSERT_EQ(Rt().suspend_code, kSuspendSelectData);
    EXPECT_EQ(LastLine(), "Enter R (END to finish):");
    Enter("(2, 4)");
    EXPECT_EQ(Members("r"), (std::vector<int>{2, 4}));
    ASSERT_EQ(Rt().suspend_code, kSuspendSelectData);
    EXPECT_EQ(LastLine(), "Enter C (END to finish):");

    ClearScreen();
    Enter("list");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Choose the members of the set", "1", "2", "3",
                                                 "Enter C (END to finish):"}));
    for (const char* wrong : {"(9)", "((", "nothing"}) {
        ClearScreen();
        Enter(wrong);
        EXPECT_EQ(Rt().suspend_code, kSuspendSelectData) << wrong;
        EXPECT_EQ(Lines(), (std::vector<std::string>{"Enter C (END to finish):"})) << wrong;
        EXPECT_EQ(Rt().error, 0);
    }
    Enter("(3)");
    EXPECT_EQ(Members("c"), (std::vector<int>{3}));
    EXPECT_NE(Rt().suspend_code, kSuspendSelectData) << "both sets asked: the statement ended";
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
}

// Sets named themselves are asked; END stops the statement with error 1
// and the sets after it are not asked.
TEST_F(SelectData, EndStopsTheQuestions) {
    Enter("select data (c, r)");
    EXPECT_EQ(LastLine(), "Enter C (END to finish):");
    Enter("*");
    EXPECT_EQ(Members("c"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(LastLine(), "Enter R (END to finish):");
    Enter("(1)");
    EXPECT_EQ(Members("r"), (std::vector<int>{1}));
    EXPECT_NE(Rt().suspend_code, kSuspendSelectData);

    // In a procedure the error reaches its handler.
    Type({"define procedure pick", "n = 0", "select data (r, c)", "do on error 1 continue", "n = 1",
          "end", "n = n + 10", "end pick"});
    ClearScreen();
    Enter("pick");
    EXPECT_EQ(LastLine(), "Enter R (END to finish):");
    Enter("end");
    EXPECT_NE(Rt().suspend_code, kSuspendSelectData) << "C is not asked";
    EXPECT_EQ(Members("r"), (std::vector<int>{1})) << "unchanged";
    EXPECT_EQ(Int("n"), 11);
    EXPECT_EQ(Rt().current_procedure, 0u);
}

}  // namespace
