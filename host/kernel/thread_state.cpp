#include "host/kernel/thread_state.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <unordered_map>

namespace host {
namespace {

std::atomic<DWORD> g_next_thread_id{1};

// Every thread that has touched the kernel, by id. Kernel lock.
std::unordered_map<DWORD, ThreadState*>& Registry() {
    static auto* registry = new std::unordered_map<DWORD, ThreadState*>;
    return *registry;
}

// What the modules above let go of when a thread ends. Kernel lock.
std::vector<void (*)(DWORD)>& EndWork() {
    static auto* work = new std::vector<void (*)(DWORD)>;
    return *work;
}

thread_local DWORD t_adopted_id = 0;

struct Holder {
    ThreadState state;
    bool ended = false;

    Holder() {
        state.id = t_adopted_id != 0 ? t_adopted_id : AllocateThreadId();
        assert(state.id != 0);
        auto lock = LockKernel();
        [[maybe_unused]] const bool added = Registry().emplace(state.id, &state).second;
        assert(added);  // thread ids are never given twice
    }
    ~Holder() { End(); }

    void End() {
        if (ended) return;
        ended = true;
        auto lock = LockKernel();
        for (auto* work : EndWork())
            work(state.id);
        auto owned = std::move(state.owned_mutexes);
        state.owned_mutexes.clear();
        for (auto& weak : owned) {
            if (auto object = weak.lock()) object->OnOwnerEnded(state.id);
        }
        if (state.queue) {
            // Senders waiting on this thread get 0 rather than waiting for ever.
            for (auto& sent : state.queue->sent) {
                sent->done = true;
                if (sent->sender != nullptr) sent->sender->wait.cv.notify_all();
            }
            state.queue.reset();
        }
        [[maybe_unused]] const std::size_t erased = Registry().erase(state.id);
        assert(erased == 1);
    }
};

thread_local std::unique_ptr<Holder> t_holder;

}  // namespace

ThreadState& CurrentThreadState() {
    if (!t_holder) t_holder = std::make_unique<Holder>();
    return t_holder->state;
}

ThreadState* FindThreadStateLocked(DWORD id) {
    auto& registry = Registry();
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second;
}

MessageQueue& EnsureQueueLocked(ThreadState& thread) {
    if (!thread.queue) thread.queue = std::make_unique<MessageQueue>();
    return *thread.queue;
}

DWORD AllocateThreadId() {
    DWORD id = g_next_thread_id.fetch_add(1);
    if (id == 0 || id > 0x7FFFFFFFu) {
        // Wrapped after two billion threads: start over above the first ones.
        g_next_thread_id.store(1000);
        id = g_next_thread_id.fetch_add(1);
    }
    return id;
}

void AdoptThreadId(DWORD id) {
    t_adopted_id = id;
}

void AddThreadEndWorkLocked(void (*work)(DWORD tid)) {
    auto& all = EndWork();
    if (std::find(all.begin(), all.end(), work) == all.end()) all.push_back(work);
}

void EndCurrentThreadState() {
    if (t_holder) t_holder->End();
}

}  // namespace host
