/*
 * Reads and writes the values stored with a window, and reports which thread owns it. The four
 * window-word calls go through WindowWord, which holds the kernel lock across both the read and
 * the write, so no other thread can slip in between the old value and the new one. Its pointer
 * flag tells the Ptr forms from the LONG forms. Failure and a stored zero both come back as 0, and
 * only the last error tells them apart.
 */
#include "host/kernel/window_words.h"

#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/window_table.h"

#include <unistd.h>

#include <cstring>

namespace host {
namespace {

bool ReadExtra(const Window& w, int index, LONG* value) {
    // The sign is tested before the cast, which would turn a negative index into a huge one. With
    // a 4-byte LONG and 8 extra bytes, index 4 fits and index 5 fails, as 5 + 4 > 8.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG) > w.extra.size()) {
        return false;
    }
    // Copied as bytes because the index need not be aligned for a LONG.
    std::memcpy(value, w.extra.data() + index, sizeof(LONG));
    return true;
}

}  // namespace
}  // namespace host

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
    if (index >= 0) {
        LONG value;
        if (!host::ReadExtra(*w, index, &value)) {
            SetLastError(host::kErrorInvalidIndex);
            return false;
        }
        *old = value;
        // ReadExtra has already proved the range, so the write needs no check of its own.
        if (set != nullptr) {
            auto v = static_cast<LONG>(*set);
            std::memcpy(w->extra.data() + index, &v, sizeof v);
        }
        return true;
    }
    switch (index) {
        // Stored at full pointer width; the LONG forms see it cut down to a LONG.
        case GWL_USERDATA:
            *old = pointer ? w->user_data : static_cast<LONG>(w->user_data);
            if (set != nullptr) w->user_data = *set;
            return true;
        case GWL_STYLE:
            *old = static_cast<LONG>(w->style);
            // IsChild reads these bits, so changing WS_CHILD also changes how the parent and menu
            // fields are understood.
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
            // The old value is filled in by now, but returning false makes the caller's result 0.
            SetLastError(ERROR_ACCESS_DENIED);  // windows do not change parents here
            return false;
        case GWLP_WNDPROC:
            // A code pointer may not fit a LONG, so the LONG forms leave the switch and fail with
            // the index error.
            if (!pointer) break;
            *old = reinterpret_cast<LONG_PTR>(w->proc);
            if (set != nullptr) {
                // Null is refused because CallLocalWindowProc calls the stored procedure without
                // testing it.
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

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Written only on success. Windows in the table belong to this process, so its own id is the
    // answer.
    if (pid != nullptr) *pid = static_cast<DWORD>(getpid());
    return w->owner;
}
