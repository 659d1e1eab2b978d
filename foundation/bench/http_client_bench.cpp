// Fetches 2,000 pages of 10 KB from a local nginx, one at a time and with 8
// threads, with our client and with libcurl (HTTP/1.0, a new connection per
// page, as ours does), from two sites: every page on one address
// (127.0.0.1), and the pages spread over 16 addresses (127.0.0.2 and up), as
// a search fetches from many hosts. Each line runs both clients in turn, pass
// after pass, and prints their pages per second and the lowest and highest
// of the passes' ratios (ours / libcurl); the lines are repeated at the end
// in one table with the machine's load.
//
// nginx runs 4 worker processes, so that 8 client threads measure the
// clients rather than one saturated server. libcurl keeps one easy handle
// per thread, as its users do, and is told to open a new connection for
// every page (as ours does).
//
// Ours shuts its sending side after the request, so it closes first and its
// side of each connection waits in TIME_WAIT for 60 s; libcurl closes second
// and leaves that to nginx. Connections to one address and port share one
// range of local ports, and connect() has to pass over the ones still
// waiting: what that costs depends on how soon the system lets a waiting
// port be used again and on the rate of connections to that one address.
// The lines of many addresses give each address a sixteenth of the rate.
//
// HTTP_BENCH_PAGES sets the number of pages (default 2000); each line runs
// for at least 10 seconds unless --benchmark_min_time says otherwise. The
// benchmark stops its nginx and removes its pages at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/conversation.h"
#include "foundation/net/http_client.h"
#include "foundation/tests/loopback_server.h"
#include "host/bench/bench_rounds.h"

// Last: the host's socket headers, which libcurl brings in, define macros
// under the names the sockets library uses.
#include <curl/curl.h>

namespace {

constexpr std::size_t kPageSize = 10 * 1024;
constexpr int kHosts = 16;  // 127.0.0.2 to 127.0.0.17
constexpr int kServerWorkers = 4;

int Pages() {
    static const int pages = [] {
        const char* text = std::getenv("HTTP_BENCH_PAGES");
        const int n = text != nullptr ? std::atoi(text) : 0;
        // PEL_BENCH_SMOKE: a few pages, to check the program rather than time it.
        return n > 0 ? n : std::getenv("PEL_BENCH_SMOKE") ? 20 : 2000;
    }();
    return pages;
}

// Every host serves every page: one nginx listening on the port of each
// address.
std::string ListenOnEveryHost() {
    std::string lines;
    for (int h = 0; h < kHosts; ++h)
        lines += "    listen 127.0.0." + std::to_string(2 + h) + ":@PORT@;\n";
    return lines;
}

struct Site {
    testnet::Nginx nginx{"", ListenOnEveryHost(), kServerWorkers};
    std::vector<std::string> one_host;    // page i on 127.0.0.1
    std::vector<std::string> many_hosts;  // page i on 127.0.0.(2 + i % kHosts)

    Site() {
        const std::string page(kPageSize, 'p');
        const std::string port = std::to_string(nginx.port());
        for (int i = 0; i < Pages(); ++i) {
            const std::string name = "p" + std::to_string(i) + ".html";
            testnet::WriteFile(nginx.root() + "/" + name, page);
            one_host.push_back("http://127.0.0.1:" + port + "/" + name);
            many_hosts.push_back("http://127.0.0." + std::to_string(2 + i % kHosts) + ":" + port +
                                 "/" + name);
        }
    }
};

std::unique_ptr<Site>& TheSite() {
    static std::unique_ptr<Site> site;
    if (!site) site = std::make_unique<Site>();
    return site;
}

// Runs fetch(url) for every page over the given number of threads; the
// number of pages that failed.
template <typename Fetch>
int FetchAll(const std::vector<std::string>& urls, int threads, Fetch fetch) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < urls.size();)
                if (!fetch(urls[i])) ++failed;
        });
    }
    for (auto& t : pool)
        t.join();
    return failed;
}

bool OurFetch(const std::string& url) {
    HttpRequest r;
    r.url = url.c_str();
    const HttpSettings s{.recv_timeout = 30,
                         .send_timeout = 30,
                         .recv_buffer = 32768,
                         .send_buffer = 2048,
                         .retries = 1};
    HttpPage page;
    const int rc = ReqWebPageEx(r, s, &page.data, &page.length);
    return rc == HTTP_PAGE_READ && static_cast<std::size_t>(page.length) > kPageSize;
}

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// The calling thread's handle, made on its first fetch and kept for the
// thread's life.
CURL* ThreadHandle() {
    struct Handle {
        CURL* h = curl_easy_init();
        ~Handle() {
            if (h != nullptr) curl_easy_cleanup(h);
        }
    };
    thread_local Handle handle;
    return handle.h;
}

bool CurlFetch(const std::string& url) {
    CURL* h = ThreadHandle();
    if (h == nullptr) return false;
    curl_easy_reset(h);
    std::string page;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_HEADER, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &page);
    const CURLcode rc = curl_easy_perform(h);
    return rc == CURLE_OK && page.size() > kPageSize;
}

using FetchFn = bool (*)(const std::string& url);

struct Rate {
    double ours = 0, libcurl = 0;     // pages per second over all passes
    std::pair<double, double> range;  // the lowest and highest pass ratio
};

// The rates of the lines that ran: site -> threads -> rates.
std::map<std::string, std::map<int, Rate>>& Rates() {
    static std::map<std::string, std::map<int, Rate>> rates;
    return rates;
}

// Each pass fetches every page with our client and with libcurl, in turn
// (who goes first alternates), so that both meet the same load of the
// machine and the same waiting connections; each client's time is its own.
void BM_Fetch(benchmark::State& state, bool many) {
    Site& site = *TheSite();
    if (!site.nginx.running()) return state.SkipWithError("nginx did not start");
    const auto& urls = many ? site.many_hosts : site.one_host;
    const int threads = static_cast<int>(state.range(0));
    double seconds[2] = {0, 0};  // ours, libcurl
    std::vector<double> pass_rates[2];
    const FetchFn clients[2] = {OurFetch, CurlFetch};
    std::int64_t passes = 0;
    const double pass_pages = static_cast<double>(urls.size());
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int c = (turn + static_cast<int>(passes % 2)) % 2;
            const auto t0 = std::chrono::steady_clock::now();
            if (FetchAll(urls, threads, clients[c]) != 0)
                return state.SkipWithError(c == 0 ? "a fetch of ours failed"
                                                  : "a fetch of libcurl failed");
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            seconds[c] += s;
            pass_rates[c].push_back(s > 0 ? pass_pages / s : 0);
        }
        ++passes;
    }
    const double pages = static_cast<double>(passes) * static_cast<double>(urls.size());
    state.SetItemsProcessed(2 * passes * static_cast<std::int64_t>(urls.size()));
    if (seconds[0] <= 0 || seconds[1] <= 0) return;
    const Rate r{pages / seconds[0], pages / seconds[1],
                 bench::RatioRange(pass_rates[0], pass_rates[1])};
    state.counters["ours"] = r.ours;
    state.counters["libcurl"] = r.libcurl;
    state.counters["ratio_low"] = r.range.first;
    state.counters["ratio_high"] = r.range.second;
    Rates()[many ? "16 hosts" : "one host"][threads] = r;
}

// The lines of many hosts first, so that the waits the one-host lines leave
// behind cannot touch them.
BENCHMARK_CAPTURE(BM_Fetch, many_hosts, true)->Arg(1)->Arg(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fetch, one_host, false)->Arg(1)->Arg(8)->UseRealTime();

void PrintRates() {
    if (Rates().empty()) return;
    std::printf("\npages per second        %12s %12s %14s\n", "ours", "libcurl", "ours/libcurl");
    for (const auto& [site, by_threads] : Rates()) {
        for (const auto& [threads, r] : by_threads) {
            char line[32];
            std::snprintf(line, sizeof line, "%s, %d thread%s", site.c_str(), threads,
                          threads == 1 ? "" : "s");
            std::printf("%-23s %12.0f %12.0f %14s\n", line, r.ours, r.libcurl,
                        bench::RangeText(r.range).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A line needs several passes to outlast the swings of a shared machine;
    // a --benchmark_min_time on the command line still wins.
    std::vector<char*> args(argv, argv + argc);
    char min_time[] = "--benchmark_min_time=10";
    if (std::none_of(args.begin(), args.end(), [](const char* a) {
            return std::strncmp(a, "--benchmark_min_time", 20) == 0;
        }))
        args.insert(args.begin() + 1, min_time);
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ConManInit();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string load_before = bench::Load();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheSite().reset();  // stops nginx, removes the pages
    curl_global_cleanup();
    ConManShutdown();
    PrintRates();
    std::printf("%s before, %s after\n", load_before.c_str(), bench::Load().c_str());
    return 0;
}
