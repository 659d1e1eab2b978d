// A manager's pool of worker threads (the SearchEnginesManager's
// QueryAnEngine threads, the PageProcessingManager's page threads). Each
// worker has a ready event named by the pool's format and its index from 0
// ("VT-SE-EVENT-%d"), set while it is free, and takes one work message at a
// time:
//
//   worker thread: makes its message queue, opens its ready event by name
//   and sets it; then VT_SHUTDOWN ends it, the work message runs the pool's
//   handler (which owns the record from then) and frees the worker again,
//   anything else is logged as invalid.
//
// The manager hands work to the lowest-numbered free worker, resetting its
// event before the post. A worker that cannot be posted to is never counted
// busy: its event is set again and it takes no more work. A worker that did
// not start is left out at once. Every worker freed also sets one
// automatic event (Freed), on which the manager waits while work waits.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "host/base/win_types.h"
#include "host/kernel/message_queue.h"
#include "worker/owned_handle.h"

namespace worker {

struct PoolTexts {
    const char* event_format;      // the ready event's name, with %d for the index
    const char* creating;          // before the workers start
    const char* event_failed;      // %d: the ready event could not be made
    const char* thread_failed;     // %d: the worker thread could not start
    const char* event_missing;     // worker: its ready event could not be opened
    const char* invalid;           // worker: %d, an unknown message
    const char* quit;              // worker: it ends (default category)
    const char* get_failed;        // worker: GetMessage failed
    const char* hand_over_failed;  // %u: the system error of a failed post
    const char* end_timed_out;     // the workers did not end in time
    const char* end_wait_failed;   // %d: waiting for them failed
    UINT work_message;
};

class WorkerPool {
  public:
    using Handler = std::function<void(const MSG& msg)>;

    explicit WorkerPool(const PoolTexts& texts) : texts_(texts) {}
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // On the manager's thread: starts n workers running handler and waits
    // until each is free or has ended. The number running (0: none could).
    int Start(int n, Handler handler);
    // Ends every worker (VT_SHUTDOWN, then a wait of up to 120 s) and closes
    // the handles. Harmless when none runs.
    void Stop();

    // The lowest-numbered free worker that takes work, or -1.
    int FreeWorker();
    // Hands msg's record to worker i: true when posted (the record is the
    // worker's); false when the post failed (logged; the record stays with
    // the caller and the worker takes no more work).
    bool HandOver(int i, WPARAM record);
    // True while some worker takes work.
    bool AnyUsable();

    // Set (automatic reset) whenever a worker becomes free.
    HANDLE Freed() const { return freed_.get(); }

    // The idleness question's part: every worker free. A failed look is
    // logged with failed_text (%x) and counts as free. Any thread.
    bool AllFree(const char* failed_text);

    int size() const { return static_cast<int>(workers_.size()); }

  private:
    struct Worker {
        int index = 0;
        OwnedHandle ready;
        OwnedHandle thread;
        DWORD id = 0;
        bool usable = true;
    };
    struct Launch;
    static DWORD WorkerMain(void* launch);
    void WorkerBody(int index);

    const PoolTexts& texts_;
    Handler handler_;
    OwnedHandle freed_;
    std::mutex lock_;  // the workers' table against AllFree
    std::vector<Worker> workers_;
};

}  // namespace worker
