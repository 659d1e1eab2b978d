/*
 * Turns a font request into a shared face and gives that face's glyph for each byte as an 8-bit
 * coverage grid. ResolveFontFace reduces the request to a key, looks it up in a mutex-guarded
 * cache and, on a miss, tries an outline file through FreeType before falling back to a scaled
 * built-in bitmap. GlyphOf maps a byte to a code point, has the derived face render it and keeps
 * the result; Advances fills its table the same way. The environment settings are read when the
 * cache is first built and again only on a reset.
 */
#include "host/draw/font_faces.h"

#include "host/base/ascii.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

namespace host {
namespace {

constexpr int kBuiltinWidth = 8;
constexpr int kBuiltinHeight = 16;
// Rows above the baseline; the other 16 - 12 = 4 rows are the descent.
constexpr int kBuiltinAscent = 12;
constexpr int kDefaultCellHeight = 16;  // lfHeight 0
constexpr int kMaxPixels = 512;         // larger requests are cut to this

// Code page 1252's characters 0x80..0x9F (0: none).
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 437's pictures of the control codes 0x01..0x1F (0x00 is a blank),
// and of 0x7F.
constexpr std::uint16_t kCp437Low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr std::uint16_t kCp437Delete = 0x2302;

// Code page 437's characters 0x80..0xFF.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The two ranges cover every line, corner, block and shade in kCp437High. The square 0x25A0 lies
// outside them and is drawn as an ordinary glyph.
bool IsBoxCharacter(std::uint32_t cp) {
    return (cp >= 0x2500 && cp <= 0x256C) || (cp >= 0x2580 && cp <= 0x2593);
}

// Bold by widening every stroke one pixel to the right; italic by slanting
// rows above the baseline to the right (a quarter pixel a row).
void Embolden(Glyph& g) {
    if (g.width == 0) return;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(g.width + 1) * g.height, 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const std::uint8_t v = g.coverage[static_cast<std::size_t>(y) * g.width + x];
            auto& a = out[static_cast<std::size_t>(y) * (g.width + 1) + x];
            auto& b = out[static_cast<std::size_t>(y) * (g.width + 1) + x + 1];
            // Taking the maximum keeps a pixel's own ink where the widened neighbour overlaps it:
            // a row 0 255 255 0 becomes 0 255 255 255 0.
            a = std::max(a, v);
            b = std::max(b, v);
        }
    g.coverage.swap(out);
    // Only the ink grows; the advance stays, so bold text keeps the spacing of regular text.
    ++g.width;
}

void Slant(Glyph& g) {
    if (g.width == 0) return;
    // Room for the largest shift: with top 12 this is 15 / 4 + 1 = 4 columns, while the top row
    // moves by 12 / 4 = 3.
    const int extra = (g.top + 3) / 4 + 1;
    const int w = g.width + extra;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * g.height, 0);
    for (int y = 0; y < g.height; ++y) {
        const int above = g.top - y;  // rows above the baseline
        // Rows at or below the baseline give zero or less and stay put; the upper bound keeps x +
        // shift inside the widened row.
        const int shift = std::clamp(above / 4, 0, extra);
        for (int x = 0; x < g.width; ++x)
            out[static_cast<std::size_t>(y) * w + x + shift] =
                g.coverage[static_cast<std::size_t>(y) * g.width + x];
    }
    g.coverage.swap(out);
    g.width = w;
}

// Keeps a glyph's ink inside the line: nothing above the ascent or below
// the descent, so drawn text never leaves the cell the metrics promise.
void CropToLine(Glyph& g, int ascent, int descent) {
    // The rows kept are first up to, not including, last. With ascent 12, descent 4, top 14 and
    // height 20 they are 2 to 18, leaving 16 rows with top 12.
    const int first = std::max(0, g.top - ascent);
    const int last = std::min(g.height, g.top + descent);
    if (first == 0 && last == g.height) return;
    // All the ink lies outside the line. The advance is untouched, so the text still moves on.
    if (last <= first) {
        g.coverage.clear();
        g.height = 0;
        return;
    }
    std::vector<std::uint8_t> out(g.coverage.begin() + static_cast<long>(first) * g.width,
                                  g.coverage.begin() + static_cast<long>(last) * g.width);
    g.coverage.swap(out);
    // The top falls by the number of rows cut, which keeps the remaining rows at the same distance
    // from the baseline.
    g.top -= first;
    g.height = last - first;
}

// The face that needs no font file: an 8 by 16 bitmap enlarged by a whole factor. At scale 2 the
// cell is 16 wide, with ascent 24 and descent 8.
class BuiltinFace : public FontFace {
  public:
    BuiltinFace(int scale, bool bold, bool slanted, bool is_oem) : scale_(scale) {
        ascent = kBuiltinAscent * scale;
        descent = (kBuiltinHeight - kBuiltinAscent) * scale;
        average_width = max_width = kBuiltinWidth * scale;
        weight = bold ? FW_BOLD : FW_NORMAL;
        italic = slanted;
        fixed_pitch = true;
        oem = is_oem;
        builtin = true;
    }

  protected:
    Glyph Render(std::uint32_t cp) override {
        const int w = kBuiltinWidth * scale_, h = kBuiltinHeight * scale_;
        Glyph g;
        g.advance = w;
        g.top = ascent;
        g.width = w;
        g.height = h;
        if (IsBoxCharacter(cp)) {
            DrawBoxCharacter(cp, w, h, scale_, &g.coverage);
            return g;  // boxes join their neighbours: never slanted or widened
        }
        const std::uint8_t* rows = BuiltinGlyphRows(cp);
        // A character without a bitmap shows as a question mark, but spaces, no-break spaces and
        // control codes stay blank.
        if (rows == nullptr && cp != 0x20 && cp != 0xA0 && cp >= 0x20) rows = BuiltinGlyphRows('?');
        g.coverage.assign(static_cast<std::size_t>(w) * h, 0);
        if (rows != nullptr) {
            // The high bit is the leftmost pixel. At scale 2, x 0 and 1 both test 0x80, x 2 and 3
            // test 0x40, and each bitmap row is used for two y values.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((rows[y / scale_] & (0x80 >> (x / scale_))) != 0)
                        g.coverage[static_cast<std::size_t>(y) * w + x] = 255;
        }
        if (weight >= 600) Embolden(g);
        if (italic) Slant(g);
        // Bold and slant add columns but no rows, so the glyph still fills exactly ascent plus
        // descent here and nothing is cut.
        CropToLine(g, ascent, descent);
        return g;
    }

  private:
    int scale_;
};

// Set up on the first call and kept for the life of the process. A failed start is remembered as
// null, so every later Open fails too and the caller falls back.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        return lib;
    }();
    return library;
}

// FT_New_Face and FT_Done_Face share the library: one at a time.
std::mutex& LibraryMutex() {
    // Never deleted, so a face released late, during exit, still finds a live mutex.
    static auto* m = new std::mutex;
    return *m;
}

// Owns one FreeType face set to a single pixel size; Open is the way to make one, and it returns
// only faces whose sizing succeeded.
class FreeTypeFace : public FontFace {
  public:
    ~FreeTypeFace() override {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        if (face_ != nullptr) FT_Done_Face(face_);
    }

    // Null when the file cannot be read as a font.
    static std::unique_ptr<FreeTypeFace> Open(const std::string& path, int cell_height, int em,
                                              bool is_oem, bool fixed) {
        FT_Face face = nullptr;
        {
            // The lock must end with this block: if Size fails below, the destructor of f takes
            // the same non-recursive mutex and would deadlock.
            std::lock_guard<std::mutex> lock(LibraryMutex());
            if (Library() == nullptr || FT_New_Face(Library(), path.c_str(), 0, &face) != 0) {
                return nullptr;
            }
        }
        // From here f owns the face, so the early return also releases it.
        std::unique_ptr<FreeTypeFace> f(new FreeTypeFace(face));
        if (!f->Size(cell_height, em)) return nullptr;
        f->oem = is_oem;
        f->fixed_pitch = fixed;
        // Weight and slant come from the file that was opened, not from the request.
        f->weight = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? FW_BOLD : FW_NORMAL;
        f->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        return f;
    }

  protected:
    Glyph Render(std::uint32_t cp) override {
        Glyph g;
        // OEM faces draw lines and blocks to fill the whole cell so that neighbours join. The
        // stroke unit is a sixteenth of the cell height, at least 1: a 32-row cell gives 2.
        if (IsBoxCharacter(cp) && oem) {
            g.advance = g.width = cell_width_;
            g.height = ascent + descent;
            g.top = ascent;
            DrawBoxCharacter(cp, g.width, g.height, std::max(1, (ascent + descent) / 16),
                             &g.coverage);
            return g;
        }
        FT_UInt index = FT_Get_Char_Index(face_, cp);
        // Index 0 means the font lacks the character.
        if (index == 0 && cp >= 0x20 && cp != 0xA0) index = FT_Get_Char_Index(face_, '?');
        if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            // A glyph that fails to load or render becomes a blank that still moves the text on.
            g.advance = average_width;
            return g;
        }
        const FT_GlyphSlot slot = face_->glyph;
        // FreeType advances are in 64ths of a pixel; adding 32 rounds to the nearest, so 480 (7.5
        // pixels) gives 8.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        // Every glyph of a fixed-pitch face gets the advance measured from 'M' in Size, whatever
        // its own rounding gave.
        if (fixed_pitch) g.advance = cell_width_;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer != nullptr) {
            g.width = static_cast<int>(bm.width);
            g.height = static_cast<int>(bm.rows);
            g.coverage.resize(static_cast<std::size_t>(g.width) * g.height);
            // Source rows start pitch bytes apart, which can be more than the width; the copy is
            // packed with no padding.
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    g.coverage[static_cast<std::size_t>(y) * g.width + x] =
                        bm.buffer[static_cast<std::ptrdiff_t>(y) * bm.pitch + x];
        }
        CropToLine(g, ascent, descent);
        return g;
    }

  private:
    explicit FreeTypeFace(FT_Face face) : face_(face) {}

    // Chooses the size: a cell height (positive) or a character height (em).
    bool Size(int cell_height, int em) {
        const int upem = face_->units_per_EM > 0 ? face_->units_per_EM : 2048;
        // FreeType's descender is normally negative, so it is negated into a depth. The OS/2
        // table's Windows metrics replace both values when the font has that table.
        int win_ascent = face_->ascender, win_descent = -face_->descender;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2))) {
            win_ascent = os2->usWinAscent;
            win_descent = os2->usWinDescent;
        }
        // Guards the division below.
        if (win_ascent + win_descent <= 0) return false;
        if (em <= 0) {
            em = static_cast<int>(
                std::lround(static_cast<double>(cell_height) * upem / (win_ascent + win_descent)));
        }
        em = std::clamp(em, 1, kMaxPixels);
        // A cell height is met exactly or from below: the rounded-up ascent
        // and descent of the nearest size may overshoot it by a row.
        double scale;
        for (;;) {
            scale = static_cast<double>(em) / upem;
            // The 0.01 keeps a product that is a whole number but for rounding noise from being
            // pushed up to an extra row.
            ascent = static_cast<int>(std::ceil(win_ascent * scale - 0.01));
            descent = static_cast<int>(std::ceil(win_descent * scale - 0.01));
            // A character height leaves on the first pass. For a cell of 16 with 2048 units an em,
            // ascent 1901 and descent 483, em starts at 14; 14 and 13 both give 13 + 4 = 17 rows,
            // and 12 gives 12 + 3 = 15.
            if (cell_height <= 0 || ascent + descent <= cell_height || em == 1) break;
            --em;
        }
        // Must come before the reads below: the maximum advance and the loaded glyphs depend on
        // the size set here.
        if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em)) != 0) return false;
        internal_leading = std::max(0, ascent + descent - em);
        max_width = static_cast<int>((face_->size->metrics.max_advance + 63) >> 6);
        int avg = 0;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2))) {
            avg = static_cast<int>(std::lround(os2->xAvgCharWidth * scale));
        }
        // Without a usable average in the OS/2 table, the advance of 'x' stands in.
        if (avg <= 0 && FT_Load_Char(face_, 'x', FT_LOAD_DEFAULT) == 0) {
            avg = static_cast<int>((face_->glyph->advance.x + 32) >> 6);
        }
        average_width = std::max(1, avg);
        // Kept as the cell width if 'M' cannot be loaded.
        cell_width_ = average_width;
        if (FT_Load_Char(face_, 'M', FT_LOAD_DEFAULT) == 0) {
            cell_width_ = std::max(1, static_cast<int>((face_->glyph->advance.x + 32) >> 6));
        }
        max_width = std::max({max_width, average_width, cell_width_});
        return true;
    }

    FT_Face face_;
    int cell_width_ = 1;  // the advance of a fixed-pitch font
};

// The values index the rows of kFiles in FileOf, so the two orders must match.
enum class Family { kSans, kSerif, kMono };

Family FamilyOf(const LOGFONT& f) {
    // strnlen bounds the read when the name fills the whole array with no terminator.
    const std::string name =
        ascii::Lowered(std::string(f.lfFaceName, strnlen(f.lfFaceName, LF_FACESIZE)).c_str());
    // Character set and pitch win over the name, so an OEM request is always fixed-pitch, as the
    // box drawing in Render expects.
    if (f.lfCharSet == OEM_CHARSET || (f.lfPitchAndFamily & 3) == FIXED_PITCH) return Family::kMono;
    for (const char* mono :
         {"courier", "courier new", "modern", "terminal", "fixedsys", "lucida console"})
        if (name == mono) return Family::kMono;
    for (const char* serif : {"times new roman", "times", "ms serif", "roman", "serif", "georgia"})
        if (name == serif) return Family::kSerif;
    return Family::kSans;
}

std::string FileOf(Family family, bool bold, bool slanted) {
    static const char* kFiles[3][4] = {
        {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
         "DejaVuSans-BoldOblique.ttf"},
        {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
         "DejaVuSerif-BoldItalic.ttf"},
        {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
         "DejaVuSansMono-BoldOblique.ttf"},
    };
    // Bold adds 1 and slanted adds 2: bold italic serif is row 1, column 3,
    // DejaVuSerif-BoldItalic.ttf.
    return kFiles[static_cast<int>(family)][(bold ? 1 : 0) + (slanted ? 2 : 0)];
}

struct Settings {
    bool builtin = false;
    std::string directory;
};

Settings ReadSettings() {
    Settings s;
    const char* font = std::getenv("PELINAR_FONT");
    s.builtin = font != nullptr && std::string(font) == "builtin";
    const char* dir = std::getenv("PELINAR_FONT_DIR");
    // An empty variable counts as unset.
    s.directory = dir != nullptr && dir[0] != '\0' ? dir : "/usr/share/fonts/truetype/dejavu";
    return s;
}

using Key = std::tuple<int, int, bool, bool, bool>;  // family, height, bold, italic, oem

// The mutex guards both the settings and the map. The map shares ownership of its faces, so they
// live at least until a reset.
struct Cache {
    std::mutex mutex;
    Settings settings = ReadSettings();
    std::map<Key, std::shared_ptr<FontFace>> faces;
};

Cache& Faces() {
    static auto* cache = new Cache;
    return *cache;
}

}  // namespace

const Glyph& FontFace::GlyphOf(std::uint8_t byte) {
    auto& slot = glyphs_[byte];
    // Rendered once for each byte; a filled slot is not replaced, so later calls return the same
    // glyph.
    if (!slot) slot = std::make_unique<Glyph>(Render(CodePoint(byte, oem)));
    return *slot;
}

const std::array<int, 256>& FontFace::Advances() {
    // The first call renders all 256 glyphs to learn their advances.
    if (!advances_known_) {
        for (int c = 0; c < 256; ++c)
            advances_[static_cast<std::size_t>(c)] = GlyphOf(static_cast<std::uint8_t>(c)).advance;
        advances_known_ = true;
    }
    return advances_;
}

std::uint32_t CodePoint(std::uint8_t byte, bool oem) {
    // The OEM cases for control codes and 0x7F must precede the plain ASCII return, which would
    // otherwise take them.
    if (oem && byte < 0x20) return kCp437Low[byte];
    if (oem && byte == 0x7F) return kCp437Delete;
    if (byte < 0x80) return byte;
    if (oem) return kCp437High[byte - 0x80];
    if (byte < 0xA0) {
        const std::uint16_t cp = kCp1252High[byte - 0x80];
        // A byte the code page leaves unassigned, such as 0x81, becomes a question mark.
        return cp != 0 ? cp : '?';
    }
    // From 0xA0 up, code page 1252 and Unicode agree.
    return byte;
}

std::shared_ptr<FontFace> ResolveFontFace(const LOGFONT& f) {
    const bool oem = f.lfCharSet == OEM_CHARSET;
    const bool bold = f.lfWeight >= 600;
    const bool slanted = f.lfItalic != 0;
    // The sign carries meaning: positive is a cell height, negative a character height, zero the
    // default. Clamping first also makes the negation below free of overflow.
    const int height = std::clamp<int>(f.lfHeight, -kMaxPixels, kMaxPixels);
    const Family family = FamilyOf(f);
    Cache& cache = Faces();
    // Held while the font is opened, so two callers asking for the same face cannot both load it.
    // LibraryMutex is taken inside this lock, never the other way round.
    std::lock_guard<std::mutex> lock(cache.mutex);
    const Key key{static_cast<int>(family), height, bold, slanted, oem};
    auto it = cache.faces.find(key);
    if (it != cache.faces.end()) return it->second;
    // Exactly one of cell and em ends up nonzero, which tells Size how to read the request.
    const int cell = height > 0 ? height : height == 0 ? kDefaultCellHeight : 0;
    const int em = height < 0 ? -height : 0;
    std::shared_ptr<FontFace> face;
    if (!cache.settings.builtin) {
        face = FreeTypeFace::Open(cache.settings.directory + "/" + FileOf(family, bold, slanted),
                                  cell, em, oem, family == Family::kMono);
    }
    if (!face) {
        // A character height counts the cell without its leading, as a cell.
        const int pixels = cell > 0 ? cell : em;
        // Rounds to the nearest multiple of 16, at least one: 23 pixels give scale 1, 24 give (24
        // + 8) / 16 = 2.
        const int scale = std::max(1, (pixels + kBuiltinHeight / 2) / kBuiltinHeight);
        face = std::make_shared<BuiltinFace>(scale, bold, slanted, oem);
    }
    // A fallback is cached as well, so a font file that failed to open is not tried again for this
    // key until a reset.
    cache.faces[key] = face;
    return face;
}

void ResetFontFacesForTest() {
    Cache& cache = Faces();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Faces that callers still hold stay alive; only the cache's share is dropped.
    cache.faces.clear();
    cache.settings = ReadSettings();
}

}  // namespace host
