// Timers, delivered as WM_TIMER through the message loop of the thread that
// set them.
//
// A timer's WM_TIMER is made up when that thread looks at its queue, the
// period has passed and no posted message waits; at most one is ever
// pending per timer (a slow loop gets one, not a pile). Taking it starts the
// next period. DispatchMessage calls the timer procedure when there is one,
// otherwise the window procedure (wParam = the timer id).
//
// The environment variable PELINAR_TIMER_SCALE (a positive factor, e.g.
// "0.01") scales every period, so that tests run second-long timers in
// milliseconds; it is read once.
#pragma once

#include "host/base/win_types.h"
#include "host/kernel/message.h"

#include <chrono>
#include <cstdint>

using UINT_PTR = std::uintptr_t;
using TIMERPROC = void (*)(HWND hwnd, UINT msg, UINT_PTR id, DWORD tick_count);

// With a window (owned by the calling thread; otherwise 0 with
// ERROR_ACCESS_DENIED, or ERROR_INVALID_WINDOW_HANDLE when it is not a
// window): sets or replaces the window's timer `id` and returns `id` (1 when
// id is 0). Without a window: replaces the calling thread's timer `id` when
// it has one, otherwise makes a new thread timer and returns its new id.
// A period of 0 counts as 1 ms.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TIMERPROC proc);
// Stops the timer (a thread timer: the calling thread's). FALSE with
// ERROR_INVALID_PARAMETER when there is no such timer.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

namespace host {

// The factor from PELINAR_TIMER_SCALE (1 when unset or not a positive number).
double TimerScale();

// Kernel lock held, for the message queue and the waits:
// when the next of thread `tid`'s timers falls due after `after` (the moment
// the caller last looked for due timers); false when none will. Timers due
// before then are left out: the look either took them or its filter kept
// them out, and sleeping until them would spin.
bool NextTimerDueLocked(DWORD tid, std::chrono::steady_clock::time_point after,
                        std::chrono::steady_clock::time_point* due);
// Whether one of its timers became due after `since` (and by now).
bool TimerBecameDueLocked(DWORD tid, std::chrono::steady_clock::time_point since);
// Makes the WM_TIMER of its earliest due timer that passes the filter;
// `remove` starts that timer's next period. False when none is due.
bool TakeTimerMessageLocked(DWORD tid, HWND hwnd_filter, UINT min, UINT max, bool remove, MSG* out);
// The procedure of a live timer, for DispatchMessage; null when gone.
TIMERPROC FindTimerProcLocked(DWORD tid, HWND hwnd, UINT_PTR id);
void KillThreadTimersLocked(DWORD tid);
void KillWindowTimersLocked(HWND hwnd);

}  // namespace host
