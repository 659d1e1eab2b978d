// WRITE and READ of value lists typed into the real command loop: compiled
// by the statement syntax walker and the value-list compiler, run by the
// statement dispatcher and the value-list executor, their lines read back
// from the console's cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compiler/expr/expression.h"
#include "compiler/operands/operand_list.h"
#include "compiler/statements/value_list_compiler.h"
#include "host/kernel/clock.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/table_output.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/run_fixture.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/validating_window.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"

namespace {

// Checks WRITE and READ from the typed line to the cells of the console: the fixture types a set
// of definitions and values, and a test types its statements and compares the rows. Later groups
// go in lower down, putting code words straight into the code area, or calling the label, heading,
// layout and transformation functions themselves. All of them meet in Rt(): its code area, line
// buffer, odometer, error and suspend code. A test that changes the odometer, the print mode, the
// run mode or the clock puts it back itself, since TearDown here resets only the two executors and
// ExecutorCalls.
class WriteStatements : public jobtest::RunFixture {
  protected:
    // The order matters: the hooks go in after the base fixture's set-up and before the first
    // typed line, because lines are compiled and run as they are typed. The definitions come
    // before the values that use them. The values tell their element, v(i) = 10 * i and m(i, j) =
    // 10 * i + j, so a wrong subscript shows in the output: 21 can only be m(2, 1).
    void SetUp() override {
        RunFixture::SetUp();
        Executors(JobWriteText, JobReadValues);
        ExecutorCalls.WriteSetElementLabel = WriteSetElementLabelValue;
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        CompilerCalls.CmpSetElementIndex = CmpSetElementIndex;
        CompilerCalls.CmpOperandList = CmpOperandLiteral;
        Type(kProgram);
        Type({"total = 14", "r = 2.5", "big = 1234567", "t = 'north'", "v(1) = 10", "v(2) = 20",
              "v(3) = 30", "m(1, 1) = 11", "m(2, 1) = 21", "m(3, 1) = 31", "m(1, 2) = 12",
              "m(2, 2) = 22", "m(3, 2) = 32"});
        ClearScreen();
    }
    // The executor table and ExecutorCalls are global and outlive the fixture, so they are emptied
    // here, before the base fixture takes down the runtime they work on.
    void TearDown() override {
        Executors(nullptr, nullptr);
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    // Both table slots are set together, indexed by the enum's value. Null pointers empty them,
    // and the yield test uses the same call to put its own writer in place of JobWriteText.
    static void Executors(ExecutorFunction write, ExecutorFunction read) {
        JobExecutors()[static_cast<std::size_t>(Executor::kWriteText)] = write;
        JobExecutors()[static_cast<std::size_t>(Executor::kValueList)] = read;
    }
    std::vector<std::string> Rows() { return ScreenRows(); }
    // The rows the lines write on a blank console.
    std::vector<std::string> Written(const std::vector<std::string>& lines) {
        ClearScreen();
        Type(lines);
        return Rows();
    }
    // Hides the base fixture's ClearScreen and also sends the cursor home. The expected lists
    // start at row 0, so output written after a clear must start there too.
    void ClearScreen() {
        RunFixture::ClearScreen();
        Rt().out.window->cursor_column = 0;
        Rt().out.window->cursor_row = 0;
    }

    // The later tests lean on details of this program: only total and rows carry a description, r
    // has no TYPE and holds 2.5, and region with names is what a test joins by a TIME relation to
    // give the elements labels.
    static inline const std::vector<std::string> kProgram = {
        "define set",
        "   rows(3), \"the rows\"",
        "   cols(2)",
        "   region(3)",
        "end",
        "define variable",
        "   total, TYPE=Integer, \"the total\"",
        "   r",
        "   big, TYPE=Integer",
        "   t, TYPE=String(8)",
        "   v(rows), TYPE=Integer",
        "   m(rows, cols), TYPE=Integer",
        "   names(region), TYPE=String(6)",
        "   x, TYPE=Integer",
        "   y, TYPE=Integer",
        "end",
    };
};

// n must be 0 or more: a negative number would become a huge size in the cast and std::string
// would throw.
std::string Pad(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

TEST_F(WriteStatements, TextsAndNumbersInTheirFields) {
    struct Case {
        const char* line;
        std::vector<std::string> rows;
    };
    // The cases share one session and run in order: "x = 3" writes nothing but sets the subscript
    // for the case after it, v(3) = 30 and m(3, 1) = 31. After a backslash come the field's width
    // and, after a colon, the decimals; 2.5 with 0 decimals gives 3. Columns count from 1, and
    // going back to column 3 in "abcdef" drops everything from there on, which leaves "abx".
    const Case cases[] = {
        {"write \"Total: \", total", {"Total:       14"}},  // an integer's 8 places
        {"write (\"a\", \"b\")", {"ab"}},
        {"write 'n=', 42, ' x=', -1.5", {"n=42 x=-1.5"}},
        {"write (total\\6)", {"    14"}},
        {"write (r\\8:3)", {"   2.500"}},
        {"write (r\\6:0, '|', r\\6:1)", {"     3|   2.5"}},
        {"write (t)", {"   north"}},  // right-aligned in its 8 places
        {"write ('[', v(2), ']', m(3, 2)\\3)", {"[      20] 32"}},
        {"write ('a', /, 'b')", {"a", "b"}},
        {"x = 3", {}},
        {"write (v(x)\\3, m(x, 1)\\3)", {" 30 31"}},  // a variable's value as the element
        {"write ('abc', column(6), 'd')", {"abc  d"}},
        {"write ('abcdef', column(3), 'x')", {"abx"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> rows = Written({c.line});
        EXPECT_EQ(rows, c.rows) << c.line;
    }
}

TEST_F(WriteStatements, AlignmentFreeFormAndSuppressedBreaks) {
    // The console is 80 columns wide and the centre is rounded down: (80 - 5) / 2 = 37 places
    // before "title", 80 - 3 = 77 before "end", and (80 - 1) / 2 = 39 before "a".
    EXPECT_EQ(Written({"write center \"title\""}), (std::vector<std::string>{Pad(37) + "title"}));
    EXPECT_EQ(Written({"write right('end')"}), (std::vector<std::string>{Pad(77) + "end"}));
    EXPECT_EQ(Written({"write center('a'), ('b')"}), (std::vector<std::string>{Pad(39) + "a", "b"}))
        << "the alignment holds for its own list";
    // Free form drops the padding of total's default field, so 14 takes two places instead of
    // eight. A width of 0 with one decimal writes 2.5 just as long as it is.
    EXPECT_EQ(Written({"write freeform ('[', total, ']', r\\0:1)"}),
              (std::vector<std::string>{"[14]2.5"}));
    EXPECT_EQ(Written({"write ('[', total, ']')"}), (std::vector<std::string>{"[      14]"}))
        << "free form is for the next list only";
    EXPECT_EQ(Written({"write ('a')", "write", "write ('b')"}),
              (std::vector<std::string>{"a", "", "b"}))
        << "an empty WRITE writes an empty line";
    // The unbroken line stays in the line buffer when its statement ends, and the next WRITE adds
    // to it before the line goes out.
    EXPECT_EQ(Written({"write ('one ', nobreak)", "write ('two')"}),
              (std::vector<std::string>{"one two"}));
}

TEST_F(WriteStatements, RepeatsOverTwoSetsAndElementLabels) {
    EXPECT_EQ(Written({"write (repeat(rows) v\\3 end)"}), (std::vector<std::string>{" 10 20 30"}));
    EXPECT_EQ(Written({"write (repeat(rows) element(rows), '=', v\\2, ' ' end)"}),
              (std::vector<std::string>{"ROWS(1)=10 ROWS(2)=20 ROWS(3)=30"}));
    // The first set fastest; a nested repeat over the second within.
    EXPECT_EQ(Written({"write (repeat(rows, cols) m\\3 end)"}),
              (std::vector<std::string>{" 11 21 31 12 22 32"}));
    // The "/" stands in the outer repeat, so each column ends its own line. The end of the
    // statement then breaks once more with nothing in the line, which is the empty row before the
    // ".".
    EXPECT_EQ(Written({"write (repeat(cols) repeat(rows) m\\3 end, / end)", "write ('.')"}),
              (std::vector<std::string>{" 11 21 31", " 12 22 32", "", "."}));
    // A set with labels writes them.
    Type({"define relation", "time(region, names)", "end", "names(1) = 'east'", "names(2) = 'west'",
          "names(3) = 'south'"});
    // The labels come out at their own length: "east" takes four places although names holds
    // strings of 6.
    EXPECT_EQ(Written({"write (repeat(region) element(region), ';' end)"}),
              (std::vector<std::string>{"east;west;south;"}));
}

TEST_F(WriteStatements, VariableLabels) {
    // Without a second argument the label is the description alone. Style 1 puts the name and a
    // colon before it, and style 2 gives the name only: the "=" in the last case is a text of the
    // list, and " 14" is the value in its field of 3.
    EXPECT_EQ(Written({"write (label(total))"}), (std::vector<std::string>{"the total"}));
    EXPECT_EQ(Written({"write (label(total, 1))"}), (std::vector<std::string>{"TOTAL: the total"}));
    EXPECT_EQ(Written({"write (label(total, 2), '=', total\\3)"}),
              (std::vector<std::string>{"TOTAL= 14"}));
}

TEST_F(WriteStatements, ClearAndGotoXY) {
    Type({"write ('one')", "write ('two')", "write ('three')"});
    // CLEAR counts rows from 1 and wipes from the given row down, so clear(2) keeps "one" and
    // writing goes on in the second row. GOTOXY counts from 0: (10, 5) is ten places into rows[5].
    // clear(0) wipes the whole window.
    Type({"write clear(2)", "write ('again')"});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"one", "again"}));
    Type({"x = 10", "y = 5", "write gotoxy(x, y) ('here'), gotoxy(2, 7) ('there')"});
    const std::vector<std::string> rows = Rows();
    // Fatal on purpose of the indexing below: with fewer than 8 rows, rows[7] would read past the
    // vector.
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows[5], Pad(10) + "here");
    EXPECT_EQ(rows[7], "  there");
    Type({"write clear(0)", "write ('top')"});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"top"}));
}

// CLEAR with n < 0 waits for a key (8); the statement goes on after it.
TEST_F(WriteStatements, ClearWaitsForAKeyThenGoesOn) {
    // One statement with three lists is cut in the middle: the first text is already on the
    // console when the wait begins, and the third list has not been run.
    Type({"write ('before'), clear(-1), ('after')"});
    EXPECT_EQ(Rt().suspend_code, kSuspendWriteKey);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"before"}));
    CpCommandLoop();  // the key: the loop goes on with the code standing
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"after"})) << "the window reopened";
}

TEST_F(WriteStatements, CompileErrors) {
    struct Case {
        const char* line;
        int error;
    };
    // v has 3 elements and m two dimensions, so v(4) and the three subscripts of m are refused
    // while compiling. The last line opens nine repeats, one level more than the eight subscripts
    // a variable symbol is given elsewhere in these tests.
    const Case cases[] = {
        {"write ('a', nosuch)", 214},
        {"write ('a'", 146},
        {"write (repeat(rows) v", 146},
        {"write (v(4))", 170},
        {"write (m(1, 1, 1))", 169},
        {"write (total\\x)", 107},
        {"write (r\\6:q)", 110},
        {"write (column 3)", 145},
        {"write (repeat(rows) repeat(rows) repeat(rows) repeat(rows) repeat(rows) repeat(rows) "
         "repeat(rows) repeat(rows) repeat(rows) v end end end end end end end end end)",
         kErrRepeatsTooDeep},
    };
    for (const Case& c : cases) {
        // The lines run in one session, so the console is blanked first; otherwise the search
        // below could find the report of the line before.
        ClearScreen();
        Enter(c.line);
        const std::string s = Screen();
        // Searching without the first letter finds the word in either case. The number starts 5
        // characters further on, and a screen without a report counts as error 0, which matches no
        // case here.
        const std::size_t at = s.find("rror ");
        EXPECT_EQ(at == std::string::npos ? 0 : std::atoi(s.c_str() + at + 5), c.error)
            << c.line << "\n"
            << s;
    }
}

// A program of procedures writes its results.
TEST_F(WriteStatements, AProgramOfProceduresWritesItsResults) {
    // table calls square between two of its own WRITEs, so the dispatcher must come back to the
    // caller's next statement each time. Only "Squares" is centred, (80 - 7) / 2 = 36 places in;
    // the called procedure's lines start at the left edge again.
    Type({"define procedure square", "define parameter", "k, TYPE=Integer", "end", "x = k * k",
          "write ('square of ', k\\2, ' is ', x\\3)", "end square", "define procedure table",
          "write center('Squares')", "square(2)", "square(3)", "write (repeat(rows) v\\4 end)",
          "end table"});
    EXPECT_EQ(Written({"table"}),
              (std::vector<std::string>{Pad(36) + "Squares", "square of  2 is   4",
                                        "square of  3 is   9", "  10  20  30"}));
}

// With the printer mode on, the lines also go to the output file.
TEST_F(WriteStatements, IntoTheOutputFile) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    OutSetTarget(OutTarget::kStream, f);
    Rt().out.print_mode = 1;
    Type({"write center('head')", "write ('v: ', repeat(rows) v\\3 end)"});
    Rt().out.print_mode = 0;
    // The file is detached before it is closed, so no later line can go to a closed stream. The
    // rewind that follows is also what C requires between writing a stream and reading it.
    OutSetTarget(OutTarget::kNone, nullptr);
    std::rewind(f);
    std::string text;
    // c is an int so that EOF stays distinct from every character the file can hold.
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(f);
    EXPECT_EQ(text, Pad(38) + "head\nv:  10 20 30\n");
}

// READ of a value list waits for its line (19), and at "/" for the next
// one (18); each line goes on at the item where it stopped.
TEST_F(WriteStatements, ReadListsWaitAndGoOnAtTheirItem) {
    // "3 4" fills x and y, and the "/" then stops the list until a second line comes. In "7   99"
    // the 99 starts in column 5, counted from 1, just where column(5) puts the reader.
    Type({"read (x, y, /, total, column(5), big)"});
    EXPECT_EQ(Rt().suspend_code, kSuspendValueLine);
    Line("3 4");
    CpCommandLoop();
    EXPECT_EQ(Rt().suspend_code, kSuspendLineEnd);
    EXPECT_EQ(Int("x"), 3);
    EXPECT_EQ(Int("y"), 4);
    Line("7   99");
    CpCommandLoop();
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement) << "the list is over";
    EXPECT_EQ(Int("total"), 7);
    EXPECT_EQ(Int("big"), 99);
    // Over a repeat, and an element chosen by name.
    Type({"read (repeat(rows) v end)"});
    Line("5 6 8");
    CpCommandLoop();
    // Int takes an offset from 0, so v(1) is offset 0 and v(3) is offset 2.
    EXPECT_EQ(Int("v", 0), 5);
    EXPECT_EQ(Int("v", 1), 6);
    EXPECT_EQ(Int("v", 2), 8);
    EXPECT_EQ(Rt().odometer.dims, 0) << "the odometer as before the list";
}

// The label of a set element in each style, with and without a label
// variable, and in fields.
TEST_F(WriteStatements, ElementLabelsInEveryStyle) {
    Type({"define relation", "time(region, names)", "end", "names(1) = 'east'", "names(2) = 'west'",
          "names(3) = 'south'"});
    const std::uint32_t rows = Find("rows", kRefSet), region = Find("region", kRefSet);
    struct Case {
        std::uint32_t set;
        int element, width, style;
        const char* text;
    };
    // A width of 0 gives the text its own length, and a negative one sets it to the left of the
    // field. Style 0 fills on the right, 1 on the left, and -1 asks for the element's number. With
    // a label variable -1 still gives the label if the field is no wider than the labels: names
    // holds 6 places, so a field of 8 gets "2" and a field of 4 gets "west". Elements below 1 give
    // "(no label)", cut to the field.
    const Case cases[] = {
        {rows, 2, 0, 0, "ROWS(2)"},
        {rows, 2, 10, 1, "   ROWS(2)"},
        {rows, 3, 0, -1, "3"},
        {rows, 3, -4, -1, "3   "},
        {rows, 0, 0, 0, "(no label)"},
        {rows, -1, 0, 1, "(no label)"},
        {region, 2, 0, 0, "west"},
        {region, 2, 8, 0, "west    "},
        {region, 2, 8, 1, "    west"},
        {region, 2, 8, -1, "       2"},  // the labels are narrower than the field
        {region, 2, 4, -1, "west"},
        {region, 0, 6, 1, "(no la"},
    };
    for (const Case& c : cases) {
        // The label is added to the line buffer, so each case starts it at 0. The text is then
        // taken by its length, not by a closing zero.
        Rt().line_length = 0;
        WriteSetElementLabel(c.set, c.element, c.width, c.style);
        EXPECT_EQ(std::string(Rt().line, static_cast<std::size_t>(Rt().line_length)), c.text)
            << c.element << " width " << c.width << " style " << c.style;
        EXPECT_EQ(Rt().error, 0);
    }
}

TEST(DisplayTransform, KindsAndTheEpsilonGuard) {
    const std::vector<double> s = {100, 110, 0, 121, 50};
    struct Case {
        DisplayTransform t;
        std::vector<double> series;
        int position;
        double want;
    };
    // The defaults are the neutral ones, one period and a span of 1, so each case names only what
    // it changes.
    const auto T = [](int kind, int count = 1, double periods = 1, double span = 1) {
        DisplayTransform t;
        t.kind = kind;
        t.count = count;
        t.periods = periods;
        t.span = span;
        return t;
    };
    // Kind 1 multiplies by its factors: 110 x 2 x 0.25 = 55. The factors not set here leave the
    // value as it is.
    DisplayTransform scaled = T(1);
    scaled.factors[0] = 2;
    scaled.factors[1] = 0.25;
    // Positions count from 0, but the base element of kind 5 counts from 1: T(5, 2) divides by the
    // second value, 110. Kind 2 gives (110 - 100) / 100 = 10 %, times 4 periods = 40, and over a
    // span of 2 = 20. Kind 4 averages the last count values up to the position, or those there
    // are: (100 + 110) / 2 = 105 at position 1. A divisor near 0 gives 0 instead of a huge number
    // or an infinity.
    const Case cases[] = {
        {scaled, s, 1, 55},
        {T(7), s, 3, 121},
        {T(2, 1, 4), s, 1, 40},     // 10 % a period, 4 periods a unit
        {T(2, 1, 4, 2), s, 1, 20},  // periods two units apart
        {T(2), s, 0, 0},            // no previous period
        {T(2), s, 3, 0},            // previous 0: the guard
        {T(2), {1e-12, 5}, 1, 0},   // previous below epsilon
        {T(3, 1, 2), s, 1, 21},     // (1.1^2 - 1) x 100
        {T(3), {100, -5}, 1, 0},    // a ratio not above 0
        {T(4, 3), s, 4, (0 + 121 + 50) / 3.0},
        {T(4, 3), s, 1, 105},  // fewer than 3 periods so far
        {T(5, 2), s, 3, 110},  // 121 / 110
        {T(5, 3), s, 3, 0},    // base 0: the guard
        {T(5, 9), s, 3, 0},    // no such base element
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DisplayTransformValue(c.t, c.series, c.position), c.want, 1e-9)
            << "kind " << c.t.kind << " at " << c.position;
    }
}

// The transformation of a table cell along one dimension of a variable: the
// other dimensions keep the odometer's elements.
TEST_F(WriteStatements, ACellTransformedAlongItsRows) {
    const std::uint32_t m = Find("m", kRefVariable);
    Odometer& o = Rt().odometer;
    o.dims = 2;
    // The first number of each dimension is its current element, so the cell is m(3, 2) = 32. The
    // first subscript runs fastest in storage, so column 2 starts after the 3 elements of column
    // 1, at offset 3.
    o.dim[0] = OdometerDim{3, 1, 3, static_cast<std::int32_t>(Find("rows", kRefSet)), 2};
    o.dim[1] = OdometerDim{2, 1, 2, static_cast<std::int32_t>(Find("cols", kRefSet)), 1};
    EXPECT_EQ(TransformIndexOffset(m, 0), 3) << "column 2 starts at element 3";
    DisplayTransform t;
    t.kind = 5;
    t.count = 1;
    // The result is left in the accumulator. Base element 1 of column 2 is 12, so this gives 32 /
    // 12 x 100; the average below takes the last two rows of the same column, (22 + 32) / 2 = 27.
    ComputeDisplayTransform(t, m, 0);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_NEAR(AccumReal(), 32.0 / 12.0 * 100.0, 1e-9);
    t.kind = 4;
    t.count = 2;
    ComputeDisplayTransform(t, m, 0);
    EXPECT_NEAR(AccumReal(), (22.0 + 32.0) / 2, 1e-9);
    // The odometer was filled by hand, so it is emptied by hand.
    o.dims = 0;
}

// A READ list with a column item and no line yet waits for one; an element
// read becomes the repeat's current one.
TEST_F(WriteStatements, ReadColumnsAndChosenElements) {
    // In "ab 12   34" the 12 starts in column 4 and the 34 in column 9. The column items jump
    // there, so "ab" is never read as a number.
    Type({"read (column(4), x, column(9), y)"});
    EXPECT_EQ(Rt().suspend_code, kSuspendValueLine) << "no line yet: it waits";
    Line("ab 12   34");
    CpCommandLoop();
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(Int("x"), 12);
    EXPECT_EQ(Int("y"), 34);
    // The element read makes the value go to that element; the repeat
    // goes on from there.
    Type({"read (repeat(rows) element(rows), v end)"});
    Line("3 44");
    CpCommandLoop();
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(Int("v", 2), 44);
    EXPECT_EQ(Int("v", 0), 10) << "elements 1 and 2 passed over";
}

// Value lists as code words, run directly: the bounds the compiler keeps
// hold at run time too.
class ValueListWords : public WriteStatements {
  protected:
    // Where the tests write their words: near the end of the code area, past
    // the program.
    static std::uint32_t At() { return Rt().code.capacity - 200; }
    // Writes the words at At() and runs them in `mode`; gives the error.
    int Run(const std::vector<std::int32_t>& words, int mode) {
        for (std::size_t i = 0; i < words.size(); ++i)
            AreaPut(Rt().code, At() + i, words[i]);
        Rt().error = 0;
        Rt().line_length = 0;
        // The pointer stands one word before the list, since the executor steps on before it
        // reads. After a full run it stands just behind the closing 0, which the skipping test
        // checks.
        Rt().statement_pointer = static_cast<std::int32_t>(At()) - 1;
        JobValueList(mode);
        return Rt().error;
    }
    // Symbols are unsigned, code words are signed; the cast gives the form in which a symbol
    // stands in a list, where it may also be negated.
    std::int32_t S(const char* name, int kind) {
        return static_cast<std::int32_t>(Find(name, kind));
    }
};

TEST_F(ValueListWords, RepeatsAreBoundedAndBadWordsRefused) {
    const std::int32_t rows = S("rows", kRefSet), v = S("v", kRefVariable);
    // The words nest nine repeats: -4 opens one, followed by a count and that many sets, -5 closes
    // it, and 0 ends the list. The executor has to count the levels itself, because no compiler
    // has seen these words.
    std::vector<std::int32_t> deep;
    for (int i = 0; i < 9; ++i)
        deep.insert(deep.end(), {-4, 1, rows});
    deep.insert(deep.end(), {v, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 9; ++i)
        deep.push_back(-5);
    deep.push_back(0);
    EXPECT_EQ(Run(deep, kListWrite), kErrRepeatsNested);
    EXPECT_EQ(Rt().odometer.dims, 0) << "the odometer as before the list";

    // Only two levels deep, but with nine sets in each, so it is the number of dimensions that is
    // refused here and not the nesting.
    std::vector<std::int32_t> wide = {-4, 9};
    wide.insert(wide.end(), 9, rows);
    wide.push_back(-4);
    wide.push_back(9);
    wide.insert(wide.end(), 9, rows);
    wide.insert(wide.end(), {-5, -5, 0});
    EXPECT_EQ(Run(wide, kListWrite), kErrTooManySubscripts);
    // The text before it is well formed: -1, its length, then its characters packed low byte
    // first. The refusal comes from -12, which is no item of a list.
    EXPECT_EQ(Run({-1, 2, 'a' | 'b' << 8, -12, 5, 0}, kListWrite), kErrBadAddress);
    EXPECT_EQ(Run({-5, 0}, kListWrite), kErrBadAddress) << "an end without its repeat";
    EXPECT_EQ(Run({-4, 1, rows, -2, 0}, kListWrite), kErrBadAddress) << "a repeat without its end";
}

// A resume code with no list waiting is refused, not run from word 0.
TEST_F(ValueListWords, AResumeWithNoListWaitingIsRefused) {
    Rt().suspend_code = kSuspendValueLine;
    Rt().error = 0;
    JobValueList(kListRead);
    EXPECT_EQ(Rt().error, kErrBadAddress);
    // The refused resume also takes the suspend code away, so the next call does not try to resume
    // again.
    EXPECT_EQ(Rt().suspend_code, 0);
    Rt().error = 0;
}

TEST_F(ValueListWords, SkippingPassesOverEveryItem) {
    const std::int32_t rows = S("rows", kRefSet), v = S("v", kRefVariable);
    // Label, element, column, a repeat of a value in a field of 3, no
    // break, a line end, a text.
    std::vector<std::int32_t> list = {-9, 1, v,   -7,  rows, -6, 12, -4, 1, rows, v, 0,
                                      1,  0, -10, 768, -5,   -8, -2, -1, 1, 'z',  0};
    ClearScreen();
    EXPECT_EQ(Run(list, kListWrite), 0);
    EXPECT_EQ(Rt().statement_pointer, static_cast<std::int32_t>(At() + list.size()));
    EXPECT_EQ(std::string(Rt().line, static_cast<std::size_t>(Rt().line_length)),
              "V: ROWS(1)  10 20 30z")
        << "the break suppressed";
    EXPECT_TRUE(Rows().empty());
    // The new word goes in before the closing 0, so the list still ends properly and is one word
    // longer.
    list.insert(list.end() - 1, -3);
    ClearScreen();
    EXPECT_EQ(Run(list, kListSkip), 0);
    // Skipping must step over exactly the words that running would use. One word too few or too
    // many, and the next statement would be read from the middle of an item.
    EXPECT_EQ(Rt().statement_pointer, static_cast<std::int32_t>(At() + list.size()));
    EXPECT_EQ(Rt().line_length, 0) << "nothing written";
    EXPECT_TRUE(Rows().empty());
}

class FixedClock : public host::HostClock {
  public:
    DWORD TickCount() override { return 0; }
    std::int64_t UnixTimeMs() override { return 1772625600000; }  // 2026-03-04 12:00 UTC
};

TEST_F(WriteStatements, PageHeadings) {
    FixedClock clock;
    // The clock is a local object, so the hook must be emptied before the test returns. The checks
    // in between are EXPECTs, which do not leave the test early.
    host::SetHostClockForTest(&clock);
    const std::uint32_t title = Rt().code.capacity - 8;
    AreaPut(Rt().code, title, 6);
    // A title is its length and then its characters, four to a word with the first in the low
    // byte: "Repo" and "rt" make the 6 of "Report". kPageTitleWord holds the index of the length
    // word, and 0 there means no title.
    AreaPut(Rt().code, title + 1, 'R' | 'e' << 8 | 'p' << 16 | 'o' << 24);
    AreaPut(Rt().code, title + 2, 'r' | 't' << 8);
    AreaPut(Rt().code, kPageTitleWord, static_cast<std::int32_t>(title));
    AreaPut(Rt().code, kPageNumberWord, 4);
    Rt().line_length = 0;
    WritePageHeading();
    const std::string line = "Report 03/04/26 Page 5";
    // The number is raised before it is written, so the stored 4 prints as page 5 and stays 5. The
    // heading is 22 characters long and stands at the right edge, 58 places in.
    EXPECT_EQ(Rows(), (std::vector<std::string>{Pad(80 - static_cast<int>(line.size())) + line}));
    EXPECT_EQ(CodeAt(kPageNumberWord), 5);
    EXPECT_EQ(Rt().out.alignment, -1);
    // PAGE in a WRITE: a new page (the window cleared) and its heading.
    AreaPut(Rt().code, kPageTitleWord, 0);
    // "x" is gone because the new page clears the window after it was written. The heading, now
    // without a title, is 15 characters long, 65 places in, and a blank line separates it from the
    // text.
    EXPECT_EQ(Written({"write ('x', page, 'y')"}),
              (std::vector<std::string>{Pad(65) + "03/04/26 Page 6", "", "y"}));
    host::SetHostClockForTest(nullptr);
}

TEST_F(WriteStatements, TableHeadings) {
    Type({"define relation", "time(region, names)", "end", "names(1) = 'east'", "names(2) = 'west'",
          "names(3) = 'south'"});
    Odometer& o = Rt().odometer;
    o.dims = 2;
    o.dim[0] = OdometerDim{2, 1, 3, static_cast<std::int32_t>(Find("region", kRefSet)), 1};
    o.dim[1] = OdometerDim{3, 1, 3, static_cast<std::int32_t>(Find("rows", kRefSet)), 2};
    TableHeading h;
    h.title = "Sales";
    h.transform = 2;
    h.units = "dollars";
    h.group_set = Find("region", kRefSet);
    h.caption = "by quarter";
    h.has_range = true;
    h.from = 2020;
    h.to = 2024;
    // The page labels follow the order of this list and not the odometer's: rows stands first here
    // although region is dimension 0. Each label takes its set's current element, 3 for rows and 2
    // for region.
    h.page_sets = {Find("rows", kRefSet), Find("region", kRefSet)};
    Rt().line_length = 0;
    WriteTableHeading(h);
    const auto centred = [](const std::string& t) {
        return Pad((80 - static_cast<int>(t.size())) / 2) + t;
    };
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          centred("Sales"), centred("change in percent per time unit, dollars"),
                          centred("west"), centred("by quarter"), centred("2020 to 2024"),
                          centred("ROWS(3), west")}));
    o.dims = 0;
    // A scale factor of 1 is not shown; another is.
    ClearScreen();
    TableHeading scaled;
    scaled.scale = 1000;
    WriteTableHeading(scaled);
    EXPECT_EQ(Rows(), (std::vector<std::string>{centred("1000")}));
}

TEST_F(ValueListWords, StatementOptionsFillTheirSlots) {
    // Packs an option word: the slot in the low 6 bits, the variant in the next 6, the kind above
    // them. W(1, 1, 7) is 4096 + 64 + 7 = 4167. Slot 40 still fits the word but lies past the
    // slots that are kept.
    const auto W = [](int kind, int variant, int slot) {
        return kind * 4096 + variant * 64 + slot;
    };
    const std::vector<std::int32_t> words = {W(0, 0, 2),
                                             -1,
                                             1,
                                             'x',
                                             0,  // a value list
                                             W(8, 3, 5),
                                             77,
                                             1,
                                             0,
                                             0,  // the word after it, then one operand
                                             W(1, 1, 7),
                                             9,
                                             2,
                                             1,
                                             2,  // a block of two more words
                                             W(7, 2, 19),
                                             1,
                                             2,
                                             0,            // words up to a 0
                                             W(3, 4, 3),   // records nothing
                                             W(3, 0, 40),  // a slot past those kept
                                             0};
    for (std::size_t i = 0; i < words.size(); ++i)
        AreaPut(Rt().code, At() + i, words[i]);
    OptionSlots slots;
    // Filled with a value no option gives, so the comparison with zeroes also proves that the scan
    // clears the slots it does not set.
    slots.fill(-99);
    EXPECT_EQ(ScanStatementOptions(At(), &slots), At() + words.size());
    OptionSlots want{};
    // What a slot holds depends on the kind: for the value list the word before its first item, as
    // the list executor expects its pointer; for the operand the word itself, 77; for the block
    // the index of its first word; for the words up to a 0 the negated index of the option word.
    want[2] = static_cast<std::int32_t>(At());
    want[5] = 77;
    want[7] = static_cast<std::int32_t>(At() + 10 + 1);
    want[19] = -static_cast<std::int32_t>(At() + 15);
    EXPECT_EQ(slots, want);
    EXPECT_EQ(Rt().error, 0);
}

// A table's modifiers are read to their 0 word; a damaged one (a count
// below 0 or too large, a transformation of no kind, a word past the code)
// is error 529.
TEST_F(ValueListWords, TableModifiersAreReadOrRefused) {
    const std::int32_t rows = S("rows", kRefSet), cols = S("cols", kRefSet);
    const struct {
        std::vector<std::int32_t> words;
        int error;
    } cases[] = {
        {{64, 3, 4, 9, 2, -rows, cols, 12, 1, cols, 10, 1, rows, 5, 11, 2, -1, 1, 'x', 0, 0}, 0},
        {{9, -1, 0}, kErrBadAddress},
        {{12, kMaxModifierSymbols + 1, 0}, kErrBadAddress},
        {{64, 5, 0, 0}, kErrBadAddress},
        {{128, 0, 0, 0}, kErrBadAddress},
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < c.words.size(); ++i)
            AreaPut(Rt().code, At() + i, c.words[i]);
        Rt().error = 0;
        TableModifiers m;
        EXPECT_EQ(ReadTableModifiers(At(), &m), c.error == 0) << c.words[0];
        EXPECT_EQ(Rt().error, c.error) << c.words[0];
        if (c.error != 0) continue;
        // end is the closing 0 itself, not the word behind it as with ScanStatementOptions. The 3
        // after the 64 comes out as transformation 4, a negated set in the order list loses its
        // sign, and title is the index of the first word of its text list.
        EXPECT_EQ(m.end, At() + c.words.size() - 1);
        EXPECT_EQ(m.transform, 4);
        EXPECT_EQ(m.argument, 4);
        EXPECT_EQ(m.order, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(rows),
                                                       static_cast<std::uint32_t>(cols)}));
        EXPECT_EQ(m.display, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(cols)}));
        EXPECT_EQ(m.title, At() + 16);
    }
    // Words that run past the code buffer.
    AreaPut(Rt().code, Rt().code.capacity - 2, 9);
    // The count promises 4 sets, but this is already the last word of the code area, so the reader
    // must check the bounds before it takes them.
    AreaPut(Rt().code, Rt().code.capacity - 1, 4);
    Rt().error = 0;
    TableModifiers m;
    EXPECT_FALSE(ReadTableModifiers(Rt().code.capacity - 2, &m));
    EXPECT_NE(Rt().error, 0);
    Rt().error = 0;
}

TEST_F(ValueListWords, TableLayouts) {
    Type({"define relation", "time(region, names)", "end", "define variable",
          "w(cols, region), TYPE=Integer", "end"});
    const std::int32_t w = S("w", kRefVariable), m = S("m", kRefVariable), v = S("v", kRefVariable);
    const auto rows = Find("rows", kRefSet), cols = Find("cols", kRefSet),
               region = Find("region", kRefSet);
    const auto layout = [&](int kind, std::vector<std::int32_t> vars, std::uint32_t time,
                            int columns, TableLayout* out) {
        // The count goes in front of the variables. A good layout returns the index behind the
        // last of them, At() + 3 for two variables, and a refused one returns 0.
        vars.insert(vars.begin(), static_cast<std::int32_t>(vars.size()));
        for (std::size_t i = 0; i < vars.size(); ++i)
            AreaPut(Rt().code, At() + i, vars[i]);
        Rt().error = 0;
        return BuildTableLayout(kind, At(), time, columns, false, {}, out);
    };
    TableLayout t;
    EXPECT_EQ(layout(3, {m, w}, region, 3, &t), At() + 3);
    // m does not depend on region and gets one entry, w gets one for each of the 3 columns. The
    // time set runs across the columns and so is not among the sets that remain for the lines.
    ASSERT_EQ(t.entries.size(), 4u) << "w once a time column";
    EXPECT_EQ(t.entries[0].variable, static_cast<std::uint32_t>(m));
    EXPECT_EQ(t.entries[3].column, 3);
    EXPECT_EQ(t.sets, (std::vector<std::uint32_t>{rows, cols}));
    // One entry of a kind below 3: the time set is the variable's.
    EXPECT_NE(layout(1, {w}, 0, 1, &t), 0u);
    EXPECT_EQ(t.time_set, region);
    EXPECT_EQ(t.sets, (std::vector<std::uint32_t>{cols}));
    // v depends on rows alone, which has no TIME relation, so there is no time set to take from
    // it.
    EXPECT_EQ(layout(1, {v}, 0, 1, &t), 0u);
    EXPECT_EQ(Rt().error, kErrLayoutNoTimeSet);
    const std::int32_t alias =
        static_cast<std::int32_t>(Symbol(kRefVariable, "alias", {0, 0, 0, 0, 0, 0, 0, 0}));
    // alias is a variable symbol with nothing but zeroes in its words. One such variable refuses
    // the whole layout, even with a good one before it.
    EXPECT_EQ(layout(3, {m, alias}, 0, 1, &t), 0u);
    EXPECT_EQ(Rt().error, kErrLayoutNoData);
    Rt().error = 0;
}

// ---- Yields ----

// A window whose paints only validate, and a WRITE that now and then
// invalidates it: a program in run mode 4 gives way to that paint at its
// next statement, and is continued by the session step.
std::mt19937 g_yield_random;
// These are globals because an executor is a plain function that takes only its argument. A window
// of 0 turns the extra step off.
int g_yield_percent = 0;
HWND g_yield_window = 0;
void WriteAndMaybeInvalidate(int argument) {
    JobWriteText(argument);
    // The line is written before the window is invalidated, so a yield falls between statements
    // and not inside a list.
    if (g_yield_window != 0 && static_cast<int>(g_yield_random() % 100) < g_yield_percent)
        InvalidateRect(g_yield_window, nullptr, FALSE);
}

TEST_F(WriteStatements, YieldsAtRandomPointsWriteTheSameLinesAsAnUninterruptedRun) {
    static constexpr char kClass[] = "WriteYield";
    WNDCLASS wc{};
    // The paint must be validated by the window procedure; Windows keeps reporting a paint for a
    // window whose invalid region stays, and the program would yield without end.
    wc.lpfnWndProc = cnvtest::ValidatingProc;
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    g_yield_window =
        CreateWindow(kClass, "yield", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, 0, 0, 0, nullptr);
    ASSERT_NE(g_yield_window, 0u);
    // Takes the paints that creating the window caused, so that the first run starts with none
    // waiting.
    cnvtest::Drain();
    Executors(WriteAndMaybeInvalidate, JobReadValues);
    // main adds the squares of 1 to 8, which makes 204, and writes eight step lines and one last
    // line: the 9 rows checked below.
    Type({"define procedure step", "define parameter", "k, TYPE=Integer", "end", "x = x + k * k",
          "write ('step ', k\\2, ' total ', x\\4)", "end step", "define procedure main", "x = 0",
          "y = 1", "do while y < 9", "step(y)", "y = y + 1", "end do while",
          "write ('done ', x\\4)", "end main"});
    // Runs main, serving the paints and continuing the session at each yield;
    // the yields taken.
    const auto run = [&] {
        ClearScreen();
        Enter("main");
        int yields = 0;
        // The paint is served before the session goes on, or the same one would stop the program
        // again at its next statement. The bound of 10000 ends the test if the yields never stop.
        while (Rt().suspend_code == kSuspendYield && yields < 10000) {
            ++yields;
            cnvtest::Drain();
            CpCommandLoop();
        }
        return yields;
    };
    Js().run_mode = kRunNormal;
    g_yield_percent = 50;
    // Half of the WRITEs invalidate the window here too, yet the normal run mode never yields: the
    // mode decides, not the paint that waits.
    EXPECT_EQ(run(), 0);
    const std::vector<std::string> plain = Rows();
    ASSERT_EQ(plain.size(), 9u);
    EXPECT_EQ(plain.back(), "done  204");
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        // Seeding anew makes each run repeatable. The seeds give 40, 60, 80 and 100 percent, so
        // with the last one every WRITE invalidates the window.
        g_yield_random.seed(seed);
        g_yield_percent = static_cast<int>(20 + seed * 20);
        Js().run_mode = kRunYieldToQueue;
        EXPECT_GT(run(), 0);
        EXPECT_EQ(Rt().error, 0);
        EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
        EXPECT_EQ(Rows(), plain);
        EXPECT_EQ(Int("x"), 204);
    }
    Js().run_mode = kRunNormal;
    DestroyWindow(g_yield_window);
    // From here the writer leaves the destroyed window's handle alone. The class goes last,
    // because Windows does not unregister a class while a window of it exists.
    g_yield_window = 0;
    cnvtest::Drain();
    UnregisterClass(kClass, 0);
}

}  // namespace
