#include "worker/final_results_processor.h"

#include "foundation/log/logging.h"
#include "host/last_error.h"
#include "search/micro/micro_search.h"
#include "worker/component.h"
#include "worker/executive.h"
#include "worker/messages.h"
#include "worker/page_processing_manager.h"

namespace worker {

namespace {

constexpr ComponentTexts kFrpTexts = {
    .name = "FinalResultsProcessor",
    .start_event = "VTFinalResultsProcessorStarted",
    .event_exists = "The Final Results Processor startup event should not exist already.",
    .event_not_created = "Failed to create the Final Results Processor startup event.",
    .thread_not_started = "Failed to start Final Results Processor",
    .start_wait_failed = "Waiting for the Final Results Processor Thread failed",
    .event_missing = "Failed to open the FinalResultsProcessor singleton event.",
    .init_complete = "FinalResultsProcessor initialization complete, ready to process messages.",
    .telling_stop = nullptr,
    .stop_post_failed = "Stop Final Results Processor failed with err #%d",
    .stop_done = nullptr,
    .stop_timed_out = "Final results processor shutdown exceeded time limit.",
    .stop_wait_failed = "Error occurred waiting for Final Results Processor to terminate.",
    .tell_failed = "PostThreadMessage error %x in TellFrp.\nMessage=%d, wParam=%d, lParam=%d",
    .verified = nullptr,
    .cancelled = "FRP received a Cancel Search message.",
    .shutdown = "FRP received a shutdown message.",
    .terminating = "FinalResultsProcessor thread terminating.",
    .invalid = "FinalResultsProcessor received invalid message %d",
    .wait_ms = 500,
    .stop_wait_ms = 60000,
    .verify_on_start = false,
    .uses_queue = true,
};

class FinalResultsProcessor : public Component {
  public:
    FinalResultsProcessor() : Component(kFrpTexts) {}

  protected:
    // The whole message is parked; its record goes with the copy.
    void OnWork(const MSG& msg) override {
        auto copy = std::make_unique<MSG>(msg);
        if (QueuePut(reinterpret_cast<std::uintptr_t>(copy.get())) == 0) {
            copy.release();
        } else {
            NoRoom();
            DropMessageRecord(msg);
        }
    }

    bool ServeQueue() override {
        if (QueueCount() == 0) return false;
        // Busy before the message leaves the queue: the idle question sees
        // one or the other.
        SetBusy(true);
        std::uintptr_t value = 0;
        if (QueueGet(&value) != 0) {
            SetBusy(false);
            return false;
        }
        const std::unique_ptr<MSG> msg(reinterpret_cast<MSG*>(value));
        if (msg->message == UrlFromEngMsg) {
            HandleUrlFromEngMsg(*msg);
        } else if (msg->message == VT_FINAL_RESULT) {
            ProcessFinalResult(TakeRecord<PageRequest>(*msg));
        } else {
            WorkerLog("ERROR", "Unsupported message in FRP internal queue.");
            DropMessageRecord(*msg);
        }
        SetBusy(false);
        return QueueCount() > 0;
    }

    void DropQueued(std::uintptr_t value) override {
        const std::unique_ptr<MSG> msg(reinterpret_cast<MSG*>(value));
        DropMessageRecord(*msg);
    }

  private:
    static void HandleUrlFromEngMsg(const MSG& msg) {
        const std::unique_ptr<UrlText> url = TakeRecord<UrlText>(msg);
        WorkerLog("", "UrlFromEngMsg message received.");
        search::NoteUrlFromEngine(url->url.c_str(), static_cast<std::int32_t>(msg.lParam));
    }

    void ProcessFinalResult(std::unique_ptr<PageRequest> request) {
        BeginWork();
        // The page's title, result lines and indexing come with the page
        // processing; the request is done with here.
        request.reset();
        SyncResultDatabase();
        EndWork();
    }
};

FinalResultsProcessor& Frp() {
    static FinalResultsProcessor* frp = new FinalResultsProcessor;
    return *frp;
}

}  // namespace

int ReqFinalResult(std::unique_ptr<PageRequest>& request) {
    if (!IsSearchActive()) return 0;
    if (Frp().PostWork(VT_FINAL_RESULT, request, 0)) return 1;
    return static_cast<int>(GetLastError());
}

int ReqUrlFromEngine(const char* url, int engine_number) {
    if (!IsSearchActive()) return 1;
    auto copy = std::make_unique<UrlText>();
    copy->url = url != nullptr ? url : "";
    return Frp().PostWork(UrlFromEngMsg, copy, engine_number) ? 1 : 0;
}

int StartFinalResultsProcessor() {
    return Frp().Start();
}

void StopFinalResultsProcessor() {
    Frp().Stop();
}

BOOL TellFrp(UINT msg, WPARAM wParam, LPARAM lParam) {
    return Frp().Tell(msg, wParam, lParam);
}

bool IsFrpIdle() {
    return Frp().IsIdle();
}

void SyncResultDatabase() {
    // The store's sync point goes here once the store offers it.
}

}  // namespace worker
