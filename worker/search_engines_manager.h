// The SearchEnginesManager: the first stage of the pipeline. It takes a
// QueryRequest for every engine query of the job, keeps them in its
// IntQueue and hands each to a free QueryAnEngine thread. Its start event
// is the named event "SearchEnginesManager".
//
// In this form the manager has no QueryAnEngine threads yet: requests wait
// in its queue (and keep it busy) until a cancel or the shut-down drops
// them.
#pragma once

#include <cstdint>

#include "host/win_types.h"

namespace worker {

inline constexpr int kQueryUrlSize = 512;
inline constexpr int kQueryCookieSize = 4100;

// One engine query; travels with VT_SUBMIT_QUERY, freed by its last receiver.
struct QueryRequest {
    char url[kQueryUrlSize] = {};        // the engine query URL, at most 511 characters
    char cookie[kQueryCookieSize] = {};  // sent as the request's cookie when not empty
    std::int32_t query_number = 0;       // the query's code modulo 100
    std::int32_t engine_number = 0;      // the code divided by 100; 1: a local page file
    std::int32_t method = 0;             // the engine's MethodType: above 0 POST, else GET
    std::int32_t carried = -1;           // the URL extraction's first counter, passed on
    std::int32_t more_pages = 1;         // 1 while further result pages may be requested
    std::int32_t urls_sent = 0;          // result URLs sent for the query before this page
    std::int32_t page_limit = 0;         // result URLs allowed for the query
    std::int32_t redirects = 0;          // redirects of the result page followed so far
};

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

}  // namespace worker
