// The control types driven through the program's own window procedure and
// message queue (headless): real key and button messages posted to the
// screen's window reach the focused or pointed-at control, which toggles,
// steps, selects and moves the focus; the picture after the keys is
// compared with its fixture.
#include <gtest/gtest.h>

#include <string>

#include "host/kernel/message_queue.h"
#include "interface/actions/action_step.h"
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
        // The program's own action step runs the WHEN instructions here.
        WndCalls.ActionStep = ActionStep;
        Quits() = 0;
        ctltest::ScreenEventHooks(true);
    }
    void TearDown() override {
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
    }
    // The loop ends the check box's event 1 asks for (action code 2).
    static int& Quits() {
        static int quits = 0;
        return quits;
    }
    static void Pump() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ++Quits();
                continue;
            }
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
    // A check box "&Check" (tab 1, its event 1 ends the loop), a slider (tab 2)
    // and folders "&One", "&Two" with a page each (tab 3).
    bool OpenLoopScreen() {
        for (int i = 0; i < 2; ++i) {
            const int text = seg_.AddText(std::string("\x00Page ", 6) + std::to_string(i + 1));
            seg_.AddScreen("page" + std::to_string(i + 1),
                           scrtest::Description({}, {{0, StaticRecord(8, 8, 80, 20, text)}}));
        }
        seg_.Build();
        clicked_ = seg_.AddActions({1, 2, 0});
        const int tabs[2] = {seg_.AddActions(OpenOnClick(seg_.Screen(0))),
                             seg_.AddActions(OpenOnClick(seg_.Screen(1)))};
        const int caption =
            seg_.AddText(std::string("\x01"
                                     "Check",
                                     6));
        namespace c = check_box_record;
        namespace s = slider_record;
        namespace fo = folders_record;
        seg_.AddScreen(
            "main", scrtest::Description(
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
                                     {c::kAction, clicked_}})},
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
        seg_.Build();
        tScreen* root = Open(seg_, 2);
        if (root == nullptr) return false;
        Pump();
        box_ = ChildAt<CheckBoxControl>(root, 0);
        slider_ = ChildAt(root, 1);
        for (Control* o = root->Child; o != nullptr; o = o->Next)
            if (o->Type == kCtlTypeFolders) folders_ = static_cast<FoldersControl*>(o);
        return folders_ != nullptr;
    }

    scrtest::Segment seg_;
    int clicked_ = 0;
    CheckBoxControl* box_ = nullptr;
    Control* slider_ = nullptr;
    FoldersControl* folders_ = nullptr;
};

TEST_F(ControlsLoopTest, KeysAndClicksReachTheControlsThroughTheWindowProcedure) {
    ASSERT_TRUE(OpenLoopScreen());
    CheckBoxControl* box = box_;
    Control* slider = slider_;
    FoldersControl* folders = folders_;
    EXPECT_EQ(CtlFocusObject(), box) << "the lowest tab number takes the focus";

    // A click on the box toggles it and runs its event 1.
    Click(20, 18);
    EXPECT_EQ(Cell(kCellA), 1);
    EXPECT_EQ(Quits(), 1) << "its event 1 ended the loop";
    EXPECT_EQ(CtlCaptureObject(), nullptr) << "the release ended the capture";

    // Pressed inside, released outside: no toggle.
    Post(WM_LBUTTONDOWN, 0, At(20, 18));
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(200, 150));
    Post(WM_LBUTTONUP, 0, At(200, 150));
    EXPECT_EQ(Cell(kCellA), 1);
    EXPECT_EQ(Quits(), 1);

    // Space down and up on the focused box toggles it back.
    Post(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(Cell(kCellA), 1);
    Post(WM_KEYUP, VK_SPACE, 1);
    EXPECT_EQ(Cell(kCellA), 0);
    EXPECT_EQ(Quits(), 2);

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

TEST_F(ControlsLoopTest, AltKeysSelectByTheCaptionsMnemonics) {
    ASSERT_TRUE(OpenLoopScreen());
    const LPARAM alt = LPARAM{1} << 29;
    Tab();
    ASSERT_EQ(CtlFocusObject(), slider_);
    // Alt+c: the box's "&Check" toggles it, runs its event 1 and takes the
    // focus.
    Post(WM_SYSCHAR, 'c', alt | 1);
    EXPECT_EQ(Cell(kCellA), 1);
    EXPECT_EQ(CtlFocusObject(), box_);
    EXPECT_EQ(Quits(), 1) << "its event 1 ended the loop";
    // Alt+t: the folders' "&Two" tab is selected and the folders take the
    // focus.
    Post(WM_SYSCHAR, 't', alt | 1);
    EXPECT_EQ(folders_->selected, 2);
    EXPECT_EQ(CtlFocusObject(), folders_);
    // A letter nobody has changes nothing.
    Post(WM_SYSCHAR, 'q', alt | 1);
    EXPECT_EQ(folders_->selected, 2);
    EXPECT_EQ(Cell(kCellA), 1);
}

}  // namespace
