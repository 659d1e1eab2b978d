// The console text layer: the runtime's character-terminal model drawn on
// the canvas. A grid of fixed-size cells in the current session's window
// (ConWindowSlot), drawn with the OEM fixed font (face 2, code page 437); a
// cursor shown as the caret; an attribute of two console colours; the
// standard output stream sent to the grid; and the last key of the window
// procedure translated into the runtime's key kinds.
//
// This layer only draws: the cell contents are the text window manager's
// (platform/text_windows/text_windows.h), which draws through it. Cells are
// addressed from the grid's origin:
//
//   pixel x = column * cell width + origin x
//   pixel y = row * cell height + origin y
//
// Console colours 0..15 map to canvas colour numbers (ConColourMap);
// foreground = attribute & 15, background = attribute / 16 (0..15).
//
// With the no-display flag set nothing is drawn and the caret does not
// move, but the cursor and its advance are still kept, so that output
// resumes in the right place.
//
// Drawing discipline: ConClearBox and ConPutChar open and close a drawing
// bracket of their own unless drawing is held (ConHoldDraw ..
// ConReleaseDraw); the text window manager holds it around runs of output.
// Everything here runs on the interface thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/console/cell_types.h"

// The canvas colour number of each console colour.
extern const std::uint8_t ConColourMap[16];

// The console's window: 0,0 to 79,24, text attribute 112 (black on white),
// no border (border attribute 7); its message attribute (2) in `third`.
extern TwnWindow ConWindow;

// ---- Layout and state ------------------------------------------------------

// Set by the runtime when it lays the grid out.
void ConSetCellSize(int width, int height);
int ConCellWidth();
int ConCellHeight();
// The console window's last column and row (each cut to 0..255): the
// current session's text size.
void ConSetTextSize(int last_column, int last_row);
void ConSetOrigin(int x, int y);
void ConSetNoDisplay(int flag);
int ConNoDisplay();
int ConAttribute();
// 1 while each output opens its own drawing bracket, 0 while ConHoldDraw
// holds one open.
int ConDrawHeld();
// Back to the start: cursor 0,0, attribute 112, 8 x 16 cells at 0,0, drawing
// not held, display on, ConWindow as above.
void ConResetForTest();

// ---- Drawing ---------------------------------------------------------------

// Records a new attribute (nothing when suppressed or unchanged); while
// drawing is held also sets the canvas's text colours (opaque background).
void ConSetColour(int attribute);
// Records the cursor; unless suppressed moves the caret under the cell.
void ConGotoXY(int column, int row);
void ConGetXY(int* column, int* row);
// A drawing bracket on ConWindowSlot() with the OEM fixed font and the colours
// of the current attribute, and its end.
void ConBeginDraw();
void ConEndDraw();
// Holds a bracket open across calls (nothing when suppressed or already
// held), and releases it.
void ConHoldDraw();
void ConReleaseDraw();
// Fills the inclusive cell box with the background of the current attribute.
void ConClearBox(int left, int top, int right, int bottom);
// Draws the character at the cursor when the cursor lies inside ConWindow,
// and advances the cursor's column in any case.
void ConPutChar(int c);
// n cells (character, attribute) as ConSetColour and ConPutChar would each,
// asking once for the run whether the grid shows.
void ConPutCells(const std::uint8_t* cells, int n);
// Scrolls the inclusive cell box by n cells: 0 down, 1 up, 2 left, any
// other right; the uncovered strip takes the background of the current
// attribute. Nothing moves outside the box. Always 1.
int ConScrollBox(int left, int top, int right, int bottom, int direction, int n);
// n characters at the cursor; with new_line the cursor then goes to column 0
// of the next row, or, on ConWindow's bottom row, the console window
// scrolls up one line and the row stays. It only draws: the cell buffer
// keeps nothing of it, so a repaint shows the buffer's cells instead.
void ConWrite(const char* text, int n, int new_line);
// The caret on (non-zero) or off.
void ConShowCursor(int on);
// Clears the console window in the message attribute and writes the text,
// a new line and "Press any key to continue!"; the attribute then returns to
// the console window's. The caller waits for the key.
void ConShowPrompt(const char* text);
// Runs the command (SysShellCommand): 0 when it ran; otherwise a warning box
// captioned with the command says "Out of memory." (1), "File not found."
// (2), "Path not found." (3) or "Executable not well-formed." (others), and
// the result is the box's answer.
int ConRunProgram(const char* command);

// ---- Streams ---------------------------------------------------------------
// stdout means the console. A null stream is no stream: nothing is written.

// Console: a new line, result 1; another stream gets '\n', result 0.
int ConNewLine(std::FILE* stream);
// Another stream gets '\f'; 1.
int ConFormFeed(std::FILE* stream);
// Console: ConWrite without a new line; another stream: a block write. n.
int ConWriteStream(std::FILE* stream, const char* data, int n);
// The auxiliary stream, which does not exist: always null. Callers compare a
// stream with it before they close one.
std::FILE* ConAuxStream();

// ---- Keys ------------------------------------------------------------------
// From WndKeyEvent and WndKeyState of the window procedure. Key codes below
// 32 and 128..189 have a key kind; codes outside 0..189 (characters from 190
// and system characters + 31 reach 286) have kind 0.

// The key kind of a code (Tab's 9 as it is), 0 for codes without one.
int ConKeyKind(int code);
// The last key as a 16-bit event: a code below 32 or from 128 gives its kind
// x 256; 32..127 give the code + 256.
int ConLastKeyCode();
// The last key: *kind 1 and *character the code for 32..127; else the code's
// kind (Tab: 10 while Shift is held, else 9) and *character 0. *repeat is the
// key event's repeat count.
void TranslateKey(int* kind, int* character, int* repeat);
// 1 and *letter 'A'..'Z' when the last key is control code 1..26; else 0.
int ConCtrlLetter(char* letter);

// ---- The program's hooks ---------------------------------------------------

// What the console asks of the layers above it; the program installs it
// (apps/pelinar/main.cpp).
struct ConHooks {
    // The window slot of the current application session (SessWindow).
    int (*SessWindow)() = nullptr;
    // Whether a screen holds the window and shows itself there: the grid
    // is then not drawn (its cells are kept for a later repaint).
    bool (*WindowHeld)(int slot) = nullptr;
};
extern ConHooks ConCalls;
// The slot the grid is drawn in: the current session's window, or the main
// window (0) while no SessWindow hook is installed.
int ConWindowSlot();

// ---- Empty hooks ---------------------------------------------------------------
// Empty: called before the console window is reset, for output device kind
// 4, and when there is no output device.
void ConWindowStub();
void ConDeviceCharStub(int c);
void ConDeviceIdleStub();
