// Where a variable's values live, and the two transfers between a storage and
// the accumulator area that every operand access ends in.
//
// A SymbolRecord says where its data is (symbol_record.h): word 3 the data
// address, word 4 the file link (negated while the data is paged into
// memory). The storage number of a value:
//
//   STORAGE    WHERE                        VALUE AT
//   0          the value area               word base + index
//   1 .. 62    the stream of file unit n    byte offset 4 x (base + index)
//   63 and up  the symbol table             word base + index
//
// Value width: a text of n bytes (type n > 0) occupies (n - 1) / 4 + 1 words,
// every other type one word (a real is stored in single precision); at most
// the accumulator area's 64 words move at once.
#pragma once

#include <cstdint>

inline constexpr int kStorageValueArea = 0;
inline constexpr int kStorageLastUnit = 62;
inline constexpr int kStorageSymbolTable = 63;

// Words a value of `type` occupies.
inline std::int32_t ValueWords(std::int32_t type) {
    return type > 0 ? (type - 1) / 4 + 1 : 1;
}

// The storage of a variable's data: 0 when its file link is below 1 (none,
// or paged into memory) or it has no data address; else the unit of the
// file its link leads to.
std::int32_t VarStorage(std::uint32_t symbol);

// The unit and object name a file-link record names: its word 0 is a FILE
// symbol (11 or more) whose word 10 is the unit, or the unit itself (1 to 10,
// the object then being the number in word 1). false (error 504) when word 0
// is 0 or less.
bool FileLinkUnit(std::uint32_t link, std::int32_t* unit, std::int32_t* name);

// Copies the value at (storage, base, index) of `type` into the accumulator
// area, or from it into the storage. Gives the bytes moved (a stream read
// stops at the unit's end, the rest of the value reading 0), or -1 with the
// error word (526 too wide, 529 outside its area) or the I/O status (23 not a
// block unit, 1 the stream failed) set.
int VarReadValues(std::int32_t storage, std::int64_t base, std::int64_t index, std::int32_t type);
int VarWriteValues(std::int32_t storage, std::int64_t base, std::int64_t index, std::int32_t type);

// Data address := address; a positive file link is negated (the data is in
// memory now), a negative one stays so.
void VarSetAddress(std::uint32_t symbol, std::int32_t address);
// Data address := address only (the data stays in the unit's stream).
void VarSetAddressRaw(std::uint32_t symbol, std::int32_t address);
// Data address := 0; the file link keeps its sign.
void VarClearAddress(std::uint32_t symbol);

// Reads the value of `type` that lies `offset` words into the data of the
// variable record `s` (one that holds data: VarResolve) into the accumulator
// area. As VarReadValues; -1 with error 526 when the value does not lie
// wholly inside the variable's data (word 1 words).
int VarReadElement(std::uint32_t s, std::int64_t offset, std::int32_t type);
