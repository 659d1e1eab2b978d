#include "worker/query_results_processor.h"

#include <cassert>
#include <memory>

#include "host/last_error.h"
#include "host/threads.h"
#include "worker/component.h"
#include "worker/executive.h"
#include "worker/messages.h"

namespace worker {

namespace {

constexpr ComponentTexts kQrpTexts = {
    .name = "QueryResultsProcessor",
    .start_event = "VTQueryResultsProcessorStarted",
    .event_exists = "The Query Results Processor startup event should not exist already.",
    .event_not_created = "Failed to create the Query Results Processor startup event.",
    .thread_not_started = "Failed to start Query Results Processor",
    .start_wait_failed = "Waiting for the Query Results Processor Thread failed",
    .event_missing = "QRP: Failed to open the singleton event.",
    .init_complete = "QueryResultsProcessor initialization complete, ready to process messages.",
    .telling_stop = nullptr,
    .stop_post_failed = "Stop Query Results Processor failed with err #%d",
    .stop_done = nullptr,
    .stop_timed_out = "Query results processor shutdown exceeded time limit.",
    .stop_wait_failed = "Error occurred waiting for Query Results Processor to terminate.",
    .tell_failed = "PostThreadMessage error %x in TellQrp.\nMessage=%d, wParam=%d, lParam=%d",
    .verified = "QRP message queue has been created.",
    .cancelled = "QueryResultsProcessor received a Cancel Search message.",
    .shutdown = nullptr,
    .terminating = "QueryResultsProcessor received a WM_QUIT message.",
    .invalid = "Invalid message in QueryResultsProcessor queue: %d",
    .wait_ms = 250,
    .stop_wait_ms = 300000,
    .verify_on_start = false,
    .uses_queue = false,
};

class QueryResultsProcessor : public Component {
  public:
    QueryResultsProcessor() : Component(kQrpTexts) {}

  protected:
    bool OnThreadStart() override {
        // Checks its own queue once it runs.
        return PostThreadMessage(GetCurrentThreadId(), VT_VERIFY_QUEUE, 0, 0) != FALSE;
    }

    void OnWork(const MSG& msg) override {
        auto batch = TakeRecord<UrlBatch>(msg);
        if (!IsSearchActive()) {
            DropPostedWork();
            return;
        }
        // Numbering the URLs and handing new ones on comes with the URL
        // index; the batch is done with here.
        BeginWork();
        EndWork();
    }
};

QueryResultsProcessor& Qrp() {
    static QueryResultsProcessor* qrp = new QueryResultsProcessor;
    return *qrp;
}

}  // namespace

int ReqQrpProcessUrls(const UrlBatch& batch, LPARAM kind) {
    assert(batch.urls.size() <= static_cast<std::size_t>(kUrlBatchSize));
    if (!IsSearchActive() || EnoughQueriesRequested()) return 0;
    auto copy = std::make_unique<UrlBatch>();
    copy->sender_thread = GetCurrentThreadId();
    copy->query_number = batch.query_number;
    copy->engine_number = batch.engine_number;
    copy->url_type = batch.url_type;
    copy->fourth = batch.fourth;
    copy->urls = batch.urls;
    if (Qrp().PostWork(VT_PROCESS_URLS, copy, kind)) return 1;
    return static_cast<int>(GetLastError());
}

int StartQueryResultsProcessor() {
    return Qrp().Start();
}

void StopQueryResultsProcessor() {
    Qrp().Stop();
}

BOOL TellQrp(UINT msg, WPARAM wParam, LPARAM lParam) {
    return Qrp().Tell(msg, wParam, lParam);
}

bool IsQrpIdle() {
    return Qrp().IsIdle();
}

}  // namespace worker
