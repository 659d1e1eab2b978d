// MENU typed into the real command loop over text-mode menus defined by
// typing: the text shown, a form's fields typed into in turn or chosen,
// the text written to a file; keys and lines handed in as the session step
// hands them, the console's cells compared after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/defs/def_textmode.h"
#include "host/tests/temp_dir.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dialogs/menu_statement.h"
#include "jobs/dispatch/executors.h"
#include "jobs/tests/keyed_screen.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"

namespace {

constexpr int kRight = 2, kEnter = 16, kEnd = 17, kEscape = 18;

class MenuStatement : public jobtest::KeyedScreen {
  protected:
    void SetUp() override {
        KeyedScreen::SetUp();
        CommandCalls.TwdCompile = TwdCompile;
        JobExecutors()[static_cast<std::size_t>(Executor::kMenu)] = JobMenu;
        Type({"define variable", "a, TYPE=Integer", "b, TYPE=Integer", "c, TYPE=Integer", "end"});
        Type({"define menu f variable", "Order", " Count: \\aaaa\\", " Size:  \\bbbb\\",
              " Price: \\cccc\\", "end", "end"});
        Type({"a = 1", "b = 22", "c = 333"});
        Screen0();
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kMenu)] = nullptr;
        KeyedScreen::TearDown();
    }
    void TypeField(const std::string& text) {
        ASSERT_EQ(Rt().suspend_code, kSuspendMenuField);
        TypeKeys(text);
    }
    void ExpectRestored() {
        EXPECT_TRUE(Restored()) << Screen();
        EXPECT_FALSE(Js().menu.active);
    }
};

// Kind 1 writes the menu's text into the window.
TEST_F(MenuStatement, KindOneShowsTheText) {
    Enter("menu 1, f");
    EXPECT_FALSE(Js().menu.active);
    EXPECT_EQ(Row(0), "Order");
    EXPECT_EQ(Row(1), " Count:  aaaa");
    EXPECT_EQ(Row(3), " Price:  cccc");
}

// Kind 6 visits the fields one after another: a value typed is stored, an
// empty line keeps the value, a line that is no number asks again; after
// the third field the form ends and the screen is put back.
TEST_F(MenuStatement, KindSixVisitsEachFieldInTurn) {
    Run("menu 6, f, a, b, c");
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuField) << Screen();
    EXPECT_EQ(Row(1), " Count:  1");
    EXPECT_EQ(Row(2), " Size:   22");
    EXPECT_EQ(Row(3), " Price:  333");
    EXPECT_EQ(Attribute(9, 1), 0x70) << "field 1 highlighted";
    TypeField("5");
    EXPECT_EQ(Int("a"), 5);
    EXPECT_EQ(Row(1), " Count:  5");
    EXPECT_EQ(Attribute(9, 1), 7);
    EXPECT_EQ(Attribute(9, 2), 0x70) << "on to field 2";
    TypeField("");
    EXPECT_EQ(Int("b"), 22);
    TypeField("x1");
    EXPECT_EQ(Rt().suspend_code, kSuspendMenuField) << "asked again";
    EXPECT_EQ(Attribute(9, 3), 0x70);
    TypeField("7");
    EXPECT_EQ(Int("c"), 7);
    EXPECT_NE(Rt().suspend_code, kSuspendMenuField);
    ExpectRestored();
}

// Kind 5: a field chosen with the chooser is typed into, and the chooser
// comes back; End leaves the form. Escape in a field ends with error 30.
TEST_F(MenuStatement, KindFiveChoosesTheFieldToType) {
    Type({"define procedure form", "menu 5, f, a, b, c", "do on escape continue", "c = -1", "end",
          "end form"});
    Run("form");
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuChooser) << Screen();
    Press(kRight);
    Press(kEnter);
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuField) << Screen();
    TypeField("48");
    EXPECT_EQ(Int("b"), 48);
    EXPECT_EQ(Row(2), " Size:   48");
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuChooser);
    Press(kEnd);
    EXPECT_FALSE(Js().menu.active);
    EXPECT_EQ(Int("c"), 333);
    ExpectRestored();

    Screen0();
    Run("form");
    Press(kEnter);
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuField);
    Press(kEscape);
    EXPECT_EQ(Int("c"), -1) << "the Escape handler ran";
    EXPECT_EQ(Int("a"), 1);
    ExpectRestored();
}

// Kind 7 shows the form and closes it on the next key; kind 2 views the
// text; kind 8 runs the menu and stores the item chosen.
TEST_F(MenuStatement, AFormShownAViewAndAMenuRun) {
    Run("menu 7, f, a, b");
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuKey) << Screen();
    EXPECT_EQ(Row(2), " Size:   22");
    EXPECT_NE(Screen().find("Arrows move, Enter chooses, Esc leaves."), std::string::npos);
    Press(kEnter);
    {
        SCOPED_TRACE("kind 7");
        ExpectRestored();
    }

    Run("menu 2, f");
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuView) << Screen();
    EXPECT_EQ(Row(0), "Order");
    EXPECT_EQ(Row(3), " Price:  cccc");
    Press(kEscape);
    {
        SCOPED_TRACE("kind 2");
        ExpectRestored();
    }

    Screen0();
    Run("menu 8, f, a");
    ASSERT_EQ(Rt().suspend_code, kSuspendMenuTree) << Screen();
    Event(256 + '3');
    EXPECT_EQ(Int("a"), 3) << Screen();
    ExpectRestored();
}

// Kind 9 writes the text's lines to a FILE's open text unit; without one,
// error 783.
TEST_F(MenuStatement, KindNineWritesTheTextToAFile) {
    testfs::TempDir dir;
    Type({"define file out"});
    const std::uint32_t out = Find("out", kRefFile);
    ASSERT_NE(out, 0u);
    Enter("menu 9, f, file=out");
    EXPECT_NE(Screen().find("783"), std::string::npos) << Screen();

    ASSERT_EQ(UnitCreateText(9, dir.File("menu.txt").c_str()), 0);
    SetSymWord(out, symw::kFileUnit, 9);
    ClearScreen();
    Enter("menu 9, f, file=out");
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    ASSERT_EQ(UnitClose(9), 0);
    std::ifstream in(dir.File("menu.txt"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Order\n Count:  aaaa \n Size:   bbbb \n Price:  cccc \n");
}

}  // namespace
