// The arithmetic of charts: axis steps of 1, 2 or 5 times a power of ten,
// the decimals and ticks of an axis, the chart type a PLOT kind gives, dash
// masks, markers, pens, hatching and the sectors of a pie. No drawing here:
// what a chart looks like follows from these numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// ChartScale's modes: 0 one step around the range, 2 the step nearest the
// wanted count (by the geometric means of neighbouring candidates), 3 the
// first step that gives at most the wanted count of intervals.
inline constexpr int kScaleAround = 0;
inline constexpr int kScaleNearest = 2;
inline constexpr int kScaleAtMost = 3;

struct ChartAxis {
    double first = 0;  // the first tick (modes 2, 3), or the first tick's index (mode 0)
    double step = 0;
    int count = 0;  // intervals between the first and the last tick (mode 0: 1 or 2)
};

// Scales the range min..max for about `ticks` intervals. A range that is
// empty or not finite gives step 0 and count 0.
ChartAxis ChartScale(double min, double max, int ticks, int mode);

// The decimals a label needs so that the range, times 10 that many times,
// reaches 1000 (value axis) or 10 (category axis); at most 5 (value) or 2
// (category).
int ChartDecimals(double range, bool category_axis);

// An axis's ticks in value units: the range scaled by 10^decimals (widened
// by 5 on each side when below one unit), scaled in mode 3 for fewer than
// 5 ticks and mode 2 otherwise, then scaled back.
ChartAxis ChartTicks(double min, double max, int decimals, int ticks);

// The value axis asks for 7 ticks, the category axis for 5.
inline constexpr int kValueAxisTicks = 7;
inline constexpr int kCategoryAxisTicks = 5;

// The chart type of a PLOT kind: 0-2 lines, 3 bars (subtype 0 side by side,
// 1-3 stacked, 4 a sector chart instead of axes).
struct ChartType {
    int type = 0;
    int subtype = 0;
    bool second_style = false;  // kind 6
};
ChartType ChartTypeOf(int kind);

// The 16-bit dash mask of a pattern string: character i that is not a blank
// sets bit 15 - i (16 characters at most are read).
int ChartDashMask(std::string_view pattern);

// Marker character of series k (from 0) by default: "*", "+", "&", "@", "$",
// "#", over and over.
char ChartDefaultMarker(int series);

// The canvas palette colour of pen n: 0 none (the pen only moves), 1 draws
// in 9, 2-11 in 1, 7, 5, 14, 11, 16, 12, 9, 2, 15; -1 for another pen.
int ChartPenColour(int pen);

// The spacing of hatch pattern n (taken mod 6): 6 pixels for 0, 1, 4, 3 for
// 2, 3, 5; times 4/3 (rounded down) on a device of output mode 2.
int ChartHatchSpacing(int pattern, int output_mode);

// One sector of a pie: its start and end angle (radians, from 0 to 2 pi)
// and its label.
struct ChartSector {
    double start = 0;
    double end = 0;
    char label = 0;
};
// The sectors of up to `most` values (at most 20): a negative value counts
// as 0; a sum of 0 or less gives none.
std::vector<ChartSector> ChartSectors(const std::vector<double>& values, int most);
// The label of sector i (from 0): "1" to "9", then "A", "B", ...
char ChartSectorLabel(int i);
// The quadrant a sector's middle angle lies in, its label written beside
// it: 0 right (below pi/4 or from 7 pi/4), 1 top, 2 left, 3 bottom.
int ChartLabelQuadrant(double angle);
