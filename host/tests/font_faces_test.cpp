// FreeType text: every face the canvas asks for, at three sizes, renders
// without error with metrics that hold its glyphs; a damaged font file
// falls back to the built-in font.
#include "host/font_faces.h"
#include "host/device_context.h"
#include "host/gdi_objects.h"
#include "host/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The face names of the canvas's font numbers, and none.
const char* const kFaces[] = {"System", "Arial",           "Courier",  "Helv",
                              "Modern", "MS Sans Serif",   "MS Serif", "Small Font",
                              "Symbol", "Times New Roman", ""};

struct Bitmap {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bm = CreateBitmap(64, 64, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    ~Bitmap() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

TEST(FontFaces, EveryFaceAtThreeSizesHasMetricsThatHoldItsGlyphs) {
    unsetenv("PELINAR_FONT");
    unsetenv("PELINAR_FONT_DIR");
    host::ResetFontFacesForTest();
    Bitmap b;
    for (const char* name : kFaces) {
        for (int height : {-9, 16, -28}) {
            for (int weight : {FW_NORMAL, FW_BOLD}) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(height) + " " +
                             std::to_string(weight));
                LOGFONT f{};
                f.lfHeight = height;
                f.lfWeight = weight;
                f.lfItalic = weight == FW_BOLD;
                std::snprintf(f.lfFaceName, sizeof f.lfFaceName, "%s", name);
                auto face = host::ResolveFontFace(f);
                EXPECT_FALSE(face->builtin);  // DejaVu was found
                if (height < 0) {
                    EXPECT_GE(face->ascent + face->descent, -height);
                } else {
                    EXPECT_NEAR(face->ascent + face->descent, height, 1);
                }
                std::unique_lock<std::mutex> lock(face->Mutex());
                int narrowest = 1 << 20, widest = 0;
                for (int c = 0x20; c < 0x7F; ++c) {
                    const host::Glyph& g = face->GlyphOf(static_cast<std::uint8_t>(c));
                    EXPECT_LE(g.top, face->ascent) << c;
                    EXPECT_LE(g.height - g.top, face->descent) << c;
                    EXPECT_LE(g.advance, face->max_width) << c;
                    EXPECT_EQ(g.coverage.size(), static_cast<std::size_t>(g.width) * g.height);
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
    EXPECT_EQ(h.width, h.advance);
    int row_full = 0;
    for (int y = 0; y < h.height; ++y) {
        bool full = true;
        for (int x = 0; x < h.width; ++x)
            full = full && h.coverage[static_cast<std::size_t>(y) * h.width + x] == 255;
        row_full += full;
    }
    EXPECT_GE(row_full, 1);
}

TEST(FontFaces, ADamagedOrMissingFontFileFallsBackToTheBuiltinFont) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("pelinar_fonts_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Garbage, a truncated copy of a real font, and an empty file.
    std::ofstream(dir / "DejaVuSans.ttf") << "not a font at all";
    {
        std::ifstream real("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", std::ios::binary);
        std::string bytes(4096, '\0');
        real.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(dir / "DejaVuSerif.ttf", std::ios::binary) << bytes;
    }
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
        EXPECT_EQ(size.cx, 4 * 8) << name;  // the built-in cells
        SelectObject(b.dc, old);
        DeleteObject(font);
    }
    unsetenv("PELINAR_FONT_DIR");
    host::ResetFontFacesForTest();
    std::filesystem::remove_all(dir);
}

}  // namespace
