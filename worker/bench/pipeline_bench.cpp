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
#include <fstream>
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

namespace {

constexpr int kEngines = 2;
constexpr int kResultPages = 10;
constexpr int kConnections = 8;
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

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The web: engine e's page p lists 20 documents of its own and "Next".
void BuildWeb(web::LoopbackWeb* w, int docs_per_page) {
    const char* const words[] = {"apple",  "pie",   "crust",  "orchard",  "cider",
                                 "baking", "sugar", "butter", "cinnamon", "harvest"};
    int doc = 0;
    for (int e = 0; e < kEngines; ++e) {
        const std::string host = "http://engine" + std::to_string(e) + ".test";
        for (int p = 1; p <= kResultPages; ++p) {
            std::string page = "<html><body><ol>";
            for (int d = 0; d < docs_per_page; ++d, ++doc) {
                const std::string url = "http://site" + std::to_string(doc % 7) + ".test/doc" +
                                        std::to_string(doc) + ".html";
                std::string body = "<html><head><title>Document " + std::to_string(doc) +
                                   "</title></head><body><p>";
                for (int i = 0; i < 300; ++i)
                    body += std::string(words[(i * 7 + doc) % 10]) + " ";
                w->AddHtml(url, body + "</p></body></html>");
                page += "<li><a href=\"" + url + "\">Document " + std::to_string(doc) + "</a></li>";
            }
            if (p < kResultPages)
                page += "<a href=\"/s?q=apple&amp;p=" + std::to_string(p + 1) + "\">Next</a>";
            w->AddHtml(host + "/s?q=apple" + (p == 1 ? "" : "&p=" + std::to_string(p)),
                       page + "</ol></body></html>");
        }
    }
}

std::string Job(int port, const std::string& dir) {
    std::string engines;
    std::string list = "Local|0\n";
    for (int e = 0; e < kEngines; ++e) {
        const std::string name = "Engine" + std::to_string(e);
        list += name + "|1\n";
        engines += "[" + name + "]\nEngineName=" + name + "\nSubName=\nCategory=\nEND\n" +
                   "WebPage=http://engine" + std::to_string(e) + ".test/\n" +
                   "Action=http://engine" + std::to_string(e) + ".test/s?q=%QUERY_STRING%\n" +
                   "MethodType=0\nBoolean=AND,OR,(),NOT,,\",*\nAdditionalUrlList=\nEND\n" +
                   "AdditionalTextList=\nNext\nEND\nSiteUrlFilters=\nEND\nSiteTextFilters=\nEND\n" +
                   "UserName=\nPassword=\nDescription=\nEND\n";
    }
    Write(dir + "/engine2.une",
          "[Local]\nEngineName=Local\nSubName=\nCategory=\nEND\nWebPage=\nAction=local=x.%QUERY_"
          "STRING%\n"
          "MethodType=0\nBoolean=AND,OR,(),NOT,,\",*\nAdditionalUrlList=\nEND\nAdditionalTextList="
          "\nEND\n"
          "SiteUrlFilters=\nEND\nSiteTextFilters=\nEND\nUserName=\nPassword=\nDescription=\nEND\n" +
              engines);
    const auto section = [](const char* name, const std::string& body) {
        return std::string("[") + name + "]\n" + body + "END\n\n";
    };
    return section("User Query Strings", "apple\n") + section("Query Strings", "") +
           section("Engine List", list) + section("Engine Groups", "") +
           section("Filter Domain List", "") + section("Filter Domain Group List", "") +
           section("Weighted Terms", "") + section("Exclude List", "") +
           section("Exclude Words Group", "") + section("Weight Values", "") +
           section("Limit Values", "DownloadPageLimit|1000\n") + section("Filter Values", "") +
           section("Network Values",
                   "NetworkTimeout|30\nMaxConnections|" + std::to_string(kConnections) +
                       "\nUseProxy|1\nPortNumber|" + std::to_string(port) + "\n") +
           section("Network Strings", "ProxyServer|127.0.0.1\n") +
           section("Application Values", "") + section("Application Strings", "") +
           section("Relevance Feedback Document Numbers", "");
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
        BuildWeb(&w, docs_per_page);
        w.SetDelayMs(delay_ms);
        Write(dir + "/job.spc", Job(w.port(), dir));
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
