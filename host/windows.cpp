/*
 * Keeps the process's window classes and windows in one table under the kernel lock, and runs
 * window procedures with that lock released. A class is registered first; CreateWindowEx then
 * builds a window from it, enters it under a serial number and sends the creation messages, and
 * DestroyWindow undoes this step by step. A handle carries a process id and a serial, so IsWindow,
 * SendMessage and PostMessage can tell another process's window and pass it to installed hooks.
 * Functions ending in Locked expect the caller to hold the lock, and the Window pointers they
 * return hold good while it stays held.
 */
#include "host/windows.h"

#include "host/caret.h"
#include "host/display.h"
#include "host/focus.h"
#include "host/gdi_objects.h"
#include "host/menus.h"
#include "host/paint.h"
#include "host/png_image.h"
#include "host/window_layout.h"
#include "host/window_table.h"

#include "host/ascii.h"
#include "host/clock.h"
#include "host/kernel_hooks.h"
#include "host/kernel_object.h"
#include "host/last_error.h"
#include "host/thread_state.h"
#include "host/timers.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {
namespace {

// A handle is the process id in bits 0 to 21 and the serial in bits 22 to 30, which leaves bit 31
// clear. Nine serial bits give 1 to 511, so that is also the limit of live windows in a process.
constexpr DWORD kPidBits = 22;
constexpr DWORD kPidMask = (1u << kPidBits) - 1;
constexpr DWORD kMaxSerial = 511;
constexpr int kMaxWndExtra = 40000;

// The kernel lock guards all of it, the classes and both counters included. Windows share
// ownership of their class, and each window counts in its class's `windows` until EraseLocked
// takes it out.
struct WindowTable {
    std::unordered_map<DWORD, std::shared_ptr<Window>> by_serial;  // kernel lock
    DWORD last_serial = 0;
    std::map<std::string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
    ATOM next_atom = 0xC000;
};

// Allocated once and not freed, so the table still exists for threads that run while static
// objects are being destroyed at exit.
WindowTable& Table() {
    static auto* table = new WindowTable;
    return *table;
}

// Null until SetForeignWindowHooks runs. They are atomic because callers load them without the
// kernel lock.
std::atomic<BOOL (*)(HWND, UINT, WPARAM, LPARAM)> g_foreign_post{nullptr};
std::atomic<BOOL (*)(HWND)> g_foreign_is_window{nullptr};
std::atomic<LRESULT (*)(HWND, UINT, WPARAM, LPARAM)> g_foreign_send{nullptr};

std::string Lower(LPCSTR text) {
    return ascii::Lowered(text);
}

// Only a well-formed handle (bit 31 clear, a serial) of another process goes
// to the hooks; anything else is simply not a window.
bool IsForeign(HWND hwnd) {
    // HWND_TOPMOST (0xFFFFFFFF) fails on bit 31 and HWND_BOTTOM (1) on its zero serial, so neither
    // reaches a hook.
    return (hwnd >> 31) == 0 && (hwnd >> kPidBits) != 0 &&
           WindowHandleProcessId(hwnd) != OwnWindowProcessId();
}

}  // namespace

// Finds a window of this process, or null for zero, malformed, foreign and dead handles. The
// serial picks the entry and the whole handle must then match. A window being destroyed is still
// found until EraseLocked removes it.
Window* FindWindowLocked(HWND hwnd) {
    if (hwnd == 0 || (hwnd >> 31) != 0 || IsForeign(hwnd)) return nullptr;
    auto& by_serial = Table().by_serial;
    auto it = by_serial.find(hwnd >> kPidBits);
    if (it == by_serial.end() || it->second->hwnd != hwnd) return nullptr;
    return it->second.get();
}

namespace {

// Takes the window out of the table without sending it anything; a second call for the same handle
// does nothing. The class count goes down first, because erasing the entry may free the window
// through which the class is reached.
void EraseLocked(HWND hwnd) {
    auto& by_serial = Table().by_serial;
    auto it = by_serial.find(hwnd >> kPidBits);
    if (it == by_serial.end() || it->second->hwnd != hwnd) return;
    --it->second->cls->windows;
    by_serial.erase(it);
    KillWindowTimersLocked(hwnd);
}

// The common end of RegisterClass and RegisterClassEx: returns the new atom, or 0 with the last
// error set. Names are compared in lower case, so "Edit" and "EDIT" are the same class, while the
// class keeps the name as it was given.
ATOM Register(LPCSTR name, WNDPROC proc, UINT style, int wnd_extra, HINSTANCE instance,
              HCURSOR cursor, HBRUSH background, LPCSTR menu_name) {
    if (name == nullptr || name[0] == '\0' || proc == nullptr || wnd_extra < 0 ||
        wnd_extra > kMaxWndExtra) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::string key = Lower(name);
        auto lock = LockKernel();
        WindowTable& t = Table();
        if (t.classes.count(key) != 0) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
        ATOM atom = t.next_atom++;
        // After the highest atom the counter wraps to 0 and restarts at 0xC000, which keeps 0 free
        // to mean failure.
        if (t.next_atom == 0) t.next_atom = 0xC000;
        // The right side is evaluated before the key is inserted, so running out of memory while
        // making the class leaves no empty entry behind.
        t.classes[key] = std::make_shared<WindowClass>(
            WindowClass{name, proc, style, wnd_extra, instance, atom, 0, cursor, background,
                        menu_name != nullptr ? std::string(menu_name) : std::string()});
        return atom;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

bool ReadExtra(const Window& w, int index, LONG* value) {
    // The test for a negative index has to come first: with a 4-byte LONG, -4 converted to size_t
    // plus 4 wraps to 0 and would pass. With 8 extra bytes, index 4 is the last accepted, since 5
    // + 4 exceeds 8.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG) > w.extra.size()) {
        return false;
    }
    // Copied bytewise because the index need not be a multiple of the size of LONG.
    std::memcpy(value, w.extra.data() + index, sizeof(LONG));
    return true;
}

}  // namespace

// Process 5 and serial 3 give (3 << 22) | 5 = 0xC00005. Both parts are masked so that neither can
// spill into the other or into bit 31.
HWND MakeWindowHandle(DWORD pid, DWORD serial) {
    return ((serial & kMaxSerial) << kPidBits) | (pid & kPidMask);
}

DWORD WindowHandleProcessId(HWND hwnd) {
    return hwnd & kPidMask;
}

// Masked like the id inside a handle, so the two can be compared directly.
DWORD OwnWindowProcessId() {
    return static_cast<DWORD>(getpid()) & kPidMask;
}

// Gives the owning thread's id, with 0 for no such window; PostMessage relies on that 0 to report
// a bad handle.
DWORD WindowOwnerLocked(HWND hwnd) {
    Window* w = FindWindowLocked(hwnd);
    return w == nullptr ? 0 : w->owner;
}

// Runs the procedure on the calling thread, whichever thread owns the window. The procedure is
// looked up afresh for each call, so one replaced by SetWindowLongPtr during a message gets the
// next message.
LRESULT CallLocalWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        auto lock = LockKernel();
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = w->proc;
    }
    // Called after the lock is released, since a procedure may itself create, destroy or query
    // windows, and those calls take the lock.
    return proc(hwnd, msg, wParam, lParam);
}

// Drops a thread's windows without WM_DESTROY or WM_NCDESTROY. The handles are collected first
// because EraseLocked changes the map that the loop walks.
void ForgetThreadWindowsLocked(DWORD tid) {
    std::vector<HWND> mine;
    for (auto& [serial, w] : Table().by_serial) {
        if (w->owner == tid) mine.push_back(w->hwnd);
    }
    for (HWND h : mine)
        EraseLocked(h);
}

// In no particular order, and including windows that are being destroyed.
std::vector<Window*> AllWindowsLocked() {
    std::vector<Window*> all;
    all.reserve(Table().by_serial.size());
    for (auto& [serial, w] : Table().by_serial)
        all.push_back(w.get());
    return all;
}

// The list includes `w` itself unless it is being destroyed. For a top-level window `parent` means
// its owner, so it is taken as 0 here and all top-level windows are siblings, owned or not.
std::vector<Window*> SiblingsTopFirstLocked(const Window& w) {
    std::vector<Window*> out;
    const HWND parent = w.IsChild() ? w.parent : 0;
    for (auto& [serial, other] : Table().by_serial) {
        if (other->destroying) continue;
        if ((other->IsChild() ? other->parent : 0) == parent) out.push_back(other.get());
    }
    std::sort(out.begin(), out.end(), [](const Window* a, const Window* b) { return a->z > b->z; });
    return out;
}

// Climbs parent links to the first window that is not a child; null when a parent is no longer in
// the table. The depth limit ends the climb if the links should form a ring.
Window* TopLevelLocked(Window* w) {
    for (int depth = 0; w != nullptr && w->IsChild() && depth < 1000; ++depth)
        w = FindWindowLocked(w->parent);
    return w;
}

// A larger number is higher in the stack, so giving a window the next one puts it above all others
// numbered so far.
std::uint64_t NextZLocked() {
    static std::uint64_t z = 0;
    return ++z;
}

// Adds up the rectangles' corners on the way to the top-level window: a child at (10, 20) in a
// window at (100, 50) starts at (110, 70). If a parent is missing, the sum so far is returned.
POINT ScreenOriginLocked(const Window& w) {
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

// A child counts as visible when it and all its ancestors are. The walk ends at the top-level
// window, so a hidden owner does not hide the windows it owns.
bool VisibleLocked(const Window& w) {
    const Window* at = &w;
    for (int depth = 0; depth < 1000; ++depth) {
        if (!at->visible) return false;
        if (!at->IsChild()) return true;
        at = FindWindowLocked(at->parent);
        if (at == nullptr) return false;
    }
    return false;
}

// The caller shares ownership, so the pixels outlive the window if it is destroyed while they are
// being read or drawn.
std::shared_ptr<Surface> WindowSurface(HWND hwnd) {
    auto lock = LockKernel();
    Window* w = FindWindowLocked(hwnd);
    return w == nullptr ? nullptr : w->surface;
}

// White where the class names no background brush.
std::uint32_t BackgroundPixel(const WindowClass& cls) {
    COLORREF colour = RGB(255, 255, 255);
    if (cls.background != 0) BrushColour(cls.background, &colour);
    return PixelFromColour(colour);
}

// Finds a shown window of the thread with a non-empty update region; a `filter` of 0 accepts any
// window. The region is left as it is, so the same window can be returned again until painting
// validates it.
HWND WindowNeedingPaintLocked(DWORD tid, HWND filter) {
    for (auto& [serial, w] : Table().by_serial) {
        if (w->owner != tid || w->update.Empty() || w->destroying || !VisibleLocked(*w)) continue;
        if (filter != 0 && filter != w->hwnd) continue;
        return w->hwnd;
    }
    return 0;
}

// A null hook closes its route: SendMessage and PostMessage then fail with
// ERROR_INVALID_WINDOW_HANDLE for foreign windows, and IsWindow answers FALSE.
void SetForeignWindowHooks(const ForeignWindowHooks& hooks) {
    g_foreign_post.store(hooks.post);
    g_foreign_is_window.store(hooks.is_window);
    g_foreign_send.store(hooks.send);
}

}  // namespace host

ATOM RegisterClass(const WNDCLASS* wc) {
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return host::Register(wc->lpszClassName, wc->lpfnWndProc, wc->style, wc->cbWndExtra,
                          wc->hInstance, wc->hCursor, wc->hbrBackground, wc->lpszMenuName);
}

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return host::Register(wc->lpszClassName, wc->lpfnWndProc, wc->style, wc->cbWndExtra,
                          wc->hInstance, wc->hCursor, wc->hbrBackground, wc->lpszMenuName);
}

// The instance is ignored, as class names are unique across the process. A class that still has
// windows is refused with ERROR_ACCESS_DENIED.
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE) {
    if (class_name == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    std::string key = host::Lower(class_name);
    auto lock = host::LockKernel();
    auto& classes = host::Table().classes;
    auto it = classes.find(key);
    if (it == classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    if (it->second->windows > 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    classes.erase(it);
    return TRUE;
}

// Builds the window completely under the lock, then sends WM_NCCREATE and WM_CREATE without it,
// and shows the window last. Returns 0 if a check or allocation fails, or if the procedure refuses
// either message.
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param) {
    if (class_name == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    host::ThreadState& me = host::CurrentThreadState();
    HWND hwnd = 0;
    WNDPROC proc;
    try {
        std::string key = host::Lower(class_name);
        auto lock = host::LockKernel();
        host::WindowTable& t = host::Table();
        auto cls = t.classes.find(key);
        if (cls == t.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return 0;
        }
        // A window of another process is not in this table, so it cannot be a parent or owner.
        if (parent != 0 && host::FindWindowLocked(parent) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // With fewer than 511 entries at least one serial is free, so the search below must end.
        if (t.by_serial.size() >= host::kMaxSerial) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // The thread needs its queue before the window can be found, because SendMessage from
        // another thread fails for an owner without one.
        host::EnsureQueueLocked(me);
        DWORD serial = t.last_serial;
        do {
            // Steps through 1 to 511 and skips 0: 3 gives 4, and 511 gives 511 % 511 + 1 = 1.
            // Starting after the last serial used puts off reusing a destroyed window's handle,
            // which would be the same number again.
            serial = serial % host::kMaxSerial + 1;
        } while (t.by_serial.count(serial) != 0);
        auto w = std::make_shared<host::Window>();
        w->hwnd = host::MakeWindowHandle(host::OwnWindowProcessId(), serial);
        w->owner = me.id;
        w->cls = cls->second;
        w->proc = cls->second->proc;
        w->extra.assign(static_cast<std::size_t>(cls->second->wnd_extra), 0);
        w->style = style;
        w->ex_style = ex_style;
        // For a child this field holds its control id, which GWL_ID reads back; for a top-level
        // window it is the menu bar.
        w->menu = menu;
        w->parent = parent;
        w->instance = instance;
        w->enabled = (style & WS_DISABLED) == 0;
        w->title = title != nullptr ? title : "";
        const bool is_child = (style & WS_CHILD) != 0;
        // The default must be replaced before the clamping below, which would turn it into an
        // ordinary far-off position. A default x also decides y, and a default width also decides
        // the height.
        if (x == CW_USEDEFAULT)
            x = is_child ? 0 : host::kDefaultX, y = is_child ? 0 : host::kDefaultY;
        if (width == CW_USEDEFAULT) width = host::kDefaultWidth, height = host::kDefaultHeight;
        width = std::clamp(width, 0, host::kMaxWindowSide);
        height = std::clamp(height, 0, host::kMaxWindowSide);
        x = std::clamp(x, -host::kMaxWindowOffset, host::kMaxWindowOffset);
        y = std::clamp(y, -host::kMaxWindowOffset, host::kMaxWindowOffset);
        w->rect = RECT{x, y, x + width, y + height};
        w->normal_rect = w->rect;
        w->z = host::NextZLocked();
        w->surface = std::make_shared<host::Surface>(width, height, false,
                                                     host::BackgroundPixel(*cls->second));
        // Born all invalid: its first paint fills its surface, shown or not.
        w->update = host::RectSet(RECT{0, 0, width, height});
        w->erase = true;
        // From here other threads can find the window, so it is entered once all its fields are
        // set.
        t.by_serial[serial] = w;
        t.last_serial = serial;
        ++cls->second->windows;
        hwnd = w->hwnd;
        proc = w->proc;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // A top-level window of a class with a menu gets its own copy of it.
    if ((style & WS_CHILD) == 0 && menu == 0) {
        // The name is copied under the lock and the menu loaded outside it, so the window is
        // looked up again before the menu is stored. DestroyWindow destroys this menu along with
        // the window.
        std::string menu_name;
        {
            auto lock = host::LockKernel();
            if (host::Window* w = host::FindWindowLocked(hwnd)) menu_name = w->cls->menu_name;
        }
        if (!menu_name.empty()) {
            menu = LoadMenu(instance, menu_name.c_str());
            auto lock = host::LockKernel();
            if (host::Window* w = host::FindWindowLocked(hwnd)) w->menu = menu;
        }
    }
    // Carries the position and size after defaults and clamping, and the menu just loaded. It
    // lives on this stack frame, so a procedure must copy what it wants to keep after the message.
    CREATESTRUCT cs{
        param, instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
        title, class_name, ex_style};
    auto cs_param = reinterpret_cast<LPARAM>(&cs);
    if (proc(hwnd, WM_NCCREATE, 0, cs_param) == FALSE) {
        // Never fully made: only WM_NCDESTROY, as the platform does.
        host::CallLocalWindowProc(hwnd, WM_NCDESTROY, 0, 0);
        auto lock = host::LockKernel();
        host::EraseLocked(hwnd);
        return 0;
    }
    // Unlike a refused WM_NCCREATE, -1 here takes the full DestroyWindow path, so the procedure
    // sees WM_DESTROY as well as WM_NCDESTROY.
    if (host::CallLocalWindowProc(hwnd, WM_CREATE, 0, cs_param) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    // The window becomes visible after WM_CREATE, so the procedure has set up its data before the
    // window is due for painting.
    if ((style & WS_VISIBLE) != 0) {
        {
            auto lock = host::LockKernel();
            if (host::Window* w = host::FindWindowLocked(hwnd)) w->visible = true;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        host::CurrentDisplay().WindowChanged(hwnd);
    }
    return hwnd;
}

// Works on the owning thread alone. The window stays in the table through WM_DESTROY, its
// children's destruction and WM_NCDESTROY, so its procedure can still use the handle; the entry
// goes last.
BOOL DestroyWindow(HWND hwnd) {
    DWORD me = host::CurrentThreadState().id;
    std::vector<HWND> children;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->owner != me) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;  // called again from its own WM_DESTROY
        w->destroying = true;
        w->visible = false;
        // EraseLocked does this again at the end, for timers the procedure sets while it handles
        // the messages below.
        host::KillWindowTimersLocked(hwnd);
        for (auto& [serial, other] : host::Table().by_serial) {
            // `parent` is the owner of a top-level window, so this gathers owned windows too.
            // Handles are kept instead of pointers because the procedures run unlocked and may
            // destroy some of them first; DestroyWindow then just returns FALSE for those.
            if (other->parent == hwnd && other->owner == me) children.push_back(other->hwnd);
        }
    }
    // Focus, activation and capture leave it before it goes; its owned
    // windows and children go with it.
    host::ForgetWindowFocus(hwnd);
    // Here the display finds the window still in the table but hidden; the call at the end comes
    // when the handle no longer names a window.
    host::CurrentDisplay().WindowChanged(hwnd);
    host::CallLocalWindowProc(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : children)
        DestroyWindow(child);
    host::CallLocalWindowProc(hwnd, WM_NCDESTROY, 0, 0);
    host::DestroyCaretOf(hwnd);
    HMENU bar = 0;
    {
        auto lock = host::LockKernel();
        // Read this late so that a menu changed during the messages is the one destroyed. A child
        // is left out because its field holds an id, not a menu.
        if (host::Window* w = host::FindWindowLocked(hwnd); w != nullptr && !w->IsChild()) {
            bar = w->menu;
        }
        host::EraseLocked(hwnd);
    }
    if (bar != 0) DestroyMenu(bar);
    host::CurrentDisplay().WindowChanged(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (host::IsForeign(hwnd)) {
        auto hook = host::g_foreign_is_window.load();
        return hook != nullptr && hook(hwnd) != FALSE ? TRUE : FALSE;
    }
    auto lock = host::LockKernel();
    return host::FindWindowLocked(hwnd) != nullptr ? TRUE : FALSE;
}

// Default answers for messages a procedure does not handle; anything not listed gets 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // CreateWindowEx takes FALSE from WM_NCCREATE as a refusal, so the default has to be TRUE.
        case WM_NCCREATE:
        case WM_NCACTIVATE:
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_PAINT: {
            // Painting nothing still validates, or WM_PAINT would come for ever.
            PAINTSTRUCT ps;
            if (BeginPaint(hwnd, &ps) != 0) EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return host::EraseBackground(hwnd, static_cast<HDC>(wParam)) ? 1 : 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;
        case WM_SETCURSOR:
            return host::SetClassCursor(hwnd) ? TRUE : FALSE;
        case WM_WINDOWPOSCHANGED:
            host::SendMoveAndSize(hwnd, reinterpret_cast<const WINDOWPOS*>(lParam));
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
            host::MenuBarKey(hwnd, msg, wParam, lParam);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system, so 0xF063 still
            // counts as SC_CLOSE (0xF060). WM_CLOSE is sent, rather than the window destroyed
            // here, so that the procedure can decline.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
            if ((wParam & 0xFFF0) == SC_KEYMENU)
                host::TrackMenuBarByKeys(hwnd, static_cast<int>(lParam));
            return 0;
        case WM_SETTEXT:
            return SetWindowText(hwnd, reinterpret_cast<LPCSTR>(lParam));
        case WM_GETTEXT:
            return GetWindowText(hwnd, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
        case host::WM_HOST_SAVE_PICTURE:
            host::SaveRequestedPicture(hwnd, wParam);
            return 0;
        default:
            return 0;
    }
}

// A foreign window goes to the hook, a window of this thread is called directly, and for another
// thread's window the message is queued and this thread waits for the result. There is no time
// limit on that wait.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (host::IsForeign(hwnd)) {
        auto hook = host::g_foreign_send.load();
        if (hook == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return hook(hwnd, msg, wParam, lParam);
    }
    host::ThreadState& me = host::CurrentThreadState();
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->owner == me.id) {
        WNDPROC proc = w->proc;
        // The procedure must run unlocked, as it may send or post messages itself.
        lock.unlock();
        return proc(hwnd, msg, wParam, lParam);
    }
    host::ThreadState* owner = host::FindThreadStateLocked(w->owner);
    std::shared_ptr<host::SentMessage> sent;
    try {
        if (owner == nullptr || !owner->queue) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        host::EnsureQueueLocked(me);  // to serve what is sent to us meanwhile
        // Shared by the owner's queue and this thread, so the record lasts as long as either still
        // uses it.
        sent = std::make_shared<host::SentMessage>();
        sent->hwnd = hwnd;
        sent->message = msg;
        sent->wParam = wParam;
        sent->lParam = lParam;
        sent->sender = &me;
        owner->queue->sent.push_back(sent);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    owner->queue->new_bits |= QS_SENDMESSAGE;
    owner->wait.cv.notify_all();
    // Should this thread end while it waits (a procedure it serves meanwhile
    // calls ExitThread), the message left behind no longer names it, so its
    // answer never reaches the ended thread's record.
    struct ForgetSender {
        host::SentMessage& sent;
        std::unique_lock<std::mutex>& lock;
        ~ForgetSender() {
            // The wait can be left by unwinding while the lock is released, and `sender` may be
            // changed only under it.
            if (!lock.owns_lock()) lock.lock();
            sent.sender = nullptr;
        }
    } forget{*sent, lock};
    // Serving incoming messages here prevents a deadlock: if A sends to B and B's procedure sends
    // to A, A answers that message and B can then finish. `done` is tested again after each
    // wake-up, so a wake-up for another reason does no harm.
    while (!sent->done) {
        if (host::ServeSentMessage(me, lock)) continue;
        me.wait.cv.wait(lock);
    }
    return sent->result;
}

// Queues the message and returns without waiting for it to be handled. A zero handle posts to the
// calling thread itself.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == 0) return host::PostToCurrentThread(msg, wParam, lParam) ? TRUE : FALSE;
    if (host::IsForeign(hwnd)) {
        auto hook = host::g_foreign_post.load();
        if (hook == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return hook(hwnd, msg, wParam, lParam);
    }
    DWORD tick = GetTickCount();
    auto lock = host::LockKernel();
    DWORD owner = host::WindowOwnerLocked(hwnd);
    if (owner == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return host::PostToWindowOwnerLocked(owner, MSG{hwnd, msg, wParam, lParam, tick, POINT{0, 0}})
               ? TRUE
               : FALSE;
}

namespace {

// Reads or writes one window word; `set` null reads. Returns false (with the
// error set) for a bad window or index.
bool WindowWord(HWND hwnd, int index, bool pointer, const LONG_PTR* set, LONG_PTR* old) {
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Indexes from 0 up address the class's extra bytes; the negative ones below name fixed
    // fields.
    if (index >= 0) {
        LONG value;
        if (!host::ReadExtra(*w, index, &value)) {
            SetLastError(host::kErrorInvalidIndex);
            return false;
        }
        *old = value;
        if (set != nullptr) {
            auto v = static_cast<LONG>(*set);
            std::memcpy(w->extra.data() + index, &v, sizeof v);
        }
        return true;
    }
    switch (index) {
        case GWL_USERDATA:
            *old = pointer ? w->user_data : static_cast<LONG>(w->user_data);
            if (set != nullptr) w->user_data = *set;
            return true;
        case GWL_STYLE:
            *old = static_cast<LONG>(w->style);
            // Changes the style word alone: `visible` and `enabled` are separate fields, so
            // setting WS_VISIBLE here does not show the window.
            if (set != nullptr) w->style = static_cast<DWORD>(*set);
            return true;
        case GWL_EXSTYLE:
            *old = static_cast<LONG>(w->ex_style);
            if (set != nullptr) w->ex_style = static_cast<DWORD>(*set);
            return true;
        case GWL_ID:
            *old = static_cast<LONG>(w->menu);
            if (set != nullptr) w->menu = static_cast<HMENU>(*set);
            return true;
        case GWLP_HINSTANCE:
            *old = static_cast<LONG_PTR>(w->instance);
            if (set != nullptr) w->instance = static_cast<HINSTANCE>(*set);
            return true;
        case GWLP_HWNDPARENT:
            *old = static_cast<LONG_PTR>(w->parent);
            if (set == nullptr) return true;
            SetLastError(ERROR_ACCESS_DENIED);  // windows do not change parents here
            return false;
        case GWLP_WNDPROC:
            // The plain LONG calls get an invalid index for this one, since a LONG cannot hold a
            // 64-bit procedure address.
            if (!pointer) break;
            *old = reinterpret_cast<LONG_PTR>(w->proc);
            if (set != nullptr) {
                // A null procedure is refused because the callers run `proc` without checking it.
                if (*set == 0) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return false;
                }
                w->proc = reinterpret_cast<WNDPROC>(*set);
            }
            return true;
        default:
            break;
    }
    SetLastError(host::kErrorInvalidIndex);
    return false;
}

}  // namespace

// A result of 0 can be the stored word or a failure; the last error is set here only on failure.
LONG GetWindowLong(HWND hwnd, int index) {
    LONG_PTR old = 0;
    return WindowWord(hwnd, index, false, nullptr, &old) ? static_cast<LONG>(old) : 0;
}

// The value is widened with its sign, so -1 stored in GWL_USERDATA reads back as -1 through
// GetWindowLongPtr too.
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    LONG_PTR old = 0;
    LONG_PTR v = value;
    return WindowWord(hwnd, index, false, &v, &old) ? static_cast<LONG>(old) : 0;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    LONG_PTR old = 0;
    return WindowWord(hwnd, index, true, nullptr, &old) ? old : 0;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    return WindowWord(hwnd, index, true, &value, &old) ? old : 0;
}

// Returns the owning thread's id and gives the full process id, not the masked one in the handle.
// Windows of other processes are not found, and on failure `*pid` is left untouched.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (pid != nullptr) *pid = static_cast<DWORD>(getpid());
    return w->owner;
}
