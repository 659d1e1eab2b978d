/*
 * Reads and writes rows of a time-indexed table held breakpoint by breakpoint: SimRateStep derives
 * a row for a given time, and SimLevelStep stores one at the breakpoints near it. Both work only
 * on the caller's spans.
 */
#include "jobs/simulation/time_tables.h"

#include <algorithm>
#include <cmath>

void SimRateStep(std::span<const float> table, std::span<const float> axis, double time, int width,
                 std::span<float> out) {
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    // A width of 0 gives no rows, which also avoids the division; out is then left untouched.
    const std::size_t rows = std::min(axis.size(), w == 0 ? 0 : table.size() / w);
    if (rows == 0 || out.size() < w) return;
    const auto row = [&](std::size_t i) { return table.subspan(i * w, w); };
    const auto copy = [&](std::size_t i) { std::copy_n(row(i).begin(), w, out.begin()); };
    std::size_t i = 0;
    for (; i < rows; ++i) {
        const double d = time - axis[i];
        if (std::fabs(d) < kTimeEpsilon) return copy(i);
        if (d < 0) break;
    }
    // One row stands for every time: there is no second to take a slope from.
    if (rows == 1) return copy(0);
    // Times outside the axis extend the nearest two rows. With rows 5 and 25 at times 0 and 10,
    // time 4 gives 13 and time 12 gives 29.
    if (i == rows) i = rows - 1;
    if (i == 0) i = 1;
    const double span = static_cast<double>(axis[i]) - axis[i - 1];
    if (std::fabs(span) < kTimeEpsilon) return copy(i);
    const double t = (time - axis[i - 1]) / span;
    for (std::size_t k = 0; k < w; ++k)
        out[k] = static_cast<float>(row(i - 1)[k] +
                                    (static_cast<double>(row(i)[k]) - row(i - 1)[k]) * t);
}

int SimLevelStep(std::span<float> table, std::span<const float> axis, std::span<const float> values,
                 double time, double step, int width) {
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    const std::size_t rows = std::min(axis.size(), w == 0 ? 0 : table.size() / w);
    if (values.size() < w) return 0;
    int stored = 0;
    // Both ends of the window count, so a time midway between breakpoints one step apart fills
    // both rows.
    for (std::size_t i = 0; i < rows; ++i)
        if (axis[i] - step / 2 <= time && time <= axis[i] + step / 2) {
            std::copy_n(values.begin(), w, table.begin() + static_cast<std::ptrdiff_t>(i * w));
            ++stored;
        }
    return stored;
}
