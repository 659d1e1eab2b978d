// STATISTICS (statement code 38): descriptive statistics, linear
// regression and correlation of a table statement's variables over their
// elements, and the solution or inverse of a square matrix variable.
//
// Statement (words after the code word):
//
//   WORD   CONTENT
//   1      the kind: 0 descriptive, 1 regression (the first variable the
//          dependent one), 2 correlation, 3 solve (matrix, right-hand side),
//          4 invert (matrix)
//   2      a count s of sets, then s sets (0: those of the variables)
//   then   a count n and n variables (jobs/output/table_output.h layout)
//   then   option words up to a 0 word (ScanStatementOptions); slot 15 a
//          variable the results are also stored into, element by element
//
// Observations are the elements of the last set, in its member order; the
// other sets give one table per combination of their members. A value
// that is a missing-value code is no observation.
//
// Results stored (slot 15), for each table in turn:
//   0  N, missing, n, mean, variance, sample sd, sigma, skewness, kurtosis,
//      range, minimum, maximum (12 values; after the mean only with n >= 2)
//   1  the p coefficients (constant first), their standard errors, their t
//      values, then R squared, s and n
//   2  the v x v correlations, row by row
//
// Errors (error word):
//
//   ERROR  MEANING
//   536    the statement names no variables
//   547    kinds 3, 4: the matrix has fewer than two dimensions
//   548    kinds 3, 4: its two dimensions differ in size, or the right-hand
//          side's first is not theirs
//   549    kinds 3, 4: the matrix is singular
// A singular cross-product matrix (kind 1) writes message 42 and ends the
// statement without an error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kErrStatsNoVariables = 536;
inline constexpr int kErrMatrixDimensions = 547;
inline constexpr int kErrMatrixNotSquare = 548;
inline constexpr int kErrMatrixSingular = 549;
inline constexpr int kStatsResultSlot = 15;

// The executor (jobs/dispatch/executors.h).
void JobStatistics(int argument);

// ---- The numbers, apart from the statement ----

struct Descriptive {
    std::int64_t total = 0;    // N
    std::int64_t present = 0;  // n
    double mean = 0.0;
    double variance = 0.0;  // the population's: sum (x - mean)^2 / n
    double sample_sd = 0.0;
    double sigma = 0.0;
    double skewness = 0.0;  // sum (x - mean)^3 / (n sigma^3); 0 when sigma is 0
    double kurtosis = 0.0;  // sum (x - mean)^4 / (n sigma^4) - 3; 0 when sigma is 0
    double minimum = 0.0, maximum = 0.0;
};
// The statistics of the present `values` out of `total` elements.
Descriptive DescribeValues(std::span<const double> values, std::int64_t total);

struct Regression {
    bool singular = false;
    std::vector<double> coefficients;  // the constant first
    std::vector<double> errors;        // s x sqrt(c_jj)
    std::vector<double> t;             // coefficient / error (0 when the error is 0)
    double r_squared = 0.0;
    double s = 0.0;  // sqrt(RSS / (n - p))
    std::int64_t n = 0;
};
// y on a constant and the columns of `x` (each as long as y), through the
// scaled cross-product matrix inverted in place.
Regression Regress(std::span<const double> y, const std::vector<std::span<const double>>& x);

// The Pearson correlations of the columns (each as long as the first), row
// by row; a column without variation correlates 0 with every other.
std::vector<double> Correlations(const std::vector<std::span<const double>>& columns);

// Gauss-Jordan elimination with partial pivoting: `a` (n x n, row by row)
// becomes its inverse and `b` (n x m, row by row) the solution of a x = b.
// false when a is singular (both then undefined).
bool GaussJordan(std::vector<double>& a, int n, std::vector<double>& b, int m);
