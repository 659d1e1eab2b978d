// The equation solver of a procedure of simultaneous equations: a
// derivative-free elimination method. Each equation eliminates one solution
// variable: its derivatives are forward differences, the variable with the
// largest (the later one on a tie) is the row's pivot, and the pivot is
// expressed linearly in the variables still free; the last row fixes the
// last variable and the others follow by back substitution. Values are
// single precision, as the value area holds them.
//
//   CONSTANT                     VALUE
//   relative step                0.001 |x|; 1e-5 when |x| < 0.0005; at most
//                                the largest residual of the iteration, at
//                                least 1e-5 |x|
//   a derivative taken as 1      when |f' - f - h| <= tolerance
//   the last pivot               |d| < 1e-5 is no pivot
//   converged                    every |f| < tolerance, or three iterations
//                                in a row changing no variable by more than
//                                |x| x 10^-digits
#pragma once

#include <functional>
#include <span>
#include <vector>

inline constexpr int kSolveIterations = 25;
inline constexpr double kSolveTolerance = 1e-6;
inline constexpr int kSolveDigits = 4;
inline constexpr int kErrNoSolution = 515;
inline constexpr int kErrZeroDerivative = 516;

// The residual of equation i (from 1) at the solution variables x, in
// iteration k (from 1).
using EquationFunction = std::function<double(std::span<const float> x, int i, int k)>;

// Iterates on the n solution variables `x` (their start values in) for at
// most `limit` iterations: the iteration at which the system is solved, 0
// when it is not within the limit, -1 when a pivot derivative is 0. x holds
// the last values either way.
int SolveIterate(int n, int limit, std::vector<float>& x, double tolerance, int digits,
                 const EquationFunction& equation);
