// The text window manager: the screen of character cells that the runtime's
// character-terminal model writes into, and rectangular text windows laid
// over it, each with an optional frame in one of 24 border styles.
//
// Every screen-level operation changes the cell buffer first and then,
// unless line mode is on, draws the changed cells through the console text
// layer (platform/console/console.h). Every write stays inside its row and
// inside the buffer: a window or frame that reaches past an edge (a frame
// round a window at column 0 or row 0 among them) is cut at it.
//
// The cell buffer, 2 bytes a cell, row after row:
//
//   OFFSET                    SIZE  CONTENT
//   row * stride + col * 2    1     character (code page 437)
//   row * stride + col * 2 + 1 1    attribute: foreground = attribute & 15,
//                                   background = attribute / 16
//
// The save area of a window (TwnSaveUnder, TwnRestoreUnder): the rows of
// the window with its frame extent, back to back, each (width + frame
// columns) x 2 bytes in the cell layout; TwnSaveAreaBytes of the window's
// CpSaveAreaBytes size always holds it. Cells of the extent outside the
// buffer keep their place in the layout and are neither read nor written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console/cell_types.h"

inline constexpr int kTwnBorderStyles = 24;
// The characters of each border style, in the order top fill, bottom fill,
// left side, right side, top-left, top-right, bottom-left, bottom-right
// (32 a blank; 0 joins onto the frame already on screen). Row 0 is style 1.
extern const std::uint8_t TwnBorderTable[kTwnBorderStyles][8];

// The screen. The session code sets it up; every operation checks it and
// does nothing while it is unusable (no cells, no rows or columns, or a
// stride below columns * 2).
extern ConCellBuffer ConCells;
// Above 0 while the runtime reads its commands from a file: nothing is drawn
// cell by cell, the buffer is still kept, and repaints are written as lines.
extern std::int32_t TwnLineMode;

// ---- Cell-buffer level (no drawing) ----------------------------------------

// A buffer of columns x rows cells over `cells` (columns x rows x 2 bytes,
// owned by the caller), every cell a blank in the attribute; its alternate
// size is its own.
ConCellBuffer TwnBlankBuffer(std::uint8_t* cells, int columns, int rows, int attribute);

// n characters / n copies of a character with the attribute from (column,
// row), cut at the end of the buffer's row.
void TwnCellPutText(ConCellBuffer& buffer, const char* text, int n, int column, int row,
                    int attribute);
void TwnCellFill(ConCellBuffer& buffer, int character, int n, int column, int row, int attribute);
// Blanks every cell of the inclusive rectangle (left, top, right, bottom) in
// the attribute, the first five fields of a window.
void TwnClearRect(ConCellBuffer& buffer, const TwnWindow& rectangle);
// Copies the cells of the window with its frame extent into the save area
// (mode 0) or back into the buffer (any other mode).
void TwnCopyCells(ConCellBuffer& buffer, const TwnWindow& window, std::uint8_t* save_area,
                  int mode);
// Scrolls the window's inside by n rows or columns: 0 down, 1 up, 2 left,
// 3 right; what is uncovered is blanked in the window's text attribute.
void TwnScrollCells(ConCellBuffer& buffer, const TwnWindow& window, int direction, int n);

// The bytes TwnCopyCells reads or writes at most for this window:
// (width + 2) x (height + 2) x 2 with a frame, width x height x 2 without.
std::size_t TwnSaveAreaBytes(const TwnWindow& window);

// ---- Screen level ----------------------------------------------------------

// Draws the frame of the window's border style (joining onto frames already
// there where the style says 0), clears the inside in the text attribute and
// puts the window's cursor at (left, top).
void TwnOpen(TwnWindow& window);
// The cells under the window and its frame into the save area, and back
// (repainted unless in line mode). REQUIRES: the save area holds
// TwnSaveAreaBytes(window) bytes.
void TwnSaveUnder(const TwnWindow& window, std::uint8_t* save_area);
void TwnRestoreUnder(const TwnWindow& window, const std::uint8_t* save_area);
// Scroll the inside by n lines or columns; the uncovered cells are blank in
// the text attribute.
void TwnScrollUp(const TwnWindow& window, int n);
void TwnScrollDown(const TwnWindow& window, int n);
void TwnScrollLeft(const TwnWindow& window, int n);
void TwnScrollRight(const TwnWindow& window, int n);
// n characters / n copies of a character in the attribute from (column,
// row), cut at the screen's right edge.
void TwnPutText(const char* text, int n, int attribute, int column, int row);
void TwnFillCells(int character, int n, int attribute, int column, int row);
// n copies of the character at the window's cursor in its text attribute,
// cut to the room left on the cursor's row; the cursor advances by the
// count written.
void TwnRepeatChar(int character, int n, TwnWindow& window);
// The cell under the window's cursor: 1, or 0 (cell untouched) when it lies
// outside the buffer.
int TwnCellAt(ConCell* cell, const TwnWindow& window);
// The character of a cell; 0 outside the buffer.
int TwnCharAt(int column, int row);
// The cursor to the start of the next line; on the bottom row the inside
// scrolls up one line instead (a one-row window neither scrolls nor moves).
void TwnNewLine(TwnWindow& window);
// Repaints the window's inside (with its frame extent when frame is
// non-zero) from the buffer; in line mode writes each row, without its
// trailing blanks, as a line of console output instead.
void TwnPaintArea(const TwnWindow& window, int frame);
// Gives the n cells from (column, row) the attribute and redraws them,
// their characters unchanged; trailing blanks are not drawn (all n when the
// field is blank). In line mode the field is recorded as the pending one.
void TwnDrawField(int column, int row, int n, int attribute);
// Clears the console window on screen and repaints the bounding box of its
// non-blank cells; the console cursor stays where it was.
void ConRepaint();
// The console window's right and bottom from the buffer's columns and rows
// (full_size non-zero) or from its alternate size.
void ConResetWindow(int full_size);
