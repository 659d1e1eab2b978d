// Key-value work on N keys of 16 bytes with values of 100 bytes: inserts in
// key order, inserts in random order, and random point lookups, in this
// store and in SQLite, every one with a cache of 2,048,000 bytes (or the
// PEL_STORE_BENCH_CACHE_KB x 1,024 bytes given):
//
//   single level     a key set in a single-level store of 4096-byte pages
//   packed           the same in the packed two-level store named stores get
//                    by default (1024-byte pages packed into 4096-byte ones)
//   SQLite           its defaults: a rowid table with a primary-key index,
//                    rollback journal, synchronous=FULL
//   SQLite WAL       the same table, journal_mode=WAL, synchronous=NORMAL
//   SQLite rowless   a WITHOUT ROWID key-value table, defaults otherwise
//
// Each insert line runs twice: once with one sync point (ours: the close;
// SQLite: one transaction), once with a sync point every 1,000 inserts (ours:
// IfsSync; SQLite: a commit). Our sync point and SQLite's default commit both
// flush the file and its journal to the disk; WAL with synchronous=NORMAL does
// not flush at a commit (a crash of the machine may lose the last commits),
// so against it our lines with syncs do more.
//
// Lookups: ours through the key set; SQLite's inside one read transaction
// (BEGIN ... COMMIT around the loop, as its users write a run of reads),
// which spares it the lock and file checks of an implicit transaction per
// statement. Our file driver reads pages through a mapping of the file (no
// system call per page once mapped); SQLite reads with a system call per
// page by default. PEL_STORE_BENCH_SQLITE_MMAP_MB gives every SQLite line
// PRAGMA mmap_size of that many MB, to compare with SQLite reading through
// a mapping too.
//
// Sizes: 100,000 and 1,000,000 keys, or those PEL_STORE_BENCH_KEYS lists
// ("100000,1000000,4000000"). PEL_BENCH_SMOKE runs 1,000 keys, to check the
// program rather than time it. Every line runs in each of PEL_BENCH_ROUNDS
// rounds (3 unless given), the rounds one after the other so that the pairs
// interleave. The table at the end gives the median keys per second, our
// figure over the peer's of the same durability as the range of the rounds'
// ratios, the machine's load before and after, and how the time per operation
// grows from the smallest size to the largest.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/bench/store_io_counts.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/bench/bench_rounds.h"

namespace {

constexpr int kKeyLen = 16;
constexpr int kRecLen = 100;
// Both sides' cache, 2,048,000 bytes unless PEL_STORE_BENCH_CACHE_KB gives
// another size (in units of 1,024 bytes, as SQLite's cache_size counts).
int CacheBytes() {
    static const int bytes = [] {
        const char* env = std::getenv("PEL_STORE_BENCH_CACHE_KB");
        const int kb = env ? std::atoi(env) : 0;
        return kb > 0 ? kb * 1024 : 2048000;
    }();
    return bytes;
}
constexpr int kPageSize = 4096;
constexpr int kSyncEvery = 1000;

std::vector<int> Sizes() {
    if (std::getenv("PEL_BENCH_SMOKE")) return {1000};
    std::vector<int> sizes;
    if (const char* env = std::getenv("PEL_STORE_BENCH_KEYS")) {
        for (const char* p = env; *p;) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p) break;
            if (n > 0) sizes.push_back(static_cast<int>(n));
            p = *end ? end + 1 : end;
        }
    }
    if (sizes.empty()) sizes = {100000, 1000000};
    return sizes;
}

// The keys of one size, in key order and in a random order, and the keys to
// look up; flat, so that 4,000,000 of them cost 64 MB and no allocations.
struct Work {
    int n = 0;
    std::vector<char> ordered, shuffled;
    std::vector<std::uint32_t> lookups;
    const char* Key(bool random_order, int i) const {
        return (random_order ? shuffled : ordered).data() + static_cast<std::size_t>(i) * kKeyLen;
    }
};

const Work& Keys(int n) {
    static std::map<int, Work> works;
    Work& w = works[n];
    if (w.n == n) return w;
    w.n = n;
    w.ordered.resize(static_cast<std::size_t>(n) * kKeyLen);
    char buf[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "key%013d", i);
        std::memcpy(w.ordered.data() + static_cast<std::size_t>(i) * kKeyLen, buf, kKeyLen);
    }
    std::vector<std::uint32_t> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
    std::mt19937 rng(1);
    std::shuffle(order.begin(), order.end(), rng);
    w.shuffled.resize(w.ordered.size());
    for (int i = 0; i < n; ++i)
        std::memcpy(w.shuffled.data() + static_cast<std::size_t>(i) * kKeyLen,
                    w.ordered.data() +
                        static_cast<std::size_t>(order[static_cast<std::size_t>(i)]) * kKeyLen,
                    kKeyLen);
    w.lookups.resize(static_cast<std::size_t>(n));
    for (auto& k : w.lookups)
        k = static_cast<std::uint32_t>(rng() % static_cast<std::uint32_t>(n));
    return w;
}

void Record(int i, char* rec) {
    std::memset(rec, 'a' + i % 26, kRecLen);
    std::memcpy(rec, &i, sizeof i);
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("store_bench_") + std::to_string(getpid()) + "_" + name))
        .string();
}

void RemoveFiles(const std::string& path) {
    for (const char* tail : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path + tail);
}

// Seconds per line and round: size -> work -> store -> seconds of each round.
using RoundSeconds =
    std::map<int, std::map<std::string, std::map<std::string, std::vector<double>>>>;
RoundSeconds& Seconds() {
    static RoundSeconds seconds;
    return seconds;
}

const char* const kWorks[] = {"sequential insert", "random insert", "lookup"};

// ---- This store -----------------------------------------------------------

using Io = bench::StoreIo;
Io& g_io = bench::g_store_io;

// The configuration of a store kind with the bench's cache: a single level
// takes all of it in 4096-byte pages; a packed store (IfsConfigCreate, whose
// two levels share twice the bytes of the pages asked for) asks for half.
// Its drivers count what they do.
IfsConfig* MakeConfig(bool packed) {
    IfsConfig* c = packed ? IfsConfigCreate(CacheBytes() / kPageSize / 2, kPageSize)
                          : IfsConfigNew(CacheBytes() / kPageSize, kPageSize, 0, FileDriver());
    bench::CountStoreIo(c);
    return c;
}

struct IfsRun {
    IfsConfigPtr cfg;
    IfsStorePtr store;
    KeySetPtr set;
    std::string path;

    IfsRun(const char* name, bool packed) : cfg(MakeConfig(packed)), path(TempPath(name)) {
        RemoveFiles(path);
        store.reset(IfsCreate(path.c_str(), cfg.get(), packed ? 0 : kIfsInnermost));
        if (store) set.reset(KeySetCreate(store.get(), 1, 0, kRecLen));
    }
    ~IfsRun() {
        // The key set goes before its store, the store before its
        // configuration.
        set.reset();
        store.reset();
        cfg.reset();
        RemoveFiles(path);
    }
    bool Insert(const Work& w, bool random_order, bool sync) {
        if (!set) return false;
        char rec[kRecLen];
        for (int i = 0; i < w.n; ++i) {
            Record(i, rec);
            if (KeySetAdd(set.get(), w.Key(random_order, i), kKeyLen, rec) !=
                static_cast<std::uint32_t>(i + 1))
                return false;
            if (sync && (i + 1) % kSyncEvery == 0 && IfsSync(store.get()) != 0) return false;
        }
        return true;
    }
    // The last sync point: the set closed, then the store.
    bool Close() {
        const bool ok = KeySetClose(set.release(), nullptr) == 0;
        return IfsClose(store.release(), nullptr) == 0 && ok;
    }
};

std::string OurName(bool packed, bool sync) {
    return std::string(packed ? "packed" : "single level") + (sync ? " +sync" : "");
}

// ---- SQLite ---------------------------------------------------------------

enum class Sql { kDefault, kWal, kRowless };

std::string SqlName(Sql kind, bool sync) {
    const char* base = kind == Sql::kDefault ? "SQLite"
                       : kind == Sql::kWal   ? "SQLite WAL"
                                             : "SQLite rowless";
    return std::string(base) + (sync ? " +commit" : "");
}

struct SqlRun {
    sqlite3* db = nullptr;
    std::string path;

    SqlRun(const char* name, Sql kind) : path(TempPath(name)) {
        RemoveFiles(path);
        sqlite3_open(path.c_str(), &db);
        const std::string pragmas = "PRAGMA page_size=4096; PRAGMA cache_size=-" +
                                    std::to_string(CacheBytes() / 1024) + ";";
        sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
        if (kind == Sql::kWal)
            sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr,
                         nullptr, nullptr);
        if (const char* mb = std::getenv("PEL_STORE_BENCH_SQLITE_MMAP_MB")) {
            const std::string mmap =
                "PRAGMA mmap_size=" + std::to_string(std::atoll(mb) << 20) + ";";
            sqlite3_exec(db, mmap.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db,
                     kind == Sql::kRowless
                         ? "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID"
                         : "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB)",
                     nullptr, nullptr, nullptr);
    }
    ~SqlRun() {
        sqlite3_close(db);
        RemoveFiles(path);
    }
    bool Insert(const Work& w, bool random_order, bool sync) {
        sqlite3_stmt* st = nullptr;
        bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &st, nullptr) ==
                      SQLITE_OK;
        char rec[kRecLen];
        for (int i = 0; i < w.n && ok; ++i) {
            Record(i, rec);
            sqlite3_bind_blob(st, 1, w.Key(random_order, i), kKeyLen, SQLITE_STATIC);
            sqlite3_bind_blob(st, 2, rec, kRecLen, SQLITE_STATIC);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
            if (ok && sync && (i + 1) % kSyncEvery == 0)
                ok = sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        sqlite3_finalize(st);
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
};

// ---- Lines ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Note(benchmark::State& state, int n, const std::string& work, const std::string& store,
          double seconds) {
    state.SetIterationTime(seconds);
    state.SetItemsProcessed(n);
    if (!state.error_occurred()) Seconds()[n][work][store].push_back(seconds);
}

// Our lines also give their driver calls.
std::map<int, std::map<std::string, std::map<std::string, Io>>>& Calls() {
    static std::map<int, std::map<std::string, std::map<std::string, Io>>> calls;
    return calls;
}

void NoteIo(benchmark::State& state, int n, const std::string& work, const std::string& store,
            const Io& io) {
    state.counters["reads"] = static_cast<double>(io.reads);
    state.counters["writes"] = static_cast<double>(io.writes);
    state.counters["syncs"] = static_cast<double>(io.syncs);
    state.counters["packs"] = static_cast<double>(io.packs);
    state.counters["unpacks"] = static_cast<double>(io.unpacks);
    state.counters["journal_kb"] = static_cast<double>(io.journal_bytes) / 1024;
    if (!state.error_occurred()) Calls()[n][work][store] = io;
}

void IfsInsert(benchmark::State& state, int n, bool random_order, bool packed, bool sync) {
    const Work& w = Keys(n);
    for (auto _ : state) {
        IfsRun run(random_order ? "ifs_rnd" : "ifs_seq", packed);
        g_io = Io{};
        const auto t0 = Clock::now();
        // Writing back and the last sync point are part of the work.
        if (!run.Insert(w, random_order, sync) || !run.Close())
            state.SkipWithError("insert failed");
        Note(state, n, kWorks[random_order ? 1 : 0], OurName(packed, sync), Since(t0));
        NoteIo(state, n, kWorks[random_order ? 1 : 0], OurName(packed, sync), g_io);
    }
}

void IfsLookup(benchmark::State& state, int n, bool packed) {
    const Work& w = Keys(n);
    IfsRun run("ifs_look", packed);
    if (!run.Insert(w, true, false)) state.SkipWithError("insert failed");
    char rec[kRecLen];
    for (auto _ : state) {
        g_io = Io{};
        const auto t0 = Clock::now();
        for (std::uint32_t k : w.lookups) {
            const std::uint8_t* r =
                KeySetFind(run.set.get(), w.Key(false, static_cast<int>(k)), kKeyLen, 0, nullptr);
            if (!r) {
                state.SkipWithError("key not found");
                break;
            }
            std::memcpy(rec, r, kRecLen);
            benchmark::DoNotOptimize(rec);
        }
        Note(state, n, kWorks[2], OurName(packed, false), Since(t0));
        NoteIo(state, n, kWorks[2], OurName(packed, false), g_io);
    }
}

void SqlInsert(benchmark::State& state, int n, bool random_order, Sql kind, bool sync) {
    const Work& w = Keys(n);
    for (auto _ : state) {
        SqlRun run(random_order ? "sql_rnd" : "sql_seq", kind);
        const auto t0 = Clock::now();
        if (!run.Insert(w, random_order, sync)) state.SkipWithError("insert failed");
        Note(state, n, kWorks[random_order ? 1 : 0], SqlName(kind, sync), Since(t0));
    }
}

void SqlLookup(benchmark::State& state, int n, Sql kind) {
    const Work& w = Keys(n);
    SqlRun run("sql_look", kind);
    if (!run.Insert(w, true, false)) state.SkipWithError("insert failed");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(run.db, "SELECT v FROM t WHERE k = ?", -1, &st, nullptr);
    char rec[kRecLen];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (sqlite3_exec(run.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("BEGIN failed");
        for (std::uint32_t k : w.lookups) {
            sqlite3_bind_blob(st, 1, w.Key(false, static_cast<int>(k)), kKeyLen, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_ROW) {
                state.SkipWithError("key not found");
                break;
            }
            std::memcpy(rec, sqlite3_column_blob(st, 0), kRecLen);
            benchmark::DoNotOptimize(rec);
            sqlite3_reset(st);
        }
        if (sqlite3_exec(run.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("COMMIT failed");
        Note(state, n, kWorks[2], SqlName(kind, false), Since(t0));
    }
    sqlite3_finalize(st);
}

void Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void RegisterRound(int round) {
    const Sql sqls[] = {Sql::kDefault, Sql::kWal, Sql::kRowless};
    for (int n : Sizes()) {
        const std::string at = "/" + std::to_string(n) + "/round:" + std::to_string(round);
        for (bool random_order : {false, true}) {
            const std::string work = random_order ? "RandomInsert" : "SequentialInsert";
            for (bool sync : {false, true}) {
                for (bool packed : {false, true})
                    Register(work + "/" + OurName(packed, sync) + at, [=](benchmark::State& s) {
                        IfsInsert(s, n, random_order, packed, sync);
                    });
                for (Sql kind : sqls)
                    Register(work + "/" + SqlName(kind, sync) + at, [=](benchmark::State& s) {
                        SqlInsert(s, n, random_order, kind, sync);
                    });
            }
        }
        for (bool packed : {false, true})
            Register("Lookup/" + OurName(packed, false) + at,
                     [=](benchmark::State& s) { IfsLookup(s, n, packed); });
        for (Sql kind : sqls)
            Register("Lookup/" + SqlName(kind, false) + at,
                     [=](benchmark::State& s) { SqlLookup(s, n, kind); });
    }
}

void RegisterAll() {
    for (int round = 1; round <= bench::Rounds(); ++round)
        RegisterRound(round);
}

// ---- The table ------------------------------------------------------------

// Keys per second of each round of a line.
std::vector<double> Rates(int n, const std::string& work, const std::string& store) {
    std::vector<double> rates;
    auto& at = Seconds()[n][work];
    auto it = at.find(store);
    if (it == at.end()) return rates;
    for (double seconds : it->second)
        rates.push_back(seconds > 0 ? n / seconds : 0);
    return rates;
}

double Rate(int n, const std::string& work, const std::string& store) {
    return bench::Median(Rates(n, work, store));
}

void PrintRatio(int n, const std::string& work, const std::string& mine, const std::string& peer) {
    std::printf(
        " %17s",
        bench::RangeText(bench::RatioRange(Rates(n, work, mine), Rates(n, work, peer))).c_str());
}

void PrintCell(double v, const char* format) {
    if (v > 0)
        std::printf(format, v);
    else
        std::printf(" %10s", "-");
}

void PrintTables() {
    if (Seconds().empty()) return;
    const std::vector<int> sizes = Sizes();
    const char* ours[] = {"single level", "packed"};
    const Sql sqls[] = {Sql::kDefault, Sql::kWal, Sql::kRowless};
    for (int n : sizes) {
        std::printf("\n%d keys: keys per second, the median of %d rounds\n%-44s", n,
                    bench::Rounds(), "");
        for (const char* w : kWorks)
            std::printf(" %17s", w);
        std::printf("\n");
        std::vector<std::string> stores;
        for (bool sync : {false, true}) {
            for (const char* o : ours)
                stores.push_back(std::string(o) + (sync ? " +sync" : ""));
            for (Sql kind : sqls)
                stores.push_back(SqlName(kind, sync));
        }
        for (const std::string& store : stores) {
            std::printf("%-44s", store.c_str());
            for (const char* w : kWorks)
                PrintCell(Rate(n, w, store), " %17.0f");
            std::printf("\n");
        }
        std::printf("ours / peer, same durability: the lowest and highest of the rounds\n");
        for (bool sync : {false, true}) {
            for (const char* o : ours) {
                for (Sql kind : sqls) {
                    const std::string mine = std::string(o) + (sync ? " +sync" : "");
                    const std::string peer = SqlName(kind, sync);
                    std::printf("%-44s", (mine + " / " + peer).c_str());
                    for (const char* w : kWorks) {
                        // Lookups run once, on the store without syncs.
                        const bool look = std::string(w) == "lookup";
                        if (look && sync) {
                            std::printf(" %17s", "");
                            continue;
                        }
                        PrintRatio(n, w, look ? std::string(o) : mine,
                                   look ? SqlName(kind, false) : peer);
                    }
                    std::printf("\n");
                }
            }
        }
        std::printf("packed / single level\n");
        for (bool sync : {false, true}) {
            std::printf("%-44s", sync ? "with syncs" : "one sync point");
            for (const char* w : kWorks) {
                const bool look = std::string(w) == "lookup";
                if (look && sync) {
                    std::printf(" %17s", "");
                    continue;
                }
                const std::string s = sync && !look ? " +sync" : "";
                PrintRatio(n, w, "packed" + s, "single level" + s);
            }
            std::printf("\n");
        }
    }
    for (int n : sizes) {
        std::printf("\n%d keys: driver calls per 1,000 keys\n%-36s", n, "");
        for (const char* head :
             {"file reads", "file writes", "flushes", "packs", "unpacks", "journal KB"})
            std::printf(" %11s", head);
        std::printf("\n");
        for (const char* w : kWorks) {
            for (const auto& [store, io] : Calls()[n][w]) {
                std::printf("%-36s", (std::string(w) + " " + store).c_str());
                for (long v : {io.reads, io.writes, io.syncs, io.packs, io.unpacks})
                    std::printf(" %11.1f", 1000.0 * static_cast<double>(v) / n);
                std::printf(" %11.1f", 1000.0 * static_cast<double>(io.journal_bytes) / 1024 / n);
                std::printf("\n");
            }
        }
    }
    if (sizes.size() < 2) return;
    const int lo = sizes.front(), hi = sizes.back();
    std::printf("\nmicroseconds per operation at %d and %d keys, and the growth\n", lo, hi);
    for (const char* w : kWorks) {
        std::printf("%s\n", w);
        for (const auto& [store, seconds] : Seconds()[hi][w]) {
            const double a = Rate(lo, w, store), b = Rate(hi, w, store);
            if (a <= 0 || b <= 0) continue;
            std::printf("  %-24s %10.2f %10.2f %9.2fx\n", store.c_str(), 1e6 / a, 1e6 / b, a / b);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    const std::string load_before = bench::Load();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTables();
    std::printf("\n%s before, %s after\n", load_before.c_str(), bench::Load().c_str());
    return 0;
}
