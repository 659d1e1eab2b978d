// The canvas on real windows and bitmaps of the host (headless), drawn with
// the built-in font: window and bitmap slots, the palette, the drawing
// state, pens, fills, clipping, copies and scrolls, text fitting and text
// blocks, images, timers, the caret, cursors, the queue peek and message
// boxes. Pictures are compared pixel by pixel, inline for small ones and
// with PNG fixtures (fixtures/canvas/) for the larger ones.
#include "platform/canvas/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/dialogs/message_box.h"
#include "host/display/caret.h"
#include "host/display/focus.h"
#include "host/display/paint.h"
#include "host/display/png_image.h"
#include "host/display/system_metrics.h"
#include "host/display/window_layout.h"
#include "host/draw/gdi_objects.h"
#include "host/draw/regions.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "platform/tests/canvas_windows.h"
#include "platform/tests/picture_check.h"

namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. The initializer runs
// before main and so before the tests start. The exact widths and heights expected below rest on
// this font: 8 pixels a character and 16 a line.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

// Read by TestProc while a window is being created. A test that sets it clears it again, and SetUp
// clears it too, so a test that stops halfway cannot make the next one fail.
bool g_refuse_create = false;

// The windows' procedure: a paint only validates, so that what the canvas
// drew stays; a creation is refused when a test asks.
LRESULT TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Answering WM_CREATE with -1 makes the system destroy the half-made window and the creation
    // call return no handle. That gives the tests a creation failure without exhausting anything.
    if (msg == WM_CREATE && g_refuse_create) return -1;
    return cnvtest::ValidatingProc(hwnd, msg, wParam, lParam);
}

// Pixels by letter, as the pictures below are written.
constexpr struct {
    char c;
    // The pixel as 0xRRGGBB, the form pictures hold. A COLORREF has the bytes the other way round:
    // colour 11 is 0xFF0000 here but 0x0000FF in the palette test.
    std::uint32_t pixel;
    int colour;  // the colour number
} kInk[] = {{'.', 0xFFFFFF, 9},  {'k', 0x000000, 1},  {'r', 0xFF0000, 11}, {'g', 0x00FF00, 13},
            {'b', 0x0000FF, 15}, {'y', 0xFFFF00, 12}, {'c', 0x00FFFF, 14}, {'m', 0xFF00FF, 16},
            {'s', 0xC0C0C0, 10}, {'n', 0x000080, 7}};

// Turns a letter into the colour number the canvas calls take. An unknown letter fails the test
// but still returns 1, a valid number, so that Image can go on and subtract 1 from it.
int ColourOf(char c) {
    for (const auto& k : kInk)
        if (k.c == c) return k.colour;
    ADD_FAILURE() << "no ink " << c;
    return 1;
}

// Writes a picture as one letter a pixel and a line break after each row, so a failed comparison
// prints as a readable drawing. A colour outside kInk becomes '?', which matches no expected row.
// A row of width w takes w + 1 characters, which matters when the text is cut by position.
std::string Rows(const host::Picture& p) {
    std::string out;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            char c = '?';
            for (const auto& k : kInk)
                if (k.pixel == pictest::At(p, x, y)) c = k.c;
            out += c;
        }
        out += '\n';
    }
    return out;
}

// Builds the expected text in the same form as the other Rows, with the line break after the last
// row as well. Without that final break no comparison would hold.
std::string Rows(std::initializer_list<const char*> rows) {
    std::string out;
    for (const char* r : rows)
        out += std::string(r) + "\n";
    return out;
}

// Each test runs on a fresh fixture with its own set of canvas windows. Tests can therefore count
// on slot numbers starting over and on the main window being there, whatever an earlier test
// closed.
class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cleared before the windows are built, because CanvasWindows is given TestProc and a flag
        // left set would refuse them.
        g_refuse_create = false;
        windows_ = std::make_unique<cnvtest::CanvasWindows>(TestProc);
        main_ = windows_->main();
        // Taking the boxes also empties the record. ExpectBox demands exactly one box, so one left
        // over from earlier would break the first check.
        TakeShownMessageBoxes();
    }
    void TearDown() override { windows_.reset(); }
    static void Drain() { cnvtest::Drain(); }
    static bool QuitPosted() {
        MSG msg;
        // PM_NOREMOVE leaves the quit message in the queue. A test that looks for a second quit
        // has to drain the first one before it goes on.
        return PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
    }
    // A window of the canvas, shown and painted.
    static int Open(int width, int height, int x = 0, int y = 0, int flags = 0) {
        const int slot = CnvOpenWindow(x, y, width, height, 0, flags);
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and cannot
        // stand in a function that returns int. A test that cannot go on without the window has to
        // check the slot itself.
        EXPECT_GT(slot, 0);
        // Lets the paint caused by showing the window be handled now. Otherwise it would still be
        // pending when a test looks at the update rectangle or the message queue.
        Drain();
        return slot;
    }
    static host::Picture PictureOf(int slot) { return cnvtest::PictureOf(slot); }
    // What a fresh window of width x height shows after `draw` drew on its
    // white client area.
    static host::Picture Drawn(int width, int height, const std::function<void()>& draw) {
        const int slot = Open(width, height);
        CnvBeginDraw(slot);
        // Starts from white over the whole client area, so that pixels `draw` leaves alone have a
        // known colour and appear as '.' in Rows.
        CnvFillRect(0, 0, width, height, 9);
        draw();
        CnvEndDraw();
        // The picture is taken after the bracket has ended and before the window closes, since
        // afterwards the slot has nothing to show. Closing it here lets a test call Drawn many
        // times with one window open at a time.
        host::Picture p = PictureOf(slot);
        CnvCloseWindow(slot);
        return p;
    }
    // Checks that exactly one box was shown since the last look and that it is the canvas's fatal
    // one. The size is asserted before boxes[0] is read, so a missing box ends this check instead
    // of indexing an empty vector.
    static void ExpectBox(const char* text) {
        const std::vector<ShownMessageBox> boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Canvas");
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONSTOP);
    }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
    // A copy of the handle, not a second owner. It stays set after a test closes the main window,
    // which lets that test ask IsWindow about it.
    HWND main_ = 0;
};

// ---- Window slots ------------------------------------------------------------

TEST_F(CanvasTest, WindowSlotsStartAtOneThenReuseTheLowestFreeAndRunOut) {
    // 1 to 99 are the slots a new window can get; 0 stands for the main window. ASSERT stops at
    // the first wrong number rather than repeating the mismatch up to 99 times.
    for (int want = 1; want <= 99; ++want)
        ASSERT_EQ(CnvOpenWindow(0, 0, 4, 4, 0, 0), want);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    EXPECT_FALSE(QuitPosted());

    EXPECT_EQ(CnvOpenWindow(0, 0, 4, 4, 0, 0), -1);
    ExpectBox("Too many Open windows");
    EXPECT_TRUE(QuitPosted());
    // Clears the messages left by the failed open, the quit among them, before the test goes on to
    // reuse slots.
    Drain();

    // The higher slot is closed first. Reuse in the order of closing would hand out 40 next; reuse
    // of the lowest gives 5, then 40, and then the table is full again.
    CnvCloseWindow(40);
    CnvCloseWindow(5);
    EXPECT_EQ(CnvWindowOf(5), 0u);
    EXPECT_EQ(CnvOpenWindow(0, 0, 4, 4, 0, 0), 5);
    EXPECT_EQ(CnvOpenWindow(0, 0, 4, 4, 0, 0), 40);
    EXPECT_EQ(CnvOpenWindow(0, 0, 4, 4, 0, 0), -1);
    ExpectBox("Too many Open windows");
}

TEST_F(CanvasTest, AWindowThatCannotBeMadeLeavesItsSlotFree) {
    g_refuse_create = true;
    EXPECT_EQ(CnvOpenWindow(0, 0, 4, 4, 0, 0), -1);
    g_refuse_create = false;
    EXPECT_EQ(CnvWindowOf(1), 0u);
    // The refused window used up number 1 although its slot is free: fresh numbers are handed out
    // up to the last before freed slots are searched. A size refused beforehand costs no number,
    // as the test of the bounds shows.
    EXPECT_EQ(CnvOpenWindow(0, 0, 4, 4, 0, 0), 2);
    EXPECT_EQ(CnvOpenWindow(0, 0, 4, 4, 7, 0), -1) << "the parent slot must be open";
    // 99 is the last slot, so 100 is out of range as a parent. Like the unopened slot 7, it is
    // turned down without a box or a quit, unlike running out of slots.
    EXPECT_EQ(CnvOpenWindow(0, 0, 4, 4, 100, 0), -1);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(CanvasTest, FlagsGiveTheWindowsStyleOwnerAndActivation) {
    const struct {
        // The bits act on one another and cannot be tested one by one. 36 is 32 + 4: it is
        // activated like 32, owned and a tool window like 4, and its style has 0x00CC0000 where 32
        // alone gives 0x00CF0000.
        int flags;
        DWORD style;  // without WS_VISIBLE
        DWORD ex_style;
        bool owned;  // by the parent slot's window
        bool active;
    } cases[] = {
        {0, WS_POPUP, 0, true, false},
        {1, WS_CHILD, 0, true, false},
        {16, WS_POPUP | 0x00C80000, 0, false, true},
        {32, WS_POPUP | 0x00CF0000, 0, false, true},
        {4, WS_POPUP, WS_EX_TOOLWINDOW, true, false},
        {36, WS_POPUP | 0x00CC0000, WS_EX_TOOLWINDOW, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // Takes the activation away from the window of the case before. Without this a case that
        // expects no activation could not be told from one that merely kept an old state.
        SetActiveWindow(0);
        const int slot = CnvOpenWindow(5, 6, 30, 20, 0, c.flags);
        ASSERT_GT(slot, 0);
        const HWND hwnd = CnvWindowOf(slot);
        // The canvas keeps the slot number in the window's own extra data at offset 0, so the slot
        // can be found from a handle alone.
        EXPECT_EQ(GetWindowLong(hwnd, 0), slot);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & ~WS_VISIBLE, c.style);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE)), c.ex_style);
        // GetParent gives the parent of a child window and the owner of a popup, so one check
        // serves both kinds. The parent slot passed above is 0, whose window is main_.
        EXPECT_EQ(GetParent(hwnd), c.owned ? main_ : 0u);
        // A child shows only with its parent, the hidden main window.
        EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, (c.flags & 1) == 0);
        EXPECT_EQ(GetActiveWindow() == hwnd, c.active);
        // Starts as "x" so that the empty title has to be written by GetWindowText; an untouched
        // buffer would fail.
        char title[8] = "x";
        GetWindowText(hwnd, title, sizeof title);
        EXPECT_STREQ(title, "");
    }
}

TEST_F(CanvasTest, ClosingANegativeSlotClosesTheActiveScreenOrTheMainWindow) {
    const int a = Open(10, 10);
    CnvSetActiveScreen(a);
    EXPECT_EQ(CnvActiveWindow(), CnvWindowOf(a));
    CnvCloseWindow(-1);
    EXPECT_EQ(CnvWindowOf(a), 0u);
    EXPECT_EQ(CnvActiveWindow(), 0u) << "the active screen slot holds no window now";
    EXPECT_NE(CnvMainWindow(), 0u);
    // The same call now reaches further: the active screen is still slot a, but that slot is
    // empty, so the main window is the one closed.
    CnvCloseWindow(-1);
    EXPECT_EQ(CnvMainWindow(), 0u);
    EXPECT_FALSE(IsWindow(main_));
    // Slots out of range or not open change nothing.
    CnvCloseWindow(100);
    // By now no window is left, not even the main one, so these calls have nothing to act on. The
    // test only asks that they return.
    CnvShow(-5, 2);
    CnvSetTitle(150, "x");
}

// The system destroys child windows along with their parent, without a CnvCloseWindow for them.
// The canvas has to notice this, or the child's slot would keep a handle to a window that no
// longer exists.
TEST_F(CanvasTest, ClosingAWindowFreesTheSlotsOfItsChildren) {
    const int parent = Open(40, 40);
    const int child = CnvOpenWindow(1, 1, 10, 10, parent, 1);
    ASSERT_GT(child, parent);
    CnvCloseWindow(parent);
    EXPECT_EQ(CnvWindowOf(child), 0u);
}

TEST_F(CanvasTest, WindowOperationsAndQueries) {
    const int slot = Open(30, 20, 10, 12);
    const HWND hwnd = CnvWindowOf(slot);
    int x = -1, y = -1, w = -1, h = -1;

    CnvMoveWindow(slot, 40, 50, 60, 70);
    CnvWindowPos(slot, &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(CnvClientSize(slot, &w, &h), 1);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 70);
    // x and y come in holding 40 and 50 and must come out the same: they receive the client area's
    // origin on the screen and are not a point to convert. Adding them as a client point would
    // give 80 and 100.
    CnvClientToScreen(slot, &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(CnvClientSize(99, &w, &h), 0);
    CnvClientSize(slot, nullptr, nullptr);  // null outputs are skipped

    CnvPlaceWindow(slot, 1, 2, 3, 4, 2);
    CnvWindowPos(slot, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);

    CnvSetTitle(slot, "Results");
    char title[16] = {};
    GetWindowText(hwnd, title, sizeof title);
    EXPECT_STREQ(title, "Results");

    // The modes here are 1 to hide and 2 to show. Minimizing and maximizing follow on the same
    // window, so the order matters to the states checked after each call.
    CnvShow(slot, 1);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    CnvShow(slot, 2);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    CnvMinimize(slot);
    EXPECT_TRUE(IsIconic(hwnd));
    CnvMaximize(slot);
    EXPECT_TRUE(IsZoomed(hwnd));
    CnvShowMainWindow();
    EXPECT_TRUE(IsWindowVisible(main_));

    CnvActivate(slot);
    EXPECT_EQ(GetActiveWindow(), hwnd);
    CnvFocus(slot);
    EXPECT_EQ(GetFocus(), hwnd);
    CnvFocus(77);
    EXPECT_EQ(GetFocus(), 0u) << "a slot not open takes the focus away";
    CnvEnableWindow(slot, 0);
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    CnvEnableWindow(slot, 1);
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    CnvCapture(slot);
    EXPECT_EQ(GetCapture(), hwnd);
    CnvReleaseCapture();
    EXPECT_EQ(GetCapture(), 0u);

    CnvWorkAreaSize(&w, &h);
    // The headless host has a work area of fixed size, hence the plain numbers. The menu and
    // caption heights are compared with the host's own metrics instead.
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(CnvMenuBarHeight(), GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(CnvCaptionHeight(), GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(CnvMainWindow(), main_);
}

TEST_F(CanvasTest, InvalidatingGrowsTheRectangleByOnePixel) {
    const int a = Open(50, 40);
    const int b = Open(50, 40);
    int l, t, r, bottom;
    EXPECT_EQ(CnvUpdateRect(a, &l, &t, &r, &bottom), 0);
    // The rectangle grows on all four sides: left and top 10, 11 become 9, 10, and right and
    // bottom 20, 21 become 21, 22. Window b, opened at the same place, must stay untouched.
    CnvInvalidate(a, 10, 11, 20, 21);
    EXPECT_NE(CnvUpdateRect(a, &l, &t, &r, &bottom), 0);
    EXPECT_EQ(l, 9);
    EXPECT_EQ(t, 10);
    EXPECT_EQ(r, 21);
    EXPECT_EQ(bottom, 22);
    EXPECT_EQ(CnvUpdateRect(b, &l, &t, &r, &bottom), 0);
    Drain();
    // A negative slot stands for the open windows in general: both a and b need painting
    // afterwards. The calls that follow pass null pointers because only the answer counts.
    CnvInvalidate(-1, 0, 0, 5, 5);
    EXPECT_NE(CnvUpdateRect(a, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(CnvUpdateRect(b, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(CanvasTest, AWindowIsCoveredOnlyByVisibleOrdinaryWindowsAboveIt) {
    // Placed at the screen's origin, so that the rectangles given below mean the same in client
    // and in screen coordinates. `high` then lies over 50 to 70 in both directions.
    const int low = Open(100, 100, 0, 0);
    const int high = Open(20, 20, 50, 50);  // opened later: above
    EXPECT_EQ(CnvIsCovered(low, 55, 55, 60, 60), 1);
    EXPECT_EQ(CnvIsCovered(low, 0, 0, 40, 40), 0) << "not where it lies";
    EXPECT_EQ(CnvIsCovered(low, 0, 0, 50, 50), 0) << "right and bottom are excluded";
    EXPECT_EQ(CnvIsCovered(high, 0, 0, 20, 20), 0) << "nothing above it";
    CnvShow(high, 1);
    EXPECT_EQ(CnvIsCovered(low, 55, 55, 60, 60), 0) << "hidden";
    CnvShow(high, 2);
    // The tool window lies at (0, 0), right over the rectangle asked about, and `high` is closed
    // first. An answer of 1 could therefore only come from the tool window.
    const int tool = Open(20, 20, 0, 0, 4);
    CnvCloseWindow(high);
    EXPECT_EQ(CnvIsCovered(low, 5, 5, 10, 10), 0) << "a tool window does not cover";
    CnvMoveWindow(tool, 0, 0, 20, 20);
    EXPECT_EQ(CnvIsCovered(99, 0, 0, 10, 10), 0);
}

// ---- Bitmap slots and the drawing state ---------------------------------------

TEST_F(CanvasTest, BitmapSlotsStartAtZeroThenReuseTheLowestFreeAndRunOut) {
    const int slot = Open(10, 10);
    EXPECT_EQ(CnvNewBitmap(4, 4), -1) << "no drawing context";
    CnvBeginDraw(slot);
    for (int want = 0; want < kCnvBitmapSlots; ++want)
        ASSERT_EQ(CnvNewBitmap(1, 1), want);
    EXPECT_EQ(CnvCurrentSlot(), 0) << "a new bitmap makes 0 the current slot";
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    EXPECT_EQ(CnvNewBitmap(1, 1), -1);
    ExpectBox("No bitmap handles");
    EXPECT_TRUE(QuitPosted());
    // Freed with the higher number first, so that reuse by the order of freeing would give 7. The
    // new bitmap must take 3, the lowest, and its size must replace that of the old one.
    CnvFreeBitmap(7);
    CnvFreeBitmap(3);
    EXPECT_EQ(CnvBitmapWidth(3), 0);
    EXPECT_EQ(CnvNewBitmap(5, 6), 3);
    EXPECT_EQ(CnvBitmapWidth(3), 5);
    EXPECT_EQ(CnvBitmapHeight(3), 6);
    EXPECT_EQ(CnvNewBitmap(1, 1), 7);
    CnvFreeBitmap(-1);
    CnvFreeBitmap(1000);
    EXPECT_EQ(CnvNewBitmap(0, 5), -1) << "no bitmap of no size";
    CnvEndDraw();
}

TEST_F(CanvasTest, BitmapsAndWindowsUpToTheirBoundsAreMadeAndNoneLarger) {
    struct Size {
        // The sides pass through a limit on each side and a limit on the area. 8192 x 8192 is
        // exactly the largest area for a bitmap, and 8193 x 8192 goes past it though both sides
        // are allowed.
        int width, height;
        bool made;
    };
    const int slot = Open(10, 10);
    CnvBeginDraw(slot);
    const Size bitmaps[] = {
        {kCnvMaxBitmapSide, 1, true},
        {kCnvMaxBitmapSide + 1, 1, false},
        {1, kCnvMaxBitmapSide + 1, false},
        {8192, 8192, true},  // kCnvMaxBitmapPixels
        {8193, 8192, false},
        {kCnvMaxBitmapSide, kCnvMaxBitmapSide, false},
        {32767, 32767, false},
        {INT_MAX, INT_MAX, false},
        {INT_MIN, INT_MIN, false},
    };
    // The number the next accepted bitmap must get. Freed numbers are not reused while fresh ones
    // remain, so it goes up with each success although the bitmap is freed at once; two succeed,
    // so it ends at 2.
    int next = 0;
    for (const auto& b : bitmaps) {
        SCOPED_TRACE(testing::Message() << b.width << " x " << b.height);
        // A bracket inside the outer one. A successful CnvNewBitmap makes 0 the current slot, so
        // without this the check that a refusal leaves the current slot alone would compare with
        // the wrong one.
        CnvBeginDraw(slot);  // makes the window current again
        const int n = CnvNewBitmap(b.width, b.height);
        if (b.made) {
            ASSERT_EQ(n, next++);
            EXPECT_EQ(CnvBitmapWidth(n), b.width);
            CnvFreeBitmap(n);
        } else {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(CnvCurrentSlot(), slot) << "the current slot stays";
        }
        CnvEndDraw();
    }
    EXPECT_EQ(CnvNewBitmap(1, 1), next) << "no refused bitmap took a number";
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    CnvEndDraw();

    const Size windows[] = {
        {kCnvMaxWindowSide, 1, true},
        {kCnvMaxWindowSide + 1, 1, false},
        {1, kCnvMaxWindowSide + 1, false},
        {4096, 8192, true},  // kCnvMaxWindowPixels
        {4097, 8192, false},
        {16384, 16384, false},
        {INT_MAX, 2, false},
        {-5, INT_MIN, true},  // 0 x 0
    };
    // Where the window stands before any move. A refused size must leave the position alone as
    // well, so the left edge is compared with this and not with the 7 asked for.
    RECT before{};
    GetWindowRect(CnvWindowOf(slot), &before);
    int next_slot = slot + 1;
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << w.width << " x " << w.height);
        // The same size goes through both ways in, opening and moving, so that the two keep to the
        // same bounds. Negative sides count as 0, which is why -5 x INT_MIN is accepted.
        const int opened = CnvOpenWindow(3, 4, w.width, w.height, 0, 0);
        CnvMoveWindow(slot, 7, 8, w.width, w.height);
        RECT r{};
        GetWindowRect(CnvWindowOf(slot), &r);
        if (w.made) {
            ASSERT_EQ(opened, next_slot++);
            RECT o{};
            GetClientRect(CnvWindowOf(opened), &o);
            EXPECT_EQ(o.right, std::max(w.width, 0));
            EXPECT_EQ(o.bottom, std::max(w.height, 0));
            EXPECT_EQ(r.right - r.left, std::max(w.width, 0)) << "moved and sized";
            CnvCloseWindow(opened);
            // Puts the window back at its first place and size, so that the next case, if refused,
            // can be compared with `before` again.
            CnvMoveWindow(slot, before.left, before.top, 10, 10);
        } else {
            EXPECT_EQ(opened, -1);
            EXPECT_EQ(r.left, before.left) << "the move did nothing";
            EXPECT_EQ(r.right, before.right);
        }
        Drain();
    }
    // Three of the sizes are accepted, so after slot 1 the windows took 2, 3 and 4, and this one
    // must get 5. A size refused by the bounds is turned down before a number is taken.
    EXPECT_EQ(CnvOpenWindow(0, 0, 1, 1, 0, 0), next_slot) << "no refused window took a slot";
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(CanvasTest, NestedBracketsDrawOnTheOutermostWindowUntilItEnds) {
    const int a = Open(6, 2);
    const int b = Open(6, 2);
    CnvBeginDraw(42);  // not open: nothing
    EXPECT_EQ(CnvDrawNesting(), 0);
    EXPECT_EQ(CnvEndDraw(), 0);
    EXPECT_EQ(CnvDrawNesting(), 0) << "never below 0";

    CnvBeginDraw(a);
    CnvFillRect(0, 0, 6, 2, 9);
    // The inner bracket changes the current slot to b but keeps the drawing context of a. The red
    // fill below therefore lands in a's window, and b's picture must not show it.
    CnvBeginDraw(b);
    EXPECT_EQ(CnvCurrentSlot(), b);
    CnvFillRect(0, 0, 3, 2, 11);
    // Ending the inner bracket only lowers the nesting. The context is released by the outermost
    // end, after which fills do nothing.
    EXPECT_EQ(CnvEndDraw(), 1);
    EXPECT_NE(CnvCurrentDC(), 0u);
    EXPECT_EQ(CnvEndDraw(), 1) << "ReleaseDC's result";
    EXPECT_EQ(CnvCurrentDC(), 0u);
    EXPECT_EQ(Rows(PictureOf(a)), Rows({"rrr...", "rrr..."}));
    EXPECT_NE(Rows(PictureOf(b)), Rows({"rrr...", "rrr..."}));
    CnvFillRect(0, 0, 6, 2, 13);  // no context: nothing
    EXPECT_EQ(Rows(PictureOf(a)), Rows({"rrr...", "rrr..."}));
}

TEST_F(CanvasTest, ABufferedDrawingShowsWhenItEnds) {
    const int slot = Open(4, 2);
    CnvBeginDraw(slot);
    CnvFillRect(0, 0, 4, 2, 9);
    CnvEndDraw();
    // Opens the bracket and sends the drawing to a new bitmap. CnvEndBuffered has to get the
    // number returned here: it copies the bitmap to the window, frees it and ends the bracket.
    const int bitmap = CnvBeginBuffered(slot);
    ASSERT_GE(bitmap, 0);
    EXPECT_EQ(CnvBitmapWidth(bitmap), 5) << "one pixel larger than the client area";
    EXPECT_EQ(CnvBitmapHeight(bitmap), 3);
    CnvFillRect(0, 0, 4, 2, 15);
    CnvFillRect(1, 0, 2, 1, 12);
    EXPECT_EQ(Rows(PictureOf(slot)), Rows({"....", "...."}));
    EXPECT_EQ(CnvEndBuffered(bitmap), 1);
    EXPECT_EQ(Rows(PictureOf(slot)), Rows({"byyb", "bbbb"}));
    EXPECT_EQ(CnvBitmapWidth(bitmap), 0) << "freed";
    EXPECT_EQ(CnvDrawNesting(), 0);
    // A failed begin leaves no bracket open, so the caller must not end it. The nesting of 0
    // checked below shows that.
    EXPECT_EQ(CnvBeginBuffered(55), -1);
    EXPECT_EQ(CnvDrawNesting(), 0);
}

TEST_F(CanvasTest, AWindowThatIsGoneIsAFatalDrawingFailure) {
    const int slot = Open(4, 4);
    DestroyWindow(CnvWindowOf(slot));  // behind the canvas's back
    CnvBeginDraw(slot);
    EXPECT_EQ(CnvDrawNesting(), 0);
    ExpectBox("Unable to get device context");
    EXPECT_TRUE(QuitPosted());
    // Clears the first failure's messages, so that the quit found at the end belongs to the second
    // failure.
    Drain();
    // With the paint state set, CnvBeginDraw goes through BeginPaint instead of asking for a plain
    // context, and so fails with another text. The state is put back at once, because it would
    // change later brackets too.
    CnvSetInPaint(true);
    CnvBeginDraw(slot);
    CnvSetInPaint(false);
    EXPECT_EQ(CnvDrawNesting(), 0);
    ExpectBox("Unable to begin paint");
    EXPECT_TRUE(QuitPosted());
}

TEST_F(CanvasTest, FontsByFaceAndTheirMetricsOnTheBuiltInFont) {
    const int slot = Open(10, 10);
    EXPECT_EQ(CnvTextWidth("ab", 2), 0) << "no drawing context";
    EXPECT_EQ(CnvLineHeight(), 0);
    CnvBeginDraw(slot);
    EXPECT_EQ(CnvTextWidth("abc", 3), 24);
    EXPECT_EQ(CnvTextWidth("abc", 0), 0);
    EXPECT_EQ(CnvCharWidth('W'), 8);
    EXPECT_EQ(CnvAvgCharWidth(), 8);
    EXPECT_EQ(CnvFontAscent(), 12);
    EXPECT_EQ(CnvLineHeight(), 16);
    int max = 0, average = 0, line = 0;
    CnvFontMetrics(&max, &average, &line);
    EXPECT_EQ(max, 8);
    EXPECT_EQ(average, 8);
    EXPECT_EQ(line, 16);
    // Twice the cell height doubles the width as well: a character goes from 8 to 16 pixels, so
    // "ab" measures 32.
    CnvSelectFont(4, 32, 6, 0);  // "Courier", a 32-pixel cell: the font twice as large
    EXPECT_EQ(CnvTextWidth("ab", 2), 32);
    EXPECT_EQ(CnvLineHeight(), 32);
    CnvSelectFont(11, 16, 8, 7);
    EXPECT_EQ(CnvLineHeight(), 16);
    // Faces that the headless host need not have, and numbers outside the table. Whatever stands
    // in for them must have a usable line height, so only that is checked.
    for (int face : {1, 2, 12, 13, 14, 15, 99}) {
        CnvSelectFont(face, 0, 5, 0);
        EXPECT_GT(CnvLineHeight(), 0) << face;
    }
    // The height still counts although the weight index is refused: a 48-pixel cell is three times
    // the font's 16, so one character is 24 wide.
    CnvSelectFont(4, 48, 42, 0);  // a weight index outside the table
    EXPECT_EQ(CnvTextWidth("a", 1), 24);
    CnvEndDraw();
    CnvBeginDraw(slot);
    EXPECT_EQ(CnvTextWidth("ab", 2), 16) << "the bracket's end gave the context its font back";
    CnvEndDraw();
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(CanvasTest, AFontThatCannotBeMadeIsFatal) {
    const int slot = Open(10, 10);
    CnvBeginDraw(slot);
    // Drawing objects until the host's table is full.
    std::vector<HRGN> regions;
    for (HRGN r; (r = CreateRectRgn(0, 0, 1, 1)) != 0;)
        regions.push_back(r);
    // The font needs an entry in the same table as the regions, so it cannot be made now. The
    // regions are deleted straight after, before the checks, so that the canvas and the later
    // tests have drawing objects again.
    CnvSelectFont(4, 32, 5, 0);
    for (HRGN r : regions)
        DeleteObject(r);
    ExpectBox("Unable to create font");
    EXPECT_TRUE(QuitPosted());
    EXPECT_EQ(CnvTextWidth("a", 1), 8) << "the font stays as it was";
    CnvEndDraw();
}

// ---- Palette, pens, fills, pixels, clipping -----------------------------------

TEST_F(CanvasTest, ThePaletteHasItsFixedColoursAndTheSystemsAndRefusesTheRest) {
    // COLORREF order, blue in the high byte: 0x0000FF, the eleventh, is red. Numbers start at 1,
    // so number n stands at index n - 1.
    const COLORREF fixed[] = {0x000000, 0x808080, 0x000080, 0x008080, 0x008000, 0x808000,
                              0x800000, 0x800080, 0xFFFFFF, 0xC0C0C0, 0x0000FF, 0x00FFFF,
                              0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF};
    for (int n = 1; n <= 16; ++n) {
        // 1 is none of the expected colours, so a call that reports success without writing its
        // result is caught.
        COLORREF c = 1;
        EXPECT_TRUE(CnvColour(n, &c)) << n;
        EXPECT_EQ(c, fixed[n - 1]) << n;
    }
    COLORREF c = 0;
    // 17 means no colour and so has no value to give; 43 is the last number, which makes 44 the
    // first one past the end.
    for (int n : {17, 0, -1, 44, 1000})
        EXPECT_FALSE(CnvColour(n, &c)) << n;
    // Two entries step aside when the system's colour equals a fixed one. Number 18 is the button
    // shadow, but 0x424242 if that is 0x808080, which number 2 already is; number 19 avoids
    // 0xC0C0C0, number 10, in the same way.
    const struct {
        int number;
        COLORREF want;
    } loaded[] = {
        {18, GetSysColor(COLOR_BTNSHADOW) == 0x808080 ? 0x424242u : GetSysColor(COLOR_BTNSHADOW)},
        {19, GetSysColor(COLOR_SCROLLBAR) == 0xC0C0C0 ? 0xDFDFDFu : GetSysColor(COLOR_SCROLLBAR)},
        {20, 0xC2C2C2},
        {21, GetSysColor(COLOR_HIGHLIGHT)},
        {23, GetSysColor(COLOR_INFOBK)},
        {25, 0xDDCCC9},
        {31, GetSysColor(COLOR_WINDOW)},
        {36, GetSysColor(COLOR_3DDKSHADOW)},
        {38, GetSysColor(COLOR_BTNHIGHLIGHT)},
        {40, 0xDDCCC9},
        {43, GetSysColor(COLOR_BTNTEXT)},
    };
    for (const auto& l : loaded) {
        EXPECT_TRUE(CnvColour(l.number, &c)) << l.number;
        EXPECT_EQ(c, l.want) << l.number;
    }
}

TEST_F(CanvasTest, FillsPixelsAndLinesByColourNumber) {
    const host::Picture p = Drawn(40, 24, [] {
        CnvFillRect(1, 1, 6, 4, 11);
        CnvFillRect(8, 1, 6, 4, 17);   // none
        CnvFillRect(8, 1, 6, 4, -1);   // background 0: none yet
        CnvFillRect(29, 1, 4, 4, 44);  // refused
        CnvSetBackColour(15);
        CnvFillRect(15, 1, 6, 4, -1);  // the background colour
        // Takes two corners where CnvFillRect takes a width and a height. The right and bottom
        // edges are left out, so x 27 is the last green column and 28 stays white.
        CnvFillBox(22, 1, 28, 5, 13);
        CnvFillRectRgb(34, 1, 5, 4, RGB(255, 255, 0));
        CnvFillRectRgb(1, 6, 4, 3, -1);  // the background colour's RGB
        CnvSetBackColour(17);
        CnvFillRectRgb(6, 6, 4, 3, -1);  // none
        CnvSetPixel(12, 7, 1);
        CnvSetPixel(13, 7, 17);
        // 17 means no colour here too, although the call takes an RGB value: the pixel must stay
        // white and not turn into the near-black that RGB 17 would be.
        CnvSetPixelRgb(14, 7, 17);
        CnvSetPixelRgb(15, 7, RGB(255, 0, 0));
        CnvSetPixel(16, 7, 0);
        CnvSetPen(1);
        // CnvLineTo draws from the current position and moves it to its end. The second line
        // therefore starts at the corner (10, 12), and the corner is drawn although the first line
        // leaves it out.
        CnvMoveTo(1, 12);
        CnvLineTo(10, 12);
        CnvLineTo(10, 20);
        CnvSetPen(17);  // a pen that draws nothing
        CnvMoveTo(12, 12);
        CnvLineTo(20, 12);
        CnvSetPen(7);
        // Centre (30, 16) and radius 5, so the leftmost point lies at x 25.
        CnvCircle(30, 16, 5);
    });
    EXPECT_EQ(pictest::At(p, 1, 1), 0xFF0000u);
    EXPECT_EQ(pictest::At(p, 6, 4), 0xFF0000u);
    EXPECT_EQ(pictest::At(p, 7, 5), 0xFFFFFFu) << "right and bottom are left out";
    EXPECT_EQ(pictest::At(p, 10, 2), 0xFFFFFFu) << "17 and no background fill nothing";
    EXPECT_EQ(pictest::At(p, 30, 2), 0xFFFFFFu) << "44 is refused";
    EXPECT_EQ(pictest::At(p, 15, 1), 0x0000FFu);
    EXPECT_EQ(pictest::At(p, 27, 4), 0x00FF00u);
    EXPECT_EQ(pictest::At(p, 28, 4), 0xFFFFFFu);
    EXPECT_EQ(pictest::At(p, 34, 1), 0xFFFF00u);
    EXPECT_EQ(pictest::At(p, 1, 6), 0x0000FFu);
    EXPECT_EQ(pictest::At(p, 6, 6), 0xFFFFFFu);
    EXPECT_EQ(pictest::At(p, 12, 7), 0x000000u);
    EXPECT_EQ(pictest::At(p, 13, 7), 0xFFFFFFu);
    EXPECT_EQ(pictest::At(p, 14, 7), 0xFFFFFFu);
    EXPECT_EQ(pictest::At(p, 15, 7), 0xFF0000u);
    EXPECT_EQ(pictest::At(p, 16, 7), 0xFFFFFFu);
    EXPECT_EQ(pictest::At(p, 9, 12), 0x000000u);
    EXPECT_EQ(pictest::At(p, 10, 19), 0x000000u);
    EXPECT_EQ(pictest::At(p, 10, 20), 0xFFFFFFu) << "a line leaves out its end point";
    EXPECT_EQ(pictest::At(p, 15, 12), 0xFFFFFFu);
    EXPECT_EQ(pictest::At(p, 25, 16), 0x000080u) << "the circle's left point";
    pictest::ExpectPicture(p, "canvas/fills_pixels_lines");
}

TEST_F(CanvasTest, ThePenStackHoldsTenAndPopsThemBack) {
    const host::Picture p = Drawn(12, 12, [] {
        // Colours 1 to 10 fill the stack. The eleventh push is dropped rather than pushing out the
        // oldest, so the first pop below gives 10 and not 11.
        for (int colour = 1; colour <= 11; ++colour) {
            CnvSetPen(colour);
            CnvPushPen();  // the eleventh is ignored
        }
        CnvSetPen(12);
        for (int y = 0; y < 10; ++y) {
            CnvPopPen();
            // Pops come back newest first: row 0 is drawn in colour 10 and row 9 in colour 1. Row
            // 1 is colour 9, white on white, so for that row this check tells more than the
            // picture.
            EXPECT_EQ(CnvPenColour(), 10 - y);
            CnvMoveTo(0, y);
            CnvLineTo(3, y);
        }
        // Popping an empty stack keeps the pen as it is, colour 1. The refused numbers 0 and 44
        // leave it alone too, so the last line comes out black.
        CnvPopPen();  // empty: nothing
        EXPECT_EQ(CnvPenColour(), 1);
        CnvSetPen(0);  // refused
        CnvSetPen(44);
        EXPECT_EQ(CnvPenColour(), 1);
        CnvMoveTo(0, 10);
        CnvLineTo(3, 10);
    });
    const std::uint32_t want[] = {0xC0C0C0, 0xFFFFFF, 0x800080, 0x000080, 0x008080,
                                  0x008000, 0x808000, 0x800000, 0x808080, 0x000000};
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(pictest::At(p, 0, y), want[y]) << y;
    EXPECT_EQ(pictest::At(p, 2, 10), 0x000000u);
}

TEST_F(CanvasTest, ClipModesCombineTheInclusiveRectangle) {
    // Each mode on a first rectangle (1, 1)..(6, 6), then (4, 4)..(9, 9) by
    // the mode, then a red fill of the whole panel: red shows the clip.
    const struct {
        int mode;
        const char* name;
        bool first, both, second, neither;  // red at (2, 2), (5, 5), (8, 8), (10, 10)
    } cases[] = {
        {1, "removed", true, true, true, true},    {2, "and", false, true, false, false},
        {3, "replaced", false, true, true, false}, {4, "difference", true, false, false, false},
        {5, "or", true, true, true, false},        {6, "exclusive or", true, false, true, false},
    };
    std::vector<host::Picture> panels;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const host::Picture p = Drawn(12, 12, [&] {
            // Mode 0 sets the first rectangle, so that the mode under test has something to
            // combine with. The four probe points then lie in the first only, in both, in the
            // second only and in neither.
            CnvClip(1, 1, 6, 6, 0);
            CnvClip(4, 4, 9, 9, c.mode);
            CnvFillRect(0, 0, 12, 12, 11);
            // Takes the clip off again, so that it does not outlast the panel that set it.
            CnvClip(0, 0, 0, 0, 1);
        });
        const auto red = [&](int x, int y) { return pictest::At(p, x, y) == 0xFF0000u; };
        EXPECT_EQ(red(2, 2), c.first);
        EXPECT_EQ(red(5, 5), c.both);
        EXPECT_EQ(red(8, 8), c.second);
        EXPECT_EQ(red(10, 10), c.neither);
        EXPECT_EQ(red(9, 9), c.second) << "the rectangle is inclusive";
        panels.push_back(p);
    }
    // Joins the six panels side by side, 72 x 12 in all, so that one fixture covers the modes.
    // Panel i starts at x = 12 * i.
    host::Picture all{12 * 6, 12, {}};
    all.pixels.resize(static_cast<std::size_t>(all.width) * all.height);
    for (int i = 0; i < 6; ++i)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                all.pixels[static_cast<std::size_t>(y) * all.width + i * 12 + x] =
                    pictest::At(panels[i], x, y);
    pictest::ExpectPicture(all, "canvas/clip_modes");
}

TEST_F(CanvasTest, CopiesAndScrollsOfBitmapsAndTheWindow) {
    const host::Picture p = Drawn(40, 16, [] {
        // A 4 x 2 picture of four colours in bitmap a.
        const int a = CnvNewBitmap(4, 2);
        ASSERT_EQ(a, 0);
        // Between this call and its end, drawing goes to the bitmap instead of the window. The end
        // call must come before the bitmap is put, or the later puts would not reach the window.
        CnvBeginBitmapTarget(a);
        CnvFillRect(0, 0, 2, 1, 11);
        CnvFillRect(2, 0, 2, 1, 13);
        CnvFillRect(0, 1, 2, 1, 15);
        CnvFillRect(2, 1, 2, 1, 12);
        CnvEndBitmapTarget(a);
        CnvPutBitmap(a, 1, 1);
        CnvPutBitmapRect(a, 6, 1, 2, 1, 2, 1);  // the yellow quarter
        const int b = CnvNewBitmap(4, 2);
        CnvCopyBitmap(b, a, 0, 0);
        // The two columns uncovered by the scroll keep their old pixels. Row "rrgg" moved right by
        // 2 therefore becomes "rrrr" and not "..rr".
        CnvScrollBitmap(b, 2, 0);
        CnvPutBitmap(b, 10, 1);
        const int c = CnvNewBitmap(4, 2);
        CnvCopyBitmap(c, b, 0, 0);                  // c as b shows
        CnvCopyBitmapRect(c, a, 0, 0, 2, 2, 2, 0);  // a's right half on c's left
        CnvPutBitmap(c, 15, 1);
        const int d = CnvNewBitmap(3, 2);
        // The bitmap is 3 wide, so it takes x 2 to 4 of the window. Row 1 reads "rgg" there and
        // row 2 "byy", from the picture put at (1, 1).
        CnvGrabBitmap(d, 2, 1);  // what the window shows at (2, 1)
        CnvPutBitmap(d, 20, 1);
        // Changes one pixel of d: the window's red at (2, 1) goes to (1, 1) of the bitmap, turning
        // its second row from "byy" into "byr".
        CnvGrabBitmapRect(d, 1, 1, 1, 1, 2, 1);
        CnvPutBitmap(d, 25, 1);
        CnvFillRect(1, 5, 4, 1, 15);
        CnvFillRect(1, 6, 4, 1, 13);
        CnvScrollRect(0, 2, 1, 5, 4, 8);  // down by 2, inside (1, 5)..(4, 8)
        CnvScrollRect(3, 0, 30, 5, 38, 7);
        EXPECT_EQ(CnvBitmapWidth(d), 3);
    });
    // 40 letters and the line break make 41 characters a row, so this compares the first four
    // rows. The scrolls below them are checked by pixel and by fixture.
    EXPECT_EQ(Rows(p).substr(0, 41 * 4), Rows({"........................................",
                                               ".rrgg.yy..rrrr.ggrr.rgg..rgg............",
                                               ".bbyy.....bbbb.yybb.byy..byr............",
                                               "........................................"}));
    EXPECT_EQ(pictest::At(p, 1, 7), 0x0000FFu) << "scrolled down by 2";
    EXPECT_EQ(pictest::At(p, 1, 8), 0x00FF00u);
    EXPECT_EQ(pictest::At(p, 1, 9), 0xFFFFFFu) << "outside the scrolled rectangle";
    pictest::ExpectPicture(p, "canvas/copies_and_scrolls");
}

// ---- Text --------------------------------------------------------------------

// The calls that take coordinates beside those of the canvas engine, each
// with each pair of its coordinates at each pair of the range's ends (the
// rest at 3): an overflow stops the sanitizer build, and what reaches into
// the window is drawn there.
TEST_F(CanvasTest, ExtremeCoordinatesOfTheOtherCallsAreTakenWithoutOverflow) {
    constexpr int kValues[] = {INT_MIN, INT_MIN + 1, -(1 << 30),  -1,     0,
                               3,       1 << 30,     INT_MAX - 1, INT_MAX};
    const int slot = Open(32, 16, 4, 4);
    // The literal is split on purpose. A hex escape takes as many hex digits as follow, so the 'a'
    // and 'b' of the text would otherwise become part of \x02.
    const char record[] =
        "\x07\x02"
        "ab cd";
    const struct {
        const char* name;
        int coordinates;
        std::function<void(const int*)> call;
    } calls[] = {
        {"CnvTextOutFit 1", 6,
         [](const int* c) {
             CnvTextOutFit(c[0], c[1], c[2], c[3], CnvTextFit{c[4], c[5], "abcdef", 6, 1});
         }},
        {"CnvTextOutFit 5", 6,
         [](const int* c) {
             CnvTextOutFit(c[0], c[1], c[2], c[3], CnvTextFit{c[4], c[5], "abcdef", 6, 5});
         }},
        {"CnvFitText", 2,
         [](const int* c) {
             for (int mode : {1, 2, 3, 5}) {
                 // Fresh copies for each mode, because the call writes the fitted start and length
                 // back through both pointers.
                 int x = c[0], n = 6;
                 CnvFitText(&x, c[1], "abcdef", &n, mode);
             }
         }},
        {"CnvFillBox", 4, [](const int* c) { CnvFillBox(c[0], c[1], c[2], c[3], 11); }},
        {"CnvFillRectRgb", 4,
         [](const int* c) { CnvFillRectRgb(c[0], c[1], c[2], c[3], 0x00FF00); }},
        {"CnvSetPixelRgb", 2, [](const int* c) { CnvSetPixelRgb(c[0], c[1], 0x0000FF); }},
        {"CnvClip", 4,
         [](const int* c) {
             for (int mode : {0, 2, 4, 5, 6})
                 CnvClip(c[0], c[1], c[2], c[3], mode);
             // Removes the clip again. A combined clip left behind would narrow the calls made
             // after it.
             CnvClip(0, 0, 0, 0, 1);
         }},
        {"CnvDrawTextEtched", 4,
         [&](const int* c) { CnvDrawTextEtched(c[0], c[1], c[2], c[3], record, 2); }},
        {"CnvInvalidate", 4, [&](const int* c) { CnvInvalidate(slot, c[0], c[1], c[2], c[3]); }},
        {"CnvIsCovered", 4, [&](const int* c) { CnvIsCovered(slot, c[0], c[1], c[2], c[3]); }},
    };
    CnvBeginDraw(slot);
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        // Takes pairs of coordinates instead of full combinations, which keeps the count low: six
        // coordinates give 15 pairs with 81 value pairs, 1215 calls, where the full set would be 9
        // to the sixth power, 531441.
        for (int i = 0; i < call.coordinates; ++i)
            for (int j = i + 1; j < call.coordinates; ++j)
                for (int u : kValues)
                    for (int v : kValues) {
                        int c[6] = {3, 3, 3, 3, 3, 3};
                        c[i] = u;
                        c[j] = v;
                        call.call(c);
                    }
    }
    // Reaching in from past either end of the range.
    CnvFillBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 9);
    // With x at 1 and a width of INT_MAX, x + width does not fit an int, yet the fill must still
    // reach the window's last pixel. 0x0000FF is red as a COLORREF and so reads 0xFF0000 in the
    // picture.
    CnvFillRectRgb(1, 1, INT_MAX, INT_MAX, 0x0000FF);
    EXPECT_EQ(PictureOf(slot).pixels[0], 0xFFFFFFu);
    EXPECT_EQ(pictest::At(PictureOf(slot), 31, 15), 0xFF0000u);
    // Leaves row and column 1 outside the clip. The green fill must keep the red at (1, 1) and
    // still reach (31, 15), although the clip's far corner is INT_MAX.
    CnvClip(2, 2, INT_MAX, INT_MAX, 0);
    CnvFillBox(0, 0, 32, 16, 13);
    EXPECT_EQ(pictest::At(PictureOf(slot), 1, 1), 0xFF0000u) << "outside the clip";
    EXPECT_EQ(pictest::At(PictureOf(slot), 31, 15), 0x00FF00u);
    CnvEndDraw();
    Drain();
}

TEST_F(CanvasTest, FittingTextInEveryMode) {
    // "abcdefghij" is 80 pixels on the built-in font (8 a character).
    const struct {
        const char* name;
        int width, mode;
        // In the dots mode the result is the room left for text: the dots take 24 pixels, so 40
        // leaves 16, or 2 characters, and 20 leaves -4, or none. Otherwise the width comes back.
        // Centring 80 in 100 moves x by 10, right alignment by 20.
        int x, n, result;  // after the fit, from x = 100
    } cases[] = {
        {"fits, left", 100, 0, 100, 10, 100},
        {"fits, centred", 100, 2, 110, 10, 100},
        {"fits, right-aligned", 100, 3, 120, 10, 100},
        {"fits exactly", 80, 1, 100, 10, 80},
        {"cut", 41, 0, 100, 5, 41},
        {"room for three dots", 40, 1, 100, 2, 16},
        {"too narrow even for the dots", 20, 1, 100, 0, -4},
        {"one character more than fits", 40, 5, 100, 6, 40},
        {"centring that does not fit cuts", 40, 2, 100, 5, 40},
        {"nothing fits", 7, 3, 100, 0, 7},
    };
    const int slot = Open(10, 10);
    CnvBeginDraw(slot);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are input and output, so they are set again for each case.
        int x = 100, n = 10;
        EXPECT_EQ(CnvFitText(&x, c.width, "abcdefghij", &n, c.mode), c.result);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(n, c.n);
    }
    CnvEndDraw();
}

TEST_F(CanvasTest, TextOutFitsDotsCentresAndClips) {
    std::vector<int> drawn;
    const host::Picture p = Drawn(120, 112, [&] {
        CnvSetTextColour(1, 0);
        const char* text = "abcdefghij";
        // The result counts the characters of the text that are drawn, not the dots: 2 characters
        // take 16 pixels and the dots 24, which fills the 40.
        drawn.push_back(CnvTextOut(0, 0, 40, 0, text, 10, 1));   // "ab..."
        drawn.push_back(CnvTextOut(0, 16, 44, 0, text, 10, 5));  // 6, the last cut at 44
        drawn.push_back(CnvTextOut(0, 32, 40, 0, text, 10, 0));  // 5
        drawn.push_back(CnvTextOut(0, 48, 100, 0, "abc", 3, 2));
        drawn.push_back(CnvTextOut(0, 64, 100, 0, "abc", 3, 3));
        drawn.push_back(CnvTextOut(0, 80, 0, 0, text, 10, 1));    // no box: all of it
        drawn.push_back(CnvTextOut(90, 80, 30, 30, "xy", 2, 0));  // centred in 30: y + 7
        drawn.push_back(CnvTextOut(0, 0, 40, 0, "", 0, 1));
        // The fit repeats the position and the mode, while the call gives the rectangle. Its
        // corners are inclusive, so 50 to 89 is 40 pixels: five characters, and the sixth that
        // mode 5 adds is cut by the clip.
        const CnvTextFit fit{50, 0, text, 10, 5};
        drawn.push_back(CnvTextOutFit(50, 0, 89, 10, fit));  // 40 wide, 11 high
    });
    EXPECT_EQ(drawn, (std::vector<int>{2, 6, 5, 3, 3, 10, 2, 0, 6}));
    // The dots follow the two characters at x + 16.
    const auto inked = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (pictest::At(p, x, y) != 0xFFFFFFu) return true;
        return false;
    };
    EXPECT_TRUE(inked(16, 40, 0, 16)) << "the dots";
    EXPECT_FALSE(inked(40, 48, 0, 16));
    EXPECT_TRUE(inked(40, 44, 16, 32)) << "mode 5's sixth character, clipped";
    EXPECT_FALSE(inked(44, 48, 16, 32));
    // Three characters are 24 pixels, so centring in 100 leaves 38 on either side.
    EXPECT_FALSE(inked(0, 10, 48, 64)) << "centred: from x 38";
    EXPECT_TRUE(inked(38, 62, 48, 64));
    EXPECT_FALSE(inked(90, 106, 80, 87)) << "centred vertically: from y 87";
    EXPECT_TRUE(inked(90, 106, 87, 103));
    EXPECT_FALSE(inked(50, 90, 11, 16)) << "clipped to the rectangle's bottom";
    EXPECT_FALSE(inked(90, 120, 0, 16)) << "clipped to its right";
    pictest::ExpectPicture(p, "canvas/text_out");
}

std::string Record(const std::string& text, int underline) {
    // One byte holds the text's length plus 1 and the next the underlined character's position,
    // counted from 1. The length byte limits a text to 254 characters. In "Open the file" position
    // 6 is the 't'.
    return std::string(1, static_cast<char>(text.size() + 1)) + static_cast<char>(underline) + text;
}

TEST_F(CanvasTest, TextBlocksWrapAtBlanksAndUnderlineTheirMnemonic) {
    const std::string wrapped = Record("Open the file", 6);  // the 't' of "the"
    const std::string line = Record("Save as", 6);           // the 'a'
    const host::Picture p = Drawn(160, 120, [&] {
        CnvSetTextColour(1, 0);
        CnvSetPen(11);
        // 40 wide, three lines high: "Open" / "the" / "file".
        CnvDrawTextBlock(0, 0, 40, 48, wrapped.c_str(), 1);
        // One line: left, centred, right; cut to the width; centred vertically.
        CnvDrawTextBlock(50, 0, 100, 16, line.c_str(), 1);
        CnvDrawTextBlock(50, 16, 100, 16, line.c_str(), 2);
        CnvDrawTextBlock(50, 32, 100, 16, line.c_str(), 3);
        CnvDrawTextBlock(50, 48, 40, 30, line.c_str(), 4);  // "Save " in 40, y + 7
        CnvFillRect(0, 80, 100, 20, 10);
        CnvSetTextColour(1, 0);
        CnvDrawTextEtched(0, 80, 100, 16, line.c_str(), 1);
        CnvDrawVerticalText(110, 64, 20, 40, "ABC", 3);  // two fit, from y 68
    });
    const auto inked = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (pictest::At(p, x, y) != 0xFFFFFFu) return true;
        return false;
    };
    // Wrapped: the underline of "the" at y 16 + 12 + 1 under its first character.
    EXPECT_EQ(pictest::At(p, 0, 29), 0xFF0000u);
    EXPECT_EQ(pictest::At(p, 7, 29), 0xFF0000u);
    EXPECT_EQ(pictest::At(p, 8, 29), 0xFFFFFFu);
    EXPECT_TRUE(inked(0, 32, 32, 48)) << "\"file\" on the third line";
    EXPECT_FALSE(inked(32, 40, 32, 48));
    // One line: the underline of 'a' (the sixth) at x + 40.
    EXPECT_EQ(pictest::At(p, 90, 13), 0xFF0000u);
    EXPECT_EQ(pictest::At(p, 97, 13), 0xFF0000u);
    EXPECT_EQ(pictest::At(p, 50 + 22 + 40, 29), 0xFF0000u) << "centred: from x 72";
    EXPECT_EQ(pictest::At(p, 50 + 44 + 40, 45), 0xFF0000u) << "right-aligned: from x 94";
    // 40 pixels hold five characters, "Save ", so nothing may appear from x 90 on.
    EXPECT_FALSE(inked(90, 110, 48, 78)) << "cut to the width";
    EXPECT_FALSE(inked(50, 90, 48, 55)) << "centred vertically";
    EXPECT_FALSE(inked(110, 130, 64, 68));
    EXPECT_TRUE(inked(118, 126, 68, 84)) << "'A' centred at x 110 + 2 + 6";
    EXPECT_FALSE(inked(110, 130, 100, 104)) << "'C' did not fit";
    pictest::ExpectPicture(p, "canvas/text_blocks");
}

// ---- Images --------------------------------------------------------------------

// A CnvImage record from rows of colour letters, top row first; the padding
// bytes of each row hold 0xEE, which must never show.
std::vector<std::uint8_t> Image(std::initializer_list<const char*> top_down, int transparent) {
    const std::vector<std::string> rows(top_down.begin(), top_down.end());
    // The first row gives the width for all of them, so the others must be at least as long; a
    // shorter one would be read past its end.
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    // Two pixels share a byte, and a row is rounded up to a multiple of 4 bytes. Width 3 needs 2
    // bytes and takes 4; width 9 needs 5 and takes 8.
    const int row_bytes = ((w + 1) / 2 + 3) / 4 * 4;
    std::vector<std::uint8_t> image(5 + static_cast<std::size_t>(row_bytes) * h, 0xEE);
    // The header is 5 bytes: width and height with the low byte first, then the number of the
    // transparent colour, 0 for none.
    image[0] = static_cast<std::uint8_t>(w);
    image[1] = static_cast<std::uint8_t>(w >> 8);
    image[2] = static_cast<std::uint8_t>(h);
    image[3] = static_cast<std::uint8_t>(h >> 8);
    image[4] = static_cast<std::uint8_t>(transparent);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom first, so the top row (y = 0) goes to the end of the record.
        std::uint8_t* row = &image[5 + static_cast<std::size_t>(h - 1 - y) * row_bytes];
        for (int x = 0; x < w; x += 2) {
            // A nibble holds the colour number less 1, so that numbers 1 to 16 fit into 0 to 15.
            // The left pixel of a pair goes into the high nibble.
            const int hi = ColourOf(rows[y][x]) - 1;
            // At an odd width the last byte has no second pixel. Its low nibble is set to 0, which
            // is black, so it would be seen if it were drawn.
            const int lo = x + 1 < w ? ColourOf(rows[y][x + 1]) - 1 : 0;
            row[x / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
    }
    return image;
}

TEST_F(CanvasTest, ImagesDecodeAndTakeTheirTransparency) {
    const auto plain = Image({"rgb", ".ky"}, 0);
    const auto lime_clear = Image({"rgb", ".ky"}, 13);
    const auto odd = Image({"rgbyk.mcs", "sncrgbyk."}, 0);  // 9 wide: 8-byte rows
    // 5 bytes of header and two rows of 4 make 13.
    EXPECT_EQ(CnvImageBytes(plain.data()), 13u);
    EXPECT_EQ(CnvImageBytes(odd.data()), 5u + 16u);
    EXPECT_EQ(CnvImageWidth(odd.data()), 9);
    EXPECT_EQ(CnvImageHeight(odd.data()), 2);
    // The width bytes read 0xFFFD, which is -3 as a signed 16-bit number. Such a record must count
    // as 0 bytes rather than give a huge size.
    const std::uint8_t negative[5] = {0xFD, 0xFF, 2, 0, 0};
    EXPECT_EQ(CnvImageBytes(negative), 0u);

    const struct {
        const char* name;
        const std::vector<std::uint8_t>* image;
        // Set as the background colour before the image is drawn, and it decides what the
        // transparent colour turns into: 17 lets the cyan below show, 0 draws the image's own
        // colour, and another number replaces it.
        int background;
        // In mode 2 a 3 x 2 image in a 7 x 4 box starts at (2, 1), half of the spare 4 and 2. A 6
        // x 1 box is wide enough but too low, so there the image is stretched to it.
        int x, y, width, height, mode;
        std::string want;  // drawn over cyan, 8 x 4
    } cases[] = {
        {"decoded bottom row last, high nibble first", &plain, 0, 1, 1, 3, 2, 1,
         Rows({"cccccccc", "crgbcccc", "c.kycccc", "cccccccc"})},
        {"the transparent colour over background none keeps what was there", &lime_clear, 17, 1, 1,
         3, 2, 1, Rows({"cccccccc", "crcbcccc", "c.kycccc", "cccccccc"})},
        {"the transparent colour takes another background colour", &lime_clear, 16, 1, 1, 3, 2, 1,
         Rows({"cccccccc", "crmbcccc", "c.kycccc", "cccccccc"})},
        {"background 0: plain", &lime_clear, 0, 1, 1, 3, 2, 1,
         Rows({"cccccccc", "crgbcccc", "c.kycccc", "cccccccc"})},
        {"no transparent colour: plain", &plain, 17, 1, 1, 3, 2, 1,
         Rows({"cccccccc", "crgbcccc", "c.kycccc", "cccccccc"})},
        {"mode 1 cuts to the box from the top left", &plain, 0, 0, 0, 2, 1, 1,
         Rows({"rgcccccc", "cccccccc", "cccccccc", "cccccccc"})},
        {"mode 2 centres what fits", &plain, 0, 0, 0, 7, 4, 2,
         Rows({"cccccccc", "ccrgbccc", "cc.kyccc", "cccccccc"})},
        {"mode 2 stretches what does not", &plain, 0, 0, 0, 6, 1, 2,
         Rows({"rrggbbcc", "cccccccc", "cccccccc", "cccccccc"})},
        {"other modes stretch", &plain, 0, 1, 0, 6, 4, 3,
         Rows({"crrggbbc", "crrggbbc", "c..kkyyc", "c..kkyyc"})},
        {"stretched transparency keeps what lies under it", &lime_clear, 17, 1, 0, 6, 4, 3,
         Rows({"crrccbbc", "crrccbbc", "c..kkyyc", "c..kkyyc"})},
        {"odd widths skip their padding", &odd, 0, 0, 1, 8, 2, 1,
         Rows({"cccccccc", "rgbyk.mc", "sncrgbyk", "cccccccc"})},
        {"an empty box draws nothing", &plain, 0, 0, 0, 0, 4, 1,
         Rows({"cccccccc", "cccccccc", "cccccccc", "cccccccc"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const host::Picture p = Drawn(8, 4, [&] {
            CnvFillRect(0, 0, 8, 4, 14);
            CnvSetBackColour(c.background);
            CnvDrawImage(c.image->data(), c.x, c.y, c.width, c.height, c.mode);
        });
        EXPECT_EQ(Rows(p), c.want);
    }
}

// ---- Timers, caret, cursors, the queue, boxes --------------------------------

// Dispatches messages until a WM_TIMER of `hwnd` with `id` comes (true), or
// a while has passed.
bool TimerComes(HWND hwnd, UINT_PTR id, int within_ms) {
    // The steady clock, since a change of the system time must not shorten or lengthen the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            // Returns before dispatching, so the awaited tick does not reach the window's
            // procedure. Other messages are dispatched on the way, as an ordinary loop would do.
            if (msg.message == WM_TIMER && msg.hwnd == hwnd && msg.wParam == id) return true;
            DispatchMessage(&msg);
        }
        Sleep(1);
    }
    return false;
}

// A global, because a timer procedure is a plain function pointer and cannot carry the test's own
// state.
int g_procedure_calls = 0;
void CountingTimer(HWND, UINT, UINT_PTR, DWORD) {
    ++g_procedure_calls;
}

TEST_F(CanvasTest, TimersTickAsNineHundredNinetyNine) {
    const int slot = Open(4, 4);
    const HWND hwnd = CnvWindowOf(slot);
    CnvSetTimer(slot, 5);
    EXPECT_TRUE(TimerComes(hwnd, 999, 5000));
    CnvKillTimer(slot);
    // Waiting for something not to happen costs the full time, so the limit is short: 60 ms,
    // twelve periods of the 5 ms timer. The waits for a tick may be long, as they end with the
    // first one.
    EXPECT_FALSE(TimerComes(hwnd, 999, 60));

    CnvSetCurrentTimer(5);  // no bracket: the current slot's window
    CnvBeginDraw(slot);
    CnvSetCurrentTimer(5);
    CnvEndDraw();
    EXPECT_TRUE(TimerComes(hwnd, 999, 5000));
    CnvBeginDraw(slot);
    CnvKillCurrentTimer();
    CnvEndDraw();
    EXPECT_FALSE(TimerComes(hwnd, 999, 60));

    g_procedure_calls = 0;
    CnvSetTimerEx(slot, 5, 7, CountingTimer);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_procedure_calls == 0 && std::chrono::steady_clock::now() < end) {
        // A timer procedure is called when its WM_TIMER is dispatched, not from another thread.
        // Without draining the queue the count would stay 0.
        Drain();
        Sleep(1);
    }
    EXPECT_GT(g_procedure_calls, 0);
    CnvKillTimerEx(slot, 7);
    CnvSetTimer(57, 5);  // not open: nothing
}

TEST_F(CanvasTest, CaretModes) {
    const int slot = Open(40, 40);
    const HWND hwnd = CnvWindowOf(slot);
    CnvCaret(4);  // no current window yet: the current slot is 0, the main window
    CnvCaret(7);
    CnvBeginDraw(slot);
    // The steps build on one another and must keep their order. State -1 means no caret, 0 a
    // hidden one and 1 a shown one. The second 6 changes nothing, 9 is no mode and keeps the
    // caret, and after 7 the caret is gone, so that 5 has nothing to show.
    const struct {
        int mode;
        int state;  // CnvCaretState after it
        int width, height;
        bool shown;
        int console;
    } steps[] = {
        {4, 1, 1, 12, true, 2},  {1, 0, 1, 12, false, 2}, {5, 1, 1, 12, true, 2},
        {6, 0, 1, 12, false, 2}, {6, 0, 1, 12, false, 2}, {2, 1, 12, 1, true, 2},
        {3, 1, 12, 8, true, 2},  {9, 1, 12, 8, true, 2},  {7, -1, 0, 0, false, 1},
        {5, -1, 0, 0, false, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        CnvCaret(s.mode);
        EXPECT_EQ(CnvCaretState(), s.state);
        const host::CaretState caret = host::CurrentCaret();
        EXPECT_EQ(caret.hwnd, s.state >= 0 ? hwnd : 0u);
        EXPECT_EQ(caret.width, s.width);
        EXPECT_EQ(caret.height, s.height);
        EXPECT_EQ(caret.shown, s.shown);
        EXPECT_EQ(ConCaretMode(), s.console);
    }
    // The table ended without a caret, so a new one is made before its position can be checked.
    CnvCaret(4);
    CnvSetCaretPos(9, 11);
    EXPECT_EQ(host::CurrentCaret().pos.x, 9);
    EXPECT_EQ(host::CurrentCaret().pos.y, 11);
    EXPECT_TRUE(host::CurrentCaret().shown);
    CnvEndDraw();
}

TEST_F(CanvasTest, CursorsByNumber) {
    const struct {
        int n;
        int shape;
    } cases[] = {
        {2, 32514},  {3, 32512}, {4, 32513},  {5, 32645},  {6, 32644},  {7, 32642},
        {8, 32643},  {9, 32515}, {10, 32644}, {11, 32644}, {12, 32644}, {13, 32645},
        {14, 32512}, {1, 32512}, {0, 32512},  {77, 32512},
    };
    for (const auto& c : cases) {
        CnvSetCursor(c.n);
        EXPECT_EQ(host::CursorShape(GetCursor()), c.shape) << c.n;
        // The number is kept as it was given, even where the shape falls back: 77 shows the same
        // shape as 3 but still reads back as 77.
        EXPECT_EQ(CnvCursorNumber(), c.n);
    }
    CnvSetCursor(4);
    SetCursor(0);  // someone else's cursor
    CnvSetCursor(4);
    EXPECT_EQ(host::CursorShape(GetCursor()), 32513) << "set again: it no longer showed";
}

TEST_F(CanvasTest, PeekingAtInputTakesPaintsActivationMovesAndLeftButtonsInOrder) {
    const int slot = Open(10, 10);
    const HWND hwnd = CnvWindowOf(slot);
    const struct {
        const char* name;
        std::vector<UINT> posted;
        bool invalid;
        // The answer depends on the kind of message, not on the order of posting: 1 paint, 2
        // activation, 3 move, 4 left button up, 5 left button down, 0 none of these. The cases
        // post the later kinds first to show it.
        int want;
    } cases[] = {
        {"nothing", {}, false, 0},
        {"other messages", {WM_KEYDOWN, WM_RBUTTONDOWN, WM_TIMER}, false, 0},
        {"a left button down", {WM_KEYDOWN, WM_LBUTTONDOWN}, false, 5},
        {"up before down", {WM_LBUTTONDOWN, WM_LBUTTONUP}, false, 4},
        {"a move before the buttons", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE}, false, 3},
        {"activation before moves", {WM_MOUSEMOVE, WM_ACTIVATEAPP}, false, 2},
        {"a paint before all", {WM_MOUSEMOVE, WM_ACTIVATEAPP, WM_LBUTTONDOWN}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        for (UINT m : c.posted)
            PostMessage(hwnd, m, 0, 0);
        if (c.invalid) InvalidateRect(hwnd, nullptr, FALSE);
        EXPECT_EQ(CnvPeekInput(), c.want);
        EXPECT_EQ(CnvPeekInput(), c.want) << "nothing was taken";
        int left = 0;
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            // A paint is not a posted message: the system makes it up while the window has an
            // invalid part, so it is left out of the count. Dispatching it lets the procedure
            // validate the window; otherwise it would come back without end and this loop would
            // not finish.
            if (msg.message != WM_PAINT) ++left;
            DispatchMessage(&msg);
        }
        EXPECT_EQ(left, static_cast<int>(c.posted.size()));
    }
}

TEST_F(CanvasTest, MessageBoxesBySeverityAndTheBeep) {
    // One answer is scripted, for the first box, whose result is checked. The results of the boxes
    // after it are not looked at.
    ScriptMessageBoxAnswers({IDCANCEL});
    EXPECT_EQ(CnvMessageBox("Startup Problems", "Missing file", 0), IDCANCEL);
    CnvMessageBox("EngSys", "Careful", 1);
    CnvMessageBox("EngCmd", "Stop", 2);
    CnvMessageBox("EngCmd", "Stop too", 9);
    CnvMessageBox(nullptr, nullptr, 0);
    const std::vector<ShownMessageBox> boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0].caption, "Startup Problems");
    EXPECT_EQ(boxes[0].text, "Missing file");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(boxes[1].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[2].type, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(boxes[3].type, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(boxes[4].caption, "");
    // The host's count goes on from whatever earlier tests left, so the check is for one more than
    // before and not for a fixed number.
    const int beeps = host::BeepCount();
    CnvBeep();
    EXPECT_EQ(host::BeepCount(), beeps + 1);
}

}  // namespace
