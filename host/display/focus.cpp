/*
 * Keeps the process-wide record of the active window, the focus window and the mouse capture, and
 * sends the messages that go with a change. The record is read and written under the kernel lock,
 * but messages and display calls go out after it is released, because a window procedure may call
 * straight back into these functions. Setting the focus first activates the top-level window
 * around it; hiding or destroying a window passes activation on to the next candidate.
 */
#include "host/display/focus.h"

#include "host/display/display.h"
#include "host/display/window_geometry.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_table.h"

namespace host {
namespace {

// Guarded by the kernel lock; 0 means that no window holds the role. The three change separately,
// so the capture can sit in one window while the focus is in another.
struct FocusState {
    HWND active = 0;
    HWND focus = 0;
    HWND capture = 0;
};

// Kernel lock.
FocusState& State() {
    static FocusState state;
    return state;
}

// Kernel lock held: whether `inner` is `outer` or lies inside it.
bool InsideLocked(HWND inner, HWND outer) {
    Window* w = FindWindowLocked(inner);
    // The depth limit ends the walk even if the parent links form a loop.
    for (int depth = 0; w != nullptr && depth < 1000; ++depth) {
        if (w->hwnd == outer) return true;
        // The climb stops at the first window that is not a child, so the parent field of a
        // top-level window is not followed.
        if (!w->IsChild()) return false;
        w = FindWindowLocked(w->parent);
    }
    return false;
}

// Kernel lock held: the topmost visible, enabled top-level window other
// than `except`, or 0.
HWND NextActiveLocked(HWND except) {
    Window* best = nullptr;
    for (Window* w : AllWindowsLocked()) {
        if (w->IsChild() || w->hwnd == except || w->destroying || !w->visible || !w->enabled ||
            w->iconic) {
            continue;
        }
        if (best == nullptr || w->z > best->z) best = w;
    }
    return best == nullptr ? 0 : best->hwnd;
}

}  // namespace

void ActivateWindow(HWND hwnd, UINT state) {
    HWND old;
    bool raise = false;
    {
        auto lock = LockKernel();
        old = State().active;
        // Activating the window that is already active sends nothing and leaves the focus alone.
        if (old == hwnd) return;
        if (hwnd != 0) {
            Window* w = FindWindowLocked(hwnd);
            if (w == nullptr) return;
            auto siblings = SiblingsTopFirstLocked(*w);
            raise = !siblings.empty() && siblings.front() != w;
        }
    }
    if (raise) {
        // SetWindowPos(HWND_TOP, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE).
        WINDOWPOS top{hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE};
        bool child;
        if (PlaceWindow(&top, &child)) CurrentDisplay().WindowChanged(hwnd);
    }
    {
        auto lock = LockKernel();
        // Recorded before any message goes out: a WM_ACTIVATE handler that calls SetFocus on a
        // child of this window finds it already active and does not activate it again.
        State().active = hwnd;
    }
    if (old != 0 && IsWindow(old)) {
        SendMessage(old, WM_NCACTIVATE, FALSE, 0);
        SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                    static_cast<LPARAM>(hwnd));
        if (hwnd == 0) SendMessage(old, WM_ACTIVATEAPP, FALSE, 0);
    }
    if (hwnd != 0) {
        // WM_ACTIVATEAPP marks only a move from or to no active window. Going from A to B sends
        // neither form; going from 0 to A sends TRUE here, ahead of WM_ACTIVATE.
        if (old == 0) SendMessage(hwnd, WM_ACTIVATEAPP, TRUE, 0);
        SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(static_cast<int>(state), IsIconic(hwnd) ? 1 : 0),
                    static_cast<LPARAM>(old));
    }
    HWND stale = 0;
    {
        auto lock = LockKernel();
        FocusState& s = State();
        // Checked only now because the handlers above may have moved the focus. A focus set inside
        // the new window during WM_ACTIVATE is kept; one left in the old window is cleared.
        if (s.focus != 0 && (hwnd == 0 || !InsideLocked(s.focus, hwnd))) {
            stale = s.focus;
            s.focus = 0;
        }
    }
    if (stale != 0) SendMessage(stale, WM_KILLFOCUS, 0, 0);
    CurrentDisplay().WindowChanged(hwnd != 0 ? hwnd : old);
}

void ReleaseWindowFocus(HWND hwnd, bool destroying) {
    HWND next = 0, lost_focus = 0, lost_capture = 0;
    bool was_active = false;
    {
        auto lock = LockKernel();
        FocusState& s = State();
        if (s.capture != 0 && InsideLocked(s.capture, hwnd)) {
            lost_capture = s.capture;
            s.capture = 0;
        }
        was_active = s.active == hwnd;
        // Deactivation takes the focus away itself, after WM_ACTIVATE.
        if (s.focus != 0 && InsideLocked(s.focus, hwnd) && (destroying || !was_active)) {
            lost_focus = s.focus;
            s.focus = 0;
        }
        if (was_active) {
            next = NextActiveLocked(hwnd);
            // With the record already 0, ActivateWindow sends no deactivation messages to the
            // dying window, and it returns at once when there is no successor.
            if (destroying) s.active = 0;
        }
    }
    // A window being destroyed loses capture and focus silently.
    if (!destroying) {
        if (lost_capture != 0) SendMessage(lost_capture, WM_CAPTURECHANGED, 0, 0);
        if (lost_focus != 0) SendMessage(lost_focus, WM_KILLFOCUS, 0, 0);
    }
    if (was_active) ActivateWindow(next, WA_ACTIVE);
}

}  // namespace host

HWND SetFocus(HWND hwnd) {
    HWND top = 0;
    if (hwnd != 0) {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        host::Window* t = host::TopLevelLocked(w);
        top = t != nullptr ? t->hwnd : 0;
        if (top != 0 && host::State().active != top) {
            // ActivateWindow takes the kernel lock itself and sends messages, so the lock must be
            // dropped first.
            lock.unlock();
            host::ActivateWindow(top, WA_ACTIVE);
        }
    }
    HWND old;
    {
        auto lock = host::LockKernel();
        // Read afresh, since activation handlers may have moved the focus or destroyed the window.
        old = host::State().focus;
        if (old == hwnd) return old;
        if (hwnd != 0 && host::FindWindowLocked(hwnd) == nullptr) return 0;
        host::State().focus = hwnd;
    }
    if (old != 0) SendMessage(old, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
    if (hwnd != 0) SendMessage(hwnd, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
    host::CurrentDisplay().CaretChanged();
    return old;
}

HWND GetFocus() {
    auto lock = host::LockKernel();
    return host::State().focus;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND top = 0, old;
    {
        auto lock = host::LockKernel();
        old = host::State().active;
        if (hwnd != 0) {
            host::Window* w = host::TopLevelLocked(host::FindWindowLocked(hwnd));
            if (w == nullptr) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            // A hidden or disabled top-level window is refused without setting an error code.
            if (!w->visible || !w->enabled) return 0;
            top = w->hwnd;
        }
    }
    host::ActivateWindow(top, WA_ACTIVE);
    return old;
}

HWND GetActiveWindow() {
    auto lock = host::LockKernel();
    return host::State().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (hwnd == 0 || !IsWindow(hwnd)) return FALSE;
    SetActiveWindow(hwnd);
    host::CurrentDisplay().RaiseWindow(hwnd);
    return GetActiveWindow() != 0 ? TRUE : FALSE;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        auto lock = host::LockKernel();
        if (host::FindWindowLocked(hwnd) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        old = host::State().capture;
        host::State().capture = hwnd;
    }
    // Capturing again for the same window sends no message.
    if (old != 0 && old != hwnd) {
        SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
    }
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        auto lock = host::LockKernel();
        old = host::State().capture;
        host::State().capture = 0;
    }
    // The capture is already cleared, so a handler that calls ReleaseCapture again finds 0 and
    // sends nothing more.
    if (old != 0) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    auto lock = host::LockKernel();
    return host::State().capture;
}
