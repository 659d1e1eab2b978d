// The simulation's time tables against hand-worked values, and the equation
// solver on systems with known roots and beside GSL's hybrid solver
// (jobs/tests/gsl_roots.h) on the same systems.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "jobs/simulation/solver.h"
#include "jobs/simulation/time_tables.h"
#include "jobs/tests/gsl_roots.h"

namespace {

using gslroots::GslRoot;
using gslroots::Problem;
using gslroots::Problems;

int Solve(const Problem& p, std::vector<float>* x) {
    x->assign(p.start.begin(), p.start.end());
    return SolveIterate(p.n, kSolveIterations, *x, kSolveTolerance, kSolveDigits,
                        [&](std::span<const float> v, int i, int) {
                            const std::vector<double> d(v.begin(), v.end());
                            return p.f(d, i);
                        });
}

TEST(Solver, RootsAgreeWithGslHybrid) {
    // Powell's singular Jacobian slows the elimination to a linear pace: the
    // limit ends it near the root.
    for (const Problem& p : Problems()) {
        const bool singular = p.name == "Powell singular";
        std::vector<float> x;
        const int k = Solve(p, &x);
        if (singular)
            EXPECT_EQ(k, 0) << p.name;
        else
            EXPECT_GE(k, 1) << p.name << " not solved";
        const std::vector<double> want = GslRoot(p);
        for (int i = 0; i < p.n; ++i)
            EXPECT_NEAR(x[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)],
                        singular ? 1e-3 : 1e-4)
                << p.name << " x" << i + 1;
    }
    std::vector<float> x;
    Solve(Problems()[1], &x);
    EXPECT_NEAR(x[0], std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(x[1], std::sqrt(2.0), 1e-5);
}

TEST(Solver, SolvedAtOnceUnsolvableAndZeroDerivatives) {
    Problem solved = Problems()[0];
    solved.start = {1, 2};  // the root
    std::vector<float> x;
    EXPECT_EQ(Solve(solved, &x), 1);
    EXPECT_EQ(x, (std::vector<float>{1, 2}));

    // No variable in the second equation: its derivative is 0.
    const Problem flat{"no variable", 2, {1, 1}, [](std::span<const double> v, int i) {
                           return i == 1 ? v[0] + v[1] - 3 : 1.0;
                       }};
    EXPECT_EQ(Solve(flat, &x), -1);
    const Problem first_flat{"no variable first", 2, {1, 1}, [](std::span<const double> v, int i) {
                                 return i == 1 ? 5.0 : v[0] - v[1];
                             }};
    EXPECT_EQ(Solve(first_flat, &x), -1);

    // x^2 + 1 = 0 has no real root: the limit (or a vanishing derivative)
    // ends it, never a hang.
    const Problem none{
        "no root", 1, {0.5}, [](std::span<const double> v, int) { return v[0] * v[0] + 1; }};
    EXPECT_LE(Solve(none, &x), 0);
}

// Rows {10, 100} at 0, {20, 200} at 1, {40, 400} at 3.
TEST(TimeTables, RateInterpolatesAndExtrapolates) {
    const std::vector<float> table = {10, 100, 20, 200, 40, 400};
    const std::vector<float> axis = {0, 1, 3};
    struct Case {
        double time;
        float a, b;
    };
    const Case cases[] = {
        {1, 20, 200},                                // on a breakpoint: the row
        {0, 10, 100},   {3, 40, 400}, {2, 30, 300},  // between 1 and 3
        {0.5, 15, 150}, {-1, 0, 0},                  // before the first: the first two rows' line
        {4, 50, 500},                                // after the last: the last two rows' line
    };
    for (const Case& c : cases) {
        std::vector<float> out(2, -1);
        SimRateStep(table, axis, c.time, 2, out);
        EXPECT_FLOAT_EQ(out[0], c.a) << c.time;
        EXPECT_FLOAT_EQ(out[1], c.b) << c.time;
    }
    // One breakpoint: its row at every time (nothing read past the axis).
    std::vector<float> out(2, -1);
    SimRateStep(std::span<const float>(table).first(2), std::span<const float>(axis).first(1), 5.0,
                2, out);
    EXPECT_EQ(out, (std::vector<float>{10, 100}));
    // The last two breakpoints at one time: the later row, no division by
    // zero.
    const std::vector<float> twice = {0, 1, 1};
    SimRateStep(table, twice, 2.0, 2, out);
    EXPECT_EQ(out, (std::vector<float>{40, 400}));
}

TEST(TimeTables, LevelStoresTheRowsWithinHalfAStep) {
    std::vector<float> table(8, 0);
    const std::vector<float> axis = {0, 0.5, 1, 2};
    const std::vector<float> v = {7, 8};
    EXPECT_EQ(SimLevelStep(table, axis, v, 0.75, 0.5, 2), 2);  // 0.5 and 1 lie within 0.25
    EXPECT_EQ(table, (std::vector<float>{0, 0, 7, 8, 7, 8, 0, 0}));
    EXPECT_EQ(SimLevelStep(table, axis, v, 1.6, 0.5, 2), 0);
}

}  // namespace
