// The small real that the runtime and the libraries share. It plays three
// roles that happen to have the same value; each role has its own name so
// that a use reads for what it is, and none may be changed alone without
// checking the others' callers.
#pragma once

// Added before flooring when rounding half up, so that a value a hair below
// .5 through binary representation still rounds away from zero.
inline constexpr double kRoundingEpsilon = 1e-35;

// Two reals closer than this compare equal (interpreter, key sets).
inline constexpr double kComparisonTolerance = 1e-35;

// A real of this value stands for "no value" in settings and registry
// sections that hold reals.
inline constexpr double kNoValue = 1e-35;
