// What the source writers' benchmarks share: a typed session whose command
// loop keeps what it compiles, and the generated program they list: sets
// and variables, then procedures of twenty statements each (assignments,
// DO IF with ELSE parts, DO WHILE, DO over a set, WRITE with value lists
// and formats, SELECT options, calls).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/tests/typed_session.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/lst_statement.h"
#include "runtime/bench/bench_clock.h"
#include "runtime/core/runtime_state.h"

namespace benchprogram {

[[noreturn]] inline void Fail(const std::string& why) {
    std::fprintf(stderr, "writers bench: %s\n", why.c_str());
    std::exit(1);
}

// A typed session whose loop keeps what it compiles.
class Session : public cmptest::TypedSession {
  public:
    Session() : TypedSession(64u << 20, 1u << 18, 1u << 16, 1u << 19) {
        rt_.lower_case_names = true;
        CommandCalls.StmtRun = [] {};
        rt_.suspend_code = kSuspendNextStatement;
    }
    ~Session() {
        CommandCalls = CommandHooks();
        CompilerCalls = CompilerHooks();
    }

    // Types the lines as the session step hands them; fails the run when
    // one is refused.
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

// The ten lines of branches and loops of unit `K` (the constant it
// varies), which the statements benchmark (jobs/bench/) runs as well: DO
// IF with ELSE parts, then DO WHILE, over the integers x and y.
inline std::vector<std::string> Branches(const std::string& K) {
    return {"do if x > " + K, "y = x * 2 - 3", "else x < 0",       "y = 0 - x",     "else",
            "y = x + 1",      "end do if",     "do while y < 100", "y = y + x + 1", "end do"};
}

// Twenty statements of procedure `k`.
inline void Procedure(int k, std::vector<std::string>* lines) {
    const std::string K = std::to_string(k % 97 + 1);
    lines->push_back("define procedure p" + std::to_string(k));
    lines->insert(lines->end(), {"x = x + " + K, "r = r * 0.5 + 2.25"});
    const std::vector<std::string> branches = Branches(K);
    lines->insert(lines->end(), branches.begin(), branches.end());
    lines->insert(lines->end(),
                  {"do rows", "write (\"v\", v\\8:2, /, label(x))", "end do",
                   "select comma=on, zero=blank", "plus(x, " + K + ")",
                   "write center(\"total\", x) clear(1)", "clear (x, rows)", "i = i + 1", "end"});
}

// The sets, variables and the procedure "plus" the procedures use.
inline std::vector<std::string> Definitions() {
    return {"define set",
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
}

// The definitions, then `procedures` procedures.
inline std::vector<std::string> Program(int procedures) {
    std::vector<std::string> lines = Definitions();
    for (int k = 0; k < procedures; ++k)
        Procedure(k, &lines);
    return lines;
}

// The lines of a listing or a written source file; empty ones left out
// unless `empty`.
inline std::vector<std::string> LinesOf(const std::string& text, bool empty = false) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        if (empty || nl > at) lines.push_back(text.substr(at, nl - at));
    return lines;
}

}  // namespace benchprogram
