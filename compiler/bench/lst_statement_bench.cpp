// The statement lister on a program of 10,000 lines: sets and variables,
// then procedures of twenty statements each (assignments, DO IF with ELSE
// parts, DO WHILE, DO over a set, WRITE with value lists and formats,
// SELECT options, calls), typed once into the real command loop with the
// definition store, then listed whole by LstDefinition. Printed: the
// median CPU time of the listing over the rounds, the lines it wrote per
// second and the machine's load. The listing is compiled again in a fresh
// session first and must list the same, or the run fails.
//
// With PEL_BENCH_SMOKE set the program is one procedure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/bench/bench_program.h"
#include "host/bench/bench_rounds.h"

namespace {

const bool g_load_noted = bench::NoteLoad();

using benchprogram::Fail;
using benchprogram::Session;

void ListProgram(benchmark::State& state) {
    const bool smoke = std::getenv("PEL_BENCH_SMOKE") != nullptr;
    const std::vector<std::string> program = benchprogram::Program(smoke ? 1 : 454);
    std::string listing;
    std::vector<double> cpu;
    {
        Session s;
        s.Type(program);
        for (auto _ : state) {
            for (int r = 0; r < bench::Rounds(7); ++r) {
                double t = 0;
                listing = s.List(&t);
                cpu.push_back(std::max(t, 1e-9));
            }
        }
    }
    // The listing is a program of its own that lists the same.
    {
        Session again;
        again.Type(benchprogram::LinesOf(listing));
        double t = 0;
        if (again.List(&t) != listing) Fail("the listing compiled again lists otherwise");
    }
    const double lines = static_cast<double>(std::count(listing.begin(), listing.end(), '\n'));
    const double median = bench::Median(cpu);
    state.SetIterationTime(median);
    state.counters["source_lines"] = static_cast<double>(program.size());
    state.counters["listed_lines"] = lines;
    state.counters["lines_per_s"] = lines / median;
    std::printf("list     %zu source lines, %.0f lines listed in %.3f ms: %.0f lines/s   %s\n",
                program.size(), lines, median * 1e3, lines / median, bench::Load().c_str());
    std::fflush(stdout);
}

BENCHMARK(ListProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
