// The job's engine queries: turning the user specification's Query Strings
// into QueryRequests, and the set of query URLs already sent, so that a URL
// is queried at most once per job.
#pragma once

namespace worker {

// Query Strings entry: key the engine query URL, value the code
// engine number x 100 + query number.
inline constexpr int kQueryCodeEngineFactor = 100;
inline constexpr int kMaxPageLimit = 1000;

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
// counts; mode 2 submits (ReqASearchQuery) each URL IsQueryKnown did not
// know. The number of entries.
int SendQueries(int mode);

}  // namespace worker
