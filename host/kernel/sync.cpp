/*
 * Implements the waitable objects on top of kernel handles, and maps critical sections,
 * interlocked counters and Sleep onto the standard library and atomic builtins. Creates of the
 * three object kinds go through CreateObject and opens through OpenObject; both consult one name
 * table, which the last close of a named object tidies up. Claim and release hooks run with the
 * table's lock held but the kernel lock free. Signal state, owner and counts change under the
 * kernel lock: Acquire relies on IsSignalledFor having been true under that same lock, and changes
 * that can free a waiter end in WakeWaiters.
 */
#include "host/kernel/sync.h"

#include "host/kernel/kernel_hooks.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/thread_state.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <map>
#include <new>
#include <string>
#include <thread>

namespace host {
namespace {

// Names of events, mutexes and semaphores within the process.
struct NameTable {
    std::mutex lock;  // serialises named creations and last closes; taken before the kernel lock
    // Weak, so a listed name does not keep its object alive; an entry may therefore be expired, or
    // point to an object with no open handle, and lookups treat both as absent.
    std::map<std::string, std::weak_ptr<KernelObject>> names;  // kernel lock as well
    // Called with NameTable::lock held, so a hook that creates, opens or closes a named object
    // here would deadlock.
    NamedObjectHooks hooks;                                    // NameTable::lock
};

// Allocated once and not destroyed, so a handle closed during process exit still finds the table.
NameTable& Names() {
    static auto* names = new NameTable;
    return *names;
}

// The part every named object shares: its name and whether this process
// claimed it through the hook.
class NamedObject : public KernelObject {
  public:
    using KernelObject::KernelObject;
    std::string name;
    bool claimed = false;  // NameTable::lock

    // Takes both locks itself, so the caller must hold neither. Unnamed objects have nothing to
    // undo and leave at once.
    bool OnLastHandleClosed() override {
        if (name.empty()) return true;
        NameTable& t = Names();
        std::lock_guard<std::mutex> names_lock(t.lock);
        {
            auto lock = LockKernel();
            if (open_handles() > 0) return true;  // reopened meanwhile
            auto it = t.names.find(name);
            if (it != t.names.end()) {
                auto held = it->second.lock();
                // A create may already have put a new object under this name; the identity check
                // leaves that newer entry in place.
                if (held && held.get() == this) t.names.erase(it);
            }
        }
        // CreateObject clears `claimed` when it has released the claim on behalf of a closing
        // object, so the claim is not let go twice, which would drop the one its successor has
        // just made.
        if (claimed && t.hooks.release != nullptr) t.hooks.release(kind(), name);
        claimed = false;
        return true;
    }
};

// An event whose signal either stays until reset (manual) or is used up by the first successful
// Acquire.
class EventObject : public NamedObject {
  public:
    EventObject(bool manual, bool state)
        : NamedObject(ObjectKind::kEvent), manual_(manual), signalled_(state) {}
    bool IsSignalledFor(DWORD) const override { return signalled_; }
    // The result tells whether the object was abandoned, which only a mutex can be, hence false
    // here.
    bool Acquire(DWORD) override {
        if (!manual_) signalled_ = false;
        return false;
    }
    void Set(bool state) {
        signalled_ = state;
        if (state) WakeWaiters(*this);
    }

  private:
    bool manual_;
    bool signalled_;
};

// Ownership counts recursion: three Acquires by one thread give count_ 3 and a single entry in its
// owned_mutexes, and only the third Release frees the mutex and wakes waiters.
class MutexObject : public NamedObject, public std::enable_shared_from_this<MutexObject> {
  public:
    MutexObject() : NamedObject(ObjectKind::kMutex) {}
    bool IsSignalledFor(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
    bool Acquire(DWORD tid) override {
        assert(owner_ == 0 || owner_ == tid);  // only a signalled mutex is acquired
        // Abandonment is reported once, to the next thread that acquires the mutex, and then
        // forgotten.
        bool was_abandoned = abandoned_;
        abandoned_ = false;
        if (owner_ == 0) {
            owner_ = tid;
            if (ThreadState* owner = FindThreadStateLocked(tid)) {
                // A weak reference, so being owned does not keep a mutex alive once its handles
                // are gone. The entry is how the owner's end reaches OnOwnerEnded.
                owner->owned_mutexes.push_back(weak_from_this());
            }
        }
        ++count_;
        return was_abandoned;
    }
    bool Release(DWORD tid) {
        if (owner_ != tid || count_ == 0) return false;
        if (--count_ == 0) {
            owner_ = 0;
            if (ThreadState* owner = FindThreadStateLocked(tid)) ForgetOwner(*owner);
            WakeWaiters(*this);
        }
        return true;
    }
    // Runs from the end-of-thread work with the kernel lock held. Drops the whole recursion depth
    // at once, since the ended thread can no longer release it; the owner check ignores a mutex
    // that this thread does not hold.
    void OnOwnerEnded(DWORD tid) override {
        if (owner_ != tid) return;
        owner_ = 0;
        count_ = 0;
        abandoned_ = true;
        WakeWaiters(*this);
    }

  private:
    void ForgetOwner(ThreadState& me) {
        auto& owned = me.owned_mutexes;
        for (auto it = owned.begin(); it != owned.end(); ++it) {
            auto m = it->lock();
            if (!m || m.get() == this) {
                owned.erase(it);
                return;
            }
        }
    }
    DWORD owner_ = 0;         // owning thread id, 0 when free
    unsigned count_ = 0;      // recursion depth of the owner
    bool abandoned_ = false;  // the owner ended while holding it
};

// Keeps 0 <= count_ <= max_; each Acquire takes one unit.
class SemaphoreObject : public NamedObject {
  public:
    SemaphoreObject(LONG initial, LONG maximum)
        : NamedObject(ObjectKind::kSemaphore), count_(initial), max_(maximum) {
        assert(0 <= initial && initial <= maximum);
    }
    bool IsSignalledFor(DWORD) const override { return count_ > 0; }
    bool Acquire(DWORD) override {
        assert(count_ > 0);  // only a signalled semaphore is acquired
        --count_;
        return false;
    }
    bool Release(LONG n, LONG* previous) {
        // Compares with the room left instead of adding first, so a huge n cannot overflow. With
        // max_ 5 and count_ 3 the room is 2: n = 2 brings the count to 5, n = 3 is refused with
        // count_ and *previous untouched.
        if (n <= 0 || n > max_ - count_) return false;
        if (previous != nullptr) *previous = count_;
        count_ += n;
        assert(count_ <= max_);
        WakeWaiters(*this);
        return true;
    }

  private:
    LONG count_;
    LONG max_;
};

// Makes a new object through `make`, or returns another handle to the live one of that name.
// NameTable::lock is held from lookup to insertion, so two creates of one name cannot both make an
// object; the kernel lock is dropped in between, while the hook and `make` run.
template <class Make>
HANDLE CreateObject(ObjectKind kind, LPCSTR name, Make make) {
    try {
        if (name == nullptr || name[0] == '\0') {
            std::shared_ptr<KernelObject> object = make();
            HANDLE h = AddHandle(std::move(object));
            if (h != 0) SetLastError(ERROR_SUCCESS);
            return h;
        }
        NameTable& t = Names();
        std::lock_guard<std::mutex> names_lock(t.lock);
        std::shared_ptr<NamedObject> closing;  // its last handle closed, its claim not yet let go
        {
            auto lock = LockKernel();
            auto it = t.names.find(name);
            if (it != t.names.end()) {
                // The cast holds because only NamedObjects are ever put into the table.
                auto existing = std::static_pointer_cast<NamedObject>(it->second.lock());
                if (existing && existing->open_handles() > 0) {
                    if (existing->kind() != kind) {
                        SetLastError(ERROR_INVALID_HANDLE);
                        return 0;
                    }
                    HANDLE h = AddHandleLocked(existing);
                    if (h != 0) SetLastError(ERROR_ALREADY_EXISTS);
                    return h;
                }
                closing = std::move(existing);
            }
        }
        // A close racing with this create: let its claim go first, or the
        // hook would find the name held, by this very process.
        if (closing && closing->claimed) {
            // Cleared first, so that the pending OnLastHandleClosed, which is waiting for
            // NameTable::lock, does not release the claim made below.
            closing->claimed = false;
            if (t.hooks.release != nullptr) t.hooks.release(closing->kind(), closing->name);
        }
        NameClaim claim = NameClaim::kClaimed;
        bool hooked = t.hooks.claim != nullptr;
        if (hooked) {
            claim = t.hooks.claim(kind, name);
            // No last error is set here; the caller sees whatever the hook left.
            if (claim == NameClaim::kFailed) return 0;
        }
        std::shared_ptr<NamedObject> object = make();
        object->name = name;
        // Without a hook `claim` stays kClaimed, yet nothing was claimed, so `hooked` must be
        // tested too or a later close would release a claim never made.
        object->claimed = hooked && claim == NameClaim::kClaimed;
        HANDLE h;
        {
            auto lock = LockKernel();
            h = AddHandleLocked(object);
            // Listed only once a handle exists, under the same kernel lock, so lookups do not
            // mistake the new object for a closing one.
            if (h != 0) t.names[name] = object;
        }
        if (h == 0) {
            if (object->claimed && t.hooks.release != nullptr) t.hooks.release(kind, name);
            object->claimed = false;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // A name held elsewhere still yields a new object in this process, but reports
        // ERROR_ALREADY_EXISTS; CreateMutex relies on that to withhold ownership.
        SetLastError(claim == NameClaim::kHeldElsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return h;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Finds only names in this process's table; the claim hook is not asked. An object with no open
// handle left counts as missing even while its close is still under way.
HANDLE OpenObject(ObjectKind kind, LPCSTR name) {
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    NameTable& t = Names();
    std::lock_guard<std::mutex> names_lock(t.lock);
    auto lock = LockKernel();
    auto it = t.names.find(name);
    std::shared_ptr<KernelObject> existing;
    if (it != t.names.end()) existing = it->second.lock();
    if (!existing || existing->open_handles() == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (existing->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return AddHandleLocked(existing);
}

}  // namespace

// The hooks are read at each create and last close, so a name claimed before this call is released
// through the new hooks.
void SetNamedObjectHooks(const NamedObjectHooks& hooks) {
    NameTable& t = Names();
    std::lock_guard<std::mutex> names_lock(t.lock);
    t.hooks = hooks;
}

}  // namespace host

using host::ObjectKind;

HANDLE CreateEvent(void*, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    return host::CreateObject(ObjectKind::kEvent, name, [&] {
        return std::make_shared<host::EventObject>(manual_reset != FALSE, initial_state != FALSE);
    });
}

HANDLE OpenEvent(DWORD, BOOL, LPCSTR name) {
    return host::OpenObject(ObjectKind::kEvent, name);
}

namespace {
// Shared body of SetEvent and ResetEvent: the handle is resolved and the state changed under one
// hold of the kernel lock.
BOOL SetEventState(HANDLE event, bool state) {
    auto lock = host::LockKernel();
    auto e = host::ResolveHandleAsLocked<host::EventObject>(event, ObjectKind::kEvent);
    if (!e) return FALSE;
    e->Set(state);
    return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE event) {
    return SetEventState(event, true);
}

BOOL ResetEvent(HANDLE event) {
    return SetEventState(event, false);
}

HANDLE CreateMutex(void*, BOOL initial_owner, LPCSTR name) {
    // Fetched before the kernel lock is taken, because a thread's first call registers its record
    // under that same lock.
    DWORD me = host::CurrentThreadState().id;
    bool created_here = false;
    HANDLE h = host::CreateObject(ObjectKind::kMutex, name, [&] {
        created_here = true;
        return std::make_shared<host::MutexObject>();
    });
    // The platform gives ownership only to the creator of a new mutex.
    if (h != 0 && initial_owner != FALSE && created_here && GetLastError() == ERROR_SUCCESS) {
        auto lock = host::LockKernel();
        auto m = host::ResolveHandleAsLocked<host::MutexObject>(h, ObjectKind::kMutex);
        // The handle is already visible by name, so another thread may have taken the mutex since
        // the create; the check keeps Acquire's assertion from failing.
        if (m && m->IsSignalledFor(me)) m->Acquire(me);
        SetLastError(ERROR_SUCCESS);
    }
    return h;
}

HANDLE OpenMutex(DWORD, BOOL, LPCSTR name) {
    return host::OpenObject(ObjectKind::kMutex, name);
}

BOOL ReleaseMutex(HANDLE mutex) {
    DWORD me = host::CurrentThreadState().id;
    auto lock = host::LockKernel();
    auto m = host::ResolveHandleAsLocked<host::MutexObject>(mutex, ObjectKind::kMutex);
    if (!m) return FALSE;
    if (!m->Release(me)) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateSemaphore(void*, LONG initial, LONG maximum, LPCSTR name) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return host::CreateObject(ObjectKind::kSemaphore, name, [&] {
        return std::make_shared<host::SemaphoreObject>(initial, maximum);
    });
}

HANDLE OpenSemaphore(DWORD, BOOL, LPCSTR name) {
    return host::OpenObject(ObjectKind::kSemaphore, name);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release, LONG* previous) {
    auto lock = host::LockKernel();
    auto s = host::ResolveHandleAsLocked<host::SemaphoreObject>(semaphore, ObjectKind::kSemaphore);
    if (!s) return FALSE;
    // Tested here so that a refusal by Release can only mean the maximum would be passed.
    if (release <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!s->Release(release, previous)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}

// Nothing to do: the recursive_mutex member is set up by the structure's own constructor and torn
// down by its destructor.
void InitializeCriticalSection(CRITICAL_SECTION*) {}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
    cs->mutex.lock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    return cs->mutex.try_lock() ? TRUE : FALSE;
}

// Must run on the owning thread, once for each successful enter; unlocking a mutex the thread does
// not own is undefined.
void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    cs->mutex.unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION*) {}

LONG InterlockedIncrement(volatile LONG* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(volatile LONG* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the current value into `comparand`; on a match it already
    // equals the old value. Either way it ends up as the value to return: with *target 5,
    // comparand 5 stores `exchange` and returns 5, comparand 4 stores nothing and returns 5.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    // Looped, because INFINITE taken as a plain number of milliseconds would end after about 49
    // days.
    if (milliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
