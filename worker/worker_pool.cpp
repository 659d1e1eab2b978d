/*
 * Runs a set of message-driven threads for one manager and keeps track of which are free. Start
 * launches them and keeps those that report ready; FreeWorker then picks one, HandOver posts it a
 * record, and the freed event wakes a manager that found nobody free. A worker reports back only
 * through its events, so the handler runs without lock_. That lock guards the table workers_,
 * which Stop empties before it waits for the threads.
 */
#include "worker/worker_pool.h"

#include <chrono>
#include <cstdio>

#include "foundation/log/logging.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/wait.h"
#include "worker/messages.h"

namespace worker {

namespace {

constexpr DWORD kPoolStartWaitMs = 300000;
constexpr DWORD kEndWaitMs = 120000;

void LogPoolError(const char* text) {
    if (text != nullptr) WorkerLog("ERROR", text);
}

// Start and WorkerBody build the name from the same format and index, so both reach one event:
// "VT-SE-EVENT-%d" with 3 gives "VT-SE-EVENT-3".
std::string EventName(const char* format, int index) {
    char name[64];
    std::snprintf(name, sizeof name, format, index);
    return name;
}

}  // namespace

struct WorkerPool::Launch {
    WorkerPool* pool;
    int index;
};

int WorkerPool::Start(int n, Handler handler) {
    Stop();
    handler_ = std::move(handler);
    freed_.Reset(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    if (!freed_) return 0;
    WorkerLog("", texts_.creating);
    std::vector<Worker> started;
    for (int i = 0; i < n; ++i) {
        Worker w;
        w.index = i;
        // Manual reset, because FreeWorker, AllFree and the wait below only look at it: an
        // automatic event would turn busy from being looked at.
        w.ready.Reset(CreateEvent(nullptr, TRUE, FALSE, EventName(texts_.event_format, i).c_str()));
        if (!w.ready) {
            LogPoolError(MkLogSz(texts_.event_failed, i));
            continue;
        }
        // The new thread owns this record and deletes it; only when no thread was made is it
        // deleted here.
        auto* launch = new WorkerPool::Launch{this, i};
        w.thread.Reset(CreateThread(nullptr, 0, &WorkerPool::WorkerMain, launch, 0, &w.id));
        if (!w.thread) {
            delete launch;
            LogPoolError(MkLogSz(texts_.thread_failed, i));
            continue;
        }
        started.push_back(std::move(w));
    }
    // A worker takes work once it is free; one that ended instead is left
    // out now rather than waited for by every later idleness question.
    std::vector<Worker> running;
    for (Worker& w : started) {
        const HANDLE ready_or_ended[] = {w.ready.get(), w.thread.get()};
        if (WaitForMultipleObjects(2, ready_or_ended, FALSE, kPoolStartWaitMs) == WAIT_OBJECT_0) {
            running.push_back(std::move(w));
        } else {
            LogPoolError(MkLogSz(texts_.thread_failed, w.index));
            PostThreadMessage(w.id, VT_SHUTDOWN, 0, 0);
            WaitForSingleObject(w.thread.get(), kEndWaitMs);
        }
    }
    // Taken only now, so that the long waits above hold up no other caller; until then AllFree
    // sees an empty table and answers true.
    std::lock_guard lock(lock_);
    workers_ = std::move(running);
    return static_cast<int>(workers_.size());
}

void WorkerPool::Stop() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(lock_);
        workers.swap(workers_);
    }
    if (workers.empty()) {
        freed_.Reset();
        return;
    }
    for (const Worker& w : workers)
        PostThreadMessage(w.id, VT_SHUTDOWN, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
    bool all_ended = true;
    for (const Worker& w : workers) {
        // The waits share one deadline: if the first worker takes 90 s, the second has 30 s left,
        // and once it has passed the rest get a look of 0 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const DWORD rc = WaitForSingleObject(
            w.thread.get(), left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
        if (rc == WAIT_FAILED) {
            LogPoolError(MkLogSz(texts_.end_wait_failed, static_cast<int>(GetLastError())));
        } else if (rc != WAIT_OBJECT_0) {
            all_ended = false;
        }
    }
    if (!all_ended) LogPoolError(texts_.end_timed_out);
    freed_.Reset();
}

int WorkerPool::FreeWorker() {
    std::lock_guard lock(lock_);
    for (const Worker& w : workers_) {
        if (w.usable && WaitForSingleObject(w.ready.get(), 0) == WAIT_OBJECT_0) return w.index;
    }
    return -1;
}

bool WorkerPool::HandOver(int i, WPARAM record) {
    std::lock_guard lock(lock_);
    for (Worker& w : workers_) {
        // The index is compared, not used as a position: if worker 1 of 3 did not start, the table
        // holds 0 and 2.
        if (w.index != i) continue;
        // Reset before the post: done after it, a quick worker could finish first and its ready
        // signal would be wiped, leaving it busy for good.
        ResetEvent(w.ready.get());
        if (PostThreadMessage(w.id, texts_.work_message, record, 0)) return true;
        LogPoolError(MkLogSz(texts_.hand_over_failed, static_cast<unsigned>(GetLastError())));
        // Not busy for ever: free again, but given nothing more.
        w.usable = false;
        SetEvent(w.ready.get());
        return false;
    }
    return false;
}

bool WorkerPool::AnyUsable() {
    std::lock_guard lock(lock_);
    for (const Worker& w : workers_) {
        if (w.usable) return true;
    }
    return false;
}

bool WorkerPool::AllFree(const char* failed_text) {
    std::lock_guard lock(lock_);
    for (const Worker& w : workers_) {
        const DWORD rc = WaitForSingleObject(w.ready.get(), 0);
        if (rc == WAIT_TIMEOUT) return false;
        if (rc != WAIT_OBJECT_0)
            LogPoolError(MkLogSz(failed_text, static_cast<unsigned>(GetLastError())));
    }
    return true;
}

DWORD WorkerPool::WorkerMain(void* param) {
    const auto* start = static_cast<WorkerPool::Launch*>(param);
    WorkerPool* pool = start->pool;
    const int index = start->index;
    delete start;
    pool->WorkerBody(index);
    return 0;
}

void WorkerPool::WorkerBody(int index) {
    MSG msg;
    // A post to a thread without a queue fails, so this comes before the ready event tells the
    // manager it may post.
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);  // makes the thread's message queue
    OwnedHandle ready(
        OpenEvent(EVENT_ALL_ACCESS, FALSE, EventName(texts_.event_format, index).c_str()));
    if (!ready) {
        LogPoolError(texts_.event_missing);
        return;
    }
    const HANDLE freed = freed_.get();
    // Ready goes first: a manager woken by freed must find this worker free, since the wake-up has
    // already used up the automatic event.
    SetEvent(ready.get());
    SetEvent(freed);
    for (;;) {
        const BOOL got = GetMessage(&msg, 0, 0, 0);
        if (got == 0) {
            WorkerLog("", texts_.quit);
            break;
        }
        if (got == -1) {
            LogPoolError(texts_.get_failed);
            break;
        }
        if (msg.message == texts_.work_message) {
            handler_(msg);
            SetEvent(ready.get());
            SetEvent(freed);
        } else if (msg.message == VT_SHUTDOWN) {
            PostQuitMessage(0);
        } else {
            LogPoolError(MkLogSz(texts_.invalid, static_cast<int>(msg.message)));
        }
    }
}

}  // namespace worker
