// Operand lists: a list of numbers, names, references or expressions on the
// line turned into code words at the emit index.
//
//   KIND     ITEMS (one code word each)
//   0        numbers as single reals; "n*v" repeats v n times; with the
//            name-literal switch on, the four literal names are 1-4
//   -2       names as PackedNames, "-name" negated (digits start names too)
//   -3       money: whole numbers x 100, others converted
//   -4       dates ("12/25/2024" as the date reader reads it)
//   other <0 whole numbers as they are (a number with decimals: 271)
//   1-2      a variable as its symbol, a set as its negated symbol;
//            "*" 0 (all); for kind 1 a whole number n as -n
//   3-10     a symbol of that kind
//   11-13    a built-in name, a variable or a function (an interface
//            member negated); "*" 0; kind 11 takes a whole number as two
//            words 0, n; kind 13 is "variable = variable" over a set
//   14, 15   expressions (not yet available: error 533)
//
// An interface object's member stands for a variable (kind 2), or for a
// procedure (kind 5) when it is a procedure or method; it is written as the
// object's handle x 65536 + the member.
//
// The list: "(" items ")" (items separated by ','); "*" alone for all (count
// word -1); without parentheses one item, or with count < 0 items to the
// line's end. A leading '=' is passed over.
//
//   count > 0   exactly that many items (else 285)
//   count 0     optional: the count word first; a list that fails (any error
//               but 30) is taken back and written as a count of 0
//   count < 0   any number, the count word first
//
// Errors (error word; the scan position at the offending token):
//
//   ERROR  MEANING
//   270    a list of names is missing
//   271    a number with decimals where whole numbers are wanted
//   272    not a number in a list of numbers
//   273    a number where a name is wanted
//   274    not a whole number
//   275    a character that cannot stand in the list
//   276    a name of another kind than the list takes
//   277    a name that is neither a set nor a variable
//   278    an item of kind 11-13 that is none of those it takes
//   279    kind 13: the variable has no set
//   280    the set is not defined
//   281    no '=' after the first variable
//   282    no name after the '='
//   283    the name after the '=' is no variable
//   284    the second variable's size is not the first's over the set's
//   285    a count other than the one demanded
//   533    an expression (the expression compiler is not yet built)
//   562    a repeat that does not fit in the code buffer
//   563    the code buffer is full
#pragma once

// The error an optional list keeps instead of taking itself back.
inline constexpr int kErrListKept = 30;

// Compiles the operand list at the scan position (REQUIRES: a current
// Runtime). Fits the runtime's CompilerCalls.CmpOperandList hook.
void CmpOperandList(int kind, int count);

// One literal of `kind` (as above) at the scan position into the code word
// at the emit index, the emit index behind it: no count word, so that the
// runtime finds the value in the first word written (its
// CompilerCalls.CmpOperandList hook; `flag` is not used). A line with no
// token left writes 0 without an error.
void CmpOperandLiteral(int kind, int flag);
