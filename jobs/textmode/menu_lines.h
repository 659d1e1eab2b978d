// The coded text lines of compiled text-mode menus (compiler/defs/
// def_textmode.h) decoded and shown in a text window: what a menu page's
// title part looks like on the screen.
//
// Coded line: [n][indent][body][n]; the byte 0 alone an empty line. In the
// body [9][count][c] stands for count copies of c.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/console/cell_types.h"

// The symbol table's bytes from word `index` to its used end, where
// compiled menus lie; empty when the word is outside.
std::span<std::uint8_t> MenuSymbolBytes(std::int64_t index);

// Decodes the line at the start of `lines` into `text` (the indent's blanks,
// then the body expanded); gives the bytes the line takes, 0 when it runs
// past `lines` (a damaged line: `text` then empty).
std::size_t EntDecodeLine(std::span<const std::uint8_t> lines, std::string* text);

// Clears the window (TwnOpen) and writes up to min(count, its height)
// decoded lines from its top row, one a row, each cut to its width, in its
// text attribute. Gives the bytes of `lines` used.
std::size_t EntShowLines(TwnWindow& window, std::span<const std::uint8_t> lines, int count);
