// Pick lists run from the real command loop, keys handed in by the session
// pump, the console's cells compared after each step: files matching a
// pattern (PICKFILE) and a text file's lines (PICKLINE) typed as language
// code; set members and symbols by their interpreter operations, run by the
// dispatcher as a statement of the program. Random keys into a list never
// crash, keep the resume code, and Escape always clears the list away.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "host/display/system_metrics.h"
#include "host/tests/temp_dir.h"
#include "jobs/choosers/item_chooser.h"
#include "jobs/choosers/list_chooser.h"
#include "jobs/tests/key_console.h"
#include "jobs/tests/statement_asm.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/session/session.h"

namespace {

using namespace ent_key;

class PickListTest : public jobtest::KeyConsole {
  protected:
    void SetUp() override {
        KeyConsole::SetUp();
        ExecutorCalls.EntPickFile = EntPickFile;
        ExecutorCalls.EntPickFromFile = EntPickFromFile;
        ExecutorCalls.EntPickSetMembers = EntPickSetMembers;
        ExecutorCalls.EntPickSymbol = EntPickSymbol;
        Type({"define variable", "t, TYPE=String(200)", "n, TYPE=Integer", "end"});
        Rt().out.window->attribute = 0x07;
        Rt().out.window->highlight = 0x70;
    }
    std::string Text(const char* name) {
        const std::uint32_t v = Find(name, kRefVariable);
        const char* p = reinterpret_cast<const char*>(&Cell(v));
        std::string s(p, 200);
        return s.substr(0, s.find_last_not_of(std::string(" \0", 2)) + 1);
    }
    // The members of `set`'s subset (its member list), in order.
    std::vector<std::int32_t> Subset(std::uint32_t set) {
        const auto list = static_cast<std::uint32_t>(SymWord(set, symw::kSetMemberList));
        std::vector<std::int32_t> v;
        for (int i = 1; i <= SymWord(list, 0); ++i)
            v.push_back(SymWord(list, i));
        return v;
    }
    // Runs byte code as one statement of the program, as the command loop
    // runs a statement; the keys then go in through the session pump.
    void RunStatement(const rtasm::ByteCode& bytes) {
        Rt().code.used = 700;
        jasm::Program p;
        const std::uint32_t first = p.Statement(bytes);
        p.Finish();
        Rt().statement_pointer = static_cast<std::int32_t>(first) - 1;
        Rt().suspend_code = 0;
        StmtRun();
    }
    testfs::TempDir dir_;
};

// The files matching a pattern, one chosen with the arrows and Enter: its
// path is the function's value. Escape and End choose nothing.
TEST_F(PickListTest, AFileIsChosenFromThoseMatchingThePattern) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.dat"})
        std::ofstream(dir_.File(name)) << "x\n";
    const std::string pattern = dir_.File("*.txt");
    Type({"t = \"none\""});
    ClearScreen();
    Enter("t = pickfile(\"" + pattern + "\")");
    ASSERT_EQ(Rt().suspend_code, kSuspendPickFile);
    std::set<std::string> shown = {Row(0), Row(1), Row(2)};
    EXPECT_EQ(shown,
              (std::set<std::string>{dir_.File("a.txt"), dir_.File("b.txt"), dir_.File("c.txt")}));
    EXPECT_EQ(Row(3), "");
    const int highlight = Attribute(0, 0);
    EXPECT_NE(highlight, Attribute(0, 1)) << "the first row is highlighted";
    const std::string second = Row(1);
    Key(kDown);
    EXPECT_EQ(Attribute(0, 1), highlight);
    EXPECT_NE(Attribute(0, 0), highlight);
    const int beeps = host::BeepCount();
    Key(kDown);
    Key(kDown);  // at the last: a beep
    EXPECT_EQ(host::BeepCount(), beeps + 1);
    Key(kUp);
    Key(kEnter);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_NE(Rt().suspend_code, kSuspendPickFile);
    EXPECT_EQ(Text("t"), second);
    EXPECT_EQ(Row(0), "") << "the list is cleared away";

    for (int key : {kEscape, kEnd}) {
        Type({"t = \"none\""});
        Enter("t = pickfile(\"" + pattern + "\")");
        ASSERT_EQ(Rt().suspend_code, kSuspendPickFile);
        Key(key);
        EXPECT_NE(Rt().suspend_code, kSuspendPickFile);
        EXPECT_EQ(Text("t"), "none") << "nothing chosen, nothing stored";
        EXPECT_EQ(Row(0), "");
    }
    // No match: error 2, and no list.
    Rt().error = 0;
    Enter("t = pickfile(\"" + dir_.File("*.none") + "\")");
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(Text("t"), "none");
}

// A text file's lines in view: paged by Page Down and Page Up (the last
// page aligned on the last line), scrolled by Up and Down, beeps where
// nothing moves; End ends the view.
TEST_F(PickListTest, AFilesLinesArePagedAndScrolled) {
    {
        std::ofstream f(dir_.File("fifty.txt"));
        for (int i = 1; i <= 50; ++i)
            f << "line " << i << "\n";
    }
    ClearScreen();
    Enter("t = pickline(\"" + dir_.File("fifty.txt") + "\")");
    ASSERT_EQ(Rt().suspend_code, kSuspendPickLine);
    // 24 rows of items above the prompt line.
    EXPECT_EQ(Row(0), "line 1");
    EXPECT_EQ(Row(23), "line 24");
    EXPECT_NE(Row(24), "line 25");
    const struct {
        int key;
        int top;
        int beeps;
    } steps[] = {
        {kUp, 1, 1},        {kPageUp, 1, 1}, {kDown, 2, 0},  {kPageDown, 26, 0}, {kPageDown, 27, 0},
        {kPageDown, 27, 1}, {kDown, 27, 1},  {kUp, 26, 0},   {kPageUp, 2, 0},    {kHome, 1, 0},
        {kHome, 1, 1},      {kInsert, 1, 1}, {kEnter, 1, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        const int beeps = host::BeepCount();
        Key(s.key);
        ASSERT_EQ(Rt().suspend_code, kSuspendPickLine);
        EXPECT_EQ(Row(0), "line " + std::to_string(s.top));
        EXPECT_EQ(Row(23), "line " + std::to_string(s.top + 23));
        EXPECT_EQ(host::BeepCount() - beeps, s.beeps);
    }
    Key(kEnd);
    EXPECT_NE(Rt().suspend_code, kSuspendPickLine);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(Row(0), "");
}

// A short file fits its window: any key ends the view. An empty line is an
// item of its own, a line too long for one coded line is shown in pieces;
// a file that does not open gives error 755.
TEST_F(PickListTest, AShortViewEndsOnAnyKeyAndLongLinesArePieces) {
    {
        std::ofstream f(dir_.File("short.txt"));
        f << "first\n\n" << std::string(600, 'x') << "\nlast";
    }
    ClearScreen();
    Enter("t = pickline(\"" + dir_.File("short.txt") + "\")");
    ASSERT_EQ(Rt().suspend_code, kSuspendPickLine);
    EXPECT_EQ(Row(0), "first");
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), std::string(80, 'x'));
    EXPECT_EQ(Row(3), std::string(80, 'x'));
    EXPECT_EQ(Row(4), std::string(80, 'x')) << "600 bytes: 255, 255 and 90";
    EXPECT_EQ(Row(5), "last");
    EXPECT_EQ(Row(6), "");
    Key(kPageDown);
    EXPECT_NE(Rt().suspend_code, kSuspendPickLine);
    EXPECT_EQ(Row(0), "");

    // An empty file shows nothing and does not wait.
    std::ofstream(dir_.File("empty.txt")).flush();
    Enter("t = pickline(\"" + dir_.File("empty.txt") + "\")");
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);

    ClearScreen();
    Enter("t = pickline(\"" + dir_.File("absent.txt") + "\")");
    EXPECT_NE(Screen().find("755"), std::string::npos) << Screen();
}

// The members of a set: shown, one chosen, several marked (Insert,
// Delete, clicks), the subset rewritten from the choice; kind 0 writes them
// out.
TEST_F(PickListTest, SetMembersAreChosenAndMarked) {
    Type({"define set", "s(5)", "end"});
    const std::uint32_t set = Find("s", kRefSet);
    ASSERT_NE(set, 0u);
    const auto subset = [&] { return Subset(set); };
    const auto members = [&](int kind) {
        return rtasm::ByteCode()
            .Op("push word")
            .Word(static_cast<std::int32_t>(set))
            .Op("choose members")
            .Byte(static_cast<std::uint8_t>(kind));
    };
    ASSERT_EQ(subset(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));

    // Kind 3: the subset's entries marked; rows two columns in, "X" marks.
    ClearScreen();
    RunStatement(members(3));
    ASSERT_EQ(Rt().suspend_code, kSuspendPickMembers);
    EXPECT_EQ(Row(0).substr(2), "Choose the members of the set");
    EXPECT_EQ(Row(1), "  1");
    EXPECT_EQ(Row(5), "  5");
    int beeps = host::BeepCount();
    Key(kDelete);  // not marked: a beep
    EXPECT_EQ(host::BeepCount(), beeps + 1);
    Key(kDown);
    Key(kInsert);
    EXPECT_EQ(Row(2), "X 2");
    beeps = host::BeepCount();
    Key(kInsert);  // already marked
    EXPECT_EQ(host::BeepCount(), beeps + 1);
    Rt().io_status = 2 + 256 * 4;  // a click on the row of item 4
    Key(61);
    EXPECT_EQ(Row(4), "X 4");
    Rt().io_status = 2 + 256 * 2;
    Key(63);  // unmarks item 2
    EXPECT_EQ(Row(2), "  2");
    Rt().io_status = 2 + 256 * 5;
    Key(61);
    Key(kEnter);
    EXPECT_NE(Rt().suspend_code, kSuspendPickMembers);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(subset(), (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(Row(3), "") << "the list is cleared away";

    // Kind 4: all the set's members, the subset's marked at the start.
    ClearScreen();
    RunStatement(members(4));
    ASSERT_EQ(Rt().suspend_code, kSuspendPickMembers);
    EXPECT_EQ(Row(1), "  1");
    EXPECT_EQ(Row(4), "X 4");
    EXPECT_EQ(Row(5), "X 5");
    Key(kInsert);
    Key(kEnter);
    EXPECT_EQ(subset(), (std::vector<std::int32_t>{1, 4, 5}));

    // Kind 2: one chosen; the subset holds it alone.
    RunStatement(members(2));
    ASSERT_EQ(Rt().suspend_code, kSuspendPickMembers);
    EXPECT_EQ(Row(3), "5");
    Key(kDown);
    Key(kDown);
    Key(kEnter);
    EXPECT_EQ(subset(), (std::vector<std::int32_t>{5}));

    // Escape: error 30, the subset as it was.
    RunStatement(members(3));
    Key(kInsert);
    Key(kEscape);
    EXPECT_NE(Rt().suspend_code, kSuspendPickMembers);
    EXPECT_EQ(subset(), (std::vector<std::int32_t>{5}));

    // Kind 0: written to the output, no wait.
    ClearScreen();
    RunStatement(members(0));
    EXPECT_EQ(Rt().suspend_code, 0);
    EXPECT_NE(Screen().find("Choose the members of the set\n5\n"), std::string::npos) << Screen();
}

// The names of symbols: kind 4 with a list of one sets the target at once;
// with more, the list is shown from its last entry and the choice is the
// target's symbol; kind 1 views the variables.
TEST_F(PickListTest, SymbolsAreListedAndOneChosen) {
    Type({"define variable", "alpha, TYPE=Integer", "beta, TYPE=Integer", "end", "define set",
          "target(1)", "end"});
    const auto alpha = static_cast<std::int32_t>(Find("alpha", kRefVariable));
    const auto beta = static_cast<std::int32_t>(Find("beta", kRefVariable));
    const auto target = static_cast<std::int32_t>(Find("target", kRefSet));
    const auto pick = [&](std::vector<std::int32_t> symbols) {
        rtasm::ByteCode b;
        for (auto it = symbols.rbegin(); it != symbols.rend(); ++it)
            b.Op("push word").Word(*it);
        b.Op("push word").Word(static_cast<std::int32_t>(symbols.size()));
        b.Op("push word").Word(target);
        return b.Op("choose symbol").Byte(4);
    };
    RunStatement(pick({beta}));
    EXPECT_EQ(Rt().suspend_code, 0);
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(target), 2), beta);

    ClearScreen();
    RunStatement(pick({alpha, beta}));
    ASSERT_EQ(Rt().suspend_code, kSuspendList);
    EXPECT_EQ(Row(0), "Choose a name");
    EXPECT_EQ(Row(1), "BETA");
    EXPECT_EQ(Row(2), "ALPHA");
    Key(kDown);
    Key(kEnter);
    EXPECT_NE(Rt().suspend_code, kSuspendList);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(target), 2), alpha);

    // Kind 1: the program's variables in view, each padded to 8 columns.
    ClearScreen();
    RunStatement(rtasm::ByteCode().Op("choose symbol").Byte(1));
    ASSERT_EQ(Rt().suspend_code, kSuspendList);
    const std::string screen = Screen();
    EXPECT_NE(screen.find("\nALPHA\nBETA\n"), std::string::npos) << screen;
    Key(kEscape);
    EXPECT_NE(Rt().suspend_code, kSuspendList);
    EXPECT_EQ(Row(3), "");
}

// CHOOSE typed as language code: a set's members marked, one chosen, all
// marked from the subset, written; a variable chosen among those listed (a
// list of one without asking) or among the program's variables with data;
// the names of the variables and sets viewed or written.
TEST_F(PickListTest, MembersAndNamesArePickedByTypedStatements) {
    Type({"define set", "s(5)", "end", "define variable", "alpha, TYPE=Integer",
          "beta, TYPE=Integer", "target, TYPE=Integer", "end"});
    const std::uint32_t set = Find("s", kRefSet);
    const auto subset = [&] { return Subset(set); };
    ClearScreen();
    Enter("choose members s, mark");
    ASSERT_EQ(Rt().suspend_code, kSuspendPickMembers) << Screen();
    EXPECT_EQ(Row(0).substr(2), "Choose the members of the set");
    EXPECT_EQ(Row(1), "  1");
    Key(kDown);
    Key(kInsert);
    Key(kDown);
    Key(kInsert);
    EXPECT_EQ(Row(3), "X 3");
    Key(kEnter);
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(subset(), (std::vector<std::int32_t>{2, 3}));

    ClearScreen();
    Enter("CHOOSE MEMBERS s");  // one chosen among the subset's
    ASSERT_EQ(Rt().suspend_code, kSuspendPickMembers) << Screen();
    EXPECT_EQ(Row(1), "2");
    EXPECT_EQ(Row(2), "3");
    Key(kDown);
    Key(kEnter);
    EXPECT_EQ(subset(), (std::vector<std::int32_t>{3}));

    ClearScreen();
    Enter("choose members s, all");
    ASSERT_EQ(Rt().suspend_code, kSuspendPickMembers) << Screen();
    EXPECT_EQ(Row(3), "X 3");
    EXPECT_EQ(Row(5), "  5");
    Key(kEscape);
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(subset(), (std::vector<std::int32_t>{3})) << "Escape keeps the subset";

    ClearScreen();
    Enter("choose members s, write");
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_NE(Screen().find("Choose the members of the set\n3\n"), std::string::npos) << Screen();

    const auto alpha = static_cast<std::int32_t>(Find("alpha", kRefVariable));
    const auto beta = static_cast<std::int32_t>(Find("beta", kRefVariable));
    const auto target = Find("target", kRefVariable);
    ClearScreen();
    Enter("choose variable target from (alpha, beta)");
    ASSERT_EQ(Rt().suspend_code, kSuspendList) << Screen();
    EXPECT_EQ(Row(0), "Choose a name");
    EXPECT_EQ(Row(1), "ALPHA");
    EXPECT_EQ(Row(2), "BETA");
    Key(kDown);
    Key(kEnter);
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(SymWord(target, 1), 0) << "the target stands for the choice";
    EXPECT_EQ(SymWord(target, 2), beta);
    Enter("choose variable target from (alpha)");
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement) << "a list of one asks nothing";
    EXPECT_EQ(SymWord(target, 2), alpha);

    // Among the variables with data: the target, standing for another, is
    // not one of them.
    ClearScreen();
    Enter("choose variable target");
    ASSERT_EQ(Rt().suspend_code, kSuspendList) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find("\nALPHA\nBETA\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("TARGET"), std::string::npos) << screen;
    Key(kEnd);
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_EQ(SymWord(target, 2), alpha) << "End chooses nothing";

    ClearScreen();
    Enter("choose variables");
    ASSERT_EQ(Rt().suspend_code, kSuspendList) << Screen();
    EXPECT_NE(Screen().find("\nALPHA\nBETA\nTARGET\n"), std::string::npos) << Screen();
    Key(kEscape);
    ClearScreen();
    Enter("choose sets, write");
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    EXPECT_NE(Screen().find("S\n"), std::string::npos) << Screen();
    EXPECT_EQ(Screen().find("ALPHA"), std::string::npos) << Screen();

    // Words the statement does not take.
    for (const char* line : {"choose members", "choose members s, twice",
                             "choose variable target from", "choose sets, view"}) {
        ClearScreen();
        Enter(line);
        EXPECT_NE(Screen().find("rror"), std::string::npos) << line << "\n" << Screen();
    }
}

// Random keys into lists of every mode never crash and leave either the
// list waiting with its own resume code or the list ended; Escape always
// ends it and clears it away.
TEST_F(PickListTest, RandomKeysKeepTheResumeCodeAndEscapeClears) {
    {
        std::ofstream f(dir_.File("lines.txt"));
        for (int i = 1; i <= 40; ++i)
            f << "row " << i << "\n";
    }
    Type({"define set", "s(30)", "end"});
    const auto set = static_cast<std::int32_t>(Find("s", kRefSet));
    std::mt19937 random(121);
    const std::vector<int> keys = {kDelete, kInsert, kUp, kDown, kHome, kPageUp, kPageDown,
                                   61,      63,      1,   2,     40,    0,       kEnter};
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ClearScreen();
        Rt().error = 0;
        const int kind = round % 3;
        int code = kSuspendPickLine;
        if (kind == 0) {
            Enter("t = pickline(\"" + dir_.File("lines.txt") + "\")");
        } else {
            code = kSuspendPickMembers;
            RunStatement(rtasm::ByteCode()
                             .Op("push word")
                             .Word(set)
                             .Op("choose members")
                             .Byte(static_cast<std::uint8_t>(kind + 1)));
        }
        ASSERT_EQ(Rt().suspend_code, code);
        bool ended = false;
        for (int k = 0; k < 40 && !ended; ++k) {
            Rt().io_status =
                static_cast<int>(random() % 80) + 256 * static_cast<int>(random() % 25);
            Key(keys[random() % keys.size()]);
            ended = Rt().suspend_code != code;
        }
        if (!ended) {
            Key(kEscape);
            EXPECT_NE(Rt().suspend_code, code);
        }
        EXPECT_EQ(Row(3), "") << Screen();
        EXPECT_EQ(Row(10), "");
    }
}

// Choosing one of 50 members on a page of 23 rows (a title above, the
// prompt line below): the highlight moves, the page scrolls when it leaves
// it, Page Down and Page Up keep the highlight's row, the last page ends on
// the last member, and keys that cannot move beep.
TEST_F(PickListTest, AChoiceListPagesAndScrollsUnderItsHighlight) {
    Type({"define set", "s(50)", "end"});
    const auto set = static_cast<std::int32_t>(Find("s", kRefSet));
    ClearScreen();
    RunStatement(rtasm::ByteCode().Op("push word").Word(set).Op("choose members").Byte(2));
    ASSERT_EQ(Rt().suspend_code, kSuspendPickMembers);
    const struct {
        std::vector<int> keys;
        int top;
        int row;
        int beeps;
    } steps[] = {
        {{kUp}, 1, 0, 1},        {{kDown, kDown, kDown}, 1, 3, 0},
        {{kPageDown}, 24, 3, 0}, {{kPageDown}, 28, 3, 0},
        {{kPageDown}, 28, 3, 1}, {std::vector<int>(19, kDown), 28, 22, 0},
        {{kDown}, 28, 22, 1},    {{kPageUp}, 5, 22, 0},
        {{kDown}, 6, 22, 0},     {{kHome}, 1, 0, 0},
        {{kHome}, 1, 0, 1},      {{kPageUp}, 1, 0, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.top * 100 + s.row);
        const int beeps = host::BeepCount();
        for (int k : s.keys)
            Key(k);
        ASSERT_EQ(Rt().suspend_code, kSuspendPickMembers);
        EXPECT_EQ(Row(1), std::to_string(s.top));
        EXPECT_EQ(Row(23), std::to_string(s.top + 22));
        EXPECT_EQ(Attribute(0, 1 + s.row), 0x70) << "the highlight's row";
        EXPECT_EQ(Attribute(0, 1 + (s.row + 1) % 23), 0x07);
        EXPECT_EQ(host::BeepCount() - beeps, s.beeps);
    }
    Key(kPageDown);
    Key(kDown);
    Key(kEnter);  // member 24 + 1
    EXPECT_EQ(Rt().error, 0);
    const auto list = static_cast<std::uint32_t>(SymWord(static_cast<std::uint32_t>(set), 3));
    EXPECT_EQ(SymWord(list, 0), 1);
    EXPECT_EQ(SymWord(list, 1), 25);
}

}  // namespace
