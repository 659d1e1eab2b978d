// The page coder on the pages the store packs: the 1024-byte inner pages and
// the 4096-byte pages of a key set of 100,000 16-byte keys with 100-byte
// values inserted in random order (as store_bench makes them; 2,000 of the
// pages the store writes, picked at random from the whole run), 32 KB runs of
// those pages (past the dictionary's limit, so with clears), and random, text
// and zero pages. PEL_LZW_BENCH_KEYS sets another number of keys: at
// 1,000,000 more of the pages written hold binary numbers, which pack worse
// and cost the coder more.
//
// Each call packs (or unpacks) the next page of the set. "warm" runs the
// calls back to back; "cold" first walks a 4 MB buffer (PEL_LZW_BENCH_EVICT_MB
// sets another size), as the store's page cache and file buffers do between
// two packs under load. Encoding gives the coder the room the packed level
// gives it (the page's length less one), so a page that does not pack stops
// early there too. bytes_per_second is the unpacked bytes per second; `ratio`
// is packed over unpacked bytes.
//
// PEL_BENCH_SMOKE builds the pages from 1,000 keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/record_compressor.h"
#include "host/bench/bench_rounds.h"

namespace {

const bool g_load_noted = bench::NoteLoad();

constexpr int kKeyLen = 16;
constexpr int kRecLen = 100;
constexpr int kCacheBytes = 2048000;
constexpr int kPageSize = 4096;
constexpr std::size_t kMaxPages = 2000;
constexpr std::size_t kEvictBytes = 4 << 20;
constexpr int kColdCalls = 2000;

using Page = std::vector<std::uint8_t>;

// A uniform sample of the pages the wrapped driver was asked to write.
std::vector<Page> g_written;
long g_writes = 0;
std::mt19937 g_pick;
IfsFileDriver g_real;

void Keep(const std::uint8_t* b, int size) {
    ++g_writes;
    if (g_written.size() < kMaxPages) {
        g_written.emplace_back(b, b + size);
    } else if (const auto k = g_pick() % static_cast<std::uint32_t>(g_writes); k < kMaxPages) {
        g_written[k].assign(b, b + size);
    }
}

IfsFileDriver Capturing(const IfsFileDriver& real) {
    g_real = real;
    IfsFileDriver d = real;
    d.WritePage = [](IfsHandle h, const std::uint8_t* b, std::uint32_t n, int size) {
        Keep(b, size);
        return g_real.WritePage(h, b, n, size);
    };
    d.AppendPage = [](IfsHandle h, const std::uint8_t* b, int size) {
        Keep(b, size);
        return g_real.AppendPage(h, b, size);
    };
    return d;
}

// The pages a key set of `keys` random keys writes: the inner (packed)
// level's when `packed`, else the single level's. All-zero pages are left
// out: the packed level stores those without the coder.
std::vector<Page> StorePages(bool packed, int keys) {
    IfsConfigPtr cfg(packed ? IfsConfigCreate(kCacheBytes / kPageSize / 2, kPageSize)
                            : IfsConfigNew(kCacheBytes / kPageSize, kPageSize, 0, FileDriver()));
    if (!cfg) return {};
    IfsFileDriver& d = packed ? cfg->inner->driver : cfg->driver;
    d = Capturing(d);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("lzw_bench_" + std::to_string(getpid())))
            .string();
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    g_written.clear();
    g_writes = 0;
    g_pick.seed(3);
    {
        IfsStorePtr store(IfsCreate(path.c_str(), cfg.get(), packed ? 0 : kIfsInnermost));
        KeySetPtr set(store ? KeySetCreate(store.get(), 1, 0, kRecLen) : nullptr);
        if (set) {
            std::vector<int> order(static_cast<std::size_t>(keys));
            for (int i = 0; i < keys; ++i)
                order[static_cast<std::size_t>(i)] = i;
            std::mt19937 rng(1);
            std::shuffle(order.begin(), order.end(), rng);
            char key[32], rec[kRecLen];
            for (int i = 0; i < keys; ++i) {
                std::snprintf(key, sizeof key, "key%013d", order[static_cast<std::size_t>(i)]);
                std::memset(rec, 'a' + i % 26, kRecLen);
                std::memcpy(rec, &i, sizeof i);
                // No pages: the benchmark is skipped rather than run on a part.
                if (KeySetAdd(set.get(), key, kKeyLen, rec) == 0) return {};
            }
        }
        // The set goes before its store.
        set.reset();
        store.reset();
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    std::vector<Page> pages;
    for (Page& p : g_written) {
        bool zero = true;
        for (std::uint8_t b : p)
            zero = zero && b == 0;
        if (!zero) pages.push_back(std::move(p));
    }
    g_written.clear();
    return pages;
}

int Keys() {
    if (std::getenv("PEL_BENCH_SMOKE")) return 1000;
    const char* env = std::getenv("PEL_LZW_BENCH_KEYS");
    return env && std::atoi(env) > 0 ? std::atoi(env) : 100000;
}

const std::vector<Page>& InnerPages() {
    static const std::vector<Page> pages = StorePages(true, Keys());
    return pages;
}

const std::vector<Page>& OuterPages() {
    static const std::vector<Page> pages = StorePages(false, Keys());
    return pages;
}

// Eight single-level pages after one another.
const std::vector<Page>& Runs32k() {
    static const std::vector<Page> runs = [] {
        const std::vector<Page>& pages = OuterPages();
        std::vector<Page> out;
        for (std::size_t i = 0; i + 8 <= pages.size() && out.size() < 64; i += 8) {
            Page run;
            for (std::size_t k = i; k < i + 8; ++k)
                run.insert(run.end(), pages[k].begin(), pages[k].end());
            out.push_back(std::move(run));
        }
        return out;
    }();
    return runs;
}

std::vector<Page> Synthetic(const char* kind, int size) {
    std::mt19937 rng(5);
    std::vector<Page> pages(64, Page(static_cast<std::size_t>(size)));
    for (Page& p : pages) {
        for (std::uint8_t& b : p) {
            if (std::strcmp(kind, "random") == 0) {
                b = static_cast<std::uint8_t>(rng());
            } else if (std::strcmp(kind, "text") == 0) {
                b = static_cast<std::uint8_t>("etaoin shrdlu"[rng() % 13]);
            } else {
                b = 0;
            }
        }
    }
    return pages;
}

using Clock = std::chrono::steady_clock;

// Walks the buffer, one write per cache line, so that the coder's tables
// and the next page are no longer in the caches.
void Evict() {
    static std::vector<std::uint8_t> buffer([] {
        const char* mb = std::getenv("PEL_LZW_BENCH_EVICT_MB");
        return mb && std::atoi(mb) > 0 ? static_cast<std::size_t>(std::atoi(mb)) << 20
                                       : kEvictBytes;
    }());
    for (std::size_t i = 0; i < buffer.size(); i += 64)
        buffer[i] = static_cast<std::uint8_t>(buffer[i] + 1);
    benchmark::ClobberMemory();
}

void Encode(benchmark::State& state, const std::vector<Page>* pages, bool cold) {
    if (pages->empty()) {
        state.SkipWithError("no pages");
        return;
    }
    std::vector<std::uint8_t> out(pages->front().size() * 2 + 16);
    std::size_t next = 0;
    std::int64_t bytes = 0, packed = 0;
    for (auto _ : state) {
        const Page& p = (*pages)[next];
        next = next + 1 == pages->size() ? 0 : next + 1;
        if (cold) Evict();
        int n = 0;
        const auto t0 = Clock::now();
        const int rc = LzwEncode(p.data(), static_cast<int>(p.size()), out.data(),
                                 static_cast<int>(p.size()) - 1, &n);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        bytes += static_cast<std::int64_t>(p.size());
        packed += rc == kPackOk ? n : static_cast<std::int64_t>(p.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["ratio"] = bytes ? static_cast<double>(packed) / static_cast<double>(bytes) : 0;
}

void Decode(benchmark::State& state, const std::vector<Page>* pages, bool cold) {
    std::vector<Page> streams;
    for (const Page& p : *pages) {
        Page s(p.size() * 2 + 16);
        int n = 0;
        if (LzwEncode(p.data(), static_cast<int>(p.size()), s.data(), static_cast<int>(s.size()),
                      &n) != kPackOk) {
            state.SkipWithError("page does not pack");
            return;
        }
        s.resize(static_cast<std::size_t>(n));
        streams.push_back(std::move(s));
    }
    if (streams.empty()) {
        state.SkipWithError("no pages");
        return;
    }
    std::vector<std::uint8_t> out(pages->front().size());
    std::size_t next = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const Page& s = streams[next];
        next = next + 1 == streams.size() ? 0 : next + 1;
        if (cold) Evict();
        int n = 0;
        const auto t0 = Clock::now();
        const int rc = LzwDecode(s.data(), static_cast<int>(s.size()), out.data(),
                                 static_cast<int>(out.size()), &n);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        if (rc != kPackOk) state.SkipWithError("page does not unpack");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        bytes += n;
    }
    state.SetBytesProcessed(bytes);
}

struct Input {
    const char* name;
    const std::vector<Page>* (*pages)();
};

const Input kInputs[] = {
    {"inner page 1024", [] { return &InnerPages(); }},
    {"page 4096", [] { return &OuterPages(); }},
    {"pages 32k", [] { return &Runs32k(); }},
    {"text 1024",
     [] {
         static const std::vector<Page> p = Synthetic("text", 1024);
         return &p;
     }},
    {"random 1024",
     [] {
         static const std::vector<Page> p = Synthetic("random", 1024);
         return &p;
     }},
    {"zero 4096",
     [] {
         static const std::vector<Page> p = Synthetic("zero", 4096);
         return &p;
     }},
};

// Only the calls are timed; a cold line runs a fixed number of them, since
// walking the buffer takes far longer than the call.
void Timing(benchmark::internal::Benchmark* b, bool cold) {
    b->UseManualTime();
    if (cold) b->Iterations(std::getenv("PEL_BENCH_SMOKE") ? 5 : kColdCalls);
}

const bool registered = [] {
    for (const Input& in : kInputs) {
        for (bool cold : {false, true}) {
            const std::string tail = std::string(in.name) + (cold ? "/cold" : "/warm");
            const auto pages = in.pages;
            auto* b = benchmark::RegisterBenchmark(
                ("Encode/" + tail).c_str(),
                [pages, cold](benchmark::State& s) { Encode(s, pages(), cold); });
            Timing(b, cold);
            // Random pages do not pack, so they have nothing to unpack.
            if (std::strncmp(in.name, "random", 6) == 0) continue;
            b = benchmark::RegisterBenchmark(
                ("Decode/" + tail).c_str(),
                [pages, cold](benchmark::State& s) { Decode(s, pages(), cold); });
            Timing(b, cold);
        }
    }
    return true;
}();

}  // namespace
