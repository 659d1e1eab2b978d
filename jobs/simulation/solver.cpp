/*
 * Solves n simultaneous equations by eliminating one variable per equation and repeating the whole
 * elimination until the values settle. Within an iteration SolveIterate evaluates each equation
 * with the earlier rows already applied, estimates its slopes by small shifts sized by Step, and
 * turns it into a Row. BackSubstitute recomputes the eliminated variables from those rows whenever
 * a free one moves. The caller's x is the working storage throughout, so the equation callback
 * sees every trial value.
 */
#include "jobs/simulation/solver.h"

#include <algorithm>
#include <cmath>

namespace solver {
namespace {

constexpr double kRelativeStep = 0.001;
constexpr double kSmallValue = 0.0005;
constexpr double kMinimumStep = kSmallValue / 50.0;  // 1e-5
constexpr double kLastPivotLimit = 1e-5;
constexpr int kStreak = 3;

// Row r (from 0) of the elimination: its pivot, the variables it is
// expressed in with their coefficients, and its constant.
struct Row {
    int pivot = 0;
    // Variables still free when the row was made, each matched by position with its coefficient;
    // the last row has none.
    std::vector<int> others;
    std::vector<double> coefficients;
    double constant = 0.0;
};

// Rows m - 1 down to 0 give their pivots from the variables after them.
void BackSubstitute(int m, const std::vector<Row>& rows, std::vector<float>& x) {
    // Downward order matters: a row may refer to pivots of later rows, which must have their new
    // values first.
    for (int r = m - 1; r >= 0; --r) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        double v = row.constant;
        for (std::size_t k = 0; k < row.others.size(); ++k)
            v += row.coefficients[k] * x[static_cast<std::size_t>(row.others[k])];
        x[static_cast<std::size_t>(row.pivot)] = static_cast<float>(v);
    }
}

// For x = 2 and a largest residual of 1 the step is 0.002. If the residual is only 0.0001, that
// cap falls below 2 x 0.0005, and the step becomes 2 x 1e-5 = 0.00002.
double Step(float value, double largest_residual) {
    const double a = std::fabs(static_cast<double>(value));
    double h = a < kSmallValue ? kMinimumStep : a * kRelativeStep;
    h = std::min(largest_residual, h);
    if (a * kSmallValue > h) h = a * kMinimumStep;
    return h;
}

}  // namespace
}  // namespace solver

int SolveIterate(int n, int limit, std::vector<float>& x, double tolerance, int digits,
                 const EquationFunction& equation) {
    using solver::Row;
    if (n <= 0 || static_cast<int>(x.size()) < n) return 0;
    const double relative = std::pow(10.0, -digits);
    std::vector<Row> rows(static_cast<std::size_t>(n));
    std::vector<float> previous(x.begin(), x.begin() + n);
    std::vector<double> d(static_cast<std::size_t>(n));
    int streak = 0;
    for (int k = 1; k <= limit; ++k) {
        double largest = 0.0;
        int small = 0;
        std::vector<int> free(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            free[static_cast<std::size_t>(j)] = j;
        for (int i = 0; i < n; ++i) {
            if (i > 0) solver::BackSubstitute(i, rows, x);
            const double f =
                equation(std::span<const float>(x.data(), static_cast<std::size_t>(n)), i + 1, k);
            largest = std::max(largest, std::fabs(f));
            // The count can reach n only at the last equation, so one iteration must find every
            // residual small.
            if (std::fabs(f) < tolerance && ++small == n) return k;
            for (const int j : free) {
                const auto uj = static_cast<std::size_t>(j);
                const float saved = x[uj];
                const double h = solver::Step(saved, largest);
                x[uj] = static_cast<float>(saved + h);
                // The eliminated variables follow the shift, so the slope measured includes their
                // reaction through the earlier rows.
                if (i > 0) solver::BackSubstitute(i, rows, x);
                const double g = equation(
                    std::span<const float>(x.data(), static_cast<std::size_t>(n)), i + 1, k);
                // The step can be 0 when x and the residuals so far are 0. An unchanged residual
                // then meets the first test, which avoids dividing by 0.
                d[uj] = std::fabs(g - f - h) <= tolerance ? 1.0 : (g - f) / h;
                x[uj] = saved;
            }
            if (i > 0) solver::BackSubstitute(i, rows, x);
            Row& row = rows[static_cast<std::size_t>(i)];
            int pivot = free.front();
            for (const int j : free)
                if (std::fabs(d[static_cast<std::size_t>(j)]) >=
                    std::fabs(d[static_cast<std::size_t>(pivot)]))
                    pivot = j;
            const double dp = d[static_cast<std::size_t>(pivot)];
            // Earlier rows refuse only an exact 0, since their pivot is the largest slope on
            // offer; the last row has one candidate and a firmer limit.
            if (i < n - 1 ? dp == 0.0 : std::fabs(dp) < solver::kLastPivotLimit) return -1;
            row.pivot = pivot;
            row.others.clear();
            row.coefficients.clear();
            double constant = 0.0;
            for (const int j : free) {
                if (j == pivot) continue;
                const auto uj = static_cast<std::size_t>(j);
                row.others.push_back(j);
                row.coefficients.push_back(-d[uj] / dp);
                constant += static_cast<double>(x[uj]) * d[uj];
            }
            // Solves the linearized equation for the pivot. For 2a + b - 5 at a = b = 1, f is -2
            // and the slopes are 2 and 1: the coefficient of b is -0.5 and the constant (1 + 2) /
            // 2 + 1 = 2.5, so a = 2.5 - 0.5b.
            row.constant = (constant - f) / dp + x[static_cast<std::size_t>(pivot)];
            std::erase(free, pivot);
        }
        x[static_cast<std::size_t>(rows.back().pivot)] = static_cast<float>(rows.back().constant);
        if (n > 1) solver::BackSubstitute(n - 1, rows, x);
        if (k >= 2) {
            bool still = true;
            for (int j = 0; j < n && still; ++j) {
                const auto uj = static_cast<std::size_t>(j);
                still = std::fabs(static_cast<double>(x[uj]) - previous[uj]) <=
                        std::fabs(static_cast<double>(x[uj])) * relative;
            }
            // A change restarts the count at 1, as the new values may begin a run. Counting starts
            // in iteration 2, so iteration 4 is the earliest that can end here.
            streak = still ? streak + 1 : 1;
            if (streak >= solver::kStreak) return k;
        }
        std::copy(x.begin(), x.begin() + n, previous.begin());
    }
    return 0;
}
