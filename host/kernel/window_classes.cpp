/*
 * Keeps the process's window classes in one table under the kernel lock, keyed by lower-case name.
 * Both public register calls unpack their structure into Register, which checks the values,
 * refuses a name in use and gives out the next atom. Lookups hand out shared pointers, so a class
 * removed by UnregisterClass lives on for whoever still holds it.
 */
#include "host/kernel/window_classes.h"

#include "host/base/ascii.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"

#include <map>
#include <new>

namespace host {
namespace {

// Inclusive: 40000 extra bytes are accepted, 40001 fail with ERROR_INVALID_PARAMETER.
constexpr int kMaxWndExtra = 40000;

// The classes by lower-case name, and the atom the next one gets. Kernel lock.
struct ClassTable {
    std::map<std::string, std::shared_ptr<WindowClass>> by_name;
    ATOM next_atom = 0xC000;
};

ClassTable& Classes() {
    // Never destroyed, so lookups from threads still running at process exit keep working.
    static auto* table = new ClassTable;
    return *table;
}

ATOM Register(LPCSTR name, WNDPROC proc, UINT style, int wnd_extra, HINSTANCE instance,
              HCURSOR cursor, HBRUSH background, LPCSTR menu_name) {
    if (name == nullptr || name[0] == '\0' || proc == nullptr || wnd_extra < 0 ||
        wnd_extra > kMaxWndExtra) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::string key = ascii::Lowered(name);
        auto lock = LockKernel();
        ClassTable& t = Classes();
        if (t.by_name.count(key) != 0) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
        ATOM atom = t.next_atom++;
        // An atom of 0 means failure to the caller, so a counter that wraps to 0 starts again at
        // 0xC000.
        if (t.next_atom == 0) t.next_atom = 0xC000;
        // The right side is evaluated before operator[] adds the key, so a failed allocation
        // leaves no null entry behind.
        t.by_name[key] = std::make_shared<WindowClass>(
            WindowClass{name, proc, style, wnd_extra, instance, atom, 0, cursor, background,
                        menu_name != nullptr ? std::string(menu_name) : std::string()});
        return atom;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

}  // namespace

// The name is not lowered here: "Button" finds nothing even when the class is stored as "button".
std::shared_ptr<WindowClass> FindClassLocked(const std::string& lower_name) {
    auto& by_name = Classes().by_name;
    auto it = by_name.find(lower_name);
    return it == by_name.end() ? nullptr : it->second;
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

// The instance handle plays no part; the name alone picks the class.
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE) {
    if (class_name == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    std::string key = ascii::Lowered(class_name);
    auto lock = host::LockKernel();
    auto& classes = host::Classes().by_name;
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
