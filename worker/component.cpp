/*
 * Runs the shared life of a component's thread, from the start handshake through the message loop
 * to the final drain. Start returns success only after ThreadBody has set the named event; from
 * then on Loop hands posted work to OnWork and lets ServeQueue work off the internal queue. The
 * pending count, the queued count, the busy flag and the activity event together let another
 * thread ask IsIdle. That answer holds only if work is entered in its next place before it is
 * taken off the previous one. Stop posts a shutdown message, and the thread itself frees what is
 * still waiting.
 */
#include "worker/component.h"

#include "foundation/log/logging.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/wait.h"

namespace worker {

namespace {

constexpr DWORD kStartWaitMs = 300000;

// A null text means the component wants no line, so callers pass optional texts unchecked.
void LogError(const char* text) {
    if (text != nullptr) WorkerLog("ERROR", text);
}

// Work messages by number range: VT_FINAL_RESULT..VT_PROCESS_URLS and
// VT_SUBMIT_QUERY..UrlFromEngMsg.
constexpr UINT kWorkRanges[][2] = {{VT_FINAL_RESULT, VT_PROCESS_URLS},
                                   {VT_SUBMIT_QUERY, UrlFromEngMsg}};

}  // namespace

// Both bounds are inclusive. DropPostedWork hands the same bounds to PeekMessage, so a message
// number added outside them is neither given to OnWork nor dropped as work.
bool Component::IsWork(UINT msg) {
    for (const auto& range : kWorkRanges) {
        if (msg >= range[0] && msg <= range[1]) return true;
    }
    return false;
}

void Component::NoRoom() const {
    LogError(MkLogSz("%s could not queue work; it is dropped.", texts_.name));
}

int Component::Start() {
    // CreateEvent still returns a handle when the name exists; only the last error tells. Clearing
    // it first keeps an older error from being mistaken for that.
    SetLastError(ERROR_SUCCESS);
    OwnedHandle event(CreateEvent(nullptr, TRUE, FALSE, texts_.start_event));
    if (!event) {
        LogError(texts_.event_not_created);
        return 0;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        LogError(texts_.event_exists);
        return 0;
    }
    activity_.Reset(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    if (!activity_) {
        LogError(MkLogSz("%s could not create its activity event. Error: %d", texts_.name,
                         static_cast<int>(GetLastError())));
        return 0;
    }
    // Reset before the thread exists, so a second Start does not inherit counts and the new
    // thread's own changes are not overwritten.
    pending_.store(0);
    queued_.store(0);
    busy_ = false;
    DWORD id = 0;
    OwnedHandle thread(CreateThread(nullptr, 0, &Component::ThreadMain, this, 0, &id));
    if (!thread) {
        LogError(texts_.thread_not_started);
        activity_.Reset();
        return 0;
    }
    // If both are signalled the lower index wins, so a thread that started and then ended at once
    // still counts as started. The thread handle cuts the wait short when a start fails.
    const HANDLE started_or_ended[] = {event.get(), thread.get()};
    const DWORD wait = WaitForMultipleObjects(2, started_or_ended, FALSE, kStartWaitMs);
    if (wait != WAIT_OBJECT_0) {
        LogError(MkLogSz(texts_.start_wait_failed, static_cast<int>(wait)));
        if (wait == WAIT_OBJECT_0 + 1) {
            activity_.Reset();
            return 0;
        }
        // Still starting after all that time: kept, so that Stop can end it.
        thread_ = std::move(thread);
        // thread_id_ stays 0, so ThreadId reports no running component, while Stop can still post
        // to this id.
        started_id_ = id;
        return 0;
    }
    start_event_ = std::move(event);
    thread_ = std::move(thread);
    started_id_ = id;
    thread_id_.store(id);
    if (texts_.verify_on_start) Tell(VT_VERIFY_QUEUE, 0, 0);
    return 1;
}

void Component::Stop() {
    if (!thread_) return;
    // A zero wait only asks whether the thread has already ended; then there is nobody to post to
    // and only the handles are closed.
    if (WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) {
        if (texts_.telling_stop != nullptr) WorkerLog("", texts_.telling_stop);
        if (!PostThreadMessage(started_id_, VT_SHUTDOWN, 0, 0)) {
            LogError(MkLogSz(texts_.stop_post_failed, static_cast<int>(GetLastError())));
        }
        const DWORD wait = WaitForSingleObject(thread_.get(), texts_.stop_wait_ms);
        if (wait == WAIT_OBJECT_0) {
            if (texts_.stop_done != nullptr) WorkerLog("", texts_.stop_done);
        } else if (wait == WAIT_TIMEOUT) {
            LogError(texts_.stop_timed_out);
        } else {
            LogError(texts_.stop_wait_failed);
        }
    }
    thread_.Reset();
    start_event_.Reset();
    activity_.Reset();
    started_id_ = 0;
    thread_id_.store(0);
}

BOOL Component::Tell(UINT msg, WPARAM wParam, LPARAM lParam) {
    const BOOL ok = PostThreadMessage(ThreadId(), msg, wParam, lParam);
    if (!ok) {
        LogError(MkLogSz(texts_.tell_failed, static_cast<unsigned>(GetLastError()),
                         static_cast<int>(msg), static_cast<int>(wParam),
                         static_cast<int>(lParam)));
    }
    return ok;
}

// The activity event is manual reset, so it must be cleared here by hand. Work that began and
// ended between two questions therefore makes the first answer "not idle" and leaves the next one
// free to be idle.
bool Component::IsIdle() {
    std::lock_guard lock(lock_);
    bool active = false;
    if (activity_ && WaitForSingleObject(activity_.get(), 0) == WAIT_OBJECT_0) {
        active = true;
        ResetEvent(activity_.get());
    }
    // Pending is read before queued on purpose: work is counted as queued before TookWork lowers
    // pending, so a zero pending means its queued count is already visible. The lock meanwhile
    // holds back BeginWork and SetBusy.
    return !active && !busy_ && pending_.load() < 1 && queued_.load() == 0 && OwnPartIdle();
}

// The mark outlasts EndWork, which clears only the flag, so even very short work is noticed by the
// next IsIdle.
void Component::BeginWork() {
    std::lock_guard lock(lock_);
    SetEvent(activity_.get());
    busy_ = true;
}

void Component::SetBusy(bool busy) {
    std::lock_guard lock(lock_);
    busy_ = busy;
}

// On -1 the value was not stored and still belongs to the caller.
int Component::QueuePut(std::uintptr_t value) {
    if (!queue_ || IntQueuePut(queue_.get(), value) != 0) return -1;
    queued_.store(IntQueueCount(queue_.get()));
    return 0;
}

// Lowers the count as soon as the value is out, so a caller that will work on it sets the busy
// flag first. An empty queue also gives -1, which is what ends DropQueue.
int Component::QueueGet(std::uintptr_t* value) {
    if (!queue_ || IntQueueGet(queue_.get(), value) != 0) return -1;
    queued_.store(IntQueueCount(queue_.get()));
    return 0;
}

// Filtering by range leaves control messages in place, so a VT_SHUTDOWN waiting behind the work
// still reaches Loop.
void Component::DropPostedWork() {
    MSG msg;
    for (const auto& range : kWorkRanges) {
        while (PeekMessage(&msg, kThreadMessagesOnly, range[0], range[1], PM_REMOVE)) {
            TookWork();
            DropMessageRecord(msg);
        }
    }
}

void Component::DropQueue() {
    std::uintptr_t value = 0;
    while (QueueGet(&value) == 0)
        DropQueued(value);
}

// Takes all work waiting at this moment, including any posted after the cancel message itself.
void Component::OnCancel() {
    DropPostedWork();
    DropQueue();
}

// Unlike DropPostedWork this also discards control messages, since Loop has ended and nothing
// would answer them.
void Component::DropAll() {
    MSG msg;
    while (PeekMessage(&msg, kThreadMessagesOnly, 0, 0, PM_REMOVE)) {
        if (!IsWork(msg.message)) continue;
        TookWork();
        DropMessageRecord(msg);
    }
    DropQueue();
}

DWORD Component::ThreadMain(void* self) {
    return static_cast<Component*>(self)->ThreadBody();
}

// Each early return ends the thread before its start event is set, which Start sees as the thread
// handle being signalled.
DWORD Component::ThreadBody() {
    MSG msg;
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);  // makes the thread's message queue
    OwnedHandle started(OpenEvent(EVENT_ALL_ACCESS, FALSE, texts_.start_event));
    if (!started) {
        LogError(texts_.event_missing);
        return 1;
    }
    if (texts_.uses_queue) {
        queue_.reset(IntQueueCreate());
        if (!queue_) {
            LogError(MkLogSz("%s could not create its internal queue.", texts_.name));
            return 1;
        }
    }
    if (!OnThreadStart()) {
        queue_.reset();
        return 1;
    }
    // Whatever OnThreadStart prepares must be ready by now, because Start may return and others
    // may post work from here on.
    SetEvent(started.get());
    started.Reset();
    WorkerLog("", texts_.init_complete);
    Loop();
    if (texts_.shutdown != nullptr) WorkerLog("", texts_.shutdown);
    // Cleared before the drain, so later posts no longer find this thread through ThreadId. The
    // queue is destroyed only after DropAll, as its values are plain pointers that DropQueued has
    // to free.
    thread_id_.store(0);
    DropAll();
    queue_.reset();
    queued_.store(0);
    OnThreadEnd();
    WorkerLog("", texts_.terminating);
    return 0;
}

void Component::Loop() {
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, kThreadMessagesOnly, 0, 0, PM_REMOVE)) {
            if (IsWork(msg.message)) {
                // Counted as pending until OnWork has queued it or marked
                // itself busy, so the idle question never sees it nowhere.
                OnWork(msg);
                TookWork();
            } else if (msg.message == VT_SHUTDOWN) {
                // Leaves later messages and the internal queue untouched; DropAll frees their
                // records.
                return;
            } else if (msg.message == VT_VERIFY_QUEUE) {
                WorkerLog("GENERAL", texts_.verified);
            } else if (msg.message == VT_CANCEL_SEARCH) {
                if (texts_.cancelled != nullptr) WorkerLog("GENERAL", texts_.cancelled);
                OnCancel();
            } else {
                LogError(MkLogSz(texts_.invalid, static_cast<int>(msg.message)));
            }
        }
        // Going round again looks at the messages between two pieces of queued work, so a cancel
        // or shutdown waits for one ServeQueue call at most.
        if (ServeQueue()) continue;
        const HANDLE more = WaitHandle();
        // Without a handle the count is 0 and only messages wake the thread. After wait_ms it goes
        // on regardless and asks ServeQueue again.
        MsgWaitForMultipleObjects(more != 0 ? 1 : 0, more != 0 ? &more : nullptr, FALSE,
                                  texts_.wait_ms, QS_ALLPOSTMESSAGE);
    }
}

}  // namespace worker
