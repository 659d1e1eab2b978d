// The worker window: a hidden top-level window of class "TRAWLIX" that is
// the address of the client's commands, owns the window thread on which the
// Executive and its timers run, starts the search when it is created and
// ends the worker when it is destroyed. Shown, it displays the status text
// (worker_app.h) centred in its client area and a menu of operator and test
// commands.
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
//   WM_COMMAND                 the menu command below; 0
//   WM_PAINT                   the status text on one line, centred; 0
//   WM_QUERYENDSESSION         "WM_QUERYENDSESSION received."; 1
//   WM_CLOSE                   "WM_CLOSE received."; destroyed; 1
//   WM_DESTROY                 "WM_DESTROY received."; the message loop ends
//
// Menu "TRAWLIX" (the class menu):
//
//   ID   ITEM                       COMMAND
//   1    &About Trawlix...          message box "Trawlix - Internet Search
//                                   Engine Processor" ("TRAWLIX", information)
//   4    Log File &Off              LogAllOff; "Logging turned off via menu."
//   3    &Log File On               LogAllOn; "Logging turned on via menu."
//   5    Log Pages On               category "WEB_PAGES" on; "Page logging
//                                   turned on via menu."
//   6    E&xit                      WM_CLOSE to the window
//   11   &Start Search              StartSearch
//   10   &Cancel Search             VT_CANCEL_SEARCH to the Executive
//   12   &Enough Query Results      VT_ENOUGH_QUERIES to the Executive
//   20   Test&1                     GET of the test page, If-Modified-Since 12/09/1996
//   30   Test&2                     GET of the test page, If-Modified-Since 12/11/1996
//   100  &Get A Page With Get       GET of an address asked for, through the proxy
//   110  Get A Page &With Post      POST of an address asked for
//   120  Get A Page With &Head      HEAD of an address asked for
//
// The test fetches run on the window thread outside the connection slots;
// a response is written whole to the log (default category), a failed
// fetch writes nothing, and the status text is drawn again after each.
// The test page is always on this machine: http://127.0.0.1:<port>/
// trawlix_test_page.html, the port taken from the environment variable
// TRAWLIX_TEST_PAGE_PORT (80 when it is absent; a value that is not a port
// from 1 to 65535 is logged under "ERROR" and nothing is fetched).
#pragma once

#include <cstddef>
#include <string>

#include "host/base/win_types.h"

namespace worker {

inline constexpr const char* kTrawlixClassName = "TRAWLIX";
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;

// Menu command ids.
inline constexpr int kCmdAbout = 1;
inline constexpr int kCmdLogOn = 3;
inline constexpr int kCmdLogOff = 4;
inline constexpr int kCmdLogPages = 5;
inline constexpr int kCmdExit = 6;
inline constexpr int kCmdCancelSearch = 10;
inline constexpr int kCmdStartSearch = 11;
inline constexpr int kCmdEnoughQueries = 12;
inline constexpr int kCmdTest1 = 20;
inline constexpr int kCmdTest2 = 30;
inline constexpr int kCmdGetPage = 100;
inline constexpr int kCmdPostPage = 110;
inline constexpr int kCmdHeadPage = 120;

inline constexpr const char* kTestPagePortVariable = "TRAWLIX_TEST_PAGE_PORT";
inline constexpr const char* kTestPagePath = "/trawlix_test_page.html";

// Registers the class (and its menu), creates the hidden window at (50, 50),
// 400 x 150, records it (SetOwnWindow), tells the client
// VT_NOTIFY_WORKER_WINDOW and paints it. The window, or 0 when it could not
// be made.
HWND CreateMainWindow(HINSTANCE instance);
// Unregisters the class once the window is gone.
void DestroyMainWindowClass(HINSTANCE instance);

LRESULT TrawlixWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A modal dialog asking for one line of text: `title` as its caption (at
// most 128 characters), `prompt` above the entry field (at most 1024),
// `default_text` in it (at most 256). 1 and the typed text (at most 1023
// characters) when the operator pressed OK; else 0 and an empty text.
int InputBox(const char* title, const char* prompt, const char* default_text, std::string* text);

// The test page's address, or an empty text when TRAWLIX_TEST_PAGE_PORT
// is not a port.
std::string TestPageUrl();

}  // namespace worker
