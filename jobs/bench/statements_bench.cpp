// Statements typed into the real command loop beside Lua 5.4 on the same
// programs, in one run:
//
//   compile  10,000 lines of mixed statements (assignments with integer,
//            real and text arithmetic, DO IF / ELSE / END DO IF, DO WHILE,
//            DO UNTIL, procedure calls) kept in a procedure being defined,
//            beside luaL_loadbuffer of the same lines as one Lua chunk
//   integer  a counting loop with integer arithmetic and a DO IF
//   real     the same loop over a real
//   text     a text of a literal, a number and a variable joined into a
//            variable on each pass
//   calls    a procedure of two parameters called on each pass
//
// Our programs are compiled once by the command loop and run by the
// statement dispatcher as a procedure; Lua's are loaded chunks run with
// lua_pcall in a standard state. Rounds alternate (ours, Lua, ours, Lua
// ...); printed: each side's median CPU time and the range of the per-round
// ratios Lua/ours (above 1: we are faster). The results of both sides are
// compared and the run fails when they differ.
//
// With PEL_BENCH_SMOKE set the sizes are tiny.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "compiler/bench/bench_program.h"
#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/fuzz/fuzz_description.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/names/names.h"
#include "compiler/statements/statement_syntax.h"
#include "compiler/tests/typed_session.h"
#include "host/bench/bench_rounds.h"
#include "jobs/dispatch/stmt_run.h"
#include "runtime/bench/bench_clock.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"
#include "runtime/vm/job_codes.h"

namespace {

constexpr int kRounds = 7;

bool Smoke() {
    static const bool smoke = std::getenv("PEL_BENCH_SMOKE") != nullptr;
    return smoke;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "statements bench: %s\n", why.c_str());
    std::exit(1);
}

// ---- Our side: a session whose program's symbols are made here ----------

constexpr std::int32_t kInteger = -1;
constexpr std::int32_t kReal = 0;
constexpr int kProcEntryWord = symw::kProcEntry;

// A runtime with the shipped description, a console without a display for
// the loop's reports, and the variables and procedures the programs use
// (the language cannot define them by typing yet).
class Session : public cmptest::TypedSession {
  public:
    Session() : TypedSession(16u << 20, 1u << 16, 1u << 16, 1u << 19) {
        CommandCalls.StmtRun = StmtRun;
        // The parameters first: their chain runs through the variables'
        // chain word and ends where the chain began.
        Var("b", kInteger);
        const std::uint32_t a = Var("a", kInteger);
        for (const char* name : {"i", "n", "s", "x", "y"})
            Var(name, kInteger);
        Var("r", kReal);
        Var("t", 32);
        Var("u", 8);
        const std::uint32_t plus = Procedure("plus");
        SetSymWord(plus, symw::kProcParameterChain, static_cast<std::int32_t>(a));
        Define(plus, {"a = a + b"});
    }
    // A procedure of no parameters.
    std::uint32_t Procedure(const char* name) {
        return Symbol(kRefProcedure, name, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    // Types `lines` as the body of `procedure`: they are kept, not run. The
    // store of a definition is not built, so its END is written here and
    // the body stays where it was compiled.
    void Define(std::uint32_t procedure, const std::vector<std::string>& lines) {
        Cs().ws.definition = procedure;
        SetSymWord(procedure, kProcEntryWord, static_cast<std::int32_t>(rt_.emit_index));
        for (const std::string& line : lines)
            Type(line);
        CheckScreen();
        if (Cs().ws.block_chain != 0) Fail("a block was left open");
        AreaPut(rt_.code, rt_.emit_index++, kJobEnd);
        Cs().ws.definition = 0;
    }
    // Types one line through the command loop.
    void Type(const std::string& line) {
        std::snprintf(rt_.line, sizeof rt_.line, "%s", line.c_str());
        rt_.line_length = static_cast<int>(line.size());
        rt_.scan_position = 0;
        rt_.error = 0;
        rt_.suspend_code = kSuspendNextStatement;
        CpCommandLoop();
    }
    // Fails when the loop reported an error.
    void CheckScreen() const {
        const std::string screen = console_.Screen();
        if (screen.find("rror") != std::string::npos) Fail("a line was refused:\n" + screen);
    }
    // Runs the procedure's body as the current procedure, to its END.
    void Run(std::uint32_t procedure) {
        rt_.current_procedure = procedure;
        rt_.current_record = 0;
        rt_.error = 0;
        rt_.suspend_code = 0;
        rt_.statement_pointer = SymWord(procedure, kProcEntryWord) - 1;
        StmtRun();
        if (rt_.error != 0 || rt_.suspend_code != 0)
            Fail("a program stopped with error " + std::to_string(rt_.error) + ", code " +
                 std::to_string(rt_.suspend_code));
    }

    std::int32_t& Cell(const char* name) {
        const std::uint32_t var = Find(name);
        return *reinterpret_cast<std::int32_t*>(
            rt_.arena.At(rt_.values.Offset(static_cast<std::uint32_t>(VarDataAddress(var))), 4));
    }
    float Real(const char* name) {
        float f;
        std::memcpy(&f, &Cell(name), 4);
        return f;
    }
    std::string Text(const char* name) {
        const std::uint32_t var = Find(name);
        const char* p = reinterpret_cast<const char*>(&Cell(name));
        return std::string(p, strnlen(p, static_cast<std::size_t>(VarTypeCode(var))));
    }

    Runtime& rt() { return rt_; }

  private:
    std::uint32_t Put(const std::vector<std::int32_t>& words) {
        const std::uint32_t at = rt_.symbols.used;
        for (std::size_t i = 0; i < words.size(); ++i)
            rt_.arena.Put32(rt_.symbols.Offset(at + i), static_cast<std::uint32_t>(words[i]));
        rt_.symbols.used = at + static_cast<std::uint32_t>(words.size());
        return at;
    }
    // A symbol of chain `kind` named `name`, its record `words` (word 0 the
    // chain's old head).
    std::uint32_t Symbol(int kind, const char* name, std::vector<std::int32_t> words) {
        const std::uint32_t head = rt_.code.Offset(9 + static_cast<std::uint32_t>(kind));
        std::uint32_t old = 0;
        rt_.arena.Get32(head, &old);
        Put({0,
             static_cast<std::int32_t>(NameToSymbol(name, static_cast<int>(std::strlen(name))))});
        words[0] = static_cast<std::int32_t>(old);
        const std::uint32_t at = Put(words);
        rt_.arena.Put32(head, at);
        names_.emplace_back(name, at);
        return at;
    }
    // A variable of `type` (n > 0 a text of n bytes), its data in the value
    // area.
    std::uint32_t Var(const char* name, std::int32_t type) {
        const std::int32_t words = type > 0 ? (type - 1) / 4 + 1 : 1;
        const std::uint32_t data = rt_.values.used;
        rt_.values.used += static_cast<std::uint32_t>(words);
        const auto type_record = static_cast<std::int32_t>(Put({type, 4, 0}));
        return Symbol(kRefVariable, name,
                      {0, words, 0, static_cast<std::int32_t>(data), 0, type_record, 0, 0});
    }
    std::uint32_t Find(const char* name) const {
        for (const auto& [n, s] : names_)
            if (n == name) return s;
        Fail(std::string("no symbol ") + name);
    }

    std::vector<std::pair<std::string, std::uint32_t>> names_;
};

Session& Ours() {
    static Session session;
    return session;
}

// ---- Lua's side ----------------------------------------------------------

lua_State* Lua() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        return s;
    }();
    return L;
}

// Loads `code` as a chunk kept in the registry; its reference.
int LuaChunk(const std::string& code) {
    lua_State* L = Lua();
    if (luaL_loadbuffer(L, code.data(), code.size(), "=program") != LUA_OK)
        Fail(std::string("lua: ") + lua_tostring(L, -1));
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Runs the chunk with the argument `n`; its CPU seconds. Its one result
// stays on the stack.
double LuaRun(int chunk, std::int32_t n) {
    lua_State* L = Lua();
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushinteger(L, n);
    const Stopwatch t0;
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) Fail(std::string("lua: ") + lua_tostring(L, -1));
    return t0.Stop().cpu;
}

// ---- Rounds --------------------------------------------------------------

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Alternates `ours` and `lua` (each giving its CPU seconds) over the rounds
// and prints the figures: milliseconds, or lines per second when `lines`
// is given.
void Rounds(benchmark::State& state, const char* name, const std::function<double()>& ours,
            const std::function<double()>& lua, double lines = 0) {
    std::vector<double> o, l, ratio;
    for (int r = 0; r < kRounds; ++r) {
        o.push_back(std::max(ours(), 1e-9));  // a tiny run may take less than the clock's tick
        l.push_back(std::max(lua(), 1e-9));
        ratio.push_back(l.back() / o.back());
    }
    const double mo = Median(o), ml = Median(l);
    const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
    state.SetIterationTime(mo);
    state.counters["ours_ms"] = mo * 1e3;
    state.counters["lua_ms"] = ml * 1e3;
    state.counters["lua/ours_min"] = *low;
    state.counters["lua/ours_max"] = *high;
    if (lines > 0) {
        std::printf(
            "%-8s ours %10.0f lines/s   Lua 5.4 %10.0f lines/s   Lua/ours %.2f-%.2fx   %s\n", name,
            lines / mo, lines / ml, *low, *high, bench::Load().c_str());
    } else {
        std::printf("%-8s ours %9.3f ms   Lua 5.4 %9.3f ms   Lua/ours %.2f-%.2fx   %s\n", name,
                    mo * 1e3, ml * 1e3, *low, *high, bench::Load().c_str());
    }
    std::fflush(stdout);
}

// ---- Compile -------------------------------------------------------------

// Twenty lines of each side's statements, the same statements line for
// line; `k` varies the constants.
void Unit(int k, std::vector<std::string>* ours, std::string* lua) {
    const std::string K = std::to_string(k % 97 + 1);
    ours->insert(ours->end(), {"x = x + " + K, "r = r * 0.5 + 2.25", "t = 'n=' + str(x) + u"});
    const std::vector<std::string> branches = benchprogram::Branches(K);
    ours->insert(ours->end(), branches.begin(), branches.end());
    ours->insert(ours->end(), {"plus(x, " + K + ")", "s = s + x * y - " + K, "do until s < 50000",
                               "s = s - 40000", "end do", "r = r - y * 0.125", "i = i + 1"});
    *lua += "x = x + " + K + "\nr = r * 0.5 + 2.25\nt = 'n=' .. x .. u\nif x > " + K +
            " then\ny = x * 2 - 3\nelseif x < 0 then\ny = 0 - x\nelse\ny = x + 1\nend\n"
            "while y < 100 do\ny = y + x + 1\nend\nx = plus(x, " +
            K + ")\ns = s + x * y - " + K +
            "\nwhile s >= 50000 do\ns = s - 40000\nend\nr = r - y * 0.125\ni = i + 1\n";
}

void Compile(benchmark::State& state) {
    Session& s = Ours();
    const int units = Smoke() ? 1 : 500;
    std::vector<std::string> lines;
    // Lua's locals are declared on one line of their own.
    std::string chunk = "local x, y, s, i, r, t, u, plus = 0, 0, 0, 0, 0.0, '', ''\n";
    for (int k = 0; k < units; ++k)
        Unit(k, &lines, &chunk);
    const double count = static_cast<double>(lines.size());
    const std::uint32_t program = s.Procedure("pcmp");
    const std::uint32_t start = s.rt().emit_index;
    std::uint32_t words = 0;
    lua_State* L = Lua();
    for (auto _ : state) {
        Rounds(
            state, "compile",
            [&] {
                s.rt().emit_index = start;
                Cs().ws.block_chain = 0;
                Cs().ws.definition = program;
                const Stopwatch t0;
                for (const std::string& line : lines)
                    s.Type(line);
                const double t = t0.Stop().cpu;
                s.CheckScreen();
                if (Cs().ws.block_chain != 0) Fail("a block was left open");
                words = s.rt().emit_index - start;
                return t;
            },
            [&] {
                const Stopwatch t0;
                if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=compile") != LUA_OK)
                    Fail(std::string("lua: ") + lua_tostring(L, -1));
                const double t = t0.Stop().cpu;
                lua_pop(L, 1);
                return t;
            },
            count);
    }
    Cs().ws.definition = 0;
    s.rt().emit_index = start;
    state.counters["lines"] = count;
    state.counters["code_words"] = words;
}

// ---- Run -----------------------------------------------------------------

std::int32_t Passes() {
    return Smoke() ? 100 : 1'000'000;
}

// A program on both sides: ours typed as a procedure's body, Lua's a chunk
// taking n; `same` compares the results after each round.
struct Program {
    const char* name;
    const char* procedure;
    std::vector<std::string> ours;
    std::string lua;
    std::function<bool(Session&, lua_State*)> same;
};

void RunProgram(benchmark::State& state, const Program& p) {
    Session& s = Ours();
    const std::uint32_t proc = s.Procedure(p.procedure);
    s.Define(proc, p.ours);
    const int chunk = LuaChunk(p.lua);
    const std::int32_t n = Passes();
    for (auto _ : state) {
        bool same = true;
        Rounds(
            state, p.name,
            [&] {
                s.Cell("n") = n;
                const Stopwatch t0;
                s.Run(proc);
                return t0.Stop().cpu;
            },
            [&] {
                const double t = LuaRun(chunk, n);
                same = same && p.same(s, Lua());
                return t;
            });
        if (!same) Fail(std::string(p.name) + ": the results differ");
    }
    luaL_unref(Lua(), LUA_REGISTRYINDEX, chunk);
}

// n passes of `ours` / `lua`, a statement on s, while x counts to a thousand
// and again and s is kept near a million: both fit our 32-bit integers.
// `lua_head` comes first in Lua's chunk.
Program SumLoop(const char* name, const char* procedure, const std::string& ours,
                const std::string& lua, const std::string& lua_head = "") {
    return {
        name,
        procedure,
        {"i = 0", "x = 0", "s = 0", "do while i < n", "i = i + 1", "x = x + 1", "do if x > 1000",
         "x = 0", "end do if", ours, "do if s > 1000000", "s = s - 999983", "end do if", "end do"},
        "local n = ...\n" + lua_head +
            "local i, x, s = 0, 0, 0\nwhile i < n do\ni = i + 1\nx = x + 1\n"
            "if x > 1000 then\nx = 0\nend\n" +
            lua + "\nif s > 1000000 then\ns = s - 999983\nend\nend\nreturn s\n",
        [](Session& s, lua_State* L) { return s.Cell("s") == lua_tointeger(L, -1); }};
}

const Program kIntegerProgram =
    SumLoop("integer", "pint", "s = s + x * 3 - 2", "s = s + x * 3 - 2");

// Quarters below a thousand: exact in our single-precision cells and in
// Lua's doubles.
const Program kRealProgram = {
    "real",
    "preal",
    {"i = 0", "r = 0.5", "do while i < n", "i = i + 1", "r = r * 0.5 + r * 0.5 + 0.25",
     "do if r > 1000", "r = r - 999.5", "end do if", "end do"},
    "local n = ...\nlocal i, r = 0, 0.5\nwhile i < n do\ni = i + 1\nr = r * 0.5 + r * 0.5 + 0.25\n"
    "if r > 1000 then\nr = r - 999.5\nend\nend\nreturn r\n",
    [](Session& s, lua_State* L) {
        return static_cast<double>(s.Real("r")) == lua_tonumber(L, -1);
    }};

const Program kTextProgram = {
    "text",
    "ptext",
    {"i = 0", "u = 'abcdefgh'", "do while i < n", "i = i + 1", "t = 'k' + str(i) + '-' + u",
     "end do"},
    "local n = ...\nlocal i, u, t = 0, 'abcdefgh', ''\nwhile i < n do\ni = i + 1\n"
    "t = 'k' .. i .. '-' .. u\nend\nreturn t\n",
    [](Session& s, lua_State* L) {
        std::size_t len = 0;
        const char* t = lua_tolstring(L, -1, &len);
        return t != nullptr && s.Text("t") == std::string(t, len);
    }};

const Program kCalls = SumLoop("calls", "pcalls", "plus(s, x)", "s = plus(s, x)",
                               "local function plus(a, b) return a + b end\n");

void Integer(benchmark::State& state) {
    RunProgram(state, kIntegerProgram);
}
void Real(benchmark::State& state) {
    RunProgram(state, kRealProgram);
}
void Text(benchmark::State& state) {
    RunProgram(state, kTextProgram);
}
void Calls(benchmark::State& state) {
    RunProgram(state, kCalls);
}

void Settings(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(Compile)->Apply(Settings);
BENCHMARK(Integer)->Apply(Settings);
BENCHMARK(Real)->Apply(Settings);
BENCHMARK(Text)->Apply(Settings);
BENCHMARK(Calls)->Apply(Settings);

}  // namespace
