// 1,000,000 numbers formatted and parsed through the runtime's formatting
// (FormatNumber with 2 decimals and 12 significant digits; RtTextToReal)
// beside snprintf "%.2f" / strtod and std::to_chars / std::from_chars. The
// values have up to nine integer digits and are formatted with two
// decimals; the texts parsed are the runtime's own. Each line notes how many
// results differ from the runtime's: texts where the runtime rounds its 12
// significant digits and the peers the binary value (a value whose 12th
// digit rounds to a 5, or an exact tie, which the peers round to even);
// numbers that differ in their last bit.
// The lines run in PEL_BENCH_ROUNDS rounds (3 unless given); the rates are
// repeated at the end, the median of the rounds, with the ranges of the
// rounds' ratios to the peers and the machine's load.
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

#include "host/bench/bench_rounds.h"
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

// A line's rates, one a round.
struct Rate {
    std::vector<double> wall;
    std::vector<double> cpu;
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
    if (total.wall > 0 && total.cpu > 0) {
        Rate& r = Rates()[work][who];
        r.wall.push_back(n / total.wall);
        r.cpu.push_back(n / total.cpu);
        r.differ = differ;
    }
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

// Every line once a round, the rounds one after the other, so that ours and
// the peers' meet the same load.
const bool g_registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&)> lines[] = {
        {"FormatRuntime", FormatRuntime}, {"FormatPrintf", FormatPrintf},
        {"FormatToChars", FormatToChars}, {"ParseRuntime", ParseRuntime},
        {"ParseStrtod", ParseStrtod},     {"ParseFromChars", ParseFromChars},
    };
    for (int round = 1; round <= bench::Rounds(); ++round)
        for (const auto& [name, fn] : lines)
            benchmark::RegisterBenchmark(
                (std::string(name) + "/round:" + std::to_string(round)).c_str(), fn)
                ->Apply(Settings);
    return true;
}();

void PrintRates() {
    if (Rates().empty()) return;
    const char* const peers[2][2] = {{"snprintf", "to_chars"}, {"strtod", "from_chars"}};
    for (bool cpu : {false, true}) {
        std::printf(
            "\nnumbers per second of %s (%d numbers), medians of %d rounds; ratios: the lowest and "
            "highest of the rounds\n",
            cpu ? "CPU time" : "wall time", ValueCount(), bench::Rounds());
        std::printf("%-8s %14s %14s %14s %14s %14s %10s %10s\n", "work", "runtime", "peer 1",
                    "peer 2", "runtime/1", "runtime/2", "differ 1", "differ 2");
        int row = 0;
        for (const char* work : {"format", "parse"}) {
            auto& r = Rates()[work];
            auto rates = [&](const char* who) {
                auto it = r.find(who);
                return it == r.end() ? std::vector<double>{}
                       : cpu         ? it->second.cpu
                                     : it->second.wall;
            };
            const std::vector<double> ours = rates("runtime");
            const std::vector<double> p1 = rates(peers[row][0]), p2 = rates(peers[row][1]);
            std::printf("%-8s %14.0f %8s %5.0fk %8s %5.0fk %14s %14s %10ld %10ld\n", work,
                        bench::Median(ours), peers[row][0], bench::Median(p1) / 1000, peers[row][1],
                        bench::Median(p2) / 1000,
                        bench::RangeText(bench::RatioRange(ours, p1)).c_str(),
                        bench::RangeText(bench::RatioRange(ours, p2)).c_str(),
                        r[peers[row][0]].differ, r[peers[row][1]].differ);
            ++row;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string load_before = bench::Load();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRates();
    std::printf("%s before, %s after\n", load_before.c_str(), bench::Load().c_str());
    return 0;
}
