// What every benchmark that compares with a peer prints beside its figures:
// the machine's load, and ranges over interleaved rounds. On a shared
// machine one run swings by a third or more, so a single ratio says little.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Rounds of each pair: PEL_BENCH_ROUNDS (at least 1), 1 under
// PEL_BENCH_SMOKE, else `fallback` (3 or more is what a range needs).
inline int Rounds(int fallback = 3) {
    if (std::getenv("PEL_BENCH_SMOKE") != nullptr) return 1;
    if (const char* env = std::getenv("PEL_BENCH_ROUNDS")) {
        const int n = std::atoi(env);
        if (n >= 1) return n;
    }
    return fallback;
}

// The load averages of the last 1, 5 and 15 minutes, as the kernel gives
// them ("load 0.52 0.40 0.33"), or "load unknown".
inline std::string Load() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return "load unknown";
    double a = 0, b = 0, c = 0;
    const int n = std::fscanf(f, "%lf %lf %lf", &a, &b, &c);
    std::fclose(f);
    if (n != 3) return "load unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", a, b, c);
    return text;
}

// Puts the load into the context the benchmark library prints above its
// figures; a benchmark file calls it once at start-up:
//   const bool g_load_noted = bench::NoteLoad();
inline bool NoteLoad() {
    benchmark::AddCustomContext("load before the run", Load());
    return true;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The lowest and highest of the per-round ratios ours[i] / peer[i] (rates:
// higher is better for both); {0, 0} when a round lacks a figure.
inline std::pair<double, double> RatioRange(const std::vector<double>& ours,
                                            const std::vector<double>& peer) {
    const std::size_t n = std::min(ours.size(), peer.size());
    double low = 0, high = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (ours[i] <= 0 || peer[i] <= 0) return {0, 0};
        const double r = ours[i] / peer[i];
        low = i == 0 ? r : std::min(low, r);
        high = i == 0 ? r : std::max(high, r);
    }
    return {low, high};
}

// "1.07-1.39x", or "1.07x" when the range is one value; "-" for none.
inline std::string RangeText(std::pair<double, double> range) {
    if (range.first <= 0) return "-";
    char text[48];
    if (range.first == range.second)
        std::snprintf(text, sizeof text, "%.2fx", range.first);
    else
        std::snprintf(text, sizeof text, "%.2f-%.2fx", range.first, range.second);
    return text;
}

}  // namespace bench
