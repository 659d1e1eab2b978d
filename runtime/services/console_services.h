// Services of the console text layer and the text window manager that the
// runtime's output calls. They are defined by the platform layer; until it is
// built, a program that links a caller supplies them itself (the tests give
// doubles that keep what was written).
#pragma once

#include <cstdint>
#include <cstdio>

// A text window: a rectangle of character cells over the console's cell
// buffer, 12 bytes as the statement executors keep it.
//
//   BYTE  FIELD
//   0-3   left, top, right, bottom: the inside, inclusive cell coordinates
//   4     text attribute
//   5     border style (0 none, 1..24)
//   6     border attribute
//   7     spare
//   8, 9  cursor column and row
//   10,11 two more bytes (the console window keeps its message attribute in 10)
//
// A window is defined when any of its first four bytes is nonzero.
struct TwnWindow {
    std::uint8_t left = 0;
    std::uint8_t top = 0;
    std::uint8_t right = 0;
    std::uint8_t bottom = 0;
    std::uint8_t attribute = 0;
    std::uint8_t border = 0;
    std::uint8_t border_attribute = 0;
    std::uint8_t spare = 0;
    std::uint8_t column = 0;
    std::uint8_t row = 0;
    std::uint8_t extra[2] = {};
};

inline bool TwnDefined(const TwnWindow& w) {
    return w.left != 0 || w.top != 0 || w.right != 0 || w.bottom != 0;
}

// Writes n characters with the attribute at (column, row) of the cell buffer
// and on screen.
void TwnPutText(const char* text, int n, int attribute, int column, int row);
// Writes c n times at the window's cursor (cut at the end of its row) and
// advances the cursor column.
void TwnRepeatChar(char c, int n, TwnWindow* window);
// Moves the window's cursor to the start of the next row, scrolling the
// inside up on its bottom row.
void TwnNewLine(TwnWindow* window);
// Draws the window's frame, clears its inside; the cursor goes to its top
// left.
void TwnOpen(TwnWindow* window);
// Copies the cells under the window (frame included) into the save area, or
// back.
void TwnSaveUnder(const TwnWindow* window, std::uint8_t* save_area);
void TwnRestoreUnder(const TwnWindow* window, const std::uint8_t* save_area);

// Writes n characters at the console cursor; with new_line the cursor goes to
// the next row.
void ConWrite(const char* text, int n, int new_line);
// Stream wrappers: the standard output stream means the console, any other
// stream is written as it is.
int ConNewLine(std::FILE* stream);
int ConFormFeed(std::FILE* stream);
int ConWriteStream(std::FILE* stream, const void* data, int n);
// The auxiliary output stream: none (nullptr).
std::FILE* ConAuxStream();
