// The session workspace: temporary blocks carved downward from the free tops
// of the session's three regions, and the usage listing.
//
// A region is one of the Runtime's word areas: its used count (for the code
// region the emit index) grows upward from its base, its limit (the area's
// capacity) bounds that growth, and blocks lie between the limit and the
// area's end. The value area's paging blocks also sit at its top: the data
// region's room ends at the lower of its limit and the paging area's low end.
//
// BLOCK (words, at the new limit)
//
//   WORD  CONTENT
//   0     the region's limit before the block was taken, as the arena
//         offset of that word (so that it holds whatever base the region
//         has when the block comes back)
//   1     the region: 1 code, 2 symbol, 3 data; negated once given back
//         while a block below it was still taken
//   2..   the caller's bytes
//
// Error word: 501 when no region has room for a block (nothing changes).
#pragma once

#include <cstdint>

inline constexpr int kErrNoWorkspace = 501;

inline constexpr int kRegionCode = 1;
inline constexpr int kRegionSymbol = 2;
inline constexpr int kRegionData = 3;
inline constexpr std::int32_t kLargestBlockWords = 8190;

// The value word where the data region's room ends: the paging area's low
// end while paging blocks are there, else the area's limit.
std::uint32_t WsDataTop();

// A block of (bytes - 1) / 4 + 3 words, from the symbol region when its
// count + words stays below its limit, else from the data region, else from
// the code region. The arena offset of the caller's bytes (zeroed), or 0
// with error 501.
std::uint32_t WsAlloc(std::uint32_t bytes);
// The largest block the data region gives: min(limit - count - 2, 8190)
// words for the caller (*words), the region then full. 0 with error 501 when
// not one word is left.
std::uint32_t WsAllocLargest(std::int32_t* words);
// Gives a block back. The lowest block of its region raises the region's
// limit to the stored one, and on over every block above it given back
// before; a block with a lower one still taken is only marked, so that the
// limit never rises over a block in use. The data region takes nothing back
// while paging blocks lie at its top. An offset that names no block taken
// does nothing.
void WsRelease(std::uint32_t block);
// Sets `count` words of the value area from word `index` to `value`;
// error 529 (nothing written) when they do not all lie inside it.
void WsFillData(std::int32_t index, std::int32_t count, std::int32_t value);
// Three lines (texts 59, 60, 61): symbol records used and free; code words
// used and free; data words used, free and limit.
void WsShowUsage();
