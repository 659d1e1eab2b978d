/*
 * Adds messages to thread queues, reports what has arrived, and runs sent messages on behalf of
 * their senders. Posting appends, marks the arrival bits and wakes the thread; serving runs the
 * window procedure without the kernel lock, then marks the message done and wakes its sender.
 */
#include "host/kernel/thread_queue.h"

#include "host/kernel/clock.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/timers.h"
#include "host/kernel/window_table.h"

#include <cassert>
#include <new>

namespace host {

bool PostToThreadLocked(ThreadState& thread, const MSG& msg) {
    assert(thread.queue);  // callers check that the thread still takes messages
    try {
        thread.queue->posted.push_back(msg);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    // Set only after the append succeeded and before the wake-up, so a woken thread finds both
    // message and bits.
    thread.queue->new_bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    thread.wait.cv.notify_all();
    return true;
}

DWORD PendingInputLocked(ThreadState& thread, DWORD mask) {
    if (!thread.queue) return 0;
    DWORD bits = thread.queue->new_bits;
    // Read from the queue itself, so this bit stays on until the last sent message is taken.
    if (!thread.queue->sent.empty()) bits |= QS_SENDMESSAGE;
    if ((mask & QS_TIMER) != 0 && TimerBecameDueLocked(thread.id, thread.queue->last_look)) {
        bits |= QS_TIMER;
    }
    return bits & mask;
}

bool ServeSentMessage(ThreadState& thread, std::unique_lock<std::mutex>& lock) {
    assert(lock.owns_lock());
    if (!thread.queue || thread.queue->sent.empty()) return false;
    std::shared_ptr<SentMessage> sent = std::move(thread.queue->sent.front());
    // Removed before the lock is released, so neither a nested serve inside the procedure nor the
    // thread's end handles it a second time.
    thread.queue->sent.pop_front();
    // Only a served message, or its server's end, answers it.
    assert(sent != nullptr && !sent->done);
    // The sender is answered however the procedure leaves: a procedure that
    // ends its thread (ExitThread unwinds through here) answers 0, rather
    // than leaving the sender waiting for ever.
    struct Answer {
        SentMessage& sent;
        std::unique_lock<std::mutex>& lock;
        LRESULT result = 0;
        ~Answer() {
            // The procedure ran unlocked; relocking protects the answer and gives the caller its
            // lock back, also during unwinding.
            if (!lock.owns_lock()) lock.lock();
            sent.result = result;
            sent.done = true;
            if (sent.sender != nullptr) sent.sender->wait.cv.notify_all();
        }
    } answer{*sent, lock};
    lock.unlock();
    answer.result = CallLocalWindowProc(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    return true;
}

bool PostToCurrentThread(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Must precede LockKernel: making the thread's record takes that lock itself.
    ThreadState& me = CurrentThreadState();
    auto lock = LockKernel();
    try {
        EnsureQueueLocked(me);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    return PostToThreadLocked(me, MSG{0, msg, wParam, lParam, GetTickCount(), POINT{0, 0}});
}

bool PostToWindowOwnerLocked(DWORD owner, const MSG& msg) {
    ThreadState* thread = FindThreadStateLocked(owner);
    if (thread == nullptr || !thread->queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return PostToThreadLocked(*thread, msg);
}

}  // namespace host
