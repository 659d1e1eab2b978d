// A screen of simple controls on a real X server (Xvfb, started here): the
// server's screenshot of the window agrees with the window's picture, and a
// click and keys sent through the server by another client reach the
// controls through the program's window procedure and message loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "interface/controls/check_box.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/xvfb_screens.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::kCellA;
using ctltest::kCellB;
using ctltest::Record;

class ScreensXvfbTest : private xvfbscr::XvfbFirst, public ctltest::ControlScreens {
  protected:
    ScreensXvfbTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ASSERT_FALSE(server->display.empty()) << "Xvfb did not start (./setup installs it)";
        ASSERT_TRUE(host::CurrentDisplay().IsX11());
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
    }
    void TearDown() override {
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
    }

    const std::string& Display() const { return server->display; }

    static bool PumpUntil(const std::function<bool()>& done) { return xvfbscr::PumpUntil(done); }
    static void ExpectShown(const std::string& display, const char* name, host::Picture* shot) {
        xvfbscr::ExpectShown(display, CnvWindowOf(0), name, shot);
    }

    // Two check boxes (tab 1 and 2, on cells A and B) under a static text.
    tScreen* OpenChecks() {
        const int title = seg_.AddText(std::string("\x00Options", 8));
        const int first =
            seg_.AddText(std::string("\x00"
                                     "First",
                                     6));
        const int second =
            seg_.AddText(std::string("\x00"
                                     "Second",
                                     7));
        namespace c = check_box_record;
        auto box = [&](int y, int caption, std::uint32_t cell, int tab) {
            return Record(kCtlTypeCheckBox, c::kLength,
                          {{c::kX, 10},
                           {c::kY, y},
                           {c::kWidth, 120},
                           {c::kHeight, 18},
                           {c::kCaption, caption},
                           {c::kVariable, static_cast<int>(cell)},
                           {c::kEnabled, 1},
                           {c::kTextColour, 1},
                           {c::kTabOrder, tab},
                           {c::kFocusable, 2},
                           {c::kVisible, 2}});
        };
        seg_.AddScreen("checks", scrtest::Description({.width = 200, .height = 100, .kind = 4},
                                                      {{1, StaticRecord(10, 6, 120, 20, title)},
                                                       {2, box(34, first, kCellA, 1)},
                                                       {3, box(60, second, kCellB, 2)}}));
        seg_.Build();
        return Open(seg_, 0);
    }

    scrtest::Segment seg_;
};

TEST_F(ScreensXvfbTest, ClicksAndKeysSentThroughTheServerReachTheControls) {
    tScreen* root = OpenChecks();
    ASSERT_NE(root, nullptr);
    auto* first = ChildAt<CheckBoxControl>(root, 1);
    auto* second = ChildAt<CheckBoxControl>(root, 2);
    ASSERT_TRUE(PumpUntil([] { return true; }));
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
    const unsigned long xwin = host::CurrentDisplay().NativeWindow(CnvWindowOf(0));
    ASSERT_NE(xwin, 0u) << "the screen's window is not an X window";
    EXPECT_EQ(CtlFocusObject(), first) << "the lowest tab number takes the focus";

    host::Picture opened, clicked, keyed;
    ExpectShown(Display(), "opened", &opened);

    xvfb::Sender sender(Display());
    ASSERT_TRUE(sender.Open());

    // A click on the first box, through the server, ticks it.
    ASSERT_TRUE(sender.Click(xwin, 20, 42));
    EXPECT_TRUE(PumpUntil([] { return Cell(kCellA) == 1; })) << "the click did not reach the box";
    EXPECT_EQ(Cell(kCellB), 0);
    EXPECT_EQ(CtlFocusObject(), first);
    ExpectShown(Display(), "clicked", &clicked);
    EXPECT_NE(clicked.pixels, opened.pixels) << "the tick is not on the screen";

    // Tab moves the focus to the second box; Space ticks it.
    ASSERT_TRUE(sender.Key(xwin, XK_Tab));
    EXPECT_TRUE(PumpUntil([&] { return CtlFocusObject() == second; }))
        << "Tab did not move the focus";
    ASSERT_TRUE(sender.Key(xwin, XK_space));
    EXPECT_TRUE(PumpUntil([] { return Cell(kCellB) == 1; })) << "Space did not tick the box";
    EXPECT_EQ(Cell(kCellA), 1);
    ExpectShown(Display(), "keyed", &keyed);
    EXPECT_NE(keyed.pixels, clicked.pixels) << "the focus and tick are not on the screen";
    // Both ticked, the focus rectangle on the second: the picture the
    // headless run draws.
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/xvfb_checks_after_keys");
}

}  // namespace
