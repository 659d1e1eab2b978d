// Text-mode menus typed into the real command loop and run by MENURUN from
// language code: keys go in as the session pump hands them, and the
// console's cells are compared after each step. Hot keys, sub-menus and
// the way back, key-numbered menus, Escape, and random keys that never
// leave a bad resume code.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/defs/def_textmode.h"
#include "compiler/session/windows.h"
#include "jobs/choosers/item_chooser.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/session/session.h"

namespace {

constexpr int kEnter = 16, kEnd = 17, kEscape = 18, kHelp = 19, kRight = 2, kLeft = 3, kUp = 20,
              kDown = 21, kHome = 22;

class MenuRunTest : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        CommandCalls.TwdCompile = TwdCompile;
        CompilerCalls.CpSessionStep = CpSessionStep;
        ExecutorCalls.EntReadValues = EntRunMenu;
        Type({"define variable", "x, TYPE=Integer", "end"});
    }
    void TearDown() override {
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    // An event as the session pump hands it: a key code, or a character.
    void Key(int code) { Event(code * 256); }
    void Char(char c) { Event(256 + c); }
    void Event(std::int32_t event) {
        ASSERT_NE(Rt().suspend_code, 0) << "nothing waits for a key";
        Rt().event_word = event;
        Cs().command.pending_mode = ModeOfSuspend(Rt().suspend_code);
        SessPumpEvents();
    }
    std::string Row(int r) {
        const std::string s = Screen();
        std::size_t at = 0;
        for (int i = 0; i < r; ++i)
            at = s.find('\n', at) + 1;
        return s.substr(at, s.find('\n', at) - at);
    }
    int Attribute(int column, int row) { return console_.Cells()[(row * 80 + column) * 2 + 1]; }
    TwnWindow Window(const char* name) {
        const std::uint32_t w = Find(name, 10);
        TwnWindow rect;
        std::memcpy(
            &rect,
            Rt().arena.At(Rt().symbols.Offset(static_cast<std::uint32_t>(SymWord(w, 2))), 12), 12);
        return rect;
    }
};

// A popup menu with hot keys, a description window and a sub-menu: moves
// show the item's description, a hot key opens the sub-menu, End goes back
// to the item it was opened from, and a hot key's value is the result; the
// cells under the popup come back afterwards.
TEST_F(MenuRunTest, HotKeysSubMenusAndTheWayBack) {
    Type({"define window w (10, 3, 40, 6) popup", "define window d (10, 10, 40, 10)",
          "define menu m popup = w, d", " Main", " \\Open\\   \\Save\\   \\More\\", "end",
          "field 1 select = o action = 11", "  Opens a file", "field 2 select = s action = 12",
          "  Saves it", "field 3 select = m action = sub", "  More things", "menu sub", " More",
          " \\Print\\  \\Quit\\", "end", "field 1 select = p action = 21",
          "field 2 select = q action = 22", "end"});
    ClearScreen();
    for (int r = 0; r < 25; ++r)
        TwnPutText("................................................", 48, 7, 0, r);
    const std::string before = Screen();
    const TwnWindow w = Window("w");
    ASSERT_NE(w.highlight, w.attribute);

    Enter("x = menurun(nameno(\"m\"), 0, 0)");
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuValues);
    EXPECT_EQ(Row(3).substr(10, 12), " Main       ");
    EXPECT_EQ(Row(4).substr(10, 26), "  Open     Save     More  ");
    // Item 1 highlighted over its four cells, item 2 not.
    EXPECT_EQ(Attribute(12, 4), w.highlight);
    EXPECT_EQ(Attribute(15, 4), w.highlight);
    EXPECT_EQ(Attribute(21, 4), w.attribute);
    EXPECT_EQ(Row(10).substr(10, 14), "  Opens a file");

    Key(kRight);
    EXPECT_EQ(Attribute(12, 4), w.attribute);
    EXPECT_EQ(Attribute(21, 4), w.highlight);
    EXPECT_EQ(Row(10).substr(10, 14), "  Saves it    ");
    Key(kUp);  // no item above: the nearest one to the left
    EXPECT_EQ(Attribute(12, 4), w.highlight);
    Key(kLeft);  // wraps to the last
    EXPECT_EQ(Attribute(30, 4), w.highlight);
    Key(kHome);
    EXPECT_EQ(Attribute(12, 4), w.highlight);
    Char('q');  // no such hot key here: nothing happens
    EXPECT_EQ(Rt().suspend_code, kSuspendMenuValues);
    EXPECT_EQ(Attribute(12, 4), w.highlight);

    Char('m');  // the sub-menu
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuValues);
    EXPECT_EQ(Row(3).substr(10, 5), " More");
    EXPECT_EQ(Row(4).substr(10, 16), "  Print    Quit ");
    EXPECT_EQ(Attribute(12, 4), w.highlight);
    Key(kDown);
    EXPECT_EQ(Attribute(21, 4), w.highlight);
    Key(kEnd);  // back to the main menu, at the item that opened it
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuValues);
    EXPECT_EQ(Row(4).substr(10, 26), "  Open     Save     More  ");
    EXPECT_EQ(Attribute(30, 4), w.highlight);
    Key(kEnd);  // at the top without a back link: the run goes on
    EXPECT_EQ(Rt().suspend_code, kSuspendMenuValues);
    EXPECT_EQ(Attribute(30, 4), w.highlight);

    Char('S');
    EXPECT_NE(Rt().suspend_code, kSuspendMenuValues);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(Int("x"), 12);
    // The run state holds where it stopped; the popup's cells are back.
    const std::uint32_t state = static_cast<std::uint32_t>(SymWord(Find("m", 9), 2));
    EXPECT_EQ(SymWord(state, 2), 1);
    EXPECT_EQ(SymWord(state, 3), 2);
    for (int r = 2; r <= 8; ++r)
        EXPECT_EQ(Row(r), before.substr(49 * r, 48)) << r;
}

// A menu without a run state: key-numbered. The digit keys choose items
// 1-20, an F-key (code 30 + n) item n, Enter the highlighted item; Escape
// ends with error 30 and the window cleared.
TEST_F(MenuRunTest, KeyNumberedMenusAndEscape) {
    std::string items;
    for (int i = 1; i <= 25; ++i)
        items += "\\" + std::string(1, static_cast<char>('A' + i - 1)) + "\\";
    Type({"define window w (0, 2, 79, 5)", "define menu k", items, "end", "end"});
    const struct {
        std::vector<std::int32_t> events;
        int value;
        int error;
    } cases[] = {
        {{256 + '3'}, 3, 0},
        {{256 + '0'}, 10, 0},
        {{256 + ')'}, 20, 0},
        {{256 + 'x', 256 + '2'}, 2, 0},
        {{(30 + 23) * 256}, 23, 0},
        {{(30 + 26) * 256, kRight * 256, kEnter * 256}, 2, 0},
        {{kDown * 256, kEnter * 256}, 2, 0},
        {{kEscape * 256}, 0, 30},
        {{kHelp * 256}, 0, 31},
        {{72 * 256}, 0, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Type({"x = -1"});
        Enter("x = menurun(nameno(\"k\"), nameno(\"w\"), 0)");
        ASSERT_EQ(Rt().suspend_code, kSuspendMenuValues);
        EXPECT_EQ(Row(2).substr(0, 8), " A  B  C");
        for (std::int32_t e : c.events)
            Event(e);
        EXPECT_NE(Rt().suspend_code, kSuspendMenuValues);
        if (c.error == 0) {
            EXPECT_EQ(Int("x"), c.value);
        } else {
            EXPECT_EQ(Int("x"), -1) << "nothing stored";
        }
        EXPECT_EQ(Row(2), "") << "the window is cleared at the end";
        Rt().error = 0;
    }
}

// Random keys into a running menu never crash, always leave the resume code
// the menu waits with or end the run; Escape always ends it with error 30
// and the cells under the popup back.
TEST_F(MenuRunTest, RandomKeysKeepTheResumeCodeAndEscapeRestores) {
    Type({"define window w (5, 2, 30, 6) popup", "define window d (5, 8, 30, 9)",
          "define menu m popup = w, d", " \\One\\ \\Two\\", " \\Three\\", "end",
          "field 1 select = a action = sub", "  first", "field 2 select = b action = 2", "menu sub",
          " \\Back\\ \\Deeper\\", "end", "field 2 select = c action = sub2", "menu sub2", "\\X\\",
          "end", "end"});
    std::mt19937 random(45);
    const std::vector<std::int32_t> keys = {kRight, kLeft, kUp, kDown, kHome, kEnd, kEnter, 61,
                                            62,     3,     31,  40,    0,     1,    200,    255};
    for (int round = 0; round < 40; ++round) {
        ClearScreen();
        for (int r = 0; r < 12; ++r)
            TwnPutText("##############################", 30, 7, 0, r);
        const std::string before = Screen();
        Rt().error = 0;
        Enter("x = menurun(nameno(\"m\"), 0, 0)");
        ASSERT_EQ(Rt().suspend_code, kSuspendMenuValues);
        bool ended = false;
        for (int k = 0; k < 30 && !ended; ++k) {
            const std::int32_t key = keys[random() % keys.size()];
            Event(key == 1 ? 256 + static_cast<int>('a' + random() % 4) : key * 256);
            ended = Rt().suspend_code != kSuspendMenuValues;
            if (!ended) {
                EXPECT_EQ(Rt().error, 0);
            }
        }
        if (!ended) {
            Key(kEscape);
            EXPECT_NE(Rt().suspend_code, kSuspendMenuValues);
            EXPECT_EQ(Rt().error, 0) << "error 30 stops quietly at the top";
        }
        for (int r = 2; r <= 7; ++r)
            EXPECT_EQ(Row(r), before.substr(31 * r, 30)) << round << " row " << r;
    }
}

}  // namespace
