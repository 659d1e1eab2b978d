// BROWSE and EDIT of variables typed into the real command loop: the table
// drawn in the output window, keys and typed cell values handed in as the
// session step hands them, the console's cells compared after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "jobs/browser/browse_table.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/keyed_screen.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/output/output.h"
#include "runtime/session/session.h"

namespace {

constexpr int kRight = 2, kLeft = 3, kEnter = 16, kEnd = 17, kEscape = 18;
constexpr int kUp = 20, kDown = 21, kHome = 22, kPageUp = 23, kPageDown = 24;
constexpr int kBankSwap = 11;
constexpr int kF3 = 33;   // dimension 2 (the plane) one on
constexpr int kF13 = 43;  // dimension 2 one back

class BrowseTable : public jobtest::KeyedScreen {
  protected:
    void SetUp() override {
        KeyedScreen::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kBrowseTable)] = JobBrowseTable;
        ExecutorCalls.WriteSetElementLabel = WriteSetElementLabelValue;
        Type({"define set", "r(3)", "c(4)", "p(2)", "wide(12)", "end", "define variable",
              "x(r, c, p), TYPE=Integer", "v(r)", "s, TYPE=Integer", "t(r, c), TYPE=String(100)",
              "w(r, wide), TYPE=Integer", "end"});
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 3; ++i)
                    Cell(Var("x"), Element(i, j, k)) = 100 * (k + 1) + 10 * (i + 1) + j + 1;
        Type({"s = 14", "v(1) = 1.5", "v(2) = 2.5", "v(3) = 3.5"});
        Screen0();
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kBrowseTable)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        KeyedScreen::TearDown();
    }
    std::uint32_t Var(const char* name) { return Find(name, kRefVariable); }
    static int Element(int i, int j, int k = 0) { return i + 3 * j + 12 * k; }
    std::int32_t X(int i, int j, int k = 0) { return Cell(Var("x"), Element(i, j, k)); }

    // A value typed on the entry line and Enter.
    void TypeLine(const std::string& text) {
        ASSERT_EQ(Rt().suspend_code, kSuspendBrowseEntry);
        TypeKeys(text);
    }
    // The prompt line's text.
    std::string Prompt() {
        const std::string row = Row(24);
        return row.substr(std::min(row.find_first_not_of(' '), row.size()));
    }
    // The main window as it was before the statement (the prompt line under
    // it is the session's again), the statement no longer waiting.
    void ExpectRestored() {
        EXPECT_TRUE(Restored()) << Screen();
        EXPECT_FALSE(Js().browser.active);
        EXPECT_NE(Rt().suspend_code, kSuspendBrowseKey);
        EXPECT_NE(Rt().suspend_code, kSuspendBrowseEntry);
    }
};

// Browsing a variable of three dimensions: rows of the first, columns of
// the second, the third a plane stepped by Down past the last row, by the
// dimension keys and back by Page Up before the first.
TEST_F(BrowseTable, BrowseShowsAPlaneAndStepsThroughThePlanes) {
    Enter("browse x");
    ASSERT_EQ(Rt().suspend_code, kSuspendBrowseKey) << Screen();
    EXPECT_EQ(Row(0), "X  P(1)");
    EXPECT_EQ(Row(1), "         C(1)    C(2)    C(3)    C(4)");
    EXPECT_EQ(Row(2), "R(1)      111     112     113     114");
    EXPECT_EQ(Row(4), "R(3)      131     132     133     134");
    EXPECT_EQ(Row(5), "");
    EXPECT_EQ(Prompt(), "Arrows move, Esc leaves.");

    Press(kDown);  // all rows shown: on to the next plane
    EXPECT_EQ(Row(0), "X  P(2)");
    EXPECT_EQ(Row(2), "R(1)      211     212     213     214");
    Press(kF13);
    EXPECT_EQ(Row(0), "X  P(1)");
    Press(kF13);  // no plane before the first
    EXPECT_EQ(Row(0), "X  P(1)");
    Press(kBankSwap);  // the banks swapped: F13 goes on
    Press(kF13);
    EXPECT_EQ(Row(0), "X  P(2)");
    Press(kF3);
    EXPECT_EQ(Row(0), "X  P(1)");
    Press(kPageUp);  // before the first rows: the plane before, wrapped
    EXPECT_EQ(Row(0), "X  P(2)");
    Press(kHome);
    EXPECT_EQ(Row(0), "X  P(1)");
    EXPECT_EQ(Rt().error, 0);

    Press(kEnd);
    ExpectRestored();
    EXPECT_EQ(Rt().error, 0);
}

// SHOW browses as BROWSE does. Its title stands for the name; its
// transformation shows the values changed, here in percent along the
// columns; ORDER is passed over.
TEST_F(BrowseTable, ShowBrowsesUnderItsTitleAndTransformation) {
    Enter("show x");
    ASSERT_EQ(Rt().suspend_code, kSuspendBrowseKey) << Screen();
    EXPECT_EQ(Row(0), "X  P(1)");
    EXPECT_EQ(Row(2), "R(1)      111     112     113     114");
    EXPECT_EQ(Prompt(), "Arrows move, Esc leaves.");
    Press(kEnd);
    ExpectRestored();

    Screen0();
    Enter("SHOW x, title(\"Sums\"), order(c), change");
    ASSERT_EQ(Rt().suspend_code, kSuspendBrowseKey) << Screen();
    EXPECT_EQ(Row(0), "Sums  P(1)");
    EXPECT_EQ(Row(2), "R(1)     0.00    0.90    0.89    0.88");
    Press(kDown);
    EXPECT_EQ(Row(0), "Sums  P(2)");
    EXPECT_EQ(Row(2), "R(1)     0.00    0.47    0.47    0.47");
    Press(kEnd);
    ExpectRestored();
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(X(0, 0), 111) << "nothing stored";
}

// Editing: Enter opens the current cell's entry line; the typed value is
// stored and shown; the edit modes differ in where entry goes on.
TEST_F(BrowseTable, EditStoresTypedValuesByItsMode) {
    const struct {
        const char* statement;
        std::vector<std::string> lines;          // typed one after another
        std::vector<std::pair<int, int>> cells;  // (i, j) each line went into
        int waits;                               // the suspend code after them
    } cases[] = {
        {"edit x, value", {"5"}, {{0, 0}}, kSuspendBrowseKey},
        {"edit x, row", {"5", "6", "7"}, {{0, 0}, {0, 1}, {0, 2}}, kSuspendBrowseEntry},
        {"edit x, column", {"5", "6"}, {{0, 0}, {1, 0}}, kSuspendBrowseEntry},
        {"edit x", {"5"}, {{0, 0}}, kSuspendBrowseKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        Cell(Var("x"), 0) = 111;
        Screen0();
        Enter(c.statement);
        ASSERT_EQ(Rt().suspend_code, kSuspendBrowseKey) << Screen();
        EXPECT_EQ(Prompt(), "Type over a cell, Enter keeps it, Esc leaves.");
        // The cursor cell in the highlight.
        EXPECT_EQ(Attribute(12, 2), 0x70);
        EXPECT_EQ(Attribute(20, 2), 7);
        Press(kEnter);
        for (std::size_t n = 0; n < c.lines.size(); ++n)
            TypeLine(c.lines[n]);
        for (std::size_t n = 0; n < c.cells.size(); ++n)
            EXPECT_EQ(X(c.cells[n].first, c.cells[n].second), std::stoi(c.lines[n]));
        EXPECT_EQ(Rt().suspend_code, c.waits);
        EXPECT_EQ(Row(2).substr(0, 13), "R(1)        5");
        if (c.waits == kSuspendBrowseEntry)
            Press(kEscape);
        else
            Press(kEnd);
        ExpectRestored();
    }
}

// An empty entry line keeps the value; a line that is no number is refused
// and the same cell asked again; Escape on the entry line ends the statement
// with error 30 and puts the screen back.
TEST_F(BrowseTable, EntryKeepsRefusesAndEscapes) {
    Enter("edit x, value");
    Press(kRight);
    Press(kDown);
    EXPECT_EQ(Attribute(20, 3), 0x70) << "the cursor on (2, 2)";
    Press(kEnter);
    TypeLine("");
    EXPECT_EQ(X(1, 1), 122);
    EXPECT_EQ(Rt().suspend_code, kSuspendBrowseKey);
    Press(kEnter);
    TypeLine("12x");
    EXPECT_EQ(Rt().suspend_code, kSuspendBrowseEntry) << "asked again";
    EXPECT_EQ(X(1, 1), 122);
    TypeLine("-40");
    EXPECT_EQ(X(1, 1), -40);
    EXPECT_EQ(Row(3), "R(2)      121     -40     123     124");
    Press(kEnter);
    Event(256 + '9');
    Press(kEscape);
    EXPECT_EQ(X(1, 1), -40);
    EXPECT_EQ(Rt().error, 0) << "the program's error was reported and cleared";
    ExpectRestored();
}

// A character typed while the editor waits for a key starts the cell's
// entry with that character: the session runs the key again as the entry
// line's first.
TEST_F(BrowseTable, ACharacterStartsTheEntryWithIt) {
    CompilerCalls.CpSessionStep = CpSessionStep;
    Enter("edit x, value");
    ASSERT_EQ(Rt().suspend_code, kSuspendBrowseKey);
    Cs().command.pending_mode = ModeOfSuspend(Rt().suspend_code);
    Rt().event_word = 256 + '6';
    SessPumpEvents();
    ASSERT_EQ(Rt().suspend_code, kSuspendBrowseEntry);
    TypeLine("4");
    EXPECT_EQ(X(0, 0), 64);
    Press(kEnd);
    ExpectRestored();
}

// Arrows across the row's end go on to the next row when every column fits;
// Up at the first row takes the plane before.
TEST_F(BrowseTable, TheCursorWrapsAcrossRowsAndPlanes) {
    Enter("edit x, value");
    for (int i = 0; i < 4; ++i)
        Press(kRight);
    EXPECT_EQ(Attribute(12, 3), 0x70) << "(2, 1) after four steps right";
    Press(kLeft);
    EXPECT_EQ(Attribute(36, 2), 0x70) << "(1, 4)";
    Press(kHome);
    Press(kUp);
    EXPECT_EQ(Row(0), "X  P(2)");
    EXPECT_EQ(Attribute(12, 4), 0x70) << "the last row of the plane before";
    Press(kEnter);
    TypeLine("77");
    EXPECT_EQ(X(2, 0, 1), 77);
    Press(kEscape);
    ExpectRestored();
}

// A cell wider than the page: one column a page, the cell the page less
// five columns and a label of five.
TEST_F(BrowseTable, ACellWiderThanThePageTakesItLessFiveColumns) {
    Enter("browse t");
    ASSERT_EQ(Rt().suspend_code, kSuspendBrowseKey);
    EXPECT_EQ(Row(1), std::string(5 + 75 - 4, ' ') + "C(1)");
    Press(kRight);
    EXPECT_EQ(Row(1), std::string(5 + 75 - 4, ' ') + "C(2)");
    Press(kEscape);
    EXPECT_EQ(Rt().error, 0);
    ExpectRestored();
}

// Page Down past the rows moves the columns on by a page, and back to the
// first columns after the last page.
TEST_F(BrowseTable, PageDownPagesTheColumns) {
    Enter("browse w");
    EXPECT_EQ(Row(1).substr(0, 14), "       WIDE(1)");
    const std::string first = Row(1);
    Press(kPageDown);
    EXPECT_EQ(Row(1), "       WIDE(9) WIDE(10) WIDE(11) WIDE(12)");
    Press(kPageDown);
    EXPECT_EQ(Row(1), first);
    Press(kEnd);
    ExpectRestored();
}

// Without dimensions: one line. A variable of one dimension: one column;
// arrows do nothing.
TEST_F(BrowseTable, ValuesWithoutColumns) {
    Enter("browse s");
    EXPECT_FALSE(Js().browser.active);
    EXPECT_NE(Screen().find("S 14"), std::string::npos) << Screen();
    Screen0();
    Enter("edit s");
    EXPECT_EQ(Rt().suspend_code, kSuspendBrowseValue);
    Press(kEnter);
    EXPECT_FALSE(Js().browser.active);

    Screen0();
    Enter("edit v");
    ASSERT_EQ(Rt().suspend_code, kSuspendBrowseKey);
    EXPECT_EQ(Row(1), "      (no label)");
    EXPECT_EQ(Row(3).substr(0, 4), "R(2)");
    for (int key : {kRight, kDown, kEnter, 71})
        Press(key);
    EXPECT_EQ(Rt().suspend_code, kSuspendBrowseKey);
    Press(kEnd);
    ExpectRestored();
}

// Without an output window the tables are printed: each plane, its heading
// and every row.
TEST_F(BrowseTable, WithoutAWindowTheTablesArePrinted) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    OutSetTarget(OutTarget::kStream, f);
    Rt().out.echo = 1;
    Rt().out.window = nullptr;
    Typed("browse x");
    Rt().out.window = &Cs().ws.main_window;
    Rt().out.echo = 0;
    OutSetTarget(OutTarget::kNone, nullptr);
    std::rewind(f);
    std::string text;
    for (int ch; (ch = std::fgetc(f)) != EOF;)
        text += static_cast<char>(ch);
    std::fclose(f);
    EXPECT_EQ(text,
              "X  P(1)\n"
              "         C(1)    C(2)    C(3)    C(4)\n"
              "R(1)      111     112     113     114\n"
              "R(2)      121     122     123     124\n"
              "R(3)      131     132     133     134\n"
              "\n"
              "X  P(2)\n"
              "         C(1)    C(2)    C(3)    C(4)\n"
              "R(1)      211     212     213     214\n"
              "R(2)      221     222     223     224\n"
              "R(3)      231     232     233     234\n"
              "\n");
    EXPECT_FALSE(Js().browser.active);
}

// Random keys never break the browser: the statement waits for a key or a
// value after each, the cursor stays on the table, and Escape puts the
// caller's screen back.
TEST_F(BrowseTable, RandomKeysKeepTheBrowserSound) {
    const int keys[] = {1,         kRight,    kLeft, kEnter, kUp, kDown, kHome, kPageUp,
                        kPageDown, kBankSwap, 31,    32,     33,  34,    41,    42,
                        43,        44,        50,    7,      9,   19,    61,    65};
    for (const char* statement : {"edit x, row", "edit x, column", "browse x", "edit v"}) {
        std::mt19937 random(45);
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE(std::string(statement) + " run " + std::to_string(run));
            Screen0();
            Enter(statement);
            for (int n = 0; n < 60; ++n) {
                const int key = keys[random() % std::size(keys)];
                if (Rt().suspend_code == kSuspendBrowseEntry && random() % 3 == 0)
                    Event(256 + '0' + static_cast<int>(random() % 10));
                else
                    Event(key == 1 ? 256 + 'a' + static_cast<int>(random() % 26) : key * 256);
                const int code = Rt().suspend_code;
                ASSERT_TRUE(code == kSuspendBrowseKey || code == kSuspendBrowseEntry)
                    << "key " << key << ": " << code;
                const BrowserState& b = Js().browser;
                for (int d = 0; d < b.dims; ++d)
                    ASSERT_TRUE(b.at[d] >= 0 && b.at[d] < b.counts[d]) << d;
                ASSERT_TRUE(b.top >= 0 && b.top < b.counts[0]);
                ASSERT_EQ(Rt().error, 0);
            }
            Press(kEscape);
            ExpectRestored();
        }
    }
}

}  // namespace
