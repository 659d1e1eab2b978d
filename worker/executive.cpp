/*
 * Decides on the window thread when a search job is over and steers it there by messages to
 * itself. A cancel or the time limit stops the components and turns on the idle watch; three idle
 * ticks in a row then send VT_QUERY_JOB_COMPLETE, whose handling tells the client and sends
 * VT_TERMINATE, which closes the window. Both timers belong to no window, so InitExecutive has to
 * run on the thread that pumps the messages. The timer ids, the watch flag and the idle count live
 * in one shared state.
 */
#include "worker/executive.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "foundation/log/logging.h"
#include "foundation/net/conversation.h"
#include "host/display/windows.h"
#include "search/spec/settings.h"
#include "worker/final_results_processor.h"
#include "worker/messages.h"
#include "worker/page_processing_manager.h"
#include "worker/query_results_processor.h"
#include "worker/search_engines_manager.h"
#include "worker/url_extraction.h"
#include "worker/worker_state.h"

namespace worker {

namespace {

constexpr std::uint64_t kMsPerMinute = 60000;
constexpr std::uint64_t kLongestPeriodMs = 0x7FFFFFFF;

struct ExecutiveState {
    // Window thread only; atomics so that any thread may look.
    std::atomic<bool> watching{false};
    std::atomic<int> idle_cycles{0};
    std::atomic<bool> max_time_fired{false};
    std::atomic<UINT_PTR> idle_timer{0};
    std::atomic<UINT_PTR> max_time_timer{0};
};

// Made on first use and never deleted, so a thread that asks while the process is ending still
// finds it.
ExecutiveState& Exec() {
    static ExecutiveState* state = new ExecutiveState;
    return *state;
}

// VT_CANCEL_SEARCH to the four components, in pipeline order.
void CancelComponents() {
    TellSem(VT_CANCEL_SEARCH, 0, 0);
    TellQrp(VT_CANCEL_SEARCH, 0, 0);
    TellPpm(VT_CANCEL_SEARCH, 0, 0);
    TellFrp(VT_CANCEL_SEARCH, 0, 0);
}

// The exchange takes each id just once, so a repeated call kills nothing twice. A tick already on
// its way then finds 0 stored and is ignored by its procedure.
void KillTimers(ExecutiveState& exec) {
    if (const UINT_PTR id = exec.idle_timer.exchange(0); id != 0) KillTimer(0, id);
    if (const UINT_PTR id = exec.max_time_timer.exchange(0); id != 0) KillTimer(0, id);
}

}  // namespace

int InitExecutive() {
    ExecutiveState& exec = Exec();
    // Timers left from an earlier call go first, or they would run on beside the new ones with
    // nobody holding their ids.
    KillTimers(exec);
    ResetJobState();
    exec.watching.store(false);
    exec.idle_cycles.store(0);
    exec.max_time_fired.store(false);
    CreateIdleTimer();
    CreateMaxTimeTimer();
    ReadJobSettings();
    SetQueryCount(SendQueries(1));
    return 1;
}

void ExecutiveTerm() {
    KillTimers(Exec());
}

int CreateIdleTimer() {
    // With no window the system picks the id, so it has to be stored for IdleTimerProc to know its
    // own ticks.
    const UINT_PTR id = SetTimer(0, 0, kIdleTickMs, &IdleTimerProc);
    Exec().idle_timer.store(id);
    if (id != 0) return 1;
    WorkerLog("ERROR", "Executive failed to create the idle timer.");
    return 0;
}

int CreateMaxTimeTimer() {
    const int minutes = search::GetDownloadTimeLimitSetting();
    if (minutes < 1) return 0;  // no time limit
    // Multiplied in 64 bits because 71,583 minutes would already overflow a 32-bit UINT. 35,791
    // minutes give 2,147,460,000 ms and pass unchanged; 35,792 are cut to the longest period.
    const std::uint64_t ms =
        std::min(static_cast<std::uint64_t>(minutes) * kMsPerMinute, kLongestPeriodMs);
    const UINT_PTR id = SetTimer(0, 0, static_cast<UINT>(ms), &MaxTimeTimerProc);
    Exec().max_time_timer.store(id);
    if (id != 0) return 1;
    WorkerLog("ERROR", "Executive failed to create the Max time timer.");
    return 0;
}

void CancelForShutDown() {
    // Marked before the conversations are closed: a fetch that opens one just after the closing
    // then sees the mark in CallOffIfCancelled and shuts it.
    MarkSearchCancelled();
    SockCounterNext();
    ConManCloseAll();
}

int ExecutiveHandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    ExecutiveState& exec = Exec();
    switch (msg) {
        case VT_INT_STARTING_SEARCH:
            WorkerLog("WIN_MSGS", "VT_INT_STARTING_SEARCH received.");
            TellClientSearchStarting();
            break;
        // Stops the search as VT_CANCEL_SEARCH does but does not turn on the idle watch, which
        // idle ticks need before they can complete the job.
        case VT_MICROSEARCH_COMPLETE:
            WorkerLog("EXEC_MSGS", "VT_MICROSEARCH_COMPLETE received.");
            MarkSearchCancelled();
            CancelComponents();
            SockCounterNext();
            ConManCloseAll();
            EndMicroSearchOnce();
            break;
        case VT_QUERY_JOB_COMPLETE:
            WorkerLog("EXEC_MSGS", "Query Job Complete");
            EndMicroSearchOnce();
            SetStatusText("Query Job Complete!");
            TellClientJobComplete(GetJobEndReason(), GetJobEndCode());
            TellExec(VT_TERMINATE, 0, 0);
            break;
        case VT_WATCH_FOR_IDLENESS:
            WorkerLog("EXEC_MSGS", "VT_WATCH_FOR_IDLENESS received");
            exec.watching.store(true);
            break;
        case VT_PROGRESS_REQ:
            WorkerLog("WIN_MSGS", "VT_PROGRESS_REQ received");
            break;
        // Does not end the job at once. With the watch on, the idle ticks complete it after the
        // components have finished what they had in hand.
        case VT_CANCEL_SEARCH:
            MarkSearchCancelled();
            WorkerLog("WIN_MSGS", "VT_CANCEL_SEARCH received, cancelling search");
            CancelComponents();
            TellExecWatchForIdleness();
            SockCounterNext();
            ConManCloseAll();
            break;
        case VT_TERMINATE:
            WorkerLog("WIN_MSGS", "VT_TERMINATE received");
            EndMicroSearchOnce();
            PostMessage(GetOwnWindow(), WM_CLOSE, 0, 0);
            break;
        case VT_ENOUGH_QUERIES:
            WorkerLog("WIN_MSGS", "VT_ENOUGH_QUERIES received");
            MarkEnoughQueries();
            break;
        default:
            WorkerLog("WIN_MSGS", "Invalid message in Executive");
            break;
    }
    return 0;
}

void IdleTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD tick_count) {
    (void)hwnd;
    (void)msg;
    (void)tick_count;
    ExecutiveState& exec = Exec();
    // Rejects ticks of a timer already killed. Before watching starts the components are not asked
    // at all, so an old activity mark can make the first watched tick count as busy.
    if (id == 0 || id != exec.idle_timer.load() || !exec.watching.load()) return;
    // Every component is asked on every tick: each question also clears
    // that component's activity mark.
    const bool frp = IsFrpIdle();
    const bool ppm = IsPpmIdle();
    const bool qrp = IsQrpIdle();
    const bool sem = IsSemIdle();
    if (!(frp && ppm && qrp && sem)) {
        exec.idle_cycles.store(0);
        return;
    }
    const int cycles = exec.idle_cycles.fetch_add(1) + 1;
    WorkerLog("", MkLogSz("All threads have been idle for %d cycle(s)", cycles));
    // Equality, not "at least", keeps the fourth and later idle ticks from sending again. Ticks of
    // idle, idle, busy, idle, idle, idle count 1, 2, 0, 1, 2, 3, and only the last one sends.
    if (cycles == kIdleTicksToComplete) TellExec(VT_QUERY_JOB_COMPLETE, 0, 0);
}

void MaxTimeTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD tick_count) {
    (void)hwnd;
    (void)msg;
    (void)tick_count;
    ExecutiveState& exec = Exec();
    // The exchange stands last, so a tick with a foreign id does not use up the single firing.
    if (id == 0 || id != exec.max_time_timer.load() || exec.max_time_fired.exchange(true)) return;
    // One tick is all it ever gives.
    if (exec.max_time_timer.exchange(0) != 0) KillTimer(0, id);
    // Set before the cancel is sent, because VT_QUERY_JOB_COMPLETE later reads the reason and code
    // for the client.
    SetJobEndReason(kEndTimeLimit);
    SetJobEndCode(0);
    TellExec(VT_CANCEL_SEARCH, 0, 0);
}

UINT_PTR IdleTimerId() {
    return Exec().idle_timer.load();
}

// 0 when there is no time limit, and again once the timer has fired.
UINT_PTR MaxTimeTimerId() {
    return Exec().max_time_timer.load();
}

bool IsWatchingForIdleness() {
    return Exec().watching.load();
}

int GetIdleCycleCount() {
    return Exec().idle_cycles.load();
}

}  // namespace worker
