// B-trees kept in the words of a block-file unit: the indexes through which a
// block file finds its named objects, and the keyed indexes of the file
// statements. A tree is a set of nodes at word positions of the unit, found
// from a root position that its owner keeps (0: no tree yet).
//
// Node, 42 words at a word position (0 is never a node):
//
//   WORD            CONTENT
//   0               number of entries n (0 .. m)
//   1               0 for an inner node; a leaf: word position of the next
//                   leaf to the right, or -1 (0 or less) for the last leaf
//   2 .. 2+mk-1     m key slots of k words each, entries 0 .. n-1 in use
//   2+mk .. 2+mk+m-1  one pointer per entry: in a leaf the entry's value (an
//                   object's position), in an inner node the position of the
//                   child node holding the keys from this key up to the next
//
// k, the key width in words: (keylen - 1) / 4 + 1 for a text key of keylen
// bytes, 1 for keylen 0 or less (-1 an integer key, -2 a PackedName key).
// m = 40 / (k + 1) entries per node: 20 for one-word keys, 13 for two words.
// Widths that leave fewer than two entries (text keys above 76 bytes) are
// refused (error 777). Each entry of an inner node holds the smallest key
// below it (a root made by growth takes its old root's smallest key for its
// first entry, never 0: keys are signed, and 0 would route every negative key
// to the first child). The leaves hold every key, in order along their chain.
//
// Keys compare word by word as signed 32-bit integers. Before use a key is
// normalised: a PackedName key of 1 or more is widened (multiplied by 37 until
// it is at least 37^5), a text key whose first word is 0 gets a blank as its
// first byte, and the bytes of a text key's last word beyond keylen are 0.
//
// Every count, link and position read from the unit is checked before use:
// a node whose count exceeds m, an inner node without entries, a child
// position of 0 or less, or a path deeper than 32 nodes gives I/O status 27
// (damaged), never a read outside the node. Every node read is left in the
// runtime's index block (runtime_state.h).
#pragma once

#include <cstdint>

inline constexpr int kNodeWords = 42;
inline constexpr int kMaxTreeDepth = 32;
inline constexpr int kMaxKeyWords = 19;  // the widest key that leaves m = 2

// k for a key length; 0 (error 777 set) when it leaves fewer than two
// entries per node.
int BTreeKeyWords(int keylen);
// m for a key length, 0 (error 777 set) as above.
int BTreeNodeEntries(int keylen);

// The nodes from the root to a leaf, as BTreeDescend found them.
struct BTreePath {
    int levels = 0;                              // nodes on the path, root first
    std::uint32_t position[kMaxTreeDepth] = {};  // node positions
    int index[kMaxTreeDepth] = {};               // entry followed at each node
    int match[kMaxTreeDepth] = {};               // -1 before the first key, 0 equal, 1 after
};

// Each operation gives its I/O status (also left in the I/O status word):
// 0 done; 20 key absent; 21 key present (insert); 26 no root; 27 damaged
// node; 1 a node could not be read or written (nodes written so far stay).
// An unsuitable key width gives -1 with error 777.

// Walks from `root` to the leaf where `key` lies or would lie.
int BTreeDescend(int unit, const std::int32_t* key, int keylen, std::uint32_t root,
                 BTreePath* path);

// The value of `key`. When absent (20) *pointer is the value of the nearest
// entry of the leaf (0 in an empty leaf).
int BTreeLookup(int unit, const std::int32_t* key, int keylen, std::uint32_t root,
                std::int32_t* pointer);

// Sets the value of an existing key.
int BTreeReplace(int unit, const std::int32_t* key, int keylen, std::uint32_t root,
                 std::int32_t pointer);

// Inserts `key` with its value; *root is updated when the tree gets a new
// root (or its first leaf).
int BTreeInsert(int unit, const std::int32_t* key, int keylen, std::uint32_t* root,
                std::int32_t pointer);

// Reads the root word at word position `root_position`, inserts, and writes
// the root word back. 0, or the error word's value: 723 the root could not be
// read, 724 the insert failed (I/O status: why), 725 the root could not be
// written, 777 the key width.
int BTreeInsertKey(int unit, const std::int32_t* key, int keylen, std::int32_t pointer,
                   std::uint32_t root_position);

// Packs a text key of keylen bytes into its k words (little-endian, the
// rest of the last word 0). REQUIRES: words holds k words.
void BTreeTextKey(const char* text, int keylen, std::int32_t* words);
