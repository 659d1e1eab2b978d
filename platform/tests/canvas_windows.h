// Test support for tests that draw through the canvas without the program's
// start: the class "VRNwindow" with a procedure that only validates paints
// (so that what the canvas drew stays), the hidden main window in slot 0,
// and a fresh canvas; all undone at the end.
#pragma once

#include <gtest/gtest.h>

#include "host/display/paint.h"
#include "host/display/png_image.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/validating_window.h"

namespace cnvtest {

class CanvasWindows {
  public:
    explicit CanvasWindows(WNDPROC proc = ValidatingProc) {
        CnvResetForTest();
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = proc;
        wc.cbWndExtra = 4;
        wc.lpszClassName = kCnvWindowClass;
        EXPECT_NE(RegisterClass(&wc), 0);
        main_ = CreateWindow(kCnvWindowClass, "Pelinar", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
        EXPECT_NE(main_, 0u);
        CnvSetMainWindow(main_);
        CnvSystemColours();
        Drain();
    }
    ~CanvasWindows() {
        CnvResetForTest();
        UnregisterClass(kCnvWindowClass, 0);
        Drain();
    }
    CanvasWindows(const CanvasWindows&) = delete;
    CanvasWindows& operator=(const CanvasWindows&) = delete;

    HWND main() const { return main_; }

  private:
    HWND main_ = 0;
};

// What the window of a slot shows.
inline host::Picture PictureOf(int slot) {
    host::Picture p;
    EXPECT_TRUE(host::WindowPicture(CnvWindowOf(slot), &p));
    return p;
}

// One pixel of it (0x00RRGGBB), or ~0 outside.
inline std::uint32_t Pixel(int slot, int x, int y) {
    const host::Picture p = PictureOf(slot);
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return ~0u;
    return p.pixels[static_cast<std::size_t>(y) * p.width + x];
}

}  // namespace cnvtest
