// Syntax strings of the language description: the small two-part programs
// by which the compiler parses a statement of class 15 and generates its
// byte code (compiler/syntax/syntax.h runs them). Here they are assembled
// from their readable form, checked, read back and put into the image.
//
// SYNTAX STRING
//
//   BYTES        CONTENT
//   0-1          u16 L: the offset of n; L = 1: no parse program (byte 1,
//                n, is then 0)
//   2 .. L-1     the parse program, ended by element 0
//   L            n, the number of operand descriptors
//   L+1 ..       n descriptors [u8 kind][u8 argument] (an operation
//                template's are [u8 kind][i16 argument])
//   next 2       unused (zero)
//   then         the generation program, ended by element 0
//
// PARSE ELEMENTS                           READABLE FORM
//   [0]                 end                (written at the end of the part)
//   [1][m][m-1 chars]   keyword            keyword "text"
//   [2][k]              operand k (1..n)   operand k
//   [3][kind][arg]      inline operand 0   inline kind arg
//   [4]                 alternative        alt
//   [5]                 open a group       open
//   [6]                 close: optional    optional
//   [7]                 close: zero+       repeat
//   [8]                 close: required    required
//   [9]                 close: one+        repeat1
//   [c], c > 9          again (the last descriptor taken)   again
//
// DESCRIPTORS: desc kind arg (kind 7: arg is the syntax number run nested).
//
// GENERATION ELEMENTS (L counts from the L byte to the element's end)
//   [1][L][sequence]    emit, mode 1 (use operands, append them)   emit items
//   [6][L][sequence]    mode 0 (mark used, append nothing for them) mark items
//   [7][L][sequence]    mode 2 (append, do not mark used)          copy items
//   [2][L][condition]   IF                 if condition
//   [3][L][condition]   ELSE-IF            elseif condition
//   [4] ELSE, [5] END-IF                   else, endif
//
// SEQUENCE ITEMS: [n][n bytes] (n > 0), written as the numbers 0-255; and
// [0][c]: c = 1 [k] use k; 2 loop; 3 endloop; 4 code (the statement code);
// 5 count (operands appended since the last count, a word); 6 [b] slot b
// (the matched template's segment slot, then b); c >= 7 word c-6 (1-249).
//
// CONDITION BYTES: [0][k] has k; [1] not; [2] and; [3] or; [4] "("; [5] ")";
// [6] false; [7] true.
//
// A readable section holds the parse lines first, then the desc lines, then
// the generation lines; '#' outside a quoted keyword begins a comment. Groups
// nest at most kSyntaxMaxDepth deep, and so do IF levels and loops.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// Element codes, as the tables above give them.
enum SyntaxParseCode : std::uint8_t {
    kPsEnd = 0,
    kPsKeyword = 1,
    kPsOperand = 2,
    kPsInline = 3,
    kPsAlt = 4,
    kPsOpen = 5,
    kPsOptional = 6,
    kPsRepeat = 7,
    kPsRequired = 8,
    kPsRepeat1 = 9,
    kPsAgain = 10,  // and every code above
};
enum SyntaxGenCode : std::uint8_t {
    kGnEnd = 0,
    kGnEmit = 1,
    kGnIf = 2,
    kGnElseIf = 3,
    kGnElse = 4,
    kGnEndIf = 5,
    kGnMark = 6,
    kGnCopy = 7,
};
enum SyntaxSeqCode : std::uint8_t {  // c of a [0][c] item
    kSqUse = 1,
    kSqLoop = 2,
    kSqEndLoop = 3,
    kSqCode = 4,
    kSqCount = 5,
    kSqSlot = 6,
    kSqWordBase = 6,  // c above it: the word c - 6
};
enum SyntaxCondCode : std::uint8_t {
    kCdHas = 0,
    kCdNot = 1,
    kCdAnd = 2,
    kCdOr = 3,
    kCdOpen = 4,
    kCdClose = 5,
    kCdFalse = 6,
    kCdTrue = 7,  // and every code above
};

inline constexpr int kSyntaxMaxNumber = 255;  // a kind-7 argument is one byte
inline constexpr int kSyntaxMaxDepth = 8;

// The syntax strings of a description, by syntax number (1-255).
struct PakSyntaxStrings {
    std::map<int, std::vector<std::uint8_t>> by_number;
};

// One line of a description's text and its line number there.
struct PakLine {
    int number = 0;
    std::string text;
};

// Assembles the lines of one syntax string's section into its bytes. False,
// with `error` naming the line at fault, for a line that is no element, a
// keyword that is empty, not lower case or over 254 characters, an operand
// number past n, groups, IF levels, loops or parentheses that do not balance
// or nest deeper than kSyntaxMaxDepth, an element over 255 bytes or a parse
// part over 65535.
bool PakAssembleSyntax(std::span<const PakLine> lines, std::vector<std::uint8_t>* out,
                       std::string* error);

// The readable lines of the syntax string at the start of `s` (the bytes
// behind its end are not read), one element a line, in the form that
// PakAssembleSyntax reads. False, with `fault` saying what is wrong, when
// the bytes are not a well-formed syntax string by the rules above. The
// syntax numbers its kind-7 descriptors and inline operands name go to
// `nested` when given.
bool PakDisassembleSyntax(std::span<const std::uint8_t> s, std::vector<std::string>* lines,
                          std::string* fault, std::vector<int>* nested = nullptr);

// Reserves the offsets of every syntax number (1-kSyntaxMaxNumber) and the
// guard byte at the base, at the image's end, and sets words 10 (base), 30
// (offsets) and 39 (count) (layout in lang_description.h). Done early, so
// that the offsets stay within the reach of the image's 16-bit words
// however large the tables behind them grow.
void PakReserveSyntaxStrings(std::vector<std::uint8_t>* img);

// Appends the strings to the image and fills in their offsets, which
// PakReserveSyntaxStrings reserved. False with `error` for a string that is
// not well-formed, a kind-7 operand naming a syntax number the table lacks,
// or a string beyond 65535 bytes of the base.
bool PakPutSyntaxStrings(const PakSyntaxStrings& table, std::vector<std::uint8_t>* img,
                         std::string* error);
