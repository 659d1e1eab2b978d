// The X11 display under a real X server (Xvfb, started here): a top-level
// window appears as an X window whose screenshot (xwd) agrees pixel for
// pixel with the picture of its backing surface, below its menu bar.
#include "host/device_context.h"
#include "host/display.h"
#include "host/menus.h"
#include "host/message_queue.h"
#include "host/paint.h"
#include "host/png_image.h"
#include "host/text.h"
#include "host/window_layout.h"
#include "host/windows.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Xvfb {
    pid_t pid = -1;
    std::string display;
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number and a new line once it is ready.
        std::string got;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            got += c;
        close(fds[0]);
        if (!got.empty()) display = ":" + got;
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Reads the ZPixmap of an xwd file (32 bits a pixel, 24-bit depth).
bool ReadXwd(const std::string& path, host::Picture* p) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    if (bytes.size() < 100) return false;
    auto word = [&](int i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
        return (static_cast<std::uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    const std::uint32_t header = word(0), width = word(4), height = word(5), order = word(7);
    const std::uint32_t bpp = word(11), line = word(12), colours = word(19);
    if (bpp != 32 || width == 0 || height == 0) return false;
    const std::size_t start = header + static_cast<std::size_t>(colours) * 12;
    if (bytes.size() < start + static_cast<std::size_t>(line) * height) return false;
    p->width = static_cast<int>(width);
    p->height = static_cast<int>(height);
    p->pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* b =
                reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * line + x * 4;
            const std::uint32_t v = order == 0 ? (b[0] | (b[1] << 8) | (b[2] << 16))
                                               : ((b[1] << 16) | (b[2] << 8) | b[3]);
            p->pixels[static_cast<std::size_t>(y) * width + x] = v & 0xFFFFFF;
        }
    return true;
}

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
    Xvfb server;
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
    const unsigned long xwin = host::CurrentDisplay().NativeWindow(hwnd);
    ASSERT_NE(xwin, 0u);

    const std::string shot = "x11_smoke_" + std::to_string(getpid()) + ".xwd";
    const std::string command =
        "xwd -silent -display " + server.display + " -id " + std::to_string(xwin) + " -out " + shot;
    host::Picture want;
    ASSERT_TRUE(host::WindowPicture(hwnd, &want));
    host::Picture got;
    bool same = false;
    // The server shows what it was sent once it has drawn it: look a few times.
    for (int attempt = 0; attempt < 20 && !same; ++attempt) {
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(ReadXwd(shot, &got));
        if (got.width != want.width || got.height != want.height + 19) {
            usleep(100000);
            continue;
        }
        same = true;
        for (int y = 0; y < want.height && same; ++y)
            for (int x = 0; x < want.width && same; ++x)
                same = got.pixels[static_cast<std::size_t>(y + 19) * got.width + x] ==
                       want.pixels[static_cast<std::size_t>(y) * want.width + x];
        if (!same) usleep(100000);
    }
    std::remove(shot.c_str());
    EXPECT_EQ(got.width, 200);
    EXPECT_EQ(got.height, 120 + 19);  // the menu bar above the client area
    EXPECT_TRUE(same);
    if (!same) {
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
