/*
 * Keeps the process's kernel handles and the lock that guards them. The table holds shared
 * pointers, while each object counts its open handles separately, which tells CloseHandle when the
 * last one has gone. Functions ending in Locked rely on the caller's lock; AddHandle,
 * ResolveHandle and CloseHandle take it themselves, and would deadlock if called with it held,
 * since std::mutex is not recursive.
 */
#include "host/kernel/kernel_object.h"

#include "host/base/handle_table.h"
#include "host/kernel/last_error.h"

#include <algorithm>
#include <cassert>

namespace host {
namespace {

struct Kernel {
    std::mutex lock;  // the kernel lock
    HandleTable<std::shared_ptr<KernelObject>> handles{HandleKind::kKernelObject};
};

// Never destroyed: detached threads may still use the kernel while the
// process exits.
Kernel& TheKernel() {
    static Kernel* kernel = new Kernel;
    return *kernel;
}

}  // namespace

void KernelObject::RemoveWaiter(WaitState* w) {
    // Only a registered waiter is removed (once for each time it was added).
    auto it = std::find(waiters_.begin(), waiters_.end(), w);
    assert(it != waiters_.end());
    // With NDEBUG the assert is gone, and erasing end() would be undefined.
    if (it != waiters_.end()) waiters_.erase(it);
}

void KernelObject::AdjustHandles(int delta) {
    open_handles_ += delta;
    assert(open_handles_ >= 0);
}

void KernelObject::WakeAll() {
    // Waking leaves the list as it is; entries go only through RemoveWaiter.
    for (WaitState* w : waiters_)
        w->cv.notify_all();
}

std::unique_lock<std::mutex> LockKernel() {
    return std::unique_lock<std::mutex>(TheKernel().lock);
}

HANDLE AddHandleLocked(std::shared_ptr<KernelObject> object) {
    assert(object != nullptr);
    // Taken before the move empties the pointer; used below only once the table holds the object.
    KernelObject& o = *object;
    const HANDLE h = TheKernel().handles.Add(std::move(object));
    if (h == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    o.AdjustHandles(1);
    return h;
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    auto lock = LockKernel();
    return AddHandleLocked(std::move(object));
}

std::shared_ptr<KernelObject> ResolveAnyHandleLocked(HANDLE handle) {
    std::shared_ptr<KernelObject>* o = TheKernel().handles.Find(handle);
    if (o == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The copy is made under the lock and keeps the object alive even if its handle is closed
    // afterwards.
    return *o;
}

std::shared_ptr<KernelObject> ResolveHandleLocked(HANDLE handle, ObjectKind kind) {
    std::shared_ptr<KernelObject>* o = TheKernel().handles.Find(handle);
    // ResolveHandleAs casts statically on the strength of this check.
    if (o == nullptr || (*o)->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return *o;
}

std::shared_ptr<KernelObject> ResolveHandle(HANDLE handle, ObjectKind kind) {
    auto lock = LockKernel();
    return ResolveHandleLocked(handle, kind);
}

}  // namespace host

BOOL CloseHandle(HANDLE handle) {
    // Declared outside the locked block so that OnLastHandleClosed, and a destructor run by
    // dropping this reference, come after the unlock.
    std::shared_ptr<host::KernelObject> object;
    {
        auto lock = host::LockKernel();
        std::optional<std::shared_ptr<host::KernelObject>> freed =
            host::TheKernel().handles.Remove(handle);
        if (!freed) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(*freed);
        object->AdjustHandles(-1);
        if (object->open_handles() > 0) return TRUE;
    }
    return object->OnLastHandleClosed() ? TRUE : FALSE;
}
