#include "worker/url_extraction.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log/logging.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "search/spec/engine_defs.h"
#include "search/spec/engine_query.h"
#include "search/spec/user_spec.h"
#include "worker/messages.h"
#include "worker/search_engines_manager.h"
#include "worker/worker_app.h"

namespace worker {

namespace {

struct SentQueries {
    std::mutex lock;  // UrlExtractionLock
    IfsConfig* config = nullptr;
    IfsStore* store = nullptr;
    KeySet* set = nullptr;
};

SentQueries& Sent() {
    static SentQueries* sent = new SentQueries;
    return *sent;
}

// Under the lock.
void CloseSentLocked(SentQueries& sent) {
    if (sent.set != nullptr) KeySetClose(sent.set, nullptr);
    if (sent.store != nullptr) IfsClose(sent.store, nullptr);
    if (sent.config != nullptr) IfsConfigFree(sent.config);
    sent.set = nullptr;
    sent.store = nullptr;
    sent.config = nullptr;
}

// DownloadPageLimit as SendQueries takes it.
int PageLimit(search::UserSpec* spec) {
    KeySet* limits = search::UserSpecGetLimitValues(spec);
    if (limits == nullptr) return kMaxPageLimit;
    const int limit = search::GetSpecValue(limits, "DownloadPageLimit");
    return (limit < 1 || limit > kMaxPageLimit) ? kMaxPageLimit : limit;
}

// Builds every request; false when one cannot be.
bool MakeRequests(search::UserSpec* spec, std::vector<std::unique_ptr<QueryRequest>>* out) {
    KeySet* queries = search::UserSpecGetQueryStrings(spec);
    KeySet* engines = search::UserSpecGetEngineList(spec);
    KeySet* names = search::UserSpecGetEngineNames(spec);
    RecTable* records = search::UserSpecGetEngineRecords(spec);
    if (queries == nullptr || engines == nullptr || names == nullptr || records == nullptr)
        return false;
    const std::uint32_t entries = queries->list->count;
    if (entries == 0) return false;
    const int page_limit = PageLimit(spec);
    for (std::uint32_t n = 1; n <= entries; ++n) {
        int length = 0;
        const std::uint8_t* key = KeySetGet(queries, n, &length);
        if (key == nullptr || length <= 0) return false;
        // Copied at once: the lookups below may move the cached page.
        const std::string url(reinterpret_cast<const char*>(key), static_cast<std::size_t>(length));
        const int code = search::GetSpecValue(queries, url.c_str());
        auto request = std::make_unique<QueryRequest>();
        const std::size_t kept = std::min(url.size(), sizeof request->url - 1);
        std::memcpy(request->url, url.data(), kept);
        request->query_number = code % kQueryCodeEngineFactor;
        request->engine_number = code / kQueryCodeEngineFactor;
        const std::uint32_t record = search::LookupEngineNumber(
            engines, names, static_cast<std::uint32_t>(request->engine_number));
        search::EngineRecord engine;
        if (request->engine_number < 1 || record == 0 ||
            !search::EngineRecordRead(records, record, &engine)) {
            return false;
        }
        request->method = engine.method_type;
        request->page_limit = page_limit;
        out->push_back(std::move(request));
    }
    return true;
}

}  // namespace

int UrlExtractionInit() {
    SentQueries& sent = Sent();
    std::lock_guard lock(sent.lock);
    CloseSentLocked(sent);
    sent.config = IfsConfigCreate(0, 0);
    sent.store = sent.config != nullptr ? IfsCreate(nullptr, sent.config, kIfsInnermost) : nullptr;
    sent.set = sent.store != nullptr ? KeySetCreateAt(sent.store, 1, 0) : nullptr;
    if (sent.set != nullptr) return 0;
    WorkerLog("ERROR", "Could not create the set of queries sent.");
    CloseSentLocked(sent);
    return -1;
}

void UrlExtractionTerm() {
    SentQueries& sent = Sent();
    std::lock_guard lock(sent.lock);
    CloseSentLocked(sent);
}

int IsQueryKnown(const char* url) {
    if (url == nullptr || *url == '\0') return 1;
    SentQueries& sent = Sent();
    std::lock_guard lock(sent.lock);
    const int length = static_cast<int>(std::strlen(url));
    if (sent.set == nullptr) return 1;
    if (KeySetFind(sent.set, url, length, 0, nullptr) != nullptr) return 1;
    if (KeySetAdd(sent.set, url, length, nullptr) == 0) {
        WorkerLog("ERROR", MkLogSz("Could not note the query %.400s as sent.", url));
        return 1;
    }
    return 0;
}

int SendQueries(int mode) {
    std::vector<std::unique_ptr<QueryRequest>> requests;
    {
        std::lock_guard lock(UserSpecLock());
        search::UserSpec* spec = GetWorkerUserSpec();
        if (spec == nullptr || !MakeRequests(spec, &requests)) return -1;
    }
    if (mode == 2) {
        for (const auto& request : requests) {
            if (IsQueryKnown(request->url) == 0) ReqASearchQuery(*request);
        }
    }
    return static_cast<int>(requests.size());
}

}  // namespace worker
