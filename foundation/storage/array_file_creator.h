// Making array data files: a new stream laid out exactly as array_file.h
// reads it, in this order:
//
//   WORD POSITION        CONTENT
//   0-5                  file header {2, 0, 0, 0, 0, root of the name tree}
//   6 ...                name-tree nodes of 42 words: the leaves from left to
//                        right, then each inner level, the root last
//   behind the nodes     one header per array, in the order given:
//                        {5 + d, element count, word 2, first element, d,
//                        sizes...}
//   behind the headers   the elements of each array, zeroed, in the same order
//
// Leaves are filled left to right with 20 keys each; a leaf's word 1 is the
// position of the next leaf, -1 for the last; an inner node's word 1 is 0 and
// its keys are the first keys of its children. Keys are packed names in
// ascending order as signed 32-bit values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IfsStore;

struct ArrayDef {
    std::string name;                  // packed on its first 6 characters
    std::vector<std::uint32_t> sizes;  // dimension sizes, first dimension first
    std::uint32_t word2 = 0;           // header word 2, kept for the array's owner
};

// Creates a stream in the store and writes the arrays into it. Gives 0 and
// the stream's directory entry in *entry, -1 when a definition is unusable
// (a name that packs to nothing, two names with one packed form, a size of
// 0, too many dimensions, more than 2^31 - 1 words in all), or the store's
// error code (779) when the stream cannot be written.
[[nodiscard]] int ArrayFileCreate(IfsStore* store, const std::vector<ArrayDef>& arrays,
                                  std::uint32_t* entry);
