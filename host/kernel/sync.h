// Events, mutexes, semaphores, critical sections, interlocked counters and
// Sleep.
//
// Events, mutexes and semaphores are kernel objects: wait for them with the
// functions of wait.h and close them with CloseHandle. A name (not null, not
// empty) is unique within the process across the three kinds: creating an
// existing name returns a new handle to the same object with
// ERROR_ALREADY_EXISTS (the other arguments are then ignored); a name held by
// another kind fails with ERROR_INVALID_HANDLE. The cross-process claim of a
// name goes through the hooks of kernel_hooks.h. A successful create leaves
// the last error ERROR_SUCCESS.
#pragma once

#include "host/base/win_types.h"
#include "host/kernel/kernel_object.h"  // CloseHandle

#include <mutex>

using LPCSTR = const char*;

// Access rights for the Open functions; they are accepted and not checked.
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;
inline constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
inline constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x1F0003;

// `security` is accepted and ignored everywhere (pass null).
HANDLE CreateEvent(void* security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
// A handle to the existing event `name`; null with ERROR_FILE_NOT_FOUND when
// none exists, ERROR_INVALID_HANDLE when the name is another kind's.
HANDLE OpenEvent(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);    // signals; an automatic event frees one waiter
BOOL ResetEvent(HANDLE event);  // unsignals

// initial_owner: the calling thread owns it at once. Ownership is recursive.
HANDLE CreateMutex(void* security, BOOL initial_owner, LPCSTR name);
HANDLE OpenMutex(DWORD access, BOOL inherit, LPCSTR name);
// FALSE with ERROR_NOT_OWNER when the caller does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// Fails (ERROR_INVALID_PARAMETER) when maximum <= 0 or initial is outside 0..maximum.
HANDLE CreateSemaphore(void* security, LONG initial, LONG maximum, LPCSTR name);
HANDLE OpenSemaphore(DWORD access, BOOL inherit, LPCSTR name);
// Adds `release` (> 0) to the count. Would the count pass the maximum, it
// fails with ERROR_TOO_MANY_POSTS and changes nothing. previous may be null.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release, LONG* previous);

// A lock within the process, recursive for its owner thread. Not copyable.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);  // TRUE when now owned
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);  // the section must not be owned

// Atomic operations on a 32-bit value; each returns the value as the
// function describes (the new value for Increment/Decrement, the old one
// for Exchange/CompareExchange).
LONG InterlockedIncrement(volatile LONG* value);
LONG InterlockedDecrement(volatile LONG* value);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);

// Suspends the calling thread; 0 yields, INFINITE never returns.
void Sleep(DWORD milliseconds);
