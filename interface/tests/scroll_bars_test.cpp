// Scroll bars: their geometry and parts, a press that steps at once and
// repeats (the timer's periods), a callback that stops the repeat, thumb
// drags, the bars a container description asks for driving its scrolling
// through the program's own window procedure, and CtlFitChars.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "host/kernel/message_queue.h"
#include "interface/controls/control_builders.h"
#include "interface/controls/scroll_bars.h"
#include "interface/tests/control_screens.h"
#include "platform/tests/picture_check.h"

namespace {

// Tests scroll bars in two ways: some tests set the pointer and call a bar's slot directly, so a
// timer tick needs no waiting, while two others post mouse messages and let the message loop
// deliver them. Each test opens a screen first, because the bars hang on its root. The callback
// log and the timer hook outlive a single test, so SetUp resets or installs them and TearDown
// clears the hook before the base fixture closes down.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::Bytes;

// Packs a point as mouse messages carry it, x in the low 16 bits and y above: At(25, 90) is 90 x
// 65536 + 25. The mask keeps a negative x from spilling into y.
LPARAM At(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                               (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// The changes a bar's callback saw, and what it answers.
struct CallbackLog {
    int calls = 0;
    // 0 lets a held press go on repeating; -1 ends the repeat.
    int answer = 0;
};
// A bar's callback is a plain function that gets just the bar, so the log it writes to has to be
// reachable without a test object.
CallbackLog& Log() {
    static CallbackLog log;
    return log;
}
int Logged(ScrollBarControl*) {
    ++Log().calls;
    return Log().answer;
}

class ScrollBarsTest : public ctltest::ControlScreens {
  protected:
    ScrollBarsTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        WndCalls.ScrOnTimer = ScrOnTimer;
        Log() = {};
    }
    void TearDown() override {
        WndCalls.ScrOnTimer = nullptr;
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
    }
    // Empties the queue without blocking. A WM_QUIT is taken out but not dispatched, so it does
    // not end the loop.
    static void Pump() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT) DispatchMessage(&msg);
    }
    // Returns after the queue is drained, so the effects can be checked at once. A failed post
    // leaves this helper, not the calling test.
    static void Post(UINT msg, WPARAM w, LPARAM l) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(0), msg, w, l));
        Pump();
    }
    // An empty screen on the main window, 200 x 240.
    tScreen* OpenPlain() {
        seg_.AddScreen("plain", scrtest::Description({.width = 200, .height = 240, .kind = 4}, {}));
        seg_.Build();
        return Open(seg_, 0);
    }
    // A vertical bar of `height` at (20, 0) of the root: step 1, visible,
    // range, position, logging its changes.
    static ScrollBarControl* Bar(tScreen* root, int height, int visible, int range,
                                 int position = 1) {
        ScrollBarControl* bar = CtlMakeVScrollBar(root, 0, 20, 0, 16, height, 1, visible, range, 0);
        // ASSERT needs a void function, so a failure is recorded here and null returned; callers
        // assert on the result themselves.
        EXPECT_NE(bar, nullptr);
        if (bar == nullptr) return nullptr;
        bar->callback = Logged;
        CtlScrollSetPosition(bar, position);
        return bar;
    }
    // Calls a slot of the bar with the pointer at (x, y).
    static int Slot(ScrollBarControl* bar, int slot, int x, int y) {
        // A slot takes no coordinates, so the pointer must be in place before the call.
        Pointer(x, y);
        return CtlCallSlotRaw(bar, slot);
    }

    scrtest::Segment seg_;
};

TEST_F(ScrollBarsTest, GeometryFollowsLengthVisibleRangeAndPosition) {
    tScreen* root = OpenPlain();
    ASSERT_NE(root, nullptr);
    // The highest position is range - visible + 1, as in 100 - 10 + 1 = 91, and the thumb's offset
    // is cut down to a whole pixel. In the last row the track has 240 - 32 = 208 pixels, so an 8
    // pixel thumb travels 200 over 999999 units: 17 + 499999 x 200 / 999999 is just under 117 and
    // gives 116.
    const struct {
        int height, visible, range, position;
        int thumb_length, thumb_offset, clamped, max;
        bool movable;
    } rows[] = {
        // track 16..83 for 100 pixels: 68 between the arrows.
        {100, 10, 100, 1, 8, 17, 1, 91, true},     // 6.8 - 2 is below 8
        {100, 10, 100, 50, 8, 49, 50, 91, true},   // 17 + 49 x 60/90
        {100, 10, 100, 200, 8, 75, 91, 91, true},  // past the end: 83 - 8
        {100, 50, 100, 51, 32, 51, 51, 51, true},  // 68 x 50/100 - 2
        {100, 10, 5, 7, 66, 17, 1, 1, false},      // range below visible: pinned
        {100, 10, 10, 3, 66, 17, 1, 1, false},     // range equal to visible
        {30, 1, 50, 4, 0, 17, 4, 50, false},       // no room for a thumb
        {240, 1, 1000000, 500000, 8, 116, 500000, 1000000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.height) + " " + std::to_string(row.visible) + " " +
                     std::to_string(row.range) + " " + std::to_string(row.position));
        ScrollBarControl* bar = Bar(root, row.height, row.visible, row.range, row.position);
        ASSERT_NE(bar, nullptr);
        const ScrollGeometry& g = bar->geometry;
        EXPECT_EQ(g.thumb_length, row.thumb_length);
        EXPECT_EQ(g.thumb_start - bar->Top, row.thumb_offset);
        EXPECT_EQ(bar->position, row.clamped);
        EXPECT_EQ(g.max_position, row.max);
        EXPECT_EQ(g.pixels_per_unit > 0, row.movable);
        // Each row's bar leaves the root before the next is made; g refers into the bar, so this
        // comes last.
        CtlUnlink(bar);
    }
}

TEST_F(ScrollBarsTest, PartsUnderThePointer) {
    tScreen* root = OpenPlain();
    ASSERT_NE(root, nullptr);
    ScrollBarControl* bar = Bar(root, 100, 10, 100, 50);  // thumb 49..56
    ASSERT_NE(bar, nullptr);
    // The rows pair the last pixel of one part with the first of the next: 16 and 17, 48 and 49,
    // 56 and 57, 82 and 83.
    const struct {
        int y;
        ScrollPart part;
    } rows[] = {{0, kScrollFirstArrow},   {16, kScrollFirstArrow},  {17, kScrollPageBack},
                {48, kScrollPageBack},    {49, kScrollThumb},       {56, kScrollThumb},
                {57, kScrollPageForward}, {82, kScrollPageForward}, {83, kScrollSecondArrow},
                {99, kScrollSecondArrow}};
    for (const auto& row : rows)
        EXPECT_EQ(CtlScrollPartAt(bar, 25, row.y), row.part) << "y " << row.y;
}

TEST_F(ScrollBarsTest, APressStepsAtOnceThenAfter200MsThenEvery50) {
    tScreen* root = OpenPlain();
    ASSERT_NE(root, nullptr);
    ScrollBarControl* bar = Bar(root, 100, 10, 100);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Slot(bar, kJmpLeftDown, 25, 90), 0);
    EXPECT_EQ(bar->position, 2) << "one step at the press";
    EXPECT_EQ(bar->timer_period, 200);
    // Calling the timer slot stands for an elapsed period; the bar then sets the period for the
    // next tick, and 0 means no timer.
    EXPECT_EQ(Slot(bar, kJmpTimer, 25, 90), 0);
    EXPECT_EQ(bar->position, 3);
    EXPECT_EQ(bar->timer_period, 50);
    Slot(bar, kJmpTimer, 25, 90);
    EXPECT_EQ(bar->position, 4);
    EXPECT_EQ(bar->timer_period, 50);
    EXPECT_EQ(Log().calls, 3);

    // A page press steps by the visible amount; leaving the part stops it.
    Slot(bar, kJmpLeftUpCap, 25, 90);
    EXPECT_EQ(bar->timer_period, 0);
    // At position 4 the thumb starts at 19, so y 80 lies past it and pages forward: 4 + 10 = 14.
    Slot(bar, kJmpLeftDown, 25, 80);
    EXPECT_EQ(bar->position, 14);
    Slot(bar, kJmpCapturedMove, 25, 5);
    EXPECT_EQ(bar->pressed, kScrollNone);
    EXPECT_EQ(bar->timer_period, 0);
    // The pointer is back on the part first pressed, yet the press was dropped when it left, so a
    // late tick must not step.
    Slot(bar, kJmpTimer, 25, 80);
    EXPECT_EQ(bar->position, 14) << "no step once the pointer left";
    EXPECT_EQ(Slot(bar, kJmpLeftUpCap, 25, 5), -1);

    // A callback answering -1 stops the repeat after its step.
    Log().answer = -1;
    Slot(bar, kJmpLeftDown, 25, 5);
    EXPECT_EQ(bar->position, 13);
    // The step itself still happens, 13 to 12; the answer only decides whether another tick
    // follows.
    Slot(bar, kJmpTimer, 25, 5);
    EXPECT_EQ(bar->position, 12);
    EXPECT_EQ(bar->timer_period, 0);
}

TEST_F(ScrollBarsTest, ADragFollowsThePointerAndSnapsBackFarOutside) {
    tScreen* root = OpenPlain();
    ASSERT_NE(root, nullptr);
    ScrollBarControl* bar = Bar(root, 100, 10, 100, 50);  // thumb at 49, 60/90 px a unit
    ASSERT_NE(bar, nullptr);
    Slot(bar, kJmpLeftDown, 25, 52);
    ASSERT_TRUE(bar->dragging);
    EXPECT_EQ(bar->position, 50) << "a press on the thumb does not step";
    // The offset 49 was cut down from 49.67, and turning it back gives (49 - 17) x 90 / 60 + 1 =
    // 49. Recomputing on a move of no pixels would therefore lose a unit.
    Slot(bar, kJmpCapturedMove, 25, 52);
    EXPECT_EQ(bar->position, 50) << "a thumb dragged nowhere keeps its position";
    // The press took the thumb 3 pixels below its top, so pointer y 63 puts the top at 60.
    Slot(bar, kJmpCapturedMove, 25, 63);
    EXPECT_EQ(bar->position, 65) << "thumb at 60: (60 - 16 - 1) / (60 / 90) + 1";
    // The thumb stops at 75, which the formula would turn into 88, so the end of the track has to
    // give the maximum itself.
    Slot(bar, kJmpCapturedMove, 40, 112);
    EXPECT_EQ(bar->position, 91) << "within the widened area the thumb stops at the end";
    // The drag is still on here; only the release below ends it, keeping the restored position.
    Slot(bar, kJmpCapturedMove, 200, 400);
    EXPECT_EQ(bar->position, 50) << "far outside, the thumb goes back";
    Slot(bar, kJmpLeftUpCap, 200, 400);
    EXPECT_EQ(bar->position, 50);
    EXPECT_FALSE(bar->dragging);

    // A range not above the visible amount has an immovable thumb.
    ScrollBarControl* full = Bar(root, 100, 10, 10);
    ASSERT_NE(full, nullptr);
    // The thumb fills 17 to 82, so this press does land on it.
    Slot(full, kJmpLeftDown, 25, 50);
    EXPECT_FALSE(full->dragging);
    Slot(full, kJmpCapturedMove, 25, 90);
    EXPECT_EQ(full->position, 1);
}

TEST_F(ScrollBarsTest, HeldArrowRepeatsThroughTheMessageLoop) {
    tScreen* root = OpenPlain();
    ASSERT_NE(root, nullptr);
    ScrollBarControl* bar = Bar(root, 100, 10, 100);
    ASSERT_NE(bar, nullptr);
    Post(WM_LBUTTONDOWN, 0, At(25, 90));
    EXPECT_EQ(bar->position, 2);
    // Held for 330 ms: the first repeat at 200, then every 50.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(330);
    // The timer is served only while messages are pumped, so the loop sleeps in short steps.
    while (std::chrono::steady_clock::now() < until) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Post(WM_LBUTTONUP, 0, At(25, 90));
    // Ticks at 200, 250 and 300 ms would give 5; the bounds leave room for a slow or uneven timer.
    EXPECT_GE(bar->position, 3);
    EXPECT_LE(bar->position, 6);
    const int stopped = bar->position;
    // Longer than the 50 ms period, so a timer still running would step the bar.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    Pump();
    EXPECT_EQ(bar->position, stopped) << "the release ended the repeat";
    EXPECT_EQ(CtlCaptureObject(), nullptr);
}

TEST_F(ScrollBarsTest, AContainerDescriptionGetsItsBarsAndScrollsItsChildren) {
    // The main screen 200 x 150, scrolled height 600, both bars.
    Bytes d = scrtest::Description(
        {.width = 200, .height = 150, .kind = 4},
        {{0, scrtest::BoxRecord({.x = 10, .y = 40, .width = 50, .height = 20})}});
    d[1 + kDescVScrollWanted] = 2;
    d[1 + kDescHScrollWanted] = 2;
    // The height is stored low byte first: 600 is 2 x 256 + 88.
    d[1 + kDescScrolledHeight] = 600 & 0xFF;
    d[1 + kDescScrolledHeight + 1] = 600 >> 8;
    scrtest::InstallTestKinds();
    seg_.AddScreen("scrolled", d);
    seg_.Build();
    tScreen* root = Open(seg_, 0);
    ASSERT_NE(root, nullptr);
    ScrollBarControl* v = CtlAsScrollBar(CtlFind(root->VScroll));
    ScrollBarControl* h = CtlAsScrollBar(CtlFind(root->HScroll));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(v->Flags, 17);
    EXPECT_EQ(h->Flags, 33);
    EXPECT_EQ(v->Left, 184);
    EXPECT_EQ(v->Bottom, 149 - 16) << "the vertical bar stops above the horizontal one";
    EXPECT_EQ(h->Top, 134);
    EXPECT_EQ(h->Right, 184 - 2) << "the horizontal bar ends left of the vertical one";
    EXPECT_EQ(root->InnerRight, 182);
    EXPECT_EQ(root->InnerBottom, 132);
    EXPECT_EQ(v->range, 600.0);
    EXPECT_EQ(v->step, 16) << "the default font's line height";
    // A page is one line less than the inner height, 117 here, so a line stays in view.
    EXPECT_EQ(v->visible_amount, 132 - 0 - 16 + 1);
    // The bars are children of the root too, so the box is looked up by its type.
    Control* box = root->Child;
    while (box != nullptr && box->Type != scrtest::kBoxType)
        box = box->Next;
    ASSERT_NE(box, nullptr);
    const int top = box->Top;

    // A click on the down arrow scrolls the children one line up.
    Post(WM_LBUTTONDOWN, 0, At(190, 125));
    Post(WM_LBUTTONUP, 0, At(190, 125));
    EXPECT_EQ(v->position, 17);
    EXPECT_EQ(box->Top, top - 16);
    EXPECT_EQ(v->Top, 0) << "the bar itself stays";
    scrtest::RemoveTestKinds();
    // The test kinds changed the shared type table, so the program's own types are installed again
    // for later tests.
    CtlInstallControlTypes();
}

TEST_F(ScrollBarsTest, FitCharsBreaksAfterTheLastWholeWord) {
    ASSERT_NE(OpenPlain(), nullptr);
    CnvBeginDraw(0);
    CnvSelectFont(1, 16, 0, 0);
    const int w = CnvTextWidth("a", 1);
    ASSERT_GT(w, 0);
    // The count includes the blank after the last word that fits, and 0 means that no whole word
    // does. Widths are multiples of "a", so the rows rely on a font with equally wide characters.
    const struct {
        const char* text;
        int width;  // in characters
        int fit;
    } rows[] = {
        {"hello world", 20, 11},      // all fits
        {"hello world foo", 7, 6},    // "hello " fits, "hello world " does not
        {"hello world foo", 13, 12},  // two words
        {"hello world", 5, 0},        // not even the first word
        {"", 5, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CtlFitChars(row.text, static_cast<int>(std::strlen(row.text)), row.width * w),
                  row.fit)
            << row.text << " in " << row.width;
    CnvEndDraw();
}

}  // namespace
