// Drawing on the built-in font, compared with expected pictures kept as
// fixtures: lines, arcs, fills, pens, clip combinations, blits with each
// raster operation and a mask, stretching, scrolling and text runs; and
// text measures, caret and cursor state.
//
// Small pictures are kept as text (one character a pixel, fixtures/
// drawing/<name>.txt), text runs as PNG. PELINAR_UPDATE_FIXTURES=1 writes
// the fixtures from what is drawn, for review.
#include "host/base/handle_table.h"
#include "host/display/caret.h"
#include "host/display/device_context.h"
#include "host/display/menus.h"
#include "host/display/png_image.h"
#include "host/display/text.h"
#include "host/display/windows.h"
#include "host/draw/font_faces.h"
#include "host/draw/gdi_objects.h"
#include "host/draw/global_memory.h"
#include "host/draw/regions.h"
#include "host/draw/surface.h"
#include "host/kernel/last_error.h"
#include "host/tests/picture_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// The root comes from the build as a string literal, so the tests find their pictures from
// whatever directory they are started in.
const std::string kFixtures = std::string(PEL_HOST_FIXTURES) + "/drawing";

using testpic::UpdatingFixtures;

// The built-in font for every test of this program.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testpic::BuiltinFont);

// Pixels are 0xRRGGBB, with red in the high byte. A COLORREF has red in the low byte, so RGB(255,
// 0, 0) is 0x0000FF as a number but must arrive here as 0xFF0000.
constexpr struct {
    char c;
    std::uint32_t pixel;
} kInk[] = {{'.', 0xFFFFFF}, {'#', 0x000000}, {'r', 0xFF0000}, {'g', 0x00FF00},
            {'b', 0x0000FF}, {'y', 0xFFFF00}, {'c', 0x00FFFF}, {'m', 0xFF00FF}};

// Writes the top row first and ends each row with a newline, so a 12 x 10 picture becomes 130
// characters. Colours are matched exactly.
std::string AsText(const host::Picture& p) {
    std::string out;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t px = p.pixels[static_cast<std::size_t>(y) * p.width + x];
            // A colour outside the table stays '?', so a blended or wrong colour shows up in the
            // text.
            char c = '?';
            for (const auto& k : kInk)
                if (k.pixel == px) c = k.c;
            out += c;
        }
        out += '\n';
    }
    return out;
}

// A white bitmap and a memory context drawing into it.
struct Canvas {
    // Made by its initializer, before the constructor body selects the bitmap into it.
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bitmap;
    HGDIOBJ old;
    Canvas(int w, int h) {
        HDC screen = GetDC(0);  // no window: fails, as it should
        EXPECT_EQ(screen, 0u);
        bitmap = CreateBitmap(w, h, 1, 32, nullptr);
        old = SelectObject(dc, bitmap);
        // The fill must come after the selection, since a new memory context draws on a 1 x 1 mask
        // until then.
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // The first bitmap goes back in before anything is deleted, because DeleteObject refuses a
    // bitmap that a context still holds.
    ~Canvas() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Reads the bitmap while it is still selected, so a test can look at the picture and go on
    // drawing.
    host::Picture Picture() const {
        host::Picture p;
        EXPECT_TRUE(host::BitmapPicture(bitmap, &p));
        return p;
    }
};

// Compares the whole picture as one string. When fixtures are being updated it writes the file and
// returns without comparing, so such a run says nothing about whether the drawing is right.
void ExpectMatchesText(const Canvas& canvas, const std::string& name) {
    const std::string got = AsText(canvas.Picture());
    const std::string path = kFixtures + "/" + name + ".txt";
    if (UpdatingFixtures()) {
        std::ofstream(path) << got;
        return;
    }
    // A fixture that cannot be opened leaves the wanted text empty, so the comparison fails and
    // prints what was drawn.
    std::ifstream in(path);
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << name << ": drawn\n" << got;
}

// The caller owns the pen and has to delete it.
HPEN Pen(COLORREF c, int width = 1) {
    return CreatePen(PS_SOLID, width, c);
}

// One picture: draw receives a context on a white canvas of the given size. The name serves both
// as fixture file name and as part of the test name, so it must be unique and hold only letters,
// digits and underscores.
struct Case {
    const char* name;
    int width, height;
    std::function<void(HDC)> draw;
};

const Case kCases[] = {
    {"lines", 12, 10,
     [](HDC dc) {
         SelectObject(dc, GetStockObject(BLACK_PEN));
         MoveToEx(dc, 1, 1, nullptr);
         LineTo(dc, 10, 1);  // across: (10, 1) is left out
         // Starts at the current position (10, 1) and so draws the corner pixel that the line
         // before left out.
         LineTo(dc, 10, 8);  // down
         LineTo(dc, 1, 1);   // back up the diagonal
         HPEN red = Pen(RGB(255, 0, 0));
         HGDIOBJ old = SelectObject(dc, red);
         MoveToEx(dc, 1, 8, nullptr);
         LineTo(dc, 6, 6);
         SelectObject(dc, old);
         DeleteObject(red);
     }},
    {"arcs", 16, 16,
     [](HDC dc) {
         SelectObject(dc, GetStockObject(BLACK_PEN));
         // Start and end points are the same, which gives the full turn rather than an empty arc.
         Arc(dc, 1, 1, 15, 15, 1, 8, 1, 8);  // a whole circle
         HPEN blue = Pen(RGB(0, 0, 255));
         SelectObject(dc, blue);
         // Arcs run counter-clockwise. From the centre (8, 8) the start (12, 8) lies to the right
         // and the end (8, 4) straight above, which leaves a quarter.
         Arc(dc, 4, 4, 12, 12, 12, 8, 8, 4);  // the upper right quarter
         SelectObject(dc, GetStockObject(BLACK_PEN));
         DeleteObject(blue);
     }},
    {"fills_and_pens", 12, 10,
     [](HDC dc) {
         HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
         RECT r{1, 1, 6, 5};
         FillRect(dc, &r, green);
         RECT inverted{4, 3, 9, 8};
         // The square covers columns 4 to 8 and rows 3 to 7. Where it meets the green, in columns
         // 4 and 5 of rows 3 and 4, green turns to magenta; the white around it turns black.
         PatBlt(dc, inverted.left, inverted.top, 5, 5, DSTINVERT);
         HPEN thick = Pen(RGB(0, 0, 255), 3);
         HGDIOBJ old = SelectObject(dc, thick);
         MoveToEx(dc, 2, 8, nullptr);
         // A pen of 3 reaches one pixel to each side of row 8, so it fills rows 7 to 9, the last
         // one of the canvas.
         LineTo(dc, 11, 8);
         SelectObject(dc, GetStockObject(NULL_PEN));
         LineTo(dc, 11, 0);  // draws nothing
         SelectObject(dc, old);
         DeleteObject(thick);
         DeleteObject(green);
         SetPixel(dc, 11, 0, RGB(255, 0, 0));
     }},
    {"clip_combinations", 16, 16,
     [](HDC dc) {
         // A checkerboard of 4-pixel squares, then red through each clip.
         HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
         // Every other band starts 4 pixels further right: squares begin at 0 and 8 in the band at
         // y 0, and at 4 and 12 in the band at y 4.
         for (int y = 0; y < 16; y += 4)
             for (int x = (y / 4) % 2 * 4; x < 16; x += 8) {
                 RECT r{x, y, x + 4, y + 4};
                 FillRect(dc, &r, black);
             }
         HRGN a = CreateRectRgn(2, 2, 10, 10);
         HRGN b = CreateRectRgn(6, 6, 14, 14);
         // An empty region to receive the results; CombineRgn writes into a region that already
         // exists.
         HRGN c = CreateRectRgn(0, 0, 0, 0);
         HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
         HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
         RECT all{0, 0, 16, 16};
         // The squares overlap in columns and rows 6 to 9. Without that part two L shapes remain,
         // which no single rectangle can describe; the overlap alone, taken below, is one
         // rectangle.
         EXPECT_EQ(CombineRgn(c, a, b, RGN_XOR), COMPLEXREGION);
         SelectClipRgn(dc, c);
         FillRect(dc, &all, red);
         EXPECT_EQ(CombineRgn(c, a, b, RGN_AND), SIMPLEREGION);
         SelectClipRgn(dc, c);
         FillRect(dc, &all, blue);
         // The clip narrowed again by difference: one column left of it.
         HRGN cut = CreateRectRgn(6, 6, 9, 10);
         // Taking columns 6 to 8 from the clip of columns 6 to 9 leaves column 9, so the yellow
         // fill must paint a strip one pixel wide and four high.
         EXPECT_EQ(ExtSelectClipRgn(dc, cut, RGN_DIFF), SIMPLEREGION);
         RECT box;
         EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
         EXPECT_EQ(box.left, 9);
         HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
         FillRect(dc, &all, yellow);
         // No region means no clip, which lifts the last one before the regions are deleted.
         SelectClipRgn(dc, 0);
         for (HGDIOBJ o : {a, b, c, cut})
             DeleteObject(o);
         for (HBRUSH o : {red, blue, yellow})
             DeleteObject(o);
     }},
    {"blits_and_mask", 24, 8,
     [](HDC dc) {
         // A source of red and blue halves, and a mask whose left half is set.
         HDC src = CreateCompatibleDC(dc);
         HBITMAP pic = CreateCompatibleBitmap(dc, 4, 4);
         HGDIOBJ old_pic = SelectObject(src, pic);
         RECT left{0, 0, 2, 4}, right{2, 0, 4, 4};
         HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
         HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
         FillRect(src, &left, red);
         FillRect(src, &right, blue);
         // Rows of a one-bit bitmap are padded to 16 bits, so each takes two bytes. The leftmost
         // pixel is the highest bit: 0xC0 is 1100 0000 and sets the first two of four pixels.
         const BYTE mask_rows[8] = {0xC0, 0, 0xC0, 0, 0xC0, 0, 0xC0, 0};
         HBITMAP mask = CreateBitmap(4, 4, 1, 1, mask_rows);
         HDC mdc = CreateCompatibleDC(dc);
         HGDIOBJ old_mask = SelectObject(mdc, mask);
         HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
         RECT ground{0, 0, 24, 4};
         // Just the upper four rows turn green; the lower four stay white for the mask blits.
         FillRect(dc, &ground, green);
         BitBlt(dc, 0, 0, 4, 4, src, 0, 0, SRCCOPY);
         // On green, AND turns both red and blue black. OR and XOR below give the same yellow and
         // cyan, as the source shares no bits with green. The inverted copy ignores the ground and
         // gives cyan and yellow.
         BitBlt(dc, 4, 0, 4, 4, src, 0, 0, SRCAND);
         BitBlt(dc, 8, 0, 4, 4, src, 0, 0, SRCPAINT);
         BitBlt(dc, 12, 0, 4, 4, src, 0, 0, SRCINVERT);
         BitBlt(dc, 16, 0, 4, 4, src, 0, 0, NOTSRCCOPY);
         // A mask on a colour context: bits 0 take the text colour, 1 the
         // background colour.
         SetTextColor(dc, RGB(0, 0, 0));
         SetBkColor(dc, RGB(255, 255, 255));
         BitBlt(dc, 20, 0, 4, 4, mdc, 0, 0, SRCCOPY);
         // Transparency: the mask keeps the ground where it is set.
         BitBlt(dc, 0, 4, 4, 4, mdc, 0, 0, SRCAND);
         // AND with the mask keeps the white left half and blackens the right. OR with the source
         // then leaves white as it is and puts blue on the black, so the red half becomes
         // transparent.
         BitBlt(dc, 4, 4, 4, 4, mdc, 0, 0, SRCAND);
         BitBlt(dc, 4, 4, 4, 4, src, 0, 0, SRCPAINT);
         // A colour source onto a mask: its background colour becomes 1.
         HBITMAP made = CreateBitmap(4, 4, 1, 1, nullptr);
         SelectObject(mdc, made);
         // Red pixels equal this background and become 1, blue ones become 0. Copied back through
         // dc, whose text is black and background white, the left half shows white and the right
         // black.
         SetBkColor(src, RGB(255, 0, 0));
         BitBlt(mdc, 0, 0, 4, 4, src, 0, 0, SRCCOPY);
         BitBlt(dc, 8, 4, 4, 4, mdc, 0, 0, SRCCOPY);
         // Both contexts get their first bitmaps back, so that the three bitmaps are free to be
         // deleted at the end.
         SelectObject(mdc, old_mask);
         SelectObject(src, old_pic);
         DeleteDC(mdc);
         DeleteDC(src);
         for (HGDIOBJ o : {pic, mask, made, red, blue, green})
             DeleteObject(o);
     }},
    {"stretch", 16, 12,
     [](HDC dc) {
         HDC src = CreateCompatibleDC(dc);
         HBITMAP pic = CreateCompatibleBitmap(dc, 2, 2);
         HGDIOBJ old = SelectObject(src, pic);
         SetPixel(src, 0, 0, RGB(255, 0, 0));
         SetPixel(src, 1, 0, RGB(0, 255, 0));
         SetPixel(src, 0, 1, RGB(0, 0, 255));
         SetPixel(src, 1, 1, RGB(0, 0, 0));
         // Each source pixel becomes a block 4 wide and 3 high.
         StretchBlt(dc, 0, 0, 8, 6, src, 0, 0, 2, 2, SRCCOPY);
         // Negative extents reach left and up from the given corner. Each source pixel covers 3 x
         // 2 here.
         StretchBlt(dc, 15, 11, -6, -4, src, 0, 0, 2, 2, SRCCOPY);  // mirrored both ways
         SelectObject(src, old);
         DeleteDC(src);
         DeleteObject(pic);
     }},
    {"scroll", 12, 8,
     [](HDC dc) {
         HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
         RECT r{2, 2, 5, 5};
         FillRect(dc, &r, red);
         SetPixel(dc, 0, 0, RGB(0, 0, 255));
         RECT area{0, 0, 10, 8};
         HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
         RECT update;
         // The red square moves from columns 2 to 4 to columns 5 to 7, and from rows 2 to 4 to
         // rows 3 to 5. The blue corner pixel lands on (3, 1).
         ASSERT_TRUE(ScrollDC(dc, 3, 1, &area, &area, uncovered, &update));
         // The update rectangle bounds the uncovered L. Its arms run the full width and height of
         // the area, so the bounds equal the area although most of it was not uncovered.
         EXPECT_EQ(update.left, 0);
         EXPECT_EQ(update.top, 0);
         EXPECT_EQ(update.right, 10);
         EXPECT_EQ(update.bottom, 8);
         // What the move uncovered is painted yellow: an L along the top and left.
         HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
         // The clip limits the yellow to the three left columns and the top row of the area.
         // Columns 10 and 11 lie outside the area and must stay white.
         SelectClipRgn(dc, uncovered);
         RECT all{0, 0, 12, 8};
         FillRect(dc, &all, yellow);
         SelectClipRgn(dc, 0);
         for (HGDIOBJ o : {uncovered, red, yellow})
             DeleteObject(o);
     }},
};

class DrawingTable : public ::testing::TestWithParam<Case> {};

// Each entry of kCases becomes one test with a canvas of its own, so no pen, clip or colour
// carries over from one picture to the next.
TEST_P(DrawingTable, MatchesItsFixture) {
    const Case& c = GetParam();
    Canvas canvas(c.width, c.height);
    c.draw(canvas.dc);
    ExpectMatchesText(canvas, c.name);
}

// Tests take the name of their picture, so one can be run or updated alone by a filter.
INSTANTIATE_TEST_SUITE_P(Drawing, DrawingTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line stepped whole, one pen position after another from its first end,
// each stamped through a rectangular clip: what the line must draw.
void ReferenceLine(host::Surface& s, const RECT& clip, std::int64_t x0, std::int64_t y0,
                   std::int64_t x1, std::int64_t y1, int width) {
    // The error term joins both axes, with dy kept negative. From (0, 0) to (3, 1) dx is 3, dy is
    // -1 and err starts at 2: the walk visits (0, 0), (1, 0) and (2, 1), then stops on reaching
    // (3, 1).
    const std::int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx + dy, x = x0, y = y0;
    // Offsets of the pen around its position: width 3 covers -1 to +1, and widths 0 and 1 cover
    // just the pixel itself.
    const std::int64_t lo = width > 1 ? width / 2 : 0, pen = std::max(width, 1);
    // The end point is never stamped, and a line whose ends are equal draws nothing. The walk
    // visits every position, seen or not, so this must be given short lines only.
    while (x != x1 || y != y1) {
        for (std::int64_t py = y - lo; py < y - lo + pen; ++py)
            for (std::int64_t px = x - lo; px < x - lo + pen; ++px)
                if (px >= std::max<std::int64_t>(0, clip.left) &&
                    px < std::min<std::int64_t>(s.Width(), clip.right) &&
                    py >= std::max<std::int64_t>(0, clip.top) &&
                    py < std::min<std::int64_t>(s.Height(), clip.bottom))
                    s.Row(static_cast<int>(py))[px] = 0;
        // Taken once before either step, so that the y test does not see the error already changed
        // by the x step. Both may pass, which makes a diagonal step.
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// The size is taken from the first surface alone, so both must have the same dimensions.
bool SamePixels(const host::Surface& a, const host::Surface& b) {
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y))) return false;
    return true;
}

TEST(DrawingLines, LinesAcrossTheEdgesDrawWhatTheWholeWalkDraws) {
    // Ends inside, on and far outside a 24 x 16 surface: every slope that
    // their pairs make, through the whole surface and a clip inside it.
    const int xs[] = {-41, -9, -1, 0, 7, 23, 24, 31, 58};
    const int ys[] = {-29, -3, -1, 0, 5, 15, 16, 22, 44};
    // The second clip lies off the surface's edges on all sides, so cutting a line at the surface
    // instead of at the clip would show.
    const RECT clips[] = {{0, 0, 24, 16}, {3, 2, 19, 11}};
    for (const RECT& clip : clips) {
        for (int width : {1, 3}) {
            for (int x0 : xs)
                for (int y0 : ys)
                    for (int x1 : xs)
                        for (int y1 : ys) {
                            // 81 starting points, 81 ends, two widths and two clips make 26244
                            // lines, each on fresh surfaces so that no earlier line can hide a
                            // missing pixel.
                            host::Surface got(24, 16, false, host::kWhitePixel);
                            host::Surface want(24, 16, false, host::kWhitePixel);
                            const std::int64_t steps =
                                host::DrawLine(got, host::RectSet(clip), x0, y0, x1, y1, 0, width);
                            ReferenceLine(want, clip, x0, y0, x1, y1, width);
                            ASSERT_TRUE(SamePixels(got, want))
                                << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1
                                << "), pen " << width << ", clip " << clip.left;
                            // Matching pixels is not enough: the line must also skip what cannot
                            // be seen. A flat line from x -41 to 58 has 99 positions, but with a
                            // pen of 1 it may visit no more than 26.
                            EXPECT_LE(steps, 24 + 2 * width);
                        }
        }
    }
}

TEST(DrawingLines, AHugeLineStepsOnlyWhereItCanBeSeen) {
    // Each line runs through (cx, cy) along (dx, dy), from far away to far
    // away; its part from (cx, cy) - m (dx, dy) to (cx, cy) + m (dx, dy)
    // passes the same pixels and crosses the whole surface.
    constexpr std::int64_t k = 300000000;
    // The 64-bit k keeps products such as 7 * k from overflowing int while the table is built.
    const struct {
        std::int64_t x0, y0, x1, y1;
        int cx, cy, dx, dy;
    } lines[] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 7, 7, 1, 1},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN, 7, 7, -1, -1},
        {11, 7 - 1000000000, 11, 7 + 1000000000, 11, 7, 0, 1},  // 2 * 10^9 pixels long
        {11 - 7 * k, 7 - 3 * k, 11 + 7 * k, 7 + 3 * k, 11, 7, 7, 3},
        {11 + 3 * k, 7 + 7 * k, 11 - 3 * k, 7 - 7 * k, 11, 7, -3, -7},
        {11 - 5 * k, 7 + 2 * k, 11 + 5 * k, 7 - 2 * k, 11, 7, 5, -2},
        {11 + 2000 * 1000000LL, 7 - 2 * 1000000, 11 - 2000 * 1000000LL, 7 + 2 * 1000000, 11, 7,
         -1000, 1},
    };
    const RECT clip{0, 0, 24, 16};
    for (const auto& l : lines) {
        for (int width : {1, 3}) {
            SCOPED_TRACE(testing::Message()
                         << "along (" << l.dx << ", " << l.dy << "), pen " << width);
            host::Surface got(24, 16, false, host::kWhitePixel);
            host::Surface want(24, 16, false, host::kWhitePixel);
            const std::int64_t steps =
                host::DrawLine(got, host::RectSet(clip), l.x0, l.y0, l.x1, l.y1, 0, width);
            // Makes the reference line reach more than 60 pixels each way along its longer axis,
            // well past the 24 x 16 surface. For (7, 3) m is 60 / 7 + 1 = 9, or 63 pixels; for
            // (-1000, 1) it is 1.
            const std::int64_t m = 60 / std::max(std::abs(l.dx), std::abs(l.dy)) + 1;
            ReferenceLine(want, clip, l.cx - m * l.dx, l.cy - m * l.dy, l.cx + m * l.dx,
                          l.cy + m * l.dy, width);
            EXPECT_TRUE(SamePixels(got, want));
            // The limit is the same as for short lines, although these have up to some four
            // thousand million positions.
            EXPECT_LE(steps, 24 + 2 * width) << "pen positions visited";
        }
    }
    // Through the context too: the origin moves such a line, and it still
    // draws within the same work.
    Canvas canvas(24, 16);
    // Logical (x, x) lands on device (x - 5, x + 3). INT_MIN - 5 does not fit in 32 bits, so the
    // shifted ends need wider arithmetic.
    SetViewportOrgEx(canvas.dc, -5, 3, nullptr);
    MoveToEx(canvas.dc, INT_MIN, INT_MIN, nullptr);
    LineTo(canvas.dc, INT_MAX, INT_MAX);
    host::Surface want(24, 16, false, host::kWhitePixel);
    // A short piece of the same line; on the surface it runs from (0, 8) to (7, 15).
    ReferenceLine(want, clip, -100 - 5, -100 + 3, 100 - 5, 100 + 3, 1);
    const host::Picture p = canvas.Picture();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(p.pixels[static_cast<std::size_t>(y) * 24 + x], want.Row(y)[x])
                << x << ", " << y;
}

TEST(DrawingCopies, SourcesAndDestinationsFarOutsideCopyOnlyWhatMeets) {
    Canvas src(8, 8), dst(8, 8);
    RECT all{0, 0, 8, 8};
    FillRect(src.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // A copy of the black source onto the white destination, whose column
    // 0 copies src's column sx - x: black when that lies in src.
    const struct {
        int x, width, sx;
        bool copied;
    } cases[] = {
        {0, 8, INT_MIN, false},
        {0, 8, -(1 << 30), false},
        {0, 8, 1 << 30, false},
        {0, 8, INT_MAX, false},
        {8, INT_MIN, INT_MIN, false},             // a negative extent made positive
        {8, INT_MIN, 8, true},                    // ... from src's column 0
        {-(1 << 30), INT_MAX, -(1 << 30), true},  // from far left past the end
        {INT_MIN, INT_MAX, INT_MIN + 1, false},
        {INT_MAX, -8, INT_MAX, false},
    };
    // The offset sx - x decides the outcome only if the destination span meets the canvas. With x
    // INT_MIN and width INT_MAX the span ends before column -1, so nothing is copied although the
    // offset is 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.width << " from " << c.sx);
        // Whitened each time, so black can only come from the copy under test.
        FillRect(dst.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // A copy that touches no pixel still succeeds.
        EXPECT_TRUE(BitBlt(dst.dc, c.x, 0, c.width, 8, src.dc, c.sx, 0, SRCCOPY));
        const host::Picture p = dst.Picture();
        EXPECT_EQ(p.pixels[0], c.copied ? 0x000000u : 0xFFFFFFu);
        // The last pixel, opposite to the first, so a copy that covers part of the canvas is
        // noticed.
        EXPECT_EQ(p.pixels[7 * 8 + 7], c.copied ? 0x000000u : 0xFFFFFFu);
    }
}

// The zero width leaves the character width to follow from the height. The caller deletes the font
// once it is no longer selected.
HFONT Font(int height, int weight, bool italic, bool underline, bool strike, const char* face,
           BYTE charset = ANSI_CHARSET) {
    return CreateFont(height, 0, 0, 0, weight, italic, underline, strike, charset, 0, 0, 0, 0,
                      face);
}

TEST(DrawingText, RunsWithEveryFaceStyleMatchTheirPicture) {
    Canvas canvas(200, 112);
    HDC dc = canvas.dc;
    // Only the strokes are drawn, so the runs leave the white ground between them untouched.
    SetBkMode(dc, TRANSPARENT);
    struct Style {
        int weight;
        bool italic, underline, strike;
    } styles[] = {{FW_NORMAL, false, false, false}, {FW_BOLD, false, false, false},
                  {FW_NORMAL, true, false, false},  {FW_NORMAL, false, true, false},
                  {FW_NORMAL, false, false, true},  {FW_BOLD, true, true, true}};
    int y = 0;
    for (const Style& s : styles) {
        HFONT f = Font(16, s.weight, s.italic, s.underline, s.strike, "Arial");
        HGDIOBJ old = SelectObject(dc, f);
        EXPECT_TRUE(TextOut(dc, 2, y, "Trawlix gy!", 11));
        SelectObject(dc, old);
        DeleteObject(f);
        // Six styles end at y 96, which leaves the last 16 of the 112 rows for the OEM run.
        y += 16;
    }
    // Opaque background, colours, and the OEM face's joined box drawing.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 0));
    SetTextColor(dc, RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(dc, GetStockObject(OEM_FIXED_FONT));
    const char box[] = "\xC9\xCD\xCB\xCD\xBB \xDA\xC4\xC2\xC4\xBF \xB0\xB1\xB2\xDB";
    // The size of the array counts the terminator, which is not part of the run; 16 characters
    // remain.
    EXPECT_TRUE(TextOut(dc, 2, y, box, static_cast<int>(sizeof box - 1)));
    SelectObject(dc, old);

    const std::string path = kFixtures + "/text_runs.png";
    // As with the text fixtures, an updating run saves the picture and compares nothing.
    if (UpdatingFixtures()) {
        ASSERT_EQ(host::SaveBitmapPng(canvas.bitmap, path), host::PngError::kNone);
        return;
    }
    host::Picture want;
    ASSERT_EQ(host::ReadPng(path, &want), host::PngError::kNone);
    const host::Picture got = canvas.Picture();
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    // The sizes were asserted equal first, so one index serves both pictures. Counting gives a
    // failure one number instead of two dumps of 22400 pixels.
    int differing = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
        differing += got.pixels[i] != want.pixels[i];
    EXPECT_EQ(differing, 0);
}

TEST(DrawingText, ExtentsWidthsAndMetricsFollowTheBuiltinCells) {
    Canvas canvas(8, 8);
    HDC dc = canvas.dc;
    // Every measure below is the built-in cell of 8 x 16 doubled, with its ascent of 12 and
    // descent of 4.
    HFONT f = Font(32, FW_NORMAL, false, false, false, "Courier");  // twice the cell
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 32);
    EXPECT_EQ(tm.tmAscent, 24);
    EXPECT_EQ(tm.tmDescent, 8);
    EXPECT_EQ(tm.tmAveCharWidth, 16);
    EXPECT_EQ(tm.tmMaxCharWidth, 16);
    SIZE size;
    // The byte 0xE9 counts as one character, so four cells of 16 make 64.
    ASSERT_TRUE(GetTextExtentPoint32(dc, "abc\xE9", 4, &size));
    EXPECT_EQ(size.cx, 64);
    EXPECT_EQ(size.cy, 32);
    ASSERT_TRUE(GetTextExtentPoint32(dc, "", 0, &size));
    EXPECT_EQ(size.cx, 0);
    int widths[3];
    // Both ends of the range are included: 'a' to 'c' fills all three widths.
    ASSERT_TRUE(GetCharWidth32(dc, 'a', 'c', widths));
    EXPECT_EQ(widths[0], 16);
    EXPECT_EQ(widths[2], 16);
    // A range that runs backwards is refused, as is one that goes past 255.
    EXPECT_FALSE(GetCharWidth32(dc, 'c', 'a', widths));
    EXPECT_FALSE(GetCharWidth32(dc, 250, 300, widths));
    SelectObject(dc, old);
    DeleteObject(f);
    // DrawText measures lines broken between words.
    RECT r{0, 0, 40, 0};
    // The font selected at the start is back, with cells of 8 x 16. "ab cd" takes 5 * 8 = 40 and
    // just fits, "ef" goes to a second line, and the result is the height of both. The rectangle
    // is measured and written, nothing is drawn.
    EXPECT_EQ(DrawText(dc, "ab cd ef", -1, &r, DT_WORDBREAK | DT_CALCRECT), 32);  // "ab cd", "ef"
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 32);
}

TEST(DrawingState, BadHandlesAndStaleHandlesFailCleanly) {
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    ASSERT_NE(pen, 0u);
    EXPECT_TRUE(DeleteObject(pen));
    // The handle must stay dead after its object is gone, and every later use is told so by the
    // error code.
    EXPECT_FALSE(DeleteObject(pen));  // stale
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetObjectType(pen), 0u);
    EXPECT_FALSE(LineTo(pen, 1, 1));  // a pen is not a context
    EXPECT_FALSE(LineTo(0, 1, 1));
    EXPECT_FALSE(LineTo(0x7FFFFFFF, 1, 1));
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(12345, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    // Deleting a stock object reports success but removes nothing.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
    // A bitmap selected into a context is neither deleted nor selected twice.
    HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
    HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
    // While a holds the bitmap, b cannot take it and it cannot be deleted. Deleting the context a
    // lets go of it, after which both work.
    ASSERT_NE(SelectObject(a, bm), 0u);
    EXPECT_EQ(SelectObject(b, bm), 0u);
    EXPECT_FALSE(DeleteObject(bm));
    DeleteDC(a);
    EXPECT_NE(SelectObject(b, bm), 0u);
    DeleteDC(b);
    EXPECT_TRUE(DeleteObject(bm));
    // A memory context starts with a 1 x 1 mask: compatible bitmaps are masks.
    HDC m = CreateCompatibleDC(0);
    HBITMAP mono = CreateCompatibleBitmap(m, 8, 8);
    BITMAP info;
    ASSERT_EQ(GetObject(mono, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 1);
    DeleteObject(mono);
    DeleteDC(m);
    // A side of zero is refused, and so is a depth of 8 bits.
    EXPECT_EQ(CreateBitmap(0, 5, 1, 32, nullptr), 0u);
    EXPECT_EQ(CreateBitmap(5, 5, 1, 8, nullptr), 0u);
}

// Leaves every message to the default handling; the caret test needs a window, not a behaviour.
LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// Makes one object of each kind and resolves it as its own kind and as the seven others, 56
// refusals in all.
TEST(DrawingState, EachKindOfObjectIsRefusedAsEveryOtherKind) {
    LOGFONT lf{};
    lf.lfHeight = 16;
    const struct {
        host::GdiKind kind;
        HGDIOBJ handle;
    } objects[] = {
        {host::GdiKind::kDc, CreateCompatibleDC(0)},
        {host::GdiKind::kBitmap, CreateBitmap(4, 4, 1, 32, nullptr)},
        {host::GdiKind::kPen, CreatePen(PS_SOLID, 1, 0)},
        {host::GdiKind::kBrush, CreateSolidBrush(RGB(1, 2, 3))},
        {host::GdiKind::kFont, CreateFontIndirect(&lf)},
        {host::GdiKind::kRegion, CreateRectRgn(0, 0, 2, 2)},
        {host::GdiKind::kMenu, CreateMenu()},
        {host::GdiKind::kGlobal, GlobalAlloc(GMEM_MOVEABLE, 16)},
    };
    for (const auto& o : objects) {
        const int kind = static_cast<int>(o.kind);
        ASSERT_NE(o.handle, 0u) << kind;
        // A brush parameter may also carry a small system colour number, so a real handle must
        // never fall into that range.
        EXPECT_GE(o.handle, 32u) << kind;  // never a system colour brush
        EXPECT_EQ(host::GdiKindOf(o.handle), kind);
        EXPECT_NE(host::ResolveGdi(o.handle, o.kind), nullptr) << kind;
        for (const auto& other : objects) {
            if (other.kind == o.kind) continue;
            // Cleared before each attempt, so that the code left by an earlier refusal cannot pass
            // for this one.
            SetLastError(0);
            EXPECT_EQ(host::ResolveGdi(o.handle, other.kind), nullptr)
                << kind << " as " << static_cast<int>(other.kind);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        }
    }
    // The pen's slot and generation under another table's kind are no
    // drawing object, and removing them frees nothing.
    for (const host::HandleKind other :
         {host::HandleKind::kKernelObject, host::HandleKind::kModule})
        EXPECT_FALSE(host::RemoveGdiObject((objects[2].handle & 0x00FFFFFFu) |
                                           (static_cast<std::uint32_t>(other) << 24)));
    // The handles tried above kept the pen's low 24 bits and changed only the kind above them. The
    // pen must have survived, which shows that a removal does not go by the slot alone.
    EXPECT_EQ(GetObjectType(objects[2].handle), OBJ_PEN);
    EXPECT_TRUE(DeleteDC(objects[0].handle));
    // Entries 1 to 5 share DeleteObject, while the context, the menu and the global block each
    // have their own call. The indexes follow the order of the table, so keep them in step when
    // adding a kind.
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(DeleteObject(objects[i].handle)) << i;
    EXPECT_TRUE(DestroyMenu(objects[6].handle));
    EXPECT_EQ(GlobalFree(objects[7].handle), 0u);
    for (const auto& o : objects)
        EXPECT_EQ(host::ResolveGdi(o.handle, o.kind), nullptr) << static_cast<int>(o.kind);
}

// Drawing objects of all kinds share one budget: when regions have taken
// it all, no pen or font can be made, and one freed region makes room again.
TEST(DrawingState, EveryKindDrawsOnOneBudgetOfObjects) {
    std::vector<HRGN> regions;
    // Takes regions until one is refused, so the test does not depend on the size of the budget.
    for (HRGN r; (r = CreateRectRgn(0, 0, 1, 1)) != 0;)
        regions.push_back(r);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // Needed before back() below, which must not be called on an empty vector.
    ASSERT_FALSE(regions.empty());
    LOGFONT lf{};
    lf.lfHeight = 16;
    EXPECT_EQ(CreatePen(PS_SOLID, 1, 0), 0u);
    EXPECT_EQ(CreateFontIndirect(&lf), 0u);
    // Frees exactly one place. The pen takes it, and the brush tried next is refused again.
    ASSERT_TRUE(DeleteObject(regions.back()));
    regions.pop_back();
    const HPEN pen = CreatePen(PS_SOLID, 1, 0);
    EXPECT_NE(pen, 0u);
    EXPECT_EQ(CreateSolidBrush(0), 0u);
    EXPECT_TRUE(DeleteObject(pen));
    // The budget is shared by the whole program, so the regions must all go back or later tests
    // could make nothing.
    for (HRGN r : regions)
        EXPECT_TRUE(DeleteObject(r));
    const HBRUSH brush = CreateSolidBrush(0);
    EXPECT_NE(brush, 0u);
    EXPECT_TRUE(DeleteObject(brush));
}

TEST(DrawingState, CaretAndCursorFollowTheirCalls) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "DrawingCaret";
    wc.hCursor = LoadCursor(0, IDC_IBEAM);
    // The class must exist before the window, which is created by its name.
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND hwnd = CreateWindow("DrawingCaret", "", 0, 0, 0, 50, 50, 0, 0, 0, nullptr);
    EXPECT_FALSE(ShowCaret(hwnd));  // no caret yet
    ASSERT_TRUE(CreateCaret(hwnd, 0, 1, 12));
    host::CaretState c = host::CurrentCaret();
    EXPECT_EQ(c.hwnd, hwnd);
    EXPECT_EQ(c.width, 1);
    EXPECT_EQ(c.height, 12);
    EXPECT_FALSE(c.shown);  // made hidden
    EXPECT_TRUE(ShowCaret(hwnd));
    EXPECT_TRUE(host::CurrentCaret().shown);
    // Hides add up: after two of them, the first ShowCaret leaves the caret hidden and the second
    // brings it back.
    EXPECT_TRUE(HideCaret(hwnd));
    EXPECT_TRUE(HideCaret(hwnd));
    EXPECT_TRUE(ShowCaret(hwnd));
    EXPECT_FALSE(host::CurrentCaret().shown);  // one hide still open
    EXPECT_TRUE(ShowCaret(hwnd));
    EXPECT_TRUE(SetCaretPos(7, 3));
    POINT p;
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 3);
    DestroyWindow(hwnd);  // the caret goes with its window
    EXPECT_EQ(host::CurrentCaret().hwnd, 0u);
    EXPECT_FALSE(GetCaretPos(&p));

    // A standard cursor's handle is its own number.
    EXPECT_EQ(LoadCursor(0, IDC_ARROW), 32512u);
    EXPECT_EQ(LoadCursor(0, "IDC_SplitH"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // Names are unknown until registered. Afterwards the lookup ignores letter case and gives the
    // shape registered with the name, here 32644 for IDC_SIZEWE.
    host::RegisterCursorResource("IDC_SplitH", IDC_SIZEWE);
    const HCURSOR split = LoadCursor(7, "idc_splith");
    EXPECT_EQ(host::CursorShape(split), 32644);
    // SetCursor returns the cursor it replaces, which lets the next call put the old one back and
    // check that split was in force.
    const HCURSOR before = SetCursor(split);
    EXPECT_EQ(SetCursor(before), split);
    EXPECT_EQ(GetCursor(), before);
    // Leaves the class name free, so the test can run again in the same process.
    UnregisterClass("DrawingCaret", 0);
}

TEST(DrawingState, DeviceIndependentPicturesDecodeBottomUpWithTheirColours) {
    Canvas canvas(4, 2);
    BITMAPINFO info{};
    // The positive height of 2 means the rows come bottom first. Each pixel is a 4-bit index into
    // the two colours given, whose entries hold blue first and red third.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 2, 1, 4, BI_RGB, 0, 0, 0, 2, 0};
    info.bmiColors[0] = RGBQUAD{0, 0, 255, 0};  // red
    info.bmiColors[1] = RGBQUAD{255, 0, 0, 0};  // blue
    // Rows of 4 bytes; the bottom row first: blue blue red red / red...
    const BYTE bits[8] = {0x11, 0x00, 0, 0, 0x00, 0x01, 0, 0};
    // Four pixels of 4 bits take 2 bytes, padded to 4 for each row, and there are two rows.
    ASSERT_EQ(host::DibBytes(info.bmiHeader), 8u);
    EXPECT_EQ(
        StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 4, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    // The high half of a byte is the left pixel. The first row, 0x11 0x00, gives indexes 1 1 0 0
    // and lands at the bottom as bbrr; the second, 0x00 0x01, gives rrrb above it.
    EXPECT_EQ(AsText(canvas.Picture()), "rrrb\nbbrr\n");
    BITMAPINFO bad = info;
    bad.bmiHeader.biBitCount = 3;
    // A depth of 3 bits does not exist, and a size of 0 says so. Drawing with such a header
    // returns 0 rows.
    EXPECT_EQ(host::DibBytes(bad.bmiHeader), 0u);
    EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 4, 2, bits, &bad, DIB_RGB_COLORS, SRCCOPY),
              0);
    // Starts again from the good header, so that the colour count is the only thing wrong. Indexes
    // of 4 bits reach 16 colours, and 300 are claimed.
    bad = info;
    bad.bmiHeader.biClrUsed = 300;
    EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 4, 2, bits, &bad, DIB_RGB_COLORS, SRCCOPY),
              0);
}

}  // namespace
