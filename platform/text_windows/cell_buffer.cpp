// The cell buffer's operations: nothing here draws.
#include "platform/text_windows/text_windows.h"

#include <cstring>

#include "platform/text_windows/cells.h"

using twn::Box;

ConCellBuffer ConCells = {};
std::int32_t TwnLineMode = 0;

// The caller's cells must already hold columns * 2 * rows bytes, because the loop writes every
// one. An 80 by 25 screen has a stride of 160 and takes 4000 bytes.
ConCellBuffer TwnBlankBuffer(std::uint8_t* cells, int columns, int rows, int attribute) {
    ConCellBuffer b{};
    b.stride = columns * 2;
    b.columns = b.alternate_columns = columns;
    b.rows = b.alternate_rows = rows;
    b.cells = cells;
    // The index steps by two, so it rests on a character byte each time with the attribute right
    // after it. The product is taken in ptrdiff_t so that it is not limited to int.
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t{b.stride} * rows; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = static_cast<std::uint8_t>(attribute);
    }
    return b;
}

// clang-format off
const std::uint8_t TwnBorderTable[kTwnBorderStyles][8] = {
    // top  bottom left right  TL   TR   BL   BR
    {196, 196, 179, 179, 218, 191, 192, 217},  // 1
    {205, 205, 186, 186, 201, 187, 200, 188},  // 2
    {220, 220, 219, 219, 220, 220, 219, 219},  // 3
    {196,  32,  32,  32, 196, 196,  32,  32},  // 4
    {205,  32,  32,  32, 205, 205,  32,  32},  // 5
    {220,  32,  32,  32, 220, 220,  32,  32},  // 6
    { 32, 196,  32,  32,  32,  32, 196, 196},  // 7
    { 32, 205,  32,  32,  32,  32, 205, 205},  // 8
    { 32, 220,  32,  32,  32,  32, 219, 219},  // 9
    {196, 196,  32,  32, 196, 196, 196, 196},  // 10
    {205, 205,  32,  32, 205, 205, 205, 205},  // 11
    {220, 220,  32,  32, 220, 220, 219, 219},  // 12
    {196, 196, 179, 179, 218, 191, 195, 180},  // 13
    {205, 205, 186, 186, 201, 187, 204, 185},  // 14
    {220, 220, 219, 219, 220, 220, 219, 219},  // 15
    {196, 196, 179, 179, 195, 180, 192, 217},  // 16
    {205, 205, 186, 186, 204, 185, 200, 188},  // 17
    {220, 220, 219, 219, 220, 220, 219, 219},  // 18
    {196, 196, 179, 179, 194, 194, 192, 217},  // 19
    {205, 205, 186, 186, 203, 203, 200, 188},  // 20
    {220, 220, 219, 219, 220, 220, 219, 219},  // 21
    {196, 196,   0, 179,   0, 191,   0, 217},  // 22
    {205, 205,   0, 186,   0, 187,   0, 188},  // 23
    {220, 220, 219, 219, 220, 220, 219, 219},  // 24
};
// clang-format on

namespace {

// Writes n cells from (column, row), cut to the row; text null: the
// character c repeated.
void PutCells(ConCellBuffer& b, const char* text, int c, int n, int column, int row,
              int attribute) {
    // A run that starts left of column 0 is dropped whole, not trimmed to its visible part.
    // Callers with a box that may reach outside must clip it first, as Blank does.
    if (n <= 0 || !twn::Inside(b, column, row)) return;
    // Without this cut the run would go on into the next row: 10 characters from column 75 of an
    // 80-column buffer become 5.
    n = std::min(n, b.columns - column);
    std::uint8_t* cell = twn::Cell(b, column, row);
    for (int i = 0; i < n; ++i, cell += 2) {
        // The text is taken by count, not up to a terminator, so the caller must supply at least
        // the n left after the cut, and a zero byte is stored like any other character.
        cell[0] = static_cast<std::uint8_t>(text != nullptr ? text[i] : c);
        cell[1] = static_cast<std::uint8_t>(attribute);
    }
}

// Clipping comes first because PutCells refuses a start outside the buffer; a box from column -1
// would otherwise blank nothing.
void Blank(ConCellBuffer& b, const Box& box, int attribute) {
    const Box x = twn::Clip(b, box);
    if (x.Empty()) return;
    for (int r = x.top; r <= x.bottom; ++r)
        PutCells(b, nullptr, ' ', x.Width(), x.left, r, attribute);
}

// Moves the box's cells by (dx, dy) within it; what the move leaves is not
// touched. REQUIRES: the box inside the buffer, |dx| and |dy| below its size.
void Shift(ConCellBuffer& b, const Box& x, int dx, int dy) {
    // Only cells whose source lies in the box are moved: a box 10 wide with dx = -3 copies 7 cells
    // per row, from x.left + 3 to x.left.
    const int width = x.Width() - (dx < 0 ? -dx : dx);
    // Rows are walked from the edge the move heads for, so each source row is read before it is
    // overwritten. With dy = 1 over rows 0..4 the order is 3 to 4, 2 to 3, 1 to 2, 0 to 1; the
    // other way round, row 0 would be copied into all of them.
    const int first = dy > 0 ? x.bottom : x.top;
    const int step = dy > 0 ? -1 : 1;
    for (int r = first; r >= x.top && r <= x.bottom; r += step) {
        const int from = r - dy;
        // The rows at the trailing edge have no source in the box and keep their old cells until
        // the caller blanks them.
        if (from < x.top || from > x.bottom) continue;
        const int to_col = dx > 0 ? x.left + dx : x.left;
        const int from_col = dx < 0 ? x.left - dx : x.left;
        // In a sideways move source and target overlap within one row, which memmove allows and
        // memcpy does not.
        std::memmove(twn::Cell(b, to_col, r), twn::Cell(b, from_col, from),
                     static_cast<std::size_t>(width) * 2);
    }
}

}  // namespace

void TwnCellPutText(ConCellBuffer& buffer, const char* text, int n, int column, int row,
                    int attribute) {
    // PutCells reads a null text as a request to fill, so without this test a null here would
    // write n cells of character 0.
    if (text != nullptr) PutCells(buffer, text, 0, n, column, row, attribute);
}

void TwnCellFill(ConCellBuffer& buffer, int character, int n, int column, int row, int attribute) {
    PutCells(buffer, nullptr, character, n, column, row, attribute);
}

void TwnClearRect(ConCellBuffer& buffer, const TwnWindow& rectangle) {
    Blank(buffer, twn::InsideOf(rectangle), rectangle.attribute);
}

void TwnCopyCells(ConCellBuffer& buffer, const TwnWindow& window, std::uint8_t* save_area,
                  int mode) {
    const Box e = twn::ExtentOf(window);
    if (save_area == nullptr || e.Empty()) return;
    const Box x = twn::Clip(buffer, e);
    if (x.Empty()) return;
    // Rows in the save area are as wide as the whole extent, while only the clipped run is copied.
    // Saving and restoring must therefore use the same rectangle and border style, or the offsets
    // no longer match.
    const std::size_t row_bytes = static_cast<std::size_t>(e.Width()) * 2;
    const std::size_t run = static_cast<std::size_t>(x.Width()) * 2;
    for (int r = x.top; r <= x.bottom; ++r) {
        // A window at columns 0..9 from row 0 in style 1 has its extent from (-1, -1), 12 cells
        // wide. Cell (0, 0) is then saved at 1 * 24 + 1 * 2 = 26, after the unused top row and
        // left cell.
        std::uint8_t* saved = save_area + static_cast<std::size_t>(r - e.top) * row_bytes +
                              static_cast<std::size_t>(x.left - e.left) * 2;
        std::uint8_t* cells = twn::Cell(buffer, x.left, r);
        if (mode == 0) {
            std::memcpy(saved, cells, run);
        } else {
            std::memcpy(cells, saved, run);
        }
    }
}

void TwnScrollCells(ConCellBuffer& buffer, const TwnWindow& window, int direction, int n) {
    const Box x = twn::Clip(buffer, twn::InsideOf(window));
    if (x.Empty() || n <= 0 || direction < 0 || direction > 3) return;
    const int height = x.bottom - x.top + 1;
    const int width = x.Width();
    const int a = window.attribute;
    switch (direction) {
        case 0:  // down
            // Shift needs a distance below the box's size. At n equal to the height it is skipped,
            // and the Blank below covers the entire box.
            n = std::min(n, height);
            if (n < height) Shift(buffer, x, 0, n);
            // For rows 2..6 and n = 2, Shift has moved rows 2..4 to 4..6, and this blanks rows
            // 2..3.
            Blank(buffer, Box{x.left, x.top, x.right, x.top + n - 1}, a);
            break;
        case 1:  // up
            n = std::min(n, height);
            if (n < height) Shift(buffer, x, 0, -n);
            Blank(buffer, Box{x.left, x.bottom - n + 1, x.right, x.bottom}, a);
            break;
        case 2:  // left
            n = std::min(n, width);
            if (n < width) Shift(buffer, x, -n, 0);
            Blank(buffer, Box{x.right - n + 1, x.top, x.right, x.bottom}, a);
            break;
        default:  // right
            n = std::min(n, width);
            if (n < width) Shift(buffer, x, n, 0);
            Blank(buffer, Box{x.left, x.top, x.left + n - 1, x.bottom}, a);
            break;
    }
}

std::size_t TwnSaveAreaBytes(const TwnWindow& window) {
    const int width = window.right - window.left + 1;
    const int height = window.bottom - window.top + 1;
    if (width <= 0 || height <= 0) return 0;
    // Any non-zero border adds two rows and two columns, even a style with a line on one side
    // only, so the result is an upper bound. A 10 by 5 window gives 12 * 7 * 2 = 168 bytes, of
    // which style 4 uses 10 * 6 * 2 = 120.
    const int grow = window.border != 0 ? 2 : 0;
    return static_cast<std::size_t>(width + grow) * static_cast<std::size_t>(height + grow) * 2;
}
