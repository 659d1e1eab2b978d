// Charts drawn through the canvas on a window of their own, compared with
// PNG fixtures on the built-in font: lines with dash patterns and markers,
// bars side by side and stacked, and a sector chart; and the pixels that
// show the rules (a dashed line's gaps, a bar's hatching, the axis frame).
#include "jobs/charts/chart_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/tests/chart_picture.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using charttest::kHeight;
using charttest::kWidth;

class ChartDrawTest : public ::testing::Test {
  protected:
    void SetUp() override { windows_ = std::make_unique<cnvtest::CanvasWindows>(); }
    void TearDown() override { windows_.reset(); }

    static host::Picture Drawn(const ChartSpec& spec) { return charttest::Drawn(spec); }
    // Two line series over five pages, the second dashed by `pattern`.
    static ChartSpec TwoLines(std::vector<std::string> headers, const std::string& pattern) {
        ChartSpec spec;
        spec.kind = 0;
        spec.headers = std::move(headers);
        spec.value_title = "Docs";
        spec.category_title = "Page";
        spec.series = {{"first", {3, 7, 4, 9, 12}, "", 0}, {"second", {1, 2, 6, 5, 8}, pattern, 0}};
        return spec;
    }
    static int Count(const host::Picture& p, std::uint32_t rgb) {
        int n = 0;
        for (std::uint32_t px : p.pixels)
            n += (px & 0xFFFFFF) == rgb;
        return n;
    }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
};

constexpr std::uint32_t kBlack = 0x000000, kNavy = 0x000080, kGreen = 0x008000, kWhite = 0xFFFFFF,
                        kSilver = 0xC0C0C0;

TEST_F(ChartDrawTest, LinesWithDashesAndMarkers) {
    const host::Picture p = Drawn(TwoLines({"Documents found", "per engine"}, "xxxx    xxxx    "));
    EXPECT_GT(Count(p, kBlack), 0) << "the first series' pen draws in black";
    EXPECT_GT(Count(p, kNavy), 0) << "the second series' pen draws in navy";
    EXPECT_GT(Count(p, kWhite), 0) << "the frame's pen draws in white";
    pictest::ExpectPicture(p, "charts/lines");
}

TEST_F(ChartDrawTest, BarsSideBySideAndStacked) {
    ChartSpec spec;
    spec.kind = 3;
    spec.headers = {"Scores"};
    spec.series = {{"a", {5, 3, 8}, "", 0}, {"b", {2, 6, 4}, "", 0}, {"c", {4, 4, 1}, "", 0}};
    const host::Picture side = Drawn(spec);
    EXPECT_GT(Count(side, kGreen), 0) << "the third series hatches in green";
    pictest::ExpectPicture(side, "charts/bars");
    spec.kind = 4;
    const host::Picture stacked = Drawn(spec);
    pictest::ExpectPicture(stacked, "charts/bars_stacked");
    EXPECT_NE(side.pixels, stacked.pixels);
}

TEST_F(ChartDrawTest, Sectors) {
    ChartSpec spec;
    spec.kind = 7;
    spec.headers = {"Shares"};
    spec.series = {{"s", {1, -3, 1, 2, 0.5, 1, 1, 1, 1, 1, 1, 1}, "", 0}};
    const host::Picture p = Drawn(spec);
    pictest::ExpectPicture(p, "charts/sectors");
    // A chart of nothing draws nothing but its background and header.
    spec.series = {{"s", {0, -1}, "", 0}};
    const host::Picture empty = Drawn(spec);
    EXPECT_EQ(Count(empty, kWhite), 0);
    EXPECT_GT(Count(empty, kSilver), kWidth * kHeight / 2);
}

TEST(ChartCellMap, CellsSpreadOverTheSize) {
    const struct {
        int count, size;
        std::vector<int> map;
    } cases[] = {
        {4, 10, {0, 3, 5, 8, 10}},           // 2.5 apart: halves round up
        {3, 10, {0, 3, 7, 10}},              // 3.33 apart: down, then up
        {6, 20, {0, 3, 7, 10, 13, 17, 20}},  // 10.5 rounds down to 10
        {5, 2, {0, 0, 1, 1, 2, 2}},          // more cells than pixels
        {3, 0, {0, 1, 2, 3}},                // no size: each cell at its own number
        {1, 640, {0, 640}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChartCellMap(c.count, c.size), c.map) << c.count << " over " << c.size;
    // The chart screen's 640 x 480 window in 80 x 30 cells is the built-in
    // font's 8 x 16 grid.
    const std::vector<int> across = ChartCellMap(80, 640), down = ChartCellMap(30, 480);
    for (int i = 0; i <= 80; ++i)
        EXPECT_EQ(across[static_cast<std::size_t>(i)], 8 * i);
    for (int i = 0; i <= 30; ++i)
        EXPECT_EQ(down[static_cast<std::size_t>(i)], 16 * i);
}

// A device of 50 x 12 cells on the 320 x 240 window: columns 6.4 pixels
// apart, rows 20, where the canvas's own cells are 8 x 16.
TEST_F(ChartDrawTest, TextCellsLandWhereTheDeviceMapsThem) {
    ChartSpec spec = TwoLines({"Mapped", "Typography"}, "");
    const host::Picture grid = Drawn(spec);
    spec.column_map = ChartCellMap(50, kWidth);
    spec.row_map = ChartCellMap(12, kHeight);
    const host::Picture mapped = Drawn(spec);
    pictest::ExpectPicture(mapped, "charts/mapped_cells");
    const auto at = [](const host::Picture& p, int x, int y) {
        return p.pixels[static_cast<std::size_t>(y * p.width + x)] & 0xFFFFFF;
    };
    // The second header's first inked row: on row 1, 20 pixels down, not 16.
    const auto first_ink = [&](const host::Picture& p) {
        for (int y = 16; y < 44; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (at(p, x, y) == kBlack) return y;
        return -1;
    };
    ASSERT_GT(first_ink(grid), 16);
    EXPECT_EQ(first_ink(mapped), first_ink(grid) + 4);
    // The frame: its top on row 3 (60), its bottom on row 12 - 3 - 1 (160),
    // its right side on column 49 (314).
    EXPECT_EQ(at(mapped, 200, 60), kWhite);
    EXPECT_EQ(at(mapped, 200, 160), kWhite);
    EXPECT_EQ(at(mapped, 314, 100), kWhite);
    EXPECT_NE(at(mapped, 200, 48), kWhite) << "not on the canvas's row 3";
    EXPECT_NE(at(mapped, 312, 100), kWhite) << "not on the canvas's column 39";
}

TEST_F(ChartDrawTest, NothingToDraw) {
    ChartSpec spec;
    const host::Picture none = Drawn(spec);
    EXPECT_EQ(Count(none, kSilver), 0) << "no series: the window is left as it was";
    spec.series = {{"empty", {}, "", 0}};
    const host::Picture empty = Drawn(spec);
    EXPECT_EQ(Count(empty, kWhite), 0) << "no values: no frame";
}

}  // namespace
