// Key sets: an index plus a record list. Records are numbered in the order
// they were added and reached by number or by key. The index's level-0
// records carry the record number (4 bytes) as prefix; the list's records are
// the caller's prefix followed by the key bytes. The index entry's offset 4
// names the list.
//
// Root-set table: directory entry 4 of a store that holds slotted key sets is
// five 32-bit slots (offsets 0, 4, 8, 12, 16); slot n names the index entry of
// a key set, 0 = empty. The first slotted key set of a fresh store creates
// entry 4 before its own entries.
//
// Named record lists are found through a root-set key set whose records'
// 4-byte prefix is the list's directory entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct IfsStore;
struct IfsIndex;
struct RecList;

struct KeySet {
    int kind = 4;
    IfsIndex* index = nullptr;  // leaf prefix: record number
    RecList* list = nullptr;    // caller's prefix + key, in insertion order
};

// A new key set; nullptr with error 779 (777 for a bad kind).
[[nodiscard]] KeySet* KeySetCreate(IfsStore* store, int key_kind, int descending,
                                   int prefix_length);

// Opens the key set of an index entry; nullptr with error 7 when damaged.
[[nodiscard]] KeySet* KeySetOpen(IfsStore* store, std::uint32_t index_entry);

// Closes index and list; gives the index entry when asked. 0 or an error.
[[nodiscard]] int KeySetClose(KeySet* set, std::uint32_t* entry_out);

struct KeySetCloser {
    // A deleter cannot report: code that must know closes with KeySetClose; a failed write also
    // leaves the store's error set.
    void operator()(KeySet* ks) const { (void)KeySetClose(ks, nullptr); }
};
using KeySetPtr = std::unique_ptr<KeySet, KeySetCloser>;

// Creates an ascending string-keyed set recorded in root-set slot 1..5,
// creating entry 4 in a fresh store. nullptr when the slot is out of range or
// entry 4 already belongs to another object (error 7).
[[nodiscard]] KeySet* KeySetCreateAt(IfsStore* store, int slot, int prefix_length);

// The set recorded in a slot; nullptr when the slot is empty or damaged.
[[nodiscard]] KeySet* KeySetOpenAt(IfsStore* store, int slot);

// Adds a key: gives the new record number (count + 1), or the existing
// record's number when the key is already there (error word left 0), or 0
// on failure (error 777, 779 or 7 in the configuration).
[[nodiscard]] std::uint32_t KeySetAdd(KeySet* set, const void* key, int len_or_kind,
                                      const void* prefix_data);

// As KeySetAdd, but always gives count + 1 and reports 0, 778 (the key
// exists), 777, 779 or 7 through *error.
[[nodiscard]] std::uint32_t KeySetAddEx(KeySet* set, const void* key, int len_or_kind,
                                        const void* prefix_data, int* error);

// The found record's start (its prefix) in the list, and its number when
// asked; nullptr when absent.
[[nodiscard]] std::uint8_t* KeySetFind(KeySet* set, const void* key, int len_or_kind,
                                       int for_writing, std::uint32_t* record_number);

// Record n's key bytes and their length; nullptr when n is out of range.
[[nodiscard]] std::uint8_t* KeySetGet(KeySet* set, std::uint32_t n, int* length);

// Key n (from 1) as text, as stored, into *text; false, *text left alone,
// when set is null or n is out of range.
[[nodiscard]] bool KeySetKeyText(KeySet* set, std::uint32_t n, std::string* text);
// The same as a value: empty when set is null or n is out of range.
std::string KeySetKeyText(KeySet* set, std::uint32_t n);

// Records (keys) in the set.
std::uint32_t KeySetCount(const KeySet* set);

// Writes the key set as text: every list record numbered from 1, then each
// index level from the top down. Gives 0, 1 when a record or page could not
// be read (the text stops or skips there), or -1 when the file cannot be
// opened or written.
[[nodiscard]] int IfsIndexDump(KeySet* set, const char* path);

// The same text onto an open file. `list` is the key set's record list, or
// nullptr for a bare index (then only the levels are written; a level record
// shorter than 4 bytes shows 0 as its first word). Gives 0, 1 when a record
// or page could not be read (the text stops or skips there), or -1 when
// index or out is null.
[[nodiscard]] int IfsIndexDumpTo(IfsIndex* index, RecList* list, std::FILE* out);

// Creates a record list named by a key in the root-set key set of a slot (0
// means 1), creating that set when the slot is empty. nullptr when the name
// exists or the set cannot be had.
[[nodiscard]] RecList* RecListCreateNamed(IfsStore* store, int prefix_length, const void* key,
                                          int len_or_kind, int slot);

// Opens the record list named by a key; nullptr when the set or key is
// missing.
[[nodiscard]] RecList* RecListOpenNamed(IfsStore* store, const void* key, int len_or_kind,
                                        int slot);
