// Text read back from a picture drawn in the built-in font: each character
// an 8 x 16 cell whose pixels that differ from the cell's background are
// exactly the character's glyph. For tests and benchmarks that look at
// what a program shows from outside it.
#pragma once

#include <cstdint>
#include <string>

#include "host/display/png_image.h"
#include "host/draw/font_faces.h"

namespace screentext {

inline constexpr int kCellWidth = 8, kCellHeight = 16;

// Whether the glyph's pixel (x, y) of the cell is drawn.
inline bool Inked(const std::uint8_t* rows, int x, int y) {
    return rows != nullptr && ((rows[y] >> (7 - x)) & 1) != 0;
}

// Whether the cell at (left, top) shows the printable character `c`: its
// background is the colour of the glyph's first blank pixel.
inline bool CellShows(const host::Picture& p, int left, int top, char c) {
    if (left < 0 || top < 0 || left + kCellWidth > p.width || top + kCellHeight > p.height)
        return false;
    const std::uint8_t* rows = host::BuiltinGlyphRows(static_cast<unsigned char>(c));
    if (c != ' ' && rows == nullptr) return false;
    const auto at = [&](int x, int y) {
        return p.pixels[static_cast<std::size_t>(top + y) * static_cast<std::size_t>(p.width) +
                        static_cast<std::size_t>(left + x)];
    };
    std::uint32_t background = 0;
    bool found = false;
    for (int i = 0; i < kCellWidth * kCellHeight && !found; ++i)
        if (!Inked(rows, i % kCellWidth, i / kCellWidth)) {
            background = at(i % kCellWidth, i / kCellWidth);
            found = true;
        }
    for (int y = 0; y < kCellHeight; ++y)
        for (int x = 0; x < kCellWidth; ++x)
            if ((at(x, y) != background) != Inked(rows, x, y)) return false;
    return true;
}

// The printable character the cell at (left, top) shows, or '?'.
inline char CellText(const host::Picture& p, int left, int top) {
    for (int c = 32; c <= 126; ++c)
        if (CellShows(p, left, top, static_cast<char>(c))) return static_cast<char>(c);
    return '?';
}

// The `cells` characters from (left, top) rightwards.
inline std::string TextAt(const host::Picture& p, int left, int top, int cells) {
    std::string text;
    for (int i = 0; i < cells; ++i)
        text += CellText(p, left + i * kCellWidth, top);
    return text;
}

// Where `text` (not empty) stands in the picture, topmost first then
// leftmost: its first cell's top left corner; false when it is nowhere.
inline bool Find(const host::Picture& p, const std::string& text, int* left, int* top) {
    const int width = static_cast<int>(text.size()) * kCellWidth;
    for (int y = 0; y + kCellHeight <= p.height; ++y)
        for (int x = 0; x + width <= p.width; ++x) {
            bool all = true;
            for (std::size_t i = 0; i < text.size() && all; ++i)
                all = CellShows(p, x + static_cast<int>(i) * kCellWidth, y, text[i]);
            if (all) {
                *left = x;
                *top = y;
                return true;
            }
        }
    return false;
}

}  // namespace screentext
