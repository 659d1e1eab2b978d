// The token scanner of the language and its keyword matcher. Every compile
// step reads the current source line (the Runtime's line buffer, from its
// scan position) through LexNextToken, and fixed words through LexMatchWord
// and LexFindKeyword. The state they work on is the Runtime's shared words
// and the session's CompileState (compiler/core/compile_state.h).
//
// Character codes, as tokens carry them:
//
//   CODE    CHARACTER
//   1-26    letters a-z, either case
//   27-36   digits 0-9
//   37-56   + - * / ( ) $ = blank , . ' " : ; \ ! % [ ]   in this order
//   57      any other character
//
// Tokens (kind, value):
//
//   none     end of the line (scan position below 0, or at or beyond the
//            line's length)
//   special  a special character, its code; one ',' between two tokens is
//            passed over while the comma-skip flag is set
//   name     a letter (also a digit while the name threshold is 36), or '%'
//            followed by a name character, then the name characters that
//            follow: its PackedName ('%' lets a name begin with a digit)
//   integer  a number of at most 9 characters, digits only, while the real
//            counter is 0: its value
//   real     any other number (a digit, or '.' followed by a digit or '.',
//            starts one): a '.' or an exponent makes it real, whatever its
//            length, so that 1.5 is never read as 1
//
// White space (blank, tab and the other control characters the character
// tables call blank) separates tokens and is skipped.
//
// Operand lists (CmpOperandList) are compiled on this scanner together with
// name resolution, and live with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int kCharCodePlus = 37;
inline constexpr int kCharCodeMinus = 38;
inline constexpr int kCharCodeStar = 39;
inline constexpr int kCharCodeSlash = 40;
inline constexpr int kCharCodeOpen = 41;
inline constexpr int kCharCodeClose = 42;
inline constexpr int kCharCodeDollar = 43;
inline constexpr int kCharCodeEquals = 44;
inline constexpr int kCharCodeBlank = 45;
inline constexpr int kCharCodeComma = 46;
inline constexpr int kCharCodePoint = 47;
inline constexpr int kCharCodeApostrophe = 48;
inline constexpr int kCharCodeQuote = 49;
inline constexpr int kCharCodeColon = 50;
inline constexpr int kCharCodeSemicolon = 51;
inline constexpr int kCharCodeBackslash = 52;
inline constexpr int kCharCodeBang = 53;
inline constexpr int kCharCodePercent = 54;
inline constexpr int kCharCodeBracketOpen = 55;
inline constexpr int kCharCodeBracketClose = 56;
inline constexpr int kCharCodeOther = 57;

// The character code of `c` (table above).
int LexCharCode(char c);

// Every function here works on the current Runtime (REQUIRES: one is).

// Scans the next token from the scan position: sets the token start, the
// token kind and value, and moves the scan position behind the token. The
// I/O status word is left 0.
void LexNextToken();

// Reads a text literal at the scan position (white space before it skipped)
// into `words` as counted words (word 0 the byte length, the bytes from word
// 1, the last word zero-filled):
//   'text' or "text"   to the same quote;
//   (text)             to the matching ')', inner parentheses kept;
//   text               to the next blank.
// A backslash before a quote or a backslash is dropped and the character it
// escapes kept. A literal the line ends inside takes the text to its last
// non-blank character; an empty literal is one blank. The scan position
// moves behind the closing character. The text is cut to fit `capacity`
// words. Gives the words written (0 when capacity is below 2: nothing is
// written); `needed`, when given, receives the words the whole text needs.
int LexTextLiteral(std::int32_t* words, int capacity, int* needed);

// Whether `keyword` (lower case) stands at the scan position: each of its
// characters against the text with upper case folded, blanks in the text
// skipped before every character (only before the first one while the
// whole-word flag is set). With the whole-word flag a match that runs on into
// a word character (its last character and the next one both letters, digits
// or '_') fails. Gives 0, or the keyword's length + 1 with the scan position
// behind the match.
int LexMatchWord(const char* keyword);

// The offset, from the list's start, of the value bytes of the first entry of
// a keyword list (layout in runtime/startup/lang_description.h) that
// LexMatchWord accepts; 0 when none does. Nothing outside `list` is read: a
// damaged entry ends the search. An entry may have no value bytes: its offset
// is then that of the next entry, or the list's size.
std::size_t LexFindKeyword(std::span<const std::uint8_t> list);

// The keyword lists of the language description, by number (the sections
// [keywords N ...] of tools/pelinar_pak.txt).
enum LangKeywordListNumber : int {
    kKwPreprocessor = 1,    // #ifdef ... #include: value the directive 0-6
    kKwColours = 2,         // text-mode colours: value the colour 0-7
    kKwFrameKinds = 3,      // text-mode frame kinds: value the border style base
    kKwFrameWeights = 4,    // frame weights: value added to the style
    kKwFieldOptions = 5,    // menu field options: value 0-2
    kKwHandlers = 6,        // DO ON's conditions: form, error (two bytes)
    kKwOperationKinds = 7,  // interface operations kinds: value the engine opcode
};
