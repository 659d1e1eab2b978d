// STATISTICS' numbers beside GSL on the same 1,000,000 values, in one run:
//
//   describe    DescribeValues (mean, variance, sd, skewness, kurtosis,
//               range) beside gsl_stats_mean + gsl_stats_variance_m +
//               gsl_stats_skew_m_sd + gsl_stats_kurtosis_m_sd + minmax
//   regression  Regress of y on one x (the cross products, the scaled
//               inversion, the residuals) beside gsl_fit_linear
//
// Rounds alternate (ours, GSL, ours, GSL ...); printed: each side's median
// CPU time and the range of the per-round ratios GSL/ours (above 1: we are
// faster). The two sides' results are compared and the run fails when they
// differ beyond rounding.
//
// With PEL_BENCH_SMOKE set the sizes are tiny.
#include <benchmark/benchmark.h>
#include <gsl/gsl_fit.h>
#include <gsl/gsl_statistics_double.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "jobs/stats/statistics.h"
#include "runtime/bench/bench_clock.h"

namespace {

constexpr int kRounds = 7;

std::size_t Size() {
    return std::getenv("PEL_BENCH_SMOKE") != nullptr ? 1000 : 1000000;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Fail(const char* what, double ours, double gsl) {
    std::fprintf(stderr, "statistics bench: %s differs: ours %.17g, GSL %.17g\n", what, ours, gsl);
    std::exit(1);
}
void Same(const char* what, double ours, double gsl) {
    if (std::fabs(ours - gsl) > 1e-9 * std::max(1.0, std::fabs(gsl))) Fail(what, ours, gsl);
}

void Rounds(benchmark::State& state, const char* name, const std::function<double()>& ours,
            const std::function<double()>& gsl) {
    std::vector<double> o, g, ratio;
    for (int r = 0; r < kRounds; ++r) {
        o.push_back(std::max(ours(), 1e-9));
        g.push_back(std::max(gsl(), 1e-9));
        ratio.push_back(g.back() / o.back());
    }
    const double mo = Median(o), mg = Median(g);
    const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
    state.SetIterationTime(mo);
    state.counters["ours_ms"] = mo * 1e3;
    state.counters["gsl_ms"] = mg * 1e3;
    state.counters["gsl/ours_min"] = *low;
    state.counters["gsl/ours_max"] = *high;
    std::printf("%-10s %zu values   ours %8.3f ms   GSL %8.3f ms   GSL/ours %.2f-%.2fx\n", name,
                Size(), mo * 1e3, mg * 1e3, *low, *high);
    std::fflush(stdout);
}

// The CPU seconds `f` takes.
template <typename F>
double Cpu(F f) {
    Stopwatch t;
    f();
    return t.Stop().cpu;
}

struct Data {
    std::vector<double> x, y;
};
const Data& TheData() {
    static const Data d = [] {
        Data d;
        std::mt19937_64 random(46);
        std::normal_distribution<double> normal(100.0, 15.0);
        for (std::size_t i = 0; i < Size(); ++i) {
            d.x.push_back(normal(random));
            d.y.push_back(3.0 + 0.25 * d.x.back() + normal(random) * 0.1);
        }
        return d;
    }();
    return d;
}

void Describe(benchmark::State& state) {
    const Data& d = TheData();
    Descriptive ours;
    double mean = 0, var = 0, skew = 0, kurt = 0, lo = 0, hi = 0;
    for (auto _ : state) {
        Rounds(
            state, "describe",
            [&] {
                return Cpu([&] {
                    ours = DescribeValues(d.x, static_cast<std::int64_t>(d.x.size()));
                    benchmark::DoNotOptimize(ours);
                });
            },
            [&] {
                return Cpu([&] {
                    const std::size_t n = d.x.size();
                    mean = gsl_stats_mean(d.x.data(), 1, n);
                    var = gsl_stats_variance_with_fixed_mean(d.x.data(), 1, n, mean);
                    const double sigma = std::sqrt(var);
                    skew = gsl_stats_skew_m_sd(d.x.data(), 1, n, mean, sigma);
                    kurt = gsl_stats_kurtosis_m_sd(d.x.data(), 1, n, mean, sigma);
                    gsl_stats_minmax(&lo, &hi, d.x.data(), 1, n);
                    benchmark::DoNotOptimize(kurt);
                });
            });
    }
    Same("mean", ours.mean, mean);
    Same("variance", ours.variance, var);
    Same("skewness", ours.skewness, skew);
    Same("kurtosis", ours.kurtosis, kurt);
    Same("range", ours.maximum - ours.minimum, hi - lo);
}

void Regression1(benchmark::State& state) {
    const Data& d = TheData();
    Regression ours;
    double c0 = 0, c1 = 0, cov00 = 0, cov01 = 0, cov11 = 0, sumsq = 0;
    for (auto _ : state) {
        Rounds(
            state, "regression",
            [&] {
                return Cpu([&] {
                    ours = Regress(d.y, {std::span<const double>(d.x)});
                    benchmark::DoNotOptimize(ours);
                });
            },
            [&] {
                return Cpu([&] {
                    gsl_fit_linear(d.x.data(), 1, d.y.data(), 1, d.x.size(), &c0, &c1, &cov00,
                                   &cov01, &cov11, &sumsq);
                    benchmark::DoNotOptimize(sumsq);
                });
            });
    }
    if (ours.singular) Fail("singular", 1, 0);
    Same("constant", ours.coefficients[0], c0);
    Same("slope", ours.coefficients[1], c1);
    // gsl_fit_linear's covariances are s^2 (X'X)^-1: their roots are our errors.
    Same("slope error", ours.errors[1], std::sqrt(cov11));
}

void Settings(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(Describe)->Apply(Settings);
BENCHMARK(Regression1)->Apply(Settings);

}  // namespace
