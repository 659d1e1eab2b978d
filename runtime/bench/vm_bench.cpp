// The bytecode interpreter beside Lua 5.4 on the same three programs, each
// hand-assembled for the interpreter and written in Lua:
//
//   numeric  s := s + i for i = 1 .. 10,000,000 (integers; the sum kept on
//            the operand stack / in a local)
//   array    s := s + a(i) over an array of 1,000,000 reals (value-area
//            cells / a Lua table), the sum a real
//   concat   s := a & b, 100,000 times, two texts of 16 characters into a
//            32-character variable (value-area cells / locals)
//
// Each side runs each program kRepeats times, the two in turn; the best CPU
// time counts (the machine may be shared). Printed: our milliseconds, Lua's,
// the lowest and highest of the repeats' Lua time over ours (above 1: we are
// faster) and the machine's load. The results of both sides are compared.
//
// PEL_VM_BENCH_SCALE multiplies the sizes (default 1); with PEL_BENCH_SMOKE
// set they are a thousandth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "host/base/byte_order.h"
#include "host/bench/bench_rounds.h"
#include "runtime/bench/bench_clock.h"
#include "runtime/core/runtime_state.h"
#include "runtime/tests/service_doubles.h"
#include "runtime/tests/vm_doubles.h"
#include "runtime/vm/vm.h"

namespace {

constexpr int kRepeats = 5;

double Scale() {
    static const double scale = [] {
        if (std::getenv("PEL_BENCH_SMOKE") != nullptr) return 0.001;
        const char* env = std::getenv("PEL_VM_BENCH_SCALE");
        const double v = env ? std::atof(env) : 0.0;
        return v > 0 ? v : 1.0;
    }();
    return scale;
}

std::int32_t Size(double full) {
    return static_cast<std::int32_t>(std::max(1.0, full * Scale()));
}

// Code bytes, assembled by opcode number.
class Bytes {
  public:
    Bytes& Op(std::uint8_t op) {
        b_.push_back(op);
        return *this;
    }
    Bytes& Byte(std::uint8_t v) { return Op(v); }
    Bytes& Word(std::int32_t w) {
        for (int i = 0; i < 4; ++i)
            b_.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i)));
        return *this;
    }
    // for each over a count, the body, next: the loop's code.
    Bytes& Loop(std::int32_t count, const Bytes& body) {
        const auto n = static_cast<std::int32_t>(body.b_.size()) + 5;
        Op(100).Byte(1).Word(-count).Word(n);
        b_.insert(b_.end(), body.b_.begin(), body.b_.end());
        return Op(99).Word(n);
    }
    const std::vector<std::uint8_t>& bytes() const { return b_; }

  private:
    std::vector<std::uint8_t> b_;
};

// A runtime with a value area of `values` words; statements go to the code
// buffer's start.
class Machine {
  public:
    explicit Machine(std::uint32_t values) : rt_(values * 4 + (1u << 20)) {
        MakeWordArea(rt_.arena, 1024, &rt_.symbols);
        MakeWordArea(rt_.arena, values + 1024, &rt_.values);
        MakeWordArea(rt_.arena, 1024, &rt_.code);
        rt_.values.used = values + 16;
        previous_ = RtSetCurrent(&rt_);
    }
    ~Machine() { RtSetCurrent(previous_); }

    void Load(const Bytes& program) {
        std::vector<std::uint8_t> b = program.bytes();
        b.push_back(kOpEnd);
        b.resize((b.size() + 3) / 4 * 4);
        AreaPut(rt_.code, 0, 11);
        for (std::size_t i = 0; i < b.size(); i += 4)
            AreaPut(rt_.code, 1 + i / 4, static_cast<std::int32_t>(le::Get32(&b[i])));
    }
    // Runs the loaded statement; its stack pointer.
    std::uint32_t Run() {
        rt_.statement_pointer = 0;
        rt_.error = 0;
        return VmRun();
    }
    Runtime& rt() { return rt_; }

  private:
    Runtime rt_;
    Runtime* previous_ = nullptr;
};

double Best(const std::vector<double>& t) {
    double best = t[0];
    for (double x : t)
        best = std::min(best, x);
    return best;
}

lua_State* Lua() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        const char* code = R"(
            function numeric(n) local s = 0 for i = 1, n do s = s + i end return s end
            function make_array(n) local a = {} for i = 1, n do a[i] = (i % 7) + 0.5 end return a end
            function array_sum(a, n) local s = 0.0 for i = 1, n do s = s + a[i] end return s end
            function concat(n, a, b) local s for i = 1, n do s = a .. b end return s end
        )";
        if (luaL_dostring(s, code) != LUA_OK)
            std::fprintf(stderr, "lua: %s\n", lua_tostring(s, -1));
        return s;
    }();
    return L;
}

// Calls a global Lua function with the arguments pushed by `push`; its
// seconds. The result stays on the stack.
template <class Push>
double LuaCall(const char* name, int nargs, Push push) {
    lua_State* L = Lua();
    lua_settop(L, 0);
    lua_getglobal(L, name);
    push(L);
    const Stopwatch t0;
    if (lua_pcall(L, nargs, 1, 0) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    return t0.Stop().cpu;
}

// Each side's best time of the repeats, and the lowest and highest of the
// repeats' ratios Lua / ours (the two sides alternate, so a repeat's pair
// met the same load).
void Report(benchmark::State& state, const char* name, const std::vector<double>& our_times,
            const std::vector<double>& lua_times, bool same) {
    std::vector<double> our_rates, lua_rates;
    for (std::size_t i = 0; i < our_times.size() && i < lua_times.size(); ++i) {
        // A tiny run may take less than the clock's tick.
        our_rates.push_back(1 / std::max(our_times[i], 1e-9));
        lua_rates.push_back(1 / std::max(lua_times[i], 1e-9));
    }
    const double ours = std::max(Best(our_times), 1e-9);
    const double lua = std::max(Best(lua_times), 1e-9);
    const auto range = bench::RatioRange(our_rates, lua_rates);
    state.SetIterationTime(ours);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["lua_ms"] = lua * 1e3;
    state.counters["lua/ours_min"] = range.first;
    state.counters["lua/ours_max"] = range.second;
    state.counters["same"] = same ? 1 : 0;
    std::printf("%-8s ours %9.3f ms   Lua 5.4 %9.3f ms   Lua/ours %s   results %s   %s\n", name,
                ours * 1e3, lua * 1e3, bench::RangeText(range).c_str(), same ? "agree" : "DIFFER",
                bench::Load().c_str());
}

void Numeric(benchmark::State& state) {
    const std::int32_t n = Size(10'000'000);
    Machine m(64);
    Bytes p;
    p.Op(25).Word(0).Loop(n, Bytes().Op(97).Byte(1).Op(39));
    m.Load(p);
    for (auto _ : state) {
        std::vector<double> ours, lua;
        std::int32_t sum = 0;
        long long lua_sum = 0;
        for (int r = 0; r < kRepeats; ++r) {
            const Stopwatch t0;
            const std::uint32_t sp = m.Run();
            ours.push_back(t0.Stop().cpu);
            std::uint32_t w = 0;
            m.rt().arena.Get32(sp, &w);
            sum = static_cast<std::int32_t>(w);
            lua.push_back(LuaCall("numeric", 1, [&](lua_State* L) { lua_pushinteger(L, n); }));
            lua_sum = lua_tointeger(Lua(), -1);
        }
        Report(state, "numeric", ours, lua,
               m.rt().error == 0 &&
                   static_cast<std::uint32_t>(sum) == static_cast<std::uint32_t>(lua_sum));
    }
}

void Array(benchmark::State& state) {
    const std::int32_t n = Size(1'000'000);
    Machine m(static_cast<std::uint32_t>(n));
    const std::uint32_t base = 16;  // a(i) is value word base + i - 1
    for (std::int32_t i = 1; i <= n; ++i) {
        const float v = static_cast<float>(i % 7) + 0.5f;
        std::int32_t bits;
        std::memcpy(&bits, &v, 4);
        SetValueWord(base + static_cast<std::uint32_t>(i) - 1, bits);
    }
    Bytes p;
    p.Op(74).Loop(n, Bytes()
                         .Op(25)
                         .Word(static_cast<std::int32_t>(base) - 1)
                         .Op(97)
                         .Byte(1)
                         .Op(39)
                         .Op(61)
                         .Op(41));
    m.Load(p);
    lua_State* L = Lua();
    lua_getglobal(L, "make_array");
    lua_pushinteger(L, n);
    lua_pcall(L, 1, 1, 0);
    const int array = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        std::vector<double> ours, lua;
        double sum = 0, lua_sum = 0;
        for (int r = 0; r < kRepeats; ++r) {
            const Stopwatch t0;
            const std::uint32_t sp = m.Run();
            ours.push_back(t0.Stop().cpu);
            std::memcpy(&sum, m.rt().arena.At(sp, 8), 8);
            lua.push_back(LuaCall("array_sum", 2, [&](lua_State* s) {
                lua_rawgeti(s, LUA_REGISTRYINDEX, array);
                lua_pushinteger(s, n);
            }));
            lua_sum = lua_tonumber(Lua(), -1);
        }
        Report(state, "array", ours, lua, m.rt().error == 0 && sum == lua_sum);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, array);
}

void Concat(benchmark::State& state) {
    const std::int32_t n = Size(100'000);
    Machine m(64);
    const std::string a = "0123456789abcdef", b = "ghijklmnopqrstuv";
    const std::int32_t ia = 16, ib = 20, is = 24;  // 4, 4 and 8 words
    for (int i = 0; i < 4; ++i) {
        SetValueWord(static_cast<std::uint32_t>(ia + i),
                     static_cast<std::int32_t>(le::Get32(a.data() + 4 * i)));
        SetValueWord(static_cast<std::uint32_t>(ib + i),
                     static_cast<std::int32_t>(le::Get32(b.data() + 4 * i)));
    }
    Bytes p;
    p.Loop(n, Bytes()
                  .Op(25)
                  .Word(is)
                  .Op(25)
                  .Word(ia)
                  .Op(58)
                  .Byte(4)
                  .Op(25)
                  .Word(ib)
                  .Op(58)
                  .Byte(4)
                  .Op(123)
                  .Op(101)
                  .Byte(8));
    m.Load(p);
    for (auto _ : state) {
        std::vector<double> ours, lua;
        std::string s, lua_s;
        for (int r = 0; r < kRepeats; ++r) {
            const Stopwatch t0;
            m.Run();
            ours.push_back(t0.Stop().cpu);
            s.assign(reinterpret_cast<const char*>(m.rt().arena.At(m.rt().values.Offset(is), 32)),
                     32);
            lua.push_back(LuaCall("concat", 3, [&](lua_State* L) {
                lua_pushinteger(L, n);
                lua_pushlstring(L, a.data(), a.size());
                lua_pushlstring(L, b.data(), b.size());
            }));
            std::size_t len = 0;
            const char* t = lua_tolstring(Lua(), -1, &len);
            lua_s.assign(t ? t : "", len);
        }
        Report(state, "concat", ours, lua, m.rt().error == 0 && s == lua_s);
    }
}

void Settings(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(Numeric)->Apply(Settings);
BENCHMARK(Array)->Apply(Settings);
BENCHMARK(Concat)->Apply(Settings);

}  // namespace
