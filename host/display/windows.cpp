/*
 * Makes and ends this process's windows and gives the default answers to their messages. Creation
 * fills in a record and enters it in the kernel's window table under the kernel lock, then sends
 * the creation messages with the lock released, since a window procedure may call back into these
 * functions. Because of that, code after a message looks the window up again by its handle and
 * copes with its being gone. Destruction marks the record first, sends its messages while the
 * handle still works, and erases the record last.
 */
#include "host/display/windows.h"

#include "host/display/caret.h"
#include "host/display/display.h"
#include "host/display/focus.h"
#include "host/display/menus.h"
#include "host/display/paint.h"
#include "host/display/png_image.h"
#include "host/display/window_geometry.h"
#include "host/draw/surface.h"
#include "host/kernel/window_table.h"

#include "host/base/ascii.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/thread_state.h"
#include "host/kernel/timers.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace host {
namespace {

// Kernel lock held. The timers go by handle, so they can be killed after the record has left the
// table; this also catches timers set while the window was handling its last messages.
void EraseLocked(HWND hwnd) {
    EraseWindowLocked(hwnd);
    KillWindowTimersLocked(hwnd);
}

// Kernel lock held, when thread `tid` ends: its windows go, without messages.
void ForgetThreadWindowsLocked(DWORD tid) {
    // The handles are gathered first, so nothing is erased while the list of windows is being
    // walked.
    std::vector<HWND> mine;
    for (Window* w : AllWindowsLocked()) {
        if (w->owner == tid) mine.push_back(w->hwnd);
    }
    for (HWND h : mine)
        EraseLocked(h);
}

}  // namespace
}  // namespace host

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
        // Class names are looked up in lower case, so "Edit" and "EDIT" name the same class.
        std::string key = ascii::Lowered(class_name);
        auto lock = host::LockKernel();
        std::shared_ptr<host::WindowClass> cls = host::FindClassLocked(key);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return 0;
        }
        if (parent != 0 && host::FindWindowLocked(parent) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Tested under the same lock that later takes the serial, so no other thread can use up
        // the last one in between.
        if (host::WindowTableFullLocked()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        host::EnsureQueueLocked(me);
        host::AddThreadEndWorkLocked(host::ForgetThreadWindowsLocked);
        const DWORD serial = host::FreeWindowSerialLocked();
        auto w = std::make_shared<host::Window>();
        w->hwnd = host::MakeWindowHandle(host::OwnWindowProcessId(), serial);
        w->owner = me.id;
        // The shared pointer keeps the class alive for as long as the window refers to it.
        w->cls = cls;
        w->proc = cls->proc;
        w->extra.assign(static_cast<std::size_t>(cls->wnd_extra), 0);
        w->style = style;
        w->ex_style = ex_style;
        w->menu = menu;
        w->parent = parent;
        w->instance = instance;
        w->enabled = (style & WS_DISABLED) == 0;
        w->title = title != nullptr ? title : "";
        const bool is_child = (style & WS_CHILD) != 0;
        // Only x is tested, and y follows it whatever the caller gave; width and height pair up
        // likewise. This must come before the clamping, which would turn the CW_USEDEFAULT marker
        // into an ordinary number.
        if (x == CW_USEDEFAULT)
            x = is_child ? 0 : host::kDefaultX, y = is_child ? 0 : host::kDefaultY;
        if (width == CW_USEDEFAULT) width = host::kDefaultWidth, height = host::kDefaultHeight;
        width = std::clamp(width, 0, host::kMaxWindowSide);
        height = std::clamp(height, 0, host::kMaxWindowSide);
        x = std::clamp(x, -host::kMaxWindowOffset, host::kMaxWindowOffset);
        y = std::clamp(y, -host::kMaxWindowOffset, host::kMaxWindowOffset);
        // Right and bottom are exclusive: x 100, y 50, width 300 and height 200 give {100, 50,
        // 400, 250}.
        w->rect = RECT{x, y, x + width, y + height};
        w->normal_rect = w->rect;
        w->z = host::NextZLocked();
        w->surface =
            std::make_shared<host::Surface>(width, height, false, host::BackgroundPixel(*cls));
        // Born all invalid: its first paint fills its surface, shown or not.
        w->update = host::RectSet(RECT{0, 0, width, height});
        w->erase = true;
        host::AddWindowLocked(serial, w);
        hwnd = w->hwnd;
        // Copied out because the procedure is called after the lock is released, when the record
        // may no longer be touched.
        proc = w->proc;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // A top-level window of a class with a menu gets its own copy of it.
    if ((style & WS_CHILD) == 0 && menu == 0) {
        // The lock is taken twice, briefly, so that LoadMenu runs without it.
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
    // Carries the clamped place and size and the loaded menu, not the caller's raw arguments. It
    // lives on this stack, so the pointer is good only during the two creation messages.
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
    if (host::CallLocalWindowProc(hwnd, WM_CREATE, 0, cs_param) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    // Made visible only now, so a window refused by WM_CREATE is never shown.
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

// Marks the window under the lock, then sends the messages without it, children going between
// WM_DESTROY and WM_NCDESTROY.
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
        // Set before any message goes out: it stops a nested call from starting over, and the X11
        // display treats a window so marked as gone.
        w->destroying = true;
        w->visible = false;
        host::KillWindowTimersLocked(hwnd);
        for (host::Window* other : host::AllWindowsLocked()) {
            // Matches owned top-level windows as well as children, but only this thread's, as
            // another thread's would be refused.
            if (other->parent == hwnd && other->owner == me) children.push_back(other->hwnd);
        }
    }
    // Focus, activation and capture leave it before it goes; its owned
    // windows and children go with it.
    host::ForgetWindowFocus(hwnd);
    host::CurrentDisplay().WindowChanged(hwnd);
    host::CallLocalWindowProc(hwnd, WM_DESTROY, 0, 0);
    // A child already destroyed by a WM_DESTROY handler just fails the lookup here.
    for (HWND child : children)
        DestroyWindow(child);
    host::CallLocalWindowProc(hwnd, WM_NCDESTROY, 0, 0);
    host::DestroyCaretOf(hwnd);
    HMENU bar = 0;
    {
        auto lock = host::LockKernel();
        // Only a top-level window's menu is destroyed with it; a child's menu field holds its
        // control identifier. It must be read before the record is erased.
        if (host::Window* w = host::FindWindowLocked(hwnd); w != nullptr && !w->IsChild()) {
            bar = w->menu;
        }
        host::EraseLocked(hwnd);
    }
    if (bar != 0) DestroyMenu(bar);
    host::CurrentDisplay().WindowChanged(hwnd);
    return TRUE;
}

// Reached when a window procedure passes a message on, so a procedure that keeps
// WM_WINDOWPOSCHANGED to itself gets no WM_MOVE or WM_SIZE from here.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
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
            // The low word tells activation from deactivation; a minimized window is activated
            // without taking the focus.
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
            // The low four bits are masked off because the system may use them: 0xF063 still
            // counts as SC_CLOSE, 0xF060. Sending WM_CLOSE, not destroying at once, lets the
            // procedure refuse.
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
