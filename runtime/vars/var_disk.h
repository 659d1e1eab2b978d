// Moving a variable's data between its block file and memory.
//
// Paging area: a stack of blocks at the top of the value area, growing down
// towards the data area's top (the area's used count). Its low end is the
// runtime's paging_low word; its upper end is the area's capacity.
//
//   VALUE WORD   CONTENT
//   block        the owning SymbolRecord's index
//   block + 1 .. the variable's data, its size (SymbolRecord word 1) in words;
//                the owner's data address is block + 1
//
// Giving a block back moves every block below it up by its size + 1 words,
// corrects their owners' data addresses by as much, and raises the low end.
#pragma once

#include <cstdint>

// VarDiskOp codes.
inline constexpr int kDiskPageIn = 1;
inline constexpr int kDiskRead = 2;
inline constexpr int kDiskWrite = 3;
inline constexpr int kDiskRelease = 4;

// A disk operation on a variable:
//   1 page in: a variable without data gets it, either in place in the unit's
//     stream (its file link's word 2 is 0) or copied into a paging block;
//   2 READ DISK: the object's data into the variable's memory (a paging block
//     when it has none, or lives in a stream);
//   3 WRITE DISK: the variable's memory into the object (nothing for a
//     variable that lives in the stream);
//   4 release: a paging block is given back and the data address cleared;
//     symbol 0 releases every paging block.
// Codes 1 to 3 follow the alias chain (word 2) to the record that has data
// (error 514 when none); the file link's record names the unit (error 504
// when it does not). Gives 0, or -1 with the error word set (502 no room in
// the paging area, 504, 514, 537 any other code, 719 to 721 from the object
// lookup); the I/O status then holds the symbol unless the failure set one.
int VarDiskOp(int code, std::uint32_t symbol);

// The record of `symbol`'s alias chain that holds data (word 1 nonzero),
// following word 2 from records without; 0 when the chain ends (or loops)
// without one. Sets no error of its own.
std::uint32_t VarChainRecord(std::uint32_t symbol);

// The record of `symbol`'s alias chain that holds the data, its data paged in
// when it had none (code 1). 0 with the error word set when it cannot be had.
std::uint32_t VarResolve(std::uint32_t symbol);
