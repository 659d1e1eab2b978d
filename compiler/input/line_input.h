// The source lines of the command session: physical lines from a
// demonstration file, the input file (through the preprocessor) or the
// console line editor, joined into logical lines in the Runtime's line
// buffer. Every function works on the current Runtime (REQUIRES: one is).
//
// A logical line continues on the next physical line, read behind it after
// one blank, when at the end of a physical line
//   - a quoted text ('...' or "...", a backslash escaping a quote or a
//     backslash) is open: up to kPpQuoteLimit characters, then error 115
//     and the line ends;
//   - its last non-blank character is ',' or '|';
//   - it is an assignment (an '=' outside parentheses) and its last
//     non-blank character is '+', '-', '*' or '/';
//   - it ends with a blank and "AND" (either case).
// ";*" outside a quote ends the line there (a comment). Trailing blanks are
// cut from a complete line. A logical line never passes the line buffer: a
// physical line that does not fit is cut with error 120.
//
// Demonstration files: a line beginning with '*' is shown in the main text
// window in its attribute's colours swapped, '@' opens that window afresh,
// '~' and '#' lines are shown there as typed and read as lines (after '#'
// language text 129 is shown on the console's bottom row and a key is
// awaited first); other lines are read as they stand. At its end the file
// is closed, the bottom row cleared and the line is "stop".
#pragma once

#include <cstdint>

inline constexpr int kPpQuoteLimit = 255;  // a counted text's length byte

// Results of PpReadLine and PpNextStatement.
inline constexpr int kPpLine = 1;  // a line is in the line buffer
inline constexpr int kPpWait = 0;  // keys are awaited: call again with the next key event
inline constexpr int kPpEnd = -1;  // the input file has ended

// Reads the next physical line into the line buffer at the read offset (its
// length the line length less the offset). From the keyboard the prompt is
// shown and the editor started (kPpWait); each later call hands the key
// event in the event word to the editor, until it delivers the line.
int PpReadLine(const char* prompt, int length);

// Reads lines until a logical line is complete in the line buffer (the
// line length its length; the read offset back to 0). kPpWait and kPpEnd as
// PpReadLine; at the end of input a line being gathered is complete.
int PpNextStatement(const char* prompt, int length);

// Starts playing the demonstration file `name` (LangResolveFileName's
// names); false when it cannot be opened.
bool PpStartDemonstration(const char* name);
