#include "worker/page_processing_manager.h"

#include "foundation/log/logging.h"
#include "host/last_error.h"
#include "worker/component.h"
#include "worker/executive.h"
#include "worker/messages.h"

namespace worker {

namespace {

constexpr ComponentTexts kPpmTexts = {
    .name = "PageProcessingManager",
    .start_event = "PageProcessingManager",
    .event_exists = "PageProcessingManager singleton event already exists.",
    .event_not_created = "Could not create PageProcessingManager singleton event.",
    .thread_not_started = "PageProcessingManager thread failed to start.",
    .start_wait_failed = "Waiting on the the page processing manager to start failed with err %d.",
    .event_missing = "The PageProcessingManager singleton event did not exist.",
    .init_complete = "PageProcessingManagerThd initialization complete. Ready to process messages.",
    .telling_stop = "Telling the Page Processing Manager to shutdown.",
    .stop_post_failed = "Stop Page Processing Manager failed with err #%d",
    .stop_done = "Page Processing Manager terminated normally.",
    .stop_timed_out = "Page Processing Manager termination timed out.",
    .stop_wait_failed = "Error occurred waiting for Page Processing Manager to terminate.",
    .tell_failed = "PostThreadMessage error %x in TellPpm.\nMessage=%d, wParam=%d, lParam=%d",
    .verified = "PPM message queue has been verified.",
    .cancelled = nullptr,
    .shutdown = "PPM received a shutdown message.",
    .terminating = "PageProcessingManager terminating.",
    .invalid = "PageProcessingManager received invalid message %d",
    .wait_ms = 250,
    .stop_wait_ms = 300000,
    .verify_on_start = true,
    .uses_queue = true,
};

// Requests wait here for page threads, which come with the page fetches.
class PageProcessingManager : public ParkingComponent<PageRequest> {
  public:
    PageProcessingManager()
        : ParkingComponent(kPpmTexts, "PAGEPROCESSING",
                           "Adding VT_PROCESS_PAGE message to PPM internal queue.") {}
};

PageProcessingManager& Ppm() {
    static PageProcessingManager* ppm = new PageProcessingManager;
    return *ppm;
}

}  // namespace

int ReqPageProcessing(const char* url, const char* query_text, int query_number, int engine_number,
                      int url_number) {
    if (!IsSearchActive()) return 0;
    WorkerLog("PAGEPROCESSING", "Requesting Page Processing from PPM.");
    auto request = std::make_unique<PageRequest>();
    request->url = url != nullptr ? url : "";
    request->query_text = query_text != nullptr ? query_text : "";
    request->query_number = query_number;
    request->engine_number = engine_number;
    request->url_number = url_number;
    if (Ppm().PostWork(VT_PROCESS_PAGE, request, 0)) return 1;
    WorkerLog("ERROR",
              MkLogSz("ReqPageProcessing failed with error #%d", static_cast<int>(GetLastError())));
    return 0;
}

int StartPageProcessingManager() {
    return Ppm().Start();
}

void StopPageProcessingManager() {
    Ppm().Stop();
}

BOOL TellPpm(UINT msg, WPARAM wParam, LPARAM lParam) {
    return Ppm().Tell(msg, wParam, lParam);
}

bool IsPpmIdle() {
    return Ppm().IsIdle();
}

}  // namespace worker
