// The expression compiler: expressions, operands of syntax descriptors,
// assignments, conditions and block headers, compiled into the open
// byte-code record (byte_code.h) from the scan position of the line. What
// it writes the interpreter runs (runtime/vm/opcodes.h); the operators,
// functions and conversions are the language description's (image words
// 1-4, layouts in runtime/startup/lang_description.h).
//
// Types: 0 text, 1 integer, 2 short integer, 3 real. An integer literal is
// short (2) only where a short is wanted and it lies within -32767..32767;
// it is a 32-bit word either way.
//
// Variables: one whose data lies in the value area and no file backs is
// pushed by its value-area index (164), read by 58 + k and stored by 101 +
// k; any other by its reference (29), read by 66 + k and stored by 109 + k.
// Subscripts fold into the index or the reference's element offset: each
// dimension's size from the last (143), the element's width last, the first
// dimension varying fastest as the runtime lays data out. Computed
// subscripts are checked against their sets as they run (213 and the
// variable, error 558) while Cs().expr.range_check is on, as it is unless
// switched off; a scope's dummies need no check. k is the access form of its
// type: text 0 (its words follow as a byte), integer 1, single real 3, name
// 4, date 5, money 6.
//
// Scopes: `y(i) = x(i) + 1` loops over the dummies of the target's list
// (and a dimensioned target without a list over its own sets): 100 with the
// dummies' sets, the body, and 99 back to it.
//
// Depth: the interpreter's operand stack has 1000 bytes. The compiler keeps
// the bytes an expression holds on it (pending operands, references,
// texts by their longest length) and at most kExprMaxNesting parentheses
// and pending operators; beyond either the expression is refused with error
// 268.
//
// Errors (error word; compilation stops, the statement is dropped):
//
//   ERROR  MEANING
//   146    a ')' is missing
//   212    no operand at the end of the line
//   213    a name is missing
//   214    not a variable; 215 a variable with dimensions where none may be
//   216    an operand of another kind or type than the place takes
//   217    a plain name that is already defined
//   237    a number that is no element of the set (238 a name, 239 a text)
//   240    the set has no elements; 241 an element number outside the set
//   242    a scope's list holds no name; 243 it is not closed; 244 a
//          variable cannot be a dummy
//   245    a prefix operator without an operation for the type
//   246    an operator without an operation for the types
//   249    an operand is missing
//   250    the name cannot stand as a value
//   252    the arguments of a function are no list in parentheses
//   253-256 the names of a function (253 no '(', 254 no name, 255 a name of
//          another kind, 256 no ')')
//   257    a function without its '('
//   259    a name that is none of the kinds an expression takes
//   260    an empty item of a selection
//   261    no variable after a selection
//   262    a special form of a block that is not well-formed
//   263    no name where a statement begins; 264 a name of another kind;
//          265 not a variable
//   266    words left after a block header
//   289    a handler outside a procedure's definition
//   267    no '=' after the target
//   268    the expression does not end the line, is too deep, or holds a
//          text literal longer than 255 characters
//   276    a name of another kind than the operand takes
//   278    words left on a body expression's line
//   562    the code buffer is full
#pragma once

#include <cstdint>

inline constexpr int kExprMaxNesting = 48;  // parentheses, arguments and pending operators

inline constexpr int kTypeText = 0;
inline constexpr int kTypeInt = 1;
inline constexpr int kTypeShort = 2;
inline constexpr int kTypeReal = 3;

// Every function works on the current Runtime and the session's compiler
// state (REQUIRES: a Runtime is current). Without a loaded language
// description no operator, function or conversion is known.

// Compiles one operand of a syntax descriptor of `kind` with `argument`
// into the open record:
//   kind 0, 2  an expression of type argument - 1 (argument 9: integer;
//              argument 0: any), converted; kind 2 with argument 0 a text
//              literal (28)
//   kind 1     the address (174) of a variable or element whose data
//              has a fixed place in the value area, of type argument - 1
//              (argument 9: integer); data a file backs has none (216); a
//              text's is 176 with its width in words, its room noted for
//              the engine it goes to
//   kind 5     argument 5 a name as its PackedName (26); else as kind 0
//   other      a name: argument 9 its text (28), 11 a variable without
//              dimensions (163 and the symbol), 0 a name not defined as a
//              program symbol (26 and its PackedName), 1-10 a symbol of
//              that kind (163 and the symbol), 13 a screen of the
//              definitions (163 and its handle)
void CmpExpression(int argument, int kind);

// Compiles an expression and converts its result to `wanted_type` (none
// when negative); gives the type it has. `context` is the name kind a bare
// name may stand for (none yet: such a name is error 259).
int CmpExpressionCore(int context, int wanted_type);

// Fills the conversion scratch (Cs().expr.scratch: a length byte, then the
// opcodes) with the conversion from type `from` to `to`; false (nothing
// usable) when the description has none.
bool CmpConvertType(int from, int to);

// The assignment or condition of the command loop's classes 7, 11 and 12,
// by the statement code of the command word: above 28 an assignment
// statement (code 11 and its record); 16-18 the condition record of DO IF,
// DO UNTIL, DO WHILE and ELSE (the command loop writes their headers); 24
// RETURN (the value's record leaving it in the accumulator, then code 8);
// 25 DO over a set (code 29's seven-word block, closed by its END), or, by
// the command word's syntax 1, DO ON condition [CONTINUE]: a handler block
// of code 29 for the statement before it (word 3 minus the error caught, 0
// every error; word 4 -1 with CONTINUE, the failing statement not run
// again), only inside a procedure's definition (289); 52
// SELECT set IF: a loop of its own, code 52's seven words (the exit word
// set), the condition and code 35, which keeps or drops each member; SELECT
// set without IF: a selection list (CmpSelectionList).
void CmpAssignment();

// The lines of a procedure defined by an expression (an EQUATIONS
// procedure): the first call starts the chain of its records and waits for
// a line (suspend code 46); each following line is one record (an
// expression of type real, or "a = b" compiled as a - b; 147, 120) behind a
// link word, until a line "end" (which the command loop then compiles as
// the END of the procedure's definition).
inline constexpr int kErrEquationCount = 204;
void CompileBodyExpression();

// The 1-based position among the elements of `set` of the element written
// at the scan position, the scan position then behind it; 0 with the error
// word set when there is none. The elements are the values of the set's
// value variable (its symbol word 4): names when it holds names, texts of
// its width when it holds texts (raw: the next that many characters of the
// line, trailing blanks cut; else quoted, or up to a blank, ')', ',' or
// '-'), numbers otherwise (equal within 0.005). Failing those, a whole
// number from 1 to the set's size is the position itself.
int CmpSetElementIndex(std::uint32_t set, int raw);

// A statement of code 11 whose record selects members of sets: for `set`
// (and, with `more`, further sets named behind it) '*' or "all" for all
// its elements, or a list in parentheses of elements and ranges a-b. The
// record makes each set current (163, 117) and, for a list, empties its
// member list (118) and adds the elements (119) and ranges (122).
void CmpSelectionList(std::uint32_t set, bool more);
