/*
 * Puts the calling thread to sleep until kernel objects are signalled, input arrives or time runs
 * out. The public calls are thin forms of WaitCore, which resolves the handles and then loops
 * under the kernel lock: it tests the objects, then the input, then the clock, and then sleeps on
 * the thread's own condition variable. After each wake-up it tests everything again, so a spurious
 * one costs only another turn.
 */
#include "host/kernel/wait.h"

#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/thread_queue.h"
#include "host/kernel/thread_state.h"
#include "host/kernel/timers.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <new>

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock's objects out of the wait on every exit.
struct Registration {
    std::vector<std::shared_ptr<KernelObject>>& objects;
    WaitState* state;
    bool active = false;
    void Add() {
        if (active) return;
        for (auto& o : objects)
            o->AddWaiter(state);
        active = true;
    }
    ~Registration() {
        if (!active) return;
        for (auto& o : objects)
            o->RemoveWaiter(state);
    }
};

DWORD FailWait(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

DWORD WaitCore(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds,
               bool with_messages, DWORD wake_mask) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !with_messages) ||
        (count > 0 && handles == nullptr)) {
        return FailWait(ERROR_INVALID_PARAMETER);
    }
    ThreadState& me = CurrentThreadState();
    const DWORD tid = me.id;
    const auto start = Clock::now();
    try {
        auto lock = LockKernel();
        std::vector<std::shared_ptr<KernelObject>> objects;
        objects.reserve(count);
        for (DWORD i = 0; i < count; ++i) {
            auto o = ResolveAnyHandleLocked(handles[i]);
            if (!o) return WAIT_FAILED;  // ERROR_INVALID_HANDLE set
            // Compares objects, not handles, so two handles to one object also count as a repeat.
            // Otherwise a semaphore with a count of 1 would pass both tests and then be taken
            // twice.
            if (wait_all && std::find(objects.begin(), objects.end(), o) != objects.end()) {
                return FailWait(ERROR_INVALID_PARAMETER);
            }
            objects.push_back(std::move(o));
        }
        assert(objects.size() == count);
        if (with_messages) EnsureQueueLocked(me);
        Registration registration{objects, &me.wait};
        for (;;) {
            // Without the count test an empty wait-all would succeed at once, as all_of is true
            // for no objects.
            if (wait_all && count > 0) {
                bool all = std::all_of(objects.begin(), objects.end(),
                                       [&](auto& o) { return o->IsSignalledFor(tid); });
                if (all) {
                    bool abandoned = false;
                    // Acquire stands on the left of the || so that it runs for each object; the
                    // other way round, the first abandoned mutex would keep the rest from being
                    // taken.
                    for (auto& o : objects)
                        abandoned = o->Acquire(tid) || abandoned;
                    return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
                }
            } else {
                for (DWORD i = 0; i < count; ++i) {
                    if (objects[i]->IsSignalledFor(tid)) {
                        return (objects[i]->Acquire(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                    }
                }
            }
            // Read before the input test: a timer falling due between the two still counts as
            // later than `now`, so the sleep below ends for it at once instead of passing it over.
            const auto now = Clock::now();
            if (with_messages && PendingInputLocked(me, wake_mask) != 0) {
                return WAIT_OBJECT_0 + count;
            }
            bool timed = milliseconds != INFINITE;
            // Counted from the start of the call, so wake-ups do not extend it: woken after 200 of
            // 500 ms, the wait sleeps at most 300 more.
            Clock::time_point wake_at = start + std::chrono::milliseconds(milliseconds);
            if (timed && now >= wake_at) return WAIT_TIMEOUT;
            if (with_messages && (wake_mask & QS_TIMER) != 0) {
                Clock::time_point due;
                if (NextTimerDueLocked(tid, now, &due) && (!timed || due < wake_at)) {
                    // Both variables are made anew each turn, so waking for a timer leads back to
                    // the input test and not to WAIT_TIMEOUT.
                    wake_at = due;
                    timed = true;
                }
            }
            // No signal given after the tests can be missed, as the lock stays held until the wait
            // itself releases it.
            registration.Add();
            if (timed) {
                me.wait.cv.wait_until(lock, wake_at);
            } else {
                me.wait.cv.wait(lock);
            }
        }
    } catch (const std::bad_alloc&) {
        return FailWait(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace
}  // namespace host

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return host::WaitCore(1, &handle, false, milliseconds, false, 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                             DWORD milliseconds) {
    return host::WaitCore(count, handles, wait_all != FALSE, milliseconds, false, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                DWORD milliseconds, DWORD wake_mask) {
    return host::WaitCore(count, handles, wait_all != FALSE, milliseconds, true, wake_mask);
}
