/*
 * Keeps the process's one caret record and its current cursor, both under the kernel lock, and a
 * map of named cursors under a mutex of its own. Calls that change the caret or cursor do so
 * inside the kernel lock, leave it, and only then tell the display. CurrentCaret hands out a copy,
 * so a reader never holds a reference into the locked record. A cursor handle is simply the number
 * of a system shape, which is why named cursors need no objects.
 */
#include "host/display/caret.h"

#include "host/base/ascii.h"
#include "host/display/display.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/window_table.h"

#include <map>
#include <mutex>
#include <string>

namespace host {
namespace {

struct CaretRecord {
    CaretState state;
    int hides = 0;  // unmatched HideCaret calls, 1 at creation
    UINT blink = 530;
};

// Kernel lock.
CaretRecord& Caret() {
    static CaretRecord caret;
    return caret;
}

HCURSOR g_cursor = 0;  // kernel lock

std::mutex g_resources_mutex;
// Allocated once and never freed, so it can still be used while other statics are being destroyed
// at exit.
std::map<std::string, int>& CursorResources() {
    static auto* map = new std::map<std::string, int>;
    return *map;
}

bool IsSystemCursor(std::uintptr_t id) {
    switch (id) {
        case 32512:
        case 32513:
        case 32514:
        case 32515:
        case 32516:
        case 32642:
        case 32643:
        case 32644:
        case 32645:
        case 32646:
        case 32648:
        case 32649:
            return true;
        default:
            return false;
    }
}

// Changes the caret under the kernel lock; false when there is none (or it
// is another window's).
template <class Fn>
BOOL ChangeCaret(HWND hwnd, Fn fn) {
    {
        auto lock = LockKernel();
        CaretRecord& c = Caret();
        // A window of 0 matches whichever window owns the caret, which is how SetCaretPos reaches
        // it.
        if (c.state.hwnd == 0 || (hwnd != 0 && hwnd != c.state.hwnd)) return FALSE;
        fn(c);
        // Recomputed after each change, so the functions passed in adjust the count and leave
        // `shown` alone.
        c.state.shown = c.hides == 0;
    }
    CurrentDisplay().CaretChanged();
    return TRUE;
}

}  // namespace

CaretState CurrentCaret() {
    auto lock = LockKernel();
    return Caret().state;
}

void DestroyCaretOf(HWND hwnd) {
    bool gone = false;
    {
        auto lock = LockKernel();
        // Another window's caret is left alone, and the display hears nothing.
        if (Caret().state.hwnd == hwnd) {
            Caret().state = CaretState{};
            gone = true;
        }
    }
    if (gone) CurrentDisplay().CaretChanged();
}

void RegisterCursorResource(const char* name, LPCSTR shape) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> lock(g_resources_mutex);
    // Names are lowered here and in LoadCursor, so lookup ignores case; registering a name again
    // replaces its shape.
    CursorResources()[ascii::Lowered(name)] =
        static_cast<int>(reinterpret_cast<std::uintptr_t>(shape));
}

int CursorShape(HCURSOR cursor) {
    return static_cast<int>(cursor);
}

bool SetClassCursor(HWND hwnd) {
    HCURSOR cursor;
    {
        auto lock = LockKernel();
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr || w->cls->cursor == 0) return false;
        cursor = w->cls->cursor;
    }
    // SetCursor takes the kernel lock itself and calls the display, so the class cursor is copied
    // out and the lock left first.
    SetCursor(cursor);
    return true;
}

}  // namespace host

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
    {
        auto lock = host::LockKernel();
        if (host::FindWindowLocked(hwnd) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        host::CaretRecord& c = host::Caret();
        // The blink time sits outside `state`, so it carries over from one caret to the next.
        c.state = host::CaretState{hwnd, width > 0 ? width : 1, height > 0 ? height : 1,
                                   POINT{0, 0}, false};
        c.hides = 1;
    }
    host::CurrentDisplay().CaretChanged();
    return TRUE;
}

BOOL DestroyCaret() {
    {
        auto lock = host::LockKernel();
        if (host::Caret().state.hwnd == 0) return FALSE;
        host::Caret().state = host::CaretState{};
    }
    host::CurrentDisplay().CaretChanged();
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    return host::ChangeCaret(hwnd, [](host::CaretRecord& c) {
        // Stops at 0, so extra calls are not saved up. After creation (1), one HideCaret makes 2,
        // and two ShowCaret calls bring it to 0 and show the caret.
        if (c.hides > 0) --c.hides;
    });
}

BOOL HideCaret(HWND hwnd) {
    return host::ChangeCaret(hwnd, [](host::CaretRecord& c) { ++c.hides; });
}

BOOL SetCaretPos(int x, int y) {
    return host::ChangeCaret(0, [&](host::CaretRecord& c) { c.state.pos = POINT{x, y}; });
}

BOOL GetCaretPos(POINT* point) {
    if (point == nullptr) return FALSE;
    auto lock = host::LockKernel();
    if (host::Caret().state.hwnd == 0) return FALSE;
    *point = host::Caret().state.pos;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    auto lock = host::LockKernel();
    return host::Caret().blink;
}

BOOL SetCaretBlinkTime(UINT milliseconds) {
    auto lock = host::LockKernel();
    host::Caret().blink = milliseconds;
    return TRUE;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    // A value this small is a number packed into the pointer by MAKEINTRESOURCE and must not be
    // read as a string.
    if (id <= 0xFFFF) {
        if (instance == 0 && host::IsSystemCursor(id)) return static_cast<HCURSOR>(id);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::lock_guard<std::mutex> lock(host::g_resources_mutex);
    auto it = host::CursorResources().find(ascii::Lowered(name));
    if (it == host::CursorResources().end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    return static_cast<HCURSOR>(it->second);
}

HICON LoadIcon(HINSTANCE, LPCSTR) {
    return 32512;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        auto lock = host::LockKernel();
        old = host::g_cursor;
        host::g_cursor = cursor;
    }
    // Setting the same cursor again, as repeated mouse moves do, costs no display update.
    if (old != cursor) host::CurrentDisplay().CursorChanged();
    return old;
}

HCURSOR GetCursor() {
    auto lock = host::LockKernel();
    return host::g_cursor;
}
