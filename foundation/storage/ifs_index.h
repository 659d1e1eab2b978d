// B-tree index: keys in order, found by binary search down a tree whose every
// level is a record list of slotted pages.
//
// Index directory entry (IfsDirEntry):
//   OFFSET  FIELD
//   0       directory entry of the level-0 list
//   4       directory entry of the key set's record list (0 = bare index)
//   8       key kind: -3 i16, -2 double, -1 i32, 0 float, 1+ byte strings
//   12      descending flag (non-zero inverts the order)
//   16      level count (0 = never held a key; at most 20)
//
// Each level list's own entry holds at offset 0 the entry of the next higher
// level's list (0 for the top). Records:
//   level 0:   level-0 prefix (4 bytes in key sets: record number) + key
//   level 1+:  child page-directory entry (4 bytes) + first key of that page
// Numeric keys are stored little-endian (i16 2 bytes, i32 and float 4,
// double 8). Keys are in order within a page and along each level's chain.
//
// Comparison: integers as integers; reals with the shared tolerance (equal
// when closer than it); strings bytewise over the shorter length, then the
// shorter first. NaN keys are refused (777).
//
// Every search and insert starts with the configuration's error word clear
// and leaves its own result there (0, 777, 778, 779, 7).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/storage/ifs_store.h"

struct RecList;

inline constexpr int kIfsMaxLevels = 20;

struct IfsIndex {
    int kind = 3;
    IfsStore* store = nullptr;
    int level_count = 0;            // 0 for an index that never held a key
    int key_kind = 1;               // -3, -2, -1, 0 or a string kind (1+)
    int descending = 0;             // non-zero inverts the order
    std::uint32_t entry = 0;        // directory entry of the index
    std::uint8_t* found = nullptr;  // last search's level-0 record (valid until a page access)
    // The last search's key lay beyond its leaf's last record: keys added in
    // order do so at every level, so the next search tries each page's last
    // record before halving.
    bool beyond_last = false;
    RecList* levels[kIfsMaxLevels] = {};  // level 0 (leaves) first
    // Insertion path left by the last search: page-directory entry per level
    // and, at level 0, the record the key goes behind; above, the record
    // that names the page below (negative: the key lies behind it).
    std::uint32_t path_entry[kIfsMaxLevels] = {};
    int path_slot[kIfsMaxLevels] = {};
    IfsOpenObject open;  // linked into the store while open
};

// The width of a numeric key kind's keys in bytes (-3: 2, -2: 8, -1 and 0:
// 4); 0 for a string kind, whose keys have any length.
int IfsKeyWidth(int kind);

// Longest key the index accepts: a page of every level holds two records of
// it, so that a node splits with a record on each side.
int IfsIndexMaxKey(const IfsIndex* index);

// A new empty index whose level-0 records carry `prefix_length` bytes.
// nullptr with error 779 when out of memory or pages, 777 for a bad kind or
// one whose keys (with that prefix) a page cannot hold twice.
[[nodiscard]] IfsIndex* IfsIndexCreate(IfsStore* store, int key_kind, int descending,
                                       int prefix_length);

// Opens the index of a directory entry; nullptr with error 7 when damaged.
[[nodiscard]] IfsIndex* IfsIndexOpen(IfsStore* store, std::uint32_t entry);

// Closes every level list, writes the level count when the store changed,
// gives the entry when asked, frees the handle. 0 or kIfsErrNoRoom.
[[nodiscard]] int IfsIndexClose(IfsIndex* index, std::uint32_t* entry_out);

struct IfsIndexCloser {
    // A deleter cannot report: code that must know closes with IfsIndexClose; a failed write also
    // leaves the store's error set.
    void operator()(IfsIndex* x) const { (void)IfsIndexClose(x, nullptr); }
};
using IfsIndexPtr = std::unique_ptr<IfsIndex, IfsIndexCloser>;

// Finds a key: len_or_kind >= 1 is a string length (string index), <= 0 must
// equal the index's numeric kind and `key` points to a native value of it.
// Gives the level-0 record (prefix first) or nullptr; error 777 for a key
// that does not suit the index, 7 for a damaged page.
[[nodiscard]] std::uint8_t* IfsIndexSearch(IfsIndex* index, const void* key, int len_or_kind);

// Adds a key with the level-0 prefix copied from prefix_data (zeroed when
// nullptr). Gives 0, 778 when the key exists, 777 for an unsuitable key, 779
// when out of pages or levels, 7 for a damaged index. With its levels at the
// most (20) the index refuses (779, nothing changed) a key that could need
// another; an insert that fails half way through its splits leaves the
// store unable to sync (IfsStoreBreak), so that its last sync point stands.
[[nodiscard]] int IfsIndexInsert(IfsIndex* index, const void* key, int len_or_kind,
                                 const void* prefix_data);

// As IfsIndexInsert; when the tree gains a level (also the first key)
// *level_count receives the new count, otherwise it is left alone.
[[nodiscard]] int IfsIndexInsertEx(IfsIndex* index, const void* key, int len_or_kind,
                                   const void* prefix_data, int* level_count);

// ---- Used by key sets -----------------------------------------------------

// Encodes a caller's key into its stored bytes (at most IfsIndexMaxKey);
// gives the length, or -1 (error 777) when it does not suit the index.
[[nodiscard]] int IfsIndexKeyBytes(IfsIndex* index, const void* key, int len_or_kind,
                                   std::uint8_t* out, int capacity);

// Inserts encoded key bytes on the path left by a search that did not find
// them. Gives 0 or an error code as IfsIndexInsert (779 with nothing changed
// when the levels are at their most and the top page is short of room).
[[nodiscard]] int IfsIndexInsertAtPath(IfsIndex* index, const std::uint8_t* key, int key_length,
                                       const void* prefix_data);

// Searches encoded key bytes (no error reset, no kind check).
[[nodiscard]] std::uint8_t* IfsIndexSearchBytes(IfsIndex* index, const std::uint8_t* key,
                                                int key_length);

// Prefix length of the records of a level.
int IfsIndexLevelPrefix(const IfsIndex* index, int level);
