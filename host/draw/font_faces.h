// Fonts made ready to draw: a font request (LOGFONT) resolved to glyphs at
// one size and style.
//
// Faces map to the DejaVu fonts through FreeType: "Courier", "Modern" and
// other fixed faces to DejaVu Sans Mono; "Times New Roman", "MS Serif" and
// the serif faces to DejaVu Serif; every other name (and none) to DejaVu
// Sans; bold weights (600 and above) and italics take the font's own bold
// and oblique files. The OEM character set (the OEM fixed stock font)
// draws code page 437, whose box-drawing and block characters are drawn by
// the host so that they join from cell to cell; other fonts draw code page
// 1252.
//
// A small bitmap font built into the host (8 x 16 cells, scaled by whole
// numbers) serves when the environment variable PELINAR_FONT is "builtin",
// and whenever a font file cannot be read: its output never changes with a
// font version. PELINAR_FONT_DIR names the fonts' directory (default
// /usr/share/fonts/truetype/dejavu).
//
// Underline and strike-out are drawn by the text calls (text.h), not here.
#pragma once

#include "host/draw/gdi_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

struct Glyph {
    int advance = 0;  // pixels to the next character
    int left = 0;     // from the pen position to the coverage's first column
    int top = 0;      // rows of the coverage above the baseline
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width x height, 0..255
};

class FontFace {
  public:
    virtual ~FontFace() = default;

    int ascent = 0;
    int descent = 0;
    int internal_leading = 0;
    int average_width = 0;
    int max_width = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool fixed_pitch = false;
    bool oem = false;  // code page 437
    bool builtin = false;

    // The glyph of a character byte; the caller holds Mutex(). The glyph
    // stays valid while the face lives.
    const Glyph& GlyphOf(std::uint8_t byte);
    // The advance of every character byte, measured once; the caller holds
    // Mutex().
    const std::array<int, 256>& Advances();
    std::mutex& Mutex() { return mutex_; }

  protected:
    // Renders the glyph of a Unicode character.
    virtual Glyph Render(std::uint32_t code_point) = 0;

  private:
    std::mutex mutex_;
    std::array<std::unique_ptr<Glyph>, 256> glyphs_;
    std::array<int, 256> advances_{};
    bool advances_known_ = false;
};

// The face for a request, shared with every equal request. Never null.
std::shared_ptr<FontFace> ResolveFontFace(const LOGFONT& font);

// The Unicode character a byte stands for (code page 437 or 1252).
std::uint32_t CodePoint(std::uint8_t byte, bool oem);

// Forgets every face and reads PELINAR_FONT and PELINAR_FONT_DIR again
// (tests switch fonts with it).
void ResetFontFacesForTest();

// The built-in font: the 8 x 16 rows of a character (bit 7 is the left
// column), or null when it has none. Box-drawing and block characters come
// from DrawBoxCharacter.
const std::uint8_t* BuiltinGlyphRows(std::uint32_t code_point);
// Draws a box-drawing (U+2500..U+256C) or block (U+2580..U+2593) character
// into a width x height coverage mask, lines `thickness` pixels wide. False
// for other characters.
bool DrawBoxCharacter(std::uint32_t code_point, int width, int height, int thickness,
                      std::vector<std::uint8_t>* coverage);

}  // namespace host
