// Costs of the kernel's hot paths: posting and taking thread messages,
// an event ping-pong between two threads, and a cross-thread SendMessage.
#include "host/bench/bench_rounds.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/wait.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

const bool g_load_noted = bench::NoteLoad();

constexpr UINT kMsg = WM_APP + 1;

void BM_PostAndGetSameThread(benchmark::State& state) {
    MSG msg;
    // Peeking without removing anything touches the thread's queue once before timing, so any
    // first-use cost stays out of the loop.
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
    for (auto _ : state) {
        // One message goes in and one comes out per pass, so the queue does not grow with the
        // number of iterations.
        PostMessage(0, kMsg, 1, 2);
        GetMessage(&msg, 0, 0, 0);
        benchmark::DoNotOptimize(msg.wParam);
    }
}
BENCHMARK(BM_PostAndGetSameThread);

void BM_EventPingPong(benchmark::State& state) {
    // Both events are auto-reset and start unset, so one SetEvent releases one wait and neither
    // side has to reset anything.
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop)
            SetEvent(pong);
    });
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    // The partner looks at the flag only after a wait on ping returns, so the flag is set first
    // and the last SetEvent then lets it leave.
    stop = true;
    SetEvent(ping);
    partner.join();
    CloseHandle(ping);
    CloseHandle(pong);
}
BENCHMARK(BM_EventPingPong);

LRESULT Echo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMsg) return static_cast<LRESULT>(wParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void BM_SendMessageAcrossThreads(benchmark::State& state) {
    // The library may call this function several times, and the static keeps the class
    // registration to one.
    static bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = Echo;
        wc.lpszClassName = "BenchEcho";
        return RegisterClass(&wc) != 0;
    }();
    benchmark::DoNotOptimize(registered);
    std::atomic<HWND> hwnd{0};
    std::atomic<DWORD> owner{0};
    std::thread loop([&] {
        // The id is stored before the window handle, so once the spin below sees a handle, the id
        // is ready for PostThreadMessage.
        owner = GetCurrentThreadId();
        hwnd = CreateWindow("BenchEcho", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0) > 0)
            DispatchMessage(&msg);
        DestroyWindow(hwnd);
    });
    while (hwnd == 0)
        std::this_thread::yield();
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessage(hwnd, kMsg, 7, 0));
    PostThreadMessage(owner, WM_QUIT, 0, 0);
    loop.join();
}
BENCHMARK(BM_SendMessageAcrossThreads);

}  // namespace
