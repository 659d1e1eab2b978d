// Push buttons and choice buttons through the program's window procedure
// and message queue (headless): activation by the pointer, keys and
// shortcuts, releases outside, hover tips, auto-repeat on the button's own
// window timer, images by state, and a choice group bound to one variable.
// The WHEN positions an activation hands to the action step are recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/kernel/message_queue.h"
#include "interface/controls/buttons.h"
#include "interface/controls/check_box.h"
#include "interface/controls/control_images.h"
#include "interface/events/events.h"
#include "interface/screens/when_list.h"
#include "interface/tests/control_screens.h"
#include "platform/tests/picture_check.h"

namespace {

// Drives push and choice buttons with window messages sent through the program's window procedure,
// then reads the focus, the capture, the buttons' fields, single pixels and the list of actions
// run. The fixture installs the hooks and the image loader, and its Build opens the screen that
// most of the window tests share. Steps within a test build on each other, since focus, capture
// and the action list carry over, so moving one step changes the later counts. Two plain tests
// check the choice of an image without any window. The environment is registered in a static so
// that it exists before the tests run.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::Bytes;
using ctltest::kCellA;
using ctltest::Record;

LPARAM At(int x, int y) {
    return ctltest::PointAt(x, y);
}

// A reference to one list that grows through a test, so the sizes expected below are running
// totals, not counts since the last step.
std::vector<int>& Ran() {
    return ctltest::StepsRun();
}

// Images of 40 x 20 in one colour each, by name; "Images\Missing" is not
// there.
int ColourOf(const std::string& name) {
    // No named colour is 0, because TestImages takes 0 to mean that the image is not there.
    if (name == "Images\\Normal") return 12;
    if (name == "Images\\Pressed") return 4;
    if (name == "Images\\Hover") return 14;
    return 0;
}

// Gives a known name a new bitmap filled with its colour, so that a single pixel tells which image
// was drawn. An unknown name returns -1 before any drawing begins.
int TestImages(const std::string& name) {
    const int colour = ColourOf(name);
    if (colour == 0) return -1;
    // Drawing begins on window 0 whichever window needs the image. The dialog test relies on this:
    // it makes the current window change in the middle of a press.
    CnvBeginDraw(0);
    const int bitmap = CnvNewBitmap(40, 20);
    CnvBeginBitmapTarget(bitmap);
    CnvFillBox(0, 0, 40, 20, colour);
    CnvEndBitmapTarget(bitmap);
    CnvEndDraw();
    return bitmap;
}

// A COLORREF keeps red in its lowest byte, while the pixels compared here have it at the top:
// 0x0000FF becomes 0xFF0000.
std::uint32_t Rgb(int colour) {
    COLORREF c = 0;
    EXPECT_TRUE(CnvColour(colour, &c));
    return static_cast<std::uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

// gtest makes a fresh fixture for each test, so the pointers below start out null and slot_ at 0.
// The hooks and the image loader live outside the object and have to be undone by TearDown.
class ButtonsTest : public ctltest::ControlScreens {
  protected:
    ButtonsTest() : ControlScreens(MainWndProc) {}
    // The base is set up first and torn down last, so the hooks and the loader are in place only
    // while it is.
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        // Gives the window procedure its timer handler, which the auto-repeat tests need for their
        // ticks to reach a button. It is set on its own here, and TearDown clears it on its own.
        WndCalls.ScrOnTimer = ScrOnTimer;
        RecordSteps();
        CtlSetImageLoader(TestImages);
    }
    void TearDown() override {
        CtlSetImageLoader(nullptr);
        WndCalls.ScrOnTimer = nullptr;
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
    }

    static void Pump() { PumpMessages(); }
    // slot_ is 0, the main window, until the dialog test points it at the dialog; x and y are then
    // relative to that window.
    void Post(UINT msg, WPARAM w, LPARAM l) { PostTo(slot_, msg, w, l); }
    // The move comes first so that the button is entered before it is pressed, as with a real
    // pointer. The pointer is still over the button after the release.
    void Click(int x, int y) {
        Post(WM_MOUSEMOVE, 0, At(x, y));
        Post(WM_LBUTTONDOWN, 0, At(x, y));
        Post(WM_LBUTTONUP, 0, At(x, y));
    }
    void Key(WPARAM vk) { Post(WM_KEYDOWN, vk, 1); }
    int Text(const std::string& text) { return seg_.AddText(text); }

    // The fields in more are written after the defaults and replace them: Off passes kEnabled 2
    // over the 1 given here and so is disabled. The flags do not share one coding, as an enabled
    // button has kEnabled 1 but a visible one kVisible 2.
    Bytes Push(int x, int y, int caption, int tab, int when,
               std::initializer_list<ctltest::Set> more = {}) {
        namespace p = push_button_record;
        Bytes r = Record(kCtlTypePushButton, p::kLength,
                         {{p::kX, x},
                          {p::kY, y},
                          {p::kWidth, 80},
                          {p::kHeight, 24},
                          {p::kAlignment, 2},
                          {p::kCaption, caption},
                          {p::kEnabled, 1},
                          {p::kTabOrder, tab},
                          {p::kFocusable, 2},
                          {p::kVisible, 2},
                          {p::kAction, when}});
        for (const ctltest::Set& s : more)
            RecPut(r, s.field, static_cast<std::uint32_t>(s.value));
        return r;
    }
    // Every member names the same variable and the same tab number 3. kValueA tells them apart:
    // the member whose value the variable holds is the chosen one.
    Bytes Choice(int y, int caption, int value, int when) {
        namespace c = choice_button_record;
        return Record(kCtlTypeChoiceButton, c::kLength,
                      {{c::kX, 10},
                       {c::kY, y},
                       {c::kWidth, 120},
                       {c::kHeight, 20},
                       {c::kCaption, caption},
                       {c::kVariable, kCellA},
                       {c::kValueA, value},
                       {c::kEnabled, 1},
                       {c::kTextColour, 1},
                       {c::kTabOrder, 3},
                       {c::kFocusable, 2},
                       {c::kVisible, 2},
                       {c::kAction, when}});
    }

    // Buttons "&Go" (tab 1, a tip), "&Repeat" (tab 2, 20 ms), "Off"
    // (disabled), choices "&One", "&Two", "T&hree" (values 1-3, tab 3) and a
    // check box (tab 4), on the main window.
    void Build() {
        // The lists are equal but separate, so that a recorded position tells Go, Repeat and the
        // group apart. The three choice buttons share one list; for them the value in kCellA shows
        // which was chosen.
        go_ = seg_.AddActions({1, 2, 0});
        repeat_ = seg_.AddActions({1, 2, 0});
        choice_ = seg_.AddActions({1, 2, 0});
        namespace p = push_button_record;
        namespace k = check_box_record;
        const int tip = Text("Go now");
        // Each caption starts with a byte for the position of its shortcut letter, counted from 1,
        // with 0 for none: 2 before "Three" marks the h. The length is passed along because the
        // zero byte before "Off" would otherwise end the string at once. It counts the leading
        // byte too, so "Off" has 4.
        seg_.AddScreen("main", scrtest::Description({.width = 320, .height = 200},
                                                    {{1, Push(10, 10,
                                                              Text(std::string("\x01"
                                                                               "Go",
                                                                               3)),
                                                              1, go_, {{p::kTip, tip}})},
                                                     {2, Push(100, 10,
                                                              Text(std::string("\x01"
                                                                               "Repeat",
                                                                               7)),
                                                              2, repeat_, {{p::kRepeat, 20}})},
                                                     {3, Push(190, 10,
                                                              Text(std::string("\x00"
                                                                               "Off",
                                                                               4)),
                                                              5, 0, {{p::kEnabled, 2}})},
                                                     {4, Choice(50,
                                                                Text(std::string("\x01"
                                                                                 "One",
                                                                                 4)),
                                                                1, choice_)},
                                                     {5, Choice(72,
                                                                Text(std::string("\x01"
                                                                                 "Two",
                                                                                 4)),
                                                                2, choice_)},
                                                     {6, Choice(94,
                                                                Text(std::string("\x02"
                                                                                 "Three",
                                                                                 6)),
                                                                3, choice_)},
                                                     {7, Record(kCtlTypeCheckBox, k::kLength,
                                                                {{k::kX, 10},
                                                                 {k::kY, 130},
                                                                 {k::kWidth, 100},
                                                                 {k::kHeight, 18},
                                                                 {k::kEnabled, 1},
                                                                 {k::kTabOrder, 4},
                                                                 {k::kFocusable, 2},
                                                                 {k::kVisible, 2}})}}));
        seg_.Build();
        root_ = Open(seg_, 0);
        ASSERT_NE(root_, nullptr);
        // Works off whatever opening the screen has queued, before the tests look at it.
        Pump();
        // The index is the place in the description counted from 0, so the first choice button,
        // numbered 4 there, is child 3. The type asked for has to match the record at that place.
        go_button_ = ChildAt<PushButtonControl>(root_, 0);
        repeat_button_ = ChildAt<PushButtonControl>(root_, 1);
        off_ = ChildAt<PushButtonControl>(root_, 2);
        for (int i = 0; i < 3; ++i)
            choices_[i] = ChildAt<ChoiceButtonControl>(root_, 3 + i);
        box_ = ChildAt(root_, 6);
    }

    // Kept for the whole test, since the dialog test adds a second screen to it after Build has
    // run.
    scrtest::Segment seg_;
    int slot_ = 0;
    // Where each WHEN list starts; WhenClickedAt turns such a start into the position that a click
    // is expected to record.
    int go_ = 0, repeat_ = 0, choice_ = 0;
    // This and the pointers below are set by Build. The test of missing images opens a screen of
    // its own and leaves them null.
    tScreen* root_ = nullptr;
    PushButtonControl* go_button_ = nullptr;
    PushButtonControl* repeat_button_ = nullptr;
    PushButtonControl* off_ = nullptr;
    ChoiceButtonControl* choices_[3] = {};
    Control* box_ = nullptr;
};

// The running total is 1 after the click, still 1 after the release outside, 4 after the keys and
// still 4 after the click on Off. Go has to keep the focus from the first click on, or Space and
// Enter would not reach it.
TEST_F(ButtonsTest, PushButtonsActivateByPointerKeysAndShortcut) {
    Build();
    PushButtonControl* go = go_button_;
    // The records leave this colour at 0 and each type fills in its own default, 37 for a push
    // button and 42 for a choice button.
    EXPECT_EQ(off_->Colours[3], 37) << "disabled text colour 0 is 37";
    EXPECT_EQ(choices_[0]->Colours[3], 42);
    // Go covers x 10 to 89 and y 10 to 33, Repeat starts at x 100 and Off at x 190 on the same
    // row. So x 20, 110 and 200 at y 20 hit the three in turn, while 200,150 lies outside every
    // control.
    Click(20, 20);
    EXPECT_EQ(Ran(), std::vector<int>{WhenClickedAt(go_)});
    EXPECT_EQ(CtlFocusObject(), go);
    // Hovering takes the capture as well, as the tip test shows, yet the release frees it although
    // the pointer is still over Go.
    EXPECT_EQ(CtlCaptureObject(), nullptr);

    // Pressed, dragged out and back: the pressed look follows; released
    // outside: nothing.
    Post(WM_LBUTTONDOWN, 0, At(20, 20));
    EXPECT_TRUE(go->pressed);
    // held lasts from the press to the release wherever the pointer goes, while pressed also needs
    // the pointer over the button. That is how the pressed look comes back at x 30 without a new
    // press.
    EXPECT_TRUE(go->held);
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(200, 150));
    EXPECT_FALSE(go->pressed);
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(30, 20));
    EXPECT_TRUE(go->pressed);
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(200, 150));
    // The release has to reach Go even from out here, or held would stay set and the capture would
    // stay taken.
    Post(WM_LBUTTONUP, 0, At(200, 150));
    EXPECT_EQ(Ran().size(), 1u);
    EXPECT_FALSE(go->held);
    EXPECT_EQ(CtlCaptureObject(), nullptr);

    // Space pressed and released, Enter, Alt+g.
    Post(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_TRUE(go->pressed);
    Post(WM_KEYUP, VK_SPACE, 1);
    Post(WM_CHAR, '\r', 1);
    // Bit 29 of lParam says that Alt is down, and the low bits are a repeat count of 1. The
    // caption has a capital G, so the shortcut ignores case.
    Post(WM_SYSCHAR, 'g', (LPARAM{1} << 29) | 1);
    // Round brackets make four equal entries, for the click, Space, Enter and Alt+g. Braces would
    // make a list of two numbers, 4 and the position.
    EXPECT_EQ(Ran(), std::vector<int>(4, WhenClickedAt(go_)));

    // The disabled button takes no click; arrows move the focus.
    Click(200, 20);
    // The focus has to stay on Go as well, since Right is expected to lead from there to Repeat.
    EXPECT_EQ(Ran().size(), 4u);
    Key(VK_RIGHT);
    EXPECT_EQ(CtlFocusObject(), repeat_button_);
    Key(VK_LEFT);
    EXPECT_EQ(CtlFocusObject(), go);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "buttons/push_and_choice");
    // Held, the repeat button shows pressed.
    Post(WM_LBUTTONDOWN, 0, At(110, 20));
    pictest::ExpectPicture(cnvtest::PictureOf(0), "buttons/push_held_focused");
    Post(WM_LBUTTONUP, 0, At(110, 20));
}

TEST_F(ButtonsTest, TheTipIsArmedOnEnteringAndCancelledOnLeaving) {
    Build();
    Post(WM_MOUSEMOVE, 0, At(20, 20));
    EXPECT_EQ(CtlTip().object, go_button_->Handle);
    EXPECT_TRUE(CtlTip().running_998);
    EXPECT_EQ(CtlTip().y, go_button_->Bottom + 2);
    // Hovering alone takes the capture, with no mouse button down. This way the button still gets
    // the move that leaves it and can end the hover.
    EXPECT_EQ(CtlCaptureObject(), go_button_);
    // Two pixels below the check box, which ends at y 147, so no other control is entered and both
    // the tip and the capture must end up empty.
    Post(WM_MOUSEMOVE, 0, At(20, 150));
    EXPECT_EQ(CtlTip().object, 0u);
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_FALSE(go_button_->hover);
}

TEST_F(ButtonsTest, AutoRepeatActsAtThePressThenOncePerTickUntilReleased) {
    Build();
    PushButtonControl* r = repeat_button_;
    Post(WM_LBUTTONDOWN, 0, At(110, 20));
    EXPECT_EQ(Ran(), std::vector<int>{WhenClickedAt(repeat_)}) << "once at the press";
    EXPECT_EQ(CtlCaptureObject(), r) << "held: the ticks reach it";
    // Ticks of the window's timer (as the loop delivers them).
    Post(WM_TIMER, kCnvTimerId, 0);
    // One action at the press and one for each of the two ticks make 3. Posting the ticks by hand
    // keeps the count from depending on how long the test takes.
    Post(WM_TIMER, kCnvTimerId, 0);
    EXPECT_EQ(Ran().size(), 3u);
    // A button without auto-repeat acts at the release; this one has already acted at the press,
    // so the total must not become 4.
    Post(WM_LBUTTONUP, 0, At(110, 20));
    EXPECT_EQ(Ran().size(), 3u) << "the release adds none";
    // A tick that comes after the release must find no hold and do nothing.
    Post(WM_TIMER, kCnvTimerId, 0);
    EXPECT_EQ(Ran().size(), 3u);
    // Losing the focus ends a hold.
    Post(WM_LBUTTONDOWN, 0, At(110, 20));
    EXPECT_EQ(Ran().size(), 4u);
    // No release is posted here, so only the change of focus can end the hold.
    CtlSetFocus(go_button_);
    EXPECT_FALSE(r->held);
    EXPECT_FALSE(r->pressed);
    Post(WM_TIMER, kCnvTimerId, 0);
    EXPECT_EQ(Ran().size(), 4u);
}

// An image button with auto-repeat in a dialog: its images are loaded at
// the press (the canvas's current window moves to the main one then), and
// the real timer still ticks on the dialog's window.
TEST_F(ButtonsTest, AutoRepeatTicksOnTheButtonsOwnWindow) {
    // Opens the main screen on window 0, so that the dialog's timer has another window it could
    // wrongly end up on.
    Build();
    repeat_ = seg_.AddActions({1, 2, 0});
    namespace p = push_button_record;
    seg_.AddScreen(
        "dialog", scrtest::Description({.x = 400, .y = 300, .width = 200, .height = 100, .kind = 4},
                                       {{1, Push(10, 10, 0, 1, repeat_,
                                                 {{p::kRepeat, 10},
                                                  {p::kNormalImage, Text("Images\\Normal")},
                                                  {p::kPressedImage, Text("Images\\Pressed")}})}}));
    // Built again to take in the dialog, which becomes screen 1 behind "main" at 0.
    seg_.Build();
    tScreen* dialog = ScrOpen(seg_.Screen(1), root_);
    ASSERT_NE(dialog, nullptr);
    // From here on, Post and the pixel checks work on the dialog's window, with 20,20 counted from
    // its own corner. The check for at least 1 rules out the main window, where the ticks would
    // prove nothing.
    slot_ = dialog->Window;
    ASSERT_GE(slot_, 1);
    Pump();
    Post(WM_LBUTTONDOWN, 0, At(20, 20));
    ASSERT_EQ(Ran().size(), 1u);
    EXPECT_EQ(cnvtest::Pixel(slot_, 15, 15), Rgb(4)) << "the pressed image";
    // A thread timer of its own keeps the wait from blocking for good.
    const UINT_PTR guard = SetTimer(0, 0, 50, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The press gave one action, so 4 asks for three real ticks. The guard timer wakes the loop
    // every 50 ms, which lets the five-second limit end the test even when no tick comes.
    while (Ran().size() < 4 && std::chrono::steady_clock::now() < until) {
        MSG msg;
        // GetMessage returns 0 for a quit message and -1 for an error; neither leaves a message to
        // dispatch.
        if (GetMessage(&msg, 0, 0, 0) <= 0) break;
        // Each message goes to the window it is addressed to, so only ticks of a timer set on the
        // dialog's window can raise the count.
        DispatchMessage(&msg);
    }
    // A timer without a window gets its id from the system, so the returned id is needed to end
    // it.
    KillTimer(0, guard);
    EXPECT_GE(Ran().size(), 4u) << "the timer's ticks reached the button";
    Post(WM_LBUTTONUP, 0, At(20, 20));
    EXPECT_EQ(cnvtest::Pixel(slot_, 15, 15), Rgb(12)) << "the normal image again";
}

// Each row clears the flag that decided the row before it, so the next one in rank shows. In the
// fourth row the button still has the focus but no image is named for it, and hover wins.
TEST(PushImageChoiceTest, DisabledBeforePressedBeforeFocusedBeforeHover) {
    const struct {
        bool disabled, pressed, focused, focused_named, hover;
        PushImage want;
    } cases[] = {
        {true, true, true, true, true, kPushImageDisabled},
        {false, true, true, true, true, kPushImagePressed},
        {false, false, true, true, true, kPushImageFocused},
        {false, false, true, false, true, kPushImageHover},
        {false, false, false, false, true, kPushImageHover},
        {false, false, false, false, false, kPushImageNormal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CtlPushImageChoice(c.disabled, c.pressed, c.focused, c.focused_named, c.hover),
                  c.want);
}

// With neither pressed nor disabled set, the look follows selected, and the focus only picks the
// focused variant. Pressing shows the opposite state: unselected and pressed gives "on", selected
// and pressed gives "off". Disabling swaps the two in the same way, using the disabled variants.
TEST(ChoiceImageChoiceTest, PressingOrDisablingInvertsTheLook) {
    const struct {
        bool selected, pressed, disabled, focused;
        ChoiceImage want;
    } cases[] = {
        {false, false, false, false, kChoiceImageOff},
        {false, false, false, true, kChoiceImageOffFocused},
        {true, false, false, false, kChoiceImageOn},
        {true, false, false, true, kChoiceImageOnFocused},
        {false, true, false, false, kChoiceImageOn},
        {true, true, false, false, kChoiceImageOff},
        {false, false, true, false, kChoiceImageOnDisabled},
        {true, false, true, false, kChoiceImageOffDisabled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CtlChoiceImageChoice(c.selected, c.pressed, c.disabled, c.focused), c.want);
}

TEST_F(ButtonsTest, MissingStateImagesFallBackToTheNormalOne) {
    namespace p = push_button_record;
    namespace c = choice_button_record;
    const int go = seg_.AddActions({1, 2, 0});
    // Set before the screen opens, so that the choice button, whose own value is 4, is selected
    // from the start.
    SetCell(kCellA, 4);
    seg_.AddScreen("main", scrtest::Description(
                               {.width = 200, .height = 100},
                               {{1, Push(10, 10, 0, 1, go,
                                         {{p::kNormalImage, Text("Images\\Normal")},
                                          {p::kPressedImage, Text("Images\\Missing")},
                                          {p::kHoverImage, Text("Images\\Hover")}})},
                                {2, Record(kCtlTypeChoiceButton, c::kLength,
                                           {{c::kX, 100},
                                            {c::kY, 10},
                                            {c::kWidth, 40},
                                            {c::kHeight, 20},
                                            {c::kVariable, kCellA},
                                            {c::kValueA, 4},
                                            {c::kEnabled, 1},
                                            {c::kTabOrder, 2},
                                            {c::kFocusable, 2},
                                            {c::kVisible, 2},
                                            {c::kOffImage, Text("Images\\Normal")},
                                            {c::kOnImage, Text("Images\\Hover")},
                                            {c::kOnFocusedImage, Text("Images\\Missing")}})}}));
    seg_.Build();
    tScreen* root = Open(seg_, 0);
    ASSERT_NE(root, nullptr);
    Pump();
    EXPECT_EQ(cnvtest::Pixel(0, 15, 15), Rgb(12));
    Post(WM_MOUSEMOVE, 0, At(15, 15));
    EXPECT_EQ(cnvtest::Pixel(0, 15, 15), Rgb(14)) << "hovered";
    Post(WM_LBUTTONDOWN, 0, At(15, 15));
    // The pointer is still over the button, yet the fallback is the normal image (12) and not the
    // hover image (14) shown a moment ago.
    EXPECT_EQ(cnvtest::Pixel(0, 15, 15), Rgb(12)) << "pressed: its image is missing";
    Post(WM_LBUTTONUP, 0, At(15, 15));
    EXPECT_EQ(Ran(), std::vector<int>{WhenClickedAt(go)});
    // A selected choice button whose focused "on" image is missing still
    // looks selected when focused.
    Control* choice = ChildAt(root, 1);
    // Here 14 is the "on" image and 12 the "off" one, so the pixel shows the selection. After the
    // focus arrives the same 14 proves that the fallback is the "on" image.
    EXPECT_EQ(cnvtest::Pixel(0, 110, 15), Rgb(14));
    CtlSetFocus(choice);
    EXPECT_EQ(cnvtest::Pixel(0, 110, 15), Rgb(14));
}

TEST_F(ButtonsTest, AChoiceGroupSharesOneVariable) {
    Build();
    ChoiceButtonControl** c = choices_;
    // The variable holds no member's value: every tab number is negative,
    // so Tab passes the group by.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c[i]->TabOrder, -3) << i;
    // Repeat has tab number 2, the group 3 and the check box 4. With all three members at -3, the
    // next place after 2 is the check box.
    CtlSetFocus(repeat_button_);
    Post(WM_CHAR, '\t', 1);
    EXPECT_EQ(CtlFocusObject(), box_);

    // A click on Two chooses it.
    Click(20, 82);
    EXPECT_EQ(Cell(kCellA), 2);
    EXPECT_EQ(Ran(), std::vector<int>{WhenClickedAt(choice_)});
    // The sign alone marks the chosen member; the number stays, so that a member can take the
    // group's place 3 again when it is chosen.
    EXPECT_EQ(c[1]->TabOrder, 3);
    EXPECT_EQ(c[0]->TabOrder, -3);
    // Every member keeps the variable's current value in ValueB, not only the one that was
    // clicked.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c[i]->ValueB, 2) << i;
    EXPECT_EQ(CtlCaptureObject(), nullptr) << "the release gives the pointer back";
    // Choosing it again does nothing but redraw.
    Click(20, 82);
    // The variable already holds 2, so the click changes nothing and no action is recorded.
    EXPECT_EQ(Ran().size(), 1u);
    // The next click elsewhere reaches what it presses.
    Click(20, 20);
    // Had the choice button kept the capture, this click would have gone to it instead of Go.
    EXPECT_EQ(Ran().back(), WhenClickedAt(go_));

    // Right and Down move through the group, wrapping; Left goes back.
    CtlSetFocus(c[1]);
    // An arrow key changes the variable and the focus together: from Two, Down gives 3, Right
    // wraps to 1 and Left wraps back to 3.
    Post(WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(Cell(kCellA), 3);
    EXPECT_EQ(CtlFocusObject(), c[2]);
    EXPECT_EQ(c[2]->TabOrder, 3);
    EXPECT_EQ(c[1]->TabOrder, -3);
    Post(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(Cell(kCellA), 1) << "after the last comes the first";
    EXPECT_EQ(CtlFocusObject(), c[0]);
    Post(WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_EQ(Cell(kCellA), 3) << "before the first comes the last";
    EXPECT_EQ(CtlFocusObject(), c[2]);
    // Alt+o chooses One and focuses it.
    Post(WM_SYSCHAR, 'o', (LPARAM{1} << 29) | 1);
    EXPECT_EQ(Cell(kCellA), 1);
    EXPECT_EQ(CtlFocusObject(), c[0]);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "buttons/choice_one_focused");
    // Tab reaches the group at its chosen member.
    CtlSetFocus(repeat_button_);
    Post(WM_CHAR, '\t', 1);
    EXPECT_EQ(CtlFocusObject(), c[0]);
}

}  // namespace
