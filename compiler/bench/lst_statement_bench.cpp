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

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/tests/typed_session.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/lst_statement.h"
#include "host/bench/bench_rounds.h"
#include "runtime/bench/bench_clock.h"
#include "runtime/core/runtime_state.h"

namespace {

const bool g_load_noted = bench::NoteLoad();

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "lister bench: %s\n", why.c_str());
    std::exit(1);
}

// A typed session whose loop keeps what it compiles.
class Session : public cmptest::TypedSession {
  public:
    Session() : TypedSession(32u << 20, 1u << 18, 1u << 16, 1u << 19) {
        rt_.lower_case_names = true;
        CommandCalls.StmtRun = [] {};
        rt_.suspend_code = kSuspendNextStatement;
    }
    ~Session() {
        CommandCalls = CommandHooks();
        CompilerCalls = CompilerHooks();
    }

    // Types the lines as the session step hands them.
    void Type(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            std::snprintf(rt_.line, sizeof rt_.line, "%s", line.c_str());
            rt_.line_length = static_cast<int>(line.size());
            rt_.scan_position = 0;
            rt_.error = 0;
            if (rt_.suspend_code == 0) rt_.suspend_code = kSuspendNextStatement;
            CpCommandLoop();
        }
        const std::string screen = console_.Screen();
        if (screen.find("rror") != std::string::npos) Fail("a line was refused:\n" + screen);
    }

    // The program's listing; its CPU seconds in `cpu`.
    std::string List(double* cpu) {
        EmitBegin(kEmitLf, 132, kEmitSource);
        const Stopwatch t0;
        const int result = LstDefinition();
        *cpu = t0.Stop().cpu;
        if (result != 0) Fail("the listing failed with " + std::to_string(result));
        return std::move(Cs().emit.out);
    }
};

// Twenty statements of procedure `k`.
void Procedure(int k, std::vector<std::string>* lines) {
    const std::string K = std::to_string(k % 97 + 1);
    const std::vector<std::string> body = {"x = x + " + K,
                                           "r = r * 0.5 + 2.25",
                                           "do if x > " + K,
                                           "y = x * 2 - 3",
                                           "else x < 0",
                                           "y = 0 - x",
                                           "else",
                                           "y = x + 1",
                                           "end do if",
                                           "do while y < 100",
                                           "y = y + x + 1",
                                           "end do",
                                           "do rows",
                                           "write (\"v\", v\\8:2, /, label(x))",
                                           "end do",
                                           "select comma=on, zero=blank",
                                           "plus(x, " + K + ")",
                                           "write center(\"total\", x) clear(1)",
                                           "clear (x, rows)",
                                           "i = i + 1"};
    lines->push_back("define procedure p" + std::to_string(k));
    lines->insert(lines->end(), body.begin(), body.end());
    lines->push_back("end");
}

std::vector<std::string> Program(int procedures) {
    std::vector<std::string> lines = {"define set",
                                      "rows(12), \"the rows\"",
                                      "end",
                                      "define variable",
                                      "x, TYPE=Integer",
                                      "y, TYPE=Integer",
                                      "i, TYPE=Integer",
                                      "r",
                                      "v(rows)",
                                      "end",
                                      "define procedure plus",
                                      "define parameter",
                                      "a, TYPE=Integer",
                                      "b, TYPE=Integer",
                                      "end",
                                      "a = a + b",
                                      "end"};
    for (int k = 0; k < procedures; ++k)
        Procedure(k, &lines);
    return lines;
}

void ListProgram(benchmark::State& state) {
    const bool smoke = std::getenv("PEL_BENCH_SMOKE") != nullptr;
    const std::vector<std::string> program = Program(smoke ? 1 : 454);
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
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t nl; (nl = listing.find('\n', at)) != std::string::npos; at = nl + 1)
            if (nl > at) lines.push_back(listing.substr(at, nl - at));
        again.Type(lines);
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
