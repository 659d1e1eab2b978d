/*
 * Prepares the worker's fetches and calls them off after a cancel. A ConnectionSlot holds one
 * count of the shared connection semaphore, the request and settings are filled from the job's
 * values, and the progress callback closes the conversations once the search is no longer active.
 */
#include "worker/fetch.h"

#include <algorithm>

#include "foundation/net/conversation.h"
#include "host/kernel/sync.h"
#include "host/kernel/wait.h"
#include "search/spec/settings.h"
#include "worker/job_state.h"
#include "worker/worker_state.h"

namespace worker {

// Waits without limit for a free connection. With no semaphore or a failed wait nothing is held,
// so Release gives nothing back.
ConnectionSlot::ConnectionSlot() {
    const HANDLE semaphore = GetConnectionSemaphore();
    if (semaphore != 0 && WaitForSingleObject(semaphore, INFINITE) == WAIT_OBJECT_0)
        held_ = semaphore;
}

void ConnectionSlot::Release() {
    if (held_ != 0) ReleaseSemaphore(held_, 1, nullptr);
    // Cleared so that a second Release cannot raise the count again.
    held_ = 0;
}

HttpRequest WorkerHttpRequest(const char* url, int method, std::time_t if_modified_since,
                              const char* cookie, const std::string& proxy) {
    HttpRequest request;
    request.url = url;
    // The request points into `proxy`, so that string must outlive it.
    request.proxy = proxy.empty() ? nullptr : proxy.c_str();
    if (!proxy.empty()) request.extra_headers = GetProxyAuthorization();
    request.method = method;
    request.if_modified_since = if_modified_since;
    request.accept = kWorkerAccept;
    request.accept_language = kWorkerAcceptLanguage;
    request.user_agent = kWorkerUserAgent;
    request.cookie = cookie != nullptr && cookie[0] != '\0' ? cookie : nullptr;
    return request;
}

HttpSettings WorkerHttpSettings() {
    HttpSettings settings;
    const int timeout = std::max(0, search::GetNetworkTimeoutSetting());
    settings.recv_timeout = timeout;
    settings.send_timeout = timeout;
    settings.recv_buffer = kFetchRecvBuffer;
    settings.send_buffer = kFetchSendBuffer;
    // Retries leave out the first try: a persistence of 3 gives 2, and 0 gives 0 rather than -1.
    settings.retries = std::max(0, GetPersistence() - 1);
    return settings;
}

int FetchAttempts() {
    // Counts the first try: 3 gives 3, and 0 still gives one attempt.
    return std::max(1, GetPersistence());
}

void CallOffIfCancelled(int event) {
    // The conversation is in the table before this runs, and a cancel
    // counts before it closes the table: either this sees the cancel, or
    // the cancel's close sees the conversation.
    if ((event == HTTP_EV_SENDING || event == HTTP_EV_SENDING_AGAIN) && !IsSearchActive())
        ConManCloseAll();
}

void SearchFetchProgress(int event, const char*, void*) {
    CallOffIfCancelled(event);
}

}  // namespace worker
