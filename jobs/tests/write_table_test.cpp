// WRITE of a table variable typed into the real command loop, its lines
// read back from the console's cells: a vector, a matrix, and a variable of
// three dimensions with a page per plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/operands/operand_list.h"
#include "jobs/ask/write_table.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

class WriteTable : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kWriteTable)] = JobWriteTable;
        ExecutorCalls.WriteSetElementLabel = WriteSetElementLabelValue;
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        CompilerCalls.CmpOperandList = CmpOperandLiteral;
        Type({"define set", "rows(3)", "cols(2)", "plane(2)", "end", "define variable",
              "v(rows), TYPE=Integer", "m(rows, cols), TYPE=Integer",
              "c(rows, cols, plane), TYPE=Integer", "end", "v(1) = 1", "v(2) = 2", "v(3) = 3"});
        for (int r = 1; r <= 3; ++r)
            for (int k = 1; k <= 2; ++k) {
                const std::string at = std::to_string(r) + ", " + std::to_string(k);
                Type({"m(" + at + ") = " + std::to_string(10 * r + k),
                      "c(" + at + ", 1) = " + std::to_string(10 * r + k),
                      "c(" + at + ", 2) = " + std::to_string(100 + 10 * r + k)});
            }
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kWriteTable)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    std::vector<std::string> Written(const std::string& line) {
        ClearScreen();
        Rt().out.window->cursor_column = 0;
        Rt().out.window->cursor_row = 0;
        Type({line});
        return ScreenRows();
    }
};

std::string Pad(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

TEST_F(WriteTable, AVectorAMatrixAndPlanes) {
    EXPECT_EQ(Written("write v"),
              (std::vector<std::string>{"ROWS(1)" + Pad(5) + Pad(2) + Pad(7) + "1",
                                        "ROWS(2)" + Pad(5) + Pad(2) + Pad(7) + "2",
                                        "ROWS(3)" + Pad(5) + Pad(2) + Pad(7) + "3"}));
    const std::string head = Pad(12) + Pad(2) + " COLS(1)" + Pad(2) + " COLS(2)";
    auto row = [](int r, int a, int b) {
        return "ROWS(" + std::to_string(r) + ")" + Pad(5) + Pad(2) + Pad(8 - (a > 99 ? 3 : 2)) +
               std::to_string(a) + Pad(2) + Pad(8 - (b > 99 ? 3 : 2)) + std::to_string(b);
    };
    EXPECT_EQ(Written("write m"),
              (std::vector<std::string>{head, row(1, 11, 12), row(2, 21, 22), row(3, 31, 32)}));
    const std::vector<std::string> planes = Written("write c");
    const std::vector<std::string> want = {
        "PLANE(1)", "", head, row(1, 11, 12),   row(2, 21, 22),   row(3, 31, 32),
        "PLANE(2)", "", head, row(1, 111, 112), row(2, 121, 122), row(3, 131, 132)};
    ASSERT_EQ(planes.size(), want.size()) << Screen();
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The heading's labels are centred.
        std::string got = planes[i];
        if (want[i].rfind("PLANE", 0) == 0) got.erase(0, got.find_first_not_of(' '));
        EXPECT_EQ(got, want[i]) << i;
    }
}

}  // namespace
