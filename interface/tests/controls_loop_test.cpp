// The control types driven through the program's own window procedure and
// message queue (headless): real key and button messages posted to the
// screen's window reach the focused or pointed-at control, which toggles,
// steps, selects and moves the focus; the picture after the keys is
// compared with its fixture.
#include <gtest/gtest.h>

#include <string>

#include "host/kernel/message_queue.h"
#include "interface/controls/check_box.h"
#include "interface/controls/control_common.h"
#include "interface/controls/folders.h"
#include "interface/controls/slider.h"
#include "interface/events/events.h"
#include "interface/tests/control_screens.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::Bytes;
using ctltest::kCellA;
using ctltest::kCellB;
using ctltest::RanActions;
using ctltest::Record;

LPARAM At(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                               (static_cast<std::uint32_t>(x) & 0xFFFF));
}

class ControlsLoopTest : public ctltest::ControlScreens {
  protected:
    ControlsLoopTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ControlScreens::SetUp();
        ScrEventsResetForTest();
        WndCalls.ScrActivate = ScrActivate;
        WndCalls.ScrOnPaint = ScrOnPaint;
        WndCalls.ScrBusyCheck = ScrBusyCheck;
        WndCalls.ScrOnKey = ScrOnKey;
        WndCalls.ScrOnMouseMove = ScrOnMouseMove;
        WndCalls.ScrOnMouseButton = ScrOnMouseButton;
        WndCalls.ScrOnAppMessage = ScrOnAppMessage;
    }
    void TearDown() override {
        ScrEventsResetForTest();
        WndCalls.ScrActivate = nullptr;
        WndCalls.ScrOnPaint = nullptr;
        WndCalls.ScrBusyCheck = nullptr;
        WndCalls.ScrOnKey = nullptr;
        WndCalls.ScrOnMouseMove = nullptr;
        WndCalls.ScrOnMouseButton = nullptr;
        WndCalls.ScrOnAppMessage = nullptr;
        ControlScreens::TearDown();
    }
    static void Pump() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            DispatchMessage(&msg);
        }
    }
    static void Post(UINT msg, WPARAM w, LPARAM l) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(0), msg, w, l));
        Pump();
    }
    static void Click(int x, int y) {
        Post(WM_LBUTTONDOWN, 0, At(x, y));
        Post(WM_LBUTTONUP, 0, At(x, y));
    }
    static void Tab(bool shift = false) {
        if (shift) Post(WM_KEYDOWN, VK_SHIFT, 1);
        Post(WM_CHAR, '\t', 1);
        if (shift) Post(WM_KEYUP, VK_SHIFT, 1);
    }
};

TEST_F(ControlsLoopTest, KeysAndClicksReachTheControlsThroughTheWindowProcedure) {
    scrtest::Segment seg;
    for (int i = 0; i < 2; ++i) {
        const int text = seg.AddText(std::string("\x00Page ", 6) + std::to_string(i + 1));
        seg.AddScreen("page" + std::to_string(i + 1),
                      scrtest::Description({}, {{0, StaticRecord(8, 8, 80, 20, text)}}));
    }
    seg.Build();
    const int clicked = seg.AddActions({1, 2, 0});
    const int tabs[2] = {seg.AddActions(OpenOnClick(seg.Screen(0))),
                         seg.AddActions(OpenOnClick(seg.Screen(1)))};
    const int caption =
        seg.AddText(std::string("\x01"
                                "Check",
                                6));
    namespace c = check_box_record;
    namespace s = slider_record;
    namespace fo = folders_record;
    seg.AddScreen("main",
                  scrtest::Description(
                      {.width = 260, .height = 170, .kind = 4},
                      {{1, Record(kCtlTypeCheckBox, c::kLength,
                                  {{c::kX, 10},
                                   {c::kY, 10},
                                   {c::kWidth, 100},
                                   {c::kHeight, 18},
                                   {c::kCaption, caption},
                                   {c::kVariable, kCellA},
                                   {c::kEnabled, 1},
                                   {c::kTextColour, 1},
                                   {c::kTabOrder, 1},
                                   {c::kFocusable, 2},
                                   {c::kVisible, 2},
                                   {c::kAction, clicked}})},
                       {2, Record(kCtlTypeSlider, s::kLength,
                                  {{s::kX, 120},
                                   {s::kY, 4},
                                   {s::kWidth, 120},
                                   {s::kHeight, 40},
                                   {s::kVariable, kCellB},
                                   {s::kEnabled, 1},
                                   {s::kVisible, 2},
                                   {s::kTabOrder, 2},
                                   {s::kFocusable, 2}})},
                       {3, ctltest::FoldersRecord({{fo::kX, 10},
                                                   {fo::kY, 50},
                                                   {fo::kWidth, 240},
                                                   {fo::kHeight, 110},
                                                   {fo::kVisible, 2},
                                                   {fo::kSelected, 1},
                                                   {fo::kTabOrder, 3},
                                                   {fo::kFocusable, 2}},
                                                  {{1, "One", tabs[0]}, {1, "Two", tabs[1]}})}}));
    seg.Build();
    tScreen* root = Open(seg, 2);
    ASSERT_NE(root, nullptr);
    Pump();
    auto* box = ChildAt<CheckBoxControl>(root, 0);
    Control* slider = ChildAt(root, 1);
    FoldersControl* folders = nullptr;
    for (Control* o = root->Child; o != nullptr; o = o->Next)
        if (o->Type == kCtlTypeFolders) folders = static_cast<FoldersControl*>(o);
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(CtlFocusObject(), box) << "the lowest tab number takes the focus";

    // A click on the box toggles it and runs its event 1.
    Click(20, 18);
    EXPECT_EQ(Cell(kCellA), 1);
    ASSERT_EQ(RanActions().size(), 1u);
    EXPECT_EQ(RanActions()[0].position, clicked + 1);
    EXPECT_EQ(CtlCaptureObject(), nullptr) << "the release ended the capture";

    // Pressed inside, released outside: no toggle.
    Post(WM_LBUTTONDOWN, 0, At(20, 18));
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(200, 150));
    Post(WM_LBUTTONUP, 0, At(200, 150));
    EXPECT_EQ(Cell(kCellA), 1);

    // Space down and up on the focused box toggles it back.
    Post(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(Cell(kCellA), 1);
    Post(WM_KEYUP, VK_SPACE, 1);
    EXPECT_EQ(Cell(kCellA), 0);

    // Tab to the slider; Right steps it; Tab to the folders; Right selects
    // the second tab; Shift-Tab back to the slider, Left wraps it to 7.
    Tab();
    EXPECT_EQ(CtlFocusObject(), slider);
    Post(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(Cell(kCellB), 1);
    Tab();
    EXPECT_EQ(CtlFocusObject(), folders);
    Post(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(folders->selected, 2);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/loop_after_keys");
    Tab(true);
    EXPECT_EQ(CtlFocusObject(), slider);
    Post(WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_EQ(Cell(kCellB), 7);
    Tab();
    Tab();
    EXPECT_EQ(CtlFocusObject(), box) << "Tab wraps to the lowest number";

    // A click on the first tab selects it.
    Click(folders->tabs[0].left + 4, folders->Top + 8);
    EXPECT_EQ(folders->selected, 1);
}

}  // namespace
