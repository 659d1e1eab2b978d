// A pulldown menu, its check mark and cascade arrow, and the screens whose
// menu bar shows it, written in source and typed into the real command
// loop over the base interface library, then opened through the screens
// and driven through the program's window procedure (headless): the menu
// draws as the record-built one of interface/tests/menus_test.cpp (the same
// pictures), and its items' WHEN lists run when chosen by the pointer and
// by keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/tests/menu_source.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using MenuSourceTest = menusrc::MenuScreens;

TEST_F(MenuSourceTest, TheCompiledMenuDrawsAsTheRecordBuiltOne) {
    EXPECT_EQ(bar_->bar_kind, 1);
    EXPECT_EQ(bar_->top_count, 3);
    CtlSetFocus(box_);
    ScrRedraw(slot_);
    pictest::ExpectPicture(cnvtest::PictureOf(slot_), "menus/dialog_bar");
    ClickBar(0);
    ASSERT_NE(Level(0), nullptr);
    pictest::ExpectPicture(cnvtest::PictureOf(slot_), "menus/dialog_bar_file_open");
    pictest::ExpectPicture(cnvtest::PictureOf(Level(0)->slot), "menus/file_pulldown");
    // Onto Edit while open: its pull-down, with the check mark from the
    // source's picture.
    Post(WM_MOUSEMOVE, 0, menusrc::BarPoint(bar_, 1));
    ASSERT_NE(Level(0), nullptr);
    EXPECT_EQ(Level(0)->items.size(), 2u);
    pictest::ExpectPicture(cnvtest::PictureOf(Level(0)->slot), "menus/edit_pulldown");
    Post(WM_LBUTTONDOWN, 0, ctltest::PointAt(200, 120));
    EXPECT_EQ(Level(0), nullptr);
    EXPECT_TRUE(Ran().empty());
}

TEST_F(MenuSourceTest, ItemsWhenListsRunByThePointerAndByKeys) {
    // The pointer: File, its Recent cascade, Beta.
    ClickBar(0);
    ASSERT_NE(Level(0), nullptr);
    const LPARAM recent =
        ScreenPoint(Level(0)->screen_x + 30, Level(0)->screen_y + Level(0)->items[2].y + 4);
    Post(WM_MOUSEMOVE, 0, recent);
    ASSERT_NE(Level(1), nullptr);
    ClickRow(*Level(1), 1);
    EXPECT_EQ(Ran(), std::vector<int>{WhenOf("Beta")});
    EXPECT_EQ(Level(0), nullptr);
    // The bar's own item, by a click.
    ClickBar(2);
    // Keys: Alt+E, then Cut by its mnemonic; Alt+F, Down, Enter: New.
    Post(WM_SYSCHAR, 'e', (LPARAM{1} << 29) | 1);
    ASSERT_NE(Level(0), nullptr);
    Post(WM_CHAR, 't', 1);
    Post(WM_SYSCHAR, 'f', (LPARAM{1} << 29) | 1);
    Post(WM_KEYDOWN, VK_DOWN, 1);
    Post(WM_CHAR, '\r', 1);
    EXPECT_EQ(Ran(),
              (std::vector<int>{WhenOf("Beta"), WhenOf("Help"), WhenOf("Cut"), WhenOf("New")}));
    EXPECT_EQ(Level(0), nullptr);
    // The disabled Exit runs nothing and keeps the menu open; Nothing, which
    // has no list, closes it and runs nothing.
    ClickBar(0);
    ASSERT_NE(Level(0), nullptr);
    ClickRow(*Level(0), 3);
    ASSERT_NE(Level(0), nullptr);
    Post(WM_MOUSEMOVE, 0, menusrc::BarPoint(bar_, 1));
    ASSERT_NE(Level(0), nullptr);
    ClickRow(*Level(0), 1);
    EXPECT_EQ(Level(0), nullptr);
    EXPECT_EQ(Ran().size(), 4u);
    EXPECT_EQ(menusrc::ItemWhen("main", "Nothing"), 0u);
}

// The program's own action step runs the chosen item's list: "stop" ends
// the loop.
TEST_F(MenuSourceTest, AChosenItemsStopEndsTheLoop) {
    WndCalls.ActionStep = ActionStep;
    quits_ = 0;
    ClickBar(2);
    EXPECT_EQ(quits_, 1);
    EXPECT_EQ(bar_->selected_bar, -1);
}

}  // namespace
