// The job-wide state every worker thread reads and the Executive
// (executive.h) keeps: whether the search is still active, the job's end
// reason and code, the values read once when the job starts; and the posts
// to the Executive.
#pragma once

#include <ctime>
#include <string>

#include "host/base/win_types.h"

namespace worker {

// Job end reasons (VT_NOTIFY_JOB_COMPLETE's wParam).
inline constexpr int kEndNone = 0;
inline constexpr int kEndTimeLimit = 3;      // DownloadTimeLimit ran out
inline constexpr int kEndDocumentCount = 4;  // the database's document limit
inline constexpr int kEndNoQueries = 6;      // no valid query to send
inline constexpr int kEndDatabaseSize = 7;   // the database's size limit

// The Executive's start: no end reason or code, the search active, no
// VT_ENOUGH_QUERIES yet, the queries valid.
void ResetJobState();

void SetJobEndReason(int reason);
int GetJobEndReason();
void SetJobEndCode(int code);
int GetJobEndCode();

// True until the first cancel; any thread asks before starting new work.
bool IsSearchActive();
// A cancel: from now on the search is not active.
void MarkSearchCancelled();
// True after VT_ENOUGH_QUERIES.
bool EnoughQueriesRequested();
// VT_ENOUGH_QUERIES came.
void MarkEnoughQueries();

// False once start-up found a query the micro search refuses: the job then
// asks no engine and ends with kEndNoQueries.
bool QueriesValid();
void MarkQueriesNotValid();

// Values read once at the job's start (ReadJobSettings, SetQueryCount).
int GetPersistence();               // fetch attempts (the Persistence setting)
std::time_t GetEarliestPageDate();  // DateChoice 3 with BegDate, else -1
std::string GetProxyAddress();      // "server:port", or empty without a proxy
int GetQueryCount();                // SendQueries in counting mode
// The header lines that log in to the proxy, or null without a login; they
// stay until the next ReadJobSettings, which runs before any request.
const char* GetProxyAuthorization();

// Reads Persistence, the earliest page date and the proxy address and login
// from the settings.
void ReadJobSettings();
void SetQueryCount(int count);

// Posts to the worker window; failures are logged.
BOOL TellExec(UINT msg, WPARAM wParam, LPARAM lParam);
BOOL TellExecWatchForIdleness();

}  // namespace worker
