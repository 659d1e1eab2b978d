// A list pane 600 pixels high over a record list of 1,000,000 rows, scrolled
// from the top to the bottom and back a page at a time by Page Down and Page
// Up through the program's window procedure, each page painted by the
// window's paint message (headless, the built-in font). Reports pages per
// second, the rows painted per page, and the process's peak resident memory
// before the scrolling (the rows built) and after it: a pane reads only the
// rows it shows, so scrolling adds nothing that grows with the list.
//
// PEL_BENCH_SMOKE: 2,000 rows. PEL_LIST_BENCH_ROWS sets another count. Under
// AddressSanitizer the freed memory it holds back counts as resident: run
// with ASAN_OPTIONS=quarantine_size_mb=0 for the memory figures.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "interface/tests/pane_host.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"

namespace {

constexpr int kPaneHeight = 600;

int Rows() {
    if (const char* n = std::getenv("PEL_LIST_BENCH_ROWS")) return std::max(1, std::atoi(n));
    return std::getenv("PEL_BENCH_SMOKE") != nullptr ? 2000 : 1000000;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void Key(WPARAM vk) {
    PostMessage(CnvWindowOf(0), WM_KEYDOWN, vk, 1);
    panetest::PumpMessages();
}

void BM_ListPaneScrollPages(benchmark::State& state) {
    setenv("PELINAR_FONT", "builtin", 1);
    panetest::InstallProgramWindow(400, kPaneHeight + 20);
    const int rows = Rows();
    RecList* list = panetest::NumberedRows(rows);
    if (list == nullptr || static_cast<int>(RecListCount(list)) != rows) {
        state.SkipWithError("the rows could not be built");
        return;
    }
    tScreen* root = panetest::OpenEmptyScreen(400, kPaneHeight + 20);
    const std::uint32_t source = panetest::OwnedRows(list);
    SegGlobalCells()[5] = static_cast<std::int32_t>(source);
    panetest::PaneHost* host = panetest::MakePaneHost(root, 10, 10, 380, kPaneHeight, 5);
    CtlSetFocus(host);
    panetest::PumpMessages();
    const PaneRecord* pane = PaneAt(host->PaneSlot);
    const double built = PeakMegabytes();
    std::int64_t pages = 0;
    for (auto _ : state) {
        while (pane->list.CurrentRow < rows) {
            Key(VK_NEXT);
            ++pages;
        }
        while (pane->list.CurrentRow > 1) {
            Key(VK_PRIOR);
            ++pages;
        }
    }
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.counters["rows"] = rows;
    state.counters["rows_per_page"] = pane->list.FullRows;
    state.counters["peak_mb_built"] = built;
    state.counters["peak_mb_scrolled"] = PeakMegabytes();
    ScrResetForTest();
    PaneResetForTest();
    LsrcFree(source);
}
BENCHMARK(BM_ListPaneScrollPages)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
