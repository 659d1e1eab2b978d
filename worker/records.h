// The records the worker's threads hand each other in a message's wParam
// (messages.h says which message carries which). Each is a heap object that
// belongs to whoever holds its unique_ptr: the sender gives it up once the
// post succeeded, the last receiver frees it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/base/win_types.h"

namespace worker {

// A fetched page as the HTTP client hands it over (freed with std::free).
struct HttpPageFree {
    void operator()(char* page) const { std::free(page); }
};
using HttpPageBuffer = std::unique_ptr<char, HttpPageFree>;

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

inline constexpr int kUrlBatchSize = 10;
inline constexpr int kUrlBatchQueryTextSize = 260;

// Up to 10 URLs of one result page; travels with VT_PROCESS_URLS (lParam 1:
// the URLs lie in a filtered domain; 2: result URLs), freed by the QRP.
struct UrlBatch {
    DWORD sender_thread = 0;  // the posting thread, set in the copy
    std::int32_t query_number = 0;
    std::int32_t engine_number = 0;
    std::int32_t url_type = 0;
    std::int32_t fourth = 0;                       // the URL extraction's word, passed on
    std::vector<std::string> urls;                 // at most kUrlBatchSize
    char query_text[kUrlBatchQueryTextSize] = {};  // empty in the copy posted
};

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
    // The fetched response's length as the fetch reports it: headers included,
    // and the NUL behind it counted.
    std::int32_t page_length = 0;
};

// The URL text of UrlFromEngMsg.
struct UrlText {
    std::string url;
};

}  // namespace worker
