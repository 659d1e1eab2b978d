// The QueryResultsProcessor: the second stage of the pipeline. The URL
// extraction sends it batches of URLs found on engine result pages; it
// numbers each URL once in the job's URL index and sends new result URLs on
// to be fetched. Its start event is "VTQueryResultsProcessorStarted".
//
// The URL index: a key set of URLs in a memory store of the processor's
// own; record n (from 1) is URL number n, which the client receives. Its
// 24-byte prefix:
//
//   OFFSET  SIZE  FIELD (16-bit little-endian)
//   0       2     query number of the batch the URL first came in
//   2       2     engine number of that batch
//   4       2     URL type of that batch
//   6       2     engines that returned it (1 when added)
//   8       16    unused
//
// Each URL of a batch, in order:
//   KIND      IN THE INDEX   ACTION
//   filtered  new            SaveStatus, FILTERED_URL(record, number)
//   filtered  known          nothing
//   result    new            SaveStatus, RESULT_URL(record, number), page request
//   result    known          DUPLICATE_URL(number), UrlFromEngMsg to the FRP
//   any       index failed   "QRP could not add URL to duplicate URL stream."
#pragma once

#include "host/base/win_types.h"
#include "worker/records.h"

namespace worker {

inline constexpr LPARAM kUrlsFiltered = 1;
inline constexpr LPARAM kUrlsResult = 2;

// While the search is active and no VT_ENOUGH_QUERIES came: posts a copy of
// batch (query text emptied, sender set) with kind. The post's nonzero
// result, the system error when it failed (the copy freed), or 0 when
// nothing was sent.
int ReqQrpProcessUrls(const UrlBatch& batch, LPARAM kind);

// Looks URL index of batch up in the URL index: 0 when it was added, 1 when
// it was known (its engine count raised), -1 when the index failed; *number
// gets its record number. On the processor's thread only.
int UpdateUrlIndex(const UrlBatch& batch, int index, int* number);

int StartQueryResultsProcessor();  // 1 when its thread runs
void StopQueryResultsProcessor();
BOOL TellQrp(UINT msg, WPARAM wParam, LPARAM lParam);
bool IsQrpIdle();

}  // namespace worker
