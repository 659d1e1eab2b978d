// A program typed into the real command loop: its sets, variables and
// procedures stored by the definition store, its statements compiled by the
// expression compiler and the statement syntax walker and run by the
// statement dispatcher, so that the records the store writes meet the
// readers that run them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/names/names.h"
#include "foundation/storage/file_driver.h"
#include "host/tests/temp_dir.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/files/file_units.h"

namespace {

class DefinitionsRun : public jobtest::RunFixture {};

const std::vector<std::string> kProgram = {
    "define set",
    "   rows(5), \"the rows\"",
    "end",
    "define variable",
    "   total, TYPE=Integer",
    "   count, TYPE=Integer",
    "   res, TYPE=Integer",
    "   sq(rows), TYPE=Integer",
    "   ramp(rows), TYPE=Integer, INITIAL=(10, 50)",
    "   label, TYPE=String(20), \"a text\"",
    "end",
    "define procedure square",
    "   define parameter",
    "      k, TYPE=Integer",
    "      out, TYPE=Integer",
    "   end",
    "   out = k * k",
    "end square",
    "define procedure sign",
    "   define parameter",
    "      v, TYPE=Integer",
    "   end",
    "   do if v > 0",
    "      do if v > 100",
    "         res = 2",
    "      else",
    "         res = 1",
    "      end do if",
    "   else v < 0",
    "      res = -1",
    "   else",
    "      res = 0",
    "   end do if",
    "end sign",
    "define procedure sums",
    "   count = 0",
    "   total = 0",
    "   do while count < 100",
    "      count = count + 1",
    "      do if count > 4",
    "         break",
    "      end do if",
    "      square(count, res)",
    "      total = total + res",
    "      sq(count) = res",
    "   end do",
    "   total = -1",
    "end sums",
    "define procedure named",
    "   label = 'n=' + str(total)",
    "   return total",
    "   stop",
    "   total = 0",
    "end named",
};

TEST_F(DefinitionsRun, AProgramOfProceduresTypedAndRun) {
    Type(kProgram);
    EXPECT_EQ(Cs().ws.definition, 0u);
    EXPECT_EQ(Cs().ws.block_chain, 0);

    // Initial values are in place before anything runs.
    for (int e = 0; e < 5; ++e)
        EXPECT_EQ(Int("ramp", e), 10 + 10 * e) << e;

    // A call with arguments: the result comes back through the parameter.
    Type({"square(7, res)"});
    EXPECT_EQ(Int("res"), 49);
    Type({"count = 3", "square(count, total)"});
    EXPECT_EQ(Int("total"), 9);

    // Nested DO IF with ELSE parts, by the argument.
    for (const auto& [arg, want] :
         std::vector<std::pair<const char*, int>>{{"500", 2}, {"5", 1}, {"-5", -1}, {"0", 0}}) {
        Type({"res = 99", std::string("sign(") + arg + ")"});
        EXPECT_EQ(Int("res"), want) << arg;
    }

    // A DO WHILE whose BREAK leaves the procedure: the statement after the
    // loop never runs.
    Type({"sums"});
    EXPECT_EQ(Int("count"), 5);
    EXPECT_EQ(Int("total"), 1 + 4 + 9 + 16);
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(Int("sq", e), (e + 1) * (e + 1)) << e;
    EXPECT_EQ(Int("sq", 4), 0);
    EXPECT_EQ(Rt().current_procedure, 0u) << "back at top level";

    // RETURN gives its value and goes on; STOP ends the run there.
    Type({"named"});
    const std::uint32_t label = Find("label", kRefVariable);
    EXPECT_EQ(Text(label), "n=30");
    EXPECT_EQ(Int("total"), 30) << "the statement after STOP never runs";
}

// A procedure calls another, which calls a third: each returns to its
// caller's next statement, the arguments copied back at each level.
TEST_F(DefinitionsRun, CallsNestAndReturnToTheirCallers) {
    Type({"define variable",
          "a, TYPE=Integer",
          "b, TYPE=Integer",
          "end",
          "define procedure inc",
          "define parameter",
          "x, TYPE=Integer",
          "end",
          "x = x + 1",
          "end inc",
          "define procedure twice",
          "define parameter",
          "y, TYPE=Integer",
          "end",
          "inc(y)",
          "inc(y)",
          "b = b + 1",
          "end twice",
          "define procedure four",
          "twice(a)",
          "twice(a)",
          "b = b + 10",
          "end four"});
    Type({"a = 0", "b = 0", "four"});
    EXPECT_EQ(Int("a"), 4);
    EXPECT_EQ(Int("b"), 12);
}

// ADD calls the procedure whose name a variable holds.
TEST_F(DefinitionsRun, AddCallsTheProcedureAVariableNames) {
    CompilerCalls.CmpLookupName = CmpLookupName;
    Type({"define variable", "a, TYPE=Integer", "who, TYPE=Code", "end", "define procedure one",
          "a = a + 1", "end one", "define procedure ten", "a = a + 10", "end ten"});
    Cell(Find("who", kRefVariable)) = static_cast<std::int32_t>(PackedNameOf("one"));
    Type({"a = 0", "add who", "add who"});
    EXPECT_EQ(Int("a"), 2);
    Cell(Find("who", kRefVariable)) = static_cast<std::int32_t>(PackedNameOf("ten"));
    Type({"add who"});
    EXPECT_EQ(Int("a"), 12);
}

// A table is looked up on the breakpoints of its set's TIME relation, a
// function on its own; both from a procedure's expressions, ends and all.
TEST_F(DefinitionsRun, TablesAndFunctionsAreLookedUpInExpressions) {
    Type({"define set",
          "years(3)",
          "end",
          "define variable",
          "when(years), INITIAL=(2000, 2020)",
          "v",
          "w",
          "n, TYPE=Integer",
          "end",
          "define relation",
          "TIME(years, when)",
          "end",
          "define table",
          "pop(years), INITIAL=(10, 30)",
          "end",
          "define function f(3), X=(0, 10), Y=(5, 25)",
          "define procedure look",
          "v = pop(2015) + f(2.5)",
          "w = f(n * 2)",
          "end look"});
    Type({"n = 4", "look"});
    const std::uint32_t v = Find("v", kRefVariable), w = Find("w", kRefVariable);
    EXPECT_FLOAT_EQ(Real(v), 25.0f + 10.0f);
    EXPECT_FLOAT_EQ(Real(w), 21.0f);
    const struct {
        const char* line;
        float want;
    } cases[] = {
        {"v = f(-1)", 5},   // before the first breakpoint: the first value
        {"v = f(99)", 25},  // beyond the last: the last value
        {"v = f(5)", 15},   // on a breakpoint
        {"v = pop(2000)", 10},
        {"v = pop(1990) * 2", 20},
        {"v = f:y(3) + f:x(2)", 30},
        {"v = f(pop(2015) / 4)", 17.5f},
    };
    for (const auto& c : cases) {
        Type({c.line});
        EXPECT_FLOAT_EQ(Real(v), c.want) << c.line;
    }
}

// A table over a set without breakpoints, or of two dimensions, is no
// value.
TEST_F(DefinitionsRun, ATableWithoutBreakpointsCannotBeLookedUp) {
    Type({"define set", "s(3)", "t(2)", "end", "define variable v", "define table", "flat(s)",
          "grid(s, t)", "end"});
    for (const char* line : {"v = flat(2)", "v = grid(2)"}) {
        ClearScreen();
        Enter(line);
        EXPECT_NE(Screen().find("Compile error 250"), std::string::npos) << line << Screen();
        Rt().error = 0;
    }
}

// A variable that a FILE's block unit stores is written there by the
// program's assignments and read back from there.
TEST_F(DefinitionsRun, StoredVariablesAreReadAndWrittenInTheirUnit) {
    testfs::TempDir dir;
    ConfigOwner config{IfsConfigNew(16, 4096, 0, FileDriver())};
    Rt().store_config = config.get();
    ASSERT_EQ(UnitCreateBlock(4, dir.File("kept.blk").c_str()), 0);
    Type({"define set", "rows(3)", "end", "define file kept", "define variable n, TYPE=Integer"});
    SetSymWord(Find("kept", kRefFile), symw::kFileUnit, 4);
    Type({"define variable kept", "stock(rows), TYPE=Integer, INITIAL=(5)", "end",
          "stock(2) = stock(1) + 10", "n = stock(2) + stock(3)"});
    const std::uint32_t stock = Find("stock", kRefVariable);
    std::int32_t words[3] = {};
    ASSERT_EQ(UnitReadWords(4, words, 3, static_cast<std::uint32_t>(VarDataAddress(stock))), 0);
    EXPECT_EQ(words[0], 5);
    EXPECT_EQ(words[1], 15);
    EXPECT_EQ(words[2], 5);
    EXPECT_EQ(Int("n"), 20);
    UnitCloseAll();
}

}  // namespace
