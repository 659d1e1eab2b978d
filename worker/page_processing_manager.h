// The PageProcessingManager: the third stage of the pipeline. It takes a
// PageRequest for every new result URL, keeps them in its IntQueue and hands
// each to one of MaxConnections page threads. Its start event is the named
// event "PageProcessingManager".
//
// In this form the manager has no page threads yet: requests wait in its
// queue (and keep it busy) until a cancel or the shut-down drops them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/win_types.h"

namespace worker {

// A fetched page as the HTTP client hands it over (freed with std::free).
struct HttpPageFree {
    void operator()(char* page) const { std::free(page); }
};
using HttpPageBuffer = std::unique_ptr<char, HttpPageFree>;

// One page to fetch and check; travels with VT_PROCESS_PAGE and
// VT_FINAL_RESULT and is freed, with its texts and page, by its last
// receiver.
struct PageRequest {
    std::string url;              // replaced by a redirect's target when one is followed
    std::string query_text;       // empty
    HttpPageBuffer page;          // status line, headers and body; none until fetched
    std::int32_t url_number = 0;  // the URL's number in the URL index
    std::int32_t query_number = 0;
    std::int32_t engine_number = 0;
    std::int32_t page_length = 0;  // of the fetched response, headers included
};

// While the search is active: posts a new PageRequest (copies of both
// texts, no page) to the manager with VT_PROCESS_PAGE. 1 when posted; 0
// when the search is not active or the post failed (logged; freed).
int ReqPageProcessing(const char* url, const char* query_text, int query_number, int engine_number,
                      int url_number);

int StartPageProcessingManager();  // 1 when its thread runs
void StopPageProcessingManager();
BOOL TellPpm(UINT msg, WPARAM wParam, LPARAM lParam);
bool IsPpmIdle();

}  // namespace worker
