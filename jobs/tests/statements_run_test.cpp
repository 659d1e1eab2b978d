// Statements typed into the real command loop, compiled by the expression
// compiler and run by the statement dispatcher and the interpreter: the
// compiled layouts of blocks (DO IF with ELSE parts, DO WHILE, DO UNTIL,
// DO over a set, SELECT set IF) meet the dispatcher's reading of them, so
// the two sides cannot drift.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/tests/run_fixture.h"

namespace {

class StatementsRun : public jobtest::RunFixture {};

TEST_F(StatementsRun, AssignmentsOfEveryType) {
    const std::uint32_t x = Var("x", -1), r = Var("r", 0), t = Var("t", 12);
    Type({"x = 2 + 3 * 4", "r = x / 4", "t = 'n=' + str(x)"});
    EXPECT_EQ(Cell(x), 14);
    EXPECT_FLOAT_EQ(Real(r), 3.5f);
    EXPECT_EQ(Text(t), "n=14");
}

TEST_F(StatementsRun, DoIfWithElseIfAndElseNestedPicksOneBranch) {
    const std::uint32_t n = Var("n", -1), x = Var("x", -1);
    for (const auto& [value, want] :
         std::vector<std::pair<int, int>>{{20, 2}, {5, 1}, {-3, -1}, {0, 0}}) {
        Cell(n) = value;
        Cell(x) = 99;
        Type({"do if n > 0", "do if n > 10", "x = 2", "else", "x = 1", "end do if", "else n < 0",
              "x = -1", "else", "x = 0", "end do if"});
        EXPECT_EQ(Cell(x), want) << "n = " << value;
    }
}

TEST_F(StatementsRun, WhileAndUntilLoops) {
    const std::uint32_t i = Var("i", -1), s = Var("s", -1);
    Type({"i = 0", "s = 0", "do while i < 5", "i = i + 1", "s = s + i", "end do"});
    EXPECT_EQ(Cell(i), 5);
    EXPECT_EQ(Cell(s), 15);
    Type({"i = 0", "s = 0", "do until i >= 4", "i = i + 1", "s = s + i * i", "end do"});
    EXPECT_EQ(Cell(i), 4);
    EXPECT_EQ(Cell(s), 30);
    Type({"do while i > 100", "s = -1", "end do"});
    EXPECT_EQ(Cell(s), 30) << "a false condition skips the body";
}

TEST_F(StatementsRun, SetLoopsAndScopes) {
    const std::uint32_t rows = Set("rows", 4);
    const std::uint32_t c = Var("c", -1);
    const std::uint32_t y = Var("y", 0, {static_cast<std::int32_t>(rows)});
    Type({"c = 0", "do rows", "c = c + 1", "end do"});
    EXPECT_EQ(Cell(c), 4);
    // SELECT set IF keeps the members that pass and ends at its code 35:
    // the next statement runs once.
    Type({"c = 1", "select rows if c > 0", "c = c + 1"});
    EXPECT_EQ(Cell(c), 2);
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(SetMemberList(rows)), 0), 4);
    Type({"y(i) = 1.5", "y = y * 2"});
    for (int e = 0; e < 4; ++e)
        EXPECT_FLOAT_EQ(Real(y, e), 3.0f) << e;
}

// Blocks three deep (a DO WHILE holding a DO IF with an ELSE IF and an ELSE
// holding a DO UNTIL); a DO IF without ELSE whose condition fails and a DO
// UNTIL whose condition holds at once run nothing.
TEST_F(StatementsRun, BlocksNestThreeDeepAndEmptyRunsSkipTheirBodies) {
    const std::uint32_t i = Var("i", -1), j = Var("j", -1), s = Var("s", -1);
    Type({"i = 0", "s = 0"});
    Type({"do while i < 6", "i = i + 1", "do if i < 2", "s = s + 1", "else i < 4", "s = s + 10",
          "else", "j = 0", "do until j >= 2", "j = j + 1", "s = s + 100", "end", "end do if",
          "end"});
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(Cell(i), 6);
    EXPECT_EQ(Cell(s), 1 + 2 * 10 + 3 * 2 * 100);
    EXPECT_EQ(Rt().current_record, 0);
    Type({"do if i < 0", "s = 1", "end"});
    EXPECT_EQ(Cell(s), 621);
    Type({"j = 5", "do until j > 0", "j = j + 1", "end"});
    EXPECT_EQ(Cell(j), 5);
}

}  // namespace
