// The X11 display under a real X server (Xvfb, started here): a top-level
// window appears as an X window whose screenshot (xwd) agrees pixel for
// pixel with the picture of its backing surface, below its menu bar, and
// keeps agreeing as parts of it change and its caret shows and goes.
#include "host/display/caret.h"
#include "host/display/device_context.h"
#include "host/display/display.h"
#include "host/display/focus.h"
#include "host/display/menus.h"
#include "host/display/paint.h"
#include "host/display/png_image.h"
#include "host/display/text.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "host/tests/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<xvfb::Server> g_server;

// Every test of this program runs on the one X display the process
// connects to at its first use.
struct OnXvfb : ::testing::Environment {
    void SetUp() override {
        g_server = std::make_unique<xvfb::Server>();
        if (!g_server->display.empty()) setenv("DISPLAY", g_server->display.c_str(), 1);
    }
    void TearDown() override { g_server.reset(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new OnXvfb);

LRESULT PaintProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{10, 10, 110, 60};
        HBRUSH red = CreateSolidBrush(RGB(200, 30, 30));
        FillRect(dc, &r, red);
        DeleteObject(red);
        SetBkMode(dc, TRANSPARENT);
        TextOut(dc, 20, 80, "Trawlix waiting for command...", 30);
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, 199, 119);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(X11Display, AWindowsScreenshotAgreesWithItsSurface) {
    ASSERT_FALSE(g_server->display.empty()) << "Xvfb did not start (./setup installs it)";
    const xvfb::Server& server = *g_server;
    ASSERT_TRUE(host::CurrentDisplay().IsX11());
    const RECT screen = host::CurrentDisplay().ScreenRect();
    EXPECT_EQ(screen.right, 640);

    WNDCLASS wc{};
    wc.lpfnWndProc = PaintProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "X11Smoke";
    ASSERT_NE(RegisterClass(&wc), 0);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 6, "E&xit");
    AppendMenu(bar, MF_POPUP, file, "&File");
    HWND hwnd = CreateWindow("X11Smoke", "TRAWLIX", WS_OVERLAPPEDWINDOW, 50, 50, 200, 120, 0, bar,
                             0, nullptr);
    ASSERT_NE(hwnd, 0u);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
    ASSERT_NE(host::CurrentDisplay().NativeWindow(hwnd), 0u);

    host::Picture got;
    const bool same = xvfb::ScreenAgrees(server.display, hwnd, 19, &got);
    EXPECT_EQ(got.width, 200);
    EXPECT_EQ(got.height, 120 + 19);  // the menu bar above the client area
    EXPECT_TRUE(same);
    if (!same) {
        host::Picture want;
        host::WindowPicture(hwnd, &want);
        host::WritePng("x11_smoke_surface.png", want);
        host::WritePng("x11_smoke_screen.png", got);
    }
    // Hidden, it leaves the screen; destroyed, its X window goes.
    ShowWindow(hwnd, SW_HIDE);
    DestroyWindow(hwnd);
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
    EXPECT_EQ(host::CurrentDisplay().NativeWindow(hwnd), 0u);
}

// Red boxes on white where g_boxes says.
std::vector<RECT> g_boxes;

LRESULT BoxesProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH red = CreateSolidBrush(RGB(200, 30, 30));
        for (const RECT& r : g_boxes)
            FillRect(dc, &r, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Settle(HWND hwnd) {
    UpdateWindow(hwnd);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
}

// The window's X window as the server shows it, its menu bar included.
host::Picture Shot(::Display* dpy, HWND hwnd) {
    host::Picture p;
    xvfb::Grab(dpy, host::CurrentDisplay().NativeWindow(hwnd), 0, 0, 200, 120 + 19, &p);
    return p;
}

// Only what changes is sent to the server: each change must still leave
// the screen as the surface is, at the window's edges, in two places at
// once, and with the menu bar, drawn once, kept above.
TEST(X11Display, ChangesAndTheCaretReachTheScreen) {
    ASSERT_FALSE(g_server->display.empty()) << "Xvfb did not start (./setup installs it)";
    std::unique_ptr<::Display, int (*)(::Display*)> dpy(XOpenDisplay(g_server->display.c_str()),
                                                        &XCloseDisplay);
    ASSERT_TRUE(dpy != nullptr);
    WNDCLASS wc{};
    wc.lpfnWndProc = BoxesProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "X11Boxes";
    ASSERT_NE(RegisterClass(&wc), 0);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 6, "E&xit");
    AppendMenu(bar, MF_POPUP, file, "&File");
    HWND hwnd = CreateWindow("X11Boxes", "Boxes", WS_OVERLAPPEDWINDOW, 60, 60, 200, 120, 0, bar, 0,
                             nullptr);
    ASSERT_NE(hwnd, 0u);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    Settle(hwnd);
    host::Picture got;
    ASSERT_TRUE(xvfb::ScreenAgrees(g_server->display, hwnd, 19, &got));
    const host::Picture first = Shot(dpy.get(), hwnd);
    ASSERT_EQ(first.pixels.size(), 200u * 139u);

    const std::vector<std::vector<RECT>> steps = {
        {{0, 0, 30, 1}},                         // the top row, from the first column
        {{170, 100, 200, 120}},                  // the last rows and columns
        {{10, 2, 20, 4}, {150, 110, 160, 115}},  // two places far apart
        {{0, 0, 200, 120}},                      // all of it
        {},                                      // the ground again
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        g_boxes = steps[i];
        InvalidateRect(hwnd, nullptr, TRUE);
        Settle(hwnd);
        EXPECT_TRUE(xvfb::ScreenAgrees(g_server->display, hwnd, 19, &got));
        const host::Picture now = Shot(dpy.get(), hwnd);
        ASSERT_EQ(now.pixels.size(), first.pixels.size());
        EXPECT_TRUE(
            std::equal(first.pixels.begin(), first.pixels.begin() + 200 * 19, now.pixels.begin()))
            << "the menu bar changed";
    }

    // The caret inverts its box while it blinks on, and leaves nothing
    // once hidden.
    SetFocus(hwnd);
    ASSERT_TRUE(CreateCaret(hwnd, 0, 2, 14));
    SetCaretPos(40, 30);
    ShowCaret(hwnd);
    Settle(hwnd);
    bool caret_seen = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         !caret_seen && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        caret_seen = Shot(dpy.get(), hwnd).pixels[(19 + 35) * 200 + 41] == 0x000000;
    EXPECT_TRUE(caret_seen);
    HideCaret(hwnd);
    DestroyCaret();
    Settle(hwnd);
    EXPECT_TRUE(xvfb::ScreenAgrees(g_server->display, hwnd, 19, &got));
    DestroyWindow(hwnd);
}

}  // namespace
