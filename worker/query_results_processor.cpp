/*
 * Numbers the URLs that arrive in batches and decides what becomes of each: report it, request its
 * page, or pass it on as a duplicate. ReqQrpProcessUrls runs on the sender's thread, copies the
 * batch and posts it; OnWork takes the copy on the processor's thread and hands each URL to
 * ProcessResultUrl, which acts on the result of UpdateUrlIndex. The index is one shared object
 * without a lock, opened in OnThreadStart and closed in OnThreadEnd, so code on other threads must
 * stay away from it.
 */
#include "worker/query_results_processor.h"

#include <cassert>
#include <memory>

#include "foundation/log/logging.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/base/byte_order.h"
#include "host/files/status_texts.h"
#include "host/kernel/last_error.h"
#include "host/kernel/threads.h"
#include "worker/component.h"
#include "worker/final_results_processor.h"
#include "worker/job_state.h"
#include "worker/messages.h"
#include "worker/page_processing_manager.h"

namespace worker {

namespace {

constexpr int kUrlIndexPageSize = 4096;
// Both the record size given to KeySetCreate and the size of the array given to KeySetAdd. The
// fields below fill its first 8 bytes.
constexpr int kUrlIndexPrefix = 24;
constexpr int kPrefixQuery = 0;
constexpr int kPrefixEngine = 2;
constexpr int kPrefixType = 4;
constexpr int kPrefixEngines = 6;

// The processor's URL index (its thread only).
struct UrlIndex {
    IfsConfig* config = nullptr;
    IfsStore* store = nullptr;
    KeySet* set = nullptr;

    // Goes in the reverse order of creation, since the set lies in the store and the store was
    // made from the config. The null tests let it run after a start that got only part of the way,
    // and the reset pointers make a second call do nothing.
    void Close() {
        // A store in memory: nothing outlives it, so nothing can be lost.
        if (set != nullptr) (void)KeySetClose(set, nullptr);
        if (store != nullptr) (void)IfsClose(store, nullptr);
        if (config != nullptr) IfsConfigFree(config);
        set = nullptr;
        store = nullptr;
        config = nullptr;
    }
};

UrlIndex& Index() {
    static UrlIndex* index = new UrlIndex;
    return *index;
}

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
    // Each create call needs the handle of the one before. One that fails leaves through Failed,
    // which closes the handles already made.
    bool OnThreadStart() override {
        UrlIndex& index = Index();
        index.config = IfsConfigCreate(0, kUrlIndexPageSize);
        if (index.config == nullptr) return Failed("QRP: Failed to create local page group.");
        index.store = IfsCreate(nullptr, index.config, kIfsInnermost);
        if (index.store == nullptr) return Failed("QRP: Failed to create raw stream.");
        index.set = KeySetCreate(index.store, 1, 0, kUrlIndexPrefix);
        if (index.set == nullptr) return Failed("QRP: Failed to create indexed stream.");
        // Checks its own queue once it runs.
        return PostThreadMessage(GetCurrentThreadId(), VT_VERIFY_QUEUE, 0, 0) != FALSE;
    }

    void OnThreadEnd() override { Index().Close(); }

    void OnWork(const MSG& msg) override {
        // Ownership is taken before the search is tested, so the batch is freed on the early
        // return as well.
        const std::unique_ptr<UrlBatch> batch = TakeRecord<UrlBatch>(msg);
        if (!IsSearchActive()) {
            DropPostedWork();
            return;
        }
        // The search is tested once per batch: when it ends midway, this loop still goes through
        // the remaining URLs.
        for (int i = 0; i < static_cast<int>(batch->urls.size()); ++i) {
            BeginWork();
            ProcessResultUrl(*batch, i, msg.lParam);
            EndWork();
        }
    }

  private:
    static bool Failed(const char* text) {
        WorkerLog("ERROR", text);
        Index().Close();
        return false;
    }

    static void ProcessResultUrl(const UrlBatch& batch, int i, LPARAM kind) {
        const char* url = batch.urls[static_cast<std::size_t>(i)].c_str();
        int number = 0;
        const int known = UpdateUrlIndex(batch, i, &number);
        if (known < 0) {
            WorkerLog("ERROR", "QRP could not add URL to duplicate URL stream.");
        } else if (kind == kUrlsFiltered) {
            // A filtered URL still takes a number. If it got number 7 here and comes again as a
            // result URL, it is known by then, so the client gets DUPLICATE_URL(7) and no page is
            // requested.
            if (known == 0) TellClientFilteredUrl(SaveStatus(url), number);
        } else if (known == 0) {
            TellClientResultUrl(SaveStatus(url), number);
            // The query text is empty here, because the posted copy of the batch leaves it out.
            ReqPageProcessing(url, batch.query_text, batch.query_number, batch.engine_number,
                              number);
        } else {
            TellClientDuplicateUrl(number);
            ReqUrlFromEngine(url, batch.engine_number);
        }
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
    // The receiver works on its own copy, so the caller may reuse or free its batch at once.
    auto copy = std::make_unique<UrlBatch>();
    copy->sender_thread = GetCurrentThreadId();
    copy->query_number = batch.query_number;
    copy->engine_number = batch.engine_number;
    copy->url_type = batch.url_type;
    copy->fourth = batch.fourth;
    copy->urls = batch.urls;
    if (Qrp().PostWork(VT_PROCESS_URLS, copy, kind)) return 1;
    // Read straight after the failed post, since another system call could replace the error.
    return static_cast<int>(GetLastError());
}

int UpdateUrlIndex(const UrlBatch& batch, int index, int* number) {
    *number = 0;
    KeySet* set = Index().set;
    // The set is null before the thread has opened it and after it was closed. Every path that
    // returns -1 leaves *number at 0.
    if (set == nullptr || index < 0 || index >= static_cast<int>(batch.urls.size())) return -1;
    const std::string& url = batch.urls[static_cast<std::size_t>(index)];
    if (url.empty()) return -1;
    const int length = static_cast<int>(url.size());
    std::uint32_t found = 0;
    if (std::uint8_t* prefix = KeySetFind(set, url.data(), length, 1, &found); prefix != nullptr) {
        // Raises the count inside the stored record, once per further arrival, even when the same
        // engine sends the URL again. The count has 16 bits, so 65535 is followed by 0.
        le::Put16(prefix + kPrefixEngines,
                  static_cast<std::uint16_t>(le::Get16(prefix + kPrefixEngines) + 1));
        *number = static_cast<int>(found);
        return 1;
    }
    std::uint8_t prefix[kUrlIndexPrefix] = {};
    le::Put16(prefix + kPrefixQuery, static_cast<std::uint16_t>(batch.query_number));
    le::Put16(prefix + kPrefixEngine, static_cast<std::uint16_t>(batch.engine_number));
    le::Put16(prefix + kPrefixType, static_cast<std::uint16_t>(batch.url_type));
    le::Put16(prefix + kPrefixEngines, 1);
    const std::uint32_t added = KeySetAdd(set, url.data(), length, prefix);
    // Record numbers begin at 1, which leaves 0 free to mean that nothing was added.
    if (added == 0) return -1;
    *number = static_cast<int>(added);
    return 0;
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
