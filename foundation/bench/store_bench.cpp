// Key-set inserts (sequential and random order) and point lookups of
// 1,000,000 keys of 16 bytes with 100-byte records, in a single-level store
// and in the packed two-level store that named stores get by default, and
// the same work on SQLite (a table with a primary key, one transaction, the
// same 2,048,000-byte cache). The lines of one work run the same keys; their
// items_per_second are repeated at the end in one table, side by side.
//
// Durability differs: SQLite with its defaults syncs the file to disk when
// the transaction commits (part of its insert time), while this store never
// syncs; it only writes changed pages back on eviction and at close.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"

namespace {

constexpr int kKeys = 1000000;
constexpr int kKeyLen = 16;
constexpr int kRecLen = 100;
constexpr int kCachePages = 500;  // 500 x 4096 = 2,048,000 bytes
constexpr int kPageSize = 4096;

struct Work {
    std::vector<std::string> keys;  // in insertion order
    std::vector<std::uint32_t> lookups;
};

const Work& Keys(bool random_order) {
    static Work seq, rnd;
    Work& w = random_order ? rnd : seq;
    if (w.keys.empty()) {
        char buf[32];
        for (int i = 0; i < kKeys; ++i) {
            std::snprintf(buf, sizeof buf, "key%013d", i);
            w.keys.emplace_back(buf, kKeyLen);
        }
        std::mt19937 rng(1);
        if (random_order) std::shuffle(w.keys.begin(), w.keys.end(), rng);
        w.lookups.resize(kKeys);
        for (auto& n : w.lookups)
            n = static_cast<std::uint32_t>(rng() % kKeys);
    }
    return w;
}

void Record(int i, char* rec) {
    std::memset(rec, 'a' + i % 26, kRecLen);
    std::memcpy(rec, &i, sizeof i);
}

// Rates of the finished lines: work -> store -> keys per second.
std::map<std::string, std::map<std::string, double>>& Rates() {
    static std::map<std::string, std::map<std::string, double>> rates;
    return rates;
}

void NoteRate(const benchmark::State& state, const char* work, const char* store, double seconds) {
    if (!state.error_occurred() && seconds > 0)
        Rates()[work][store] = static_cast<double>(state.iterations()) * kKeys / seconds;
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("store_bench_") + std::to_string(getpid()) + "_" + name))
        .string();
}

// ---- This store -----------------------------------------------------------

struct IfsRun {
    IfsConfig* cfg = nullptr;
    IfsStore* store = nullptr;
    KeySet* set = nullptr;
    std::string path;

    // packed: the default two-level store (a packed inner level of 1024-byte
    // pages inside the 4096-byte pages of the file), else a single level.
    IfsRun(const char* name, bool packed) : path(TempPath(name)) {
        cfg = IfsConfigCreate(kCachePages, kPageSize);
        store = IfsCreate(path.c_str(), cfg, packed ? 0 : kIfsInnermost);
        set = KeySetCreate(store, 1, 0, kRecLen);
    }
    ~IfsRun() {
        KeySetClose(set, nullptr);
        IfsClose(store, nullptr);
        IfsConfigFree(cfg);
        std::filesystem::remove(path);
    }
    bool Insert(const Work& w) {
        char rec[kRecLen];
        for (int i = 0; i < kKeys; ++i) {
            Record(i, rec);
            if (KeySetAdd(set, w.keys[i].data(), kKeyLen, rec) != static_cast<std::uint32_t>(i + 1))
                return false;
        }
        return true;
    }
};

const char* StoreName(bool packed) {
    return packed ? "packed" : "single level";
}

void IfsInsert(benchmark::State& state, bool random_order, bool packed) {
    const Work& w = Keys(random_order);
    double seconds = 0;
    for (auto _ : state) {
        IfsRun run(random_order ? "ifs_rnd" : "ifs_seq", packed);
        auto t0 = std::chrono::steady_clock::now();
        if (!run.Insert(w)) state.SkipWithError("insert failed");
        IfsClose(run.store, nullptr);  // writing back is part of the work
        run.store = nullptr;
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        seconds += t;
        KeySetClose(run.set, nullptr);
        run.set = nullptr;
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    NoteRate(state, random_order ? "random insert" : "sequential insert", StoreName(packed),
             seconds);
}

void IfsLookup(benchmark::State& state, bool packed) {
    const Work& w = Keys(true);
    IfsRun run("ifs_look", packed);
    if (!run.Insert(w)) state.SkipWithError("insert failed");
    char rec[kRecLen];
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (std::uint32_t n : w.lookups) {
            const std::uint8_t* r = KeySetFind(run.set, w.keys[n].data(), kKeyLen, 0, nullptr);
            if (!r) {
                state.SkipWithError("key not found");
                break;
            }
            std::memcpy(rec, r, kRecLen);
            benchmark::DoNotOptimize(rec);
        }
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        seconds += t;
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    NoteRate(state, "lookup", StoreName(packed), seconds);
}

// ---- SQLite ---------------------------------------------------------------

struct SqlRun {
    sqlite3* db = nullptr;
    std::string path;

    explicit SqlRun(const char* name) : path(TempPath(name)) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA cache_size=-2000;", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(db, "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
    }
    ~SqlRun() {
        sqlite3_close(db);
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-journal");
    }
    bool Insert(const Work& w) {
        sqlite3_stmt* st = nullptr;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &st, nullptr);
        char rec[kRecLen];
        bool ok = true;
        for (int i = 0; i < kKeys && ok; ++i) {
            Record(i, rec);
            sqlite3_bind_blob(st, 1, w.keys[i].data(), kKeyLen, SQLITE_STATIC);
            sqlite3_bind_blob(st, 2, rec, kRecLen, SQLITE_STATIC);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
};

void SqlInsert(benchmark::State& state, bool random_order) {
    const Work& w = Keys(random_order);
    double seconds = 0;
    for (auto _ : state) {
        SqlRun run(random_order ? "sql_rnd" : "sql_seq");
        auto t0 = std::chrono::steady_clock::now();
        if (!run.Insert(w)) state.SkipWithError("insert failed");
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        seconds += t;
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    NoteRate(state, random_order ? "random insert" : "sequential insert", "SQLite", seconds);
}

void SqlLookup(benchmark::State& state) {
    const Work& w = Keys(true);
    SqlRun run("sql_look");
    if (!run.Insert(w)) state.SkipWithError("insert failed");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(run.db, "SELECT v FROM t WHERE k = ?", -1, &st, nullptr);
    char rec[kRecLen];
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (std::uint32_t n : w.lookups) {
            sqlite3_bind_blob(st, 1, w.keys[n].data(), kKeyLen, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_ROW) {
                state.SkipWithError("key not found");
                break;
            }
            std::memcpy(rec, sqlite3_column_blob(st, 0), kRecLen);
            benchmark::DoNotOptimize(rec);
            sqlite3_reset(st);
        }
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        seconds += t;
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * kKeys);
    NoteRate(state, "lookup", "SQLite", seconds);
}

void Settings(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(IfsInsert, sequential, false, false)->Apply(Settings);
BENCHMARK_CAPTURE(IfsInsert, sequential_packed, false, true)->Apply(Settings);
BENCHMARK_CAPTURE(SqlInsert, sequential, false)->Apply(Settings);
BENCHMARK_CAPTURE(IfsInsert, random, true, false)->Apply(Settings);
BENCHMARK_CAPTURE(IfsInsert, random_packed, true, true)->Apply(Settings);
BENCHMARK_CAPTURE(SqlInsert, random, true)->Apply(Settings);
BENCHMARK_CAPTURE(IfsLookup, single, false)->Apply(Settings);
BENCHMARK_CAPTURE(IfsLookup, packed, true)->Apply(Settings);
BENCHMARK(SqlLookup)->Apply(Settings);

// The rates of the lines that ran, one row per work, ours beside SQLite's.
void PrintRates() {
    if (Rates().empty()) return;
    const char* stores[] = {"single level", "packed", "SQLite"};
    std::printf("\nkeys per second      %14s %14s %14s\n", stores[0], stores[1], stores[2]);
    for (const char* work : {"sequential insert", "random insert", "lookup"}) {
        auto row = Rates().find(work);
        if (row == Rates().end()) continue;
        std::printf("%-20s", work);
        for (const char* store : stores) {
            auto it = row->second.find(store);
            if (it == row->second.end())
                std::printf(" %14s", "-");
            else
                std::printf(" %14.0f", it->second);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRates();
    return 0;
}
