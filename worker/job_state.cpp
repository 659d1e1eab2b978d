/*
 * Holds one process-wide object with the job's flags, its end reason and code, and the settings
 * read at its start. The flags are atomics, so threads can poll them without a lock; the reason,
 * the code and the settings each have their own mutex, and no function here holds two at once.
 * ResetJobState clears the flags and results but not the settings, which keep their values until
 * ReadJobSettings and SetQueryCount replace them. TellExec and TellExecWatchForIdleness only post
 * to the worker's window and do not wait for an answer.
 */
#include "worker/job_state.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/log/logging.h"
#include "foundation/net/http_date.h"
#include "host/display/windows.h"
#include "search/spec/settings.h"
#include "worker/messages.h"
#include "worker/worker_log.h"
#include "worker/worker_state.h"

namespace worker {

namespace {

constexpr int kBegDateSize = 33;  // at most 32 characters
constexpr int kProxyServerSize = 256;

struct JobState {
    std::mutex reason_lock;  // lock A
    int end_reason = kEndNone;
    std::mutex code_lock;  // lock B
    int end_code = 0;

    std::atomic<LONG> cancel_count{0};
    std::atomic<LONG> enough_count{0};
    std::atomic<bool> queries_valid{true};

    // Read once when the job starts.
    std::mutex values_lock;
    // Until the settings are read, the getters return these: -1 for persistence and date, empty
    // proxy texts and a count of 0.
    int persistence = -1;
    std::time_t earliest_page_date = -1;
    std::string proxy_address;
    std::string proxy_authorization;  // header lines, or empty
    int query_count = 0;
};

JobState& Job() {
    static JobState* state = new JobState;
    return *state;
}

// The date stays -1 unless the choice is 3 and BegDate can be both read and parsed. Settings are
// read before the lock is taken, so getters on other threads do not wait for them.
void ReadDateChoice(JobState& job) {
    std::time_t date = -1;
    if (search::GetDateChoiceSetting() == 3) {
        char text[kBegDateSize] = "";
        std::time_t parsed = -1;
        if (search::GetBegDateSetting(text, sizeof text) != -1 &&
            ParseSlashDate(text, &parsed) == 0)
            date = parsed;
    }
    std::lock_guard lock(job.values_lock);
    job.earliest_page_date = date;
}

// The bytes in base64 (the common alphabet, "=" padding).
std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // Missing bytes of the last group count as zero. The cast keeps bytes of 128 and above
        // from being sign-extended over the rest of the group.
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 digits and "=" takes the rest: "a:b" becomes "YTpi", while "a" alone
        // gives "YQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// The proxy's login, as the header that gives it to the proxy (Basic);
// empty without a login. Never logged.
std::string ProxyLoginHeader() {
    char login[kProxyServerSize] = "";
    char password[kProxyServerSize] = "";
    if (search::GetProxyLoginSetting(login, sizeof login) < 1) return "";
    // A password that cannot be read counts as empty; the login is still sent, as "name:" in
    // base64.
    if (search::GetProxyPasswordSetting(password, sizeof password) < 0) password[0] = '\0';
    // The closing line break makes this a complete header line.
    return "Proxy-Authorization: Basic " + Base64(std::string(login) + ":" + password) + "\r\n";
}

// Both texts stay empty unless the proxy is switched on and its port and server can be read, so an
// earlier job's proxy is cleared too. Server "proxy" with port 8080 gives "proxy:8080".
void ReadProxy(JobState& job) {
    std::string address;
    std::string authorization;
    if (search::GetUseProxySetting() == 1) {
        const int port = search::GetPortNumberSetting();
        char server[kProxyServerSize] = "";
        if (port != -1 && search::GetProxyServerSetting(server, sizeof server) != -1) {
            address = std::string(server) + ":" + std::to_string(port);
            WorkerLog("GENERAL", MkLogSz("Search will use proxy server %s", address.c_str()));
            authorization = ProxyLoginHeader();
        }
    }
    std::lock_guard lock(job.values_lock);
    job.proxy_address = std::move(address);
    job.proxy_authorization = std::move(authorization);
}

}  // namespace

void ResetJobState() {
    SetJobEndReason(kEndNone);
    SetJobEndCode(0);
    JobState& job = Job();
    job.cancel_count.store(0);
    job.enough_count.store(0);
    job.queries_valid.store(true);
}

bool QueriesValid() {
    return Job().queries_valid.load();
}

void MarkQueriesNotValid() {
    Job().queries_valid.store(false);
}

void SetJobEndReason(int reason) {
    JobState& job = Job();
    std::lock_guard lock(job.reason_lock);
    job.end_reason = reason;
}

int GetJobEndReason() {
    JobState& job = Job();
    std::lock_guard lock(job.reason_lock);
    return job.end_reason;
}

void SetJobEndCode(int code) {
    JobState& job = Job();
    std::lock_guard lock(job.code_lock);
    job.end_code = code;
}

int GetJobEndCode() {
    JobState& job = Job();
    std::lock_guard lock(job.code_lock);
    return job.end_code;
}

bool IsSearchActive() {
    // Cancels are counted up and not taken back, so repeated ones change nothing; only
    // ResetJobState makes the search active again.
    return Job().cancel_count.load() < 1;
}

void MarkSearchCancelled() {
    Job().cancel_count.fetch_add(1);
}

bool EnoughQueriesRequested() {
    return Job().enough_count.load() > 0;
}

void MarkEnoughQueries() {
    Job().enough_count.fetch_add(1);
}

int GetPersistence() {
    JobState& job = Job();
    std::lock_guard lock(job.values_lock);
    return job.persistence;
}

std::time_t GetEarliestPageDate() {
    JobState& job = Job();
    std::lock_guard lock(job.values_lock);
    return job.earliest_page_date;
}

std::string GetProxyAddress() {
    JobState& job = Job();
    std::lock_guard lock(job.values_lock);
    return job.proxy_address;
}

// The lock covers taking the pointer, not its later use, unlike GetProxyAddress, which returns a
// copy.
const char* GetProxyAuthorization() {
    JobState& job = Job();
    std::lock_guard lock(job.values_lock);
    return job.proxy_authorization.empty() ? nullptr : job.proxy_authorization.c_str();
}

int GetQueryCount() {
    JobState& job = Job();
    std::lock_guard lock(job.values_lock);
    return job.query_count;
}

void ReadJobSettings() {
    JobState& job = Job();
    {
        std::lock_guard lock(job.values_lock);
        job.persistence = search::GetPersistenceSetting();
    }
    // The lock is released before these calls, since both take values_lock themselves and
    // std::mutex cannot be locked twice by one thread.
    ReadDateChoice(job);
    ReadProxy(job);
}

void SetQueryCount(int count) {
    JobState& job = Job();
    std::lock_guard lock(job.values_lock);
    job.query_count = count;
}

BOOL TellExec(UINT msg, WPARAM wParam, LPARAM lParam) {
    const BOOL ok = PostMessage(GetOwnWindow(), msg, wParam, lParam);
    if (!ok) {
        // The casts match the %d conversions; in a 64-bit build the log shows only the low 32 bits
        // of wParam and lParam.
        WorkerLog("ERROR", MkLogSz("PostThreadMessage error in TellExec.\nMessage=%d, wParam=%d, "
                                   "lParam=%d",
                                   static_cast<int>(msg), static_cast<int>(wParam),
                                   static_cast<int>(lParam)));
    }
    return ok;
}

BOOL TellExecWatchForIdleness() {
    const BOOL ok = PostMessage(GetOwnWindow(), VT_WATCH_FOR_IDLENESS, 0, 0);
    if (!ok) WorkerLog("ERROR", "PostThreadMessage error in TellExecWatchForIdleness");
    return ok;
}

}  // namespace worker
