// The X11 display under a real X server (Xvfb, started here): a top-level
// window appears as an X window whose screenshot (xwd) agrees pixel for
// pixel with the picture of its backing surface, below its menu bar.
#include "host/display/device_context.h"
#include "host/display/display.h"
#include "host/display/menus.h"
#include "host/display/paint.h"
#include "host/display/png_image.h"
#include "host/display/text.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "host/tests/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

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
    xvfb::Server server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start (./setup installs it)";
    setenv("DISPLAY", server.display.c_str(), 1);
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

}  // namespace
