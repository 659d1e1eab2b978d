// Statements compiled by walking their entry of the statement syntax table
// (the language description's word 32; the table's words and their spelling
// in runtime/startup/pak_walk.h). The walk reads the line from the scan
// position, with one ',' between tokens passed over, and writes code words
// at targets counted from the statement's base, its first code word (the
// workspace's statement start).
//
// How the walk reads what the table leaves open:
//   W1  Alternatives are the tail of an entry: the one taken runs to the next
//       separator, and the walk then ends the entry. The default alternative
//       (a separator that no keyword follows) is taken when no token comes,
//       on ")" and on any token that is not a name; the token is left for it.
//   W2  "rep N" goes back N table words from itself; a pass that took nothing
//       from the line ends the walk with error 140 instead of looping.
//   W3  Choosing an alternative and "select" pass over one "=".
//   W4  The comma skip is on for the walk; a ',' that the table demands is
//       read with it off.
//   W5  Kind 17 writes the argument count at its target, 0 when the line
//       ends there, and the parameters left without an argument as 0.0.
//   W6  Kinds -4, 16 and 18 are operand lists of the list compiler
//       (compiler/operands/): sets and variables, variables only ("*" alone
//       is refused) and whole numbers. The count of the element: above 0
//       exactly so many items, 0 one item that may be missing (a 0 word), below
//       0 a count word and any number of items.
//   W7  Kind -1 is a text operand: [n][text][0], or "=" and a variable:
//       [0][variable][0]. Kind -2 a name as its PackedName, "-name" negated.
//   Retry: a name that selects no alternative is read again by the default
//       alternative; without one it is error 140.
//   Definition steps (action 2) are not walked: definitions are command
//       class 1, whose lines the definition store reads and checks whole
//       (definition_store.h). The steps' numbers and the compiled form they
//       would work on are not given, so an entry that holds one is refused
//       with 533 rather than passed over.
//
// Kinds of operand, by the element's kind K (action 1):
//   -9   "(" names and whole numbers ")": a count word, then each one's
//        PackedName (a number's: the name its digits spell), negated after
//        "-"
//   -8   "(" a whole number (a sign allowed) ")" as one word
//   -7   "(" and `count` operands (numbers, variables) ")" as runtime
//        operands (compiler/statements/value_list_compiler.h)
//   -6   a value list (the same compiler)
//   -5   "(" c ")": the character c as one word
//   -4, 16, 18   operand lists (W6)
//   -3   operands up to the line's end or ")": a variable as -1 and its
//        symbol, a literal as its operand, then a 0 word
//   -2   a name (W7)
//   -1   a text operand (W7)
//   17   the arguments of the call of the procedure in the word before the
//        target (W5): each a literal or a variable, as the operand its
//        parameter is given by; for a parameter with dimensions a whole
//        array of as many dimensions, with its own strides
//   any other: the expression compiler's operand of that kind, its argument
//        the element's count (compiler/expr/expression.h), in a record of
//        its own: code 11, the bytes, 120
//
// At the line's end an element of count 0, or one of a default alternative,
// writes a 0 word (an empty list's count); any other is error 132 (133 for a
// list).
//
// Errors (error word; the walk stops, unless a text element recorded a
// restart point and the line moved on since):
//
//   ERROR  MEANING
//   130    no "(" before the arguments
//   131    no ")" after them, or more arguments than parameters
//   132    an operand is missing
//   133    a list is missing at the end of the line
//   134    no "(" before a character operand
//   136    the entry is damaged: it runs outside the table, nests too deep,
//          or loops without end
//   140    no alternative takes the word; a repeat that takes nothing
//   141    a ',' the table demands is missing
//   142    not a name where the table wants one
//   143    a name that none of the table's words takes
//   145    a "(" is missing
//   146    a ")" is missing
//   168    an argument that is neither a literal nor a variable, or not an
//          array of the dimensions of its parameter
//   533    no entry for the syntax number; an element of a kind not built
//          (definition steps, decision tables, data-type keywords)
//   563    the code buffer is full
//   errors of the operand lists (270-285) and of the expression compiler
// Error 30 always ends the walk.
#pragma once

inline constexpr int kErrEntryDamaged = 136;
inline constexpr int kErrNoAlternative = 140;
inline constexpr int kSuspendWalk = 45;

// Compiles the rest of the statement by entry `syntax` of the statement
// syntax table: 0 the empty entry (nothing more), 1 the description's default
// entry. Sets the suspend code 45 when an element waits for the next line;
// the call that follows the next line goes on there. Fits the command loop's
// CommandCalls.CompileStatementBySyntax hook.
void CompileStatementBySyntax(int syntax);
