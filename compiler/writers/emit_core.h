// The source writers' shared text machinery: one output line assembled at a
// time, written with the chosen line end and broken at marked points once
// it reaches the wrap width, and a stack of finished expression texts that
// the writers build statements from. One writer at a time per session: the
// state is the session's (compile_state.h, EmitState).
//
// LINE BREAKING (EmitFlushLine). Trailing blanks go first; an empty line is
// a line end alone. Every TAB (9) in the line marks a point where it may be
// broken and is written as a blank. While the rest of the line is at least
// the wrap width long, it is broken at the last mark less than the width
// from the rest's start: the text up to the last non-blank before the mark
// is written with a line end, and the rest starts at the mark, with the
// 3 x L characters before it blanked and taken in at continuation level L,
// so that the next line begins with 3 x L blanks and the mark's blank. A
// rest without such a mark is written whole, longer than the width. A mark
// that would leave a line of blanks (the one just broken at, behind the
// continuation's blanks) is passed over, so that breaking always moves on.
//
// The finished text is collected in EmitState::out; the caller writes it
// where it belongs (a file replaced whole, a window, a test's string).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/core/compile_state.h"

// Makes the state fresh: no line, no output, no pending text, the given
// line end, width and mode.
void EmitBegin(int line_end, int wrap_width, int mode);

// Writes the line and a line end (breaking it as above), then empties it.
void EmitFlushLine();
// The same with continuation level `level` for this one line.
void EmitFlushLineAt(int level);
// Restarts the line as 3 x level blanks.
void EmitIndent(int level);
// Appends a text.
void EmitAppend(std::string_view text);
// Appends a counted text: its first byte the length, the bytes after it.
void EmitAppendCounted(const std::uint8_t* counted);
// Appends a decimal integer.
void EmitAppendNumber(std::int64_t n);

// The pending text stack.
void EmitPush(std::string text, int precedence);
// Takes the newest entry; an empty text of precedence 0 when there is none.
EmitPending EmitPop();
// Appends every pending text, newest first, and empties the stack.
void EmitPendingText();

// Writes `count` bytes as a C array `name`: a header line, the values in
// decimal each followed by ",", four blanks at the start of each line, a
// new line once a line has grown past 75 characters, the last comma left
// out, then "};". No bytes still write the header line and "};".
void EmitByteArrayC(const std::uint8_t* bytes, int count, std::string_view name);
