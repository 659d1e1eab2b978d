// Lines of the input file and its include files, with the lines of
// inactive conditional blocks removed. The state is the session's
// (LineInputState in compiler/core/compile_state.h); every function works
// on the current Runtime (REQUIRES: one is).
//
// Directives: a line whose first character is '#' and whose next word
// begins with a word of the description's preprocessor list (first match in
// the list's order, case folded):
//
//   WORD      VALUE  EFFECT
//   ifdef     0      opens a level: lines pass when a word of the argument
//                    begins with a defined name
//   ifndef    1      the same, the condition inverted
//   elsedef   2      a level not yet taken is taken when the condition holds
//   elsendef  3      the same, inverted
//   else      4      a level not yet taken is taken; a taken one ends
//   endif     5      closes the innermost level
//   end       5
//   include   6      reads the named file's lines first (at most 5 nested)
//
// A level opened inside a skipped one stays skipped to its end, its else
// forms included. Past ten levels an #ifdef or #ifndef is reported and
// ignored (its #endif then closes nothing); an include past five files, an
// include of a file already being read, a file that cannot be opened and an
// else form or #endif without a level are reported in a message box and the
// line ignored. Directive lines never reach the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

inline constexpr int kErrQuoteTooLong = 115;  // a quoted text past the quote limit
inline constexpr int kErrLineTooLong = 120;   // a line cut to the line buffer

// Makes `file` (its owner's: it is never closed here) the input file, named
// `name` (may be null) for the include-cycle check; null goes back to the
// keyboard. Open include files are closed, open conditional levels dropped.
void PpSetInputFile(std::FILE* file, const char* name);
// Whether lines come from an input file.
bool PpInputFileMode();

// Reads the next line that survives preprocessing into `buffer` (`size`
// bytes, at least 2): at most size - 1 bytes, NUL-ended, the line end
// dropped, its length in *length. A longer line is cut there (the rest of
// it is passed over) with error 120. Gives the physical lines consumed, 0 at
// the end of all input (an include file's end goes back to the file that
// included it).
int PpPreprocess(char* buffer, int size, int* length);

// Reads one line of `stream` into `buffer` as PpPreprocess does; -1 at the
// stream's end, else its length (*cut: it was longer).
int PpReadStreamLine(std::FILE* stream, char* buffer, int size, bool* cut);

// The offset of the value byte of the first entry of `list` (a keyword
// list) whose name begins the `length` bytes of `text`, case folded; 0 when
// none does. Nothing outside `list` or the text is read.
std::size_t PpFindWord(std::span<const std::uint8_t> list, const char* text, int length);

// Adds a name (its first word, lower case) to the names that count as
// defined; false when the table is full or the name empty.
bool PpDefineName(const char* name, int length);
