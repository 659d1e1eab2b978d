// Sets and variables of a block file made into SymbolRecords of the running
// program, on the chains of their FILE symbol (word 5 sets, word 6 variables;
// symbol_record.h). Each loaded record is laid out at the symbol table's top:
//
//   WORDS            CONTENT
//   1                the object's number, as stored in its record
//   1                its PackedName
//   set: 10          the set record (words 1, 8 and 9 the number of elements,
//                    2 its description, 3 its member list)
//   variable: 7 + d  the variable record (symbol_record.h)
//   variable: 3 + 3  its file link (FILE symbol, name, 0) and type record
//   1 + T            the description (length, then the text), when it has one
//   set: n + 1       the member list: count, then 1 .. n
#pragma once

#include <cstdint>

// A new set record with its member list (1 .. size) and, with a text, its
// description; the symbol index of the record, or 0 with error 178 when the
// symbol table has no room for it.
std::uint32_t SymAllocRecord(std::int32_t name, std::int32_t size, const char* text, int textlen);

// The set `name` (a PackedName, or -m for object number m) of FILE symbol
// `file`: from the file's chain of sets, else a set of the program of that
// name whose number of elements is `size` (any when size is 0), else read from
// the file's unit and added to the chain, with its four sub-objects loaded as
// variables into words 4 to 7. The symbol index, or 0 with the error word set
// (528 the object is a variable; 719 to 721 from the lookup; 178 no room).
std::uint32_t SymWalkChain(std::uint32_t file, std::int32_t name, std::int32_t size);

// The variable `name` of FILE symbol `file`: from the file's chain of
// variables, else read from the file's unit and added to the chain, its data
// left in the unit's stream. The symbol index, or 0 with the error word set
// (528 the object is a set; 540 no room; 719 to 721 from the lookup).
std::uint32_t SymWalkMembers(std::uint32_t file, std::int32_t name);
