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
    // Where text cells land: column c's left pixel and row r's top pixel
    // (ChartCellMap); empty, the canvas's character cells from (0, 0).
    std::vector<int> column_map;
    std::vector<int> row_map;
};

// The pixels of a device's `count` text cells spread over `size` pixels:
// count + 1 entries, cell i at floor(i x size / count + 0.5), or at i itself
// when the size is 0. `count` is at least 1 (the description refuses less).
std::vector<int> ChartCellMap(int count, int size);

// Draws the chart on the canvas's current drawing target, a client area of
// width x height pixels from (0, 0). Nothing is drawn for a chart without
// values.
void ChartDraw(const ChartSpec& spec, int width, int height);
