// The character-cell screen and the text window record, shared by the
// console text layer (platform/console/console.h), which draws cells, and
// the text window manager (platform/text_windows/text_windows.h), which
// keeps them.
#pragma once

#include <cstdint>

// The character-cell screen (one instance, ConCells).
struct ConCellBuffer {
    std::int32_t session[2];  // used by the session code
    std::int32_t stride;      // bytes a row; at least columns * 2
    std::int32_t columns;
    std::int32_t rows;
    // The size the console window takes when reset without the full-size
    // flag.
    std::int32_t alternate_columns;
    std::int32_t alternate_rows;
    // A field TwnDrawField recorded in line mode (length 0: none).
    std::int32_t pending_length;
    std::int32_t pending_row;
    std::int32_t pending_column;
    // rows * stride bytes, owned by the session code; null: no screen yet.
    std::uint8_t* cells;
};

// A text window: a rectangle of character cells over the cell buffer, the
// 12-byte record the statement executors keep (the main text window, the
// default window, the error window). All zero: no window.
//
//   BYTE   FIELD
//   0-3    left, top, right, bottom: the inside, inclusive cell coordinates
//   4      text attribute
//   5      border style (0 none, 1..24)
//   6      border attribute
//   7      second attribute: the highlight of menus and lists
//   8, 9   cursor column and row
//   10, 11 not read by the drawing code: the extra colours of a text-mode
//          menu; the console window keeps its message attribute in 10
struct TwnWindow {
    std::uint8_t left = 0;
    std::uint8_t top = 0;
    std::uint8_t right = 0;
    std::uint8_t bottom = 0;
    std::uint8_t attribute = 0;
    std::uint8_t border = 0;
    std::uint8_t border_attribute = 0;
    std::uint8_t highlight = 0;
    std::uint8_t cursor_column = 0;
    std::uint8_t cursor_row = 0;
    std::uint8_t third = 0;
    std::uint8_t fourth = 0;
};
static_assert(sizeof(TwnWindow) == 12, "TwnWindow is a 12-byte record");

// One cell of the buffer.
struct ConCell {
    std::uint8_t character;
    std::uint8_t attribute;
};
