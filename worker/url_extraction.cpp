/*
 * Turns the job's query strings into search requests, and each result page that comes back into
 * batches of result URLs and requests for further pages. SendQueries builds the first requests
 * from the user specification; ExtractResultPageUrls copies the engine's filters, reads one page
 * against them, hands its links to the QueryResultsProcessor and asks for what follows. Both go
 * out through the one installed submitter, so SetQuerySubmitter has to come before any sending.
 * They also share the set of queries sent, which keeps a page from being asked for twice; only
 * redirects go past it. UrlExtractionInit must have made that set, for without it every URL counts
 * as known.
 */
#include "worker/url_extraction.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/base/ascii.h"
#include "search/spec/engine_defs.h"
#include "search/spec/engine_query.h"
#include "search/spec/user_spec.h"
#include "worker/messages.h"
#include "worker/query_results_processor.h"
#include "worker/records.h"
#include "worker/result_page.h"
#include "worker/worker_state.h"

namespace worker {

namespace {

std::atomic<QuerySubmitter> g_submit{nullptr};

// Hands a request to the installed submitter.
int Submit(const QueryRequest& request) {
    // Loaded once, so the pointer tested is the pointer called even if another thread installs a
    // new one in between. The 0 returned below means "not sent" to the callers: a redirect then
    // ends its query.
    if (const QuerySubmitter submit = g_submit.load(); submit != nullptr) return submit(request);
    WorkerLog("ERROR", "No query submitter is installed: a query was not sent.");
    return 0;
}

// The set lives in the store and the store is made from the config. Whenever the lock is free,
// either all three pointers are set or all are null.
struct SentQueries {
    std::mutex lock;  // UrlExtractionLock
    IfsConfig* config = nullptr;
    IfsStore* store = nullptr;
    KeySet* set = nullptr;
};

// Made on first use and never deleted, so the lock stays usable for threads that still run while
// the program's static objects are being destroyed.
SentQueries& Sent() {
    static SentQueries* sent = new SentQueries;
    return *sent;
}

// Under the lock.
void CloseSentLocked(SentQueries& sent) {
    // A store in memory: nothing outlives it, so nothing can be lost.
    if (sent.set != nullptr) (void)KeySetClose(sent.set, nullptr);
    // Closed in the reverse order of creation, as each object rests on the next. The pointers are
    // then cleared, which makes a second close do nothing and lets IsQueryKnown see that there is
    // no set.
    if (sent.store != nullptr) (void)IfsClose(sent.store, nullptr);
    if (sent.config != nullptr) IfsConfigFree(sent.config);
    sent.set = nullptr;
    sent.store = nullptr;
    sent.config = nullptr;
}

// DownloadPageLimit as SendQueries takes it.
int PageLimit(search::UserSpec* spec) {
    // A missing section, a value below 1 and a value above the maximum all give kMaxPageLimit. A
    // limit of 0 therefore means "as many as allowed", not "none".
    KeySet* limits = search::UserSpecGetLimitValues(spec);
    if (limits == nullptr) return kMaxPageLimit;
    const int limit = search::GetSpecValue(limits, "DownloadPageLimit");
    return (limit < 1 || limit > kMaxPageLimit) ? kMaxPageLimit : limit;
}

// Builds every request; false when one cannot be.
bool MakeRequests(search::UserSpec* spec, std::vector<std::unique_ptr<QueryRequest>>* out) {
    // The caller holds UserSpecLock. On false, out may already hold some requests; SendQueries
    // then drops them all, so a job is sent whole or not at all.
    KeySet* queries = search::UserSpecGetQueryStrings(spec);
    KeySet* engines = search::UserSpecGetEngineList(spec);
    KeySet* names = search::UserSpecGetEngineNames(spec);
    RecTable* records = search::UserSpecGetEngineRecords(spec);
    if (queries == nullptr || engines == nullptr || names == nullptr || records == nullptr)
        return false;
    const std::uint32_t entries = KeySetCount(queries);
    if (entries == 0) return false;
    const int page_limit = PageLimit(spec);
    for (std::uint32_t n = 1; n <= entries; ++n) {
        const std::string url = KeySetKeyText(queries, n);
        if (url.empty()) return false;
        // One number carries both: engine * kQueryCodeEngineFactor + query. A value of 3 * factor
        // + 2 is query 2 of engine 3.
        const int code = search::GetSpecValue(queries, url.c_str());
        auto request = std::make_unique<QueryRequest>();
        // One byte of the field is held back for the terminating zero; a longer URL is cut.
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

constexpr std::size_t kDomainKeyMax = 99;

void LogExtracting(const char* text) {
    WorkerLog("URL_EXTRACTING", text);
}

// What one result page is read against: the engine's lists and the user's
// domain filter, copied under UserSpecLock.
struct PageFilters {
    std::vector<std::string> next_urls;   // AdditionalUrlList
    std::vector<std::string> next_texts;  // AdditionalTextList
    std::vector<std::string> site_urls;   // SiteUrlFilters
    std::vector<std::string> site_texts;  // SiteTextFilters
    std::vector<std::string> domains;     // Filter Domain List keys whose value is not 0
};

// The keys of a keyed section whose value is not 0 (deleted keys left out).
std::vector<std::string> SelectedKeys(KeySet* set, std::size_t max_length) {
    std::vector<std::string> keys;
    if (set == nullptr || set->list == nullptr) return keys;
    for (std::uint32_t n = 1; n <= KeySetCount(set); ++n) {
        const std::string text = KeySetKeyText(set, n);
        // The value is looked up under the full key; only the copy kept is cut to max_length.
        if (text.empty() || text[0] == '*' || search::GetSpecValue(set, text.c_str()) == 0)
            continue;
        keys.push_back(text.substr(0, max_length));
    }
    return keys;
}

// False when the engine has no record, or its record's status is 0.
bool ReadPageFilters(int engine_number, PageFilters* out) {
    // Everything needed is copied out here, so the page itself is scanned without holding up other
    // users of the specification.
    std::lock_guard lock(UserSpecLock());
    search::UserSpec* spec = GetWorkerUserSpec();
    if (spec == nullptr || engine_number < 1) return false;
    const std::uint32_t record = search::LookupEngineNumber(
        search::UserSpecGetEngineList(spec), search::UserSpecGetEngineNames(spec),
        static_cast<std::uint32_t>(engine_number));
    search::EngineRecord engine;
    if (record == 0 ||
        !search::EngineRecordRead(search::UserSpecGetEngineRecords(spec), record, &engine) ||
        engine.status == 0)
        return false;
    IfsStore* store = search::UserSpecGetDataRoot(spec);
    // The engine's record only refers to its lists; their entries are read from the
    // specification's data root.
    const auto list = [&](int which) {
        return FilterEntries(search::EngineListEntries(store, engine.lists[which]));
    };
    out->next_urls = list(search::kListAdditionalUrl);
    out->next_texts = list(search::kListAdditionalText);
    out->site_urls = list(search::kListSiteUrlFilters);
    out->site_texts = list(search::kListSiteTextFilters);
    out->domains = SelectedKeys(search::UserSpecGetFilterDomainList(spec), kDomainKeyMax);
    return true;
}

// A result page's batch of result URLs for the QueryResultsProcessor.
class UrlBatcher {
  public:
    explicit UrlBatcher(const QueryRequest& request) {
        batch_.query_number = request.query_number;
        batch_.engine_number = request.engine_number;
        batch_.url_type = 1;
        batch_.fourth = 1;
    }
    // Sends the last, partly filled batch. The end of the batcher's scope thus decides when a
    // page's results are all handed over.
    ~UrlBatcher() { Flush(); }
    UrlBatcher(const UrlBatcher&) = delete;
    UrlBatcher& operator=(const UrlBatcher&) = delete;

    // AddUrlToBatch: a full batch goes first.
    void Add(const std::string& url) {
        // Flushing before the append keeps a batch at kUrlBatchSize or below; the URL that finds
        // it full starts the next one. Query and engine number stay in place, as Flush empties
        // only the URL list.
        if (batch_.urls.size() >= static_cast<std::size_t>(kUrlBatchSize)) Flush();
        batch_.urls.push_back(url);
    }
    // FlushUrlBatch.
    void Flush() {
        if (batch_.urls.empty()) return;
        ReqQrpProcessUrls(batch_, kUrlsResult);
        batch_.urls.clear();
    }
    // SendFilteredUrl: a batch of its own.
    void SendFiltered(const std::string& url) const {
        // Works on a copy, so the waiting results stay queued; a filtered URL can reach the
        // processor ahead of results found before it.
        UrlBatch filtered = batch_;
        filtered.urls = {url};
        ReqQrpProcessUrls(filtered, kUrlsFiltered);
    }

  private:
    UrlBatch batch_;
};

// Cuts what does not fit and always terminates. size must be at least 1, since size - 1 would wrap
// round at 0.
void CopyText(char* out, std::size_t size, std::string_view text) {
    const std::size_t kept = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), kept);
    out[kept] = '\0';
}

}  // namespace

void SetQuerySubmitter(QuerySubmitter submit) {
    g_submit.store(submit);
}

// Also starts afresh: a set from an earlier call is closed first, and its URLs count as new again.
// Returns 0, or -1 with nothing left open.
int UrlExtractionInit() {
    SentQueries& sent = Sent();
    std::lock_guard lock(sent.lock);
    CloseSentLocked(sent);
    sent.config = IfsConfigCreate(0, 0);
    // Each step runs only if the one before it succeeded, so testing the last pointer covers all
    // three.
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

// Tests and notes the URL under one lock, so of two threads asking about the same URL only one
// gets 0, the leave to send it. Whatever prevents noting it (no URL, no set, a failed add) answers
// 1, so nothing goes out that could not be recognised later.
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

// Only mode 2 sends; any other mode just builds the requests, which shows whether the
// specification yields them. The result counts the requests built, including those skipped as
// known, or is -1 when one could not be built.
int SendQueries(int mode) {
    std::vector<std::unique_ptr<QueryRequest>> requests;
    {
        std::lock_guard lock(UserSpecLock());
        search::UserSpec* spec = GetWorkerUserSpec();
        if (spec == nullptr || !MakeRequests(spec, &requests)) return -1;
    }
    if (mode == 2) {
        for (const auto& request : requests) {
            if (IsQueryKnown(request->url) == 0) Submit(*request);
        }
    }
    return static_cast<int>(requests.size());
}

int ReqNextResultPage(const char* url, const QueryRequest& request) {
    QueryRequest next = request;
    CopyText(next.url, sizeof next.url, url != nullptr ? url : "");
    return Submit(next);
}

// Returns -1 only when the engine's filters cannot be read, otherwise 0. The client is told either
// that the query is done or that additional pages follow; a redirect that was followed tells it
// nothing, as the query goes on with the new page.
int ExtractResultPageUrls(const QueryRequest& request, const char* page, std::size_t length) {
    PageFilters filters;
    if (!ReadPageFilters(request.engine_number, &filters)) {
        // Nothing of the page is used; the query still ends for the client.
        WorkerLog("ERROR",
                  MkLogSz("Engine %d has no sound definition: its result page is not read.",
                          request.engine_number));
        TellClientQueryDone(request.engine_number, request.query_number);
        return -1;
    }
    // A null page is read as an empty one, whatever length says.
    const std::string_view text(page != nullptr ? page : "", page != nullptr ? length : 0);
    const std::string base = ResultPageBase(request.url);
    // Follow-up requests carry the cookies this page set, else the request's.
    QueryRequest next = request;
    if (const std::string cookies = SaveCookies(text); !cookies.empty())
        CopyText(next.cookie, sizeof next.cookie, cookies);

    if (IsRedirectStatus(HttpStatusCode(page != nullptr ? page : ""))) {
        std::string location = GetLocationHeader(text);
        // The count travels inside the request, so it bounds a whole chain of redirects, even one
        // that runs in a circle. Further pages inherit it as well.
        if (!location.empty() && request.redirects < kMaxResultPageRedirects) {
            if (!ascii::StartsWithNoCase(location, "http://"))
                location = ResolveResultUrl(location, base);
            ++next.redirects;
            LogExtracting(MkLogSz("Redirecting Request: %.600s", location.c_str()));
            if (ReqNextResultPage(location.c_str(), next) != 0) return 0;
        }
        // A redirect not followed is the query's last page.
        TellClientQueryDone(request.engine_number, request.query_number);
        return 0;
    }

    std::unordered_set<std::string> seen;  // this page's result links
    struct NextPage {
        std::string url;
        std::string text;
    };
    std::vector<NextPage> next_pages;
    std::unordered_set<std::string> next_seen;
    int next_method = request.method;
    // Starts from what earlier pages of the query delivered. With a limit of 200 and 10 links from
    // the first page, a single next page starts at 10 and may add 190.
    int sent = request.urls_sent;
    {
        // The block ends before the client is told anything below, so the batcher's destructor has
        // by then handed over the page's last results.
        UrlBatcher batch(request);
        LinkScanner scanner(page, text.size(), base);
        ResultLink link;
        // Reading stops as soon as the limit is met. Links to further pages behind that point go
        // unseen, but none would be asked for then anyway.
        while (sent < request.page_limit && scanner.Next(&link)) {
            // Tested ahead of the site filters, so a link to a further page is still followed when
            // one of those filters would match it too.
            const bool by_url = FilterListMatches(filters.next_urls, link.url, 0);
            if (by_url || FilterListMatches(filters.next_texts, link.text, kNextPageTextRatio)) {
                LogExtracting(
                    MkLogSz(by_url ? "AdditionalPageUrl: %.600s" : "AdditionalPageText: %.600s",
                            by_url ? link.url.c_str() : link.text.c_str()));
                LogExtracting(MkLogSz("Url: %.600s", link.url.c_str()));
                if (next_seen.insert(link.url).second) next_pages.push_back({link.url, link.text});
                // The last such link decides the method for all further pages; without one the
                // request's own method stands.
                next_method = link.method;
                continue;
            }
            if (FilterListMatches(filters.site_urls, link.url, 0)) {
                LogExtracting(MkLogSz("Engine Url Filter: %.600s", link.url.c_str()));
                continue;
            }
            if (FilterListMatches(filters.site_texts, link.text, kSiteTextFilterRatio)) {
                LogExtracting(MkLogSz("Engine Text Filter: %.600s", link.text.c_str()));
                continue;
            }
            if (DomainFiltered(filters.domains, link.url)) {
                // Unlike links dropped by the engine's own filters, these are reported to the
                // processor. Neither kind counts towards the page limit.
                batch.SendFiltered(link.url);
                LogExtracting(MkLogSz("Domain Filter: %.600s", link.url.c_str()));
                continue;
            }
            // Only links that passed every filter are noted here, so a domain-filtered link is
            // reported each time it occurs.
            if (!seen.insert(link.url).second) continue;
            batch.Add(link.url);
            // The link that reaches the limit is batched but not logged: with a limit of 3, the
            // first two get a "Requested" line.
            if (++sent < request.page_limit) {
                LogExtracting(
                    MkLogSz("Requested: %.600s - %.600s", link.url.c_str(), link.text.c_str()));
            }
        }
    }

    const int n = static_cast<int>(next_pages.size());
    std::vector<const NextPage*> to_ask;
    if (n > 0 && sent < request.page_limit && request.more_pages != 0) {
        // IsQueryKnown also marks the URL as sent, so it may be called only once the conditions
        // above allow asking. The pointers stay valid because next_pages no longer grows.
        for (const NextPage& p : next_pages)
            if (IsQueryKnown(p.url.c_str()) == 0) to_ask.push_back(&p);
    }
    // A query whose further pages were all asked for already ends here too.
    if (to_ask.empty()) {
        TellClientQueryDone(request.engine_number, request.query_number);
        return 0;
    }
    // Told before the pages are asked for, so that the client hears of
    // them in their order.
    TellClientAdditionalPages(request.engine_number, request.query_number);
    next.method = next_method;
    // n counts the distinct further pages found, not those still to ask for. A single one
    // continues the chain, with its running count and its right to lead on.
    if (n == 1) {
        next.urls_sent = sent;
    } else {
        next.urls_sent = 0;
        // Several pages share the limit and may not lead to more: with 200 and 5 pages found, each
        // gets 200 / 4 = 50, counted from 0. n is at least 2 here, so the divisor is never 0.
        next.page_limit = request.page_limit / (n - 1);
        next.more_pages = 0;
    }
    for (const NextPage* p : to_ask) {
        if (ReqNextResultPage(p->url.c_str(), next) == 0) continue;
        LogExtracting(MkLogSz("AdditionalPage: %.600s - %.600s", p->url.c_str(), p->text.c_str()));
    }
    return 0;
}

}  // namespace worker
