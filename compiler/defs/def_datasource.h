// DEFINE DATASOURCE (definition kinds 5 and 7): the interface language's
// class, a named object of the objects directory with members and an
// optional property table that makes it a control class for screens
// (compiler/defs/def_screen.h).
//
//   DEFINE DATASOURCE name             (kind 5)
//   DEFINE <base datasource> name      (kind 7: derived)
//     datasource = <keyword of the data type "datasource">
//     define variable name
//       datatype = <type> [(width [decimals])]
//       initialvalue = <value>        (or, for a constantlist, quoted
//     end                             lines up to "end")
//     define procedure name | define method name
//       <statements>                  (compiled as a procedure's, up to
//     end                             its END)
//
// A procedure or method is a procedure of the program's chain (its name
// must be new there) whose kind word holds minus the datasource's handle:
// the DEFINE block waits while the statement compiler takes its lines, and
// its END hands the next line back to the block. A call of it runs nothing
// (the interpreter leaves owned procedures alone). Its statements see the
// program's names, not the datasource's members, which exist once the
// datasource ends. Cells its parameters take join the datasource's.
//     define properties
//       name [datatype = <value type> [(n)]] [baseproperty = name]
//            [initialvalue = value]
//       define interface [name]
//         <property> ["display name"]
//       end
//     end
//   end
//
// Datasource object:
//
//   OFFSET  WIDTH  FIELD
//   0       u8     kind: the "datasource" = value (0 none)
//   1       u8     0
//   2       u16    its first value cell in the value area
//   4       u16    its base datasource's handle (0 none)
//   6       u16    its value cells, its base's included (they come first)
//   8       u32    code-area word index of its property table (0 none)
//   12      u8     0: with 13, a keyword list in its long form, so that a
//   13      u16    member count    member's value bytes lie at (member + 13)
//   15             members: [u8 entry length][lower-case name][NUL]{u8 kind:
//                  0 variable, 1 procedure, 2 method; u32 symbol index; u16
//                  text of the name as written}, procedures and methods then
//                  u16 the value cell that holds their symbol index
//
// Property table: compiler/defs/def_property.h.
//
// Variable members: a type record of 3 symbol-table words {i32 type code,
// i32 width (8), i32 decimals or handle}. Type codes: integer, handle -1;
// real 0; code -2; money -3 (decimals 2); date -4 (third word 1); dataset
// -6; variable -13; string its width (1024 until one is given), uppercase
// so with third word 2; bitmap -10; screen -9; constantlist -8; a data type
// -7 and its handle; a datasource -6 and its handle.
//
// Errors (error word); any error abandons the block:
//
//   ERROR  MEANING
//   141    "=" missing; 146 ")" missing
//   147    a procedure or method inside a procedure or block
//   149    a member name is missing
//   150    a procedure or method whose name the program knows
//   194    the base datasource is not defined
//   223    an unlisted word after "define", or a keyword value
//   228    an unlisted line
//   231    a count or integer is missing or out of range
//   234    words left on the line; baseproperty or datatype names nothing
//   258    baseproperty after initialvalue
//   553    a table, block, offset or count passes its field; segment full
//   563    the code area has no room for the property table
//   564    the value area is full; 570 the symbol table is full
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/defs/def_property.h"

inline constexpr int kErrDefNoBase = 194;
inline constexpr int kErrDefBaseAfterInitial = 258;
inline constexpr int kErrDefValueAreaFull = 564;
inline constexpr int kErrDefSymbolsFull = 570;

// A datasource block's lines are compiled by DefDataSource
// (compiler/defs/def_compile.h).

// The bytes the default blocks of datasource `handle` and its bases take
// in a record (0 for handle 0): where a datasource derived from it begins
// its own fields, whose offsets count from the record's start.
std::size_t DefBaseRecordLength(std::uint32_t handle);
