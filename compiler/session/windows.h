// The session's text windows: the main text window with its status area,
// the cells under it kept while a program's screen is shown, and window
// variables.
//
// WINDOW VARIABLE: a symbol record whose words say where its parts lie in
// the symbol table.
//
//   WORD  CONTENT
//   2     symbol index of its window record (3 words, a TwnWindow)
//   3     symbol index of the save area for the cells under it (0: none;
//         CpSaveAreaBytes of the window, rounded up to whole words)
//   4     saved flag: 1 while the save area holds the cells under it
//
// Error word: 529 when a window variable's words lead outside the symbol
// table (nothing drawn).
#pragma once

#include <cstdint>

#include "platform/console/cell_types.h"

// Bytes needed to save the cells under a text window: (right - left + 1) x
// (bottom - top + 1) x 2, each extent widened by 2 with a border. 0 for a
// null window.
int CpSaveAreaBytes(const TwnWindow* window);

// op 0: the cells under the main text window into a workspace block of
// (cells x 2 + 12) bytes with the main window record; op 1: both back and
// the block freed. Saving again before a restore, or restoring with nothing
// saved, does nothing.
void CpSaveMainScreen(int op);

// Lays out the main text window over the text screen above the status area
// (a count of 1 is raised to 2) and opens both: the status area framed in
// border style 4, its inside two lines below the main window's bottom. The
// main window becomes the output window when there is none.
void CpLayoutWindows();

// The command session's windows, when it has no output window yet: the
// main text window over the console window (the default window record when
// one is set) but its bottom row, which is the prompt line, opened and made
// the output window.
void CpOpenCommandWindow();
// The prompt line: the row under the main text window while the screen
// has one, else the main text window's bottom row.
TwnWindow CpPromptLineWindow();

// Gives the output window the default window record (the whole 80 x 25
// text screen while none is set).
void CpRestoreDefaultWindow();

// Opens the window variable's text window, saving the cells under it first
// when it has a save area and they are not saved yet; its record (3 words,
// the cursor at its top left) goes to `rectangle`.
void CpOpenWindowVar(std::uint32_t symbol, std::int32_t* rectangle);
// Writes the saved cells back under the window variable's window.
void CpCloseWindowVar(std::uint32_t symbol);
