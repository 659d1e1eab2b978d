// Kernel objects and the process's handle table.
//
// Every waitable thing (event, mutex, semaphore, thread, and kinds that other
// modules add, such as processes and files) is a KernelObject. A HANDLE is a
// handle of the one process-wide table of kind HandleKind::kKernelObject
// (handle_table.h: slot, generation and kind in 32 bits, never 0, never
// negative, so never INVALID_HANDLE_VALUE). A closed handle's slot gets a
// new generation, so a stale handle fails with ERROR_INVALID_HANDLE instead
// of reaching a newer object; a handle of another table, or of an object of
// another kind than the call wants, fails the same way.
//
// All kernel state (objects, handle table, message queues, timers, windows)
// is guarded by one kernel lock. That lock is never held while the system's
// code runs (window procedures, timer procedures, thread functions, hooks).
//
// A module that adds a kind of waitable object derives from KernelObject,
// registers an instance with AddHandle, and after changing the state that
// IsSignalledFor reads (under LockKernel) calls WakeWaiters. Example: a
// process object whose watcher thread, when the child ends, takes the lock,
// records the exit code, sets its "ended" flag and calls WakeWaiters.
#pragma once

#include "host/base/win_types.h"

#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

enum class ObjectKind : std::uint8_t {
    kEvent,
    kMutex,
    kSemaphore,
    kThread,
    kProcess,
    kFile,   // open files and directories (files.h)
    kOther,  // kinds that only their own module tells apart
};

// The wake-up point of one thread: every wait of the thread (objects,
// messages, sent messages, timers) sleeps on this one condition variable.
struct WaitState {
    std::condition_variable cv;
};

class KernelObject {
  public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind kind() const { return kind_; }

    // Kernel lock held: whether a wait by thread `tid` would be satisfied now.
    virtual bool IsSignalledFor(DWORD tid) const = 0;
    // Kernel lock held, only after IsSignalledFor(tid) was true: takes the
    // object for the waiter (resets an automatic event, counts a semaphore
    // down, owns a mutex). Returns true when the object was abandoned.
    virtual bool Acquire(DWORD tid) {
        (void)tid;
        return false;
    }
    // Kernel lock held: thread `tid`, which listed the object among those it
    // owns (ThreadState::owned_mutexes), ended; a mutex it still owns
    // becomes abandoned.
    virtual void OnOwnerEnded(DWORD tid) { (void)tid; }
    // Kernel lock NOT held: the last handle to the object has just closed.
    // False, with the error code set, when letting the object go failed
    // (CloseHandle then gives FALSE; the handle is closed all the same).
    virtual bool OnLastHandleClosed() { return true; }

    // Kernel lock held. Used by the wait functions and CloseHandle.
    int open_handles() const { return open_handles_; }
    void AddWaiter(WaitState* w) {
        assert(w != nullptr);
        waiters_.push_back(w);
    }
    void RemoveWaiter(WaitState* w);
    void WakeAll();
    void AdjustHandles(int delta);

  private:
    ObjectKind kind_;
    int open_handles_ = 0;             // handles in the table naming this object
    std::vector<WaitState*> waiters_;  // threads sleeping in a wait on it
};

// The one kernel lock. Take it to read or change any object's state.
std::unique_lock<std::mutex> LockKernel();

// Registers `object` under a new handle (kernel lock NOT held). Returns the
// handle, or 0 with ERROR_NOT_ENOUGH_MEMORY when the table is full.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// Same, kernel lock held by the caller.
HANDLE AddHandleLocked(std::shared_ptr<KernelObject> object);

// The object a handle names, when it is open and of `kind`; otherwise null
// with ERROR_INVALID_HANDLE. The Locked form expects the kernel lock held.
std::shared_ptr<KernelObject> ResolveHandle(HANDLE handle, ObjectKind kind);
std::shared_ptr<KernelObject> ResolveHandleLocked(HANDLE handle, ObjectKind kind);
// Any kind; null with ERROR_INVALID_HANDLE when not open. Kernel lock held.
std::shared_ptr<KernelObject> ResolveAnyHandleLocked(HANDLE handle);

template <class T>
std::shared_ptr<T> ResolveHandleAs(HANDLE handle, ObjectKind kind) {
    return std::static_pointer_cast<T>(ResolveHandle(handle, kind));
}
template <class T>
std::shared_ptr<T> ResolveHandleAsLocked(HANDLE handle, ObjectKind kind) {
    return std::static_pointer_cast<T>(ResolveHandleLocked(handle, kind));
}

// Kernel lock held: wakes every thread waiting on `object`, which then checks
// IsSignalledFor again. Call after any change that may signal it.
inline void WakeWaiters(KernelObject& object) {
    object.WakeAll();
}

}  // namespace host

// Closes a handle of any kind. FALSE with ERROR_INVALID_HANDLE when it is not
// open, or with the object's error when its last handle closed and letting it
// go failed (a file whose close reported an error). The object lives on while
// other handles, or a running thread, hold it.
BOOL CloseHandle(HANDLE handle);
