// SymbolRecord: an entry of the run-time symbol table. A record is a run of
// 32-bit words at a word index of the symbol table (its "symbol index"; a
// word of 10 or more in compiled code names one); the words just before it
// hold its name and, for objects loaded from a file, its object number. What
// each word means depends on the kind of symbol; this table gathers them all.
// Code reads and writes records only through the accessors below, which are
// named after these meanings.
//
//   WORD  KIND        MEANING                                             WRITTEN BY
//   -2    set, var    object number in its file, as stored there (< 0)    symbol loader
//   -1    every kind  the symbol's PackedName                             compiler, loader
//   0     every kind  next symbol of its definition chain (0: last)       compiler, loader
//   1     variable    data size in words; nonzero: the data can be        compiler, loader
//                     paged in from a file; 0: an alias (see word 2)
//   1     set         number of elements                                  compiler, loader
//   1     window      popup flag (1 once "popup" was given)               compiler
//   1     menu        prompt mode (0 on, 1 off, 2 with popup windows)     compiler
//   1     first rec.  clock: time step (single real)                      TIME statement
//   1     function    its argument array's storage record (breakpoints)   compiler
//   1     file        the data set's record variable (RECORD=), 0: none   compiler
//   1     procedure   (EQUATIONS) the parameter holding its unknowns      compiler
//   2     function    its value array's storage record                    compiler
//   3     function    its description, 0: none                            compiler
//   2     variable    word 1 = 0: next record of the alias chain;         compiler, loader
//                     else its description (length word, then text)
//   2     set         its description (length word, then text), 0: none  compiler, loader
//   2     procedure   kind (positive: a TIME procedure's pass start; -1   compiler
//                     EQUATIONS, solved when called; below -1 minus the
//                     interface object that owns it)
//   2     window      index of its window record (three words)            compiler
//   2     menu        index of its run-state record (popup menus)         compiler
//   2     first rec.  clock: current time                                 TIME statement
//   3     variable    data address: a value-area word index, or a word    runtime
//                     position in its unit's stream; 0: not present
//   3     set         index of its member list (count, then members)      compiler, loader
//   3     procedure   saved current record                                runtime
//   3     window      index of the save area of a popup window            compiler
//   4     window      saved flag: 1 while the save area holds the cells    CpOpenWindowVar
//                     under it
//   3     menu        justification (0 left, 1 right)                     compiler
//   3     first rec.  clock: start time                                   TIME statement
//   4     variable    file link: index of a file-link record (below);     compiler, loader
//                     negated while the data is paged into memory
//   4     set         TIME relation; also its value variable (single      compiler, loader
//                     reals holding the elements' values)
//   4     procedure   head of its parameter chain                         compiler
//   4     file        file kind (filekind below: 0 block file with        compiler
//                     header, 1 random records, 2 text, 3 inverted (keyed
//                     value lists), 4 engine table, 5 array database)
//   4     menu        index of its first page                             compiler
//   4     first rec.  clock: end time                                     TIME statement
//   5     variable    index of its type record (below), 0: none           compiler, loader
//   5     set         ROW relation                                        compiler, loader
//   5     procedure   saved caller                                        runtime
//   5     file        head of the chain of sets defined from the file     loader
//                     (the statement executors also name word 5 the
//                     record length in bytes of a record unit)
//   6     variable    number of dimensions                                compiler, loader
//   6     set         COLUMN relation                                     compiler, loader
//   6     procedure   return statement index                              runtime
//   6     file        head of the chain of variables defined from the     loader
//                     file (for a record unit: its field list)
//   7..   variable    one word per dimension: a set's symbol index, or    compiler, loader
//                     the negated size of a bare dimension
//   7     set         KEY relation                                        compiler, loader
//   7     procedure   entry statement (code index of its body);           compiler
//                     (EQUATIONS) the head of its chain of equations
//   5     file        data sets: the record length in bytes               compiler
//   6     file        inverted data set: the chain period p of its value  compiler
//                     lists (a block is a link word and p - 1 values)
//   7-13  file        data-set words: 7 the selected key, 8 the selected  executors
//                     record number, 9 the record count, 11 open (1),
//                     12 the index of its record cursor (file_units.h),
//                     13 the byte position of the next record (a block
//                     file's header words 3 to 5 go to words 7 to 9)
//   8     set         number of values (0: as word 1)                     compiler, loader
//   8     procedure   merge key of the interface source emitter: the      compiler
//                     first object slot free at its definition
//   9     set         capacity (most elements)                            compiler, loader
//   9     file        root of the file's name index as the program holds executors
//                     it for adding identifiers
//   10    file        unit number (0: none)                               executors
//
// An EQUATIONS procedure keeps words 3, 5 and 6 for the call and return as
// every procedure does: its unknowns are named by word 1 and its equations
// begin at its entry (word 7), one chain that the solver both steps and
// evaluates. Each equation is a link word (the index of the next one's link
// word; 0 after the last) followed by a statement 11 whose accumulator is
// the residual; an END follows the last link word.
//
// A table (definition chain 3) has a variable's words: single reals over a
// set whose TIME relation (word 4) names the variable of breakpoints that the
// table is looked up on.
//
// Records a symbol's words lead to, also in the symbol table:
//
//   RECORD      WORDS
//   file link   0: the FILE symbol (11 or more), or a unit number 1..10;
//               1: the object's name (PackedName) or number;
//               2: 0 when the variable is read in place from the unit's stream
//   type        0: type code (n > 0 text of n bytes, 0 single real, -1 integer,
//               -2 PackedName, -3 money, -4 date); 1: element size in bytes
//               (8 by default); 2: decimals (type -1 with decimals of 10 or
//               more: the symbol index of a set whose element labels it shows)
//   member list 0: count n; 1..n: element numbers, in order
//   description 0: length in bytes; then the text, four bytes a word
//
// Every accessor is checked against the symbol table: a symbol index whose
// word lies outside it reads 0, writes nothing and sets error 529.
#pragma once

#include <cstdint>

// Word numbers, named after their meanings.
namespace symw {
inline constexpr int kObjectNumber = -2;
inline constexpr int kName = -1;
inline constexpr int kChainNext = 0;
inline constexpr int kVarSize = 1;
inline constexpr int kVarAliasNext = 2;
inline constexpr int kVarDescription = 2;
inline constexpr int kVarDataAddress = 3;
inline constexpr int kVarFileLink = 4;
inline constexpr int kVarTypeRecord = 5;
inline constexpr int kVarDims = 6;
inline constexpr int kVarFirstDimension = 7;
inline constexpr int kSetElements = 1;
inline constexpr int kSetDescription = 2;
inline constexpr int kSetMemberList = 3;
inline constexpr int kSetFirstRelation = 4;  // TIME, ROW, COLUMN, KEY: words 4 to 7
inline constexpr int kSetValueVariable = 4;
inline constexpr int kSetValueCount = 8;
inline constexpr int kSetCapacity = 9;
inline constexpr int kSetRecordWords = 10;
inline constexpr int kProcUnknowns = 1;
inline constexpr int kProcKind = 2;
inline constexpr int kProcParameterChain = 4;
inline constexpr int kProcEntry = 7;
inline constexpr int kProcMergeKey = 8;
inline constexpr int kFileRecordVariable = 1;
inline constexpr int kFileKind = 4;
inline constexpr int kFileSetChain = 5;
inline constexpr int kFileRecordLength = 5;
inline constexpr int kFileVariableChain = 6;
inline constexpr int kFileChainPeriod = 6;
inline constexpr int kFileKey = 7;
inline constexpr int kFileRecordNumber = 8;
inline constexpr int kFileRecordCount = 9;
inline constexpr int kFileNameIndexRoot = 9;
inline constexpr int kFileUnit = 10;
inline constexpr int kFileOpen = 11;
inline constexpr int kFileCursor = 12;
inline constexpr int kFilePosition = 13;
inline constexpr int kFileWords = 14;
// A function's paired arrays: two one-dimensional storage records of single
// reals, each behind a name word of its own, that an argument is looked up in.
inline constexpr int kFuncArguments = 1;
inline constexpr int kFuncValues = 2;
inline constexpr int kFuncDescription = 3;
inline constexpr int kFuncRecordWords = 4;
// File-link, type and description records.
inline constexpr int kLinkFile = 0;
inline constexpr int kLinkObject = 1;
inline constexpr int kLinkAllocate = 2;
inline constexpr int kLinkWords = 3;
inline constexpr int kTypeCode = 0;
inline constexpr int kTypeSize = 1;
inline constexpr int kTypeDecimals = 2;
inline constexpr int kTypeWords = 3;
}  // namespace symw

// A procedure's kind word (2) of an EQUATIONS procedure.
inline constexpr std::int32_t kProcEquations = -1;

// FILE kinds (word 4), as DEFINE FILE's TYPE= numbers them.
namespace filekind {
inline constexpr std::int32_t kBlock = 0;  // ARRAY: a block file with its header
inline constexpr std::int32_t kRandom = 1;
inline constexpr std::int32_t kText = 2;
inline constexpr std::int32_t kInverted = 3;
inline constexpr std::int32_t kEngineTable = 4;
inline constexpr std::int32_t kArrayDb = 5;
}  // namespace filekind

// Word w (may be negative) of the record at symbol index `sym` in the current
// symbol table; 0 and error 529 when it lies outside.
std::int32_t SymWord(std::uint32_t sym, int w);
void SetSymWord(std::uint32_t sym, int w, std::int32_t value);

// Index of word w of a record, for records named by a word (a link that may
// be negative, as a file link is): |link| + w.
inline std::uint32_t SymIndex(std::int32_t link) {
    return link < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(link))
                    : static_cast<std::uint32_t>(link);
}

// ---- Every kind ----
inline std::int32_t SymName(std::uint32_t s) {
    return SymWord(s, symw::kName);
}
inline std::int32_t SymObjectNumber(std::uint32_t s) {
    return SymWord(s, symw::kObjectNumber);
}
inline std::int32_t SymChainNext(std::uint32_t s) {
    return SymWord(s, symw::kChainNext);
}

// ---- Variables ----
inline std::int32_t VarSize(std::uint32_t s) {
    return SymWord(s, symw::kVarSize);
}
inline std::int32_t VarAliasNext(std::uint32_t s) {
    return SymWord(s, symw::kVarAliasNext);
}
inline std::int32_t VarDataAddress(std::uint32_t s) {
    return SymWord(s, symw::kVarDataAddress);
}
inline std::int32_t VarFileLink(std::uint32_t s) {
    return SymWord(s, symw::kVarFileLink);
}
inline std::int32_t VarTypeRecord(std::uint32_t s) {
    return SymWord(s, symw::kVarTypeRecord);
}
inline std::int32_t VarDims(std::uint32_t s) {
    return SymWord(s, symw::kVarDims);
}
// Dimension i (0-based): a set's symbol index, or the negated size.
inline std::int32_t VarDimension(std::uint32_t s, int i) {
    return SymWord(s, symw::kVarFirstDimension + i);
}
// The variable's type code: word 0 of its type record, single real (0)
// when it has none.
std::int32_t VarTypeCode(std::uint32_t s);

// ---- Sets ----
inline std::int32_t SetElements(std::uint32_t s) {
    return SymWord(s, symw::kSetElements);
}
inline std::int32_t SetMemberList(std::uint32_t s) {
    return SymWord(s, symw::kSetMemberList);
}
// The elements a dimension entry stands for: a set's count, or the size
// itself when negative. Wide, so that a damaged entry of -2^31 negates.
inline std::int64_t DimensionElements(std::int32_t entry) {
    return entry < 0 ? -static_cast<std::int64_t>(entry)
                     : SetElements(static_cast<std::uint32_t>(entry));
}
inline std::int32_t SetCapacity(std::uint32_t s) {
    return SymWord(s, symw::kSetCapacity);
}
// Resets the set's member list to 1 .. number of elements, in order (no more
// than the list's room, the capacity).
void SetInitMembers(std::uint32_t set);

// ---- Files ----
inline std::int32_t FileUnitNumber(std::uint32_t s) {
    return SymWord(s, symw::kFileUnit);
}
inline std::int32_t FileSetChain(std::uint32_t s) {
    return SymWord(s, symw::kFileSetChain);
}
inline std::int32_t FileVariableChain(std::uint32_t s) {
    return SymWord(s, symw::kFileVariableChain);
}
