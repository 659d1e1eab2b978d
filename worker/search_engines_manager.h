// The SearchEnginesManager: the first stage of the pipeline. It takes a
// QueryRequest for every engine query of the job, keeps them in its
// IntQueue and hands each to a free QueryAnEngine thread. Its start event
// is the named event "SearchEnginesManager".
//
// QueryAnEngine threads: min(query count, MaxConnections) of them, ready
// events "VT-SE-EVENT-%d". One query (SendEngineQuery), on such a thread:
//   1. a slot of the connection semaphore
//   2. up to Persistence attempts (at least one) while the search is active,
//      each told to the client: REQUEST_SENT, then RESULTS_RECEIVED, or
//      QUERY_RETRY before the next attempt, or QUERY_CANCELLED after the last
//      (also when the search was cancelled before the first); engine number
//      1 reads a local page file (ReadLocalPage) instead of the web
//   3. the slot released, then the page's URLs extracted (url_extraction.h)
#pragma once

#include <cstddef>

#include "host/base/win_types.h"
#include "worker/records.h"

namespace worker {

// Window thread: submits the job's queries (SendQueries mode 2). With some:
// VT_INT_STARTING_SEARCH to the Executive and the status "Starting search.";
// with none (or missing data): "No valid queries to send.", end reason 6 and
// VT_QUERY_JOB_COMPLETE.
void StartSearch();

// While the search is active: posts a copy of request to the manager with
// VT_SUBMIT_QUERY. 1 when posted; 0 when the search is not active or the
// post failed (logged; the copy is freed).
int ReqASearchQuery(const QueryRequest& request);

int StartSearchEnginesManager();  // 1 when its thread runs
void StopSearchEnginesManager();
// Posts a thread message without a record to the manager (failure logged).
BOOL TellSem(UINT msg, WPARAM wParam, LPARAM lParam);
// The Executive's idleness question; clears the manager's activity mark.
bool IsSemIdle();

// Runs one query on the calling thread (the QueryAnEngine threads' work).
void SendEngineQuery(const QueryRequest& request);

// Engine number 1's result page: the file named by the text behind the
// first '=' of the request's URL (at most 260 characters) with its
// extension made ".htm", read whole with a NUL behind it (*page freed with
// std::free; *length without the NUL). 0, or 10 for a missing, empty,
// unreadable or too large file (*page then null).
int ReadLocalPage(const QueryRequest& request, char** page, std::size_t* length);
inline constexpr int kLocalPageEngine = 1;
inline constexpr int kLocalPageFailed = 10;

// QueryAnEngine threads running (0 when the manager does not run).
int SemWorkerCount();

}  // namespace worker
