// ASK (statement code 19) and READ of a variable (code 3): the statements
// that put a question or ask for values and wait for the user's line.
//
// ASK: [19][chain][first answer][exit][question text operand] and the
// answers, each [link][kind][operands] then its statements and an END; the
// link is the next answer's index (0: the last). Kinds:
//
//   KIND  OPERANDS               TAKEN WHEN THE ANSWER LINE
//   0     0                      (always)
//   1     a PackedName           begins with that name (or, a number, that
//                                whole number)
//   2     a set                  is a selection of the set's elements
//   3     a variable, n, n names names a variable (one of the n, when n > 0);
//                                the variable becomes an alias of it
//   other                        (always)
//
// Kind 0 and 1 have one operand word, kind 2 one, kind 3 2 + n; the body
// begins after them.
//
// READ of a variable: [3][variable][items][0]. Items:
//
//   ITEM          MEANING
//   1 n s1..sn    the sets the elements are read over, the first fastest
//                 (n < 1: the variable's own)
//   2             the first two dimensions are not exchanged
//   3 c w f       start column c, line width limit w, field width f
//   4             each line is asked for with message 94 and the labels of
//                 the element it begins with
//
// A variable's elements are read with its second dimension fastest (a
// matrix line by line) unless item 2 is given.
//
// Errors (error word):
//
//   ERROR  MEANING
//   30     Escape at the answer or the values' line
//   524    READ: a set of item 1 is not one of the variable's dimensions
//   529    a word outside the code buffer
#pragma once

#include <cstdint>

inline constexpr int kSuspendReadVariable = 15;
inline constexpr int kSuspendAsk = 17;
inline constexpr int kErrNotADimension = 524;

namespace askitem {
inline constexpr std::int32_t kSets = 1;
inline constexpr std::int32_t kNoSwap = 2;
inline constexpr std::int32_t kLayout = 3;
inline constexpr std::int32_t kPrompt = 4;
}  // namespace askitem

namespace askkind {
inline constexpr std::int32_t kAlways = 0;
inline constexpr std::int32_t kWord = 1;
inline constexpr std::int32_t kSelection = 2;
inline constexpr std::int32_t kVariable = 3;
}  // namespace askkind

// ASK at the statement start: writes the question and waits for the answer
// line (17). Called again with 17 standing it tries the answers in order:
// the first that takes the line is entered (the ASK then stands on the
// open-block chain, so that the answer's END leaves the whole ASK); when
// none does the question is asked again: with the command input word 0
// (SELECT USER=ONLINE) the window's last line is cleared and the beep
// sounds, else the question is written again. Escape: error 30, the ASK
// left.
void JobAsk(int argument);

// READ of a variable at the statement start: waits for a line (15), reads
// values into the variable's elements in order and waits for the next line
// until every element is read. A value that cannot be read writes messages
// 95 and 96 and ends the statement (the elements read stay). Escape: error
// 30.
void JobReadVariable(int argument);
