// FreeType text: every face the canvas asks for, at three sizes, renders
// without error with metrics that hold its glyphs; a damaged font file
// falls back to the built-in font.
#include "host/draw/font_faces.h"
#include "host/display/device_context.h"
#include "host/display/text.h"
#include "host/draw/gdi_objects.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The face names of the canvas's font numbers, and none.
const char* const kFaces[] = {"System", "Arial",           "Courier",  "Helv",
                              "Modern", "MS Sans Serif",   "MS Serif", "Small Font",
                              "Symbol", "Times New Roman", ""};

// A memory DC with a 64 x 64, 32-bit bitmap selected into it, for tests that need somewhere to
// draw. Members initialize in declaration order, so `dc` and `bm` must stay above `old`, whose
// initializer uses both.
struct Bitmap {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bm = CreateBitmap(64, 64, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    ~Bitmap() {
        // The previous bitmap goes back first, because GDI will not delete a bitmap that is still
        // selected into a DC.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

// Runs 11 names x 3 heights x 2 weights, 66 fonts in all. Each is checked twice: directly on the
// resolved face, then through a DC, so that the two routes must agree on the metrics.
TEST(FontFaces, EveryFaceAtThreeSizesHasMetricsThatHoldItsGlyphs) {
    unsetenv("PELINAR_FONT");
    unsetenv("PELINAR_FONT_DIR");
    // The tests here change the environment first and reset the faces after it, so that the next
    // resolve works from the new settings.
    host::ResetFontFacesForTest();
    Bitmap b;
    for (const char* name : kFaces) {
        // A negative height asks for a character height, a positive one for the height of the
        // whole cell; hence the two different checks below.
        for (int height : {-9, 16, -28}) {
            for (int weight : {FW_NORMAL, FW_BOLD}) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(height) + " " +
                             std::to_string(weight));
                LOGFONT f{};
                f.lfHeight = height;
                f.lfWeight = weight;
                // Italic rides along with bold, so the two passes cover upright normal and slanted
                // bold without a third loop.
                f.lfItalic = weight == FW_BOLD;
                std::snprintf(f.lfFaceName, sizeof f.lfFaceName, "%s", name);
                auto face = host::ResolveFontFace(f);
                EXPECT_FALSE(face->builtin);  // DejaVu was found
                // The cell may exceed the character height by its internal leading, so -9 needs a
                // sum of at least 9, while 16 must give 15 to 17.
                if (height < 0) {
                    EXPECT_GE(face->ascent + face->descent, -height);
                } else {
                    EXPECT_NEAR(face->ascent + face->descent, height, 1);
                }
                // Held for as long as references from GlyphOf are in use, and released before the
                // drawing calls: std::mutex is not recursive, so a call that locked this face
                // again on the same thread would hang.
                std::unique_lock<std::mutex> lock(face->Mutex());
                int narrowest = 1 << 20, widest = 0;
                for (int c = 0x20; c < 0x7F; ++c) {
                    const host::Glyph& g = face->GlyphOf(static_cast<std::uint8_t>(c));
                    // `top` counts rows up from the baseline, so `height - top` is what hangs
                    // below it: a glyph 9 rows high with a top of 7 needs a descent of at least 2.
                    EXPECT_LE(g.top, face->ascent) << c;
                    EXPECT_LE(g.height - g.top, face->descent) << c;
                    EXPECT_LE(g.advance, face->max_width) << c;
                    // One byte for each pixel with no padding between rows, which is what makes `y
                    // * width + x` a valid index further down.
                    EXPECT_EQ(g.coverage.size(), static_cast<std::size_t>(g.width) * g.height);
                    // A space may have an empty bitmap; the other printable characters must have
                    // one.
                    if (c != ' ') {
                        EXPECT_FALSE(g.coverage.empty()) << c;
                    }
                    narrowest = std::min(narrowest, g.advance);
                    widest = std::max(widest, g.advance);
                }
                EXPECT_GE(face->average_width, narrowest);
                EXPECT_LE(face->average_width, widest);
                lock.unlock();
                // And through the drawing calls.
                HFONT font = CreateFontIndirect(&f);
                HGDIOBJ old = SelectObject(b.dc, font);
                // Ten bytes: seven letters, a space, and two above 0x7F that the glyph loop does
                // not reach.
                EXPECT_TRUE(TextOut(b.dc, 0, 0, "Trawlix \xE9\x80", 10));
                TEXTMETRIC tm;
                ASSERT_TRUE(GetTextMetrics(b.dc, &tm));
                EXPECT_EQ(tm.tmAscent, face->ascent);
                EXPECT_EQ(tm.tmMaxCharWidth, face->max_width);
                SelectObject(b.dc, old);
                DeleteObject(font);
            }
        }
    }
    // The OEM face: a fixed cell whose box characters fill it edge to edge.
    LOGFONT oem{};
    oem.lfCharSet = OEM_CHARSET;
    oem.lfHeight = 16;
    auto face = host::ResolveFontFace(oem);
    std::lock_guard<std::mutex> lock(face->Mutex());
    const host::Glyph& h = face->GlyphOf(0xC4);  // a horizontal line
    const host::Glyph& a = face->GlyphOf('a');
    EXPECT_EQ(h.advance, a.advance);
    // With the bitmap as wide as the advance, neighbouring cells join without a gap.
    EXPECT_EQ(h.width, h.advance);
    int row_full = 0;
    for (int y = 0; y < h.height; ++y) {
        bool full = true;
        for (int x = 0; x < h.width; ++x)
            full = full && h.coverage[static_cast<std::size_t>(y) * h.width + x] == 255;
        // Adds 1 for a row at full coverage from edge to edge; a row that is softened anywhere
        // does not count.
        row_full += full;
    }
    EXPECT_GE(row_full, 1);
}

// Code page 437's pictures of 0x01..0x1F and of 0x7F, as the code page
// defines them.
struct Picture437 {
    std::uint8_t byte;
    std::uint32_t code_point;
};
constexpr Picture437 kPictures437[] = {
    {0x01, 0x263A}, {0x02, 0x263B}, {0x03, 0x2665}, {0x04, 0x2666}, {0x05, 0x2663}, {0x06, 0x2660},
    {0x07, 0x2022}, {0x08, 0x25D8}, {0x09, 0x25CB}, {0x0A, 0x25D9}, {0x0B, 0x2642}, {0x0C, 0x2640},
    {0x0D, 0x266A}, {0x0E, 0x266B}, {0x0F, 0x263C}, {0x10, 0x25BA}, {0x11, 0x25C4}, {0x12, 0x2195},
    {0x13, 0x203C}, {0x14, 0x00B6}, {0x15, 0x00A7}, {0x16, 0x25AC}, {0x17, 0x21A8}, {0x18, 0x2191},
    {0x19, 0x2193}, {0x1A, 0x2192}, {0x1B, 0x2190}, {0x1C, 0x221F}, {0x1D, 0x2194}, {0x1E, 0x25B2},
    {0x1F, 0x25BC}, {0x7F, 0x2302}};

// DejaVu Sans Mono opened straight through FreeType, to draw a code point
// without the host's mapping.
class DirectFont {
  public:
    // A failure is not reported here: `face_` is then null and ok() returns false. Check ok()
    // before Render, which uses the face untested.
    DirectFont() {
        if (FT_Init_FreeType(&lib_) == 0)
            FT_New_Face(lib_, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0, &face_);
    }
    ~DirectFont() {
        // The face goes before its library, since FT_Done_FreeType also destroys the faces still
        // open in it.
        if (face_ != nullptr) FT_Done_Face(face_);
        if (lib_ != nullptr) FT_Done_FreeType(lib_);
    }
    bool ok() const { return face_ != nullptr; }
    // The glyph of a code point (index 0: the missing-glyph box) at `em` pixels.
    host::Glyph Render(std::uint32_t code_point, int em, bool by_index = false) {
        host::Glyph g;
        // A width of 0 means the same as the height.
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em));
        // With `by_index` the number is taken as a glyph index and skips the character map; that
        // is the way to reach glyph 0, which a lookup returns only to say that nothing was found.
        const FT_UInt index = by_index ? code_point : FT_Get_Char_Index(face_, code_point);
        if (!by_index && index == 0) return g;  // DejaVu lacks it
        if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return g;
        // This bitmap lives in the face's single glyph slot and is overwritten by the next load,
        // so the pixels are copied out.
        const FT_Bitmap& bm = face_->glyph->bitmap;
        g.left = face_->glyph->bitmap_left;
        g.top = face_->glyph->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.height = static_cast<int>(bm.rows);
        // Rows lie `pitch` bytes apart, which can be more than the width. With width 5 and pitch
        // 8, pixel (2, 1) is read at offset 10 and lands at coverage index 7.
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                g.coverage.push_back(bm.buffer[static_cast<std::ptrdiff_t>(y) * bm.pitch + x]);
        return g;
    }

  private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// The pixels a glyph inks when its pen stands at (x, baseline) of a
// width x height picture.
std::vector<bool> InkOf(const host::Glyph& g, int x, int baseline, int width, int height) {
    std::vector<bool> ink(static_cast<std::size_t>(width) * height, false);
    for (int y = 0; y < g.height; ++y)
        for (int i = 0; i < g.width; ++i) {
            // Picture rows grow downward while `top` counts upward: with a baseline of 12 and a
            // top of 10, the glyph's first row lands on row 2.
            const int px = x + g.left + i, py = baseline - g.top + y;
            // Pixels outside the picture are dropped, and any coverage above zero is ink, so
            // softened edges count just as they do in the not-white test on drawn pixels.
            if (px >= 0 && px < width && py >= 0 && py < height &&
                g.coverage[static_cast<std::size_t>(y) * g.width + i] != 0)
                ink[static_cast<std::size_t>(py) * width + px] = true;
        }
    return ink;
}

// Finds the pixel size at which FreeType alone reproduces the host's 'A', draws the 32 pictures
// through TextOut, then compares each slot with FreeType's own rendering of the expected code
// point.
TEST(FontFaces, TheOemFaceDrawsCodePage437sPicturesOfTheControlCodes) {
    unsetenv("PELINAR_FONT");
    unsetenv("PELINAR_FONT_DIR");
    host::ResetFontFacesForTest();
    DirectFont direct;
    ASSERT_TRUE(direct.ok());
    LOGFONT oem{};
    // The description comes from the stock font itself, so the face examined here matches the font
    // selected for drawing below.
    ASSERT_NE(GetObject(GetStockObject(OEM_FIXED_FONT), sizeof oem, &oem), 0);
    auto face = host::ResolveFontFace(oem);
    ASSERT_FALSE(face->builtin);
    const int cell = face->average_width, height = face->ascent + face->descent;
    // The size the face was made at: the one where 'A' comes out the same.
    int em = 0;
    {
        std::lock_guard<std::mutex> lock(face->Mutex());
        const host::Glyph& a = face->GlyphOf('A');
        // Stops at the first size that matches in both pixels and placement; if none up to 64
        // does, `em` stays 0 and the assertion below ends the test.
        for (int size = 1; size <= 64 && em == 0; ++size) {
            const host::Glyph d = direct.Render('A', size);
            if (d.coverage == a.coverage && d.left == a.left && d.top == a.top) em = size;
        }
    }
    ASSERT_GT(em, 0);

    // Each character drawn alone, in a slot two cells wide, by the text call
    // that the console uses; black on white.
    const int slot = 2 * cell;
    const int width = slot * static_cast<int>(std::size(kPictures437));
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bm = CreateBitmap(width, height, 1, 32, nullptr);
    HGDIOBJ old_bm = SelectObject(dc, bm);
    HGDIOBJ old_font = SelectObject(dc, GetStockObject(OEM_FIXED_FONT));
    RECT all{0, 0, width, height};
    // White is read back as "no ink", so the whole strip must be white before any text is drawn.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    for (std::size_t i = 0; i < std::size(kPictures437); ++i) {
        const char c = static_cast<char>(kPictures437[i].byte);
        // Under the default top alignment, y = 0 puts the baseline at `face->ascent`, the value
        // InkOf is given below.
        ASSERT_TRUE(TextOut(dc, static_cast<int>(i) * slot + cell / 2, 0, &c, 1));
    }
    const std::vector<bool> box =
        InkOf(direct.Render(0, em, true), cell / 2, face->ascent, slot, height);
    for (std::size_t i = 0; i < std::size(kPictures437); ++i) {
        const Picture437& p = kPictures437[i];
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{p.byte});
        const host::Glyph want = direct.Render(p.code_point, em);
        // Without this, a code point that the font lacks would give an empty expectation, which a
        // blank slot would match.
        ASSERT_FALSE(want.coverage.empty())
            << "DejaVu Sans Mono draws U+" << std::hex << p.code_point;
        std::vector<bool> drawn(static_cast<std::size_t>(slot) * height);
        // Cuts slot `i` out of the strip; the mask keeps the three colour bytes of the pixel.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < slot; ++x)
                drawn[static_cast<std::size_t>(y) * slot + x] =
                    (GetPixel(dc, static_cast<int>(i) * slot + x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_TRUE(drawn != box) << "the missing-glyph box";
        EXPECT_TRUE(drawn == InkOf(want, cell / 2, face->ascent, slot, height))
            << "not U+" << std::hex << p.code_point;
    }
    SelectObject(dc, old_font);
    SelectObject(dc, old_bm);
    DeleteObject(bm);
    DeleteDC(dc);
}

TEST(FontFaces, TheBuiltinFontHasCodePage437sPicturesOfTheControlCodes) {
    setenv("PELINAR_FONT", "builtin", 1);
    host::ResetFontFacesForTest();
    LOGFONT oem{};
    ASSERT_NE(GetObject(GetStockObject(OEM_FIXED_FONT), sizeof oem, &oem), 0);
    auto face = host::ResolveFontFace(oem);
    ASSERT_TRUE(face->builtin);
    std::lock_guard<std::mutex> lock(face->Mutex());
    // A copy, to compare with the glyphs fetched later. A picture must differ from '?' and hold a
    // fully inked pixel, so neither a question mark nor a blank passes.
    const std::vector<std::uint8_t> question = face->GlyphOf('?').coverage;
    for (const Picture437& p : kPictures437) {
        EXPECT_NE(host::BuiltinGlyphRows(p.code_point), nullptr) << std::hex << p.code_point;
        const host::Glyph& g = face->GlyphOf(p.byte);
        EXPECT_NE(g.coverage, question) << std::hex << int{p.byte};
        EXPECT_NE(std::count(g.coverage.begin(), g.coverage.end(), 255), 0) << int{p.byte};
    }
    // A NUL is a blank.
    const host::Glyph& nul = face->GlyphOf(0);
    // Every pixel must be zero; an empty bitmap passes too.
    EXPECT_EQ(std::count(nul.coverage.begin(), nul.coverage.end(), 0),
              static_cast<long>(nul.coverage.size()));
    // The environment belongs to the whole process, so it is put back for tests that run later.
    unsetenv("PELINAR_FONT");
    host::ResetFontFacesForTest();
}

TEST(FontFaces, ADamagedOrMissingFontFileFallsBackToTheBuiltinFont) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("pelinar_fonts_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Garbage, a truncated copy of a real font, and an empty file.
    std::ofstream(dir / "DejaVuSans.ttf") << "not a font at all";
    {
        std::ifstream real("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", std::ios::binary);
        // Only the first 4096 bytes are kept. If the real font cannot be read, the file holds
        // zeros and is still no usable font.
        std::string bytes(4096, '\0');
        real.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before any font is looked up.
        std::ofstream(dir / "DejaVuSerif.ttf", std::ios::binary) << bytes;
    }
    // Opening for output is enough to create the empty file.
    std::ofstream(dir / "DejaVuSansMono.ttf");
    setenv("PELINAR_FONT_DIR", dir.c_str(), 1);
    host::ResetFontFacesForTest();
    Bitmap b;
    for (const char* name : {"Arial", "Times New Roman", "Courier", "Nothing"}) {
        HFONT font = CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, name);
        HGDIOBJ old = SelectObject(b.dc, font);
        EXPECT_TRUE(TextOut(b.dc, 0, 0, "text", 4)) << name;
        SIZE size;
        ASSERT_TRUE(GetTextExtentPoint32(b.dc, "text", 4, &size));
        // The width is 32 although the font was requested at -20, so this also shows that the
        // built-in cells stay 8 wide at that height.
        EXPECT_EQ(size.cx, 4 * 8) << name;  // the built-in cells
        SelectObject(b.dc, old);
        DeleteObject(font);
    }
    unsetenv("PELINAR_FONT_DIR");
    host::ResetFontFacesForTest();
    std::filesystem::remove_all(dir);
}

}  // namespace
