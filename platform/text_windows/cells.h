// The text window manager's own helpers: cell addressing checked against
// the buffer, and the boxes of a window's inside and frame extent.
#pragma once

#include <algorithm>

#include "platform/text_windows/text_windows.h"

namespace twn {

// An inclusive box of cells, which may reach outside the buffer.
struct Box {
    int left;
    int top;
    int right;
    int bottom;
    int Width() const { return right - left + 1; }
    bool Empty() const { return right < left || bottom < top; }
};

inline bool Usable(const ConCellBuffer& b) {
    return b.cells != nullptr && b.columns > 0 && b.rows > 0 && b.stride >= 2 * b.columns;
}

inline bool Inside(const ConCellBuffer& b, int column, int row) {
    return Usable(b) && column >= 0 && column < b.columns && row >= 0 && row < b.rows;
}

// REQUIRES: Inside(b, column, row).
inline std::uint8_t* Cell(ConCellBuffer& b, int column, int row) {
    return b.cells + static_cast<std::ptrdiff_t>(row) * b.stride + 2 * column;
}

// The part of a box inside the buffer (Empty() when none).
inline Box Clip(const ConCellBuffer& b, Box x) {
    if (!Usable(b)) return Box{0, 0, -1, -1};
    x.left = std::max(x.left, 0);
    x.top = std::max(x.top, 0);
    x.right = std::min(x.right, b.columns - 1);
    x.bottom = std::min(x.bottom, b.rows - 1);
    return x;
}

inline Box InsideOf(const TwnWindow& w) {
    return Box{w.left, w.top, w.right, w.bottom};
}

// A border style of the table, else 0 (no frame).
inline int Style(const TwnWindow& w) {
    return w.border >= 1 && w.border <= kTwnBorderStyles ? w.border : 0;
}

// The inside grown by the frame: all four sides for styles 1..3 and
// 13..24; the row above for 4..6, the row below for 7..9, both for 10..12.
inline Box ExtentOf(const TwnWindow& w) {
    Box x = InsideOf(w);
    const int s = Style(w);
    if (s == 0) return x;
    const bool sides = s <= 3 || s >= 13;
    if (sides || s <= 6 || s >= 10) --x.top;
    if (sides || (s >= 7 && s <= 12)) ++x.bottom;
    if (sides) {
        --x.left;
        ++x.right;
    }
    return x;
}

inline bool IsBlank(std::uint8_t c) {
    return c == ' ' || c == 0;
}

}  // namespace twn
