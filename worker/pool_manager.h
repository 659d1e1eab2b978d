// A manager whose work waits in its internal queue for a free worker of its
// pool (the SearchEnginesManager and the PageProcessingManager).
//
// Handing a record on (ServeQueue, on the manager's thread, while a worker
// is free and a record waits):
//   1. busy (and the activity mark) before the record leaves the queue, so
//      the idleness question sees one or the other
//   2. while the search is active, the oldest record goes to the
//      lowest-numbered free worker; otherwise it, every waiting work message
//      and every queued record are dropped
//   3. a record whose post failed goes back to the queue while another
//      worker takes work, else it is dropped
//   4. not busy
// The manager is idle only when every worker is free as well.
#pragma once

#include <cstdint>
#include <memory>

#include "worker/component.h"
#include "worker/job_state.h"
#include "worker/messages.h"
#include "worker/worker_pool.h"

namespace worker {

struct PoolManagerTexts {
    const char* category;     // of the lines below
    const char* parked;       // a work message went into the queue
    const char* removed;      // a record left the queue to be handed on
    const char* waiting;      // waiting for a message or a worker (default category)
    const char* idle_failed;  // %x: a worker's ready event could not be looked at ("ERROR")
};

template <class T>
class PoolManager : public ParkingComponent<T> {
  public:
    PoolManager(const ComponentTexts& texts, const PoolTexts& pool_texts,
                const PoolManagerTexts& own)
        : ParkingComponent<T>(texts, own.category, own.parked), pool_(pool_texts), own_(own) {}

  protected:
    // The number of workers to start (at least 1 is started).
    virtual int PoolSize() = 0;
    // Runs one record on a worker thread; the record is the worker's.
    virtual void Work(std::unique_ptr<T> record) = 0;
    // The first record ever handed on, on the manager's thread.
    virtual void OnFirstHandOver() {}

    bool OnThreadStart() override {
        handed_any_ = false;
        const int n = PoolSize();
        return pool_.Start(n > 0 ? n : 1, [this](const MSG& msg) { Work(TakeRecord<T>(msg)); }) > 0;
    }
    void OnThreadEnd() override { pool_.Stop(); }

    bool ServeQueue() override {
        if (this->QueueCount() == 0) return false;
        const int worker = pool_.FreeWorker();
        if (worker < 0) return false;
        WorkerLog(own_.category, own_.removed);
        if (!handed_any_) {
            handed_any_ = true;
            OnFirstHandOver();
        }
        this->BeginWork();
        std::uintptr_t value = 0;
        if (this->QueueGet(&value) != 0) {
            this->EndWork();
            return false;
        }
        std::unique_ptr<T> record(reinterpret_cast<T*>(value));
        if (!IsSearchActive()) {
            record.reset();
            this->DropPostedWork();
            this->DropQueue();
            this->EndWork();
            return false;
        }
        if (pool_.HandOver(worker, reinterpret_cast<WPARAM>(record.get()))) {
            record.release();
        } else if (pool_.AnyUsable() &&
                   this->QueuePut(reinterpret_cast<std::uintptr_t>(record.get())) == 0) {
            record.release();
        }
        this->EndWork();
        return this->QueueCount() > 0;
    }

    HANDLE WaitHandle() override {
        if (this->QueueCount() == 0) return 0;
        WorkerLog("", own_.waiting);
        return pool_.Freed();
    }

    bool OwnPartIdle() override { return pool_.AllFree(own_.idle_failed); }

    int PoolRunning() const { return pool_.size(); }

  private:
    WorkerPool pool_;
    const PoolManagerTexts& own_;
    bool handed_any_ = false;  // manager's thread only
};

}  // namespace worker
