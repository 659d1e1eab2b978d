// The display that shows the windows: headless, or an X11 server.
//
// Chosen once, at first use: an X11 connection when the environment
// variable DISPLAY is set and not empty (and the server answers), else
// headless. Headless, nothing is shown: a window's picture is saved as PNG
// (png_image.h), input is injected (input.h), and message boxes and dialogs
// are logged and answered by script.
//
// The window modules tell the display what changed; the display must never
// wait for a window's thread in these calls (they may be made with that
// thread's work half done), nor be called with the kernel lock held.
#pragma once

#include "host/gdi_types.h"
#include "host/win_types.h"

namespace host {

class Display {
  public:
    virtual ~Display() = default;
    virtual bool IsX11() const { return false; }
    // The screen (and work area): 1024 x 768 headless.
    virtual RECT ScreenRect() const { return RECT{0, 0, 1024, 768}; }
    // A window (or its top-level window) was shown, hidden, moved, sized,
    // renamed, activated, given a menu, or destroyed: read its state again.
    virtual void WindowChanged(HWND) {}
    // Pixels of a window's surface changed.
    virtual void WindowDrawn(HWND) {}
    virtual void RaiseWindow(HWND) {}
    virtual void CursorChanged() {}
    virtual void CaretChanged() {}
    virtual void Beep() {}
    // The X window that shows a top-level window (0 headless or none).
    virtual unsigned long NativeWindow(HWND) { return 0; }
    // Tests: waits until the display has shown every change made so far;
    // false after `timeout_ms`.
    virtual bool SyncForTest(int) { return true; }
};

Display& CurrentDisplay();
// Whether the process shows nothing (the display is headless).
bool Headless();

// The X11 display, made by x11_display.cpp; null when the server cannot be
// reached.
Display* ConnectX11Display(const char* name);

}  // namespace host
