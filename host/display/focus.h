// Keyboard focus, activation and mouse capture, one of each per process.
//
// The active window is a top-level window; the focus is the active window
// or one of its children (or none); the capture window gets every mouse
// message until it is released.
//
// The messages, in order (each sent, so the procedures see them at once):
//
//   SetActiveWindow(new), old active window `old`:
//     new: WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED  (raised to the top, when not there)
//     old: WM_NCACTIVATE(FALSE), WM_ACTIVATE(WA_INACTIVE, lParam new)
//     WM_ACTIVATEAPP(FALSE) to old when there is no new one, (TRUE) to new
//       when there was no old one
//     new: WM_NCACTIVATE(TRUE), WM_ACTIVATE(WA_ACTIVE or WA_CLICKACTIVE, lParam old)
//       (DefWindowProc's WM_ACTIVATE sets the focus to the window:
//        WM_KILLFOCUS to the old focus, WM_SETFOCUS to it)
//     when the focus is still outside the new active window: WM_KILLFOCUS
//       (wParam 0) to it, and no window has the focus.
//   SetFocus(new): activates new's top-level window first when it is not
//     active; then old focus: WM_KILLFOCUS(wParam new), new: WM_SETFOCUS
//     (wParam old).
//   SetCapture(new): old capture: WM_CAPTURECHANGED(lParam new).
//   ReleaseCapture(): old capture: WM_CAPTURECHANGED(lParam 0).
//
// Any thread may call these; the messages reach each window on its own
// thread, as SendMessage does.
#pragma once

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"

// Returns the previous focus (0 when none); 0 with
// ERROR_INVALID_WINDOW_HANDLE for a bad window. SetFocus(0) removes it.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// Returns the previous active window; a child activates its top-level
// window. Hidden or disabled windows are not activated (0).
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);  // as SetActiveWindow, and raises its display window
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);  // the previous capture window
BOOL ReleaseCapture();
HWND GetCapture();

namespace host {
// Activates `hwnd` (a top-level window, or 0 for none) with `state`
// (WA_ACTIVE or WA_CLICKACTIVE), sending the messages above.
void ActivateWindow(HWND hwnd, UINT state);
// For DestroyWindow and hiding: when `hwnd` (or a window inside it) is the
// focus, active or capture window, another top-level window becomes active
// (or none) and the focus and capture leave it. `destroying`: no message
// goes to the window itself.
void ReleaseWindowFocus(HWND hwnd, bool destroying);
inline void ForgetWindowFocus(HWND hwnd) {
    ReleaseWindowFocus(hwnd, true);
}
}  // namespace host
