// The FinalResultsProcessor: the last stage of the pipeline and the only
// thread that writes the result database during a job. It takes every page
// a page thread accepted (VT_FINAL_RESULT) and every note that a further
// engine returned a known URL (UrlFromEngMsg), parks copies of those
// messages in its IntQueue and serves them one at a time. Its start event
// is "VTFinalResultsProcessorStarted".
//
// In this form a page only marks the processor busy and is freed; its
// title, result lines and indexing come with the page processing. The notes
// already reach the micro search.
#pragma once

#include <memory>

#include "host/win_types.h"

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

// Where the processor brings the result database's store to a sync point as
// it indexes (after a batch of documents, and every few seconds while it
// indexes), so that a worker ended abruptly leaves a database that opens
// with what was indexed before. Empty until the store offers that call.
void SyncResultDatabase();

}  // namespace worker
