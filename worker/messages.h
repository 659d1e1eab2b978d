// The worker's message table: the messages its threads post to each other,
// the commands a client posts to the worker window, and the notifications
// the worker posts to its client window. Numbers are WM_APP (0x8000) based.
//
// Internal messages (thread messages unless marked "window"). A record in
// wParam is a heap object whose owner changes with the message: the sender
// gives it up only once the post succeeded, the receiver frees it.
//
//   NAME                     NUMBER     SENDER -> RECEIVER               wParam / lParam
//   VT_START_SEARCH          WM_APP+3   window, to itself on WM_CREATE   0 / 0
//   VT_INT_STARTING_SEARCH   WM_APP+4   StartSearch -> Executive         0 / 0
//   VT_MICROSEARCH_COMPLETE  WM_APP+5   FRP -> Executive (window)        0 / 0
//   VT_FINAL_RESULT          WM_APP+6   page thread -> FRP               PageRequest / 0
//   VT_PROCESS_PAGE          WM_APP+7   QRP -> PPM -> page thread        PageRequest / 0
//   VT_PROCESS_URLS          WM_APP+8   URL extraction -> QRP            UrlBatch / 1 filtered,
//                                                                        2 result
//   VT_QUERY_JOB_COMPLETE    WM_APP+9   idle timer, StartSearch -> Exec  0 / 0
//   VT_SHUTDOWN              WM_APP+10  stop operation -> component      0 / 0
//   VT_SUBMIT_QUERY          WM_APP+11  ReqASearchQuery -> SEM -> QAE    QueryRequest / 0
//   UrlFromEngMsg            WM_APP+12  QRP -> FRP                       UrlText / engine number
//   VT_VERIFY_QUEUE          WM_APP+13  start operation -> component     0 / 0
//   VT_WATCH_FOR_IDLENESS    WM_APP+14  SEM, Executive -> Executive      0 / 0
//
// Commands from the client to the worker window (both parameters 0):
//
//   VT_PROGRESS_REQ    WM_APP+501  logged only
//   VT_CANCEL_SEARCH   WM_APP+502  cancels the search (also posted to the four components)
//   VT_TERMINATE       WM_APP+503  finishes the micro search and closes the worker window
//   VT_SHOW_YOURSELF   WM_APP+504  shows the worker window
//   VT_HIDE_YOURSELF   WM_APP+505  hides it
//   VT_ENOUGH_QUERIES  WM_APP+506  no further result URLs go to the QRP
//
// Notifications to the client window (only 32-bit integers cross processes):
//
//   VT_NOTIFY_WORKER_WINDOW     WM_APP+1001  worker window handle / 0
//   VT_NOTIFY_SEARCH_STARTING   WM_APP+1002  0 / 0
//   VT_NOTIFY_JOB_COMPLETE      WM_APP+1003  job end reason / second end code
//   VT_NOTIFY_TERMINATING       WM_APP+1004  termination code / 0
//   VT_NOTIFY_REQUEST_SENT      WM_APP+1005  engine / query
//   VT_NOTIFY_RESULTS_RECEIVED  WM_APP+1006  engine / query
//   VT_NOTIFY_RESULT_URL        WM_APP+1007  status record / URL number
//   VT_NOTIFY_ADDITIONAL_PAGES  WM_APP+1008  engine / query
//   VT_NOTIFY_QUERY_RETRY       WM_APP+1009  engine / query
//   VT_NOTIFY_QUERY_CANCELLED   WM_APP+1010  engine / query
//   VT_NOTIFY_QUERY_DONE        WM_APP+1011  engine / query
//   VT_NOTIFY_PAGE_STATUS       WM_APP+1012  URL number / 1 fetching, 2 first data,
//                                            3 retrying, 4 fetched, 5 failed
//   VT_NOTIFY_PAGE_SIZE         WM_APP+1013  URL number / page length
//   VT_NOTIFY_PAGE_HTTP_STATUS  WM_APP+1014  URL number / HTTP status (0: none read)
//   VT_NOTIFY_FILTERED_URL      WM_APP+1015  status record / URL number
//   VT_NOTIFY_FINAL_RESULT      WM_APP+1016  result record / 1 page line, 2..8 verdict
//   VT_NOTIFY_DUPLICATE_URL     WM_APP+1017  URL number / 0
//
// The worker window's notification comes before any other; the terminating
// notification comes last, alone when start-up failed.
#pragma once

#include <memory>

#include "host/base/win_types.h"
#include "host/kernel/message_queue.h"
#include "worker/records.h"
#include "worker/worker_log.h"

namespace worker {

inline constexpr UINT VT_START_SEARCH = WM_APP + 3;
inline constexpr UINT VT_INT_STARTING_SEARCH = WM_APP + 4;
inline constexpr UINT VT_MICROSEARCH_COMPLETE = WM_APP + 5;
inline constexpr UINT VT_FINAL_RESULT = WM_APP + 6;
inline constexpr UINT VT_PROCESS_PAGE = WM_APP + 7;
inline constexpr UINT VT_PROCESS_URLS = WM_APP + 8;
inline constexpr UINT VT_QUERY_JOB_COMPLETE = WM_APP + 9;
inline constexpr UINT VT_SHUTDOWN = WM_APP + 10;
inline constexpr UINT VT_SUBMIT_QUERY = WM_APP + 11;
inline constexpr UINT UrlFromEngMsg = WM_APP + 12;
inline constexpr UINT VT_VERIFY_QUEUE = WM_APP + 13;
inline constexpr UINT VT_WATCH_FOR_IDLENESS = WM_APP + 14;

inline constexpr UINT VT_PROGRESS_REQ = WM_APP + 501;
inline constexpr UINT VT_CANCEL_SEARCH = WM_APP + 502;
inline constexpr UINT VT_TERMINATE = WM_APP + 503;
inline constexpr UINT VT_SHOW_YOURSELF = WM_APP + 504;
inline constexpr UINT VT_HIDE_YOURSELF = WM_APP + 505;
inline constexpr UINT VT_ENOUGH_QUERIES = WM_APP + 506;

inline constexpr UINT VT_NOTIFY_WORKER_WINDOW = WM_APP + 1001;
inline constexpr UINT VT_NOTIFY_SEARCH_STARTING = WM_APP + 1002;
inline constexpr UINT VT_NOTIFY_JOB_COMPLETE = WM_APP + 1003;
inline constexpr UINT VT_NOTIFY_TERMINATING = WM_APP + 1004;
inline constexpr UINT VT_NOTIFY_REQUEST_SENT = WM_APP + 1005;
inline constexpr UINT VT_NOTIFY_RESULTS_RECEIVED = WM_APP + 1006;
inline constexpr UINT VT_NOTIFY_RESULT_URL = WM_APP + 1007;
inline constexpr UINT VT_NOTIFY_ADDITIONAL_PAGES = WM_APP + 1008;
inline constexpr UINT VT_NOTIFY_QUERY_RETRY = WM_APP + 1009;
inline constexpr UINT VT_NOTIFY_QUERY_CANCELLED = WM_APP + 1010;
inline constexpr UINT VT_NOTIFY_QUERY_DONE = WM_APP + 1011;
inline constexpr UINT VT_NOTIFY_PAGE_STATUS = WM_APP + 1012;
inline constexpr UINT VT_NOTIFY_PAGE_SIZE = WM_APP + 1013;
inline constexpr UINT VT_NOTIFY_PAGE_HTTP_STATUS = WM_APP + 1014;
inline constexpr UINT VT_NOTIFY_FILTERED_URL = WM_APP + 1015;
inline constexpr UINT VT_NOTIFY_FINAL_RESULT = WM_APP + 1016;
inline constexpr UINT VT_NOTIFY_DUPLICATE_URL = WM_APP + 1017;

// VT_NOTIFY_PAGE_STATUS's lParam.
inline constexpr LPARAM kPageFetching = 1;
inline constexpr LPARAM kPageDataReceived = 2;
inline constexpr LPARAM kPageRetrying = 3;
inline constexpr LPARAM kPageFetched = 4;
inline constexpr LPARAM kPageFailed = 5;

// VT_NOTIFY_FINAL_RESULT's lParam: the page line saved, then the micro
// search's verdict.
inline constexpr int kFinalPageLine = 1;
inline constexpr int kFinalAccepted = 2;       // scored and stored
inline constexpr int kFinalRejected = 3;       // scored 0 (or stored already)
inline constexpr int kFinalDatabaseSize = 4;   // -5
inline constexpr int kFinalDocumentCount = 5;  // -6: no document slot
inline constexpr int kFinalWordCount = 6;      // -7: no term slot
inline constexpr int kFinalExcludeWord = 7;    // -2
inline constexpr int kFinalMemory = 8;         // -8: page budget and memory

// ---- Records that travel in wParam --------------------------------------------

// Posts msg with `record` to thread `thread_id`. On success the record now
// belongs to the receiver (released here); on failure it stays with the
// caller's unique_ptr, which frees it. The post's result.
template <class T>
BOOL PostRecord(DWORD thread_id, UINT msg, std::unique_ptr<T>& record, LPARAM lParam) {
    const BOOL ok =
        PostThreadMessage(thread_id, msg, reinterpret_cast<WPARAM>(record.get()), lParam);
    if (ok) record.release();
    return ok;
}

// Takes over the record of a received message.
template <class T>
std::unique_ptr<T> TakeRecord(const MSG& msg) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(msg.wParam));
}

// Frees the record that msg carries, by its message number (VT_SUBMIT_QUERY,
// VT_PROCESS_URLS, VT_PROCESS_PAGE, VT_FINAL_RESULT, UrlFromEngMsg); other
// messages carry none. For work that is dropped instead of done.
void DropMessageRecord(const MSG& msg);

// ---- Notifications to the client ----------------------------------------------

// 0 at once without a client window; else posts to it: 1, or 0 after logging
// "Problem posting to the client's window. Error: %d" (category "ERROR").
int TellClient(UINT msg, WPARAM wParam, LPARAM lParam);

// One sender per notification; those marked log a second "ERROR" line when
// TellClient gave 0 with a client window present.
int TellClientWorkerWindow(HWND window);
int TellClientSearchStarting();
int TellClientJobComplete(int reason, int code);
int TellClientTerminating();                            // with GetTerminationCode()
int TellClientRequestSent(int engine, int query);       // marked
int TellClientResultsReceived(int engine, int query);   // marked
int TellClientResultUrl(int record, int url_number);    // marked
int TellClientAdditionalPages(int engine, int query);   // marked
int TellClientQueryRetry(int engine, int query);        // marked
int TellClientQueryCancelled(int engine, int query);    // marked
int TellClientQueryDone(int engine, int query);         // marked
int TellClientFilteredUrl(int record, int url_number);  // marked
int TellClientFinalResult(int record, int verdict);
int TellClientDuplicateUrl(int url_number);  // marked

}  // namespace worker
