// The pages the worker rejects, in "RejectedUrls.txt" (deleted at every start
// of the worker), written through the log thread, one line per rejected
// page, LF ended, no header:
//   <url> rejected because <reason>.
// Reasons (PageRejectReason, written word for word):
//   0 page OK                            6 page contained exclude word
//   1 page was empty                     7 database size limit exceeded
//   2 page was too large                 8 document count exceeded
//   3 page was too small                 9 word countj exceeded
//   4 page had bad http status code     10 invalid rejection code
//   5 page was rejected by MicroSearch
#pragma once

namespace worker {

inline constexpr const char* kRejectedUrlsFile = "RejectedUrls.txt";

enum PageRejectReason : int {
    kPageOk = 0,
    kPageEmpty = 1,
    kPageTooLarge = 2,
    kPageTooSmall = 3,
    kPageBadStatus = 4,
    kPageRejectedByMicroSearch = 5,
    kPageExcludeWord = 6,
    kPageDatabaseSize = 7,
    kPageDocumentCount = 8,
    kPageWordCount = 9,
    kPageInvalidCode = 10,
};
// The reason's text; "invalid rejection code" for a number outside 0..10.
const char* PageRejectText(int reason);

// Writes "<url> rejected because <reason text>." to "RejectedUrls.txt".
void LogPageReject(const char* url, int reason);

}  // namespace worker
