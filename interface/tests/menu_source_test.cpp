// A pulldown menu, its check mark and cascade arrow, and the screens whose
// menu bar shows it, written in source and typed into the real command
// loop over the base interface library, then opened through the screens
// and driven through the program's window procedure (headless): the menu
// draws as the record-built one of interface/tests/menus_test.cpp (the same
// pictures), and its items' WHEN lists run when chosen by the pointer and
// by keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/tests/interface_defs_fixture.h"
#include "host/kernel/message_queue.h"
#include "interface/controls/control_images.h"
#include "interface/controls/menus.h"
#include "interface/events/events.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/library_source.h"
#include "interface/tests/menu_source.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

class MenuSourceTest : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>(MainWndProc);
        ScrResetForTest();
        CtlInstallControlTypes();
        ctltest::ScreenEventHooks(true);
        ScrSetPopupOpener(MenuOpenPopup);
        CtlSetImageLoader(nullptr);
        saved_step_ = WndCalls.ActionStep;
        ctltest::StepsRun().clear();
        WndCalls.ActionStep = [](int position, int) {
            ctltest::StepsRun().push_back(position);
            return 0;
        };
        InterfaceDefs::SetUp();
        ASSERT_EQ(Lines(libtest::SourceLines("tessa.tsf")), 0) << Screen();
        ASSERT_EQ(Lines(menusrc::kMenuScreens), 0) << Screen();
        main_ = ScrOpen(SegFindName(kSelScreens, "main"), nullptr);
        ASSERT_NE(main_, nullptr);
        dialog_ = ScrOpen(SegFindName(kSelScreens, "dialog"), main_);
        ASSERT_NE(dialog_, nullptr);
        slot_ = dialog_->Window;
        ASSERT_GE(slot_, 1);
        Pump();
        bar_ = static_cast<MenuControl*>(CtlFind(ScrRecord(slot_)->MenuBar));
        ASSERT_NE(bar_, nullptr);
        // The menu bar comes first, then the check box.
        ASSERT_EQ(dialog_->Child, bar_);
        box_ = bar_->Next;
        ASSERT_NE(box_, nullptr);
    }
    void TearDown() override {
        ScrResetForTest();
        EXPECT_EQ(CtlLiveCount(), 0u) << "objects left behind";
        WndCalls.ActionStep = saved_step_;
        ctltest::ScreenEventHooks(false);
        windows_.reset();
        InterfaceDefs::TearDown();
    }

    // Serves the loop's messages until none is left, counting the
    // requests to end it.
    void Pump() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                ++quits_;
            else
                DispatchMessage(&msg);
        }
    }
    void Post(UINT msg, WPARAM w, LPARAM l) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(slot_), msg, w, l));
        Pump();
    }
    // The pointer at a screen position, in the dialog window's coordinates.
    LPARAM ScreenPoint(int sx, int sy) const {
        int ox = 0, oy = 0;
        CnvClientToScreen(slot_, &ox, &oy);
        return ctltest::PointAt(sx - ox, sy - oy);
    }
    void ClickBar(int index) {
        const LPARAM at = menusrc::BarPoint(bar_, index);
        Post(WM_LBUTTONDOWN, 0, at);
        Post(WM_LBUTTONUP, 0, at);
    }
    void ClickRow(const MenuLevel& lv, int row) {
        const LPARAM at = ScreenPoint(lv.screen_x + 30,
                                      lv.screen_y + lv.items[static_cast<std::size_t>(row)].y + 4);
        Post(WM_MOUSEMOVE, 0, at);
        Post(WM_LBUTTONDOWN, 0, at);
        Post(WM_LBUTTONUP, 0, at);
    }
    MenuLevel* Level(int n) const { return bar_->levels[static_cast<std::size_t>(n)].get(); }
    // The position event 1 of the named item's WHEN list gives.
    static int WhenOf(const std::string& caption) {
        return static_cast<int>(ActionFind(menusrc::ItemWhen("main", caption), 0, kWhenClicked));
    }
    static std::vector<int>& Ran() { return ctltest::StepsRun(); }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
    int (*saved_step_)(int, int) = nullptr;
    tScreen* main_ = nullptr;
    tScreen* dialog_ = nullptr;
    int slot_ = 0;
    int quits_ = 0;
    MenuControl* bar_ = nullptr;
    Control* box_ = nullptr;
};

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
