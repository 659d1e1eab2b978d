// Hooks through which the cross-process part of host/ joins the kernel.
//
// 1. New kinds of waitable objects: derive from host::KernelObject, register
//    with host::AddHandle, signal with host::WakeWaiters (kernel_object.h).
//    WaitForSingleObject, WaitForMultipleObjects, MsgWaitForMultipleObjects
//    and CloseHandle then work on them like on events.
// 2. Named events, mutexes and semaphores: the claim hook is asked when this
//    process creates a name that it does not hold yet, the release hook when
//    the last handle of a name it claimed closes.
// 3. Windows of other processes: a window handle whose process id is not ours
//    goes to these hooks from PostMessage, IsWindow and SendMessage. Without
//    hooks those calls fail with ERROR_INVALID_WINDOW_HANDLE (IsWindow: FALSE).
//    A listener thread that receives a message for one of our windows simply
//    calls PostMessage, which may be called from any thread.
//
// Hooks are set once at start-up (or by tests) and may be called from any
// thread. None is called under the kernel lock. The named-object hooks run
// while named creations are serialised: they must not create, open or close
// named objects themselves.
#pragma once

#include "host/kernel/kernel_object.h"

#include <string_view>

namespace host {

enum class NameClaim {
    kClaimed,        // this process now holds the name
    kHeldElsewhere,  // another process holds it: the create still returns a
                     // handle (to an object of this process) with ERROR_ALREADY_EXISTS
    kFailed,         // the create fails with the hook's last error
};

struct NamedObjectHooks {
    // Creations of named objects are serialised while it runs.
    NameClaim (*claim)(ObjectKind kind, std::string_view name) = nullptr;
    // Called once for every name that claim returned kClaimed for.
    void (*release)(ObjectKind kind, std::string_view name) = nullptr;
};
// Installs the hooks; a default-made NamedObjectHooks removes them.
void SetNamedObjectHooks(const NamedObjectHooks& hooks);

struct ForeignWindowHooks {
    // Delivers a post to another process's window; FALSE with a last error.
    BOOL (*post)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = nullptr;
    // Whether another process's window exists.
    BOOL (*is_window)(HWND hwnd) = nullptr;
    // May stay null: SendMessage to another process then fails (0,
    // ERROR_INVALID_WINDOW_HANDLE).
    LRESULT (*send)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = nullptr;
};
// Installs the hooks; a default-made ForeignWindowHooks removes them.
void SetForeignWindowHooks(const ForeignWindowHooks& hooks);

}  // namespace host
