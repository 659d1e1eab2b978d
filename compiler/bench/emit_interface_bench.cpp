// The source writers on a program of 10,000 lines with screens: text-mode
// windows and menus, the base interface library, then units of interface
// definitions of every kind the emitter writes (the round trip's, of
// compiler/tests/interface_source.h, and preferences), then procedures of
// twenty statements (the lister benchmark's), typed once into the real
// command loop with the DEFINE compilers. Timed over the rounds:
//
//   list   the program's statements listed by LstDefinition
//   emit   the whole segment written back by EmitInterfaceText
//
// Printed for each: the median CPU time, the lines written per second and
// the machine's load. The written source is compiled again in a fresh
// session first and must be written the same, or the run fails.
//
// With PEL_BENCH_SMOKE set the program is one unit and one procedure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/bench/bench_program.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_textmode.h"
#include "compiler/tests/interface_source.h"
#include "compiler/writers/emit_interface.h"
#include "host/base/byte_order.h"
#include "host/bench/bench_rounds.h"
#include "runtime/segments/segment_slots.h"

namespace {

const bool g_load_noted = bench::NoteLoad();

using benchprogram::Fail;

constexpr std::size_t kSourceLines = 10000;

// A session with the DEFINE compilers and a fresh definition segment at
// level 0, as a new session has it.
class Writers : public benchprogram::Session {
  public:
    Writers() {
        CommandCalls.DefCompile = DefCompile;
        CommandCalls.TwdCompile = TwdCompile;
        Arena& a = rt_.arena;
        level_.rt = &rt_;
        level_.directory_capacity = 1u << 20;
        level_.directory = a.Allocate(level_.directory_capacity);
        level_.cell_count = 32768;
        level_.cells = a.Allocate(level_.cell_count * 4);
        level_.action_capacity = 65535;
        level_.action = a.Allocate(level_.action_capacity);
        if (!level_.directory || !level_.cells || !level_.action) Fail("no room for the segment");
        le::Put16(a.At(level_.directory, 2), kDirectoryHeadBytes);
        level_.directory_used = kDirectoryHeadBytes;
        a.Put32(level_.cells, 2);
        level_.cells_used = 2;
        level_.action_used = 2;
        SegRegister(0, &level_);
    }
    ~Writers() { SegRegister(0, nullptr); }

    // The program's listing without its text-mode windows and menus (code
    // words 19 and 18), which the lister leaves to the emitter.
    std::string List(double* cpu) {
        std::int32_t chains[2] = {};
        for (std::uint32_t w : {18u, 19u}) {
            AreaGet(rt_.code, w, &chains[w - 18]);
            AreaPut(rt_.code, w, 0);
        }
        std::string listing = Session::List(cpu);
        for (std::uint32_t w : {18u, 19u})
            AreaPut(rt_.code, w, chains[w - 18]);
        return listing;
    }

    // The segment written back; its CPU seconds in `cpu`.
    std::string Emit(double* cpu) {
        const Stopwatch t0;
        std::string text = EmitInterfaceText("bench");
        *cpu = t0.Stop().cpu;
        if (rt_.error != 0) Fail("the emitter left error " + std::to_string(rt_.error));
        return text;
    }

  private:
    SegTables level_;
};

// The lines of a file of the base interface library, comments cut off.
std::vector<std::string> LibraryFile(const std::string& name) {
    std::ifstream in(std::string(PEL_INTERFACE_LIBRARY) + "/" + name);
    if (!in) Fail("no library file " + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (const std::size_t c = line.find(";*"); c != std::string::npos) line.erase(c);
        lines.push_back(line);
    }
    return lines;
}

// A text-mode window and a popup menu of two pages.
void TextMode(int k, std::vector<std::string>* lines) {
    const std::string K = std::to_string(k);
    const std::vector<std::string> unit = {
        "define window w" + K + " (1, 2, 40, 10, white/navy, full/double/yellow) popup",
        "define menu m" + K + " popup = w" + K + ", w" + K,
        "  Menu " + K,
        "  ----------",
        "  \\Open\\  \\Quit\\",
        "end",
        "field 1 select = o help = 3 action = sub",
        "  Opens a file",
        "field 2 action = 9",
        "menu sub",
        "@Yes@ @No@",
        "end",
        "end"};
    lines->insert(lines->end(), unit.begin(), unit.end());
}

// Interface definitions of every kind, their names ending in `k`.
void Unit(int k, std::vector<std::string>* lines) {
    const std::string K = std::to_string(k);
    const std::vector<std::string> unit = emitsource::EveryKind(K, false);
    lines->insert(lines->end(), unit.begin(), unit.end());
    lines->insert(lines->end(),
                  {"define preferences pref" + K, "   menumargin = 4", "end pref" + K});
}

// The program: text-mode definitions, the procedures' definitions, the
// library, `units` units, then procedures up to `size` lines in all.
std::vector<std::string> Program(int units, std::size_t size) {
    std::vector<std::string> lines;
    for (int k = 0; k < units; ++k)
        TextMode(k, &lines);
    const std::vector<std::string> definitions = benchprogram::Definitions();
    lines.insert(lines.end(), definitions.begin(), definitions.end());
    lines.insert(lines.end(), {"define procedure shows", "clear (x, rows)", "end"});
    for (const char* file : {"tessa.tsf", "screens.tsf"}) {
        const std::vector<std::string> library = LibraryFile(file);
        lines.insert(lines.end(), library.begin(), library.end());
    }
    for (int k = 0; k < units; ++k)
        Unit(k, &lines);
    for (int k = 0; k == 0 || lines.size() < size; ++k)
        benchprogram::Procedure(k, &lines);
    return lines;
}

// The median CPU seconds of `run` over the rounds; its last text.
template <typename Run>
double Rounds(Run run, std::string* text) {
    std::vector<double> cpu;
    for (int r = 0; r < bench::Rounds(7); ++r) {
        double t = 0;
        *text = run(&t);
        cpu.push_back(std::max(t, 1e-9));
    }
    return bench::Median(cpu);
}

void Report(benchmark::State& state, const char* what, std::size_t source, const std::string& text,
            double median) {
    const double lines = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    state.counters[std::string(what) + "_lines"] = lines;
    state.counters[std::string(what) + "_lines_per_s"] = lines / median;
    std::printf("%-8s %zu source lines, %.0f lines written in %.3f ms: %.0f lines/s   %s\n", what,
                source, lines, median * 1e3, lines / median, bench::Load().c_str());
    std::fflush(stdout);
}

void ListAndEmit(benchmark::State& state) {
    const bool smoke = std::getenv("PEL_BENCH_SMOKE") != nullptr;
    const std::vector<std::string> program = Program(smoke ? 1 : 25, smoke ? 0 : kSourceLines);
    std::string listing, written;
    double list = 0, emit = 0;
    {
        Writers s;
        s.Type(program);
        for (auto _ : state) {
            list = Rounds([&](double* t) { return s.List(t); }, &listing);
            emit = Rounds([&](double* t) { return s.Emit(t); }, &written);
        }
    }
    // What was written is a program of its own that is written the same:
    // its lines between the segment's opening and "end program".
    {
        std::vector<std::string> lines = benchprogram::LinesOf(written, true);
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        if (lines.size() < 2) Fail("nothing was written");
        Writers again;
        again.Type(std::vector<std::string>(lines.begin() + 1, lines.end() - 1));
        double t = 0;
        if (again.Emit(&t) != written)
            Fail("the written source compiled again is written otherwise");
    }
    state.SetIterationTime(emit);
    state.counters["source_lines"] = static_cast<double>(program.size());
    Report(state, "list", program.size(), listing, list);
    Report(state, "emit", program.size(), written, emit);
}

BENCHMARK(ListAndEmit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
