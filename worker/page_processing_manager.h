// The PageProcessingManager: the third stage of the pipeline. It takes a
// PageRequest for every new result URL, keeps them in its IntQueue and hands
// each to one of MaxConnections page threads (ready events
// "VT-PP-EVENT-%d"). Its start event is the named event
// "PageProcessingManager"; a cancel reaches it only through IsSearchActive.
//
// One page (ProcessAPage), on a page thread, while the search is active:
//   1. a slot of the connection semaphore
//   2. up to Persistence attempts (at least one), GET (HEAD when SearchSpeed
//      is 1) with If-Modified-Since the earliest page date; the client sees
//      PAGE_STATUS 1 before each, 2 when data first comes, 3 before a retry,
//      4 fetched or 5 failed; a 300, 301, 302 or 307 with a Location is
//      fetched once more from there (the first response freed), which the
//      client hears as a RESULT_URL of the target (SaveStatus) for the same
//      URL number
//   3. the slot released; the page checked (CheckPageHeader) and sent to the
//      FinalResultsProcessor, or written to "RejectedUrls.txt" (page_rejects.h)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/base/win_types.h"
#include "worker/page_rejects.h"
#include "worker/records.h"

namespace worker {

// While the search is active: posts a new PageRequest (copies of both
// texts, no page) to the manager with VT_PROCESS_PAGE. 1 when posted; 0
// when the search is not active or the post failed (logged; freed).
int ReqPageProcessing(const char* url, const char* query_text, int query_number, int engine_number,
                      int url_number);

int StartPageProcessingManager();  // 1 when its thread runs
void StopPageProcessingManager();
BOOL TellPpm(UINT msg, WPARAM wParam, LPARAM lParam);
bool IsPpmIdle();
// Page threads running (0 when the manager does not run).
int PpmWorkerCount();

// Runs one page on the calling thread (the page threads' work).
void ProcessAPage(std::unique_ptr<PageRequest> request);

// The page checks, in order: no page (reason 1); length below MinPageSize
// KB or, when MaxPageSize is above 0, above MaxPageSize KB: PAGE_SIZE
// (url number, length) and reason 3 or 2; a status line whose code does not
// begin with '2': PAGE_HTTP_STATUS (url number, the code, 0 when none can be
// read) and reason 4. True when the page passed (*reason 0).
bool CheckPageHeader(const char* url, const char* page, int url_number, std::int64_t length,
                     int* reason);

// The target of a redirect response: its Location, resolved against the
// page's address unless it begins with "http://"; empty when there is none.
std::string GetRedirectLocation(const char* page, const std::string& page_url);

}  // namespace worker
