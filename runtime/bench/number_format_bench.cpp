// 1,000,000 numbers formatted and parsed through the runtime's formatting
// (FormatNumber with 2 decimals and 12 significant digits; RtTextToReal)
// beside snprintf "%.2f" / strtod and std::to_chars / std::from_chars. The
// values have up to nine integer digits and are formatted with two
// decimals; the texts parsed are the runtime's own. Each line notes how many
// results differ from the runtime's: texts where the runtime rounds its 12
// significant digits and the peers the binary value (a value whose 12th
// digit rounds to a 5, or an exact tie, which the peers round to even);
// numbers that differ in their last bit.
// The rates are repeated at the end with the ratios to the peers.
//
// PEL_NUMBER_BENCH_VALUES sets another number of values (a tiny run checks
// that the benchmark works).
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/bench/bench_clock.h"
#include "runtime/core/runtime_state.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/output/number_format.h"

namespace {

int ValueCount() {
    static const int n = [] {
        const char* env = std::getenv("PEL_NUMBER_BENCH_VALUES");
        const int v = env ? std::atoi(env) : 0;
        return v > 0 ? v : 1000000;
    }();
    return n;
}

const std::vector<double>& Values() {
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(122);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> v(static_cast<std::size_t>(ValueCount()));
        for (double& x : v)
            x = u(rng) * std::pow(10.0, static_cast<int>(rng() % 10));
        return v;
    }();
    return values;
}

NumberFormat TwoDecimals() {
    NumberFormat f;
    f.decimals = 2;
    f.digits = 12;
    return f;
}

// The runtime's texts of the values, one after another with their lengths.
struct Texts {
    std::string chars;
    std::vector<std::uint32_t> start;
    std::vector<int> length;
};
const Texts& RuntimeTexts() {
    static const Texts t = [] {
        Texts t;
        char buffer[kNumberTextSize];
        const NumberFormat f = TwoDecimals();
        for (double v : Values()) {
            const int n = FormatNumberWith(f, buffer, v);
            t.start.push_back(static_cast<std::uint32_t>(t.chars.size()));
            t.length.push_back(n);
            t.chars.append(buffer, static_cast<std::size_t>(n));
        }
        return t;
    }();
    return t;
}

struct Rate {
    double wall = 0;
    double cpu = 0;
    long differ = 0;
};
std::map<std::string, std::map<std::string, Rate>>& Rates() {
    static std::map<std::string, std::map<std::string, Rate>> rates;
    return rates;
}

// Runs `body` once per iteration: it gives the span it timed and how many
// results differed from the runtime's.
template <class Body>
void TimeEach(benchmark::State& state, const char* work, const char* who, Body body) {
    Span total{0, 0};
    long differ = 0;
    for (auto _ : state) {
        long d = 0;
        const Span t = body(&d);
        state.SetIterationTime(t.wall);
        total.wall += t.wall;
        total.cpu += t.cpu;
        differ = d;
    }
    state.SetItemsProcessed(state.iterations() * ValueCount());
    state.counters["differ"] = static_cast<double>(differ);
    const double n = static_cast<double>(state.iterations()) * ValueCount();
    if (total.wall > 0 && total.cpu > 0)
        Rates()[work][who] = {n / total.wall, n / total.cpu, differ};
}

bool SameText(const Texts& t, std::size_t i, const char* text, int n) {
    return n == t.length[i] &&
           std::memcmp(text, t.chars.data() + t.start[i], static_cast<std::size_t>(n)) == 0;
}

// ---- Formatting ----

void FormatRuntime(benchmark::State& state) {
    const NumberFormat f = TwoDecimals();
    TimeEach(state, "format", "runtime", [&](long*) {
        char buffer[kNumberTextSize];
        const Stopwatch t0;
        for (double v : Values())
            benchmark::DoNotOptimize(FormatNumberWith(f, buffer, v));
        return t0.Stop();
    });
}

void FormatPrintf(benchmark::State& state) {
    const Texts& t = RuntimeTexts();
    TimeEach(state, "format", "snprintf", [&](long* differ) {
        char buffer[64];
        std::vector<int> lengths(Values().size());
        const Stopwatch t0;
        for (std::size_t i = 0; i < Values().size(); ++i)
            lengths[i] = std::snprintf(buffer, sizeof buffer, "%.2f", Values()[i]);
        const Span s = t0.Stop();
        for (std::size_t i = 0; i < Values().size(); ++i) {
            const int n = std::snprintf(buffer, sizeof buffer, "%.2f", Values()[i]);
            *differ += !SameText(t, i, buffer, n);
        }
        return s;
    });
}

void FormatToChars(benchmark::State& state) {
    const Texts& t = RuntimeTexts();
    TimeEach(state, "format", "to_chars", [&](long* differ) {
        char buffer[64];
        const Stopwatch t0;
        for (double v : Values())
            benchmark::DoNotOptimize(
                std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2));
        const Span s = t0.Stop();
        for (std::size_t i = 0; i < Values().size(); ++i) {
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, Values()[i],
                                         std::chars_format::fixed, 2);
            *differ += !SameText(t, i, buffer, static_cast<int>(r.ptr - buffer));
        }
        return s;
    });
}

// ---- Parsing ----

void ParseRuntime(benchmark::State& state) {
    const Texts& t = RuntimeTexts();
    Runtime rt(1 << 12);  // RtTextToReal leaves its status words in a runtime
    Runtime* before = RtSetCurrent(&rt);
    TimeEach(state, "parse", "runtime", [&](long*) {
        const Stopwatch t0;
        for (std::size_t i = 0; i < t.start.size(); ++i)
            benchmark::DoNotOptimize(RtTextToReal(t.chars.data() + t.start[i], t.length[i]));
        return t0.Stop();
    });
    RtSetCurrent(before);
}

// The runtime's number of text i, for comparing.
double RuntimeNumber(const Texts& t, std::size_t i) {
    return RtTextToReal(t.chars.data() + t.start[i], t.length[i]);
}

void ParseStrtod(benchmark::State& state) {
    const Texts& t = RuntimeTexts();
    Runtime rt(1 << 12);
    Runtime* before = RtSetCurrent(&rt);
    TimeEach(state, "parse", "strtod", [&](long* differ) {
        // strtod needs an end: each text with its NUL.
        std::vector<std::string> texts(t.start.size());
        for (std::size_t i = 0; i < t.start.size(); ++i)
            texts[i].assign(t.chars, t.start[i], static_cast<std::size_t>(t.length[i]));
        const Stopwatch t0;
        for (const std::string& s : texts)
            benchmark::DoNotOptimize(std::strtod(s.c_str(), nullptr));
        const Span sp = t0.Stop();
        for (std::size_t i = 0; i < texts.size(); ++i)
            *differ += std::strtod(texts[i].c_str(), nullptr) != RuntimeNumber(t, i);
        return sp;
    });
    RtSetCurrent(before);
}

void ParseFromChars(benchmark::State& state) {
    const Texts& t = RuntimeTexts();
    Runtime rt(1 << 12);
    Runtime* before = RtSetCurrent(&rt);
    TimeEach(state, "parse", "from_chars", [&](long* differ) {
        const char* base = t.chars.data();
        const Stopwatch t0;
        for (std::size_t i = 0; i < t.start.size(); ++i) {
            double v;
            std::from_chars(base + t.start[i], base + t.start[i] + t.length[i], v);
            benchmark::DoNotOptimize(v);
        }
        const Span sp = t0.Stop();
        for (std::size_t i = 0; i < t.start.size(); ++i) {
            double v = 0;
            std::from_chars(base + t.start[i], base + t.start[i] + t.length[i], v);
            *differ += v != RuntimeNumber(t, i);
        }
        return sp;
    });
    RtSetCurrent(before);
}

void Settings(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(FormatRuntime)->Apply(Settings);
BENCHMARK(FormatPrintf)->Apply(Settings);
BENCHMARK(FormatToChars)->Apply(Settings);
BENCHMARK(ParseRuntime)->Apply(Settings);
BENCHMARK(ParseStrtod)->Apply(Settings);
BENCHMARK(ParseFromChars)->Apply(Settings);

void PrintRates() {
    if (Rates().empty()) return;
    const char* const peers[2][2] = {{"snprintf", "to_chars"}, {"strtod", "from_chars"}};
    for (bool cpu : {false, true}) {
        std::printf("\nnumbers per second of %s (%d numbers)\n", cpu ? "CPU time" : "wall time",
                    ValueCount());
        std::printf("%-8s %14s %14s %14s %14s %14s %10s %10s\n", "work", "runtime", "peer 1",
                    "peer 2", "runtime/1", "runtime/2", "differ 1", "differ 2");
        int row = 0;
        for (const char* work : {"format", "parse"}) {
            auto& r = Rates()[work];
            auto rate = [&](const char* who) {
                auto it = r.find(who);
                return it == r.end() ? 0.0 : cpu ? it->second.cpu : it->second.wall;
            };
            const double ours = rate("runtime");
            const double p1 = rate(peers[row][0]), p2 = rate(peers[row][1]);
            std::printf("%-8s %14.0f %8s %5.0fk %8s %5.0fk %14.3f %14.3f %10ld %10ld\n", work, ours,
                        peers[row][0], p1 / 1000, peers[row][1], p2 / 1000, p1 > 0 ? ours / p1 : 0,
                        p2 > 0 ? ours / p2 : 0, r[peers[row][0]].differ, r[peers[row][1]].differ);
            ++row;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRates();
    return 0;
}
