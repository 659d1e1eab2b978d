/*
 * Turns pages handed over by other threads into stored documents, client notices and log lines,
 * all on one thread. Callers post through ReqFinalResult or ReqUrlFromEngine; OnWork only parks a
 * copy of the message, and ServeQueue later takes one per call, finds the title, gets a verdict
 * and lets ActOnVerdict carry it out. What other threads may ask about sits in atomics behind
 * State(), while the sync bookkeeping belongs to the processor's thread alone. Once the full flag
 * is set, later pages of the job get verdict -1 without a micro search.
 */
#include "worker/final_results_processor.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string_view>

#include "foundation/log/logging.h"
#include "host/base/ascii.h"
#include "host/files/status_texts.h"
#include "host/kernel/last_error.h"
#include "search/micro/micro_search.h"
#include "search/micro/result_database.h"
#include "worker/component.h"
#include "worker/job_state.h"
#include "worker/messages.h"
#include "worker/page_rejects.h"
#include "worker/records.h"

namespace worker {

namespace {

// One less than kPageTitleMax, so that the longest token still fits as a title's first word: 0 +
// 63 is below 64. At 64 such a word would end the title while it is still empty.
constexpr std::size_t kTitleTokenMax = 63;
constexpr const char* kNoTitle = "<No Title>";

// The job's values kept here.
struct FrpState {
    // Set by the first verdict that reports a limit and cleared only when the thread starts, so it
    // also marks that the Executive was already told to stop.
    std::atomic<bool> database_full{false};
    std::atomic<int> accepted{0};
    std::atomic<int> syncs{0};
};

// Allocated once and never deleted, so a thread still running while the process ends does not meet
// a destroyed object.
FrpState& State() {
    static FrpState* state = new FrpState;
    return *state;
}

// The title's word delimiters.
bool IsWordDelimiter(char c) {
    // strchr also matches the closing NUL of its string; the second test keeps a NUL byte in the
    // page from counting as a delimiter.
    return std::strchr(",:!)}\"];? >[{.=*<\t+/\\\n", c) != nullptr && c != '\0';
}

// The page as the title reads it: one delimiter, or a run of at most 63
// other characters of code 32 or above; characters below 33 between tokens
// are skipped.
class TitleTokens {
  public:
    explicit TitleTokens(std::string_view text) : text_(text) {}
    // False only at the end of the text. A token is never empty, which lets callers read token[0]:
    // after the skip comes a character of 33 or above, either a delimiter or the start of a run.
    // "Hello, all" gives "Hello", "," and "all"; 70 letters in a row give 63 and then 7.
    bool Next(std::string_view* token) {
        while (at_ < text_.size() && static_cast<unsigned char>(text_[at_]) < 33)
            ++at_;
        if (at_ >= text_.size()) return false;
        const std::size_t start = at_;
        if (IsWordDelimiter(text_[at_])) {
            ++at_;
        } else {
            while (at_ < text_.size() && at_ - start < kTitleTokenMax &&
                   static_cast<unsigned char>(text_[at_]) >= 32 && !IsWordDelimiter(text_[at_]))
                ++at_;
        }
        *token = text_.substr(start, at_ - start);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// A substring test without regard to case: "TITLE" matches, and so does a longer word such as
// "subtitle".
bool HoldsTitle(std::string_view token) {
    return ascii::Lowered(token).find("title") != std::string::npos;
}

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
    bool OnThreadStart() override {
        // A full flag kept from an earlier run would give every new page verdict -1, and the
        // counts would go on from the old job.
        State().database_full.store(false);
        State().accepted.store(0);
        State().syncs.store(0);
        unsynced_ = 0;
        return true;
    }

    // The whole message is parked; its record goes with the copy.
    void OnWork(const MSG& msg) override {
        auto copy = std::make_unique<MSG>(msg);
        // The queue holds plain integers, so ownership of the copy is given up by hand, and only
        // once the put has succeeded. After a failed put the unique_ptr frees the copy, but the
        // record behind the message must be dropped separately.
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
        // Owns the MSG copy only. The record it refers to is taken over by TakeRecord or freed by
        // DropMessageRecord, so each branch has to do one of the two.
        const std::unique_ptr<MSG> msg(reinterpret_cast<MSG*>(value));
        if (msg->message == UrlFromEngMsg) {
            HandleUrlFromEngMsg(*msg);
        } else if (msg->message == VT_FINAL_RESULT) {
            ProcessFinalResult(TakeRecord<PageRequest>(*msg));
        } else {
            WorkerLog("ERROR", "Unsupported message in FRP internal queue.");
            DropMessageRecord(*msg);
        }
        // An empty queue counts as the end of a burst. The sync runs before SetBusy(false), so the
        // processor does not look idle while stored documents still wait for it.
        const bool more = QueueCount() > 0;
        SyncWhenDue(!more);
        SetBusy(false);
        return more;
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

    // BeginWork and EndWork stand outside the test so that they pair up for a page served after a
    // cancel too; such a page is freed without a line, notice or verdict.
    void ProcessFinalResult(std::unique_ptr<PageRequest> request) {
        BeginWork();
        if (IsSearchActive()) {
            std::string title;
            ExtractPageTitle(request->page.get(), &title, request->page_length);
            const int length = request->page_length;
            TellClientFinalResult(SaveResult(MkLogSz(" \t%d\t%.64s\t%d ", length, title.c_str(),
                                                     request->url_number)),
                                  kFinalPageLine);
            const int verdict =
                State().database_full.load()
                    ? -1
                    : search::RunMicroSearch(request->url.c_str(), title.c_str(),
                                             request->engine_number, request->page.get(), length);
            const int record = SaveResult(
                MkLogSz("%d\t%d\t%.64s\t%d ", verdict, length, title.c_str(), request->url_number));
            ActOnVerdict(verdict, request->url.c_str(), record);
            // Only a positive verdict means a stored document; rejected pages bring no sync
            // nearer.
            if (verdict > 0) ++unsynced_;
        }
        // Freed before EndWork, so that work reported as finished no longer holds the page's
        // memory.
        request.reset();
        EndWork();
    }

    // After a burst, after every so many documents, and every so often.
    void SyncWhenDue(bool burst_over) {
        if (unsynced_ == 0) return;
        const auto now = std::chrono::steady_clock::now();
        // Three new documents and an empty queue sync at once. In a long burst the sync comes with
        // the 16th document, or earlier if 2000 ms have passed since the last one. No timer runs:
        // the clock is read only after a message was served.
        if (burst_over || unsynced_ >= kSyncEveryDocuments ||
            now - last_sync_ >= std::chrono::milliseconds(kSyncEveryMs)) {
            if (SyncResultDatabase() == 0) {
                WorkerLog("", MkLogSz("Result database synced at %d documents.",
                                      State().accepted.load()));
            } else {
                WorkerLog("ERROR", "Syncing the result database failed.");
            }
            unsynced_ = 0;
            last_sync_ = now;
        }
    }

    int unsynced_ = 0;  // documents stored since the last sync (the thread's own)
    std::chrono::steady_clock::time_point last_sync_ = std::chrono::steady_clock::now();
};

FinalResultsProcessor& Frp() {
    static FinalResultsProcessor* frp = new FinalResultsProcessor;
    return *frp;
}

}  // namespace

int ReqFinalResult(std::unique_ptr<PageRequest>& request) {
    if (!IsSearchActive()) return 0;
    if (Frp().PostWork(VT_FINAL_RESULT, request, 0)) return 1;
    // Read straight after the failed post, because a later system call on this thread could
    // overwrite the error.
    return static_cast<int>(GetLastError());
}

int ReqUrlFromEngine(const char* url, int engine_number) {
    if (!IsSearchActive()) return 1;
    auto copy = std::make_unique<UrlText>();
    // A std::string must not be built from a null pointer, so null is sent as an empty URL.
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

int SyncResultDatabase() {
    // Stays 0 if the callback is not run, so 0 means that no failure was reported. The run is
    // counted below either way, failed syncs included.
    int result = 0;
    search::WithMicroSearchDatabase(
        [&result](search::ResultDatabase& db) { result = search::SyncResultDatabase(&db); });
    ++State().syncs;
    return result;
}

int ResultDatabaseSyncCount() {
    return State().syncs.load();
}

int GetAcceptedPageCount() {
    return State().accepted.load();
}

bool IsResultDatabaseFull() {
    return State().database_full.load();
}

void ActOnVerdict(int verdict, const char* url, int record) {
    struct Row {
        int verdict;
        int notice;  // VT_NOTIFY_FINAL_RESULT's lParam, 0 for none
        int reason;  // the RejectedUrls.txt reason, kPageOk for none
        bool full;   // the database is full: the search stops
        int end_reason;
    };
    static constexpr Row kRows[] = {
        {0, kFinalRejected, kPageRejectedByMicroSearch, false, kEndNone},
        {-2, kFinalExcludeWord, kPageExcludeWord, false, kEndNone},
        {-5, kFinalDatabaseSize, kPageDatabaseSize, true, kEndNone},
        {-6, kFinalDocumentCount, kPageDocumentCount, true, kEndDocumentCount},
        {-7, kFinalWordCount, kPageWordCount, true, kEndNone},
        {-8, kFinalMemory, kPageDatabaseSize, true, kEndDatabaseSize},
    };
    if (verdict >= 1) {
        ++State().accepted;
        TellClientFinalResult(record, kFinalAccepted);
        return;
    }
    // No notice and no reject line here: the client and the Executive heard of the limit from the
    // verdict that set the full flag.
    if (verdict == -1) {
        WorkerLog("", "RunMicroSearch was not called because the database is full.");
        return;
    }
    for (const Row& row : kRows) {
        if (row.verdict != verdict) continue;
        TellClientFinalResult(record, row.notice);
        LogPageReject(url, row.reason);
        // exchange returns the old flag, so only the first limit verdict tells the Executive. For
        // -6 the end reason becomes kEndDocumentCount before the message is posted, so it is in
        // place when the Executive handles it; -5 and -7 post but leave the reason as it was.
        if (row.full && !State().database_full.exchange(true)) {
            if (row.end_reason != kEndNone) SetJobEndReason(row.end_reason);
            TellExec(VT_MICROSEARCH_COMPLETE, 0, 0);
        }
        return;
    }
    // A code without a row, such as -3, leaves only this log line; the client gets no notice.
    LogPageReject(url, kPageInvalidCode);
}

int ExtractPageTitle(const char* page, std::string* title, std::int64_t length) {
    // Set first, so that the early returns and a page without usable words leave this text.
    title->assign(kNoTitle);
    if (page == nullptr || length <= 0) return -1;
    const std::string_view text(page, static_cast<std::size_t>(length));
    const std::size_t first = text.find('<');
    if (first == std::string_view::npos) return 0;
    // The title tag: a token holding "title" right behind a "<".
    TitleTokens tokens(text.substr(first));
    std::string_view token;
    std::string_view previous;
    bool found = false;
    while (tokens.Next(&token)) {
        // Only an opening tag fits: in "</title>" the token before the name is "/", not "<".
        if (previous == "<" && HoldsTitle(token)) {
            found = true;
            break;
        }
        previous = token;
    }
    // The search stopped at the tag's name, so its attributes are still ahead and must be skipped
    // up to ">". Without a title tag the scan starts again at the first "<", and text before that
    // is never used.
    bool in_tag = found;  // inside the title tag itself
    if (!found) tokens = TitleTokens(text.substr(first));
    std::string words;
    previous = {};
    while (tokens.Next(&token)) {
        // In "<title>My page</title>" the ">" opens the text, "My" and "page" are joined by a
        // space, and "/" followed by "title" ends it. The test must come before the tag test,
        // which would skip the closing name.
        if (!previous.empty() && previous[0] == '/' && HoldsTitle(token)) break;
        previous = token;
        if (token == "<") {
            in_tag = true;
            continue;
        }
        if (token == ">") {
            in_tag = false;
            continue;
        }
        if (in_tag || token[0] == '>') continue;
        // The joining space is not in this sum, yet the limit holds: 40 characters and a word of
        // 23 make 63, and with the space exactly 64.
        if (words.size() + token.size() >= kPageTitleMax) break;
        if (!words.empty()) words += ' ';
        words.append(token);
    }
    if (!words.empty()) *title = std::move(words);
    return 0;
}

}  // namespace worker
