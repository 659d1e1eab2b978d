// The worker window: a hidden top-level window of class "TRAWLIX" that is
// the address of the client's commands, owns the window thread on which the
// Executive and its timers run, starts the search when it is created and
// ends the worker when it is destroyed.
//
//   MESSAGE                    ACTION (log lines in "WIN_MSGS")
//   WM_CREATE                  "WM_CREATE received"; VT_START_SEARCH to itself
//   VT_START_SEARCH            StartSearch (unless the PauseSearch option)
//   VT_SHOW_YOURSELF           "VT_SHOW_YOURSELF received"; shown
//   VT_HIDE_YOURSELF           "VT_HIDE_YOURSELF received"; hidden
//   Executive messages         ExecutiveHandleMessage: VT_INT_STARTING_SEARCH,
//                              VT_MICROSEARCH_COMPLETE, VT_QUERY_JOB_COMPLETE,
//                              VT_WATCH_FOR_IDLENESS, VT_PROGRESS_REQ,
//                              VT_CANCEL_SEARCH, VT_TERMINATE, VT_ENOUGH_QUERIES
//   WM_QUERYENDSESSION         "WM_QUERYENDSESSION received."; 1
//   WM_CLOSE                   "WM_CLOSE received."; destroyed
//   WM_DESTROY                 "WM_DESTROY received."; the message loop ends
//
// The status text (worker_app.h) is what a painted window shows in its
// middle; painting and the menu of test commands come with the host's
// drawing.
#pragma once

#include "host/win_types.h"

namespace worker {

inline constexpr const char* kTrawlixClassName = "TRAWLIX";
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;

// Registers the class, creates the hidden window at (50, 50), 400 x 150,
// records it (SetOwnWindow) and tells the client VT_NOTIFY_WORKER_WINDOW.
// The window, or 0 when it could not be made.
HWND CreateMainWindow(HINSTANCE instance);
// Unregisters the class once the window is gone.
void DestroyMainWindowClass(HINSTANCE instance);

LRESULT TrawlixWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace worker
