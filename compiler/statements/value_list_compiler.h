// The value lists of WRITE and READ, compiled from the line into the item
// words of runtime/vm/job_codes.h (namespace vlist) at the emit index. The
// statement syntax walker calls it for its operand kinds -6 and -7.
//
// A list is "(" items ")" or the items to the line's end, ',' between them:
//
//   ITEM                       WORDS
//   "text"                     -1, the text
//   a number                   -1, the number as it is written
//   /                          -2: the end of a line
//   PAGE                       -3
//   COLUMN(c)                  -6 c
//   ELEMENT(set)               -7 set
//   NOBREAK                    -8
//   LABEL(variable [, style])  -9 [style] variable (style 1 "name: ",
//                              2 the name alone; the description after)
//   REPEAT(set, ...) items END -4 n sets, the items, -5
//   variable[(e, ...)][\w[:d]] the variable's operand (one term per set of
//                              the repeats around it), then (-10, format)
//                              when a format is given: width w, d decimals
//                              or E for the exponent form
//
// A subscript e is an element of the dimension's set (its name, or its
// number), or a variable without dimensions whose value is the element's
// number; a dimension without one takes the element of the repeat over its
// set, else the set's current member.
//
// Errors (error word; the scan position at the offending token):
//
//   ERROR  MEANING
//   107    no whole number after the '\' of a format
//   109    no whole number after its ':'
//   110    the decimals are neither a whole number nor E
//   145    a '(' is missing
//   146    a ')' is missing (also: a REPEAT without its END)
//   169    more subscripts than the variable has dimensions
//   170    a subscript that is no element of its set
//   214    a name that is no variable (or no set where one is wanted)
//   274    no whole number in the parentheses of COLUMN or CLEAR
//   275    a character that cannot stand in the list
//   296    repeats nested more than vlist::kMaxRepeatDepth deep, or over
//          more than 16 sets in all
//   563    the code buffer is full
#pragma once

#include <cstdint>

inline constexpr int kErrRepeatsTooDeep = 296;

// A subscript variable s and stride t go as the pair -(s x 32768), -(t x 64)
// (runtime/operands/operand.h); the lister reads them back.
inline constexpr std::int32_t kIndexVariableScale = 32768;
inline constexpr std::int32_t kIndexStrideScale = 64;
// The decimals of a format's exponent form (OutFormatTyped's).
inline constexpr std::int32_t kExponentDecimals = 10;

// Compiles a value list at the scan position into code words at the emit
// index, the emit index then behind its 0 word. REQUIRES: a current Runtime.
void CmpValueList();

// Compiles "(" n ")", a whole number (a sign allowed), as one code word at
// the emit index; error 274 when it is none.
void CmpBracketedNumber();

// Compiles "(" a, b, ... ")" of `count` operands (numbers or variables) as
// runtime operands at the emit index; error 285 for another count.
void CmpOperandBlocks(int count);
