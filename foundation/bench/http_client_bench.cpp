// Fetches 2,000 pages of 10 KB from a local nginx, one at a time and with 8
// threads, with our client and with libcurl (HTTP/1.0, a new connection per
// page, as ours does). Rates are in the items_per_second column.
//
// Ours shuts its sending side after the request, so it closes first and its
// side of each connection waits in TIME_WAIT for 60 s; libcurl closes second
// and leaves that to nginx. Once some 14,000 of ours to the one nginx port
// are waiting, connect() has to hunt for a free local port and the passes
// after that run several times slower: figures of ours depend on how many
// fetches the run made before them, and on a pause of a minute before it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/conversation.h"
#include "foundation/net/http_client.h"
#include "foundation/tests/loopback_server.h"

// Last: the host's socket headers, which libcurl brings in, define macros
// under the names the sockets library uses.
#include <curl/curl.h>

namespace {

// PEL_BENCH_SMOKE: a few pages, to check the program rather than time it.
const int kPages = std::getenv("PEL_BENCH_SMOKE") ? 20 : 2000;
constexpr std::size_t kPageSize = 10 * 1024;

struct Site {
    testnet::Nginx nginx;
    std::vector<std::string> urls;

    Site() {
        const std::string page(kPageSize, 'p');
        const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/";
        for (int i = 0; i < kPages; ++i) {
            const std::string name = "p" + std::to_string(i) + ".html";
            testnet::WriteFile(nginx.root() + "/" + name, page);
            urls.push_back(base + name);
        }
    }
};

Site& TheSite() {
    static Site* site = [] {
        ConManInit();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return new Site;
    }();
    return *site;
}

// Runs fetch(url) for every page over the given number of threads; the
// number of pages that failed.
template <typename Fetch>
int FetchAll(int threads, Fetch fetch) {
    const Site& site = TheSite();
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int i; (i = next++) < kPages;)
                if (!fetch(site.urls[static_cast<std::size_t>(i)])) ++failed;
        });
    }
    for (auto& t : pool)
        t.join();
    return failed;
}

bool OurFetch(const std::string& url) {
    HttpRequest r;
    r.url = url.c_str();
    HttpSettings s{30, 30, 32768, 2048, 1};
    char* page = nullptr;
    int length = 0;
    const int rc = ReqWebPageEx(r, s, &page, &length);
    std::free(page);
    return rc == HTTP_PAGE_READ && static_cast<std::size_t>(length) > kPageSize;
}

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

bool CurlFetch(const std::string& url) {
    CURL* h = curl_easy_init();
    if (h == nullptr) return false;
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
    curl_easy_cleanup(h);
    return rc == CURLE_OK && page.size() > kPageSize;
}

void BM_OurClient(benchmark::State& state) {
    if (!TheSite().nginx.running()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        if (FetchAll(static_cast<int>(state.range(0)), OurFetch) != 0)
            state.SkipWithError("a fetch failed");
    state.SetItemsProcessed(state.iterations() * kPages);
}

void BM_Libcurl(benchmark::State& state) {
    if (!TheSite().nginx.running()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        if (FetchAll(static_cast<int>(state.range(0)), CurlFetch) != 0)
            state.SkipWithError("a fetch failed");
    state.SetItemsProcessed(state.iterations() * kPages);
}

BENCHMARK(BM_OurClient)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libcurl)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
