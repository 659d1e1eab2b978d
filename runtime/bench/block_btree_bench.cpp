// The block-file B-tree with 1,000,000 integer keys and 1,000,000 PackedName
// keys (each with a one-word value): inserts in ascending and in random
// order, then random lookups. The same keys go into std::map and into SQLite
// (a table with an integer key, one transaction, the same 2,048,000-byte
// cache). The B-tree runs in a block unit as the runtime opens one: through
// the runtime's store configuration (a packed inner level; its two levels
// share the 2,048,000 bytes) and, beside it, a single-level store of 500
// pages of 4096 bytes. The tree's lines count their driver calls per 1,000
// keys: file pages read and written, inner pages unpacked and packed. Every
// line runs once in each of PEL_BENCH_ROUNDS rounds (3 unless given); the
// rates are repeated at the end in one table, the medians of the rounds, with
// the ranges of the rounds' ratios to the peers and the machine's load.
//
// PEL_BTREE_BENCH_KEYS sets another number of keys (a tiny run checks that
// the benchmark works), PEL_BTREE_BENCH_CACHE_KB another cache for both.
//
// Durability is the same: SQLite flushes its journal and its file when the
// transaction commits; the store writes changed pages back as they leave the
// cache, and its close makes a sync point, which flushes the file and its
// journal. Neither flushes before the end (strace of a random insert run:
// SQLite 10 fdatasync; the store 6 fdatasync and 2 fsync). SQLite reads
// pages with pread, the store through a mapping of the file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "foundation/bench/store_io_counts.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "host/bench/bench_rounds.h"
#include "runtime/bench/bench_clock.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"

namespace {

constexpr int kPageSize = 4096;
constexpr int kUnit = 1;
constexpr std::uint32_t kRootWord = 1;

int KeyCount() {
    static const int n = [] {
        const char* env = std::getenv("PEL_BTREE_BENCH_KEYS");
        const int v = env ? std::atoi(env) : 0;
        // PEL_BENCH_SMOKE: a few keys, to check the program rather than time it.
        return v > 0 ? v : std::getenv("PEL_BENCH_SMOKE") ? 1000 : 1000000;
    }();
    return n;
}

// One kind of key: the words given to the B-tree (keylen -1 or -2) and the
// same keys as the signed words the tree compares, which std::map and SQLite
// take.
struct Keys {
    const char* name;
    int keylen;
    std::vector<std::int32_t> given;   // in random order
    std::vector<std::int32_t> stored;  // as the tree orders them
    std::vector<std::uint32_t> lookups;
};

// Distinct names of one to six characters, letters and digits.
std::uint32_t NthName(int i) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char text[7];
    int len = 0;
    std::uint32_t n = static_cast<std::uint32_t>(i);
    text[len++] = alphabet[n % 26];  // a letter first: a name, never a number
    n /= 26;
    while (n > 0 && len < 6) {
        text[len++] = alphabet[n % 36];
        n /= 36;
    }
    return NameToSymbol(text, len);
}

const Keys& KeysOf(int keylen) {
    static std::map<int, Keys> all;
    Keys& k = all[keylen];
    if (k.given.empty()) {
        Runtime rt(1 << 12);  // NameToSymbol leaves its status in a runtime
        Runtime* before = RtSetCurrent(&rt);
        k.keylen = keylen;
        k.name = keylen == -1 ? "integer" : "PackedName";
        std::mt19937 rng(static_cast<unsigned>(17 - keylen));
        for (int i = 0; i < KeyCount(); ++i) {
            const std::uint32_t v =
                keylen == -1 ? static_cast<std::uint32_t>(i) * 2654435761u : NthName(i);
            k.given.push_back(static_cast<std::int32_t>(v));
            k.stored.push_back(keylen == -1 ? static_cast<std::int32_t>(v)
                                            : static_cast<std::int32_t>(WidenPackedName(v)));
        }
        std::vector<int> order(k.given.size());
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<std::int32_t> g, s;
        for (int i : order) {
            g.push_back(k.given[static_cast<std::size_t>(i)]);
            s.push_back(k.stored[static_cast<std::size_t>(i)]);
        }
        k.given.swap(g);
        k.stored.swap(s);
        k.lookups.resize(k.given.size());
        for (auto& n : k.lookups)
            n = static_cast<std::uint32_t>(rng() % k.given.size());
        RtSetCurrent(before);
    }
    return k;
}

// Pages of 4096 bytes each side caches: 500 (2,048,000 bytes), or
// PEL_BTREE_BENCH_CACHE_KB x 1,024 bytes (a profile of fewer keys keeps the
// ratio of cache to data with a smaller cache).
int CachePages() {
    static const int n = [] {
        const char* env = std::getenv("PEL_BTREE_BENCH_CACHE_KB");
        const int kb = env ? std::atoi(env) : 0;
        return kb > 0 ? std::max(8, kb * 1024 / kPageSize) : 500;
    }();
    return n;
}

// Indexes of the keys in ascending stored order.
std::vector<std::uint32_t> Ascending(const Keys& k) {
    std::vector<std::uint32_t> idx(k.stored.size());
    std::iota(idx.begin(), idx.end(), 0u);
    std::sort(idx.begin(), idx.end(),
              [&](std::uint32_t a, std::uint32_t b) { return k.stored[a] < k.stored[b]; });
    return idx;
}

// Insertion orders: ascending or random.
std::vector<std::uint32_t> Order(const Keys& k, bool ascending) {
    if (ascending) return Ascending(k);
    std::vector<std::uint32_t> idx(k.stored.size());
    std::iota(idx.begin(), idx.end(), 0u);
    return idx;
}

// Rates of the finished lines: work -> store -> keys per second, by the
// wall clock and by the process's CPU time (the machine may be shared).
// A line's rates, one a round.
struct Rate {
    std::vector<double> wall;
    std::vector<double> cpu;
};
std::map<std::string, std::map<std::string, Rate>>& Rates() {
    static std::map<std::string, std::map<std::string, Rate>> rates;
    return rates;
}

std::string Work(const Keys& k, const char* what) {
    return std::string(k.name) + " " + what;
}

std::string InsertWork(const Keys& k, bool ascending) {
    return Work(k, ascending ? "ascending insert" : "random insert");
}

// Runs `body` once per iteration; it gives the span of the part it timed.
// The rates of all keys over those spans are noted under (work, store).
template <class Body>
void TimeEach(benchmark::State& state, const std::string& work, const char* store, Body body) {
    Span total{0, 0};
    for (auto _ : state) {
        const Span t = body();
        state.SetIterationTime(t.wall);
        total.wall += t.wall;
        total.cpu += t.cpu;
    }
    state.SetItemsProcessed(state.iterations() * KeyCount());
    const double keys = static_cast<double>(state.iterations()) * KeyCount();
    if (!state.error_occurred() && total.wall > 0 && total.cpu > 0)
        Rates()[work][store].wall.push_back(keys / total.wall);
    Rates()[work][store].cpu.push_back(keys / total.cpu);
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("btree_bench_") + std::to_string(getpid()) + "_" + name))
        .string();
}

// ---- The block-file B-tree ------------------------------------------------

const char* TreeName(bool packed) {
    return packed ? "B-tree" : "B-tree 1 level";
}

// A runtime with one block unit holding a header whose word 1 is the root.
struct TreeRun {
    Runtime rt{1 << 16};
    IfsConfig* config = nullptr;
    std::string path;

    TreeRun(const char* name, bool packed) : path(TempPath(name)) {
        RtSetCurrent(&rt);
        // A packed configuration's two levels share twice the bytes of the
        // pages asked for: it asks for half, to hold what SQLite holds.
        config = packed ? IfsConfigCreate(CachePages() / 2, kPageSize)
                        : IfsConfigNew(CachePages(), kPageSize, 0, FileDriver());
        bench::CountStoreIo(config);
        rt.store_config = config;
        const std::int32_t header[6] = {2, 0, 0, 0, 0, 0};
        std::uint32_t pos;
        if (UnitCreateBlock(kUnit, path.c_str()) != 0 || UnitAppendWords(kUnit, header, 6, &pos))
            rt.error = 1;
    }
    ~TreeRun() {
        UnitCloseAll();
        RtSetCurrent(nullptr);
        IfsConfigFree(config);
        std::filesystem::remove(path);
    }
    bool Insert(const Keys& k, const std::vector<std::uint32_t>& order) {
        for (std::uint32_t i : order) {
            if (BTreeInsertKey(kUnit, &k.given[i], k.keylen, static_cast<std::int32_t>(i),
                               kRootWord) != 0)
                return false;
        }
        return rt.error == 0;
    }
    std::uint32_t Root() {
        std::int32_t w = 0;
        UnitReadWords(kUnit, &w, 1, kRootWord);
        return static_cast<std::uint32_t>(w);
    }
};

// The driver calls of the timed part, per 1,000 keys.
void NoteStoreIo(benchmark::State& state) {
    const double per = 1000.0 / KeyCount();
    const bench::StoreIo& io = bench::g_store_io;
    state.counters["reads_per_1000"] = static_cast<double>(io.reads) * per;
    state.counters["writes_per_1000"] = static_cast<double>(io.writes) * per;
    state.counters["unpacks_per_1000"] = static_cast<double>(io.unpacks) * per;
    state.counters["packs_per_1000"] = static_cast<double>(io.packs) * per;
}

void TreeInsert(benchmark::State& state, int keylen, bool ascending, bool packed) {
    const Keys& k = KeysOf(keylen);
    const std::vector<std::uint32_t> order = Order(k, ascending);
    TimeEach(state, InsertWork(k, ascending), TreeName(packed), [&] {
        TreeRun run(ascending ? "tree_asc" : "tree_rnd", packed);
        bench::g_store_io = {};
        const Stopwatch t0;
        if (!run.Insert(k, order)) state.SkipWithError("insert failed");
        if (UnitClose(kUnit) != 0) state.SkipWithError("close failed");  // writing back counts
        const Span t = t0.Stop();
        NoteStoreIo(state);
        return t;
    });
}

void TreeLookup(benchmark::State& state, int keylen, bool packed) {
    const Keys& k = KeysOf(keylen);
    TreeRun run("tree_look", packed);
    if (!run.Insert(k, Order(k, false))) state.SkipWithError("insert failed");
    const std::uint32_t root = run.Root();
    TimeEach(state, Work(k, "lookup"), TreeName(packed), [&] {
        bench::g_store_io = {};
        const Stopwatch t0;
        for (std::uint32_t n : k.lookups) {
            std::int32_t value;
            if (BTreeLookup(kUnit, &k.given[n], k.keylen, root, &value) != 0 ||
                value != static_cast<std::int32_t>(n)) {
                state.SkipWithError("key not found");
                break;
            }
        }
        const Span t = t0.Stop();
        NoteStoreIo(state);
        return t;
    });
}

// ---- std::map -----------------------------------------------------------------

void MapInsert(benchmark::State& state, int keylen, bool ascending) {
    const Keys& k = KeysOf(keylen);
    const std::vector<std::uint32_t> order = Order(k, ascending);
    TimeEach(state, InsertWork(k, ascending), "std::map", [&] {
        std::map<std::int32_t, std::int32_t> m;
        const Stopwatch t0;
        for (std::uint32_t i : order)
            m.emplace(k.stored[i], static_cast<std::int32_t>(i));
        benchmark::DoNotOptimize(m);
        return t0.Stop();
    });
}

void MapLookup(benchmark::State& state, int keylen) {
    const Keys& k = KeysOf(keylen);
    std::map<std::int32_t, std::int32_t> m;
    for (std::size_t i = 0; i < k.stored.size(); ++i)
        m.emplace(k.stored[i], static_cast<std::int32_t>(i));
    TimeEach(state, Work(k, "lookup"), "std::map", [&] {
        const Stopwatch t0;
        for (std::uint32_t n : k.lookups) {
            auto it = m.find(k.stored[n]);
            if (it == m.end()) {
                state.SkipWithError("key not found");
                break;
            }
            benchmark::DoNotOptimize(it->second);
        }
        return t0.Stop();
    });
}

// ---- SQLite ---------------------------------------------------------------------

struct SqlRun {
    sqlite3* db = nullptr;
    std::string path;

    explicit SqlRun(const char* name) : path(TempPath(name)) {
        sqlite3_open(path.c_str(), &db);
        const std::string pragmas = "PRAGMA page_size=4096; PRAGMA cache_size=-" +
                                    std::to_string(CachePages() * kPageSize / 1024) + ";";
        sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER)", nullptr, nullptr,
                     nullptr);
    }
    ~SqlRun() {
        sqlite3_close(db);
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-journal");
    }
    bool Insert(const Keys& k, const std::vector<std::uint32_t>& order) {
        sqlite3_stmt* st = nullptr;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &st, nullptr);
        bool ok = true;
        for (std::size_t j = 0; j < order.size() && ok; ++j) {
            const std::uint32_t i = order[j];
            sqlite3_bind_int(st, 1, k.stored[i]);
            sqlite3_bind_int(st, 2, static_cast<int>(i));
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
};

void SqlInsert(benchmark::State& state, int keylen, bool ascending) {
    const Keys& k = KeysOf(keylen);
    const std::vector<std::uint32_t> order = Order(k, ascending);
    TimeEach(state, InsertWork(k, ascending), "SQLite", [&] {
        SqlRun run(ascending ? "sql_asc" : "sql_rnd");
        const Stopwatch t0;
        if (!run.Insert(k, order)) state.SkipWithError("insert failed");
        return t0.Stop();
    });
}

void SqlLookup(benchmark::State& state, int keylen) {
    const Keys& k = KeysOf(keylen);
    SqlRun run("sql_look");
    if (!run.Insert(k, Order(k, false))) state.SkipWithError("insert failed");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(run.db, "SELECT v FROM t WHERE k = ?", -1, &st, nullptr);
    TimeEach(state, Work(k, "lookup"), "SQLite", [&] {
        // One read transaction, as the inserts had one: otherwise every
        // statement takes and drops the file lock.
        const Stopwatch t0;
        sqlite3_exec(run.db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::uint32_t n : k.lookups) {
            sqlite3_bind_int(st, 1, k.stored[n]);
            if (sqlite3_step(st) != SQLITE_ROW ||
                sqlite3_column_int(st, 0) != static_cast<int>(n)) {
                state.SkipWithError("key not found");
                break;
            }
            sqlite3_reset(st);
        }
        sqlite3_exec(run.db, "COMMIT", nullptr, nullptr, nullptr);
        return t0.Stop();
    });
    sqlite3_finalize(st);
}

void Settings(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Every line once a round, the rounds one after the other, so that the
// B-tree's lines and the peers' meet the same load.
void RegisterKind(const std::string& kind, int keylen, const std::string& at) {
    auto add = [&](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark((name + "/" + kind + at).c_str(), fn)->Apply(Settings);
    };
    for (bool ascending : {true, false}) {
        const std::string order = ascending ? "_ascending" : "_random";
        add("TreeInsert" + order,
            [=](benchmark::State& s) { TreeInsert(s, keylen, ascending, true); });
        add("TreeInsert" + order + "_1_level",
            [=](benchmark::State& s) { TreeInsert(s, keylen, ascending, false); });
        add("MapInsert" + order, [=](benchmark::State& s) { MapInsert(s, keylen, ascending); });
        add("SqlInsert" + order, [=](benchmark::State& s) { SqlInsert(s, keylen, ascending); });
    }
    add("TreeLookup", [=](benchmark::State& s) { TreeLookup(s, keylen, true); });
    add("TreeLookup_1_level", [=](benchmark::State& s) { TreeLookup(s, keylen, false); });
    add("MapLookup", [=](benchmark::State& s) { MapLookup(s, keylen); });
    add("SqlLookup", [=](benchmark::State& s) { SqlLookup(s, keylen); });
}

const bool g_registered = [] {
    for (int round = 1; round <= bench::Rounds(); ++round) {
        const std::string at = "/round:" + std::to_string(round);
        RegisterKind("integers", -1, at);
        RegisterKind("packed_names", -2, at);
    }
    return true;
}();

// The rates of the lines that ran, one row per work, then the B-tree's rate
// over each peer's; once by the wall clock, once by CPU time.
void PrintRates() {
    if (Rates().empty()) return;
    const char* stores[] = {"B-tree", "B-tree 1 level", "std::map", "SQLite"};
    for (bool cpu : {false, true}) {
        std::printf(
            "\nkeys per second of %s (%d keys), medians of %d rounds; ratios: the lowest and "
            "highest of the rounds\n%-28s",
            cpu ? "CPU time" : "wall time", KeyCount(), bench::Rounds(), "");
        for (const char* s : stores)
            std::printf(" %14s", s);
        std::printf(" %12s %12s\n", "tree/map", "tree/SQLite");
        for (const auto& [work, row] : Rates()) {
            auto rates = [&, &row = row](const char* store) {
                auto it = row.find(store);
                return it == row.end() ? std::vector<double>{}
                       : cpu           ? it->second.cpu
                                       : it->second.wall;
            };
            // A figure, or "-" for a line that did not run.
            auto cell = [](int width, const char* format, double v) {
                if (v > 0)
                    std::printf(format, width, v);
                else
                    std::printf(" %*s", width, "-");
            };
            std::printf("%-28s", work.c_str());
            for (const char* s : stores)
                cell(14, " %*.0f", bench::Median(rates(s)));
            for (const char* peer : {"std::map", "SQLite"})
                std::printf(
                    " %12s",
                    bench::RangeText(bench::RatioRange(rates("B-tree"), rates(peer))).c_str());
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string load_before = bench::Load();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRates();
    std::printf("%s before, %s after\n", load_before.c_str(), bench::Load().c_str());
    return 0;
}
