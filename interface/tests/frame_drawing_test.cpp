// Borders, outlines and dotted focus rectangles drawn on real canvas windows
// (headless). The small pictures are written by hand from the style table
// and the drawing rules, pixel by pixel; one larger picture of every style
// is compared with its PNG fixture.
#include "interface/frames/frame_drawing.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

// Pixels by letter: the colour number each stands for. The background is
// lime (13), which no style draws.
constexpr struct {
    char c;
    int colour;
} kFrameInk[] = {{'.', 13}, {'k', 1},  {'g', 2},  {'w', 9},  {'s', 10}, {'y', 12},
                 {'6', 36}, {'7', 37}, {'8', 38}, {'9', 39}, {'r', 11}};

class FrameDrawingTest : public ::testing::Test {
  protected:
    void SetUp() override { windows_ = std::make_unique<cnvtest::CanvasWindows>(); }
    void TearDown() override { windows_.reset(); }

    // What a width x height window shows after `draw` drew on its lime
    // client area.
    static host::Picture Drawn(int width, int height, const std::function<void()>& draw) {
        const int slot = CnvOpenWindow(0, 0, width, height, 0, 0);
        EXPECT_GT(slot, 0);
        cnvtest::Drain();
        CnvBeginDraw(slot);
        CnvFillRect(0, 0, width, height, 13);
        draw();
        CnvEndDraw();
        host::Picture p = cnvtest::PictureOf(slot);
        CnvCloseWindow(slot);
        return p;
    }

    // The picture as rows of letters ('?' for a pixel of no listed colour).
    // Colour numbers of equal RGB read as the first letter listed; the
    // expected rows are compared the same way.
    static std::string Rows(const host::Picture& p) {
        std::string out;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x)
                out += LetterOf(pictest::At(p, x, y));
            out += '\n';
        }
        return out;
    }
    static std::string Rows(std::initializer_list<const char*> rows) {
        std::string out;
        for (const char* r : rows) {
            for (const char* c = r; *c != '\0'; ++c)
                out += LetterOf(Rgb(ColourOf(*c)));
            out += '\n';
        }
        return out;
    }

  private:
    static int ColourOf(char c) {
        for (const auto& k : kFrameInk)
            if (k.c == c) return k.colour;
        ADD_FAILURE() << "no ink " << c;
        return 13;
    }
    static std::uint32_t Rgb(int colour) {
        COLORREF ref = 0;
        EXPECT_TRUE(CnvColour(colour, &ref));
        // COLORREF is 0x00BBGGRR, pictures 0x00RRGGBB.
        return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
    }
    static char LetterOf(std::uint32_t pixel) {
        for (const auto& k : kFrameInk)
            if (Rgb(k.colour) == pixel) return k.c;
        return '?';
    }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
};

// Every style on the 10 x 6 rectangle (1, 1)-(10, 6) of a 12 x 8 window.
TEST_F(FrameDrawingTest, EveryStyleDrawsItsLinesPixelForPixel) {
    const char* const kEmpty[] = {"............", "............", "............", "............",
                                  "............", "............", "............", "............"};
    const struct {
        int style;
        int lines;
        const char* rows[8];
    } cases[] = {
        {1, 0, {}},
        {2,
         1,
         {"............", ".6666666666.", ".6........6.", ".6........6.", ".6........6.",
          ".6........6.", ".6666666666.", "............"}},
        {3, 0, {}},
        {4, 0, {}},
        {5,
         2,
         {"............", ".8888888886.", ".8999999976.", ".89......76.", ".89......76.",
          ".8777777776.", ".6666666666.", "............"}},
        {6,
         2,
         {"............", ".6666666668.", ".6777777798.", ".67......98.", ".67......98.",
          ".6999999998.", ".8888888888.", "............"}},
        {7,
         2,
         {"............", ".sssssssssk.", ".swwwwwwwgk.", ".sw......gk.", ".sw......gk.",
          ".sggggggggk.", ".kkkkkkkkkk.", "............"}},
        {8,
         2,
         {"............", ".gggggggggg.", ".gssssssssg.", ".gs......sg.", ".gs......sg.",
          ".gssssssssg.", ".gggggggggg.", "............"}},
        {9,
         2,
         {"............", ".7777777778.", ".7666666698.", ".76......98.", ".76......98.",
          ".7999999998.", ".8888888888.", "............"}},
        {10,
         2,
         {"............", ".7777777778.", ".7888888878.", ".78......78.", ".78......78.",
          ".7777777778.", ".8888888888.", "............"}},
        {11,
         2,
         {"............", ".sssssssssk.", ".swwwwwwwgk.", ".sw......gk.", ".sw......gk.",
          ".sggggggggk.", ".kkkkkkkkkk.", "............"}},
        {12,
         1,
         {"............", ".gggggggggw.", ".g........w.", ".g........w.", ".g........w.",
          ".g........w.", ".wwwwwwwwww.", "............"}},
        {13,
         1,
         {"............", ".kykykykyky.", ".y........k.", ".k........y.", ".y........k.",
          ".k........y.", ".ykykykykyk.", "............"}},
        {14,
         2,
         {"............", ".wwwwwwwwwk.", ".wsssssssgk.", ".ws......gk.", ".ws......gk.",
          ".wggggggggk.", ".kkkkkkkkkk.", "............"}},
        {0, 0, {}},
        {15, 0, {}},
        {-3, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        int lines = -1;
        const host::Picture p = Drawn(12, 8, [&] { lines = CtlFrameBorder(1, 1, 10, 6, c.style); });
        EXPECT_EQ(lines, c.lines);
        const char* const* rows = c.rows[0] != nullptr ? c.rows : kEmpty;
        EXPECT_EQ(Rows(p),
                  Rows({rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], rows[7]}));
    }
}

TEST_F(FrameDrawingTest, BorderWidthFollowsTheStyleTable) {
    const int kWidths[] = {0, 0, 1, 4, 3, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 0};  // styles 0..15
    for (int style = 0; style <= 15; ++style)
        EXPECT_EQ(CtlBorderWidth(style), kWidths[style]) << style;
    EXPECT_EQ(CtlBorderWidth(-1), 0);
    EXPECT_EQ(CtlBorderWidth(255), 0);
}

TEST_F(FrameDrawingTest, TheInteriorIsInsetByOneOrTwoAndNeverInverted) {
    const struct {
        int left, top, right, bottom, style;
        int lines;
        FrameInterior want;
    } cases[] = {
        // One line or none (the undrawn 1, 3, 4 and unknown styles too): 1.
        {1, 1, 10, 6, 2, 1, {2, 2, 9, 5, 8, 4}},
        {1, 1, 10, 6, 13, 1, {2, 2, 9, 5, 8, 4}},
        {1, 1, 10, 6, 1, 0, {2, 2, 9, 5, 8, 4}},
        {1, 1, 10, 6, 3, 0, {2, 2, 9, 5, 8, 4}},
        {1, 1, 10, 6, 4, 0, {2, 2, 9, 5, 8, 4}},
        {1, 1, 10, 6, 0, 0, {2, 2, 9, 5, 8, 4}},
        {1, 1, 10, 6, 15, 0, {2, 2, 9, 5, 8, 4}},
        // Two lines: 2.
        {1, 1, 10, 6, 5, 2, {3, 3, 8, 4, 6, 2}},
        {0, 0, 4, 4, 14, 2, {2, 2, 2, 2, 1, 1}},
        // A 3 x 3 two-line border covers every pixel: nothing is left inside.
        {0, 0, 2, 2, 8, 2, {2, 2, 0, 0, 0, 0}},
        // A 2 x 2 one has no room for its inner line.
        {0, 0, 1, 1, 8, 1, {2, 2, -1, -1, 0, 0}},
        // An inverted rectangle draws nothing.
        {5, 5, 2, 2, 2, 0, {6, 6, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + " right " + std::to_string(c.right));
        FrameInterior got;
        int lines = -1;
        Drawn(8, 8,
              [&] { lines = CtlFrameBorder(c.left, c.top, c.right, c.bottom, c.style, &got); });
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(got.left, c.want.left);
        EXPECT_EQ(got.top, c.want.top);
        EXPECT_EQ(got.right, c.want.right);
        EXPECT_EQ(got.bottom, c.want.bottom);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
}

TEST_F(FrameDrawingTest, SmallTwoLineBordersStayInsideTheirRectangle) {
    // 3 x 3: the inner two-tone line is the centre pixel, in its colour b.
    EXPECT_EQ(Rows(Drawn(5, 5, [] { CtlFrameBorder(1, 1, 3, 3, 5); })),
              Rows({".....", ".886.", ".876.", ".666.", "....."}));
    // 2 x 2: the outer line only.
    EXPECT_EQ(Rows(Drawn(4, 4, [] { CtlFrameBorder(1, 1, 2, 2, 8); })),
              Rows({"....", ".gg.", ".gg.", "...."}));
    // An inverted rectangle: nothing at all.
    EXPECT_EQ(Rows(Drawn(4, 4,
                         [] {
                             CtlFrameBorder(2, 2, 1, 1, 5);
                             DrawRectOutline(2, 1, 1, 2, 1);
                             DrawRectTwoTone(1, 2, 2, 1, 1, 2);
                             CtlFocusRect(2, 2, 1, 1, 1, 12);
                         })),
              Rows({"....", "....", "....", "...."}));
}

TEST_F(FrameDrawingTest, TwoToneGivesTheBottomLeftAndTopRightCornersToColourB) {
    EXPECT_EQ(Rows(Drawn(6, 5, [] { DrawRectTwoTone(1, 1, 4, 3, 11, 1); })),
              Rows({"......", ".rrrk.", ".r..k.", ".kkkk.", "......"}));
    // A single column: the right edge, colour b's, covers the left one.
    EXPECT_EQ(Rows(Drawn(3, 5, [] { DrawRectTwoTone(1, 1, 1, 3, 11, 1); })),
              Rows({"...", ".k.", ".k.", ".k.", "..."}));
}

TEST_F(FrameDrawingTest, OutlineDrawsEveryEdgePixelOnce) {
    EXPECT_EQ(Rows(Drawn(6, 5, [] { DrawRectOutline(1, 1, 4, 3, 11); })),
              Rows({"......", ".rrrr.", ".r..r.", ".rrrr.", "......"}));
    EXPECT_EQ(Rows(Drawn(4, 5, [] { DrawRectOutline(1, 1, 1, 3, 1); })),
              Rows({"....", ".k..", ".k..", ".k..", "...."}));
}

TEST_F(FrameDrawingTest, DottedRectanglesWalkInPairsAroundTheCorners) {
    const struct {
        int width, height;
        std::initializer_list<const char*> rows;
    } cases[] = {
        // Even sides: every corner starts a pair.
        {5, 5, {".......", ".kykyk.", ".y...y.", ".k...k.", ".y...y.", ".kykyk.", "......."}},
        // An odd top edge ends on the corner: the walk steps back and down.
        {6, 4, {"........", ".kykyky.", ".y....k.", ".k....y.", ".ykykyk.", "........"}},
        // A single pixel has no edge to walk along.
        {1, 1, {"...", "...", "..."}},
        // One pixel high: the walk comes back along the same row.
        {4, 1, {"......", ".kyky.", "......"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const host::Picture p =
            Drawn(c.width + 2, c.height + 2, [&] { CtlFocusRect(1, 1, c.width, c.height, 1, 12); });
        EXPECT_EQ(Rows(p), Rows(c.rows));
    }
    // Colour 17 leaves its pixels as they were.
    EXPECT_EQ(Rows(Drawn(7, 7, [] { CtlFocusRect(1, 1, 5, 5, 17, 1); })),
              Rows({".......", "..k.k..", ".k...k.", ".......", ".k...k.", "..k.k..", "......."}));
}

TEST_F(FrameDrawingTest, EveryStyleOnLargerRectanglesMatchesItsPicture) {
    const host::Picture p = Drawn(16 * 24 + 4, 3 * 24 + 4, [] {
        for (int style = 0; style <= 15; ++style) {
            const int x = 4 + style * 24;
            CtlFrameBorder(x, 4, x + 19, 19, style);
            CtlFrameBorder(x, 28, x + 18, 42, style);
            CtlFocusRect(x, 52, x + 3 + style, 55 + style / 2, 1, 12);
        }
    });
    pictest::ExpectPicture(p, "frames/every_style");
}

}  // namespace
