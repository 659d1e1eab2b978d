/*
 * Posts the worker's notifications to the client window and frees the records of messages that are
 * dropped unprocessed. The senders pack their numbers into wParam and lParam and go through
 * TellClient, directly or by way of TellClientOr, which adds the sender's own log line after a
 * failed post. Posting does not wait for the client, so a result of 1 means queued, not handled,
 * and a failed post is not tried again here.
 */
#include "worker/messages.h"

#include "foundation/log/logging.h"
#include "host/display/windows.h"
#include "host/kernel/last_error.h"
#include "worker/records.h"
#include "worker/worker_state.h"

namespace worker {

namespace {

// TellClient, then the sender's own line when a client was there and the
// post failed.
// The line is a copy: TellClient formats into the same per-thread buffer.
int TellClientOr(UINT msg, WPARAM wParam, LPARAM lParam, const std::string& failure) {
    const int told = TellClient(msg, wParam, lParam);
    // A 0 from TellClient means either no client or a failed post; asking for the window again
    // tells them apart, so running without a client logs nothing.
    if (told == 0 && GetClientWindow() != 0) WorkerLog("ERROR", failure.c_str());
    return told;
}

// On a 64-bit build -1 becomes 0x00000000FFFFFFFF; a direct cast would sign-extend it to
// 0xFFFFFFFFFFFFFFFF.
WPARAM W(int value) {
    // Negative values travel as their 32-bit pattern, as they would on the
    // platform's 32-bit parameters.
    return static_cast<WPARAM>(static_cast<std::uint32_t>(value));
}

}  // namespace

// Each TakeRecord result is a temporary unique_ptr, so the record is freed at the end of its
// statement. The cast inside is unchecked: the type given for a message must be the one it was
// posted with. Call this once per message at most, and not after the record was taken, or it is
// freed twice.
void DropMessageRecord(const MSG& msg) {
    switch (msg.message) {
        case VT_SUBMIT_QUERY:
            TakeRecord<QueryRequest>(msg);
            break;
        case VT_PROCESS_URLS:
            TakeRecord<UrlBatch>(msg);
            break;
        case VT_PROCESS_PAGE:
        case VT_FINAL_RESULT:
            TakeRecord<PageRequest>(msg);
            break;
        case UrlFromEngMsg:
            TakeRecord<UrlText>(msg);
            break;
        default:
            break;
    }
}

int TellClient(UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND client = GetClientWindow();
    if (client == 0) return 0;
    if (PostMessage(client, msg, wParam, lParam)) return 1;
    // GetLastError is read as an argument, before the formatting and logging calls run and can
    // change it.
    WorkerLog("ERROR", MkLogSz("Problem posting to the client's window. Error: %d",
                               static_cast<int>(GetLastError())));
    return 0;
}

int TellClientWorkerWindow(HWND window) {
    return TellClient(VT_NOTIFY_WORKER_WINDOW, window, 0);
}

int TellClientSearchStarting() {
    return TellClient(VT_NOTIFY_SEARCH_STARTING, 0, 0);
}

int TellClientJobComplete(int reason, int code) {
    return TellClient(VT_NOTIFY_JOB_COMPLETE, W(reason), code);
}

int TellClientTerminating() {
    return TellClient(VT_NOTIFY_TERMINATING, W(GetTerminationCode()), 0);
}

int TellClientRequestSent(int engine, int query) {
    return TellClientOr(VT_NOTIFY_REQUEST_SENT, W(engine), query,
                        "Could not tell client request was sent to search engine.");
}

int TellClientResultsReceived(int engine, int query) {
    return TellClientOr(VT_NOTIFY_RESULTS_RECEIVED, W(engine), query,
                        "Could not tell client request results were received.");
}

// The failure text is formatted on every call, even when the post succeeds, and copied into a
// std::string before TellClient runs.
int TellClientResultUrl(int record, int url_number) {
    return TellClientOr(VT_NOTIFY_RESULT_URL, W(record), url_number,
                        MkLogSz("Failed to send URL from search results message to client. %d, %d",
                                record, url_number));
}

int TellClientAdditionalPages(int engine, int query) {
    return TellClientOr(VT_NOTIFY_ADDITIONAL_PAGES, W(engine), query,
                        "Could not tell client request results were received.");
}

int TellClientQueryRetry(int engine, int query) {
    return TellClientOr(VT_NOTIFY_QUERY_RETRY, W(engine), query,
                        "Could not tell client we are retrying a query.");
}

int TellClientQueryCancelled(int engine, int query) {
    return TellClientOr(VT_NOTIFY_QUERY_CANCELLED, W(engine), query,
                        "Could not tell client a query was cancelled.");
}

int TellClientQueryDone(int engine, int query) {
    return TellClientOr(VT_NOTIFY_QUERY_DONE, W(engine), query,
                        "Could not tell client one query was done.");
}

int TellClientFilteredUrl(int record, int url_number) {
    return TellClientOr(VT_NOTIFY_FILTERED_URL, W(record), url_number,
                        MkLogSz("Failed to send URL in filtered domain message to client. %d, %d",
                                record, url_number));
}

int TellClientFinalResult(int record, int verdict) {
    return TellClient(VT_NOTIFY_FINAL_RESULT, W(record), verdict);
}

int TellClientDuplicateUrl(int url_number) {
    return TellClientOr(VT_NOTIFY_DUPLICATE_URL, W(url_number), 0,
                        MkLogSz("Failed to send duplicate URL message to client. %d", url_number));
}

}  // namespace worker
