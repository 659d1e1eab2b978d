// Chart arithmetic against hand-worked tables: axis steps and ticks, label
// decimals, chart types, dash masks, markers, pens, hatching and sectors.
#include "jobs/charts/chart_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

TEST(ChartScale, StepsAndTicksByHand) {
    struct Case {
        double min, max;
        int ticks, mode;
        double first, step;
        int count;
    } cases[] = {
        // 97 / 5 = 19.4 over unit 10: 10 is short, 20 the first not below.
        {0, 97, 5, kScaleAtMost, 0, 20, 4},
        // 97 / 7 = 13.9: the mean of 10 and 20 (14.1) is not below it.
        {0, 97, 7, kScaleNearest, 0, 10, 9},
        // 1 / 7 = 0.143: above the mean of 0.1 and 0.2 (0.141), below that of 0.2 and 0.5.
        {0, 1, 7, kScaleNearest, 0, 0.2, 5},
        // A raw step that is a power of ten is a step itself.
        {0, 100, 10, kScaleAtMost, 0, 10, 10},
        // Negative minimum: ticks -2, 0, 2, 4 inside -3.2 .. 4.7.
        {-3.2, 4.7, 4, kScaleAtMost, -2, 2, 3},
        // Mode 0: the tick index below the minimum, one or two steps.
        {5, 12, 1, kScaleAround, 0, 10, 2},
        {10, 15, 1, kScaleAround, 1, 5, 2},
        {1, 3, 1, kScaleAround, 0, 2, 2},
        {0.2, 0.9, 1, kScaleAround, 0, 1, 1},
        // Nothing to scale.
        {4, 4, 5, kScaleAtMost, 0, 0, 0},
        {5, 1, 5, kScaleNearest, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ChartAxis a = ChartScale(c.min, c.max, c.ticks, c.mode);
        EXPECT_NEAR(a.first, c.first, 1e-12) << c.min << ".." << c.max << " mode " << c.mode;
        EXPECT_NEAR(a.step, c.step, 1e-12) << c.min << ".." << c.max << " mode " << c.mode;
        EXPECT_EQ(a.count, c.count) << c.min << ".." << c.max << " mode " << c.mode;
    }
}

TEST(ChartScale, DecimalsAndTicksOfAnAxis) {
    struct Decimals {
        double range;
        bool category;
        int decimals;
    } decimals[] = {
        {97, false, 2}, {5000, false, 0}, {1000, false, 0}, {0.001, false, 5},
        {0, false, 5},  {3, true, 1},     {0.01, true, 2},  {25, true, 0},
    };
    for (const Decimals& d : decimals)
        EXPECT_EQ(ChartDecimals(d.range, d.category), d.decimals) << d.range;

    // 0 .. 0.5 at 2 decimals is 0 .. 50 in 7 ticks (mode 2): step 10, so 0.1.
    ChartAxis a = ChartTicks(0, 0.5, 2, kValueAxisTicks);
    EXPECT_NEAR(a.first, 0, 1e-12);
    EXPECT_NEAR(a.step, 0.1, 1e-12);
    EXPECT_EQ(a.count, 5);
    // A flat series is widened by 5 each side: -2 .. 8 in 5 ticks, step 2.
    a = ChartTicks(3, 3, 0, kCategoryAxisTicks);
    EXPECT_NEAR(a.first, -2, 1e-12);
    EXPECT_NEAR(a.step, 2, 1e-12);
    EXPECT_EQ(a.count, 5);
    // Fewer than 5 ticks: mode 3 (at most that many intervals).
    a = ChartTicks(0, 97, 0, 4);
    EXPECT_NEAR(a.step, 50, 1e-12);
    EXPECT_LE(a.count, 4);
}

TEST(ChartScale, TypesMasksMarkersPensAndHatching) {
    struct Type {
        int kind, type, subtype;
        bool second;
    } types[] = {
        {0, 0, 0, false}, {1, 1, 0, false}, {2, 2, 0, false}, {3, 3, 0, false},
        {4, 3, 1, false}, {5, 2, 0, false}, {6, 0, 0, true},  {7, 3, 4, false},
    };
    for (const Type& t : types) {
        const ChartType c = ChartTypeOf(t.kind);
        EXPECT_EQ(c.type, t.type) << "kind " << t.kind;
        EXPECT_EQ(c.subtype, t.subtype) << "kind " << t.kind;
        EXPECT_EQ(c.second_style, t.second) << "kind " << t.kind;
    }
    EXPECT_EQ(ChartDashMask("xxxx    xxxx    "), 0xF0F0);
    EXPECT_EQ(ChartDashMask(""), 0);
    EXPECT_EQ(ChartDashMask("-"), 0x8000);
    EXPECT_EQ(ChartDashMask("................beyond"), 0xFFFF);
    EXPECT_EQ(std::string({ChartDefaultMarker(0), ChartDefaultMarker(1), ChartDefaultMarker(2),
                           ChartDefaultMarker(3), ChartDefaultMarker(4), ChartDefaultMarker(5),
                           ChartDefaultMarker(6)}),
              "*+&@$#*");
    const int pens[] = {0, 9, 1, 7, 5, 14, 11, 16, 12, 9, 2, 15};
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ(ChartPenColour(p), pens[p]) << "pen " << p;
    EXPECT_EQ(ChartPenColour(12), -1);
    const int spacing[] = {6, 6, 3, 3, 6, 3};
    for (int p = 0; p < 12; ++p) {
        EXPECT_EQ(ChartHatchSpacing(p, 1), spacing[p % 6]) << "pattern " << p;
        EXPECT_EQ(ChartHatchSpacing(p, 2), spacing[p % 6] * 4 / 3) << "pattern " << p;
    }
}

TEST(ChartScale, Sectors) {
    // 1, -3, 1: two half circles and an empty sector between them.
    std::vector<ChartSector> s = ChartSectors({1, -3, 1}, 20);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_DOUBLE_EQ(s[0].end - s[0].start, std::numbers::pi);
    EXPECT_DOUBLE_EQ(s[1].end - s[1].start, 0);
    EXPECT_DOUBLE_EQ(s[2].end - s[2].start, std::numbers::pi);
    EXPECT_DOUBLE_EQ(s[2].end, 2 * std::numbers::pi);
    EXPECT_TRUE(ChartSectors({0, -1}, 20).empty());
    EXPECT_TRUE(ChartSectors({}, 20).empty());
    // At most 20, and at most what the window's rows allow.
    EXPECT_EQ(ChartSectors(std::vector<double>(30, 1.0), 25).size(), 20u);
    EXPECT_EQ(ChartSectors(std::vector<double>(30, 1.0), 7).size(), 7u);
    EXPECT_EQ(ChartSectorLabel(0), '1');
    EXPECT_EQ(ChartSectorLabel(8), '9');
    EXPECT_EQ(ChartSectorLabel(9), 'A');
    EXPECT_EQ(ChartSectorLabel(11), 'C');  // the 12th sector
    const double q = std::numbers::pi / 4;
    struct Quadrant {
        double angle;
        int quadrant;
    } quadrants[] = {{0, 0},     {q - 1e-9, 0}, {q, 1},     {3 * q - 1e-9, 1}, {3 * q, 2},
                     {5 * q, 3}, {7 * q, 0},    {8 * q, 0}, {-q / 2, 0},       {4 * q, 2}};
    for (const Quadrant& c : quadrants)
        EXPECT_EQ(ChartLabelQuadrant(c.angle), c.quadrant) << c.angle;
}

}  // namespace
