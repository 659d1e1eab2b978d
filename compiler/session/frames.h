// Nested sessions on one workspace, and the program suspended at command
// level.
//
// NESTED FRAME: 23 words pushed at the symbol region's count; the current
// frame is named by its arena offset (the session workspace's `frame`).
//
//   WORD  SAVED                       WORD  SAVED
//   0     previous frame (offset)     12    code-region limit
//   1     execution index             13    input-file mode word
//   2     emit index                  14    window variable
//   3     statement start             15    prompt window variable
//   4     current definition          16    current window variable
//   5     block chain head            17    default window variable
//   6     running statement index     18    output file (its target)
//   7     symbol-region count         19    output stream (the frame's
//   8     symbol-region limit               place in frame_streams)
//   9     data-region count           20    symbol-region base (offset)
//   10    data-region limit           21    code-region base (offset)
//   11    data-region top (paging)    22    data-region base (offset)
//
// The four window variable words are the interpreter's window words 0-3:
// 0 the window variable in use, 1 the prompt window variable, 2 and 3 the
// current and default window variables the executors keep.
#pragma once

#include <cstdint>

inline constexpr int kFrameWords = 23;

// Pushes a frame and makes it current. Unless `share` is set, each region's
// count is rounded up to a multiple of 4 words, its base moves past it and
// its limit shrinks by as much, and the program is reset: the nested session
// starts with empty regions above the caller's words. Then the definition,
// block chain, deferred flag and input-file mode word are cleared, a window
// variable in use is closed (the default window back), and output goes to
// standard output. Error 501 (nothing changed) when the symbol region has no
// room for the frame, or a region none for its rounding.
void CpPushFrame(bool share);
// Pops the innermost frame: every saved word back, and the saved window
// variable reopened. false when there is none; also (error 529, nothing
// changed) when the frame's words no longer describe this session's areas.
bool CpPopFrame();

// Keeps the record of the interrupted program (running statement index - 1,
// block chain, procedure, status-area line count, emit index), clears the
// status-area count and the procedure, and makes the emit index the
// statement start; restores the main screen when asked. The error word is
// left as it was.
void CpSuspendProgram(bool restore_screen);
// Puts the suspended program back to run where it stopped, the main window
// shrunk for the status area it had, and saves the main screen when asked:
// 1, the record then empty; 0 when nothing is suspended.
int CpResumeProgram(bool save_screen);
