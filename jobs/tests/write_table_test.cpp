// WRITE of a table variable typed into the real command loop, its lines
// read back from the console's cells: a vector, a matrix, and a variable of
// three dimensions with a page per plane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/operands/operand_list.h"
#include "jobs/ask/ask.h"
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

// ORDER puts its sets first (down the lines, then across); TITLE heads the
// table with its list's text, centred, and the heading's (empty) line of
// page labels and a blank line.
TEST_F(WriteTable, OrderAndTitle) {
    const std::vector<std::string> rows =
        Written("write m, order(cols, rows), title(\"Sums \", 2)");
    const std::vector<std::string> want = {
        "Sums 2",
        "",
        "",
        Pad(12) + Pad(2) + " ROWS(1)" + Pad(2) + " ROWS(2)" + Pad(2) + " ROWS(3)",
        "COLS(1)" + Pad(5) + Pad(2) + Pad(6) + "11" + Pad(2) + Pad(6) + "21" + Pad(2) + Pad(6) +
            "31",
        "COLS(2)" + Pad(5) + Pad(2) + Pad(6) + "12" + Pad(2) + Pad(6) + "22" + Pad(2) + Pad(6) +
            "32"};
    ASSERT_EQ(rows.size(), want.size()) << Screen();
    EXPECT_EQ(rows[0].substr(rows[0].find_first_not_of(' ')), want[0]);
    for (std::size_t i = 1; i < want.size(); ++i)
        EXPECT_EQ(rows[i], want[i]) << i;
    EXPECT_EQ(Rt().error, 0);
}

// The display transformations of a series, against values worked by hand:
// 100, 125, 150, 0, 30. A previous or base value of 0 gives 0, and so does
// a ratio not above 0.
TEST_F(WriteTable, DisplayTransformationsOfASeries) {
    Type({"define set", "yr(5)", "end", "define variable", "s(yr)", "end", "s(1) = 100",
          "s(2) = 125", "s(3) = 150", "s(4) = 0", "s(5) = 30"});
    const struct {
        const char* modifier;
        const char* caption;
        std::vector<const char*> values;
    } cases[] = {
        {"change",
         "change in percent per time unit",
         {"0.00", "25.00", "20.00", "-100.00", "0.00"}},
        {"growth(2)", "growth rate in percent", {"0.00", "56.25", "44.00", "0.00", "0.00"}},
        {"moving(2)", "moving average", {"100.00", "112.50", "137.50", "75.00", "15.00"}},
        {"percent(2)",
         "percent of the base element",
         {"80.00", "100.00", "120.00", "0.00", "24.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifier);
        const std::vector<std::string> rows = Written(std::string("write s, ") + c.modifier);
        ASSERT_EQ(rows.size(), 3 + c.values.size()) << Screen();
        EXPECT_EQ(rows[0].substr(rows[0].find_first_not_of(' ')), c.caption);
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            const std::string value = c.values[i];
            EXPECT_EQ(rows[3 + i], "YR(" + std::to_string(i + 1) + ")" + Pad(7) + Pad(2) +
                                       Pad(8 - static_cast<int>(value.size())) + value);
        }
        EXPECT_EQ(Rt().error, 0);
    }
}

// A set with a TIME relation is the one a transformation runs along, even
// down the lines; the change is per time unit: the times half a unit apart
// double it.
TEST_F(WriteTable, AChangeRunsAlongTheTimeSetPerTimeUnit) {
    Type({"define set", "q(3)", "end", "define variable", "t(q)", "g(cols, q)", "end",
          "define relation", "time(q, t)", "end", "t(1) = 2000", "t(2) = 2000.5", "t(3) = 2001",
          "g(1, 1) = 100", "g(1, 2) = 110", "g(1, 3) = 99", "g(2, 1) = 50", "g(2, 2) = 40",
          "g(2, 3) = 60"});
    const std::vector<std::string> rows = Written("write g, order(q, cols), change");
    ASSERT_EQ(rows.size(), 7u) << Screen();
    const auto cell = [](const char* v) {
        return Pad(2) + Pad(8 - static_cast<int>(std::string(v).size())) + v;
    };
    EXPECT_EQ(rows[4].substr(12), cell("0.00") + cell("0.00"));
    EXPECT_EQ(rows[5].substr(12), cell("20.00") + cell("-40.00"));
    EXPECT_EQ(rows[6].substr(12), cell("-20.00") + cell("100.00"));
}

// DISPLAY steps only the sets it names; the others stand at their current
// members, whose labels end the heading, and a transformation reads its
// series there too.
TEST_F(WriteTable, DisplayFixesTheOtherDimensionsAtTheirMembers) {
    Type({"select plane(2)"});
    std::vector<std::string> rows = Written("write c, display(rows, cols)");
    ASSERT_EQ(rows.size(), 6u) << Screen();
    EXPECT_EQ(rows[0].substr(rows[0].find_first_not_of(' ')), "PLANE(2)");
    EXPECT_EQ(rows[3], "ROWS(1)" + Pad(5) + Pad(2) + Pad(5) + "111" + Pad(2) + Pad(5) + "112");
    EXPECT_EQ(rows[5], "ROWS(3)" + Pad(5) + Pad(2) + Pad(5) + "131" + Pad(2) + Pad(5) + "132");
    rows = Written("write c, display(rows, cols), percent(1)");
    ASSERT_EQ(rows.size(), 7u) << Screen();
    EXPECT_EQ(rows[4], "ROWS(1)" + Pad(5) + Pad(2) + "  100.00" + Pad(2) + "  100.90");
    EXPECT_EQ(Rt().error, 0);
}

// A set that is no shown dimension is refused.
TEST_F(WriteTable, ModifiersNamingOtherSetsAreRefused) {
    for (const char* line : {"write m, order(plane)", "write c, display(rows), order(cols)"}) {
        SCOPED_TRACE(line);
        ClearScreen();
        Enter(line);
        const std::string screen = Screen();
        const std::size_t at = screen.find("rror ");
        ASSERT_NE(at, std::string::npos) << screen;
        EXPECT_EQ(std::atoi(screen.c_str() + at + 5), kErrNotADimension) << screen;
    }
}

}  // namespace
