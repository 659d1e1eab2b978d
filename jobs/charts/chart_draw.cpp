/*
 * Lays out and paints a chart on the canvas in one pass, from background and headers to the
 * legend. ChartDraw works in text cells mapped to pixels, gets its scales, colours, dash masks and
 * hatch spacings from the chart_scale functions, and hands sector charts to DrawSectors, which
 * needs no axes. For the other kinds the value range fixes the label width, that fixes the frame,
 * and the frame fixes the pixel mapping used by ticks, series and legend, so these steps keep
 * their order. A Pen passed by reference carries the current point and dash state from one line to
 * the next.
 */
#include "jobs/charts/chart_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "jobs/charts/chart_scale.h"
#include "platform/canvas/canvas.h"

// File-local helpers, in a namespace of their own: unity builds put this
// file beside others of the library.
namespace chart_draw {

constexpr int kChartBackground = 10;  // silver: every pen's colour shows on it
constexpr int kTextColour = 1;
constexpr int kFramePen = 1;
constexpr int kCategoryGap = 9;  // pixels between the bars of two categories
constexpr int kTickLength = 4;

// The drawing position and pen of the chart being drawn.
struct Pen {
    // The pen number is an index for ChartPenColour, not a colour. The phase counts the pixels
    // stepped since the pen was selected and picks the mask bit for the next one.
    int pen = 1;
    int mask = 0xFFFF;
    int phase = 0;
    int x = 0, y = 0;
};

void SelectPen(Pen& p, int pen, int mask = 0xFFFF) {
    p.pen = pen;
    // An empty mask, which a pattern of blanks gives, would make the line invisible, so it is
    // drawn solid instead.
    p.mask = mask == 0 ? 0xFFFF : mask;
    p.phase = 0;
}

// The dash mask of a series drawn with `pen`: its own pattern's, else the
// plot definition's for pens 2 to 8, else solid.
int DashOf(const ChartSpec& spec, const ChartSeries& s, int pen) {
    if (!s.pattern.empty()) return ChartDashMask(s.pattern);
    const int i = pen - kChartFirstDashPen;
    return i >= 0 && i < kChartDashPens ? spec.dashes[i] : 0xFFFF;
}

// A line from the current point, dashed by the pen's mask (bit 15 first,
// one pixel a bit); pen 0 only moves.
void LineTo(Pen& p, int x, int y) {
    // Colour 0 (pen 0) and -1 (a pen outside 0 to 11) skip the drawing, but the current point
    // still moves below.
    const int colour = ChartPenColour(p.pen);
    if (colour > 0) {
        int x0 = p.x, y0 = p.y;
        // Bresenham's algorithm in its form for all directions: dy is held negative, so err weighs
        // the two axes against each other and one step may advance x, y or both.
        const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
        const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            if (p.mask & (0x8000 >> (p.phase & 15))) CnvSetPixel(x0, y0, colour);
            // The phase advances on gaps too and is not reset between calls, so the dashes run on
            // through the corners of a polyline.
            ++p.phase;
            if (x0 == x && y0 == y) break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    p.x = x;
    p.y = y;
}

void MoveTo(Pen& p, int x, int y) {
    p.x = x;
    p.y = y;
}

void Rectangle(Pen& p, int left, int top, int right, int bottom) {
    // Only pen and mask are put back at the end. The current point is left at the top left corner
    // and the phase where the outline ended, so a dashed line drawn afterwards needs SelectPen and
    // MoveTo first.
    const Pen saved = p;
    SelectPen(p, kFramePen);
    MoveTo(p, left, top);
    LineTo(p, right, top);
    LineTo(p, right, bottom);
    LineTo(p, left, bottom);
    LineTo(p, left, top);
    p.pen = saved.pen;
    p.mask = saved.mask;
}

// Diagonals `spacing` apart through the box, clipped to it: direction +1
// rising to the right, -1 falling.
void Diagonals(int left, int top, int right, int bottom, int spacing, int direction, int colour) {
    const int w = right - left, h = bottom - top;
    // Starting h to the left of the box lets diagonals that enter through its side cover the
    // corner. With w = 10, h = 4 and spacing 6, k is -4, 2 and 8. Only x needs clipping, as t
    // keeps y inside the box.
    for (int k = -h; k <= w; k += spacing) {
        for (int t = 0; t <= h; ++t) {
            const int x = left + k + t;
            const int y = direction > 0 ? bottom - t : top + t;
            if (x >= left && x <= right) CnvSetPixel(x, y, colour);
        }
    }
}

// The diagonals of hatch pattern p (0-5): rising ones for 0, 2, 4, 5,
// falling ones for 1, 3, 4, 5 (4 and 5 cross).
bool HatchRises(int p) {
    return p == 0 || p == 2 || p >= 4;
}
bool HatchFalls(int p) {
    return p == 1 || p == 3 || p >= 4;
}

void Hatch(int left, int top, int right, int bottom, int pattern, int output_mode, int pen) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const int colour = ChartPenColour(pen);
    if (colour <= 0) return;
    // Series numbers beyond 5 reuse the six patterns; adding 6 before the second remainder keeps a
    // negative number in range, so -1 becomes 5.
    const int p = (pattern % 6 + 6) % 6;
    const int spacing = ChartHatchSpacing(p, output_mode);
    if (HatchRises(p)) Diagonals(left, top, right, bottom, spacing, 1, colour);
    if (HatchFalls(p)) Diagonals(left, top, right, bottom, spacing, -1, colour);
}

std::string Label(double v, int decimals) {
    char text[64];
    // Rounding residue from tick arithmetic, such as -1e-17, would otherwise be printed with a
    // minus sign before the zero.
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
    return text;
}

void Text(int x, int y, const std::string& s) {
    CnvTextOut(x, y, 0, 0, s.c_str(), static_cast<int>(s.size()), 0);
}

void TextCentred(int centre, int y, const std::string& s) {
    Text(centre - CnvTextWidth(s.c_str(), static_cast<int>(s.size())) / 2, y, s);
}

// The device's text cells on the window: cell (c, r) at (x(c), y(r)); a
// cell past the map's end lands on its last entry.
struct Cells {
    std::vector<int> columns, rows;
    int x(int c) const { return At(columns, c); }
    int y(int r) const { return At(rows, r); }
    // A map has one entry more than it has cells, the last being the end edge, hence the - 1.
    int Columns() const { return static_cast<int>(columns.size()) - 1; }
    int Rows() const { return static_cast<int>(rows.size()) - 1; }
    static int At(const std::vector<int>& map, int i) {
        // The map must hold at least one entry, or the clamp has no valid range; CanvasCells and
        // ChartCellMap both guarantee one.
        return map[static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(map.size()) - 1))];
    }
};

// The canvas's own grid: cell i at i cell widths (heights).
std::vector<int> CanvasCells(int size, int cell) {
    // Only whole cells count: 100 pixels at 8 a cell give 12 cells and 13 entries, the last at 96.
    // The cell size must not be 0, which ChartDraw ensures by raising it to at least 1.
    std::vector<int> map(static_cast<std::size_t>(size / cell + 1));
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<int>(i) * cell;
    return map;
}

char MarkerOf(const ChartSpec& spec, std::size_t k) {
    const char m = spec.series[k].marker;
    return m != 0 ? m : ChartDefaultMarker(static_cast<int>(k));
}

void DrawSectors(const ChartSpec& spec, const Cells& cells, int height, int top_row, int cw,
                 int ch) {
    // A sector chart shows the first series only; further ones are ignored.
    const std::vector<double>& values = spec.series.front().values;
    // Each sector takes a legend row, so the rows left under the headers limit the number of
    // sectors, with 20 as the upper bound. A negative result is clamped to 0 by ChartSectors and
    // nothing more is drawn.
    const int rows = cells.Rows() - 2 - static_cast<int>(spec.headers.size());
    const std::vector<ChartSector> sectors = ChartSectors(values, std::min(20, rows));
    if (sectors.empty()) return;
    // The twelve columns at the right are kept for the legend, and the circle is centred in what
    // remains.
    const int legend_column = cells.Columns() - 12;
    const int top = cells.y(top_row);
    const int room_w = cells.x(legend_column), room_h = height - top;
    // Room for a label row above and below the circle.
    const int radius = std::max(std::min(room_w, room_h) / 2 - 2 * ch, 4);
    const int cx = room_w / 2, cy = top + room_h / 2;
    Pen p;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        const ChartSector& s = sectors[i];
        SelectPen(p, 2 + static_cast<int>(i % 10));
        // Angles run counterclockwise from the right, while canvas rows grow downward, so the sine
        // is subtracted.
        const auto at = [&](double a, double r) {
            return std::pair<int, int>(cx + static_cast<int>(std::lround(r * std::cos(a))),
                                       cy - static_cast<int>(std::lround(r * std::sin(a))));
        };
        // Hatch: the sector's pixels, in its pattern, inside the circle.
        const int colour = ChartPenColour(p.pen);
        const int spacing = ChartHatchSpacing(static_cast<int>(i), spec.output_mode);
        // A zero or negative value gives a sector without width: it has no pixels to hatch, but
        // still gets its radii, label and legend entry.
        if (s.end > s.start && colour > 0) {
            for (int y = cy - radius; y <= cy + radius; ++y) {
                for (int x = cx - radius; x <= cx + radius; ++x) {
                    const int dx = x - cx, dy = cy - y;
                    if (dx * dx + dy * dy > radius * radius) continue;
                    double a = std::atan2(dy, dx);
                    // atan2 gives -pi to pi, while the sectors run from 0 to 2 pi, so the lower
                    // half of the circle is shifted up by a full turn.
                    if (a < 0) a += 2 * std::numbers::pi;
                    // The end angle is excluded, so a pixel on the border of two sectors is
                    // hatched for one of them only.
                    if (a < s.start || a >= s.end) continue;
                    const int pat = static_cast<int>(i % 6);
                    // The hatch lines are tied to canvas coordinates, not to the sector. Where x +
                    // y is constant a line rises to the right on the screen, and where x - y is
                    // constant it falls.
                    const bool rise = ((x + y) % spacing) == 0, fall = ((x - y) % spacing) == 0;
                    if ((HatchRises(pat) && rise) || (HatchFalls(pat) && fall))
                        CnvSetPixel(x, y, colour);
                }
            }
        }
        // Two radii and the arc, in the frame's pen.
        SelectPen(p, kFramePen);
        auto [x0, y0] = at(s.start, radius);
        MoveTo(p, cx, cy);
        LineTo(p, x0, y0);
        // About one chord for every two pixels of arc: a quarter circle of radius 100 takes 78
        // steps. The minimum of 2 keeps the loop and its division valid for a sector without
        // width.
        const int steps = std::max(2, static_cast<int>((s.end - s.start) * radius / 2));
        for (int k = 1; k <= steps; ++k) {
            auto [x, y] = at(s.start + (s.end - s.start) * k / steps, radius);
            LineTo(p, x, y);
        }
        LineTo(p, cx, cy);
        // The label beside the arc's middle, on the side its quadrant says.
        const double mid = (s.start + s.end) / 2;
        auto [lx, ly] = at(mid, radius + ch / 2);
        // The text is placed by its top left corner, so a label above the circle must go up by a
        // line and one at the left back by a character, or it would run into the arc. Below, no
        // shift is needed.
        switch (ChartLabelQuadrant(mid)) {
            case 1:
                ly -= ch;
                break;
            case 2:
                lx -= cw;
                break;
            case 3:
                break;
            default:
                lx += 2;
                break;
        }
        Text(lx, ly - ch / 2, std::string(1, s.label));
        // The legend column: each sector's label and value.
        const std::string entry = std::string(1, s.label) + " " +
                                  Label(values[i], values[i] == std::floor(values[i]) ? 0 : 2);
        Text(cells.x(legend_column + 1), cells.y(top_row + static_cast<int>(i)), entry);
    }
}

}  // namespace chart_draw

std::vector<int> ChartCellMap(int count, int size) {
    std::vector<int> map(static_cast<std::size_t>(std::max(count, 0) + 1));
    for (std::size_t i = 0; i < map.size(); ++i) {
        // 64 bits, because 2 x n x size can exceed an int. For 3 cells over 10 pixels the entries
        // are 0, 3, 7 and 10, so the rounding errors do not add up and the last entry is the full
        // size.
        const auto n = static_cast<std::int64_t>(i);
        // floor(n x size / count + 0.5) in integers: (2 n size + count) / (2 count).
        map[i] = size <= 0 || count <= 0 ? static_cast<int>(n)
                                         : static_cast<int>((2 * n * size + count) / (2 * count));
    }
    return map;
}

void ChartDraw(const ChartSpec& spec, int width, int height) {
    using namespace chart_draw;
    if (spec.series.empty() || width < 8 || height < 8) return;
    CnvFillRect(0, 0, width, height, kChartBackground);
    CnvSetTextColour(kTextColour, 0);
    const int cw = std::max(CnvAvgCharWidth(), 1), ch = std::max(CnvLineHeight(), 1);
    // The two maps are replaced independently, so a spec may give only one of them.
    const Cells cells{spec.column_map.empty() ? CanvasCells(width, cw) : spec.column_map,
                      spec.row_map.empty() ? CanvasCells(height, ch) : spec.row_map};
    const int headers = static_cast<int>(spec.headers.size());
    for (int i = 0; i < headers; ++i)
        TextCentred(width / 2, cells.y(i), spec.headers[static_cast<std::size_t>(i)]);
    // Room above the frame for half of its top label.
    const int top_row = headers + 1;
    const int top = cells.y(top_row);
    const ChartType type = ChartTypeOf(spec.kind);
    // These are the values ChartTypeOf gives for kind 7.
    if (type.type == 3 && type.subtype == 4) {
        DrawSectors(spec, cells, height, top_row, cw, ch);
        return;
    }
    const bool bars = type.type == 3;
    // Kind 3 has subtype 0 and puts its bars side by side; kind 4 has subtype 1 and stacks them.
    const bool stacked = bars && type.subtype >= 1;

    // The value range: every value, or the sums of magnitudes when stacked.
    std::size_t categories = 0;
    for (const ChartSeries& s : spec.series)
        categories = std::max(categories, s.values.size());
    // The headers are already drawn here, but without categories the slot width below would be a
    // division by 0.
    if (categories == 0) return;
    // Bars grow from zero, so zero must be in their range. For lines the limits start reversed,
    // and the first value sets both.
    double lo = bars ? 0 : HUGE_VAL, hi = bars ? 0 : -HUGE_VAL;
    for (std::size_t c = 0; c < categories; ++c) {
        double sum = 0;
        for (const ChartSeries& s : spec.series) {
            // Series may differ in length; a shorter one just ends early.
            if (c >= s.values.size()) continue;
            const double v = s.values[c];
            sum += std::fabs(v);
            if (!stacked) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // Values 3 and -2 stack to a height of 5. The drawing loop below adds magnitudes in the
        // same way, and must, or the stacks would leave the frame.
        if (stacked) hi = std::max(hi, sum);
    }
    const int decimals = spec.decimals >= 0 ? spec.decimals : ChartDecimals(hi - lo, false);
    ChartAxis axis = ChartTicks(lo, hi, decimals, kValueAxisTicks);
    double from = axis.first, to = axis.first + axis.step * axis.count;
    // Without a usable step the frame spans the data alone; equal limits are spread by 1 so that
    // ypos does not divide by 0.
    if (axis.step <= 0 || axis.count < 1) {
        from = lo;
        to = hi > lo ? hi : lo + 1;
    }
    // Ticks may begin above the lowest value and end below the highest. For data from 3 to 97 with
    // ticks from 20 to 80, the frame still runs from 3 to 97, so all points lie inside it.
    from = std::min(from, lo);
    to = std::max(to, hi);

    const std::string lo_label = Label(from, decimals), hi_label = Label(to, decimals);
    // The labels of the two ends stand for the widest one, and set the left margin together with a
    // blank column and two more for a value title.
    const int label_chars = static_cast<int>(std::max(lo_label.size(), hi_label.size()));
    // Three series to a row, rounded up: 4 series need (4 + 2) / 3 = 2 rows.
    const int legend_rows = static_cast<int>((spec.series.size() + 2) / 3);
    const int left = cells.x(label_chars + 1 + (spec.value_title.empty() ? 0 : 2));
    const int right = cells.x(cells.Columns() - 1);
    // The rows below the frame hold the category labels, the category title and the legend, whose
    // last row falls on Rows() - 2.
    const int bottom_row = cells.Rows() - 3 - legend_rows;
    const int bottom = cells.y(bottom_row);
    if (right - left < 8 || bottom - top < 8) return;
    // Maps from to the bottom edge and to to the top edge, since canvas rows grow downward.
    const auto ypos = [&](double v) {
        return bottom - static_cast<int>(std::lround((v - from) / (to - from) * (bottom - top)));
    };

    Pen p;
    Rectangle(p, left, top, right, bottom);
    // Value ticks on both sides of the frame, labelled at the left.
    if (axis.step > 0) {
        // count is the number of steps, so there is one tick more than that. Each value is
        // computed from the first tick, which keeps rounding errors from adding up.
        for (int k = 0; k <= axis.count; ++k) {
            const double v = axis.first + axis.step * k;
            const int y = ypos(v);
            SelectPen(p, kFramePen);
            MoveTo(p, left - kTickLength, y);
            LineTo(p, left, y);
            MoveTo(p, right, y);
            LineTo(p, right + kTickLength, y);
            const std::string l = Label(v, decimals);
            Text(left - kTickLength - 1 - CnvTextWidth(l.c_str(), static_cast<int>(l.size())),
                 y - ch / 2, l);
        }
    }
    if (!spec.value_title.empty()) {
        const int n = static_cast<int>(spec.value_title.size());
        CnvDrawVerticalText(cells.x(0), top, cw, bottom - top, spec.value_title.c_str(), n);
    }

    // Categories: points across the frame for lines, slots for bars.
    const int n = static_cast<int>(categories);
    const double slot = static_cast<double>(right - left) / n;
    // For three categories over 300 pixels, bars are centred at 50, 150 and 250, while line points
    // stand at 0, 150 and 300. A single point goes to the middle, as n - 1 would be 0.
    const auto xpos = [&](int c) {
        if (bars) return left + static_cast<int>(std::lround(slot * (c + 0.5)));
        return n == 1 ? (left + right) / 2
                      : left + static_cast<int>(
                                   std::lround(static_cast<double>(right - left) * c / (n - 1)));
    };
    const ChartAxis cats = ChartTicks(1, n, 0, kCategoryAxisTicks);
    for (int c = 0; c < n; ++c) {
        // Categories are numbered from 1. With a first tick of 5 and a step of 5, numbers 5, 10
        // and 15 are labelled; a step of 1 or less labels them all.
        const bool ticked = cats.step <= 1 || std::fmod(c + 1 - cats.first, cats.step) == 0;
        if (!ticked) continue;
        const int x = xpos(c);
        SelectPen(p, kFramePen);
        MoveTo(p, x, bottom);
        LineTo(p, x, bottom + kTickLength);
        TextCentred(x, bottom + kTickLength, std::to_string(c + 1));
    }
    if (!spec.category_title.empty())
        TextCentred((left + right) / 2, cells.y(bottom_row + 1) + kTickLength, spec.category_title);

    // The series.
    const int series = static_cast<int>(spec.series.size());
    // At least one pixel, so that bars stay visible when the slots are narrower than the gap.
    const int bar_room = std::max(static_cast<int>(slot) - kCategoryGap, 1);
    // The height reached so far in each category's stack, carried from one series to the next.
    std::vector<double> base(categories, 0.0);
    for (int k = 0; k < series; ++k) {
        const ChartSeries& s = spec.series[static_cast<std::size_t>(k)];
        const int pen = 2 + k % 10;
        if (bars) {
            for (int c = 0; c < static_cast<int>(s.values.size()); ++c) {
                const double v = s.values[static_cast<std::size_t>(c)];
                int x0, x1, y0, y1;
                const int slot_left = xpos(c) - bar_room / 2;
                if (stacked) {
                    x0 = slot_left;
                    x1 = slot_left + bar_room;
                    y0 = ypos(base[static_cast<std::size_t>(c)]);
                    // The new base is the top of this bar and the bottom of the next, so stacked
                    // bars share an edge without a gap.
                    base[static_cast<std::size_t>(c)] += std::fabs(v);
                    y1 = ypos(base[static_cast<std::size_t>(c)]);
                } else {
                    // With 50 pixels for 2 series, w is 25 and the bars cover pixels 0 to 24 and
                    // 25 to 49 of the room.
                    const int w = std::max(bar_room / series, 1);
                    x0 = slot_left + k * w;
                    x1 = x0 + w - 1;
                    // Bars start at the zero line, so a negative value hangs below it. That is why
                    // the two y values are put in order before drawing.
                    y0 = ypos(std::max(from, 0.0));
                    y1 = ypos(v);
                }
                Hatch(x0, std::min(y0, y1), x1, std::max(y0, y1), k, spec.output_mode, pen);
                Rectangle(p, x0, std::min(y0, y1), x1, std::max(y0, y1));
            }
        } else {
            // Selected once for the whole series, so the dash pattern starts at its first point
            // and runs on through the others.
            SelectPen(p, pen, DashOf(spec, s, pen));
            for (int c = 0; c < static_cast<int>(s.values.size()); ++c) {
                const int x = xpos(c), y = ypos(s.values[static_cast<std::size_t>(c)]);
                if (c == 0)
                    MoveTo(p, x, y);
                else
                    LineTo(p, x, y);
            }
            // A second pass, so that no later segment of this series crosses its own markers.
            for (int c = 0; c < static_cast<int>(s.values.size()); ++c) {
                const std::string m(1, MarkerOf(spec, static_cast<std::size_t>(k)));
                TextCentred(xpos(c), ypos(s.values[static_cast<std::size_t>(c)]) - ch / 2, m);
            }
        }
    }

    // The legend: three series to a row, a short line (a hatched box for
    // bars), the marker and the name.
    const int column = (right - left) / 3;
    for (int k = 0; k < series; ++k) {
        const int x = left + (k % 3) * column;
        const int y = cells.y(bottom_row + 2 + k / 3) + kTickLength + ch / 2;
        // Pen, hatch pattern and dash mask must be derived here just as in the series loop, or the
        // legend would show a different style from the chart.
        const int pen = 2 + k % 10;
        if (bars) {
            Hatch(x, y - ch / 3, x + 2 * cw, y + ch / 3, k, spec.output_mode, pen);
            Rectangle(p, x, y - ch / 3, x + 2 * cw, y + ch / 3);
        } else {
            const ChartSeries& s = spec.series[static_cast<std::size_t>(k)];
            SelectPen(p, pen, DashOf(spec, s, pen));
            MoveTo(p, x, y);
            LineTo(p, x + 2 * cw, y);
        }
        const std::string text = std::string(1, MarkerOf(spec, static_cast<std::size_t>(k))) + " " +
                                 spec.series[static_cast<std::size_t>(k)].name;
        Text(x + 2 * cw + cw / 2, y - ch / 2, text);
    }
}
