// Systems of equations with their roots from GSL's hybrid solver
// (gsl_multiroot_fsolver_hybrids): the references the equation solver is
// checked against, from C++ and from language code.
#pragma once

#include <gtest/gtest.h>

#include <gsl/gsl_multiroots.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace gslroots {

using System = std::function<double(std::span<const double>, int)>;

// start must hold at least n values, since GslRoot reads start[0] to start[n - 1]. f takes the
// unknowns counted from 0 but the equation number counted from 1, and returns that equation's
// residual, zero at a root.
struct Problem {
    std::string name;
    int n;
    std::vector<double> start;
    System f;  // equation i (from 1)
};

// Callback that GSL calls for each evaluation, with the Problem passed through params. The
// unknowns are copied into a vector because a gsl_vector may have a stride, while f needs a
// contiguous span.
inline int GslF(const gsl_vector* x, void* params, gsl_vector* f) {
    const auto* p = static_cast<const Problem*>(params);
    std::vector<double> v(static_cast<std::size_t>(p->n));
    for (int i = 0; i < p->n; ++i)
        v[static_cast<std::size_t>(i)] = gsl_vector_get(x, static_cast<std::size_t>(i));
    for (int i = 0; i < p->n; ++i)
        gsl_vector_set(f, static_cast<std::size_t>(i), p->f(v, i + 1));
    return GSL_SUCCESS;
}

// A failed convergence is only a non-fatal EXPECT, so the last iterate is still returned and the
// caller goes on with it.
inline std::vector<double> GslRoot(const Problem& p) {
    // GSL takes params as a plain void*, hence the const_cast; GslF only reads through it. The
    // solver keeps a pointer to fn, so fn has to live as long as the iterations.
    gsl_multiroot_function fn{GslF, static_cast<std::size_t>(p.n), const_cast<Problem*>(&p)};
    gsl_vector* x = gsl_vector_alloc(static_cast<std::size_t>(p.n));
    for (int i = 0; i < p.n; ++i)
        gsl_vector_set(x, static_cast<std::size_t>(i), p.start[static_cast<std::size_t>(i)]);
    gsl_multiroot_fsolver* s =
        gsl_multiroot_fsolver_alloc(gsl_multiroot_fsolver_hybrids, static_cast<std::size_t>(p.n));
    gsl_multiroot_fsolver_set(s, &fn, x);
    int status = GSL_CONTINUE;
    for (int i = 0; i < 1000 && status == GSL_CONTINUE; ++i) {
        // Leaving here keeps status at GSL_CONTINUE, so a solver that gets stuck fails the check
        // below.
        if (gsl_multiroot_fsolver_iterate(s) != 0) break;
        // Converged once the absolute residuals add up to less than 1e-12; the step size is not
        // tested.
        status = gsl_multiroot_test_residual(s->f, 1e-12);
    }
    EXPECT_EQ(status, GSL_SUCCESS) << p.name << ": the reference did not converge";
    std::vector<double> root;
    // s->x belongs to the solver, so the root is copied out before the free.
    for (int i = 0; i < p.n; ++i)
        root.push_back(gsl_vector_get(s->x, static_cast<std::size_t>(i)));
    gsl_multiroot_fsolver_free(s);
    gsl_vector_free(x);
    return root;
}

// The reference systems: a linear 2 x 2, a circle cut by a line,
// Rosenbrock's, Powell's singular one and Brown's almost-linear one (n = 5).
inline std::vector<Problem> Problems() {
    std::vector<Problem> out;
    // Root (1, 2): 3 + 4 - 7 = 0 and 1 - 8 + 7 = 0.
    out.push_back({"linear 2 x 2", 2, {0, 0}, [](std::span<const double> x, int i) {
                       return i == 1 ? 3 * x[0] + 2 * x[1] - 7 : x[0] - 4 * x[1] + 7;
                   }});
    // Two roots, x = y = √2 and x = y = -√2; the start has both unknowns positive.
    out.push_back({"circle and line", 2, {1, 0.5}, [](std::span<const double> x, int i) {
                       return i == 1 ? x[0] * x[0] + x[1] * x[1] - 4 : x[0] - x[1];
                   }});
    out.push_back({"Rosenbrock", 2, {-1.2, 1}, [](std::span<const double> x, int i) {
                       return i == 1 ? 1 - x[0] : 10 * (x[1] - x[0] * x[0]);
                   }});
    // The root is the origin, where the squared equations have zero slope. A residual of 1e-12 can
    // therefore leave x off by about 1e-6.
    out.push_back({"Powell singular", 4, {3, -1, 0, 1}, [](std::span<const double> x, int i) {
                       switch (i) {
                           case 1:
                               return x[0] + 10 * x[1];
                           case 2:
                               return std::sqrt(5.0) * (x[2] - x[3]);
                           case 3:
                               return (x[1] - 2 * x[2]) * (x[1] - 2 * x[2]);
                           default:
                               return std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
                       }
                   }});
    out.push_back({"Brown almost-linear, n = 5",
                   5,
                   {0.5, 0.5, 0.5, 0.5, 0.5},
                   [](std::span<const double> x, int i) {
                       // All ones solves it: 1 + 5 - 6 = 0 and the product is 1. Other roots
                       // exist, with the first four unknowns equal to a, the fifth 6 - 5a, and a^4
                       // (6 - 5a) = 1.
                       if (i < 5) {
                           double s = 0;
                           for (const double v : x)
                               s += v;
                           return x[static_cast<std::size_t>(i - 1)] + s - 6;
                       }
                       double p = 1;
                       for (const double v : x)
                           p *= v;
                       return p - 1;
                   }});
    return out;
}

}  // namespace gslroots
