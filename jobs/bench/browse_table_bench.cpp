// The table browser over a variable of 1,000 x 1,000 integer cells, page
// by page: a session defines the sets and the variable by typing, BROWSE
// is typed into the real command loop, and Page Down is handed to the
// waiting statement through the dispatcher until every page of rows of
// every page of columns has been drawn in the 80 x 24 text window once.
//
// Printed: the pages drawn, the median pages per second over the rounds
// (CPU time), their range, and the machine's load. The last page's cells
// are checked against the values stored, and the run fails when they
// differ.
//
// With PEL_BENCH_SMOKE set the table is 60 x 60.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/names/names.h"
#include "compiler/tests/typed_session.h"
#include "host/bench/bench_rounds.h"
#include "jobs/browser/browse_table.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/output/value_list.h"
#include "runtime/bench/bench_clock.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

const bool g_load_noted = bench::NoteLoad();

constexpr int kPageDown = 24;
constexpr int kEnd = 17;

int Side() {
    return std::getenv("PEL_BENCH_SMOKE") != nullptr ? 60 : 1000;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "browse table bench: %s\n", why.c_str());
    std::exit(1);
}

// A session with the shipped description whose program has the table.
class Session : public cmptest::TypedSession {
  public:
    Session() : TypedSession(64u << 20, 1u << 16, 1u << 21, 1u << 16) {
        CommandCalls.StmtRun = StmtRun;
        ExecutorCalls.WriteSetElementLabel = WriteSetElementLabelValue;
        JobExecutors()[static_cast<std::size_t>(Executor::kBrowseTable)] = JobBrowseTable;
        Cs().ws.main_window = TwnWindow{0, 0, 79, 23, 7, 0, 0, 0x70, 0, 0, 0, 0};
        rt_.out.window = &Cs().ws.main_window;
        const std::string n = std::to_string(Side());
        for (const std::string& line :
             {std::string("define set"), "rows(" + n + ")", "cols(" + n + ")", std::string("end"),
              std::string("define variable"), std::string("x(rows, cols), TYPE=Integer"),
              std::string("end")})
            Type(line);
        const std::uint32_t x = CmpLookupName(NameToSymbol("x", 1), kRefVariable);
        if (x == 0 || VarSize(x) < Side() * Side()) Fail("the variable was not defined");
        data_ = static_cast<std::uint32_t>(VarDataAddress(x));
        for (int i = 0; i < Side() * Side(); ++i)
            SetValueWord(data_ + static_cast<std::uint32_t>(i), i);
    }

    void Type(const std::string& line) {
        std::snprintf(rt_.line, sizeof rt_.line, "%s", line.c_str());
        rt_.line_length = static_cast<int>(line.size());
        rt_.scan_position = 0;
        if (rt_.suspend_code == 0) rt_.suspend_code = kSuspendNextStatement;
        CpCommandLoop();
        if (console_.Screen().find("rror") != std::string::npos)
            Fail("a line was refused:\n" + console_.Screen());
    }
    // A key handed to the waiting statement.
    void Press(int key) {
        rt_.event_word = key * 256;
        StmtRun();
    }
    // Browses the whole table: the pages drawn, up to Page Down's return to
    // the first page.
    long BrowseAll() {
        Type("browse x");
        const BrowserState& b = Js().browser;
        long pages = 1;
        for (;; ++pages) {
            if (rt_.suspend_code != kSuspendBrowseKey || !b.active)
                Fail("the browser stopped waiting");
            if (b.top + 22 >= Side() && b.left + b.per_page >= Side()) Check(b.top, b.left);
            Press(kPageDown);
            if (b.top == 0 && b.left == 0) break;
        }
        Press(kEnd);
        if (rt_.suspend_code != 0 || rt_.error != 0) Fail("the browser did not end");
        return pages;
    }

  private:
    // The page's first cell shows element (row, column).
    void Check(std::int64_t row, std::int64_t column) {
        const std::string shown = console_.Screen();
        std::size_t line = 0;
        for (int r = 0; r < 2; ++r)
            line = shown.find('\n', line) + 1;
        const std::string first = shown.substr(line, shown.find('\n', line) - line);
        const std::string value = std::to_string(row + Side() * column);
        if (first.find(" " + value + " ") == std::string::npos)
            Fail("the last page shows \"" + first + "\", not " + value);
    }

    std::uint32_t data_ = 0;
};

void BrowsePages(benchmark::State& state) {
    static Session session;
    std::vector<double> rates;
    long pages = 0;
    for (auto _ : state) {
        for (int round = 0; round < bench::Rounds(5); ++round) {
            const Stopwatch t;
            pages = session.BrowseAll();
            rates.push_back(static_cast<double>(pages) / std::max(t.Stop().cpu, 1e-9));
        }
    }
    const double median = bench::Median(rates);
    const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
    state.SetIterationTime(pages / std::max(median, 1e-9));
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["pages_per_s"] = median;
    std::printf("browse %d x %d   %ld pages   %.0f pages/s (%.0f-%.0f)   %s\n", Side(), Side(),
                pages, median, *low, *high, bench::Load().c_str());
    std::fflush(stdout);
}

BENCHMARK(BrowsePages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
