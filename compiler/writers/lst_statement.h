// The statement lister: compiled statements (runtime/vm/job_codes.h) back
// to the source lines they were compiled from, through the output core
// (emit_core.h), and a program's definitions back to DEFINE groups. What it
// writes is the canonical source: compiling it again gives the same code
// words (compiler/tests/lst_statement_test.cpp holds each form).
//
// Names come out as DecodePackedName gives them (lower case with the
// runtime's lower-case names setting), keywords in upper case. A line is
// indented three blanks a level; a block's body one level deeper than its
// header. Expressions (code 11 and the conditions of DO IF, ELSE, DO WHILE,
// DO UNTIL, SELECT ... IF and RETURN) are listed by EmitExpression
// (emit_expr.h): a condition's text stays pending until the statement that
// takes it.
//
// A few statements read the language description: SELECT's options and
// their values are spelled as its SELECT entry spells them, DO ON's
// conditions as its handler keywords, engine calls as its engine operation
// table (through EmitExpression). A selection, SELECT set (elements), is
// written from its operations by the lister itself: each element by its
// position, or by its value where a value of the set reads as that number.
//
// Results (also the error word for the calls that list a whole program):
//
//   RESULT  MEANING
//   0       a statement was listed, the index on the next one
//   -1      an END word (code 50): the index behind it
//   537     a statement without a source form (the statement's name
//           written), a code that is no statement ("Illegal job code n"),
//           or words that cannot be read back as their layout: the listing
//           stops there
//   526     a variable's element lies outside its data
#pragma once

#include <cstdint>

inline constexpr int kLstBlockEnd = -1;
inline constexpr int kErrCannotList = 537;
inline constexpr int kErrListElement = 526;

// Lists the statement whose code word is at *index at indent `level`; moves
// *index to the next statement. Source mode and, for the item call, RETURN
// and DO IF, C mode (EmitState::mode).
int LstStatement(std::uint32_t* index, int level);

// Lists statements from *index at `level` up to and including their END;
// *index behind the END. 0, or the first failure.
int LstBody(std::uint32_t* index, int level);

// "DEFINE PROCEDURE name", the procedure's body from its entry at level 1,
// "END": 0 or the failure (also set in the error word).
int LstProcedure(std::uint32_t symbol);

// Every definition chain of the program (code words 10-19), merged by
// symbol index (the lower kind first on equal indices), as DEFINE groups: a
// group a kind, a procedure a group of its own with its body, then the
// relations block. 0 or the failure (also set in the error word).
//
// With `between` (the interface source emitter's objects, defined between
// the program's symbols): before each symbol (of chain `kind`) is written,
// `due` tells whether something goes before it; the open group is then
// closed and `write` writes it.
struct LstBetween {
    bool (*due)(std::uint32_t symbol, int kind);
    void (*write)(std::uint32_t symbol, int kind);
};
int LstDefinition(const LstBetween* between = nullptr);

// Appends a data type's name: code t (n > 0 String(n), 0 Real, -1 Integer,
// -2 Code, -3 Money, -4 Date, -5 Double, ...), its size and its extra word.
void LstTypeName(std::int32_t code, std::int32_t size, std::int32_t extra);
