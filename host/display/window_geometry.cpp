/*
 * Reads and changes the position, size, stacking stamp, title and state flags of window records
 * under the kernel lock. PlaceWindow does the changing in phases: it announces the request, looks
 * the window up again and applies it, then invalidates and reports the result. Messages go out
 * with the lock released, so a handler may change or destroy the window in between. Many queries
 * run through WithWindow, which turns a bad handle into a failure value. Stacking is one number
 * per window, larger meaning nearer the top; RestackLocked renews it and GetWindow reads it back.
 */
#include "host/display/window_geometry.h"

#include "host/base/ascii.h"
#include "host/display/display.h"
#include "host/display/paint.h"
#include "host/draw/surface.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace host {
namespace {

// Kernel lock held: moves `w` in the z-order of its siblings.
void RestackLocked(Window& w, HWND after) {
    // The top needs only a fresh stamp for this window; the siblings keep theirs.
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        w.z = NextZLocked();
        return;
    }
    auto siblings = SiblingsTopFirstLocked(w);
    std::vector<Window*> order;
    for (Window* s : siblings)
        if (s != &w) order.push_back(s);
    if (after == HWND_BOTTOM) {
        order.push_back(&w);
    } else {
        // With siblings A, B, C from the top and C placed after A, the list becomes A, C, B;
        // stamping runs B, C, A, so A ends with the largest stamp. Since `w` was left out of the
        // list, naming the window itself as `after` also changes nothing.
        auto it = std::find_if(order.begin(), order.end(),
                               [&](const Window* s) { return s->hwnd == after; });
        if (it == order.end()) return;  // not a sibling: the place stays
        order.insert(it + 1, &w);
    }
    // New stamps, bottom first, keep every other window's order.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        (*it)->z = NextZLocked();
}

// Runs `fn` on a live window under the kernel lock; `failure` (with
// ERROR_INVALID_WINDOW_HANDLE) for a bad one.
template <class T, class Fn>
T WithWindow(HWND hwnd, T failure, Fn fn) {
    // The lock is held while `fn` runs, so the reference it gets must not outlive the call, and
    // `fn` should send no messages.
    auto lock = LockKernel();
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return failure;
    }
    return fn(*w);
}

// Call without the kernel lock, as PlaceWindow does. An empty set invalidates nothing, whereas a
// null rectangle would mean the whole window.
void Invalidate(HWND hwnd, const RectSet& area) {
    for (const RECT& r : area.Rects())
        InvalidateRect(hwnd, &r, TRUE);
}

}  // namespace

void SendMoveAndSize(HWND hwnd, const WINDOWPOS* pos) {
    if (pos == nullptr) return;
    RECT r;
    // The size is read before WM_MOVE goes out, so WM_SIZE carries the client size as it was on
    // entry, whatever the move handler does.
    if (!GetClientRect(hwnd, &r)) return;
    if ((pos->flags & SWP_NOMOVE) == 0) {
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
    }
    if ((pos->flags & SWP_NOSIZE) == 0) {
        const WPARAM kind = IsIconic(hwnd)   ? SIZE_MINIMIZED
                            : IsZoomed(hwnd) ? SIZE_MAXIMIZED
                                             : SIZE_RESTORED;
        SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(r.right, r.bottom));
    }
}

bool PlaceWindow(WINDOWPOS* pos, bool* child) {
    WINDOWPOS& wp = *pos;
    const HWND hwnd = wp.hwnd;
    const UINT flags = wp.flags;
    {
        auto lock = LockKernel();
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        *child = w->IsChild();
        // Keeping the position or size is done by filling in the current values: the handler of
        // the next message sees real coordinates, and the comparison further down finds no change.
        if ((flags & SWP_NOMOVE) != 0) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        if ((flags & SWP_NOSIZE) != 0) {
            wp.cx = w->rect.right - w->rect.left;
            wp.cy = w->rect.bottom - w->rect.top;
        }
    }
    SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    RectSet uncovered;
    bool redraw_all = false;
    {
        auto lock = LockKernel();
        // The handler ran without the lock and may have destroyed the window, so the earlier
        // pointer cannot be reused.
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // Clamping comes after the message because the handler may have rewritten any of these
        // values. A negative width or height becomes 0.
        wp.cx = std::clamp(wp.cx, 0, kMaxWindowSide);
        wp.cy = std::clamp(wp.cy, 0, kMaxWindowSide);
        wp.x = std::clamp(wp.x, -kMaxWindowOffset, kMaxWindowOffset);
        wp.y = std::clamp(wp.y, -kMaxWindowOffset, kMaxWindowOffset);
        const int old_w = w->rect.right - w->rect.left;
        const int old_h = w->rect.bottom - w->rect.top;
        const bool moved = wp.x != w->rect.left || wp.y != w->rect.top;
        const bool sized = wp.cx != old_w || wp.cy != old_h;
        // Flags are added for what turned out unchanged, so SendMoveAndSize sends no WM_MOVE or
        // WM_SIZE for a request that repeats the current place.
        if (!moved) wp.flags |= SWP_NOMOVE;
        if (!sized) wp.flags |= SWP_NOSIZE;
        w->rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
        // The restore rectangle follows ordinary placements only. ShowWindow relies on this: it
        // sets `zoomed` before placing the window over the screen, so the normal rectangle
        // survives.
        if (!w->zoomed && !w->iconic) w->normal_rect = w->rect;
        if (sized) {
            // Lock order is the kernel lock first, then the surface's mutex; taking them the other
            // way round elsewhere could deadlock.
            std::lock_guard<std::mutex> surface_lock(w->surface->Mutex());
            try {
                w->surface->Resize(wp.cx, wp.cy, BackgroundPixel(*w->cls));
            } catch (const std::bad_alloc&) {
                // The old surface stays; drawing is clipped to it.
            }
            const UINT style = w->cls->style;
            // A class with CS_HREDRAW or CS_VREDRAW repaints wholly when that dimension changes;
            // other classes repaint just the newly uncovered part.
            redraw_all = ((style & CS_HREDRAW) != 0 && wp.cx != old_w) ||
                         ((style & CS_VREDRAW) != 0 && wp.cy != old_h);
            // New area minus old: growing from 100x50 to 120x40 leaves x 100 to 120, y 0 to 40.
            // Shrinking both ways leaves nothing.
            uncovered = RectSet::Combine(RectSet(RECT{0, 0, wp.cx, wp.cy}),
                                         RectSet(RECT{0, 0, old_w, old_h}), RectSet::Op::kDiff);
            // Pending paint areas outside the new size are dropped, as they no longer lie in the
            // window.
            w->update = w->update.Clipped(RECT{0, 0, wp.cx, wp.cy});
        }
        if ((wp.flags & SWP_NOZORDER) == 0) RestackLocked(*w, wp.hwndInsertAfter);
        // Showing a hidden window repaints all of it. If both the show and hide flags are set,
        // hiding wins because it is applied last.
        if ((wp.flags & SWP_SHOWWINDOW) != 0 && !w->visible) {
            w->visible = true;
            redraw_all = true;
        }
        if ((wp.flags & SWP_HIDEWINDOW) != 0) w->visible = false;
    }
    // Invalidating waits until the kernel lock is released. SWP_NOREDRAW suppresses it even for a
    // window just shown.
    if ((wp.flags & SWP_NOREDRAW) == 0) {
        if (redraw_all) {
            InvalidateRect(hwnd, nullptr, TRUE);
        } else {
            Invalidate(hwnd, uncovered);
        }
    }
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    return true;
}

}  // namespace host

BOOL IsWindowVisible(HWND hwnd) {
    // Unlike most queries here, a bad handle gives FALSE without setting the last error.
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    return w != nullptr && host::VisibleLocked(*w) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (rect == nullptr) return FALSE;
    return host::WithWindow(hwnd, FALSE, [&](host::Window& w) {
        // A child's stored rectangle is relative to its parent, so only its size is used here; the
        // corner comes from the computed screen origin.
        const POINT o = host::ScreenOriginLocked(w);
        *rect =
            RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
        return TRUE;
    });
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (rect == nullptr) return FALSE;
    return host::WithWindow(hwnd, FALSE, [&](host::Window& w) {
        *rect = RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
        return TRUE;
    });
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    if (point == nullptr) return FALSE;
    return host::WithWindow(hwnd, FALSE, [&](host::Window& w) {
        const POINT o = host::ScreenOriginLocked(w);
        // The sum is made in 64 bits so that it cannot overflow before it is clamped. With the
        // origin at x 200, client x 10 becomes 210, and ScreenToClient turns 210 back into 10.
        point->x = host::ClampedCoordinate(std::int64_t{point->x} + o.x);
        point->y = host::ClampedCoordinate(std::int64_t{point->y} + o.y);
        return TRUE;
    });
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    if (point == nullptr) return FALSE;
    return host::WithWindow(hwnd, FALSE, [&](host::Window& w) {
        const POINT o = host::ScreenOriginLocked(w);
        point->x = host::ClampedCoordinate(std::int64_t{point->x} - o.x);
        point->y = host::ClampedCoordinate(std::int64_t{point->y} - o.y);
        return TRUE;
    });
}

HWND GetWindow(HWND hwnd, UINT command) {
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // `parent` holds the parent of a child but the owner of a top-level window, so a child must
    // answer 0 here.
    if (command == GW_OWNER) return w->IsChild() ? 0 : w->parent;
    if (command == GW_CHILD) {
        host::Window* best = nullptr;
        for (host::Window* c : host::AllWindowsLocked()) {
            // The largest stamp is the topmost child. Windows being destroyed are passed over.
            if (c->IsChild() && c->parent == hwnd && !c->destroying &&
                (best == nullptr || c->z > best->z)) {
                best = c;
            }
        }
        return best == nullptr ? 0 : best->hwnd;
    }
    auto siblings = host::SiblingsTopFirstLocked(*w);
    // The list runs from the top down, so the next window is one place further on. Should the
    // window not be in the list, `it` is the end and both neighbours are 0.
    auto it = std::find(siblings.begin(), siblings.end(), w);
    switch (command) {
        case GW_HWNDFIRST:
            return siblings.empty() ? 0 : siblings.front()->hwnd;
        case GW_HWNDLAST:
            return siblings.empty() ? 0 : siblings.back()->hwnd;
        case GW_HWNDNEXT:
            return it == siblings.end() || it + 1 == siblings.end() ? 0 : (*(it + 1))->hwnd;
        case GW_HWNDPREV:
            return it == siblings.end() || it == siblings.begin() ? 0 : (*(it - 1))->hwnd;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

HWND GetTopWindow(HWND hwnd) {
    // A nonzero handle goes through GetWindow, which also reports a bad one.
    if (hwnd != 0) return GetWindow(hwnd, GW_CHILD);
    auto lock = host::LockKernel();
    host::Window* best = nullptr;
    for (host::Window* w : host::AllWindowsLocked()) {
        if (!w->IsChild() && !w->destroying && (best == nullptr || w->z > best->z)) best = w;
    }
    return best == nullptr ? 0 : best->hwnd;
}

HWND GetParent(HWND hwnd) {
    return host::WithWindow(hwnd, HWND{0}, [](host::Window& w) { return w.parent; });
}

BOOL IsChild(HWND parent, HWND child) {
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(child);
    // The walk ends at the first top-level window, so ownership does not count as being inside.
    // The depth limit stops it if the parent links ever form a ring.
    for (int depth = 0; w != nullptr && w->IsChild() && depth < 1000; ++depth) {
        if (w->parent == parent) return TRUE;
        w = host::FindWindowLocked(w->parent);
    }
    return FALSE;
}

HWND FindWindow(LPCSTR class_name, LPCSTR title) {
    // The class name is lowered once, before the lock is taken. The first match in the table's
    // listing order is returned, which need not be the topmost.
    const std::string cls = class_name != nullptr ? ascii::Lowered(class_name) : std::string();
    auto lock = host::LockKernel();
    for (host::Window* w : host::AllWindowsLocked()) {
        if (w->IsChild() || w->destroying) continue;
        if (class_name != nullptr && ascii::Lowered(w->cls->name.c_str()) != cls) continue;
        // A null title matches any window, but an empty one matches only windows with an empty
        // title.
        if (title != nullptr && w->title != title) continue;
        return w->hwnd;
    }
    return 0;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        w->title = text != nullptr ? text : "";
    }
    // The display is told after the lock is released, when the new title is already in place.
    host::CurrentDisplay().WindowChanged(hwnd);
    return TRUE;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    if (w == nullptr) {
        buffer[0] = '\0';
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // One byte is kept for the NUL: with size 4 the title "Hello" is copied as "Hel" and 3 is
    // returned.
    const std::size_t n = std::min(w->title.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, w->title.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int GetWindowTextLength(HWND hwnd) {
    // 0 stands for an empty title as well as a bad handle; only the bad handle sets the last
    // error.
    return host::WithWindow(hwnd, 0,
                            [](host::Window& w) { return static_cast<int>(w.title.size()); });
}

BOOL IsWindowEnabled(HWND hwnd) {
    // This is the window's own flag; a disabled parent is not considered.
    return host::WithWindow(hwnd, FALSE, [](host::Window& w) { return w.enabled ? TRUE : FALSE; });
}

BOOL IsIconic(HWND hwnd) {
    return host::WithWindow(hwnd, FALSE, [](host::Window& w) { return w.iconic ? TRUE : FALSE; });
}

BOOL IsZoomed(HWND hwnd) {
    return host::WithWindow(hwnd, FALSE, [](host::Window& w) { return w.zoomed ? TRUE : FALSE; });
}
