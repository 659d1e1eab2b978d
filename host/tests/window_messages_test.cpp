// The messages that focus, capture, activation, z-order, show and hide,
// enable and disable, moves and sizes, paint and input produce, in order.
#include "host/display/device_context.h"
#include "host/display/focus.h"
#include "host/display/input.h"
#include "host/display/paint.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/draw/regions.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "host/kernel/timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every message a test window gets: (window, message).
std::vector<std::pair<HWND, UINT>> g_log;
// What LoggingProc answers to WM_MOUSEACTIVATE. A test sets it before injecting a click, and SetUp
// puts it back so that a refusal doesn't reach the next test.
LRESULT g_mouse_activate_answer = MA_ACTIVATE;

// Logs before it handles, so a message that DefWindowProc sends in turn stands after the one that
// caused it. The exact sequences compared below depend on this.
LRESULT LoggingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_log.emplace_back(hwnd, msg);
    if (msg == WM_MOUSEACTIVATE) return g_mouse_activate_answer;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The result is ignored because SetUp calls this for each test: from the second test on the class
// already exists, and the first registration serves.
void Register(const char* name, UINT style) {
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = name;
    RegisterClass(&wc);
}

struct Fixture : ::testing::Test {
    void SetUp() override {
        Register("MsgPlain", 0);
        Register("MsgDouble", CS_DBLCLKS);
        g_log.clear();
        g_mouse_activate_answer = MA_ACTIVATE;
    }
    void TearDown() override {
        // A child may already be gone with its parent, in which case this call merely fails. Pump
        // then drains what is left in the thread's queue, which the next test would otherwise
        // receive.
        for (HWND h : made)
            DestroyWindow(h);
        Pump();
    }
    // Windows start hidden, as no caller passes WS_VISIBLE, and without a frame, so the client
    // area is as large as the window. The handle is remembered for TearDown.
    HWND Make(const char* cls, int x, int y, int w, int h, HWND parent = 0, DWORD style = 0) {
        HWND hwnd = CreateWindow(cls, "", style | (parent != 0 ? WS_CHILD : 0), x, y, w, h, parent,
                                 0, 0, nullptr);
        EXPECT_NE(hwnd, 0u);
        made.push_back(hwnd);
        return hwnd;
    }
    // Takes and dispatches every waiting message.
    static void Pump() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // The messages of one window since the last call.
    static std::vector<UINT> Of(HWND hwnd) {
        // Only reads the log. Take is what empties it, so a test calls Take just before the step
        // whose messages it wants to compare.
        std::vector<UINT> out;
        for (auto& [h, m] : g_log)
            if (h == hwnd) out.push_back(m);
        return out;
    }
    static std::vector<std::pair<HWND, UINT>> Take() { return std::exchange(g_log, {}); }
    std::vector<HWND> made;
};

TEST_F(Fixture, ActivationFocusAndZOrderGoInTheirOrder) {
    HWND a = Make("MsgPlain", 0, 0, 100, 100);
    HWND b = Make("MsgPlain", 50, 50, 100, 100);
    ShowWindow(a, SW_SHOWNORMAL);
    ShowWindow(b, SW_SHOWNA);  // shown, not activated
    Pump();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    Take();
    // Returns the window that was active before. The log then shows b raised first, a told that it
    // is inactive, b told that it is active, and the focus moved last.
    EXPECT_EQ(SetActiveWindow(b), a);
    const std::vector<std::pair<HWND, UINT>> want = {
        {b, WM_WINDOWPOSCHANGING}, {b, WM_WINDOWPOSCHANGED},  // raised
        {a, WM_NCACTIVATE},        {a, WM_ACTIVATE},         {b, WM_NCACTIVATE},
        {b, WM_ACTIVATE},          {a, WM_KILLFOCUS},        {b, WM_SETFOCUS}};
    EXPECT_EQ(Take(), want);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);
    EXPECT_EQ(GetTopWindow(0), b);
    // Z-order by hand: a below nothing but b stays the active one.
    ASSERT_TRUE(SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_EQ(GetTopWindow(0), a);
    EXPECT_EQ(GetActiveWindow(), b);
    // The second argument is the window to be placed behind, so the order becomes b, a. The next
    // call sends b to the bottom and makes it a, b.
    ASSERT_TRUE(SetWindowPos(a, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    ASSERT_TRUE(SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    // Focus to a child activates its top-level window first.
    HWND child = Make("MsgPlain", 5, 5, 20, 20, a);
    // Drops the messages of the child's creation, which would otherwise head the list compared
    // below.
    Take();
    // (a is already on top, so it is not raised; the activation focuses a
    // on the way, which is the focus the child takes over.)
    EXPECT_EQ(SetFocus(child), a);
    const std::vector<std::pair<HWND, UINT>> focus = {
        {b, WM_NCACTIVATE}, {b, WM_ACTIVATE}, {a, WM_NCACTIVATE}, {a, WM_ACTIVATE},
        {b, WM_KILLFOCUS},  {a, WM_SETFOCUS}, {a, WM_KILLFOCUS},  {child, WM_SETFOCUS}};
    EXPECT_EQ(Take(), focus);
    EXPECT_EQ(GetFocus(), child);
}

TEST_F(Fixture, ShowHideEnableMoveAndSize) {
    HWND a = Make("MsgPlain", 10, 20, 100, 50);
    Take();
    // Returns whether the window was visible before, hence false. This way of showing must not
    // activate it either.
    EXPECT_FALSE(ShowWindow(a, SW_SHOWNOACTIVATE));
    EXPECT_EQ(Of(a), (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}));
    EXPECT_EQ(GetActiveWindow(), 0u);
    Take();
    // Position and width both change, so WM_MOVE and WM_SIZE both come. The window's right edge is
    // then 30 + 120 = 150 on the screen, while the client rectangle starts at 0 and ends at 120.
    ASSERT_TRUE(MoveWindow(a, 30, 40, 120, 50, TRUE));
    EXPECT_EQ(Of(a),
              (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    RECT r;
    ASSERT_TRUE(GetWindowRect(a, &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.right, 150);
    ASSERT_TRUE(GetClientRect(a, &r));
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 50);
    // Only what the larger size uncovered needs painting (no redraw style).
    ASSERT_TRUE(GetUpdateRect(a, &r, FALSE));  // the whole window since its birth
    // Clears the update region left from creation. Without this the growth below would add nothing
    // new, and the region would be one plain rectangle.
    ValidateRect(a, nullptr);
    Take();
    ASSERT_TRUE(SetWindowPos(a, 0, 0, 0, 130, 60, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(Of(a), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE}));
    // GetUpdateRect gives the bounding box, which for an L-shaped region is the whole 130 by 60
    // window. Only the region itself shows that the old 120 by 50 area is left out: (5,5) lies in
    // it, (125,5) in the right strip and (5,55) in the bottom strip.
    ASSERT_TRUE(GetUpdateRect(a, &r, FALSE));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 130);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 60);
    // GetUpdateRgn fills a region that already exists, so an empty one is made for it and deleted
    // by the test afterwards.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetUpdateRgn(a, rgn, FALSE), COMPLEXREGION);  // an L: right strip and bottom strip
    EXPECT_FALSE(PtInRegion(rgn, 5, 5));
    EXPECT_TRUE(PtInRegion(rgn, 125, 5));
    EXPECT_TRUE(PtInRegion(rgn, 5, 55));
    DeleteObject(rgn);
    // Disabling takes the focus away first, then says so.
    SetActiveWindow(a);
    Take();
    // Returns whether the window was disabled before the call: false here, then true for the
    // repeat, and true again for the call that enables it.
    EXPECT_FALSE(EnableWindow(a, FALSE));
    EXPECT_EQ(Of(a), (std::vector<UINT>{WM_KILLFOCUS, WM_ENABLE}));
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_TRUE(EnableWindow(a, FALSE));  // already disabled: no message
    EXPECT_TRUE(EnableWindow(a, TRUE));
    EXPECT_TRUE(IsWindowEnabled(a));
    // Hiding the active window: no window is active, the application is left.
    Take();
    // No WM_KILLFOCUS is expected, because disabling the window took the focus and enabling it
    // again did not give it back.
    EXPECT_TRUE(ShowWindow(a, SW_HIDE));
    EXPECT_EQ(Of(a), (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                        WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP}));
    EXPECT_EQ(GetActiveWindow(), 0u);
}

TEST_F(Fixture, CaptureTakesTheMouseAndIsToldWhenItGoes) {
    HWND a = Make("MsgPlain", 0, 0, 50, 50);
    HWND b = Make("MsgPlain", 100, 0, 50, 50);
    ShowWindow(a, SW_SHOWNORMAL);
    ShowWindow(b, SW_SHOWNA);
    Pump();  // painted: no WM_PAINT below
    EXPECT_EQ(SetCapture(a), 0u);
    Take();
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(Take(), (std::vector<std::pair<HWND, UINT>>{{a, WM_CAPTURECHANGED}}));
    // A press over a goes to b, in b's coordinates.
    host::InjectMouseMove(10, 10);
    MSG msg;
    bool seen = false;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_MOUSEMOVE) {
            EXPECT_EQ(msg.hwnd, b);
            // Position 10 less b's left edge at 100 gives -90. Captured coordinates can be
            // negative, so they must be read as signed.
            EXPECT_EQ(GET_X_LPARAM(msg.lParam), -90);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
    Take();
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(Take(), (std::vector<std::pair<HWND, UINT>>{{b, WM_CAPTURECHANGED}}));
    EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(Fixture, ADoubleClickReachesOnlyAClassThatAsksForIt) {
    HWND plain = Make("MsgPlain", 0, 0, 50, 50);
    HWND dbl = Make("MsgDouble", 100, 0, 50, 50);
    ShowWindow(plain, SW_SHOWNORMAL);
    ShowWindow(dbl, SW_SHOWNORMAL);
    Pump();
    // Clicks twice, one pixel apart, at the given times and returns the left-button messages in
    // order, taken from the queue without dispatching. The calls below start seconds apart, so a
    // first click can't pair with the last one of the call before.
    auto presses = [&](int x, DWORD t1, DWORD t2) {
        host::InjectClick(x, 10, host::MouseButton::kLeft, t1);
        host::InjectClick(x + 1, 11, host::MouseButton::kLeft, t2);
        std::vector<UINT> got;
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            if (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_LBUTTONDBLCLK)
                got.push_back(msg.message);
        return got;
    };
    // A gap of 200 ms turns the second press into WM_LBUTTONDBLCLK, which replaces WM_LBUTTONDOWN
    // instead of following it. The same gap over the plain window gives two ordinary presses.
    EXPECT_EQ(presses(110, 1000, 1200),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_EQ(presses(10, 5000, 5200),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // Too slow is two single clicks, even for a class that asks.
    EXPECT_EQ(presses(110, 9000, 9800),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(Fixture, AClickOnAnInactiveWindowAsksBeforeActivating) {
    HWND a = Make("MsgPlain", 0, 0, 50, 50);
    HWND b = Make("MsgPlain", 100, 0, 50, 50);
    ShowWindow(b, SW_SHOWNORMAL);
    ShowWindow(a, SW_SHOWNORMAL);
    Pump();
    ASSERT_EQ(GetActiveWindow(), a);
    // Refuses the activation but not the click: b still gets WM_LBUTTONDOWN while a stays active.
    g_mouse_activate_answer = MA_NOACTIVATE;
    Take();
    host::InjectClick(110, 10);
    Pump();
    EXPECT_EQ(GetActiveWindow(), a);  // refused
    std::vector<UINT> got = Of(b);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(std::find(got.begin(), got.end(), WM_MOUSEACTIVATE), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), WM_LBUTTONDOWN), got.end());
    // The opposite case: b becomes active, but the press that caused it is dropped.
    g_mouse_activate_answer = MA_ACTIVATEANDEAT;
    Take();
    host::InjectClick(110, 10);
    Pump();
    EXPECT_EQ(GetActiveWindow(), b);
    got = Of(b);
    EXPECT_EQ(std::find(got.begin(), got.end(), WM_LBUTTONDOWN), got.end());  // eaten
    // A disabled window gets no mouse at all.
    EnableWindow(b, FALSE);
    // EnableWindow sent b messages of its own, so they are dropped before the click that must
    // leave b's log empty.
    Take();
    host::InjectClick(110, 10);
    Pump();
    EXPECT_TRUE(Of(b).empty());
}

TEST_F(Fixture, KeysGoToTheFocusAndTypeCharacters) {
    HWND a = Make("MsgPlain", 0, 0, 50, 50);
    ShowWindow(a, SW_SHOWNORMAL);
    Pump();
    std::string typed;
    host::InjectText("Get http://x.y/a_b?c=1");
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        // Turns a key press into a WM_CHAR posted to the queue, which a later turn of this loop
        // takes. The injected text itself arrives only as keys.
        TranslateMessage(&msg);
        if (msg.message == WM_CHAR) typed += static_cast<char>(msg.wParam);
    }
    EXPECT_EQ(typed, "Get http://x.y/a_b?c=1");
    // While Alt is down, keys come as WM_SYSKEYDOWN, and bit 29 of lParam says that Alt is held.
    // Both keys are released at the end so that no later test sees them as pressed.
    host::InjectKey(VK_MENU, true);
    host::InjectKey('F', true);
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_SYSKEYDOWN);
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_SYSKEYDOWN);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('F'));
    EXPECT_NE(msg.lParam & (1 << 29), 0);
    host::InjectKey('F', false);
    host::InjectKey(VK_MENU, false);
    Pump();
}

TEST_F(Fixture, PaintComesWhenNoPostWaitsBeforeTimersAndBeginPaintValidates) {
    HWND a = Make("MsgPlain", 0, 0, 40, 40);
    ShowWindow(a, SW_SHOWNOACTIVATE);
    // Does the first painting, so the update region is empty before the test marks its own part.
    Pump();
    EXPECT_FALSE(GetUpdateRect(a, nullptr, FALSE));
    ASSERT_EQ(SetTimer(a, 5, 1, nullptr), 5u);
    RECT part{5, 5, 10, 10};
    InvalidateRect(a, &part, FALSE);
    PostMessage(a, WM_APP, 0, 0);
    Sleep(20);  // the timer is due too
    MSG msg;
    std::vector<UINT> order;
    // Stops after three messages because the 1 ms timer would keep the queue supplied. Posted
    // messages come first, then painting, then timers, although all three are waiting when the
    // loop starts.
    for (int i = 0; i < 3 && PeekMessage(&msg, a, 0, 0, PM_REMOVE); ++i) {
        order.push_back(msg.message);
        if (msg.message == WM_PAINT) {
            PAINTSTRUCT ps;
            // Takes the update region as the clip region and empties it. If it stayed, WM_PAINT
            // would come again in place of the timer.
            HDC dc = BeginPaint(a, &ps);
            ASSERT_NE(dc, 0u);
            EXPECT_EQ(ps.rcPaint.left, 5);
            EXPECT_EQ(ps.rcPaint.right, 10);
            RECT box;
            EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
            EXPECT_EQ(box.left, 5);
            EXPECT_EQ(box.bottom, 10);
            EXPECT_FALSE(GetUpdateRect(a, nullptr, FALSE));  // validated
            EndPaint(a, &ps);
        }
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_APP, WM_PAINT, WM_TIMER}));
    KillTimer(a, 5);
    // A hidden window gets no WM_PAINT; UpdateWindow paints it all the same.
    ShowWindow(a, SW_HIDE);
    InvalidateRect(a, nullptr, FALSE);
    EXPECT_FALSE(PeekMessage(&msg, a, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // Drops the messages of hiding, so that only what UpdateWindow sends is compared. The window
    // was invalidated without erasing, so no WM_ERASEBKGND is expected.
    Take();
    UpdateWindow(a);
    EXPECT_EQ(Of(a), (std::vector<UINT>{WM_PAINT}));
}

}  // namespace
