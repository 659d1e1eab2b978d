// Drawing a chart on the canvas: header lines, a frame with value and
// category ticks and their labels, axis titles, a legend three series to a
// row, and the series as dashed lines with markers, hatched bars side by
// side or stacked, or a hatched sector chart.
#pragma once

#include <string>
#include <vector>

struct ChartSeries {
    std::string name;
    std::vector<double> values;  // one per category
    std::string pattern;         // dash pattern (16 characters); empty: the pen's own
    char marker = 0;             // 0: the default marker of its place
};

inline constexpr int kChartDashPens = 7;  // pens 2 to 8 take their masks from the spec
inline constexpr int kChartFirstDashPen = 2;

struct ChartSpec {
    int kind = 0;  // the PLOT kind (chart_scale.h, ChartTypeOf)
    std::vector<std::string> headers;
    std::string value_title;
    std::string category_title;
    std::vector<ChartSeries> series;
    int output_mode = 0;  // 2: a device whose hatching is spread by 4/3
    int decimals = -1;    // of the value labels; -1 as many as the range needs
    // The dash masks of pens 2 to 8 (bit 15 first) for series without a
    // pattern of their own.
    int dashes[kChartDashPens] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

// Draws the chart on the canvas's current drawing target, a client area of
// width x height pixels from (0, 0). Nothing is drawn for a chart without
// values.
void ChartDraw(const ChartSpec& spec, int width, int height);
