/*
 * Keeps a map from handle serial to shared Window and answers lookups and questions of order,
 * position and painting over it. The Locked functions read the map without locking, so callers
 * hold the kernel lock for the call and for as long as they use a returned Window pointer.
 * CallLocalWindowProc and WindowSurface take that lock themselves. Adding a window is
 * FreeWindowSerialLocked and then AddWindowLocked under one hold of the lock, because a serial
 * found free is not reserved.
 */
#include "host/kernel/window_table.h"

#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"

#include <algorithm>
#include <unordered_map>

namespace host {
namespace {

struct WindowTable {
    std::unordered_map<DWORD, std::shared_ptr<Window>> by_serial;  // kernel lock
    DWORD last_serial = 0;
};

WindowTable& Table() {
    static auto* table = new WindowTable;
    return *table;
}

}  // namespace

Window* FindWindowLocked(HWND hwnd) {
    if (hwnd == 0 || (hwnd >> 31) != 0 || IsForeignWindow(hwnd)) return nullptr;
    auto& by_serial = Table().by_serial;
    auto it = by_serial.find(WindowHandleSerial(hwnd));
    // The serial is only the key. The whole handle must match too, so an old handle whose serial
    // now belongs to a newer window finds nothing.
    if (it == by_serial.end() || it->second->hwnd != hwnd) return nullptr;
    return it->second.get();
}

DWORD WindowOwnerLocked(HWND hwnd) {
    Window* w = FindWindowLocked(hwnd);
    return w == nullptr ? 0 : w->owner;
}

LRESULT CallLocalWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        auto lock = LockKernel();
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Copied out so that the procedure runs with the lock released and can itself call
        // functions that take it.
        proc = w->proc;
    }
    return proc(hwnd, msg, wParam, lParam);
}

std::vector<Window*> AllWindowsLocked() {
    std::vector<Window*> all;
    all.reserve(Table().by_serial.size());
    for (auto& [serial, w] : Table().by_serial)
        all.push_back(w.get());
    return all;
}

std::vector<Window*> SiblingsTopFirstLocked(const Window& w) {
    std::vector<Window*> out;
    // A top-level window counts as having parent 0 even when its parent field names an owner, so
    // all top-level windows are siblings of one another.
    const HWND parent = w.IsChild() ? w.parent : 0;
    for (auto& [serial, other] : Table().by_serial) {
        if (other->destroying) continue;
        if ((other->IsChild() ? other->parent : 0) == parent) out.push_back(other.get());
    }
    std::sort(out.begin(), out.end(), [](const Window* a, const Window* b) { return a->z > b->z; });
    return out;
}

Window* TopLevelLocked(Window* w) {
    // The bound ends the walk if parents ever form a loop. A parent that no longer resolves gives
    // null.
    for (int depth = 0; w != nullptr && w->IsChild() && depth < 1000; ++depth)
        w = FindWindowLocked(w->parent);
    return w;
}

std::uint64_t NextZLocked() {
    static std::uint64_t z = 0;
    return ++z;
}

POINT ScreenOriginLocked(const Window& w) {
    // Adds up offsets on the way to the top: a child at (10, 20) in a top-level window at (100,
    // 50) gives (110, 70).
    POINT p{w.rect.left, w.rect.top};
    const Window* at = &w;
    for (int depth = 0; at->IsChild() && depth < 1000; ++depth) {
        at = FindWindowLocked(at->parent);
        if (at == nullptr) break;
        p.x += at->rect.left;
        p.y += at->rect.top;
    }
    return p;
}

bool VisibleLocked(const Window& w) {
    const Window* at = &w;
    for (int depth = 0; depth < 1000; ++depth) {
        if (!at->visible) return false;
        if (!at->IsChild()) return true;
        at = FindWindowLocked(at->parent);
        // A window whose parent is gone counts as hidden.
        if (at == nullptr) return false;
    }
    return false;
}

std::shared_ptr<Surface> WindowSurface(HWND hwnd) {
    auto lock = LockKernel();
    Window* w = FindWindowLocked(hwnd);
    return w == nullptr ? nullptr : w->surface;
}

HWND WindowNeedingPaintLocked(DWORD tid, HWND filter) {
    for (auto& [serial, w] : Table().by_serial) {
        if (w->owner != tid || w->update.Empty() || w->destroying || !VisibleLocked(*w)) continue;
        // The filter matches that one window, not its children.
        if (filter != 0 && filter != w->hwnd) continue;
        return w->hwnd;
    }
    return 0;
}

bool WindowTableFullLocked() {
    return Table().by_serial.size() >= kMaxWindowSerial;
}

DWORD FreeWindowSerialLocked() {
    WindowTable& t = Table();
    DWORD serial = t.last_serial;
    do {
        // Stays within 1..kMaxWindowSerial, as the maximum itself wraps to 1. The loop ends only
        // if some serial is free.
        serial = serial % kMaxWindowSerial + 1;
    } while (t.by_serial.count(serial) != 0);
    return serial;
}

void AddWindowLocked(DWORD serial, std::shared_ptr<Window> w) {
    WindowTable& t = Table();
    // Taken before the move, which leaves w empty.
    WindowClass& cls = *w->cls;
    t.by_serial[serial] = std::move(w);
    t.last_serial = serial;
    ++cls.windows;
}

void EraseWindowLocked(HWND hwnd) {
    auto& by_serial = Table().by_serial;
    auto it = by_serial.find(WindowHandleSerial(hwnd));
    if (it == by_serial.end() || it->second->hwnd != hwnd) return;
    // Counted down before the erase, which may free the Window and its hold on the class.
    --it->second->cls->windows;
    by_serial.erase(it);
}

}  // namespace host
