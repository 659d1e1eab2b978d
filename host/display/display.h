// The display that shows the windows: headless, or an X11 server.
//
// Chosen once, at first use: an X11 connection when the environment
// variable DISPLAY is set and not empty (and the server answers), else
// headless. Headless, nothing is shown: a window's picture is saved as PNG
// (png_image.h), input is injected (input.h), and message boxes and dialogs
// are logged and answered by script.
//
// The window modules tell the display what changed through this interface
// alone; the display must never wait for a window's thread in these calls
// (they may be made with that thread's work half done), nor be called with
// the kernel lock held. The X11 display (x11_display.h), which sits above
// the window modules, makes the choice: CurrentDisplay is defined there.
#pragma once

#include "host/base/geometry.h"
#include "host/base/win_types.h"

namespace host {

class Display {
  public:
    virtual ~Display() = default;
    virtual bool IsX11() const = 0;
    // The screen (and work area).
    virtual RECT ScreenRect() const = 0;
    // A window (or its top-level window) was shown, hidden, moved, sized,
    // renamed, activated, given a menu, or destroyed: read its state again.
    virtual void WindowChanged(HWND) = 0;
    // Pixels of a window's surface changed.
    virtual void WindowDrawn(HWND) = 0;
    virtual void RaiseWindow(HWND) = 0;
    virtual void CursorChanged() = 0;
    virtual void CaretChanged() = 0;
    virtual void Beep() = 0;
    // The X window that shows a top-level window (0 headless or none).
    virtual unsigned long NativeWindow(HWND) = 0;
    // Tests: waits until the display has shown every change made so far;
    // false after `timeout_ms`.
    virtual bool SyncForTest(int timeout_ms) = 0;
};

// Shows nothing; its screen is 1024 x 768.
class HeadlessDisplay final : public Display {
  public:
    bool IsX11() const override { return false; }
    RECT ScreenRect() const override { return RECT{0, 0, 1024, 768}; }
    void WindowChanged(HWND) override {}
    void WindowDrawn(HWND) override {}
    void RaiseWindow(HWND) override {}
    void CursorChanged() override {}
    void CaretChanged() override {}
    void Beep() override {}
    unsigned long NativeWindow(HWND) override { return 0; }
    bool SyncForTest(int) override { return true; }
};

Display& CurrentDisplay();
// Whether the process shows nothing (the display is headless).
inline bool Headless() {
    return !CurrentDisplay().IsX11();
}

}  // namespace host
