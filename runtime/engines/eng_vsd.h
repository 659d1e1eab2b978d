// EngVsd, the array variable engine (slot 15, opcode 197): it keeps the
// members of a set's current member list whose elements of array variables
// pass a comparison or lie in a range, or sorts the members by up to three
// key variables. Operands are words, in reading order (the first at the
// stack pointer):
//
//   OP  OPERANDS                                              WORDS
//   0   set, value variable, comparison code, compared var.  4
//   1   compared var., range code, low var., high var., set  5
//   2   order code, third key, second key, first key, set     5
//
// Comparison codes (operation 0): compared[m] against value[m]: 1 equal,
// 2 not equal, 3 greater, 4 greater or equal, 5 less or equal, 6 less; any
// other code keeps no member. Range codes (operation 1): 7 low <= compared
// <= high, 8 outside that. Order code 2 sorts descending, any other
// ascending; a key of 0 is none, and one that repeats an earlier key adds
// nothing.
//
// A variable's element for member m lies at offset + (m - 1) x stride words
// of its data (VsdElementOffset); texts compare byte by byte as unsigned
// characters, reals and integers as numbers (reals exactly). Sort keys that
// are texts are cut to 254 characters when 257 or longer and trimmed of
// blanks first.
//
// Errors: 527 a variable whose alias chain ends without storage; 580 the
// variables of a filter differ in element type; 2 no member passes (the list
// stays as it was); 526 an element beyond the variable's data. Other
// operation numbers consume nothing.
#pragma once

#include <cstdint>

inline constexpr int kErrTypesDiffer = 580;

std::uint32_t EngVsd(std::uint32_t operation, std::uint32_t sp);

// Stores EngVsd in its engine slot.
void InstallEngVsd();

// The record of a variable's alias chain that holds its data, paged in when
// it can be; 0 with error 527 when the chain ends without storage.
std::uint32_t VsdFindVariable(std::uint32_t symbol);

// The word offset of the variable's element at the first selected member of
// every set dimension other than `set` (fixed dimensions at index 1), and
// in *stride the words between consecutive members of `set`; a variable
// without dimensions (or not over `set`) has stride 0, one value for all.
std::int64_t VsdElementOffset(std::uint32_t variable, std::uint32_t set, std::int64_t* stride);
