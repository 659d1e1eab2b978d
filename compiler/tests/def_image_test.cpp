// Bitmaps from BMP files written by the test and pictures typed as rows of
// digits, through the real command loop: their objects against bytes
// written from the layouts, a picture drawn through the canvas pixel by
// pixel against the colours its source names, and every refusal.
#include "compiler/defs/def_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/tests/def_level_fixture.h"
#include "foundation/tests/bmp_writer.h"
#include "platform/tests/canvas_windows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class DefImageTest : public deftest::DefLevelFixture {
  protected:
    void TearDown() override {
        for (const std::string& p : files_)
            std::remove(p.c_str());
        DefLevelFixture::TearDown();
    }
    // A file of the test's temporary directory holding `bytes`; its name.
    std::string File(const char* name, const Bytes& bytes) {
        const std::string path = testing::TempDir() + "defimg_" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        files_.push_back(path);
        return path;
    }
    std::string Bitmap(const char* name, const Bytes& bytes) {
        return Typed(
            {"define bitmap", std::string(name) + " \"" + File(name, bytes) + "\"", "end"});
    }
    // What a window of width x height shows after the image object `o`
    // was drawn at its top left as the picture control draws images.
    static host::Picture Drawn(const Bytes& o, int width, int height) {
        cnvtest::CanvasWindows windows;
        const int slot = CnvOpenWindow(0, 0, width, height, 0, 0);
        EXPECT_GT(slot, 0);
        cnvtest::Drain();
        CnvBeginDraw(slot);
        CnvDrawImage(o.data(), 0, 0, width, height, 1);
        CnvEndDraw();
        host::Picture p = cnvtest::PictureOf(slot);
        CnvCloseWindow(slot);
        return p;
    }
    std::vector<std::string> files_;
};

TEST_F(DefImageTest, BitmapsOfEachDepthCompileToTheirExactBytes) {
    // 4 bits, the standard colours in reverse: file index i is standard 15 - i.
    std::vector<std::uint32_t> reversed = bmptest::StandardPalette();
    std::reverse(reversed.begin(), reversed.end());
    const Bytes four = bmptest::MakeBmp(
        3, 2, 4, reversed, [](int x, int y) { return static_cast<std::uint32_t>(x + 3 * y); });
    ASSERT_EQ(Bitmap("four", four).find("rror"), std::string::npos) << Screen();
    // stride 4; the bottom row (file 3 4 5: standard 12 11 10) first
    EXPECT_EQ(Object(kSelBitmaps, "four"),
              (Bytes{3, 0, 2, 0, 0, 0xCB, 0xA0, 0, 0, 0xFE, 0xD0, 0, 0}));

    // 8 bits: exact colours map exactly, others to the nearest.
    const std::vector<std::uint32_t> palette = {0x7F7F7F, 0xFF0000, 0x010101,
                                                0xFFFFFF, 0xC8C0B8, 0x00007F};
    const Bytes eight = bmptest::MakeBmp(6, 1, 8, palette,
                                         [](int x, int) { return static_cast<std::uint32_t>(x); });
    ASSERT_EQ(Bitmap("eight", eight).find("rror"), std::string::npos) << Screen();
    // 7F7F7F -> 1, FF0000 -> 10, 010101 -> 0, FFFFFF -> 8, C8C0B8 -> 9,
    // 00007F -> 6 (000080); stride 4
    EXPECT_EQ(Object(kSelBitmaps, "eight"), (Bytes{6, 0, 1, 0, 0, 0x1A, 0x08, 0x96, 0}));

    // 1 bit: the header, palette and rows as the file holds them.
    const Bytes one = bmptest::MakeBmp(10, 2, 1, {0x000000, 0xFFFFFF}, [](int x, int y) {
        return static_cast<std::uint32_t>((x + y) % 3 == 0);
    });
    ASSERT_EQ(Bitmap("one", one).find("rror"), std::string::npos) << Screen();
    Bytes want = {2, 0, 4, 0, 0};
    want.insert(want.end(), one.begin() + 14, one.end());  // info, palette, rows
    EXPECT_EQ(Object(kSelBitmaps, "one"), want);
}

TEST_F(DefImageTest, SeveralBitmapsInOneBlock) {
    const Bytes a =
        bmptest::MakeBmp(1, 1, 4, bmptest::StandardPalette(), [](int, int) { return 9u; });
    const Bytes b = bmptest::MakeBmp(2, 1, 4, bmptest::StandardPalette(),
                                     [](int x, int) { return static_cast<std::uint32_t>(x + 4); });
    ASSERT_EQ(Typed({"define bitmap", "A \"" + File("a", a) + "\"", "", "b '" + File("b", b) + "'",
                     "END"})
                  .find("rror"),
              std::string::npos)
        << Screen();
    EXPECT_EQ(Object(kSelBitmaps, "a"), (Bytes{1, 0, 1, 0, 0, 0x90, 0, 0, 0}));
    EXPECT_EQ(Object(kSelBitmaps, "b"), (Bytes{2, 0, 1, 0, 0, 0x45, 0, 0, 0}));
    EXPECT_FALSE(DefBlockOpen());
}

TEST_F(DefImageTest, DamagedOrForeignBitmapsAreRefused) {
    std::vector<std::uint32_t> off = bmptest::StandardPalette();
    off[3] = 0x010101;
    const Bytes good = bmptest::MakeBmp(4, 4, 4, bmptest::StandardPalette(),
                                        [](int x, int) { return static_cast<std::uint32_t>(x); });
    Bytes cut = good;
    cut.resize(cut.size() - 3);
    Bytes deep = good;
    deep[28] = 24;
    Bytes rle = good;
    rle[30] = 2;
    Bytes wide = good;
    le::Put32(&wide[18], 0x7FFFFFFF);
    const struct {
        const char* what;
        Bytes file;
        const char* heading;
    } cases[] = {
        {"off", bmptest::MakeBmp(2, 2, 4, off, [](int, int) { return 0u; }), "556"},
        {"cut", cut, "555"},
        {"deep", deep, "555"},
        {"rle", rle, "555"},
        {"wide", wide, "555"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "555"},
    };
    for (const auto& c : cases) {
        NewLevel();
        const std::string screen = Bitmap(c.what, c.file);
        EXPECT_NE(screen.find(c.heading), std::string::npos) << c.what << "\n" << screen;
        EXPECT_TRUE(Object(kSelBitmaps, c.what).empty()) << c.what;
        EXPECT_FALSE(DefBlockOpen());
    }
    NewLevel();
    EXPECT_NE(Typed({"define bitmap", "gone \"/nonexistent/none.bmp\""}).find("554"),
              std::string::npos)
        << Screen();
    NewLevel();
    EXPECT_NE(Typed({"define bitmap more"}).find("234"), std::string::npos) << Screen();
    NewLevel();
    EXPECT_NE(Typed({"define bitmap", "x \"" + File("g", good) + "\" more"}).find("234"),
              std::string::npos)
        << Screen();
    NewLevel();
    EXPECT_NE(Typed({"define bitmap", "x"}).find("167"), std::string::npos) << Screen();
    // An object past 65535 bytes is refused, not cut (an 8-bit 600 x 230
    // file: 300 x 230 + 5 bytes).
    NewLevel();
    const Bytes big =
        bmptest::MakeBmp(600, 230, 8, bmptest::StandardPalette(), [](int, int) { return 1u; });
    EXPECT_NE(Bitmap("big", big).find("553"), std::string::npos) << Screen();
    EXPECT_TRUE(Object(kSelBitmaps, "big").empty());
}

TEST_F(DefImageTest, PicturesCompileToTheirExactBytes) {
    ASSERT_EQ(Typed({"define datatype color", "black", "white", "red", "end"}).find("rror"),
              std::string::npos);
    ASSERT_EQ(Typed({"define picture Logo", "picturesize [3 2]", "backgroundcolor = Red",
                     "pictureimage", "0a ", "F19", "end"})
                  .find("rror"),
              std::string::npos)
        << Screen();
    // top row 0 10 8, bottom row 15 1 9; stride 4; the bottom row first
    EXPECT_EQ(Object(kSelBitmaps, "logo"),
              (Bytes{3, 0, 2, 0, 3, 0xF1, 0x90, 0, 0, 0x0A, 0x80, 0, 0}));

    // The emitter's spelling; 100 pixels a row take two lines (80 + 20);
    // a short line is padded with blanks (colour 8).
    std::vector<std::string> lines = {"define picture wide", "PictureSize [100, 2]",
                                      "PictureImage ="};
    lines.push_back(std::string(80, '1'));
    lines.push_back(std::string(20, '2'));
    lines.push_back(std::string(80, '3'));
    lines.push_back("4");
    lines.push_back("END wide");
    ASSERT_EQ(Typed(lines).find("rror"), std::string::npos) << Screen();
    Bytes want = {100, 0, 2, 0, 0};
    Bytes bottom(52, 0), top(52, 0);
    for (int x = 0; x < 100; ++x) {
        const int b = x < 80 ? 3 : x == 80 ? 4 : 8;
        const int t = x < 80 ? 1 : 2;
        bottom[x / 2] = static_cast<std::uint8_t>(bottom[x / 2] | (b << (x % 2 ? 0 : 4)));
        top[x / 2] = static_cast<std::uint8_t>(top[x / 2] | (t << (x % 2 ? 0 : 4)));
    }
    want.insert(want.end(), bottom.begin(), bottom.end());
    want.insert(want.end(), top.begin(), top.end());
    EXPECT_EQ(Object(kSelBitmaps, "wide"), want);

    // No image: the rows are zeros.
    ASSERT_EQ(Typed({"define picture blank", "picturesize (2 1)", "end"}).find("rror"),
              std::string::npos)
        << Screen();
    EXPECT_EQ(Object(kSelBitmaps, "blank"), (Bytes{2, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DefImageTest, PictureRefusals) {
    const struct {
        std::vector<std::string> lines;
        const char* heading;
    } cases[] = {
        {{"define picture p", "pictureimage"}, "Compile error 297"},
        {{"define picture p", "picturesize [0 4]", "pictureimage"}, "Compile error 297"},
        {{"define picture p", "picturesize [2 1]", "pictureimage", "1g"}, "Compile error 298"},
        {{"define picture p", "picturesize [2 1]", "pictureimage", "1-"}, "Compile error 298"},
        {{"define picture p", "picturesize 2 1"}, "Compile error 230"},
        {{"define picture p", "picturesize [2]"}, "Compile error 231"},
        {{"define picture p", "picturesize [2 70000]"}, "Compile error 231"},
        {{"define picture p", "picturesize [2 1"}, "Compile error 233"},
        {{"define picture p", "picturesize [2 1] more"}, "Compile error 234"},
        {{"define picture p", "backgroundcolor red"}, "Compile error 141"},
        {{"define picture p", "backgroundcolor = red"}, "Compile error 222"},
        {{"define picture p", "paint"}, "Compile error 228"},
        {{"define picture p", "picturesize [1 1]", "pictureimage", "1", "picturesize [2 2]"},
         "Compile error 228"},
        {{"define picture p q"}, "Compile error 234"},
    };
    for (const auto& c : cases) {
        ExpectRefused(c.lines, c.heading);
        EXPECT_TRUE(Object(kSelBitmaps, "p").empty()) << c.lines.back();
    }
}

// The compiled picture drawn through the canvas as the picture control
// draws images: each pixel the standard colour its source character names.
TEST_F(DefImageTest, APictureDrawnThroughTheCanvasShowsItsColours) {
    const std::vector<std::string> rows = {"0123456789abcdef", "fedcba9876543210",
                                           "  88  cc  11  ee"};
    std::vector<std::string> lines = {"define picture show", "picturesize [16 3]", "pictureimage"};
    lines.insert(lines.end(), rows.begin(), rows.end());
    lines.push_back("end");
    ASSERT_EQ(Typed(lines).find("rror"), std::string::npos) << Screen();
    const Bytes o = Object(kSelBitmaps, "show");
    ASSERT_EQ(o.size(), 5u + 3 * 8);
    const host::Picture p = Drawn(o, 16, 3);
    ASSERT_EQ(p.width, 16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) {
            const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            const int v = c == ' ' ? 8 : c <= '9' ? c - '0' : c - 'a' + 10;
            ASSERT_EQ(p.pixels[static_cast<std::size_t>(y) * p.width + x], kStandardColours[v])
                << x << "," << y;
        }
}

// A bitmap made from an 8-bit BMP file drawn the same way: each pixel the
// standard colour nearest to the file's palette colour.
TEST_F(DefImageTest, ABitmapFromABmpFileDrawnThroughTheCanvasShowsItsColours) {
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 256; ++i)
        palette.push_back(((i * 37) & 255) << 16 | ((i * 91) & 255) << 8 | ((i * 13) & 255));
    auto pixel = [](int x, int y) { return static_cast<std::uint32_t>(x * 29 + y * 71) & 255; };
    const Bytes file = bmptest::MakeBmp(13, 5, 8, palette, pixel);
    ASSERT_EQ(Bitmap("shown", file).find("rror"), std::string::npos) << Screen();
    const Bytes o = Object(kSelBitmaps, "shown");
    ASSERT_EQ(o.size(), 5u + 5 * 8);
    const host::Picture p = Drawn(o, 13, 5);
    ASSERT_EQ(p.width, 13);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
            const std::uint32_t want = palette[pixel(x, y)];
            std::uint32_t best = kStandardColours[0];
            for (std::uint32_t c : kStandardColours)
                if (DefColourDistance(want, c) < DefColourDistance(want, best)) best = c;
            ASSERT_EQ(p.pixels[static_cast<std::size_t>(y) * p.width + x], best) << x << "," << y;
        }
}

TEST(DefColourTest, DistanceAndNearest) {
    EXPECT_EQ(DefColourDistance(0x7F7F7F, 0x808080), 3u);
    EXPECT_EQ(DefColourDistance(0xFF0000, 0x000000), 255u * 255u);
    EXPECT_EQ(DefNearestStandardColour(0x7F7F7F), 1);
    EXPECT_EQ(DefNearestStandardColour(0x010101), 0);
    // 0x404040 lies as near black (3 x 64^2) as grey (3 x 64^2): the first wins.
    EXPECT_EQ(DefNearestStandardColour(0x404040), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(DefNearestStandardColour(kStandardColours[i]), i);
    EXPECT_EQ(DefImageStride(1), 4u);
    EXPECT_EQ(DefImageStride(8), 4u);
    EXPECT_EQ(DefImageStride(9), 8u);
    EXPECT_EQ(DefImageStride(100), 52u);
}

}  // namespace
