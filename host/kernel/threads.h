// Threads started by the host, as waitable kernel objects.
//
// A thread id is a small positive number, unique for the life of the
// process and stable for the life of the thread; it is given out before the
// thread runs, so the creator knows it at once. A thread handle is signalled
// when the thread has ended; until then GetExitCodeThread gives STILL_ACTIVE.
// When a thread ends, its windows and timers go, messages sent to it are
// answered with 0 and mutexes it owned become abandoned.
#pragma once

#include "host/base/win_types.h"
#include "host/kernel/kernel_object.h"  // CloseHandle

#include <cstddef>
#include <cstdint>

using LPTHREAD_START_ROUTINE = DWORD (*)(void* param);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;

// Starts start(param) on a new thread (stack_size 0: the default; other
// sizes are honoured when the system allows them). flags must be 0:
// CREATE_SUSPENDED fails with ERROR_INVALID_PARAMETER. Stores the new id in
// *thread_id when not null. Returns the thread's handle, or 0 with
// ERROR_NOT_ENOUGH_MEMORY when no thread could be started.
HANDLE CreateThread(void* security, std::size_t stack_size, LPTHREAD_START_ROUTINE start,
                    void* param, DWORD flags, DWORD* thread_id);

// The run-time library's form: the same thread start, the handle returned as
// an integer (0 on failure). _endthreadex ends the calling thread.
std::uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start)(void*),
                              void* arg, unsigned flags, unsigned* thread_id);
[[noreturn]] void _endthreadex(unsigned exit_code);

DWORD GetCurrentThreadId();

// Ends the calling thread with `exit_code`; its stack is unwound (destructors
// run). A thread that the host did not start ends at once through the system.
[[noreturn]] void ExitThread(DWORD exit_code);

// The thread's exit code, or STILL_ACTIVE while it runs. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not a thread's.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
