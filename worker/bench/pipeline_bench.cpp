// The real worker program against a loopback web: 2 engines of 10 result
// pages each, 20 distinct documents on every result page (400 in all),
// every response held back 50 ms by the web, MaxConnections 8. The figure is
// the wall time from the worker's start to the last document scored, beside
// the bound for that work: every fetch holds one of the 8 connections for its
// service time s, and an engine's next result page is known only once the
// page before it came, so no schedule ends before
//
//   bound = max(fetches x s / 8, result pages of one engine x s)
//
// (the documents of the last result pages then still come 8 at a time, which
// the first term covers). s is what the web measured: the mean time from
// accepting a connection to closing it, which on a loaded machine is well
// above the 50 ms the web waits (the nominal bound, with s = 50 ms, is
// printed too). Also printed: how busy the worker kept its connections (the
// web's served time over 8 x the wall time), the time until the worker ended
// (the Executive's three idle seconds come after the work) and the worker's
// CPU time per page.
//
// PIPELINE_BENCH_DOCS (default 400, a multiple of 20) and
// PIPELINE_BENCH_DELAY_MS (default 50) change the size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/net/loopback_web.h"
#include "host/bench/bench_rounds.h"
#include "host/display/windows.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/wait.h"
#include "search/micro/vtd_creator.h"
#include "worker/bench/pipeline_web.h"

namespace {

using pipeweb::kConnections;
using pipeweb::kEngines;
using pipeweb::kResultPages;
constexpr UINT kTerminating = WM_APP + 1004;
constexpr UINT kFinalResult = WM_APP + 1016;

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

int g_final_results = 0;
bool g_terminated = false;

LRESULT ClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kFinalResult && lParam >= 2) ++g_final_results;  // a verdict
    if (msg == kTerminating) g_terminated = true;
    return msg >= WM_APP ? 0 : DefWindowProc(hwnd, msg, wParam, lParam);
}

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_SearchPipeline(benchmark::State& state) {
    const int docs =
        EnvInt("PIPELINE_BENCH_DOCS", 400) / (kEngines * kResultPages) * kEngines * kResultPages;
    const int delay_ms = EnvInt("PIPELINE_BENCH_DELAY_MS", 50);
    const int docs_per_page = std::max(1, docs / (kEngines * kResultPages));
    setenv("PELINAR_HOST_NAMESPACE", ("pipebench-" + std::to_string(getpid())).c_str(), 1);
    InstallCrossProcessHost();
    WNDCLASS wc{};
    wc.lpfnWndProc = &ClientProc;
    wc.lpszClassName = "PIPELINE_BENCH";
    RegisterClass(&wc);
    const HWND client = CreateWindow("PIPELINE_BENCH", "bench", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("pipebench-" + std::to_string(getpid())))
            .string();
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        web::LoopbackWeb w;
        pipeweb::BuildWeb(&w, docs_per_page);
        w.SetDelayMs(delay_ms);
        pipeweb::Write(dir + "/job.spc", pipeweb::Job(w.port(), dir));
        search::VtdSizes sizes;
        sizes.urls = static_cast<std::uint32_t>(docs + 10);
        sizes.terms = 2000;
        search::VtdCreate((dir + "/job.vtd").c_str(), sizes);
        g_final_results = 0;
        g_terminated = false;
        const double cpu_before = ChildCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::string line = std::string(TRAWLIX_PATH) + "  job.spc  " + std::to_string(client);
        PROCESS_INFORMATION pi{};
        if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                           nullptr, &pi)) {
            state.SkipWithError("the worker did not start");
            break;
        }
        auto work_end = start;
        bool work_done = false;
        while (!g_terminated) {
            MSG msg;
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
            if (!work_done && g_final_results >= docs) {
                work_end = std::chrono::steady_clock::now();
                work_done = true;
            }
            if (!g_terminated) MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        const auto end = std::chrono::steady_clock::now();
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        const double cpu = ChildCpuSeconds() - cpu_before;
        if (!work_done) {
            state.SkipWithError("not every document was scored");
            break;
        }
        const double work_s = std::chrono::duration<double>(work_end - start).count();
        const double end_s = std::chrono::duration<double>(end - start).count();
        const int fetches = docs + kEngines * kResultPages;
        const auto bound = [&](double service_s) {
            return std::max(static_cast<double>(fetches) * service_s / kConnections,
                            static_cast<double>(kResultPages) * service_s);
        };
        const double nominal_s = bound(delay_ms / 1000.0);
        const double served_s = w.ServedSeconds();
        const double service_s = w.Served() > 0 ? served_s / w.Served() : delay_ms / 1000.0;
        const double bound_s = bound(service_s);
        const double busy = served_s / (work_s * kConnections);
        state.SetIterationTime(work_s);
        state.counters["bound_ms"] = bound_s * 1000;
        state.counters["nominal_bound_ms"] = nominal_s * 1000;
        state.counters["ours_ms"] = work_s * 1000;
        state.counters["ratio"] = work_s / bound_s;
        state.counters["connections_busy"] = busy;
        state.counters["until_end_ms"] = end_s * 1000;
        state.counters["cpu_ms_per_page"] = cpu * 1000 / fetches;
        std::printf(
            "search of %d documents, %d ms a response, %d connections: ours %.0f ms; bound "
            "%.0f ms at the measured %.1f ms a response (nominal %.0f ms), ours / bound %.2f; "
            "connections busy %.0f%%; worker ended after %.0f ms; CPU %.2f ms a page; %s\n",
            docs, delay_ms, kConnections, work_s * 1000, bound_s * 1000, service_s * 1000,
            nominal_s * 1000, work_s / bound_s, busy * 100, end_s * 1000, cpu * 1000 / fetches,
            bench::Load().c_str());
    }
    std::filesystem::remove_all(dir);
    DestroyWindow(client);
}

BENCHMARK(BM_SearchPipeline)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(bench::Rounds())
    ->Unit(benchmark::kMillisecond);

}  // namespace
