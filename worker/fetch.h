// What every web fetch of the worker shares: a slot of the connection
// semaphore (MaxConnections fetches at most, engine queries and pages
// together), the request's fixed fields and the settings of the fetch.
#pragma once

#include <ctime>
#include <string>

#include "foundation/net/http_client.h"
#include "host/base/win_types.h"
#include "worker/records.h"

namespace worker {

inline constexpr const char* kWorkerUserAgent = "Pelinar/1.00";
inline constexpr const char* kWorkerAccept = "text/*";
inline constexpr const char* kWorkerAcceptLanguage = "en";
inline constexpr int kFetchRecvBuffer = 32768;
inline constexpr int kFetchSendBuffer = 2048;

// One slot of the connection semaphore, taken without time limit and held
// until Release or the end of its scope. Without a semaphore nothing is
// taken.
class ConnectionSlot {
  public:
    ConnectionSlot();
    ~ConnectionSlot() { Release(); }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    void Release();

  private:
    HANDLE held_ = 0;
};

// A request with Accept "text/*", Accept-Language "en", User-Agent
// "Pelinar/1.00", the proxy address (proxy must outlive the request) and,
// through a proxy, its login (GetProxyAuthorization). cookie: null or empty
// for none.
HttpRequest WorkerHttpRequest(const char* url, int method, std::time_t if_modified_since,
                              const char* cookie, const std::string& proxy);
// Both time-outs NetworkTimeout (none: the client's own), buffers 32768 and
// 2048 bytes, Persistence - 1 retries (at least 0).
HttpSettings WorkerHttpSettings();
// Attempts per fetch: Persistence, at least 1.
int FetchAttempts();

// Every search fetch calls this from its progress function: a fetch whose
// connection opened after a cancel is shut as the cancel's own close would
// have shut it, so that it fails at once instead of waiting on its server.
void CallOffIfCancelled(int event);
// A progress function that does only that.
void SearchFetchProgress(int event, const char* url, void* context);

}  // namespace worker
