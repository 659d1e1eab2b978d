/*
 * Keeps the timers of all threads in one list under the kernel lock; no thread of its own runs
 * them. SetTimer adds or replaces an entry, and the owning thread's message loop takes due entries
 * as WM_TIMER through TakeTimerMessageLocked. NextTimerDueLocked and TimerBecameDueLocked tell a
 * waiting thread how long it may sleep and whether a timer has come due since its last look.
 * Window timers are found by window and id, thread timers by thread and id.
 */
#include "host/kernel/timers.h"

#include "host/kernel/clock.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/thread_state.h"
#include "host/kernel/window_table.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    DWORD tid;  // the thread whose loop delivers it
    HWND hwnd;  // 0 for a thread timer
    UINT_PTR id;
    TIMERPROC proc;  // may be null
    std::chrono::milliseconds period;
    Clock::time_point due;
};

// Few timers live at once; a list is enough. Kernel lock.
std::vector<Timer>& Timers() {
    // Never destroyed, so threads still running while the process exits can go on using it.
    static auto* timers = new std::vector<Timer>;
    return *timers;
}

UINT_PTR g_next_thread_timer_id = 0x7F00;  // kernel lock

// The result lies in 1..0x7FFFFFFF ms. With a scale of 0.01, 1000 becomes 10, while 30 gives 0.3,
// rounds to 0 and is lifted to 1.
std::chrono::milliseconds ScaledPeriod(UINT milliseconds) {
    if (milliseconds == 0) milliseconds = 1;
    if (milliseconds > 0x7FFFFFFFu) milliseconds = 0x7FFFFFFFu;
    double scaled = std::round(static_cast<double>(milliseconds) * TimerScale());
    if (scaled < 1) scaled = 1;
    if (scaled > 0x7FFFFFFF) scaled = 0x7FFFFFFF;
    return std::chrono::milliseconds(static_cast<long long>(scaled));
}

Timer* FindTimer(DWORD tid, HWND hwnd, UINT_PTR id) {
    for (Timer& t : Timers()) {
        if (t.hwnd == hwnd && t.id == id && (hwnd != 0 || t.tid == tid)) return &t;
    }
    return nullptr;
}

}  // namespace

double TimerScale() {
    // The whole text must be a finite positive number: "0.01x", "0", "-2", "inf" and "nan" all
    // give 1.
    static const double scale = [] {
        const char* text = std::getenv("PELINAR_TIMER_SCALE");
        if (text == nullptr || *text == '\0') return 1.0;
        char* end = nullptr;
        double v = std::strtod(text, &end);
        if (end == text || *end != '\0' || !(v > 0) || !std::isfinite(v)) return 1.0;
        return v;
    }();
    return scale;
}

bool NextTimerDueLocked(DWORD tid, Clock::time_point after, Clock::time_point* due) {
    bool found = false;
    for (const Timer& t : Timers()) {
        // Strictly later than `after`: with timers due at 100, 250 and 400 and `after` at 100, the
        // result is 250.
        if (t.tid != tid || t.due <= after) continue;
        if (!found || t.due < *due) *due = t.due;
        found = true;
    }
    return found;
}

bool TimerBecameDueLocked(DWORD tid, Clock::time_point since) {
    auto now = Clock::now();
    for (const Timer& t : Timers()) {
        // Has the same edge as NextTimerDueLocked: a timer due exactly at `since` belongs to the
        // earlier look and does not count.
        if (t.tid == tid && t.due <= now && t.due > since) return true;
    }
    return false;
}

bool TakeTimerMessageLocked(DWORD tid, HWND hwnd_filter, UINT min, UINT max, bool remove,
                            MSG* out) {
    auto now = Clock::now();
    Timer* pick = nullptr;
    for (Timer& t : Timers()) {
        if (t.tid != tid || t.due > now) continue;
        if (!PassesFilter(t.hwnd, WM_TIMER, hwnd_filter, min, max)) continue;
        if (pick == nullptr || t.due < pick->due) pick = &t;
    }
    if (pick == nullptr) return false;
    assert(pick->period.count() >= 1);  // a taken timer is not due again at once
    *out = MSG{pick->hwnd,     WM_TIMER,   pick->id, reinterpret_cast<LPARAM>(pick->proc),
               GetTickCount(), POINT{0, 0}};
    // Counted from now and not from the old due time, so missed periods are dropped: a 100 ms
    // timer due at 1000 and taken at 1350 is next due at 1450. Without `remove` it stays due and
    // is found again.
    if (remove) pick->due = now + pick->period;
    return true;
}

TIMERPROC FindTimerProcLocked(DWORD tid, HWND hwnd, UINT_PTR id) {
    Timer* t = FindTimer(tid, hwnd, id);
    // FindTimer matches a window timer whatever its thread, so the thread is checked here.
    return t != nullptr && t->tid == tid ? t->proc : nullptr;
}

void KillThreadTimersLocked(DWORD tid) {
    auto& timers = Timers();
    std::erase_if(timers, [&](const Timer& t) { return t.tid == tid; });
}

void KillWindowTimersLocked(HWND hwnd) {
    auto& timers = Timers();
    std::erase_if(timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace host

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TIMERPROC proc) {
    host::ThreadState& me = host::CurrentThreadState();
    auto period = host::ScaledPeriod(milliseconds);
    auto lock = host::LockKernel();
    if (hwnd != 0) {
        DWORD owner = host::WindowOwnerLocked(hwnd);
        if (owner == 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (owner != me.id) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    try {
        host::EnsureQueueLocked(me);
        host::AddThreadEndWorkLocked(host::KillThreadTimersLocked);
        auto due = std::chrono::steady_clock::now() + period;
        // A window timer with id 0 is kept under 0 but reported as 1, since a result of 0 means
        // failure; KillTimer still needs 0 to find it.
        UINT_PTR result = hwnd != 0 ? (id != 0 ? id : 1) : id;
        if (host::Timer* t = host::FindTimer(me.id, hwnd, id);
            t != nullptr && (hwnd != 0 || id != 0)) {
            t->period = period;
            t->due = due;
            t->proc = proc;
        } else {
            if (hwnd == 0) {
                do {
                    // The id asked for is not used when the thread has no such timer, so the
                    // caller must keep the returned one; the first given out is 0x7F00.
                    result = host::g_next_thread_timer_id++;
                    if (host::g_next_thread_timer_id == 0) host::g_next_thread_timer_id = 0x7F00;
                } while (result == 0 || host::FindTimer(me.id, 0, result) != nullptr);
                id = result;
            }
            host::Timers().push_back(host::Timer{me.id, hwnd, id, proc, period, due});
        }
        me.wait.cv.notify_all();
        return result;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    DWORD me = host::CurrentThreadState().id;
    auto lock = host::LockKernel();
    auto& timers = host::Timers();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id && (hwnd != 0 || it->tid == me)) {
            timers.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
