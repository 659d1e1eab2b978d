// SORT FILE's sort beside the system's sort program on the same 100 MB text
// file and the same keys, in one run: lines of 0 to 120 printable bytes
// keyed on columns 3-12 ascending, then 1-2 descending, ties in file order
// (LC_ALL=C sort -s). Ours sorts in 64 MB runs, so the file goes through
// the merge of its runs.
//
// Rounds alternate (ours, sort, ours, sort ...); printed: each side's median
// wall time (the program is a child process) and the range of the per-round
// ratios sort/ours (above 1: we are faster). The outputs are compared byte
// for byte and the run fails when they differ.
//
// With PEL_BENCH_SMOKE set the file is 1 MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "jobs/data/data_statements.h"
#include "runtime/bench/bench_clock.h"

namespace {

constexpr int kRounds = 5;

std::size_t Bytes() {
    return std::getenv("PEL_BENCH_SMOKE") != nullptr ? std::size_t{1} << 20
                                                     : std::size_t{100} << 20;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool SameFiles(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

void SortFile(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("pel-sort-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in.txt").string(), ours_out = (dir / "ours.txt").string(),
                      sort_out = (dir / "sort.txt").string();
    {
        std::mt19937_64 random(46);
        std::string text;
        text.reserve(Bytes() + 200);
        while (text.size() < Bytes()) {
            const std::size_t n = random() % 121;
            for (std::size_t k = 0; k < n; ++k)
                text.push_back(static_cast<char>(' ' + random() % 95));
            text.push_back('\n');
        }
        std::ofstream(in, std::ios::binary) << text;
    }
    SortFileOptions o;
    o.keys = {{2, 10, false}, {0, 2, true}};
    const std::string command =
        "LC_ALL=C sort -s -t \"$(printf '\\001')\" -k1.3,1.12 -k1.1,1.2r '" + in + "' -o '" +
        sort_out + "'";
    std::vector<double> ours, sort, ratio;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            Stopwatch a;
            if (SortTextFile(in, ours_out, o) != 0) state.SkipWithError("our sort failed");
            ours.push_back(std::max(a.Stop().wall, 1e-9));
            Stopwatch b;
            if (std::system(command.c_str()) != 0) state.SkipWithError("sort failed");
            sort.push_back(std::max(b.Stop().wall, 1e-9));
            ratio.push_back(sort.back() / ours.back());
        }
    }
    if (!SameFiles(ours_out, sort_out)) {
        std::fprintf(stderr, "sort file bench: the outputs differ\n");
        std::exit(1);
    }
    std::filesystem::remove_all(dir);
    const double mo = Median(ours), ms = Median(sort);
    const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
    state.SetIterationTime(mo);
    state.counters["ours_ms"] = mo * 1e3;
    state.counters["sort_ms"] = ms * 1e3;
    state.counters["sort/ours_min"] = *low;
    state.counters["sort/ours_max"] = *high;
    std::printf("sort file %zu MB   ours %8.1f ms   sort %8.1f ms   sort/ours %.2f-%.2fx\n",
                Bytes() >> 20, mo * 1e3, ms * 1e3, *low, *high);
    std::fflush(stdout);
}

BENCHMARK(SortFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
