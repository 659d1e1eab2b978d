// The one wait mechanism for every waitable object (events, mutexes,
// semaphores, threads, and kinds added through kernel_object.h) and for the
// calling thread's message queue.
//
// A wait that succeeds takes what it waited for: an automatic event is reset,
// a semaphore counted down, a mutex owned. A wait for all objects takes them
// all at once or none. Time-outs are in milliseconds; 0 only tests,
// INFINITE never times out.
#pragma once

#include "host/base/win_types.h"

// WAIT_OBJECT_0, WAIT_ABANDONED_0 (a mutex whose owner ended), WAIT_TIMEOUT,
// or WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is not open or
// not waitable.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// 1..MAXIMUM_WAIT_OBJECTS handles. Wait-any returns WAIT_OBJECT_0 + the lowest
// index that is signalled; wait-all returns WAIT_OBJECT_0 once all are.
// WAIT_FAILED with ERROR_INVALID_PARAMETER for a bad count or a handle given
// twice to a wait-all, ERROR_INVALID_HANDLE for a bad handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

// As WaitForMultipleObjects (count may be 0), and also returns
// WAIT_OBJECT_0 + count when input of a kind in `wake_mask` (QS_ bits of
// message_queue.h) reached the calling thread's queue since it last called
// GetMessage or PeekMessage. Creates the queue if the thread has none. With
// wait_all, returns WAIT_OBJECT_0 when all objects are signalled, or
// WAIT_OBJECT_0 + count on input.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                DWORD milliseconds, DWORD wake_mask);
