// The job's engine queries and what their result pages give: turning the
// user specification's Query Strings into QueryRequests, the set of query
// URLs already sent (a URL is queried at most once per job), and, for each
// result page a QueryAnEngine thread fetched, the result URLs (in batches to
// the QueryResultsProcessor), the filtered ones, and the further result pages
// of the same query.
//
// Per result page (ExtractResultPageUrls):
//   1. the engine's filters and the user's domain filter, read under
//      UserSpecLock (an engine without a sound record: -1, nothing sent)
//   2. a redirect (300, 301, 302, 307 with a Location): followed as a new
//      request of the query unless 5 were followed already
//   3. every link (LinkScanner), in page order:
//        next-page link   URL in AdditionalUrlList (ratio 0) or text in
//                         AdditionalTextList (ratio 2.0)
//        filtered         URL in SiteUrlFilters (ratio 0), text in
//                         SiteTextFilters (ratio 1.5), or host in the
//                         user's domain filter (sent as filtered)
//        result           sent once per page, in batches of 10, until the
//                         query's page limit
//   4. the further result pages as new requests, each URL once per job, and
//      VT_NOTIFY_ADDITIONAL_PAGES; or VT_NOTIFY_QUERY_DONE when there is
//      none to send
// Log lines go to "URL_EXTRACTING".
#pragma once

#include <cstddef>

namespace worker {

struct QueryRequest;

// Query Strings entry: key the engine query URL, value the code
// engine number x 100 + query number.
inline constexpr int kQueryCodeEngineFactor = 100;
inline constexpr int kMaxPageLimit = 1000;
inline constexpr int kMaxResultPageRedirects = 5;
inline constexpr double kNextPageTextRatio = 2.0;
inline constexpr double kSiteTextFilterRatio = 1.5;

// The set of queries sent, in a memory store of its own; made by the
// SearchEnginesManager's thread at its start. 0, or -1 (nothing kept).
int UrlExtractionInit();
void UrlExtractionTerm();

// 1 for a null or empty URL, one already in the set, or one the set cannot
// take (so that it is never queried twice); otherwise adds it and gives 0.
int IsQueryKnown(const char* url);

// Under UserSpecLock, one request per Query Strings entry, in order: its URL
// (cut to 511 characters), engine and query numbers from the code, the
// engine's MethodType, the counters -1, 1, 0, the page limit (DownloadPageLimit
// of the Limit Values, 1000 when that is above 1000, 0 or less, or missing)
// and no redirect. Every entry is checked before any is sent: -1 when data
// is missing, there is no entry, or an entry names no engine. Mode 1 only
// counts; mode 2 submits (SetQuerySubmitter) each URL IsQueryKnown did not
// know. The number of entries.
int SendQueries(int mode);

// Reads one fetched result page of request (length bytes, NUL-terminated,
// its HTTP header first unless read from a file) as above. 0, or -1 when the
// engine has no sound record (logged; no URL sent, the query told done).
int ExtractResultPageUrls(const QueryRequest& request, const char* page, std::size_t length);

// Submits url (cut to 511 characters) as a new request carrying request's
// cookie text and words (through the submitter below). 1 when submitted,
// else 0.
int ReqNextResultPage(const char* url, const QueryRequest& request);

// Where the requests made here go: the SearchEnginesManager installs its
// ReqASearchQuery, the pipeline's one way back from a result page to its
// first stage. Without one a request is not submitted (0, logged under
// "ERROR").
using QuerySubmitter = int (*)(const QueryRequest& request);
void SetQuerySubmitter(QuerySubmitter submit);

}  // namespace worker
