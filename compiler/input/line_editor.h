// The console line editor: a line typed behind a prompt in a text window,
// key event by key event, with a history of the lines entered. The line is
// edited in the Runtime's line buffer from the read offset of line input
// (LineInputState); every function works on the current Runtime (REQUIRES:
// one is).
//
// Key kinds (the event word / 256):
//
//   KIND          EFFECT
//   1             the character (event word & 255), inserted, or over the
//                 one at the cursor in overwrite mode
//   2, 3          cursor right, left
//   4             backspace: left, then delete
//   5, 6          start, end of the line
//   7             delete the character at the cursor
//   8             insert / overwrite (the caret's shape)
//   9, 10         right to the next, left to the previous multiple of 8
//                 (blanks fill a line too short)
//   0, 25-60      ignored (but 37)
//   others        end editing; 37 counts as 16 (Enter)
//
// Ending: 16 with a line stores it in the history; 17 makes the line "End";
// 20-24 recall from the history (20 older, 21 newer, 22 none: an empty line,
// 23 the oldest, 24 the newest) and editing goes on; with an empty history,
// and for every other kind, the line is delivered as it stands.
//
// History: a ring of kPpHistoryBytes bytes, entries [u8 n][n bytes][u8 n],
// oldest first; the oldest entries make room for a new one. A line of more
// than 255 bytes is not stored.
#pragma once

#include <cstdint>

#include "platform/console/cell_types.h"

inline constexpr int kKindCharacter = 1;
inline constexpr int kKindEnter = 16;
inline constexpr int kKindEnd = 17;
inline constexpr int kKindEscape = 18;

// Shows the prompt in `window` (null: the main text window, the output
// window or else the console window) at its cursor, a NUL in the prompt
// switching between its attribute and its highlight, and starts an empty
// line behind it. Gives 0: keys are awaited (input state 1). In input-file
// mode the file's next line is the line and editing ends at once (an empty
// line is Enter; a line "#cc" is the key PpKeyCode gives for cc, history
// kinds recall and the next line is read; the end of the file is Escape):
// gives that kind x 256.
std::int32_t PpEditLine(const char* prompt, int length, const TwnWindow* window);

// Handles the key event in the event word. Gives 0 while editing goes on,
// else the kind that ended it x 256 (also left in the event word) with the
// line in the line buffer (its length the line length).
std::int32_t PpEditKeys();

// Whether the editor waits for keys (PpEditLine started, not yet ended).
bool PpEditing();
