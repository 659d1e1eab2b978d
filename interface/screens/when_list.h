// WHEN lists: the compiled event lists of the objects of one level, kept in
// that level's action string (compiler/defs/def_segment.h writes them).
//
//   [u8 event][instruction] ... [u8 0]
//
// Events: 1 clicked, 2 right-clicked, 3 left-clicked or close, 4 double-
// clicked, 5 help. An instruction is its code byte and its operands; the walk
// steps over them by these lengths (code byte included):
//
//   CODE            LENGTH
//   0, 10           3
//   1,2,5,6,8,9,29  1
//   3               5
//   4, 7            the length byte after the code + 3
//   11-23           1
//   24              3
//   25              5
//   26, 27          2
//   28              4
//   30 and above    1 (the next byte is read as an event)
//
// Every read is bounded by the action string's used length: a list that runs
// off its end, or a position outside it, finds nothing.
#pragma once

#include <cstdint>
#include <span>

inline constexpr int kWhenClicked = 1;
inline constexpr int kWhenRightClicked = 2;
inline constexpr int kWhenClose = 3;  // also left-clicked
inline constexpr int kWhenDouble = 4;
inline constexpr int kWhenHelp = 5;

// The used bytes of a level's action string (empty when the level holds no
// session).
std::span<const std::uint8_t> ActionString(int level);

// The position after the instruction whose code byte is at `position`; 0
// when the instruction passes the end of `actions`.
std::uint32_t ActionLength(std::span<const std::uint8_t> actions, std::uint32_t position);
std::uint32_t ActionLength(std::uint32_t position, int level);
// The position of the instruction of the first pair for `event` in the list
// that starts at `position`; 0 when the list ends first, runs off the string
// or `position` is 0.
std::uint32_t ActionFind(std::span<const std::uint8_t> actions, std::uint32_t position, int event);
std::uint32_t ActionFind(std::uint32_t position, int level, int event);
