// The Executive: the worker's control centre on the window thread. The
// worker window hands it every worker message that is not a window matter;
// its two thread timers run there too. It keeps the job-wide counters every
// thread reads, decides when the job is complete, cancels the search on
// request or on a limit, and reports the job's end reason to the client.
//
//   MESSAGE                 LOG LINE (CATEGORY)            ACTION
//   VT_INT_STARTING_SEARCH  "VT_INT_STARTING_SEARCH        VT_NOTIFY_SEARCH_STARTING
//                           received." (WIN_MSGS)
//   VT_MICROSEARCH_COMPLETE "VT_MICROSEARCH_COMPLETE       cancel: VT_CANCEL_SEARCH to the four
//                           received." (EXEC_MSGS)         components, conversations shut;
//                                                          micro search finished
//   VT_QUERY_JOB_COMPLETE   "Query Job Complete"           micro search finished; status "Query
//                           (EXEC_MSGS)                    Job Complete!"; VT_NOTIFY_JOB_COMPLETE
//                                                          (reason, code); VT_TERMINATE to itself
//   VT_WATCH_FOR_IDLENESS   "VT_WATCH_FOR_IDLENESS         idle ticks start counting
//                           received" (EXEC_MSGS)
//   VT_PROGRESS_REQ         "VT_PROGRESS_REQ received"     nothing else
//                           (WIN_MSGS)
//   VT_CANCEL_SEARCH        "VT_CANCEL_SEARCH received,    cancel: VT_CANCEL_SEARCH to the four;
//                           cancelling search" (WIN_MSGS)  watch; conversations shut
//   VT_TERMINATE            "VT_TERMINATE received"        micro search finished; WM_CLOSE to the
//                           (WIN_MSGS)                     worker window
//   VT_ENOUGH_QUERIES       "VT_ENOUGH_QUERIES received"   no more result URLs to the QRP
//                           (WIN_MSGS)
//   any other               "Invalid message in            nothing
//                           Executive" (WIN_MSGS)
//
// Idle timer (1000 ms): while watching, every tick asks all four components
// whether they are idle (each question clears that component's activity
// mark); a busy one resets the count of consecutive idle ticks, and the third
// idle tick in a row sends VT_QUERY_JOB_COMPLETE (later ones do not).
// Max-time timer (DownloadTimeLimit minutes): its first tick sets end reason
// 3 and cancels the search; a limit that is absent or 0 or less sets no
// timer.
#pragma once

#include "host/base/win_types.h"
#include "host/kernel/timers.h"
#include "worker/job_state.h"

namespace worker {

inline constexpr UINT kIdleTickMs = 1000;
inline constexpr int kIdleTicksToComplete = 3;

// Window thread, before the components start: resets the job state, makes
// both timers and reads the job's values once (job_state.h). Always 1.
int InitExecutive();
// Kills the timers and ends the Executive's state.
void ExecutiveTerm();

// Each returns 1 with its timer made, 0 when it could not be made (logged)
// or, for the max-time timer, when there is no time limit.
int CreateIdleTimer();
int CreateMaxTimeTimer();

// At shut-down: the search is cancelled and every open conversation shut,
// so that no component starts new work and no fetch keeps a thread waiting.
void CancelForShutDown();

// Handles one message of the table above; 0.
int ExecutiveHandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

// The timers' procedures (window thread).
void IdleTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD tick_count);
void MaxTimeTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD tick_count);
UINT_PTR IdleTimerId();
UINT_PTR MaxTimeTimerId();

// The state the idle timer reads and keeps.
bool IsWatchingForIdleness();
int GetIdleCycleCount();

}  // namespace worker
