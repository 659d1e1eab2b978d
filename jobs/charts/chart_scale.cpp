/*
 * Holds the arithmetic behind the charts: axis steps, label decimals, and the tables of plot
 * kinds, dashes, markers, colours, hatching and sectors. It draws nothing and keeps no state.
 * ChartTicks scales a range to units of its last decimal, lets ChartScale choose a round step, and
 * scales the result back.
 */
#include "jobs/charts/chart_scale.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Ticks are multiples of a step: a quotient within this of a whole number
// counts as it, so that 0.3 / 0.1 is 3.
constexpr double kWholeSlack = 1e-9;

double FloorSlack(double x) {
    return std::floor(x + kWholeSlack);
}
double CeilSlack(double x) {
    return std::ceil(x - kWholeSlack);
}

// Candidate i of the steps 1, 2, 5, 10, 20, 50, ... times unit.
double Candidate(double unit, int i) {
    static constexpr double kMantissas[] = {1, 2, 5};
    return unit * kMantissas[i % 3] * std::pow(10.0, i / 3);
}

constexpr int kMaxCandidates = 60;  // far past any finite range

}  // namespace

ChartAxis ChartScale(double min, double max, int ticks, int mode) {
    ChartAxis a;
    // An empty, reversed or infinite range leaves the axis at its defaults.
    if (!std::isfinite(min) || !std::isfinite(max) || max <= min || ticks < 1) return a;
    const double raw = (max - min) / ticks;
    double unit = std::pow(10.0, std::floor(std::log10(raw)));
    // The logarithm of an exact power of ten may round to just below a whole number, which would
    // make the unit ten times too small.
    if (10 * unit == raw) unit *= 10;
    int i = 0;
    if (mode == kScaleNearest) {
        // Neighbouring steps change over at their geometric mean: for a raw step of 3, sqrt(2 x 5)
        // = 3.16 is not below it, so 2 is taken.
        while (i < kMaxCandidates && std::sqrt(Candidate(unit, i) * Candidate(unit, i + 1)) < raw)
            ++i;
    } else {
        while (i < kMaxCandidates && Candidate(unit, i) < raw)
            ++i;
    }
    a.step = Candidate(unit, i);
    if (mode == kScaleAround) {
        double index = std::floor(min / a.step);
        if (index * a.step >= min) index -= 1;
        // In this mode first is the number of the multiple, strictly below min, and not a value as
        // in the other modes.
        a.first = index;
        a.count = (index + 1) * a.step < max ? 2 : 1;
        return a;
    }
    for (;;) {
        // Ticks stay inside the range: 3 to 97 with step 20 gives 20 to 80 and a count of 3 steps.
        const double first = CeilSlack(min / a.step);
        const double last = FloorSlack(max / a.step);
        a.first = first * a.step;
        a.count = static_cast<int>(std::max(last - first, 0.0));
        if (mode != kScaleAtMost || a.count <= ticks || i >= kMaxCandidates) break;
        a.step = Candidate(unit, ++i);
    }
    return a;
}

int ChartDecimals(double range, bool category_axis) {
    const double target = category_axis ? 10 : 1000;
    const int most = category_axis ? 2 : 5;
    range = std::fabs(range);
    int d = 0;
    // A range of 50 gets 2 decimals, as 50 and 500 are below 1000 and 5000 is not. A range of 0
    // ends at the cap.
    while (d < most && range * std::pow(10.0, d) < target)
        ++d;
    return d;
}

ChartAxis ChartTicks(double min, double max, int decimals, int ticks) {
    const double scale = std::pow(10.0, decimals);
    double lo = min * scale, hi = max * scale;
    // A range below one unit of the last decimal is widened: 2.5 to 2.5 with 1 decimal becomes 2.0
    // to 3.0.
    if (hi - lo < 1) {
        lo -= 5;
        hi += 5;
    }
    ChartAxis a = ChartScale(lo, hi, ticks, ticks < 5 ? kScaleAtMost : kScaleNearest);
    a.first /= scale;
    a.step /= scale;
    return a;
}

ChartType ChartTypeOf(int kind) {
    ChartType t;
    if (kind == 5) {
        t.type = 2;
    } else if (kind == 6) {
        t.type = 0;
        t.second_style = true;
    } else if (kind >= 3) {
        t.type = 3;
        t.subtype = kind - 3;
    } else {
        t.type = std::max(kind, 0);
    }
    return t;
}

int ChartDashMask(std::string_view pattern) {
    int mask = 0;
    for (std::size_t i = 0; i < pattern.size() && i < 16; ++i)
        if (pattern[i] != ' ') mask |= 1 << (15 - i);
    return mask;
}

char ChartDefaultMarker(int series) {
    static constexpr char kMarkers[] = "$@*+&@$#";  // the six after the first two
    return kMarkers[2 + (series % 6 + 6) % 6];
}

int ChartPenColour(int pen) {
    static constexpr int kColours[] = {0, 9, 1, 7, 5, 14, 11, 16, 12, 9, 2, 15};
    return pen >= 0 && pen <= 11 ? kColours[pen] : -1;
}

int ChartHatchSpacing(int pattern, int output_mode) {
    const int p = (pattern % 6 + 6) % 6;
    const int spacing = (p == 2 || p == 3 || p == 5) ? 3 : 6;
    // Spacings 3 and 6 become 4 and 8.
    return output_mode == 2 ? spacing * 4 / 3 : spacing;
}

char ChartSectorLabel(int i) {
    // Digits 1 to 9, then letters: index 9 is A, and the twentieth sector is K.
    return i < 9 ? static_cast<char>('1' + i) : static_cast<char>('A' + (i - 9));
}

std::vector<ChartSector> ChartSectors(const std::vector<double>& values, int most) {
    const std::size_t n = std::min<std::size_t>(values.size(), std::clamp(most, 0, 20));
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += std::max(values[i], 0.0);
    std::vector<ChartSector> sectors;
    // Written as a negation so that a NaN sum is refused too.
    if (!(sum > 0)) return sectors;
    double run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ChartSector s;
        // Values 1 and 3 give 0 to pi/2 and pi/2 to 2 pi. Each end is computed exactly like the
        // next start, so no gap opens between sectors.
        s.start = run / sum * 2 * std::numbers::pi;
        run += std::max(values[i], 0.0);
        s.end = run / sum * 2 * std::numbers::pi;
        s.label = ChartSectorLabel(static_cast<int>(i));
        sectors.push_back(s);
    }
    return sectors;
}

int ChartLabelQuadrant(double angle) {
    // The quadrants are centred on the axes, not bounded by them: 0 covers 45 degrees either side
    // of the right, 1 the top, 2 the left and 3 the bottom.
    constexpr double q = std::numbers::pi / 4;
    angle = std::fmod(angle, 2 * std::numbers::pi);
    if (angle < 0) angle += 2 * std::numbers::pi;
    if (angle < q || angle >= 7 * q) return 0;
    if (angle < 3 * q) return 1;
    if (angle < 5 * q) return 2;
    return 3;
}
