// Compiled statements. A statement in the code buffer is its statement code
// word (1-59) followed by its operand words, with no gap and no length: the
// end of a statement is known only from its code. The compilers write these
// words, the statement dispatcher (jobs/) runs them and the lister writes them
// back, each from the layouts here.
//
// Walking: the dispatcher adds 1 to the statement pointer before it reads a
// code and an executor leaves the pointer on its statement's last word; the
// lister reads the code at its index and leaves the index on the next
// statement's code.
//
// Operand words:
//
//   KIND              FORM
//   symbol index      10 or more: a SymbolRecord; 0 in a symbol list: omitted
//   packed name       a PackedName in the word itself
//   counted text      a length word n, then n bytes four to a word
//   member reference  0 or below: -(object x 65536 + member)
//   text operand      [n][text][0]: n > 0 a counted text and one zero word
//                     (the closing NUL when n is a multiple of 4); n = 0 the
//                     next word a symbol holding the text, then the zero word;
//                     TextOperandWords(n) words
//
// Blocks open with a header and close with END (50):
//
//   CODE                  WORDS AFTER THE CODE WORD
//   16 DO IF (and ELSE)   1 chain, 2 link                                  3 words
//   17 DO UNTIL, 18 WHILE 1 chain, 2 link, 3 loop-back index (condition)   4 words
//   19 ASK                1 chain, 2 first answer record, 3 link, 4 question
//                         length, question from word 5
//   29 DO over a set,     1 chain, 2 exit index, 3 selector: a set symbol
//      or a handler       above 2, 2 the set symbol in word 4, 1 files; 0 or
//                         -error a handler (4 retry point, 5 error, 6 I/O
//                         status caught); body from word 7                 7 words
//   52 SELECT set IF      1 chain, 2 (executor's), 3 set symbol, 4-6       7 words
//
// A link word: bits 19-31 (signed) the distance in words from the header to
// the next part's condition statement, bits 0-18 the absolute index of the
// word after the END of the whole construct; with distance 0 the word is that
// index alone. Code indices therefore stay below 2^19.
//
// A DO IF with ELSE parts is a chain: each ELSE part is the byte-code
// statement (11) of its condition, then a DO IF header, its body and END; an
// unconditional ELSE has the constant condition 1.
#pragma once

#include <cstdint>
#include <string_view>

enum JobCode : std::int32_t {
    kJobItem = 1,   // a procedure or item called by name
    kJobTable = 2,  // BROWSE, WRITE or EDIT a table
    kJobReadVariable = 3,
    kJobCopy = 4,
    kJobSelect = 5,  // SELECT options
    kJobBreak = 6,
    kJobSetOperation = 7,
    kJobReturn = 8,
    kJobReadValues = 9,
    kJobOpenOffline = 10,
    kJobExpression = 11,  // a byte-code record
    kJobReadDisk = 12,
    kJobWriteDisk = 13,
    kJobShowTable = 14,
    kJobReadSegment = 15,
    kJobDoIf = 16,
    kJobDoUntil = 17,
    kJobDoWhile = 18,
    kJobAsk = 19,
    kJobAskContinue = 20,
    kJobDefineDecision = 21,
    kJobDoDecision = 22,
    kJobWrite = 23,
    kJobPlot = 24,
    kJobSelectIndirect = 25,
    kJobSort = 26,
    kJobStop = 27,
    kJobClear = 28,
    kJobDoSet = 29,
    kJobWriteValue = 30,
    kJobOpenSegment = 31,
    kJobReadValue = 32,
    kJobDialog = 33,
    kJobMenu = 34,
    kJobLoopStep = 35,
    kJobWriteMenu = 36,
    kJobSelectData = 37,
    kJobStatistics = 38,
    kJobTally = 39,
    kJobRun = 40,
    kJobDecode = 41,
    kJobLoad = 42,
    kJobStopVornate = 43,
    kJobTableAll = 44,
    kJobIllegal = 45,
    kJobRate = 46,
    kJobLevel = 47,
    kJobTime = 48,
    kJobAdd = 49,
    kJobEnd = 50,
    kJobSubsystem = 51,
    kJobSelectIf = 52,
    kJobInputDisk = 53,
    kJobDoConfigure = 54,
    kJobSortFile = 55,
    kJobAddUnit = 56,
    kJob57 = 57,
    kJob58 = 58,
    kJob59 = 59,
};
inline constexpr std::int32_t kJobCodeMax = 59;

// The end of a byte-code record (opcode 120).
inline constexpr std::uint8_t kRecordEndByte = 120;

// How the words of a statement are counted.
enum class JobWords : std::uint8_t {
    kFixed,     // `words` words, the code word included
    kComputed,  // StatementWords counts them from the statement's own words
    kExecutor,  // only the statement's executor knows its words
    kIllegal,   // no statement
};

struct JobLayout {
    std::string_view name;  // the lister's text; empty: none known
    JobWords how;
    std::uint8_t words;  // kFixed: the count, code word included
    bool named_only;     // the lister writes the name and stops (537)
};

// The layout of `code`; codes outside 1-59 and 45 are kIllegal.
const JobLayout& JobLayoutOf(std::int32_t code);
inline bool JobCodeLegal(std::int32_t code) {
    return code >= 1 && code <= kJobCodeMax && code != kJobIllegal;
}

// ---- Link words ----
inline constexpr std::uint32_t kLinkIndexLimit = 1u << 19;
inline constexpr std::int32_t kLinkIndexMask = static_cast<std::int32_t>(kLinkIndexLimit - 1);
inline constexpr int kLinkDistanceMax = 4095;  // a signed 13-bit field

// A link word of `distance` (in words, -4096..4095) and `end` (< 2^19);
// false when either does not fit.
bool LinkPack(std::int32_t distance, std::uint32_t end, std::int32_t* out);
// The two fields of a link word, as LinkPack made them. (A quotient and
// remainder by 2^19 would read the same for distances of 0 or more, but not
// for a negative one.)
inline std::int32_t LinkEnd(std::int32_t link) {
    return link & kLinkIndexMask;
}
inline std::int32_t LinkDistance(std::int32_t link) {
    return link >> 19;  // arithmetic: a negative distance keeps its sign
}

// Words of a text operand whose length word is `n` (n >= 0): the length word,
// the text and one closing zero word; a symbol word in place of the text when
// n is 0.
inline std::int32_t TextOperandWords(std::int32_t n) {
    return (n - 1) / 4 + 3;
}

// The words of the statement whose code word is at `index` in the current
// runtime's code buffer, read from its own words; 0 when the code is illegal,
// its words are known only to its executor, or they run past the buffer.
std::int32_t StatementWords(std::uint32_t index);

// ---- WRITE (23) items and value lists ----
//
// WRITE: items up to a 0 word.
//
//   ITEM        WORDS                   MEANING
//   1, 2, 3     1, then a value list    left, centred, right: the list is
//                                       written as one line so aligned
//   4           1                       free form: the next list's values
//                                       without their fields
//   5 n         2                       n > 0 clears n lines, 0 reopens the
//                                       output window, n < 0 waits for a key
//   6 c         2                       the cursor shape (no effect here)
//   7 x y       1 + 2 operands          the output window's cursor column
//                                       and row
//
// A value list (WRITE, READ values): items up to a 0 word.
//
//   ITEM          WORDS               WRITE                 READ
//   -9 [w] v      2, or 3 when        name and description  -
//                 w < 3 (a style)     of variable v
//   -8            1                   the next line break   -
//                                     is suppressed
//   -7 s          2                   label of set s's      element of s by
//                                     current element       its name
//   -6 c          2                   to column c           scan to column c
//   -4 n s1..sn   2 + n               repeat the items up to -5 over the
//                                     sets (the first fastest)
//   -5            1                   end of the repeated items
//   -3            1                   new page              -
//   -2            1                   end of the line       the next line
//   -1 n text     2 + (n - 1) / 4 + 1 the text              -
//   other         an operand, then    the value             the value
//                 pairs (w <= -10, v)
//
// A value's pairs: (-10, f) its format word, sign x ((column + 1) x 65536 +
// width x 256 + decimals + 1) (runtime/operands/operand.h).
namespace vlist {
inline constexpr std::int32_t kEnd = 0;
inline constexpr std::int32_t kText = -1;
inline constexpr std::int32_t kLineEnd = -2;
inline constexpr std::int32_t kPage = -3;
inline constexpr std::int32_t kRepeat = -4;
inline constexpr std::int32_t kRepeatEnd = -5;
inline constexpr std::int32_t kColumn = -6;
inline constexpr std::int32_t kElement = -7;
inline constexpr std::int32_t kNoBreak = -8;
inline constexpr std::int32_t kLabel = -9;
inline constexpr std::int32_t kLabelStyles = 3;  // -9 w: w below this is a style
inline constexpr std::int32_t kFirstPair = -10;  // pairs begin at or below
inline constexpr std::int32_t kFormatPair = -10;
// Repeat groups open at once, at most.
inline constexpr int kMaxRepeatDepth = 8;
}  // namespace vlist

// ---- Operations on a data set (7) ----
//
// [7][FILE][operation][its words]:
//
//   OPERATION  WORDS FROM WORD 3
//   2 OPEN     the mode (1 create, 0 open), the name's text operand
//   3 SELECT   a runtime operand: the record number, or the key
//   4 WRITE    a value list (a text file's line; others take none)
//   5 READ     a value list (likewise)
//   6 CLEAR    none
namespace setop {
inline constexpr std::int32_t kOpen = 2;
inline constexpr std::int32_t kSelect = 3;
inline constexpr std::int32_t kWrite = 4;
inline constexpr std::int32_t kRead = 5;
inline constexpr std::int32_t kClear = 6;
}  // namespace setop

namespace witem {
inline constexpr std::int32_t kEnd = 0;
inline constexpr std::int32_t kLeft = 1;
inline constexpr std::int32_t kCentre = 2;
inline constexpr std::int32_t kRight = 3;
inline constexpr std::int32_t kFreeForm = 4;
inline constexpr std::int32_t kClear = 5;
inline constexpr std::int32_t kCursor = 6;
inline constexpr std::int32_t kGotoXY = 7;
}  // namespace witem
