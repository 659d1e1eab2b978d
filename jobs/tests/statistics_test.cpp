// STATISTICS typed into the real command loop, its values taken from the
// result variable (INTO) and compared with GSL's on the same data.
#include <gtest/gtest.h>

#include <gsl/gsl_linalg.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_statistics_double.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/stats/statistics.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

constexpr std::int32_t kMissing = 2;  // a raw single of 1 to 4: a missing value

// Each test gets a freshly typed program, so data, results and matrices don't carry over between
// tests. Reference values come from GSL or from arithmetic simple enough to check by hand.
class Statistics : public jobtest::RunFixture {
  protected:
    // The base set-up comes first because typing the program needs its runtime. The executor and
    // the label hook are in place before a test types its first statistics command.
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kStatistics)] = JobStatistics;
        ExecutorCalls.WriteSetElementLabel = WriteSetElementLabelValue;
        Type(kProgram);
    }
    // The executor table and the hooks live outside the fixture, so they are reset here; otherwise
    // later tests in the same binary would still reach JobStatistics. Assigning a default
    // ExecutorHooks clears every hook, not just the one set above.
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kStatistics)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    std::uint32_t Var(const char* name) { return Find(name, kRefVariable); }
    // Values into a real variable's first cells (NAN: missing).
    void Fill(const char* name, const std::vector<double>& values) {
        // Cells are written in storage order from 0, and those past the end of `values` keep their
        // old contents. A NAN goes in as the raw missing code and bypasses SetReal; other numbers
        // are narrowed to single, so a reference must use the narrowed value too.
        const std::uint32_t v = Var(name);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (std::isnan(values[i]))
                Cell(v, static_cast<int>(i)) = kMissing;
            else
                SetReal(v, static_cast<float>(values[i]), static_cast<int>(i));
        }
    }
    // Puts a marker no test expects as a result into the first 64 of r's 2 x 40 = 80 cells. A cell
    // that still holds -999 after a command was not written by it; the longest result compared is
    // 25 values.
    void ClearResults() {
        for (int i = 0; i < 64; ++i)
            SetReal(Var("r"), -999.0f, i);
    }
    std::vector<double> Results(int n) {
        std::vector<double> out;
        for (int i = 0; i < n; ++i)
            out.push_back(Real(Var("r"), i));
        return out;
    }
    // The screen is cleared first, so the returned text can be searched without matching output of
    // an earlier command.
    std::string Run(const std::string& line) {
        ClearScreen();
        Enter(line);
        return Screen();
    }

    // The first subscript varies fastest in storage: g(grp, obs) keeps group 1 in the even cells
    // and group 2 in the odd ones, and a(rw, cl) has row i, column j at i + 3j. The tests' cell
    // arithmetic depends on these set sizes.
    static inline const std::vector<std::string> kProgram = {
        "define set",   "   obs(40)", "   grp(2)",       "   rw(3)",       "   cl(3)",
        "   two(2)",    "end",        "define variable", "   x(obs)",      "   y(obs)",
        "   z(obs)",    "   w(obs)",  "   u(obs)",       "   g(grp, obs)", "   r(two, obs)",
        "   a(rw, cl)", "   b(rw)",   "   bb(rw, two)",  "   sq(rw, two)", "   vec(rw)",
        "end",
    };
};

// Close within a relative 2e-6 (the results are stored single).
void Near(const std::vector<double>& got, const std::vector<double>& want,
          const std::string& what) {
    // A size mismatch leaves this function before the loop can index past `got`, but the calling
    // test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    // The tolerance is relative above 1 and absolute below it: a wanted 500 allows 0.001, a wanted
    // 0.01 allows 2e-6.
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 2e-6 * std::max(1.0, std::fabs(want[i])))
            << what << ": value " << i;
}

// N, missing, n, mean, population variance, sample sd, sigma, skewness,
// excess kurtosis (GSL's, given the population sigma), range, min, max.
std::vector<double> GslDescriptive(std::vector<double> all) {
    // The length of the returned list is part of the expectation: 3 values when all are missing, 4
    // when one is present, otherwise 12.
    std::vector<double> v;
    for (const double x : all)
        if (!std::isnan(x)) v.push_back(x);
    const double n = static_cast<double>(v.size());
    std::vector<double> out = {static_cast<double>(all.size()), all.size() - n, n};
    if (v.empty()) return out;
    const double m = gsl_stats_mean(v.data(), 1, v.size());
    out.push_back(m);
    if (v.size() < 2) return out;
    // This variance divides by n, while gsl_stats_sd_m below divides by n - 1. For 2, 4, 4, 4, 5,
    // 5, 7, 9 the squared deviations from 5 add up to 32: variance 32 / 8 = 4, sigma 2, sample sd
    // sqrt(32 / 7) = 2.138.
    const double var = gsl_stats_variance_with_fixed_mean(v.data(), 1, v.size(), m);
    const double sigma = std::sqrt(var);
    double lo = 0, hi = 0;
    gsl_stats_minmax(&lo, &hi, v.data(), 1, v.size());
    // Skewness and kurtosis divide by sigma, so constant data would give NaN; the expected value
    // is 0 for both.
    const bool flat = sigma == 0.0;
    out.insert(out.end(), {var, gsl_stats_sd_m(v.data(), 1, v.size(), m), sigma,
                           flat ? 0.0 : gsl_stats_skew_m_sd(v.data(), 1, v.size(), m, sigma),
                           flat ? 0.0 : gsl_stats_kurtosis_m_sd(v.data(), 1, v.size(), m, sigma),
                           hi - lo, lo, hi});
    return out;
}

TEST_F(Statistics, DescriptiveValuesMatchGsl) {
    std::mt19937 random(3);
    std::normal_distribution<double> normal(50.0, 12.0);
    std::vector<double> skewed(40);
    // The cast to single makes GSL work on exactly the numbers the variable's cells will hold.
    for (double& x : skewed)
        x = static_cast<float>(std::round(std::exp(normal(random) / 20.0) * 100.0) / 100.0);
    std::vector<double> gappy = skewed;
    // Gaps near the start, in the middle and in the very last cell: N 40, missing 3, n 37.
    gappy[3] = gappy[17] = gappy[39] = NAN;
    std::vector<double> textbook = {2, 4, 4, 4, 5, 5, 7, 9};
    textbook.resize(40, NAN);
    std::vector<double> one(40, NAN), none(40, NAN), flat(40, 6.5);
    one[12] = 3.25;
    struct Case {
        const char* what;
        std::vector<double> data;
    };
    const Case cases[] = {
        {"lognormal", skewed}, {"missing values", gappy}, {"mean 5, sigma 2", textbook},
        {"one value", one},    {"no value", none},        {"constant", flat}};
    for (const Case& c : cases) {
        Fill("x", c.data);
        // Needed for each case, since a shorter result after a longer one would otherwise find old
        // values where the check below wants -999.
        ClearResults();
        Type({"statistics describe (x) into r"});
        const std::vector<double> want = GslDescriptive(c.data);
        Near(Results(static_cast<int>(want.size())), want, c.what);
        // Nothing past what the data allow.
        EXPECT_EQ(Real(Var("r"), static_cast<int>(want.size())), -999.0f) << c.what;
    }
    EXPECT_NEAR(GslDescriptive(textbook)[6], 2.0, 1e-12) << "the reference's own check";
}

TEST_F(Statistics, DescriptiveTablePerOuterElementAndItsLines) {
    const std::uint32_t g = Var("g");
    for (int i = 0; i < 40; ++i) {
        SetReal(g, static_cast<float>(i), 2 * i);              // group 1: 0 .. 39
        SetReal(g, static_cast<float>(2 * i + 1), 2 * i + 1);  // group 2: 1, 3, .. 79
    }
    // Each group's table takes 12 cells of r, so group 2 starts at cell 12. Offset 3 is the mean,
    // (0 + 39) / 2 = 19.5 and (1 + 79) / 2 = 40, and offset 9 the range, 79 - 1 = 78.
    ClearResults();
    const std::string screen = Run("statistics describe (g) into r");
    // Leaving off the first letter matches both "Error" and "error".
    EXPECT_EQ(screen.find("rror"), std::string::npos) << screen;
    EXPECT_FLOAT_EQ(Real(Var("r"), 3), 19.5f);
    EXPECT_FLOAT_EQ(Real(Var("r"), 12 + 3), 40.0f) << "the second table is group 2's";
    EXPECT_FLOAT_EQ(Real(Var("r"), 12 + 9), 78.0f);
    for (const char* line : {"Number of elements", "Mean", "Kurtosis", "Maximum", "GRP(2)"})
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    // "Mean" and 32 blanks make the 36 of the label; 15 blanks and "40.00" make the 20 of the
    // value.
    EXPECT_NE(screen.find("Mean" + std::string(32 + 15, ' ') + "40.00\n"), std::string::npos)
        << "a label of 36, the value in 20 with the variable's 2 decimals\n"
        << screen;
}

TEST_F(Statistics, RegressionMatchesGslMultifit) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<double> x1(40), x2(40), y(40);
    // x1 is a multiple of 0.25 and x2 a whole number from -5 to 5, so both are exact in single as
    // well, and the two fits see the same data.
    for (int i = 0; i < 40; ++i) {
        x1[i] = i % 7 + 0.25 * i;
        x2[i] = (i * 13) % 11 - 5;
        y[i] = std::round((1.5 + 2.0 * x1[i] - 3.0 * x2[i] + noise(random)) * 64) /
               64;  // exact in single
    }
    Fill("y", y);
    Fill("x", x1);
    Fill("z", x2);
    ClearResults();
    Type({"statistics regression (y, x, z) into r"});
    // The command adds the constant term itself; GSL needs it spelled out as a first column of
    // ones.
    gsl_matrix* X = gsl_matrix_alloc(40, 3);
    gsl_vector* Y = gsl_vector_alloc(40);
    for (int i = 0; i < 40; ++i) {
        gsl_matrix_set(X, i, 0, 1.0);
        gsl_matrix_set(X, i, 1, static_cast<float>(x1[i]));
        gsl_matrix_set(X, i, 2, static_cast<float>(x2[i]));
        gsl_vector_set(Y, i, static_cast<float>(y[i]));
    }
    gsl_vector* c = gsl_vector_alloc(3);
    gsl_matrix* cov = gsl_matrix_alloc(3, 3);
    double chisq = 0;
    gsl_multifit_linear_workspace* work = gsl_multifit_linear_alloc(40, 3);
    gsl_multifit_linear(X, Y, c, cov, &chisq, work);
    const double tss = gsl_stats_tss(Y->data, 1, 40);
    std::vector<double> want;
    for (int j = 0; j < 3; ++j)
        want.push_back(gsl_vector_get(c, j));
    // Standard errors are the roots of the covariance diagonal, and the t ratios after them are
    // coefficient over standard error. With R squared, s and the count that makes 3 + 3 + 3 + 3 =
    // 12 values.
    for (int j = 0; j < 3; ++j)
        want.push_back(std::sqrt(gsl_matrix_get(cov, j, j)));
    for (int j = 0; j < 3; ++j)
        want.push_back(want[j] / want[3 + j]);
    // 37 is 40 observations less 3 fitted coefficients.
    want.insert(want.end(), {1.0 - chisq / tss, std::sqrt(chisq / 37.0), 40.0});
    gsl_multifit_linear_free(work);
    gsl_matrix_free(cov);
    gsl_vector_free(c);
    gsl_vector_free(Y);
    gsl_matrix_free(X);
    Near(Results(12), want, "y on x and z");

    // An exact fit gives the true coefficients and s = 0.
    std::vector<double> exact(40);
    for (int i = 0; i < 40; ++i)
        exact[i] = 3.0 + 0.5 * x1[i];
    Fill("y", exact);
    ClearResults();
    Type({"statistics regression (y, x) into r"});
    EXPECT_NEAR(Real(Var("r"), 0), 3.0, 1e-5);
    EXPECT_NEAR(Real(Var("r"), 1), 0.5, 1e-6);
    // With two coefficients the groups shrink: coefficients at 0 and 1, standard errors at 2 and
    // 3, t ratios at 4 and 5, so R squared moves from 9 to 6 and s from 10 to 7.
    EXPECT_NEAR(Real(Var("r"), 6), 1.0, 1e-6) << "R squared";
    EXPECT_NEAR(Real(Var("r"), 7), 0.0, 1e-5) << "s";

    // Two identical regressors: message 42, nothing stored, no error.
    Fill("w", x1);
    // The exact fit left its results in r; without this the -999 check below could not show that
    // nothing was stored.
    ClearResults();
    const std::string screen = Run("statistics regression (y, x, w) into r");
    EXPECT_NE(screen.find("singular"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("rror"), std::string::npos) << screen;
    EXPECT_EQ(Real(Var("r"), 0), -999.0f);
}

TEST_F(Statistics, CorrelationMatchesGslAndFitsTheLine) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::vector<double>> cols(5, std::vector<double>(40));
    for (int i = 0; i < 40; ++i) {
        cols[0][i] = u(random);
        cols[1][i] = static_cast<float>(cols[0][i] * 2 + u(random) * 0.3);
        cols[2][i] = u(random);
        cols[3][i] = static_cast<float>(-cols[0][i]);  // perfectly correlated: no inversion needed
        cols[4][i] = static_cast<float>(cols[2][i] + cols[1][i]);
    }
    const char* names[] = {"x", "y", "z", "w", "u"};
    for (int k = 0; k < 5; ++k)
        Fill(names[k], cols[k]);
    // Fill narrowed its own copies; the reference columns are narrowed here so that GSL correlates
    // the same numbers.
    for (auto& c : cols)
        for (double& v : c)
            v = static_cast<float>(v);
    ClearResults();
    Rt().out.page_width = 40;
    const std::string narrow = Run("statistics correlation (x, y, z, w, u) into r");
    // The matrix is symmetric, so it doesn't matter whether r is read by rows or by columns.
    std::vector<double> want;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            want.push_back(gsl_stats_correlation(cols[i].data(), 1, cols[j].data(), 1, 40));
    Near(Results(25), want, "correlations");
    // (40 - 7) / 8 = 4 columns a block: two blocks.
    EXPECT_NE(narrow.find("              X       Y       Z       W\n"), std::string::npos)
        << narrow;
    EXPECT_NE(narrow.find("              U\n"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("W        -1.000"), std::string::npos) << narrow;
    // (132 - 7) / 8 = 15 columns a block, so all five fit on one heading line.
    Rt().out.page_width = 132;
    const std::string wide = Run("statistics correlation (x, y, z, w, u) into r");
    EXPECT_NE(wide.find("              X       Y       Z       W       U\n"), std::string::npos)
        << wide;
}

TEST_F(Statistics, MatrixSolveAndInverse) {
    // a = [[4, 7, 2], [2, 6, 1], [1, 1, 5]] (row i, column j at i + 3j).
    const double a[3][3] = {{4, 7, 2}, {2, 6, 1}, {1, 1, 5}};
    // Puts the original matrix back; INVERT overwrites a with its inverse, so the later solve
    // needs a reload.
    const auto load = [&] {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                SetReal(Var("a"), static_cast<float>(a[i][j]), i + 3 * j);
    };
    load();
    Fill("b", {1, 2, 3});
    Type({"statistics solve (a, b)"});
    gsl_matrix* m = gsl_matrix_alloc(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            gsl_matrix_set(m, i, j, a[i][j]);
    gsl_permutation* p = gsl_permutation_alloc(3);
    int sign = 0;
    // The factors replace m, and both the solve and the inverse below work from them and the
    // permutation.
    gsl_linalg_LU_decomp(m, p, &sign);
    gsl_vector* rhs = gsl_vector_alloc(3);
    gsl_vector* sol = gsl_vector_alloc(3);
    for (int i = 0; i < 3; ++i)
        gsl_vector_set(rhs, i, i + 1.0);
    gsl_linalg_LU_solve(m, p, rhs, sol);
    gsl_matrix* inv = gsl_matrix_alloc(3, 3);
    gsl_linalg_LU_invert(m, p, inv);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Real(Var("b"), i), gsl_vector_get(sol, i), 1e-6) << i;
    // This compares with the inverse of the original matrix, so it also requires that the solve
    // above left a unchanged.
    Type({"statistics invert (a)"});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(Real(Var("a"), i + 3 * j), gsl_matrix_get(inv, i, j), 1e-6) << i << j;
    gsl_matrix_free(inv);
    gsl_vector_free(sol);
    gsl_vector_free(rhs);
    gsl_permutation_free(p);
    gsl_matrix_free(m);

    // Two right-hand sides at once.
    load();
    // Right-hand sides built from a's own columns make the answers known: a times e1 is column 1,
    // and a times 2 e3 is twice column 3. The second side starts at cell 3.
    for (int i = 0; i < 3; ++i) {
        SetReal(Var("bb"), static_cast<float>(a[i][0]), i);          // solution e1
        SetReal(Var("bb"), static_cast<float>(a[i][2] * 2), i + 3);  // solution 2 e3
    }
    Type({"statistics solve (a, bb)"});
    const float e[6] = {1, 0, 0, 0, 0, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(Real(Var("bb"), i), e[i], 1e-6) << i;

    struct Failure {
        const char* line;
        const char* error;
    };
    // Makes the matrix singular for the first failure. The other two fail on shape: vec has one
    // dimension, and sq is 3 by 2.
    for (int i = 0; i < 3; ++i)
        SetReal(Var("a"), static_cast<float>(a[i][0] * 2), i + 6);  // column 3 = 2 x column 1
    const Failure failures[] = {{"statistics invert (a)", "549"},
                                {"statistics invert (vec)", "547"},
                                {"statistics invert (sq)", "548"}};
    for (const Failure& f : failures)
        EXPECT_NE(Run(f.line).find(f.error), std::string::npos) << f.line << "\n" << Screen();
}

TEST(StatisticsNumbers, GaussJordanInvertsWithRowExchanges) {
    // A zero first pivot needs the row exchange; the inverse comes out in
    // the original columns.
    std::vector<double> a = {0, 1, 2, 1, 0, 3, 4, -3, 8};
    std::vector<double> b = {1, 2, 3};
    // GaussJordan works in place, leaving the inverse in a and the solution in b, so the checks
    // need the untouched matrix. It is stored by rows here, i * 3 + j, unlike the variable a in
    // the test above.
    const std::vector<double> original = a;
    ASSERT_TRUE(GaussJordan(a, 3, b, 1));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Original times inverse must be the identity; columns left in exchanged order would
            // show up here.
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += original[i * 3 + k] * a[k * 3 + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << j;
        }
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int k = 0; k < 3; ++k)
            s += original[i * 3 + k] * b[k];
        EXPECT_NEAR(s, i + 1.0, 1e-12);
    }
    // An all-zero matrix has no pivot to exchange in, so the result is false. The empty vector
    // with a count of 0 asks for an inversion without right-hand sides.
    std::vector<double> zero(4, 0.0), none;
    EXPECT_FALSE(GaussJordan(zero, 2, none, 0));
}

}  // namespace
