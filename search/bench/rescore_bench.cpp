// Re-scores a finished result database of 10,000 documents (set
// RESCORE_BENCH_DOCUMENTS for another size; PEL_BENCH_SMOKE runs 100, to
// check the program rather than time it) and reports documents per second
// beside the rate at which the micro search indexed and scored the same
// pages when it built the database; "ratio" is re-scoring's rate over
// indexing's. Pages hold 150 words drawn with a skewed spread from 1,000.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/bench/bench_rounds.h"
#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"
#include "search/rescore/rescore.h"

namespace {

const bool g_load_noted = bench::NoteLoad();

namespace fs = std::filesystem;

constexpr int kVocabulary = 1000;
constexpr int kPageWords = 150;

std::int32_t Documents() {
    const std::int32_t standard = std::getenv("PEL_BENCH_SMOKE") != nullptr ? 100 : 10000;
    const char* v = std::getenv("RESCORE_BENCH_DOCUMENTS");
    const long n = v != nullptr ? std::strtol(v, nullptr, 10) : standard;
    return static_cast<std::int32_t>(n >= 1 && n <= 1000000 ? n : standard);
}

std::string Word(int i) {
    std::string w = "q";
    for (int k = 0; k < 3; ++k, i /= 26)
        w += static_cast<char>('a' + i % 26);
    return w;
}

search::MicroSearchInput Input(std::vector<std::string> queries) {
    search::MicroSearchInput in;
    in.query.query_strings = std::move(queries);
    in.selected_engines = {0, 1, 2};
    return in;
}

// The database, built once in a directory of its own, and the indexing rate.
struct Database {
    fs::path dir;
    std::string vtd;
    std::int32_t documents = 0;
    double index_rate = 0;  // pages indexed and scored per second
    bool ok = false;

    Database() {
        documents = Documents();
        dir = fs::temp_directory_path() / ("rescore_bench." + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
        vtd = (dir / "bench.vtd").string();
        search::VtdSizes z;
        z.urls = static_cast<std::uint32_t>(documents) + 1;
        z.terms = kVocabulary + 24;
        if (search::VtdCreate(vtd.c_str(), z) != 0) return;
        // Every page holds the first word, so that every page is stored.
        const std::string index_query = Word(0) + " or " + Word(1);
        std::mt19937 rng(10000);
        std::geometric_distribution<int> spread(0.02);
        std::vector<std::string> pages;
        pages.reserve(static_cast<std::size_t>(documents));
        for (std::int32_t d = 0; d < documents; ++d) {
            std::string page = Word(0);
            for (int i = 1; i < kPageWords; ++i)
                page += " " + Word(spread(rng) % kVocabulary);
            pages.push_back(std::move(page));
        }
        const auto start = std::chrono::steady_clock::now();
        if (search::InitializeMicroSearchWith("bench", Input({index_query}), nullptr) != 0) return;
        std::int32_t stored = 0;
        for (std::int32_t d = 0; d < documents; ++d) {
            const std::string url = "http://bench/" + std::to_string(d);
            const std::string& p = pages[static_cast<std::size_t>(d)];
            if (search::RunMicroSearch(url.c_str(), "t", 2, p.data(),
                                       static_cast<std::int64_t>(p.size())) > 0) {
                ++stored;
            }
        }
        search::FinishMicroSearch();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        index_rate = stored / took.count();
        ok = stored == documents;
    }
    ~Database() {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(dir, ec);
    }
};

Database& TheDatabase() {
    static Database db;
    return db;
}

// Rows 1-3 of every document: MultipleMethods 1 with MethodSelection 3;
// method 4 alone; all five.
void BM_Rescore(benchmark::State& state) {
    Database& db = TheDatabase();
    if (!db.ok) {
        state.SkipWithError("the database could not be built");
        return;
    }
    search::ScoringSettings s;
    s.database = db.vtd;
    s.search = Input({Word(2) + " and " + Word(3), Word(4) + " or " + Word(5) + " or " + Word(40),
                      Word(6) + " near " + Word(7)});
    s.search.query.method_selection = static_cast<std::int32_t>(state.range(0));
    s.multiple_methods = static_cast<std::int32_t>(state.range(1));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = search::RescoreResultDatabaseWith(s);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) {
            state.SkipWithError("re-scoring failed");
            return;
        }
    }
    const double rate = static_cast<double>(state.iterations()) * db.documents / seconds;
    state.counters["docs_per_second"] = rate;
    state.counters["indexed_docs_per_second"] = db.index_rate;
    state.counters["ratio"] = rate / db.index_rate;
}
BENCHMARK(BM_Rescore)
    ->ArgNames({"selection", "multiple"})
    ->Args({1, 0})
    ->Args({3, 1})
    ->Args({4, 0})
    ->Args({5, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
