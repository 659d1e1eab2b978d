#include "host/windows.h"

#include "host/ascii.h"
#include "host/clock.h"
#include "host/kernel_hooks.h"
#include "host/kernel_object.h"
#include "host/last_error.h"
#include "host/thread_state.h"
#include "host/timers.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {
namespace {

constexpr DWORD kPidBits = 22;
constexpr DWORD kPidMask = (1u << kPidBits) - 1;
constexpr DWORD kMaxSerial = 511;
constexpr int kMaxWndExtra = 40000;

struct WindowClass {
    std::string name;
    WNDPROC proc;
    UINT style;
    int wnd_extra;
    HINSTANCE instance;
    ATOM atom;
    int windows = 0;  // live windows of the class
};

struct Window {
    HWND hwnd = 0;
    DWORD owner = 0;  // thread id
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    std::vector<unsigned char> extra;  // the class's cbWndExtra bytes
    LONG_PTR user_data = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    HMENU menu = 0;  // a child's id
    HWND parent = 0;
    HINSTANCE instance = 0;
    bool visible = false;
    bool destroying = false;
};

struct WindowTable {
    std::unordered_map<DWORD, std::shared_ptr<Window>> by_serial;  // kernel lock
    DWORD last_serial = 0;
    std::map<std::string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
    ATOM next_atom = 0xC000;
};

WindowTable& Table() {
    static auto* table = new WindowTable;
    return *table;
}

std::atomic<BOOL (*)(HWND, UINT, WPARAM, LPARAM)> g_foreign_post{nullptr};
std::atomic<BOOL (*)(HWND)> g_foreign_is_window{nullptr};
std::atomic<LRESULT (*)(HWND, UINT, WPARAM, LPARAM)> g_foreign_send{nullptr};

std::string Lower(LPCSTR text) {
    return ascii::Lowered(text);
}

// Only a well-formed handle (bit 31 clear, a serial) of another process goes
// to the hooks; anything else is simply not a window.
bool IsForeign(HWND hwnd) {
    return (hwnd >> 31) == 0 && (hwnd >> kPidBits) != 0 &&
           WindowHandleProcessId(hwnd) != OwnWindowProcessId();
}

// Kernel lock held: a live local window, or null.
Window* FindLocked(HWND hwnd) {
    if (hwnd == 0 || (hwnd >> 31) != 0 || IsForeign(hwnd)) return nullptr;
    auto& by_serial = Table().by_serial;
    auto it = by_serial.find(hwnd >> kPidBits);
    if (it == by_serial.end() || it->second->hwnd != hwnd) return nullptr;
    return it->second.get();
}

void EraseLocked(HWND hwnd) {
    auto& by_serial = Table().by_serial;
    auto it = by_serial.find(hwnd >> kPidBits);
    if (it == by_serial.end() || it->second->hwnd != hwnd) return;
    --it->second->cls->windows;
    by_serial.erase(it);
    KillWindowTimersLocked(hwnd);
}

ATOM Register(LPCSTR name, WNDPROC proc, UINT style, int wnd_extra, HINSTANCE instance) {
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
        if (t.next_atom == 0) t.next_atom = 0xC000;
        t.classes[key] = std::make_shared<WindowClass>(
            WindowClass{name, proc, style, wnd_extra, instance, atom, 0});
        return atom;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

bool ReadExtra(const Window& w, int index, LONG* value) {
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG) > w.extra.size()) {
        return false;
    }
    std::memcpy(value, w.extra.data() + index, sizeof(LONG));
    return true;
}

}  // namespace

HWND MakeWindowHandle(DWORD pid, DWORD serial) {
    return ((serial & kMaxSerial) << kPidBits) | (pid & kPidMask);
}

DWORD WindowHandleProcessId(HWND hwnd) {
    return hwnd & kPidMask;
}

DWORD OwnWindowProcessId() {
    return static_cast<DWORD>(getpid()) & kPidMask;
}

DWORD WindowOwnerLocked(HWND hwnd) {
    Window* w = FindLocked(hwnd);
    return w == nullptr ? 0 : w->owner;
}

LRESULT CallLocalWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        auto lock = LockKernel();
        Window* w = FindLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = w->proc;
    }
    return proc(hwnd, msg, wParam, lParam);
}

void ForgetThreadWindowsLocked(DWORD tid) {
    std::vector<HWND> mine;
    for (auto& [serial, w] : Table().by_serial) {
        if (w->owner == tid) mine.push_back(w->hwnd);
    }
    for (HWND h : mine)
        EraseLocked(h);
}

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
                          wc->hInstance);
}

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return host::Register(wc->lpszClassName, wc->lpfnWndProc, wc->style, wc->cbWndExtra,
                          wc->hInstance);
}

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
        if (parent != 0 && host::FindLocked(parent) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (t.by_serial.size() >= host::kMaxSerial) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        host::EnsureQueueLocked(me);
        DWORD serial = t.last_serial;
        do {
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
        w->menu = menu;
        w->parent = parent;
        w->instance = instance;
        t.by_serial[serial] = w;
        t.last_serial = serial;
        ++cls->second->windows;
        hwnd = w->hwnd;
        proc = w->proc;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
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
    if ((style & WS_VISIBLE) != 0) {
        auto lock = host::LockKernel();
        if (host::Window* w = host::FindLocked(hwnd)) w->visible = true;
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    DWORD me = host::CurrentThreadState().id;
    std::vector<HWND> children;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindLocked(hwnd);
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
        host::KillWindowTimersLocked(hwnd);
        for (auto& [serial, other] : host::Table().by_serial) {
            if (other->parent == hwnd && other->owner == me) children.push_back(other->hwnd);
        }
    }
    host::CallLocalWindowProc(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : children)
        DestroyWindow(child);
    host::CallLocalWindowProc(hwnd, WM_NCDESTROY, 0, 0);
    auto lock = host::LockKernel();
    host::EraseLocked(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (host::IsForeign(hwnd)) {
        auto hook = host::g_foreign_is_window.load();
        return hook != nullptr && hook(hwnd) != FALSE ? TRUE : FALSE;
    }
    auto lock = host::LockKernel();
    return host::FindLocked(hwnd) != nullptr ? TRUE : FALSE;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        default:
            return 0;
    }
}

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
    host::Window* w = host::FindLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->owner == me.id) {
        WNDPROC proc = w->proc;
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
            if (!lock.owns_lock()) lock.lock();
            sent.sender = nullptr;
        }
    } forget{*sent, lock};
    while (!sent->done) {
        if (host::ServeSentMessage(me, lock)) continue;
        me.wait.cv.wait(lock);
    }
    return sent->result;
}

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
    host::Window* w = host::FindLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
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
            if (!pointer) break;
            *old = reinterpret_cast<LONG_PTR>(w->proc);
            if (set != nullptr) {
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

LONG GetWindowLong(HWND hwnd, int index) {
    LONG_PTR old = 0;
    return WindowWord(hwnd, index, false, nullptr, &old) ? static_cast<LONG>(old) : 0;
}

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

BOOL ShowWindow(HWND hwnd, int command) {
    bool show = command != SW_HIDE;
    bool was;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        was = w->visible;
        w->visible = show;
    }
    if (was != show) SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    return was ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    auto lock = host::LockKernel();
    if (host::FindLocked(hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
    auto lock = host::LockKernel();
    for (int depth = 0; depth < 1000; ++depth) {
        host::Window* w = host::FindLocked(hwnd);
        if (w == nullptr || !w->visible) return FALSE;
        if (w->parent == 0) return TRUE;
        hwnd = w->parent;
    }
    return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
    auto lock = host::LockKernel();
    host::Window* w = host::FindLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (pid != nullptr) *pid = static_cast<DWORD>(getpid());
    return w->owner;
}
