// The menu bar of a dialog written in source (interface/tests/menu_source.h)
// on a real X server (Xvfb, started here): a click and Alt with a mnemonic
// sent through the server by another client open its pull-downs, a click
// and a mnemonic key choose items, whose WHEN lists run; the server's
// screenshots of the dialog and of an open pull-down agree with what they
// drew, which is the headless run's picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/tests/menu_source.h"
#include "interface/tests/xvfb_screens.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

class MenusXvfbTest : private xvfbscr::XvfbFirst, public menusrc::MenuScreens {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server->display.empty()) << "Xvfb did not start (./setup installs it)";
        MenuScreens::SetUp();
        ASSERT_TRUE(host::CurrentDisplay().IsX11());
    }
    const std::string& Display() const { return server->display; }
    // The X window that shows a canvas slot's window.
    static unsigned long XWindow(int slot) {
        return host::CurrentDisplay().NativeWindow(CnvWindowOf(slot));
    }
};

TEST_F(MenusXvfbTest, AClickAndAltWithAMnemonicThroughTheServerOpenAndChoose) {
    CtlSetFocus(box_);
    ASSERT_TRUE(xvfbscr::PumpUntil([] { return true; }));
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
    const unsigned long dialog = XWindow(slot_);
    ASSERT_NE(dialog, 0u) << "the dialog's window is not an X window";
    host::Picture shot;
    xvfbscr::ExpectShown(Display(), CnvWindowOf(slot_), "menus_closed", &shot);
    pictest::ExpectPicture(cnvtest::PictureOf(slot_), "menus/dialog_bar");

    xvfb::Sender sender(Display());
    ASSERT_TRUE(sender.Open());

    // A click on File opens its pull-down, a window of its own.
    const LPARAM file = menusrc::BarPoint(bar_, 0);
    ASSERT_TRUE(sender.Click(dialog, LOWORD(file), HIWORD(file)));
    ASSERT_TRUE(xvfbscr::PumpUntil([&] { return Level(0) != nullptr; }))
        << "the click did not open File";
    const int pulldown = Level(0)->slot;
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
    const unsigned long pulldown_x = XWindow(pulldown);
    ASSERT_NE(pulldown_x, 0u);
    xvfbscr::ExpectShown(Display(), CnvWindowOf(pulldown), "menus_file", &shot);
    pictest::ExpectPicture(cnvtest::PictureOf(pulldown), "menus/file_pulldown");

    // A click on New, in the pull-down's window, chooses it.
    const MenuLevel& lv = *Level(0);
    ASSERT_TRUE(sender.Click(pulldown_x, 30, lv.items[0].y + 4));
    EXPECT_TRUE(xvfbscr::PumpUntil([] { return !ctltest::StepsRun().empty(); }))
        << "the click did not choose New";
    EXPECT_EQ(Ran(), std::vector<int>{WhenOf("New")});
    EXPECT_EQ(Level(0), nullptr);

    // Alt+E opens Edit; the mnemonic T chooses Cut.
    ASSERT_TRUE(sender.Press(dialog, XK_Alt_L));
    ASSERT_TRUE(sender.Key(dialog, XK_e));
    ASSERT_TRUE(sender.Release(dialog, XK_Alt_L));
    ASSERT_TRUE(xvfbscr::PumpUntil([&] { return Level(0) != nullptr; }))
        << "Alt+E did not open Edit";
    EXPECT_EQ(bar_->selected_bar, 1);
    ASSERT_TRUE(sender.Key(dialog, XK_t));
    EXPECT_TRUE(xvfbscr::PumpUntil([] { return ctltest::StepsRun().size() == 2; }))
        << "T did not choose Cut";
    EXPECT_EQ(Ran(), (std::vector<int>{WhenOf("New"), WhenOf("Cut")}));
    EXPECT_EQ(Level(0), nullptr);
    // Closed again, the focus back on the check box: as at first.
    EXPECT_EQ(CtlFocusObject(), box_);
    xvfbscr::ExpectShown(Display(), CnvWindowOf(slot_), "menus_after", &shot);
    pictest::ExpectPicture(cnvtest::PictureOf(slot_), "menus/dialog_bar");
}

}  // namespace
