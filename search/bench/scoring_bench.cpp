// Scores 10,000 documents against a five-term query under each method and
// reports documents per second. Term counts follow a skewed spread: most
// documents hold a few of the terms a few times, some hold many.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "host/bench/bench_rounds.h"
#include "search/scoring/query_parser.h"
#include "search/scoring/score_cube.h"

namespace {

const bool g_load_noted = bench::NoteLoad();

// PEL_BENCH_SMOKE: a few documents, to check the program rather than time it.
const std::int32_t kDocuments = std::getenv("PEL_BENCH_SMOKE") ? 100 : 10000;
constexpr std::int32_t kTerms = 5;

// One scoring set-up and one table of term counts that the three benchmarks share. The scoring
// bodies overwrite the cube's document table for each document, so the cube holds no state a
// benchmark may expect to find unchanged.
struct Corpus {
    search::ScoreCube cube;
    std::vector<std::int32_t> counts;  // kDocuments x kTerms
    std::vector<std::int32_t> postings;

    Corpus() {
        search::ScoringJob job;
        job.documents = kDocuments;
        job.methods = 5;
        job.queries = 1;
        job.capacity = kTerms;
        job.singles = kTerms;
        // (a OR b) AND (c OR d) AND NOT e
        job.expressions = {{1, 2, search::kOpOr, 3, 4, search::kOpOr, search::kOpAnd, 5,
                            search::kOpNot, search::kOpAnd, 0}};
        search::ScoringJobSetup(&cube, job);
        search::SetTermWeight(&cube, 1, 0, 80);
        search::SetTermWeight(&cube, 3, 0, 60);
        // The fixed seed gives the same counts on every run with the same library, so that rates
        // can be compared between runs and methods.
        std::mt19937 rng(10000);
        std::geometric_distribution<int> spread(0.35);
        std::uniform_int_distribution<int> pct(0, 99);
        counts.resize(static_cast<std::size_t>(kDocuments * kTerms));
        postings.assign(kTerms, 0);
        for (std::int32_t d = 0; d < kDocuments; ++d) {
            for (std::int32_t t = 0; t < kTerms; ++t) {
                // A draw under 45 leaves the term out; otherwise the 1 keeps the count above zero.
                // A draw of 70 with a spread of 2 stores 3, while a draw of 30 stores 0.
                const int c = pct(rng) < 45 ? 0 : 1 + spread(rng);
                counts[static_cast<std::size_t>(d * kTerms + t)] = c;
                // Counts documents, not occurrences: a count of 4 adds 1 here. BM_VectorSpace
                // passes these totals as its document counts.
                if (c > 0) ++postings[static_cast<std::size_t>(t)];
            }
        }
    }
};

// Built at the first call, which each benchmark makes ahead of its timed loop, so filling the
// corpus is not measured.
Corpus& TheCorpus() {
    static Corpus corpus;
    return corpus;
}

void BM_ScoreDocuments(benchmark::State& state) {
    Corpus& c = TheCorpus();
    const auto method = static_cast<std::int32_t>(state.range(0));
    std::int64_t total = 0;
    for (auto _ : state) {
        for (std::int32_t d = 1; d <= kDocuments; ++d) {
            // Document numbers start at 1 but rows at 0: document 1 copies counts 0 to 4, document
            // 3 counts 10 to 14. The copy lies inside the timed loop and is part of the rate.
            auto row = c.counts.begin() + static_cast<std::ptrdiff_t>((d - 1) * kTerms);
            std::copy(row, row + kTerms, c.cube.document_table.counts.begin());
            total += search::ScoreDocumentMethod(&c.cube, d, method);
        }
    }
    // Using the sum keeps the compiler from dropping the scoring calls as work without a result.
    benchmark::DoNotOptimize(total);
    state.counters["docs_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kDocuments, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScoreDocuments)
    ->ArgName("method")
    ->Arg(search::kMebirMethod)
    ->Arg(search::kEbirMethod)
    ->Arg(search::kBooleanMethod)
    ->Arg(search::kFuzzyMethod);

// One call scores the whole corpus, so the full count table is handed over before timing and no
// rows are copied in the loop.
void BM_VectorSpace(benchmark::State& state) {
    Corpus& c = TheCorpus();
    search::VsmInput in;
    in.documents = kDocuments;
    in.row_words = kTerms;
    in.counts = c.counts;
    in.doc_counts = c.postings;
    in.sdvsm = static_cast<double>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(search::ComputeVsmScores(&c.cube, in));
    }
    state.counters["docs_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kDocuments, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VectorSpace)->ArgName("sdvsm")->Arg(0)->Arg(1);

// The final score of indexing: methods 1 to 3 and their mean.
void BM_ScoreDocumentFinal(benchmark::State& state) {
    Corpus& c = TheCorpus();
    std::int64_t total = 0;
    for (auto _ : state) {
        for (std::int32_t d = 1; d <= kDocuments; ++d) {
            auto row = c.counts.begin() + static_cast<std::ptrdiff_t>((d - 1) * kTerms);
            std::copy(row, row + kTerms, c.cube.document_table.counts.begin());
            total += search::ScoreDocument(&c.cube, d);
        }
    }
    // As above, the sum must be used or the loop could be optimised away.
    benchmark::DoNotOptimize(total);
    state.counters["docs_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kDocuments, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScoreDocumentFinal);

}  // namespace
