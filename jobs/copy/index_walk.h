// In-order walks over the B-tree indexes of a block-file unit
// (runtime/files/block_btree.h): key after key along the leaves' chain, each
// leaf read once, never descending again after the first key.
//
// The walk keeps its current leaf in the runtime's index block, which every
// B-tree operation overwrites: a caller that runs another B-tree operation
// (on any unit) between two steps saves the block and puts it back first.
#pragma once

#include <cstdint>

// The key that follows the cursor's in the index rooted at `root` of block
// unit `unit`: key kind -1 an integer, -2 a PackedName (given back narrowed),
// n > 0 a text of n bytes. *cursor is the caller's place in the current leaf
// (0 starts at the first key); *pointer gets the entry's record position.
// When the walk is over *cursor and *pointer are 0. Gives 0, or the I/O
// status of a read that failed or a node that is damaged (27); -1 with error
// 777 for a key kind that leaves fewer than two keys per node.
// REQUIRES: key holds the key's words (1, or (n - 1) / 4 + 1).
int NextIndexKey(int unit, std::int32_t* key, int keylen, std::uint32_t root, int* cursor,
                 std::int32_t* pointer);

// The number that follows `number` in the number index, read from the leaf
// that the last lookup of `number` left in the index block (the next leaf
// when it is that leaf's last key); 0 when `number` is not in that leaf or
// nothing follows.
std::int32_t NextIndexNumber(int unit, std::int32_t number);
