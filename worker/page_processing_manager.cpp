/*
 * Fetches result pages on a pool of threads and passes the acceptable ones on for their final
 * result. ReqPageProcessing posts a PageRequest to the manager's thread, which queues it until a
 * page thread is free; that thread runs ProcessAPage, which fetches, follows one redirect per
 * attempt, retries and checks the page. The request is owned by one holder at a time and is freed
 * wherever the work stops early. A cancel is noticed by asking IsSearchActive between steps and,
 * during a fetch, by the progress function.
 */
#include "worker/page_processing_manager.h"

#include <cstdlib>
#include <cstring>

#include "foundation/log/logging.h"
#include "host/base/ascii.h"
#include "host/files/status_texts.h"
#include "host/kernel/last_error.h"
#include "search/spec/settings.h"
#include "worker/component.h"
#include "worker/fetch.h"
#include "worker/final_results_processor.h"
#include "worker/job_state.h"
#include "worker/messages.h"
#include "worker/pool_manager.h"
#include "worker/result_page.h"

namespace worker {

namespace {

constexpr std::int64_t kKilobyte = 1024;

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

constexpr PoolTexts kPageThreadTexts = {
    .event_format = "VT-PP-EVENT-%d",
    .creating = "PageProcessingManager is creating the page processing threads.",
    .event_failed = "PageProcessingManager failed to create page processing ready event #%d",
    .thread_failed = "PageProcessingManager failed to create worker thread #%d",
    .event_missing = "The PageProcessing event did not exist.",
    .invalid = "Page Processing thread received invalid message %d",
    .quit = "Page processing thread received a WM_QUIT message.",
    .get_failed = "Page processing thread's GetMessage call failed.",
    .hand_over_failed = "ReqProcessAPage failed. Error: %u",
    .end_timed_out = "Some of the PageProcessing threads failed to terminate.",
    .end_wait_failed = "WaitForMultipleObjects failed with error %d",
    .work_message = VT_PROCESS_PAGE,
};

constexpr PoolManagerTexts kPpmOwnTexts = {
    .category = "PAGEPROCESSING",
    .parked = "Adding VT_PROCESS_PAGE message to PPM internal queue.",
    .removed = "Removing VT_PROCESS_PAGE message from PPM internal queue.",
    .waiting = "PPM waiting for a message or a worker.",
    .idle_failed = "Error %x checking page processing threads for idleness.",
};

// PoolManager does the queueing and handing over; this class supplies just the pool's size and the
// work for one record.
class PageProcessingManager : public PoolManager<PageRequest> {
  public:
    PageProcessingManager() : PoolManager(kPpmTexts, kPageThreadTexts, kPpmOwnTexts) {}
    int Workers() const { return PoolRunning(); }

  protected:
    // Asked once at each start of the manager's thread, so a changed setting counts from the next
    // start. PoolManager turns 0 or a negative number into one thread.
    int PoolSize() override { return search::GetMaxConnectionsSetting(); }
    void Work(std::unique_ptr<PageRequest> request) override { ProcessAPage(std::move(request)); }
};

// Created on first use and never deleted, so no destructor runs at process exit while a thread
// might still use it.
PageProcessingManager& Ppm() {
    static PageProcessingManager* ppm = new PageProcessingManager;
    return *ppm;
}

// The fetch's progress: first data of a read (and of its second try) is
// page status 2. context: the URL number.
void PageStatus(int event, const char* url, void* context) {
    (void)url;
    // Comes before the event filter, so events that give the client no notice are still checked
    // for a cancel.
    CallOffIfCancelled(event);
    const char* text = event == HTTP_EV_READING ? "PageStatus called with INITIAL_PAGE_RECEIVE"
                       : event == HTTP_EV_READING_AGAIN
                           ? "PageStatus called with SECOND_PAGE_RECEIVE"
                           : nullptr;
    if (text == nullptr) return;
    WorkerLog("WEB_SERVICES", text);
    TellClient(VT_NOTIFY_PAGE_STATUS,
               static_cast<WPARAM>(*static_cast<const std::int32_t*>(context)), kPageDataReceived);
}

}  // namespace

int ReqPageProcessing(const char* url, const char* query_text, int query_number, int engine_number,
                      int url_number) {
    if (!IsSearchActive()) return 0;
    WorkerLog("PAGEPROCESSING", "Requesting Page Processing from PPM.");
    auto request = std::make_unique<PageRequest>();
    // A null text becomes an empty one, because a std::string must not be built from a null
    // pointer.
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

int PpmWorkerCount() {
    return Ppm().Workers();
}

// The request belongs to this call: each early return frees it, along with any page fetched.
void ProcessAPage(std::unique_ptr<PageRequest> request) {
    if (!IsSearchActive()) return;
    std::int32_t number = request->url_number;  // the progress function's context
    const WPARAM n = static_cast<WPARAM>(static_cast<std::uint32_t>(number));
    // Held across all attempts and the redirect fetch, so a retry does not have to queue for a
    // connection again.
    ConnectionSlot slot;
    const std::string proxy = GetProxyAddress();
    const int method = search::GetSearchSpeedSetting() == 1 ? 1 : 0;
    const HttpSettings settings = WorkerHttpSettings();
    HttpPageBuffer page;
    int length = 0;
    int attempts = FetchAttempts();
    while (IsSearchActive()) {
        // Counted down before the fetch: with 3 attempts the test after a failure sees 2, 1 and
        // then 0, which ends the loop. A count of 0 or less still gives one fetch.
        --attempts;
        TellClient(VT_NOTIFY_PAGE_STATUS, n, kPageFetching);
        HttpRequest http =
            WorkerHttpRequest(request->url.c_str(), method, GetEarliestPageDate(), nullptr, proxy);
        char* text = nullptr;
        int rc = ReqWebPageEx(http, settings, &text, &length, &PageStatus, &number);
        // The buffer gets its owner at once, so every way out of the loop frees it; text starts as
        // null in case the fetch delivers nothing.
        page.reset(text);
        // Only the first response of an attempt is tested for a redirect. If the target answers
        // 302 as well, that response counts as the page, and CheckPageHeader turns it down for its
        // status unless its size does so first.
        if (rc == HTTP_PAGE_READ && IsRedirectStatus(HttpStatusCode(page.get()))) {
            const std::string location = GetRedirectLocation(page.get(), request->url);
            if (!location.empty()) {
                page.reset();
                // Replacing the address may move its characters, so http.url has to be set again
                // before the second fetch. A later retry also starts from the target, not from the
                // address first requested.
                request->url = location;
                TellClientResultUrl(SaveStatus(location.c_str()), number);
                http.url = request->url.c_str();
                text = nullptr;
                // PageStatus is not used here: the null context carries no URL number to report
                // progress under.
                rc = ReqWebPageEx(http, settings, &text, &length, &SearchFetchProgress, nullptr);
                page.reset(text);
            }
        }
        if (rc == HTTP_PAGE_READ) {
            TellClient(VT_NOTIFY_PAGE_STATUS, n, kPageFetched);
            break;
        }
        page.reset();
        if (attempts < 1 || !IsSearchActive()) {
            TellClient(VT_NOTIFY_PAGE_STATUS, n, kPageFailed);
            break;
        }
        TellClient(VT_NOTIFY_PAGE_STATUS, n, kPageRetrying);
    }
    // Given back before the checks and the hand-over, which need no connection, so that another
    // page thread can start its fetch.
    slot.Release();
    // Empty after the last failed attempt, and also when the search ended before a fetch could
    // begin.
    if (!page) return;
    // The length as the fetch reports it, with the NUL behind the response:
    // the size limits, the client's notices and "urlsize" all count it.
    int reason = kPageOk;
    if (!CheckPageHeader(request->url.c_str(), page.get(), number, length, &reason)) {
        LogPageReject(request->url.c_str(), reason);
        return;
    }
    // The page joins the request only once it has passed; from here on the local owner is empty.
    request->page = std::move(page);
    request->page_length = length;
    ReqFinalResult(request);
}

// The size is judged before the status, so a short error response counts as too small: with a
// minimum of 1 KB, a 404 of 600 bytes gives kPageTooSmall and sends no HTTP status notice.
bool CheckPageHeader(const char* url, const char* page, int url_number, std::int64_t length,
                     int* reason) {
    (void)url;
    const WPARAM n = static_cast<WPARAM>(static_cast<std::uint32_t>(url_number));
    if (page == nullptr) {
        *reason = kPageEmpty;
        return false;
    }
    // 64-bit, so that the product with 1024 does not overflow for large settings. Both limits are
    // inclusive: with 2 and 10 KB, lengths 2048 to 10240 pass, while 2047 and 10241 do not.
    const std::int64_t min_kb = search::GetMinPageSizeSetting();
    const std::int64_t max_kb = search::GetMaxPageSizeSetting();
    const bool too_small = length < min_kb * kKilobyte;
    if (too_small || (max_kb > 0 && length > max_kb * kKilobyte)) {
        TellClient(VT_NOTIFY_PAGE_SIZE, n, static_cast<LPARAM>(static_cast<std::uint32_t>(length)));
        *reason = too_small ? kPageTooSmall : kPageTooLarge;
        return false;
    }
    // The status line's code: behind its first blank and the blanks after it.
    const char* p = page;
    // For "HTTP/1.1 404 Not Found" this stops at the first blank, the next loop moves to the '4',
    // and strtol reads 404. The stop at a line end keeps a status line without a blank from
    // running on into the headers.
    while (*p != '\0' && *p != ' ' && *p != '\r' && *p != '\n')
        ++p;
    while (*p == ' ')
        ++p;
    if (*p == '2') {
        *reason = kPageOk;
        return true;
    }
    int code = 0;
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    // When no digit was read, end equals p and the code stays 0; so it does for a number that does
    // not fit an int.
    if (end != p && value >= INT32_MIN && value <= INT32_MAX) code = static_cast<int>(value);
    TellClient(VT_NOTIFY_PAGE_HTTP_STATUS, n,
               static_cast<LPARAM>(static_cast<std::uint32_t>(code)));
    *reason = kPageBadStatus;
    return false;
}

std::string GetRedirectLocation(const char* page, const std::string& page_url) {
    const std::string location = GetLocationHeader(page != nullptr ? page : "");
    if (location.empty() || ascii::StartsWithNoCase(location, "http://")) return location;
    return ResolveResultUrl(location, ResultPageBase(page_url));
}

}  // namespace worker
