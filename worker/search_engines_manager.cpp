/*
 * Carries engine queries from the job to a pool of fetching threads and hands the pages they get
 * to the URL extraction. StartSearch installs ReqASearchQuery as the submitter; it posts a copy of
 * the request to the manager, and the pool passes that copy through Work to SendEngineQuery on a
 * pool thread. Further result pages found by the extraction come back through the same submitter,
 * so the manager both feeds the extraction and is fed by it. The start, stop, post and idle
 * functions all act on the single object behind Sem().
 */
#include "worker/search_engines_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/log/logging.h"
#include "foundation/support/file_helpers.h"
#include "host/files/path_map.h"
#include "host/kernel/last_error.h"
#include "search/spec/settings.h"
#include "worker/component.h"
#include "worker/fetch.h"
#include "worker/job_state.h"
#include "worker/messages.h"
#include "worker/pool_manager.h"
#include "worker/url_extraction.h"
#include "worker/worker_state.h"

namespace worker {

namespace {

constexpr std::size_t kLocalNameSize = 261;  // at most 260 characters

// The name in start_event is what keeps a second manager out: while somebody else holds that
// event, Start gives 0 and event_exists is logged. The printf conversions must keep their number
// and order, because shared component code supplies the arguments. The component tests look for
// several of these texts literally.
constexpr ComponentTexts kSemTexts = {
    .name = "SearchEnginesManager",
    .start_event = "SearchEnginesManager",
    .event_exists = "SearchEnginesManager singleton event already exists.",
    .event_not_created = "SearchEnginesManager singleton event couldn't be created.",
    .thread_not_started = "SearchEnginesManager thread failed to start.",
    .start_wait_failed = "Waiting for the SearchEnginesManager to start failed with err %d.",
    .event_missing = "The SearchEnginesManager singleton event did not exist.",
    .init_complete = "SearchEnginesManager initialization complete. Ready to process messages.",
    .telling_stop = "Telling the Search Engine Manager to shutdown.",
    .stop_post_failed = "Stop Search Engines Manager failed with err #%d",
    .stop_done = "Search Engines Manager terminated normally.",
    .stop_timed_out = "Search Engines Manager termination timed out.",
    .stop_wait_failed = "Error occurred waiting for Search Engines Manager to terminate.",
    .tell_failed = "PostThreadMessage error %x in TellSem.\nMessage=%d, wParam=%d, lParam=%d",
    .verified = "SEM message queue has been verified.",
    .cancelled = "SEM received a cancel search message.",
    .shutdown = "SEM received a shutdown message.",
    .terminating = "SearchEnginesManager thread terminating.",
    .invalid = "SearchEnginesManager received invalid message %d",
    .wait_ms = 250,
    .stop_wait_ms = 300000,
    .verify_on_start = true,
    .uses_queue = true,
};

// work_message is the same VT_SUBMIT_QUERY that ReqASearchQuery gives to PostWork, so the two must
// change together.
constexpr PoolTexts kQaeTexts = {
    .event_format = "VT-SE-EVENT-%d",
    .creating = "SearchEnginesManager is creating the QueryAnEngine threads.",
    .event_failed = "Failed to create ready event for QueryAnEngine thread #%d.",
    .thread_failed = "Manager failed to create QueryAnEngine thread #%d",
    .event_missing = "The QueryAnEngine thread event did not exist.",
    .invalid = "QueryAnEngine thread received invalid message %d",
    .quit = "QueryAnEngine thread received a WM_QUIT message.",
    .get_failed = "QueryAnEngine thread's GetMessage call failed.",
    .hand_over_failed = "MakeQueryAnEngineRequest failed. Error: %u",
    .end_timed_out = "At least one of the QueryAnEngine threads failed to terminate.",
    .end_wait_failed = "WaitForMultipleObjects failed with error %d",
    .work_message = VT_SUBMIT_QUERY,
};

constexpr PoolManagerTexts kSemOwnTexts = {
    .category = "QUERY_AN_ENGINE",
    .parked = "Adding VT_SUBMIT_QUERY message to SEM internal queue.",
    .removed = "Removing VT_SUBMIT_QUERY message from SEM internal queue.",
    .waiting = "SEM waiting for a message or a worker.",
    .idle_failed = "Error %x checking engine query threads for idleness.",
};

class SearchEnginesManager : public PoolManager<QueryRequest> {
  public:
    SearchEnginesManager() : PoolManager(kSemTexts, kQaeTexts, kSemOwnTexts) {}
    int Workers() const { return PoolRunning(); }

  protected:
    // The extraction is set up before the pool, whose threads end their work in it. When
    // UrlExtractionInit returns nonzero, the && skips the base class start and the hook reports
    // failure.
    bool OnThreadStart() override {
        return UrlExtractionInit() == 0 && PoolManager::OnThreadStart();
    }
    void OnThreadEnd() override {
        // The reverse of OnThreadStart: the base class winds up first, while the extraction that
        // pool threads call is still initialised.
        PoolManager::OnThreadEnd();
        UrlExtractionTerm();
    }
    // As many threads as the job has queries, at most MaxConnections.
    int PoolSize() override {
        // With 12 queries and 5 connections this gives 5 threads, with 3 queries and 5 connections
        // 3. A zero or negative number on either side counts as 1, so the pool has at least one
        // thread.
        const int connections = search::GetMaxConnectionsSetting();
        const int queries = GetQueryCount();
        return std::min(queries > 0 ? queries : 1, connections > 0 ? connections : 1);
    }
    // The request is owned here and freed when the query is finished, so SendEngineQuery may use
    // it by reference throughout.
    void Work(std::unique_ptr<QueryRequest> request) override { SendEngineQuery(*request); }
    // The job is watched for idleness from its first query on.
    void OnFirstHandOver() override { TellExecWatchForIdleness(); }
};

// Made at the first call and not deleted, so no destructor runs at process exit while a thread
// might still be using the object.
SearchEnginesManager& Sem() {
    static SearchEnginesManager* sem = new SearchEnginesManager;
    return *sem;
}

}  // namespace

void StartSearch() {
    // Must come before SendQueries, which submits through the function installed here.
    SetQuerySubmitter(&ReqASearchQuery);
    const int sent = QueriesValid() ? SendQueries(2) : 0;
    // Both 0 and -1 mean that no search starts. The 0 also covers queries that failed
    // QueriesValid, for which SendQueries is not called at all.
    if (sent != 0 && sent != -1) {
        TellExec(VT_INT_STARTING_SEARCH, 0, 0);
        SetStatusText("Starting search.");
        WorkerLog("", "Query strings sent OK");
        return;
    }
    WorkerLog("ERROR", "No valid queries to send.");
    // Reason and code are stored before the message goes out, so the receiver finds them in place.
    SetJobEndReason(kEndNoQueries);
    SetJobEndCode(0);
    TellExec(VT_QUERY_JOB_COMPLETE, 0, 0);
}

int ReqASearchQuery(const QueryRequest& request) {
    if (!IsSearchActive()) return 0;
    WorkerLog("QUERY_AN_ENGINE", "Requesting SEM to send a Query.");
    // The request crosses to another thread, so a heap copy travels and the caller may drop its
    // own at once.
    auto copy = std::make_unique<QueryRequest>(request);
    if (Sem().PostWork(VT_SUBMIT_QUERY, copy, 0)) return 1;
    WorkerLog("ERROR",
              MkLogSz("ReqASearchQuery failed with error #%d", static_cast<int>(GetLastError())));
    return 0;
}

int StartSearchEnginesManager() {
    // The next result pages its threads find come back here.
    SetQuerySubmitter(&ReqASearchQuery);
    return Sem().Start();
}

void StopSearchEnginesManager() {
    Sem().Stop();
}

BOOL TellSem(UINT msg, WPARAM wParam, LPARAM lParam) {
    return Sem().Tell(msg, wParam, lParam);
}

bool IsSemIdle() {
    return Sem().IsIdle();
}

int SemWorkerCount() {
    return Sem().Workers();
}

// A URL ending in "?f=page.txt" gives the name "page.txt" and then "page.htm", which LocalPath
// turns into the path to open. Both outputs are cleared first, so each failing return leaves them
// null and 0.
int ReadLocalPage(const QueryRequest& request, char** page, std::size_t* length) {
    *page = nullptr;
    *length = 0;
    const char* eq = std::strchr(request.url, '=');
    if (eq == nullptr) return kLocalPageFailed;
    char name[kLocalNameSize];
    // A longer name is cut, not refused. At most 260 characters are kept, so the terminator still
    // lands inside the 261 bytes.
    const std::size_t kept = strnlen(eq + 1, sizeof name - 1);
    std::memcpy(name, eq + 1, kept);
    name[kept] = '\0';
    if (ReplaceFileExt(name, sizeof name, ".htm") != 0) return kLocalPageFailed;
    std::FILE* file = std::fopen(LocalPath(name).c_str(), "rb");
    if (file == nullptr) return kLocalPageFailed;
    std::string text;
    char chunk[8192];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, got);
        // Stops an oversized file early: text exceeds the limit by at most one chunk of 8192 bytes
        // before the loop ends.
        if (text.size() > kHttpMaxPage) break;
    }
    // fread gives 0 at an error as well as at the end, so ferror decides, and it has to be asked
    // before fclose. A file of exactly kHttpMaxPage bytes is still accepted.
    const bool read_whole = std::ferror(file) == 0 && text.size() <= kHttpMaxPage;
    std::fclose(file);
    if (!read_whole || text.empty()) return kLocalPageFailed;
    // Comes from malloc because the caller releases it with std::free. The extra byte holds the
    // NUL that *length leaves out.
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer == nullptr) return kLocalPageFailed;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *page = buffer;
    *length = text.size();
    return 0;
}

void SendEngineQuery(const QueryRequest& request) {
    const int engine = request.engine_number;
    const int query = request.query_number;
    ConnectionSlot slot;
    const std::string proxy = GetProxyAddress();
    // A positive method becomes 2 and anything else 0, the values of kLinkPost and kLinkGet in
    // result_page.h.
    const HttpRequest http =
        WorkerHttpRequest(request.url, request.method > 0 ? 2 : 0, -1, request.cookie, proxy);
    const HttpSettings settings = WorkerHttpSettings();
    HttpPageBuffer page;
    std::size_t length = 0;
    int attempts = FetchAttempts();
    // A query handed out just before a cancel is given up, not fetched.
    bool go = IsSearchActive();
    while (go) {
        // Counted down before the attempt, so one is made even if FetchAttempts gives 0. With 3,
        // the count after each attempt is 2, 1 and 0: two failures are told as retries and the
        // third ends the loop.
        --attempts;
        TellClientRequestSent(engine, query);
        char* text = nullptr;
        bool read = false;
        if (engine == kLocalPageEngine) {
            read = ReadLocalPage(request, &text, &length) == 0;
        } else {
            int with_nul = 0;
            read = ReqWebPageEx(http, settings, &text, &with_nul, &SearchFetchProgress, nullptr) ==
                   HTTP_PAGE_READ;
            // The reported length includes the NUL, so 101 becomes 100. Testing for a positive
            // value first keeps 0 from turning into a huge size_t.
            length = with_nul > 0 ? static_cast<std::size_t>(with_nul - 1) : 0;
        }
        // Takes over what this attempt delivered and frees the buffer of the one before. As text
        // starts out null each time, an attempt without a page leaves page empty, which is what
        // the check behind the loop relies on.
        page.reset(text);
        if (read) {
            TellClientResultsReceived(engine, query);
            break;
        }
        go = attempts > 0 && IsSearchActive();
        if (go) TellClientQueryRetry(engine, query);
    }
    if (!page) TellClientQueryCancelled(engine, query);
    // The extraction works on a page already in memory, so the slot goes back first and another
    // query can fetch meanwhile. The page stays owned here and is freed on return.
    slot.Release();
    if (page) ExtractResultPageUrls(request, page.get(), length);
}

}  // namespace worker
