// The time-indexed tables of a simulation: RATE reads a table at the
// current time, interpolating linearly between its breakpoints, and LEVEL
// stores values into the rows at the current time. A table is `rows` rows
// of `width` single reals, row i belonging to breakpoint axis[i] (the
// breakpoints ascending).
#pragma once

#include <span>

// The breakpoints closer than this are the same time.
inline constexpr double kTimeEpsilon = 1e-35;

// The values at `time` into `out` (width values): a time on a breakpoint
// copies its row; between two breakpoints the values are interpolated,
// before the first or after the last extrapolated from the first or the
// last two rows. A table of one row is that row at every time; of two
// breakpoints at one time, the later row is taken.
void SimRateStep(std::span<const float> table, std::span<const float> axis, double time, int width,
                 std::span<float> out);

// Stores `values` (width values) into every row whose breakpoint lies
// within half a step of `time` (axis[i] - step / 2 <= time <= axis[i] +
// step / 2); gives the rows stored.
int SimLevelStep(std::span<float> table, std::span<const float> axis, std::span<const float> values,
                 double time, double step, int width);
