// What the kernel keeps per thread: its id, its one wake-up point and its
// message queue. Internal to host/; the system's code uses threads.h and
// message_queue.h.
//
// A thread's end lets go of what it had: the modules above that keep
// something per thread (windows, timers) add their part of that work here,
// and the objects it owns (mutexes) hear of it through KernelObject.
#pragma once

#include "host/kernel/kernel_object.h"
#include "host/kernel/message.h"

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace host {

struct ThreadState;

// A message sent from another thread, waiting for its owner to serve it.
struct SentMessage {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;              // set by the server (or on its end), under the kernel lock
    ThreadState* sender = nullptr;  // woken when done; lives while it waits
};

struct MessageQueue {
    std::deque<MSG> posted;                         // first in, first out
    std::deque<std::shared_ptr<SentMessage>> sent;  // waiting to be served
    bool quit = false;                              // PostQuitMessage was called
    int quit_code = 0;
    DWORD new_bits = 0;  // QS_ bits of what arrived since the last Get/PeekMessage
    std::chrono::steady_clock::time_point last_look{};  // when Get/PeekMessage last looked
};

struct ThreadState {
    DWORD id = 0;
    WaitState wait;
    std::unique_ptr<MessageQueue> queue;  // created on first use; kernel lock
    // Mutexes this thread owns; told when it ends (abandoned). Kernel lock.
    std::vector<std::weak_ptr<KernelObject>> owned_mutexes;
    // Per virtual key, as of the key messages this thread has taken from its
    // queue: kKeyDown, kKeyToggled. Only the thread itself touches it.
    std::array<BYTE, 256> keys{};
};

inline constexpr BYTE kKeyDown = 0x80;
inline constexpr BYTE kKeyToggled = 0x01;

// The calling thread's record, made on first use.
ThreadState& CurrentThreadState();
// A running thread's record by id, or null. Kernel lock held.
ThreadState* FindThreadStateLocked(DWORD id);
// The thread's queue, created if needed. Kernel lock held; may throw bad_alloc.
MessageQueue& EnsureQueueLocked(ThreadState& thread);

// A new, never used thread id (small, positive).
DWORD AllocateThreadId();
// For a thread started by the host: the id given out before it ran. Must be
// called on the new thread before anything else of the kernel.
void AdoptThreadId(DWORD id);
// Kernel lock held: adds `work` to what runs, kernel lock held, when a
// thread ends (with its id), for a module that is about to keep something
// per thread; adding the same work again changes nothing. May throw
// bad_alloc.
void AddThreadEndWorkLocked(void (*work)(DWORD tid));

// Runs the end-of-thread work now (windows forgotten, timers killed, sent
// messages answered with 0, mutexes abandoned, queue removed). Runs again,
// harmlessly, when the thread's storage goes away.
void EndCurrentThreadState();

}  // namespace host
