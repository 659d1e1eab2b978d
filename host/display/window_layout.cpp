/*
 * Carries out the calls that place, show, hide, activate and enable windows, on top of
 * PlaceWindow. ShowWindow updates the minimised and maximised flags first and then goes through
 * SetWindowPos, so placement, messages and the display's notice share one path. The kernel lock is
 * held for short reads and updates and released before messages are sent; after a message the
 * window is looked up again.
 */
#include "host/display/window_layout.h"

#include "host/display/display.h"
#include "host/display/focus.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_table.h"

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags) {
    WINDOWPOS wp{hwnd, insert_after, x, y, width, height, flags};
    bool child;
    if (!host::PlaceWindow(&wp, &child)) return FALSE;
    // The flags are read back from `wp`, not from the argument, so a window procedure that adds
    // SWP_NOACTIVATE while handling the placement prevents activation.
    if ((wp.flags & SWP_NOACTIVATE) == 0 && (wp.flags & SWP_HIDEWINDOW) == 0 && !child &&
        IsWindowVisible(hwnd)) {
        host::ActivateWindow(hwnd, WA_ACTIVE);
    }
    host::CurrentDisplay().WindowChanged(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, 0, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
    // SWP_NOACTIVATE is left out, so a visible top-level window is also activated.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND hwnd, int command) {
    const bool show = command != SW_HIDE;
    bool was, child;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        was = w->visible;
        child = w->IsChild();
    }
    // Sent only when visibility really changes, and before the change itself.
    if (was != show) SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!show) {
        if (was) {
            SetWindowPos(hwnd, 0, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            host::ReleaseWindowFocus(hwnd, false);
        }
        return was ? TRUE : FALSE;
    }
    // SW_SHOWMINIMIZED stays in the activating group, but the window is iconic by then, so the end
    // of the function drops its focus instead.
    const bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                          command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE && !child;
    RECT place{0, 0, 0, 0};
    bool replace = false;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) return was ? TRUE : FALSE;
        switch (command) {
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
            case SW_SHOWMINNOACTIVE:
                w->iconic = true;
                break;
            case SW_SHOWMAXIMIZED:
                // Saved only on the first maximise; a second one would otherwise store the screen
                // rectangle as the normal one.
                if (!w->zoomed) w->normal_rect = w->rect;
                w->zoomed = true;
                w->iconic = false;
                place = host::CurrentDisplay().ScreenRect();
                replace = true;
                break;
            case SW_RESTORE:
            case SW_SHOWNORMAL:
                w->iconic = false;
                if (w->zoomed) {
                    // Cleared before the placement so that PlaceWindow records normal rectangles
                    // again. A window saved as (10, 10, 210, 110) is placed back at 10, 10 with
                    // size 200x100.
                    w->zoomed = false;
                    place = w->normal_rect;
                    replace = true;
                }
                break;
            default:
                break;
        }
    }
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (was ? 0 : SWP_SHOWWINDOW);
    // Without a new place the rectangle is all zeros and must not be applied.
    if (!replace) flags |= SWP_NOMOVE | SWP_NOSIZE;
    // A window already visible that keeps its place needs no placement.
    if (!was || replace) {
        SetWindowPos(hwnd, 0, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, flags);
    }
    if (activate) {
        if (IsIconic(hwnd)) {
            if (GetActiveWindow() == hwnd) host::ReleaseWindowFocus(hwnd, false);
        } else {
            host::ActivateWindow(hwnd, WA_ACTIVE);
        }
    }
    return was ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool was_enabled;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        was_enabled = w->enabled;
    }
    const bool now = enable != FALSE;
    // Nothing is sent when the state stays the same. The result is TRUE if the window was disabled
    // before.
    if (was_enabled == now) return was_enabled ? FALSE : TRUE;
    if (!now) {
        HWND focus = GetFocus();
        // Focus leaves the window and its descendants before the flag changes, and outside the
        // lock.
        if (focus != 0 && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(0);
    }
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) return FALSE;
        w->enabled = now;
        // The style bit is kept in step with the `enabled` flag.
        w->style = now ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    }
    SendMessage(hwnd, WM_ENABLE, now ? TRUE : FALSE, 0);
    return was_enabled ? FALSE : TRUE;
}
