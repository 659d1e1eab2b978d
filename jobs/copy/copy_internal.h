// The COPY statement's own words, shared by its files.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "compiler/session/workspace.h"
#include "runtime/files/block_objects.h"

namespace copy_statement {

inline constexpr std::size_t kLargestCollectionWords = kLargestBlockWords;
inline constexpr int kHeaderWords = 8;

// A link word of a set: its word number (3 to 6), the set, the link.
struct Triple {
    int word = 0;
    std::int32_t set = 0;
    std::int32_t link = 0;
};

// One identifier record as a pass reads it.
struct Record {
    std::vector<std::int32_t> words;  // kObjectWords, `length` in use
    int length = 0;
    std::int32_t position = 0;
    ObjectRecord object;
    std::int32_t name = 0;
    std::int32_t number = 0;  // its number (0: none)
    bool by_number = false;   // selected by its number
};

struct Copy {
    int mode = 0;
    bool data = false;
    std::uint32_t source = 0;  // FILE symbol
    std::int32_t source_name = 0;
    int source_unit = 0;
    std::uint32_t target = 0;  // FILE symbol, 0: the output
    int target_unit = 0;
    bool target_block = false;
    std::int32_t filter = 0;  // mode 5: the filter set's PackedName
    bool has_items = false;
    std::vector<std::int32_t> items;
    std::vector<std::int32_t> exclusions;
    std::array<std::int32_t, kHeaderWords> header{};
    bool heading_written = false;
    std::vector<Triple> triples;
    std::vector<std::int32_t> names;  // mode 5
};

// Mode 2 into a block file: the record (and the variable's data) appended
// to the target and entered in its indexes, unless it holds the name.
void CopyIdentifierToLibrary(Copy& c, const Record& r);
// Mode 5: the collected names made into sets and variables of the program.
void CopyLoadIdentifiers(Copy& c);
// Mode 4: the bytes of unit `from` into unit `to`.
void CopyUnit(int from, int to);

}  // namespace copy_statement
