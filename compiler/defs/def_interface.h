// Interfaces (DEFINE kind 9): numbered operations with texts for two target
// shapes, and statement templates that add statements to the command
// decoder. Integers are little-endian.
//
//   DEFINE INTERFACE name
//     DEFINE OPERATIONS <kind>        a word of keyword list 7 (its value)
//       name ["description"]          one operation a line, numbered from 0
//     END
//     DEFINE SHAPE TESSAFORM | C
//       operation number ["text"]
//     END
//     DEFINE STATEMENTS
//       "word" "word" ... pattern     a template: the words that begin the
//       WHERE:                        statement, then its pattern; its
//         param := kind               sections follow on the next lines
//       EMISSIONS:
//         emit | ignore | repeat (list)
//         if | elseif (condition) [emit | ignore | repeat (list)]
//         else | endif
//       END
//       ERRORS:
//         param [(n m)] "message"
//       END
//     END                             the last template ends with the section
//   END [name]
//
// Interface object (directory of interfaces):
//
//   OFFSET  WIDTH  FIELD
//   0       u8     number of operations
//   1       u16    offset of the operations list (0 none)
//   3       u16    offset of the statements list (0 none)
//   5       u8     operations kind
//   6       5      0
//   11             the lists
//
// Operations list: [u8 count], entries [u8 name length + 12][name, lower
// case][NUL]{u8 number, u8 1, u16 description text, u8 tessaform number,
// u16 tessaform text, u8 c number, u16 c text} (texts: text-table indexes,
// 0 none).
//
// Statements list: [u8 template count], then templates; a template's
// offsets count from the statements list's start:
//
//   head        u16 next template (0 the last), u16 its parameter-name
//               list, u16 its compiled body, u8 number of syntax strings
//   strings     each lower case, NUL-ended
//   body        a syntax string of 16-bit descriptor arguments
//               (compiler/syntax/syntax.h), run as it stands:
//                 u16 L (counting itself): the descriptors' offset
//                 pattern: 0 end, 1 literal [u8 m][m - 1 characters],
//                   2 parameter [u8 number], 3 [7]['d'] (from "*"), 4 "|",
//                   5 "[" "{" "(", 6 "]", 7 "]..." "}", 8 ")", 9 ")..."
//                 [u8 n] and n descriptors {u8 class, u8 kind, u8 0}:
//                   class 5 kind 0 (a bare marker) unless a WHERE line says
//                 u16 the emissions' length, then the emissions: 0 end,
//                   1 emit, 6 ignore, 7 repeat [u8 L][sequence]; 2 if, 3
//                   elseif [u8 L][condition]; 4 else; 5 endif. A sequence
//                   holds runs [u8 n][n constant bytes] and references [0][1]
//                   [parameter], [0][2] "(", [0][3] ")", [0][4] jobcode, [0][5]
//                   listcount, [0][6][operation number]. A condition: [0]
//                   [parameter], 1 "!", 2 "&", 3 "|", 4 "(", 5 ")". L counts
//                   itself.
//                 the errors lines: {u8 parameter, u8 n, u8 m}[u8 count]
//                   [characters][NUL]
//                 u16 0
//   names       keyword list of the parameter names, value the number
//
// Pattern words: a quoted literal ("a\"b": backslash escapes), 'name' (the
// literal name, then the parameter of that name), a name (a parameter,
// numbered at its first appearance), the characters above. Constant items
// of a list: an integer (u16; with L, u32), dc(c) (the character, u16),
// byte(n), a value-type word (u16).
//
// Parameter kinds: identifier set variable worksheet procedure file control
// window indirect screen bitmap dataset (class 6, kind 0 1 2 3 5 6 9 10 11
// 13 14 17; "(" value ")" may replace the kind), or a value type: void
// string integer short double code date money logical handle (class 5,
// kind 0-9; after "nameof" class 1).
//
// Errors (error word; an error abandons the block): 104 a line that does
// not begin with DEFINE; 135 a shape other than TESSAFORM or C; 167 a
// description that is not quoted; 190 a template line that does not begin
// with a quoted word; 206 an operation the interface does not declare; 208
// a word after DEFINE other than OPERATIONS, STATEMENTS or SHAPE; 229 a
// shape number missing or over 255; 234 words left; 248 an operations kind
// not listed; 469-499 the template compiler's (def_interface.cpp); 553 the
// segment is full, an offset passes 16 bits or a count passes 255.
#pragma once

#include <cstdint>

#include "compiler/defs/def_compile.h"

inline constexpr int kErrTplKind = 469;
inline constexpr int kErrTplListOpen = 470;
inline constexpr int kErrTplDc = 471;
inline constexpr int kErrTplDcClose = 472;
inline constexpr int kErrTplByte = 473;
inline constexpr int kErrTplByteNumber = 474;
inline constexpr int kErrTplByteClose = 475;
inline constexpr int kErrTplOperand = 476;
inline constexpr int kErrTplConditionOpen = 477;
inline constexpr int kErrTplConditionWord = 478;
inline constexpr int kErrTplEmission = 479;
inline constexpr int kErrTplEmissionForm = 480;
inline constexpr int kErrTplGroupOpen = 481;
inline constexpr int kErrTplTooDeep = 482;
inline constexpr int kErrTplGroupClose = 483;
inline constexpr int kErrTplPatternWord = 484;
inline constexpr int kErrTplSection = 485;
inline constexpr int kErrTplAssign = 486;
inline constexpr int kErrTplPair = 496;
inline constexpr int kErrTplPairNumbers = 497;
inline constexpr int kErrTplPairClose = 498;
inline constexpr int kErrTplErrorLine = 499;

// The command decoder's template matcher: for each registered segment slot
// from the highest down, each interface's templates in order, the first
// whose syntax strings match the words at the scan position (whole words,
// any case) becomes the override syntax string (its slot kept) and the scan
// stands behind its words: 61440 with *override_syntax = 1. Otherwise 0,
// the scan where it was. Fits CommandCalls.CpMatchTemplateCommand.
std::int32_t CpMatchTemplateCommand(int* override_syntax);
