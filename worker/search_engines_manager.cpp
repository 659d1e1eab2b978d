#include "worker/search_engines_manager.h"

#include <memory>

#include "foundation/log/logging.h"
#include "host/last_error.h"
#include "worker/component.h"
#include "worker/executive.h"
#include "worker/messages.h"
#include "worker/url_extraction.h"
#include "worker/worker_app.h"

namespace worker {

namespace {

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

// Requests wait here for QueryAnEngine threads, which come with the
// engine queries.
class SearchEnginesManager : public ParkingComponent<QueryRequest> {
  public:
    SearchEnginesManager()
        : ParkingComponent(kSemTexts, "QUERY_AN_ENGINE",
                           "Adding VT_SUBMIT_QUERY message to SEM internal queue.") {}

  protected:
    bool OnThreadStart() override { return UrlExtractionInit() == 0; }
    void OnThreadEnd() override { UrlExtractionTerm(); }
};

SearchEnginesManager& Sem() {
    static SearchEnginesManager* sem = new SearchEnginesManager;
    return *sem;
}

}  // namespace

void StartSearch() {
    const int sent = SendQueries(2);
    if (sent != 0 && sent != -1) {
        TellExec(VT_INT_STARTING_SEARCH, 0, 0);
        SetStatusText("Starting search.");
        WorkerLog("", "Query strings sent OK");
        return;
    }
    WorkerLog("ERROR", "No valid queries to send.");
    SetJobEndReason(kEndNoQueries);
    SetJobEndCode(0);
    TellExec(VT_QUERY_JOB_COMPLETE, 0, 0);
}

int ReqASearchQuery(const QueryRequest& request) {
    if (!IsSearchActive()) return 0;
    WorkerLog("QUERY_AN_ENGINE", "Requesting SEM to send a Query.");
    auto copy = std::make_unique<QueryRequest>(request);
    if (Sem().PostWork(VT_SUBMIT_QUERY, copy, 0)) return 1;
    WorkerLog("ERROR",
              MkLogSz("ReqASearchQuery failed with error #%d", static_cast<int>(GetLastError())));
    return 0;
}

int StartSearchEnginesManager() {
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

}  // namespace worker
