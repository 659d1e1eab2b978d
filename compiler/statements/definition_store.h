// The definition store: the definitions of command class 1 (DEFINE SET,
// VARIABLE, TABLE, FUNCTION, PROCEDURE, PARAMETER, FILE, RELATION) typed or
// read as lines, turned into symbol records (runtime/core/symbol_record.h)
// and value cells, or into objects of a block file.
//
// Forms (a DEFINE line with nothing after it opens a block of definition
// lines that END closes; a definition on the DEFINE line itself stands
// alone):
//
//   DEFINE SET        name(n) [, "description"]
//   DEFINE VARIABLE   name[(dim, ...)] [, TYPE=t] [, "description"]
//                     [, INITIAL=(v, ...)]      dim: a set, or a number
//   DEFINE PARAMETER  as VARIABLE, inside a procedure: its parameters
//   DEFINE TABLE      as VARIABLE, single reals only, the first dimension a
//                     set: looked up as name(v) on the breakpoints of the
//                     set's TIME relation
//   DEFINE FUNCTION   name(dim) [, "description"] [, X=(v, ...)] [, Y=(v, ...)]
//                     paired arrays of breakpoints (ascending) and values,
//                     name:x and name:y; looked up as name(v)
//   DEFINE VARIABLE file    a block of variables that the FILE's block unit
//                     (open) stores; one the unit holds by that name already
//                     is taken as stored, and must agree with the line
//   DEFINE SET file, DEFINE RELATION file    blocks of sets and relations
//                     that the unit keeps too (a set the unit holds by that
//                     name already stays as it is); the forms COPY writes
//   DEFINE FILE       name [, TYPE=ARRAY|RANDOM|TEXT|INVERTED] [, "description"]
//   DEFINE RELATION   TIME|ROW|COLUMN|KEY(set, name)
//   DEFINE PROCEDURE name   its statements follow, up to END
//   DEFINE PROCEDURE name, EQUATIONS    a system of equations, solved when
//                     called: the next line, DEFINE PARAMETER x[(n)], names
//                     its unknowns (single reals), and each line after it
//                     up to END is one equation, "a = b" or an expression
//                     whose value is to become 0, n of them
//
// Types t: Real (the default), Integer, String(n), Code, Money, Date, Double;
// all but String may be followed by the display width, "(w)", and Real by
// "(w, d)" with the decimals.
// Initial values: one fills every cell; two over more than two cells fill
// them in a straight line from the first to the second; otherwise they are
// copied in order.
//
// Records written (symbol table, behind the name word and an object number
// of 0; each appended to its kind's chain, code word kind + 9, in the order
// defined):
//   set        10 words {chain, n, description, member list, 0 x 5, n};
//              then the member list {n, 1 .. n}
//   variable   {chain, cells, description, first cell, 0, type record,
//              dims, dim ..., 0}; then the type record {code, width, 0}
//   table      as a variable, on chain 3
//   function   {chain, x array, y array, description}; then each array
//              {0, name, then a variable's words over the one dimension},
//              its cells behind each other in the value area
//   stored     a variable whose word 3 is its word position in the unit and
//              word 4 a link record {file, name, 0}; in the unit its words,
//              and its object record (runtime/files/block_objects.h) under
//              its name in the unit's name tree
//   procedure  9 words {chain, 0, 0, 0, parameters, 0, 0, entry, merge key}
//              and a block record (AllocBlockRecord) behind it; the merge
//              key is the first object slot of the definition segment not
//              handed out yet (the header's length when none is free): the
//              interface source emitter writes the objects whose slots lie
//              below it before the procedure, which may name them
//   file       14 words {chain, 0, description, 0, file kind, 0 ...}
// A description record is {length, the text four bytes a word}.
//
// A definition is checked whole before a word is written: a refusal leaves
// the symbol table and the value area as they were.
//
// Errors (error word):
//
//   ERROR  MEANING
//   101    a relation names a symbol that is not defined
//   151    the file holds a variable of the name with another size
//   152    ... with another type
//   153    ... with other dimensions
//   154    the file holds a set of the name
//   137    the name packs to the same six characters as a name defined
//          before under another spelling (the report names both)
//   138    more initial values than cells, or one outside the type's range;
//          a function's breakpoints out of order
//   141    a character the line needs is missing (',' '=' ')')
//   142    a name is expected
//   143    a word the definition does not take
//   145    a "(" is missing
//   146    a ")" is missing
//   147    the definition cannot stand inside a procedure or block
//   148    a parameter outside a procedure
//   149    a definition without its name
//   150    the name is already defined
//   176    a dimension names no set
//   203    the unknowns of an EQUATIONS procedure are not single reals
//   204    an EQUATIONS procedure's unknowns not on one DEFINE PARAMETER
//          line, or not as many equations as unknowns
//   222    a type that is not defined
//   280    a table whose first dimension is no set
//   504    DEFINE VARIABLE names a FILE whose block unit is not open
//   565    the value area has no room for the cells
//   566    the symbol table has no room for the records
//   567    the symbol table has no room for a function's paired arrays
//   568    the symbol table has no room for a block record
//   569    the symbol table has no room for a stored variable's link
//   716    the file cannot take the variable's descriptor or index entry
//   771    the file cannot grow by the variable's words
#pragma once

#include <cstdint>
#include <span>

inline constexpr int kErrSameSixCharacters = 137;
inline constexpr int kErrInitialValues = 138;
inline constexpr int kErrDefinitionInProcedure = 147;
inline constexpr int kErrDefinitionOutsideProcedure = 148;
inline constexpr int kErrUnknownsType = 203;
inline constexpr int kErrDefinitionName = 149;
inline constexpr int kErrAlreadyDefined = 150;
inline constexpr int kErrValueAreaFull = 565;
inline constexpr int kErrSymbolTableFull = 566;
inline constexpr int kErrNoBlockRecord = 568;

// Block record kinds (word 1).
inline constexpr int kBlockProcedure = -3;
inline constexpr int kBlockMethod = -2;

// Every function here works on the current Runtime (REQUIRES: one is).

// The command loop's class-1 step: the DEFINE statement at the scan
// position, or (suspend code 47) the next line of an open DEFINE block. Fits
// CommandCalls.StoreCompiledDefinition.
void StoreCompiledDefinition();

// A procedure or method of the interface object `owner` (a SegHandle of 2
// or more), named at the scan position: defined as DEFINE PROCEDURE defines
// one, but with minus `owner` in its kind word (symbol word 2), so that its
// END hands the next line back to the DEFINE block (suspend code 59) and a
// call runs nothing, and with a block record of `block_kind`. Gives its
// symbol index; 0 on an error (147 inside a procedure or block, 149, 150,
// 143, 566).
std::uint32_t DefineOwnedProcedure(std::int32_t owner, int block_kind);

// Appends a 9-word block record {0, kind, 0, 0, 0, 0, code start, 0, 0} to
// the symbol table; gives its index, 0 with error 568 when it has no room.
std::uint32_t AllocBlockRecord(int kind, std::int32_t code_start);

// Fills the cells of the variable record `variable` (in the value area)
// from `values` as the header says, each converted to the variable's type.
// False with error 138 (nothing written) when there are more values than
// cells, or a value does not fit an integer type.
bool FillInitialValues(std::uint32_t variable, std::span<const double> values);
