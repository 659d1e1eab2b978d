// What the worker's four pipeline components share: a thread with its own
// message queue, started and stopped the same way, a lock around the busy
// flag, an activity event, a count of work posted but not yet taken, an
// optional internal queue, and the idleness question of the Executive.
//
// Start (on the starter's thread):
//   1. create the named start event (manual reset, not set); a name held
//      already means a second component: refused
//   2. create the activity event (manual reset, unnamed)
//   3. start the thread and wait up to 300 s for either its start event or
//      its end (a thread that fails to start ends, and is noticed at once)
//   4. record the thread id; post VT_VERIFY_QUEUE when the component asks
// Thread: makes its message queue (and internal queue), opens its start
// event by name, runs OnThreadStart (false ends it: a start failure), sets
// the start event, then loops:
//   - every waiting message in order: VT_VERIFY_QUEUE logged, VT_CANCEL_SEARCH
//     drops all waiting work (OnCancel), VT_SHUTDOWN ends the loop, a work
//     message goes to OnWork, anything else is logged as invalid;
//   - ServeQueue, while it says more can be done now;
//   - a wait for the next message (or the component's WaitHandle) of at
//     most the component's wait time.
// At the end it clears its thread id, then frees every record still posted
// to it or waiting in its internal queue.
// Stop: posts VT_SHUTDOWN (unless the thread already ended), waits for the
// thread (its own time limit), closes the handles.
//
// Posting order: a component is stopped only after every thread that posts
// work to it has stopped, so nothing reaches its queue after its last drain.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "host/base/win_types.h"
#include "host/kernel/message_queue.h"
#include "worker/int_queue.h"
#include "worker/messages.h"
#include "worker/owned_handle.h"

namespace worker {

// One component's log texts and limits. Texts marked "%d"/"%x" take the
// system error; null texts are not logged. All failures log in "ERROR".
struct ComponentTexts {
    const char* name;                // for the default log lines
    const char* start_event;         // the named start event
    const char* event_exists;        // step 1, the name was held
    const char* event_not_created;   // step 1, no event
    const char* thread_not_started;  // step 3, no thread
    const char* start_wait_failed;   // step 3, no start event (may hold one %d)
    const char* event_missing;       // thread: its start event could not be opened
    const char* init_complete;       // thread: running (default category)
    const char* telling_stop;        // Stop, before posting (default category)
    const char* stop_post_failed;    // Stop, the post failed (%d)
    const char* stop_done;           // Stop, the thread ended (default category)
    const char* stop_timed_out;      // Stop, the wait ran out
    const char* stop_wait_failed;    // Stop, the wait failed
    const char* tell_failed;         // Tell: %x error, %d message, wParam, lParam
    const char* verified;            // VT_VERIFY_QUEUE taken ("GENERAL")
    const char* cancelled;           // VT_CANCEL_SEARCH taken ("GENERAL")
    const char* shutdown;            // VT_SHUTDOWN taken (default category)
    const char* terminating;         // the thread ends (default category)
    const char* invalid;             // an unknown message (%d)
    DWORD wait_ms;                   // longest wait for a message
    DWORD stop_wait_ms;
    bool verify_on_start;  // the starter posts VT_VERIFY_QUEUE to the thread
    bool uses_queue;       // the thread keeps an IntQueue
};

class Component {
  public:
    explicit Component(const ComponentTexts& texts) : texts_(texts) {}
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // 1 when the thread runs, else 0 (logged; nothing left open).
    int Start();
    // Stops the thread when one was started; harmless otherwise.
    void Stop();
    // The thread id while the component takes messages, else 0.
    DWORD ThreadId() const { return thread_id_.load(); }

    // Posts a message without a record to the thread; a failure is logged.
    BOOL Tell(UINT msg, WPARAM wParam, LPARAM lParam);
    // Posts work with its record: counted as pending until the thread takes
    // it. On failure (logged by the caller's own text) the record stays with
    // the caller.
    template <class T>
    BOOL PostWork(UINT msg, std::unique_ptr<T>& record, LPARAM lParam) {
        pending_.fetch_add(1);
        const BOOL ok = PostRecord(ThreadId(), msg, record, lParam);
        if (!ok) pending_.fetch_sub(1);
        return ok;
    }

    // The Executive's question, on the window thread: idle when no activity
    // was marked since the last question (the mark is cleared), nothing is
    // being worked on, no posted work waits and the internal queue is
    // empty.
    bool IsIdle();

  protected:
    // ---- On the component's thread ----
    // After the message queue and internal queue exist, before the start
    // event is set; false ends the thread as a start failure.
    virtual bool OnThreadStart() { return true; }
    // A work message (IsWork) taken from the thread queue; its record is
    // the component's now. The pending count is already lowered.
    virtual void OnWork(const MSG& msg) = 0;
    // Serves the internal queue as far as it can now; true when another
    // call could do more at once.
    virtual bool ServeQueue() { return false; }
    // VT_CANCEL_SEARCH: drops every waiting record.
    virtual void OnCancel();
    // The thread's last step, after every record was dropped.
    virtual void OnThreadEnd() {}
    // Frees what a value of the internal queue points to.
    virtual void DropQueued(std::uintptr_t value) { (void)value; }
    // An object whose signal means ServeQueue may do more (0: none); the
    // thread waits for it beside its messages.
    virtual HANDLE WaitHandle() { return 0; }
    // The idleness question's own part, under the component's lock (any
    // thread).
    virtual bool OwnPartIdle() { return true; }

    // Marks activity and sets the busy flag; EndWork clears the flag.
    // SetBusy alone covers work taken out of the internal queue, before it
    // is marked.
    void BeginWork();
    void EndWork() { SetBusy(false); }
    void SetBusy(bool busy);
    // A posted work message was taken out of the thread queue (and queued
    // or worked on).
    void TookWork() { pending_.fetch_sub(1); }

    // The internal queue (uses_queue); the count is kept where the
    // Executive's question can read it.
    int QueuePut(std::uintptr_t value);
    int QueueGet(std::uintptr_t* value);
    std::uint32_t QueueCount() const { return queued_.load(); }

    // Takes every waiting work message out of the thread queue and drops
    // it (record freed, pending count lowered); other messages stay.
    void DropPostedWork();
    // Drops every value of the internal queue.
    void DropQueue();
    // The message numbers that carry work records.
    static bool IsWork(UINT msg);
    // Logs that work was dropped because the internal queue could not take it.
    void NoRoom() const;

    const ComponentTexts& texts() const { return texts_; }

  private:
    static DWORD ThreadMain(void* self);
    DWORD ThreadBody();
    void Loop();
    // The thread end's drain of posted work and the internal queue.
    void DropAll();

    const ComponentTexts& texts_;
    OwnedHandle start_event_;
    OwnedHandle activity_;
    OwnedHandle thread_;
    DWORD started_id_ = 0;             // the thread's id for Stop, kept even after a failed start
    std::atomic<DWORD> thread_id_{0};  // for posts: set once started, cleared when it ends
    std::atomic<LONG> pending_{0};
    std::atomic<std::uint32_t> queued_{0};
    std::mutex lock_;    // the busy flag and activity event, against IsIdle
    bool busy_ = false;  // under lock_
    IntQueuePtr queue_;  // the thread's own
};

// A component whose work waits in its internal queue for workers: every
// work message's record of type T is parked there, logged under `category`
// with `parked`.
template <class T>
class ParkingComponent : public Component {
  public:
    ParkingComponent(const ComponentTexts& texts, const char* category, const char* parked)
        : Component(texts), category_(category), parked_(parked) {}

  protected:
    void OnWork(const MSG& msg) override {
        std::unique_ptr<T> record = TakeRecord<T>(msg);
        WorkerLog(category_, parked_);
        if (QueuePut(reinterpret_cast<std::uintptr_t>(record.get())) == 0) {
            record.release();
        } else {
            NoRoom();
        }
    }
    void DropQueued(std::uintptr_t value) override { delete reinterpret_cast<T*>(value); }

  private:
    const char* category_;
    const char* parked_;
};

}  // namespace worker
