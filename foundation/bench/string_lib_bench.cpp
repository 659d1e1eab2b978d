// The string built-ins take their results from the per-thread pool, so a
// call costs no heap traffic; these show what one call costs.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/support/picture.h"
#include "foundation/support/string_lib.h"
#include "foundation/support/temp_pool.h"
#include "host/bench/bench_rounds.h"

static const bool g_load_noted = bench::NoteLoad();

static void BM_TempAlloc(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(TempAlloc(40));
}
BENCHMARK(BM_TempAlloc);

static void BM_StrUpper64(benchmark::State& state) {
    const std::string text(64, 'q');
    for (auto _ : state)
        benchmark::DoNotOptimize(StrUpper(text).data());
}
BENCHMARK(BM_StrUpper64);

static void BM_StrIndexNearMisses(benchmark::State& state) {
    // Every start position almost matches: the worst case of the plain scan.
    const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
    const std::string sought = std::string(16, 'a') + "b";
    for (auto _ : state)
        benchmark::DoNotOptimize(StrIndex(text, sought));
}
BENCHMARK(BM_StrIndexNearMisses)->Arg(256)->Arg(4096);

static void BM_FormatPicture(benchmark::State& state) {
    char out[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatPicture(-1234.567, "$$$,$$9.99CR", out, sizeof out, 12));
}
BENCHMARK(BM_FormatPicture);
