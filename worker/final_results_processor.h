// The FinalResultsProcessor: the last stage of the pipeline and the only
// thread that writes the result database during a job. It takes every page
// a page thread accepted (VT_FINAL_RESULT) and every note that a further
// engine returned a known URL (UrlFromEngMsg), parks copies of those
// messages in its IntQueue and serves them one at a time. Its start event
// is "VTFinalResultsProcessorStarted".
//
// One page (ProcessFinalResult), while the search is active:
//   1. its title (ExtractPageTitle)
//   2. the page line " \t<length>\t<title>\t<url number> " saved with
//      SaveResult, and FINAL_RESULT(record, 1)
//   3. the verdict: RunMicroSearch, or -1 once the database is full
//   4. the verdict line "<verdict>\t<length>\t<title>\t<url number> " saved
//   5. by the verdict:
//
//      VERDICT  NOTICE  "RejectedUrls.txt" REASON        FURTHER
//      >= 1     2                                         accepted count + 1
//      0        3       page was rejected by MicroSearch
//      -1       none                                      "RunMicroSearch was not called
//                                                         because the database is full."
//      -2       7       page contained exclude word
//      -5       4       database size limit exceeded      database full, the search stops
//      -6       5       document count exceeded           the same, end reason 4
//      -7       6       word countj exceeded              the same
//      -8       8       database size limit exceeded      the same, end reason 7
//      other    none    invalid rejection code
//
//    (NOTICE: VT_NOTIFY_FINAL_RESULT's lParam with the verdict line's
//    record; "the search stops": VT_MICROSEARCH_COMPLETE to the Executive.)
//
// (-5 is never given: the micro search does not check MaximumDBSize.)
//
// The result database is brought to a sync point as the processor indexes:
// when its queue has emptied after a burst of documents, after every
// kSyncEveryDocuments documents, and at least every kSyncEveryMs while it
// indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/base/win_types.h"

namespace worker {

struct PageRequest;

// While the search is active: posts VT_FINAL_RESULT with request, which then
// belongs to the processor (released from the caller's pointer). The post's
// nonzero result, the system error when it failed (the request stays with
// the caller), or 0 when the search is not active.
int ReqFinalResult(std::unique_ptr<PageRequest>& request);

// 1 without sending when the search is not active; otherwise posts
// UrlFromEngMsg with a copy of url and the engine number: 1, or 0 when
// the post failed (the copy freed).
int ReqUrlFromEngine(const char* url, int engine_number);

int StartFinalResultsProcessor();  // 1 when its thread runs
void StopFinalResultsProcessor();
BOOL TellFrp(UINT msg, WPARAM wParam, LPARAM lParam);
bool IsFrpIdle();

inline constexpr int kSyncEveryDocuments = 16;
inline constexpr std::uint64_t kSyncEveryMs = 2000;
inline constexpr std::size_t kPageTitleMax = 64;

// Brings the result database to a sync point (search::SyncResultDatabase:
// its counts written, the page store synced, then the array store), so that
// a worker ended abruptly leaves a database that opens with what was
// indexed before, counted. The only place the worker syncs the database. 0,
// or -1 when a store could not sync (it then keeps its last sync point).
int SyncResultDatabase();
// How often SyncResultDatabase ran since the processor started.
int ResultDatabaseSyncCount();

// The page's title, at most 64 characters: the words of its title tag, or,
// without one, its first words outside tags; "<No Title>" when that is
// empty. A word that would bring the title to 64 characters or more ends it.
// 0, or -1 (title "<No Title>") for no page or a length not above 0.
int ExtractPageTitle(const char* page, std::string* title, std::int64_t length);

// The FinalResultsProcessor's verdict line and notice for one micro search
// result (the table above), on the processor's thread.
void ActOnVerdict(int verdict, const char* url, int record);

// Pages the micro search stored in this job.
int GetAcceptedPageCount();
// True once a micro search reported a database limit.
bool IsResultDatabaseFull();

}  // namespace worker
