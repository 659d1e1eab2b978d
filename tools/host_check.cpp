// host_check: runs the host layer's kernel through a real message loop and
// prints a short report. It creates a window, posts messages to it from
// another thread, sends to it across threads, runs a window timer and a
// thread timer with its own procedure, and closes the window, which ends the
// loop. Exit code 0 when everything arrived as it should, 1 otherwise.
// PELINAR_TIMER_SCALE shortens the timers as everywhere else.
#include "host/display/windows.h"
#include "host/kernel/clock.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/timers.h"
#include "host/kernel/wait.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT kNumbered = WM_APP + 1;  // wParam: its number in posting order
constexpr UINT kAdd = WM_APP + 2;       // sent: returns wParam + lParam
constexpr UINT_PTR kWindowTimer = 1;
constexpr int kPosts = 1000;
constexpr int kTicks = 5;
constexpr DWORD kWindowPeriod = 50;
constexpr DWORD kThreadPeriod = 20;
// Far above the 250 ms that five window ticks take at an unscaled period of 50 ms.
constexpr DWORD kWatchdogMs = 60000;

using Clock = std::chrono::steady_clock;

// What the callbacks saw. They all run on the window's thread, from its message loop or inside
// CreateWindow, and the other threads leave this alone, so it needs no lock.
struct Report {
    // Taken when g_report is constructed, before main runs, so the times printed include the
    // setup.
    Clock::time_point start = Clock::now();
    int posts_seen = 0;
    int posts_out_of_order = 0;
    double last_post_ms = 0;
    int window_ticks = 0;
    double window_ticks_ms = 0;
    int thread_ticks = 0;
    double thread_ticks_ms = 0;
    int sends_right = 0;
    bool created = false;
    bool destroyed = false;
    UINT_PTR thread_timer = 0;
};

Report g_report;

double Elapsed() {
    return std::chrono::duration<double, std::milli>(Clock::now() - g_report.start).count();
}

// Called as the posts, the window timer and the thread timer each reach their goal; the last of
// them finds the others done and posts the close. The send needs no call of its own, because
// Poster sends before it posts.
void CloseWhenDone(HWND hwnd) {
    if (g_report.posts_seen == kPosts && g_report.window_ticks >= kTicks &&
        g_report.thread_ticks >= kTicks && g_report.sends_right > 0) {
        PostMessage(hwnd, WM_CLOSE, 0, 0);
    }
}

// Global because ThreadTick belongs to a timer without a window and is given no handle to close.
HWND g_window = 0;

void ThreadTick(HWND, UINT, UINT_PTR id, DWORD) {
    // Equality makes the finish run once; a tick after KillTimer would still raise the count, and
    // main would report it.
    if (++g_report.thread_ticks == kTicks) {
        g_report.thread_ticks_ms = Elapsed();
        KillTimer(0, id);
        CloseWhenDone(g_window);
    }
}

LRESULT CheckWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            g_report.created = true;
            return 0;
        case kNumbered:
            // Numbers start at 0 and are compared before the count goes up. If number 3 were lost,
            // 4 would meet a count of 3, and every later post would count as out of order too.
            if (static_cast<int>(wParam) != g_report.posts_seen) ++g_report.posts_out_of_order;
            if (++g_report.posts_seen == kPosts) {
                g_report.last_post_ms = Elapsed();
                CloseWhenDone(hwnd);
            }
            return 0;
        case kAdd:
            ++g_report.sends_right;
            return static_cast<LRESULT>(wParam) + lParam;
        case WM_TIMER:
            // The id is tested first, so another timer's message does not raise the count.
            if (wParam == kWindowTimer && ++g_report.window_ticks == kTicks) {
                g_report.window_ticks_ms = Elapsed();
                KillTimer(hwnd, kWindowTimer);
                CloseWhenDone(hwnd);
            }
            return 0;
        case WM_DESTROY:
            g_report.destroyed = true;
            // Puts WM_QUIT in the queue, which makes GetMessage return 0 and ends the loop in
            // main.
            PostQuitMessage(0);
            return 0;
        default:
            // WM_CLOSE is handled here: the default procedure destroys the window, which brings
            // WM_DESTROY.
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

DWORD Poster(void* param) {
    // The parameter carries the handle's value itself, not a pointer to it.
    auto hwnd = static_cast<HWND>(reinterpret_cast<std::uintptr_t>(param));
    // A sent message first: it is served by the window's thread while it waits for messages.
    LRESULT sum = SendMessage(hwnd, kAdd, 40, 2);
    for (int i = 0; i < kPosts; ++i) {
        // A refused post gives exit code 2, a wrong sum 1. With a post missing the count never
        // reaches kPosts, so the loop stays open until the watchdog ends the process.
        if (!PostMessage(hwnd, kNumbered, static_cast<WPARAM>(i), 0)) return 2;
    }
    return sum == 42 ? 0 : 1;
}

DWORD Watchdog(void* param) {
    HANDLE done = *static_cast<HANDLE*>(param);
    if (WaitForSingleObject(done, kWatchdogMs) != WAIT_OBJECT_0) {
        std::printf("host_check: FAILED, the message loop did not finish within %lu ms\n",
                    static_cast<unsigned long>(kWatchdogMs));
        // _Exit does not flush the standard streams, so the message could be lost without this.
        std::fflush(stdout);
        // The main thread may be stuck in its loop, so the whole process is ended from here
        // without waiting for it.
        std::_Exit(1);
    }
    return 0;
}

}  // namespace

int main() {
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Started before the window exists, so a hang while creating it is caught as well.
    HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, &done, 0, nullptr);

    WNDCLASS wc{};
    wc.lpfnWndProc = CheckWindowProc;
    wc.cbWndExtra = 4;
    wc.lpszClassName = "HostCheck";
    if (RegisterClass(&wc) == 0) {
        std::printf("host_check: FAILED to register the window class\n");
        return 1;
    }
    g_window = CreateWindow("HostCheck", "host check", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 400, 150, 0, 0, 0, nullptr);
    if (g_window == 0) {
        std::printf("host_check: FAILED to create the window\n");
        return 1;
    }
    // Without a procedure the ticks arrive as WM_TIMER in CheckWindowProc; the timer below has no
    // window, and DispatchMessage calls ThreadTick for it.
    SetTimer(g_window, kWindowTimer, kWindowPeriod, nullptr);
    g_report.thread_timer = SetTimer(0, 0, kThreadPeriod, ThreadTick);
    DWORD poster_id = 0;
    HANDLE poster =
        CreateThread(nullptr, 0, Poster,
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_window)), 0, &poster_id);

    MSG msg;
    int loop_result;
    // GetMessage gives 0 for WM_QUIT and -1 for an error. Both end the loop, and the result is
    // kept to tell them apart below.
    while ((loop_result = GetMessage(&msg, 0, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    double loop_ms = Elapsed();
    DWORD poster_code = 1;
    // The exit code is final only once the thread has ended; the watchdog still guards this wait.
    WaitForSingleObject(poster, INFINITE);
    GetExitCodeThread(poster, &poster_code);
    // Must come before the wait for the watchdog, which would otherwise sleep out its time and
    // report a failure. The event is closed only after that thread has ended, as it waits on it.
    SetEvent(done);
    WaitForSingleObject(watchdog, INFINITE);
    CloseHandle(poster);
    CloseHandle(watchdog);
    CloseHandle(done);

    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::vector<std::string> problems;
    if (!g_report.created) problems.push_back("WM_CREATE never came");
    if (g_report.posts_seen != kPosts) problems.push_back("posted messages were lost");
    if (g_report.posts_out_of_order != 0) problems.push_back("posted messages came out of order");
    if (g_report.sends_right != 1 || poster_code != 0)
        problems.push_back("the sent message failed");
    // Extra window ticks are accepted, but the thread timer must stop at exactly five, which also
    // shows that its KillTimer worked.
    if (g_report.window_ticks < kTicks) problems.push_back("the window timer stopped");
    if (g_report.thread_ticks != kTicks) problems.push_back("the thread timer misbehaved");
    if (!g_report.destroyed || IsWindow(g_window))
        problems.push_back("the window outlived WM_CLOSE");
    if (loop_result != 0) problems.push_back("GetMessage ended with an error");

    std::printf("host_check %04u-%02u-%02u %02u:%02u:%02u.%03u  timer scale %g\n", now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                host::TimerScale());
    std::printf(
        "  window %lu, thread %lu, poster thread %lu\n", static_cast<unsigned long>(g_window),
        static_cast<unsigned long>(GetCurrentThreadId()), static_cast<unsigned long>(poster_id));
    std::printf("  %d posted messages in order by %.1f ms; cross-thread send answered\n",
                g_report.posts_seen, g_report.last_post_ms);
    std::printf("  window timer (%lu ms): %d ticks by %.1f ms\n",
                static_cast<unsigned long>(kWindowPeriod), g_report.window_ticks,
                g_report.window_ticks_ms);
    std::printf("  thread timer (%lu ms, own procedure): %d ticks by %.1f ms\n",
                static_cast<unsigned long>(kThreadPeriod), g_report.thread_ticks,
                g_report.thread_ticks_ms);
    std::printf("  message loop ended by WM_QUIT after %.1f ms\n", loop_ms);
    if (problems.empty()) {
        std::printf("host_check: OK\n");
        return 0;
    }
    for (const std::string& p : problems)
        std::printf("host_check: FAILED: %s\n", p.c_str());
    return 1;
}
