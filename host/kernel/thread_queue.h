// A thread's message queue as the kernel's modules reach it: posting into
// it, serving what other threads sent to it, and what arrived since its
// thread last looked. The calls that take messages out are message_queue.h's.
#pragma once

#include "host/base/win_types.h"
#include "host/kernel/message.h"
#include "host/kernel/thread_state.h"

#include <mutex>

namespace host {

// Kernel lock held: appends `msg` to the queue of `thread`, which must have
// one, and wakes it; false with ERROR_NOT_ENOUGH_QUOTA when memory ran out.
bool PostToThreadLocked(ThreadState& thread, const MSG& msg);
// Kernel lock held: the QS_ bits of `mask` for input that reached the
// thread's queue since it last called Get/PeekMessage (0 when none).
DWORD PendingInputLocked(ThreadState& thread, DWORD mask);
// Kernel lock held by `lock`: serves the oldest message sent to `thread` from
// another thread (the lock is released while the window procedure runs).
// False when none waited.
bool ServeSentMessage(ThreadState& thread, std::unique_lock<std::mutex>& lock);

// Posts a thread message to the calling thread, making its queue if needed.
bool PostToCurrentThread(UINT msg, WPARAM wParam, LPARAM lParam);
// Kernel lock held: posts `msg` to thread `owner`'s queue; false with
// ERROR_INVALID_WINDOW_HANDLE when that thread is gone.
bool PostToWindowOwnerLocked(DWORD owner, const MSG& msg);

}  // namespace host
