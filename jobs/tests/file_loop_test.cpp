// DO FILES typed into the real command loop over real files in a temporary
// directory: each matching name runs the body once, nested loops keep their
// own names, and a pattern that matches nothing runs no body.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "compiler/operands/operand_list.h"
#include "host/tests/temp_dir.h"
#include "jobs/ask/file_loop.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

class FileLoop : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kWriteText)] = JobWriteText;
        ExecutorCalls.JobStepFileLoop = JobStepFileLoop;
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        CompilerCalls.CmpOperandList = CmpOperandLiteral;
        for (const char* name : {"b.dat", "a.dat", "c.txt", "d.txt"})
            std::ofstream(dir_.File(name)) << "x\n";
        Type({"define variable", "name, TYPE=String(200)", "other, TYPE=String(200)",
              "n, TYPE=Integer", "end"});
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kWriteText)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    // The rows written, blank ones left out.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const std::string& row : ScreenRows())
            if (!row.empty()) rows.push_back(row);
        return rows;
    }
    std::string Pattern(const std::string& glob) { return "\"" + dir_.File(glob) + "\""; }
    testfs::TempDir dir_;
};

TEST_F(FileLoop, EachMatchingNameRunsTheBody) {
    ClearScreen();
    Type({"n = 0", "do files " + Pattern("*.dat") + " into name", "n = n + 1",
          "write freeform (name)", "end"});
    EXPECT_EQ(Int("n"), 2);
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 2u) << Screen();
    EXPECT_EQ(rows[0].substr(0, rows[0].find(' ')), dir_.File("a.dat"));
    EXPECT_EQ(rows[1].substr(0, rows[1].find(' ')), dir_.File("b.dat"));
    EXPECT_EQ(Rt().current_record, 0);
    // Without a variable; and a pattern that matches nothing.
    Type({"n = 0", "do files " + Pattern("*.txt"), "n = n + 1", "end"});
    EXPECT_EQ(Int("n"), 2);
    Type({"n = 0", "do files " + Pattern("*.none") + " into name", "n = n + 1", "end",
          "n = n + 10"});
    EXPECT_EQ(Int("n"), 10) << "no body, the statement after the loop runs";
}

// An inner loop searches afresh for each name of the outer one; the outer
// loop's names are its own.
TEST_F(FileLoop, NestedLoopsKeepTheirOwnNames) {
    Type({"define procedure both", "n = 0", "do files " + Pattern("*.dat") + " into name",
          "do files " + Pattern("*.txt") + " into other", "n = n + 1", "end", "end", "end both",
          "both"});
    EXPECT_EQ(Int("n"), 4) << "two outer names times two inner ones";
    EXPECT_EQ(Rt().current_record, 0);
}

}  // namespace
