// Record lists: ordered variable-length records walked with a cursor.
//
// A record is a fixed-length prefix (the same for every record of a list,
// possibly 0 bytes) followed by data of any length, stored as one slotted-page
// record. The list's slotted pages chain through page-directory entries
// (previous, next, record count, page; see ifs_store.h). Its IfsDirEntry:
//
//   OFFSET  FIELD
//   0       0 (B-tree level lists: entry of the next higher level)
//   4       prefix length
//   8       first page-directory entry (0 = no page)
//   12      record count
//   16      last page-directory entry
//
// Invariants: position = records in the pages before the current page +
// slot; count = sum of the pages' counts; no page of a non-empty list is
// empty; an empty list has no pages.
//
// A record (prefix + data) must fit an empty slotted page: at most P - 6
// bytes. Data given to these functions must not point into the page cache.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/storage/ifs_store.h"

struct RecList {
    int kind = 2;
    IfsStore* store = nullptr;
    int prefix = 0;              // prefix length in bytes
    int slot = 0;                // cursor's record in the current page (0 = before its first)
    std::uint32_t current = 0;   // page-directory entry of the cursor's page (0 = no page)
    std::uint32_t first = 0;     // first page-directory entry
    std::uint32_t last = 0;      // last page-directory entry
    std::uint32_t position = 0;  // cursor's record in the list (0 = before the first)
    std::uint32_t count = 0;     // records
    std::uint32_t entry = 0;     // list-directory entry
    // Working state for long moves: the list's pages in order with the
    // position of each page's first record, built on demand and dropped
    // whenever records move between pages.
    bool pages_known = false;
    std::vector<std::uint32_t> page_entries;
    std::vector<std::uint32_t> page_starts;
    IfsOpenObject open;  // linked into the store while open
};

// Largest record (prefix + data) a list of this store can hold.
int RecListMaxRecord(const IfsStore* store);

// A new empty list (appends a directory entry); nullptr when the prefix does
// not fit a page or memory is short.
[[nodiscard]] RecList* RecListCreate(IfsStore* store, int prefix_length);

// The list of directory entry `entry` (4 or above); cursor on record 1 when
// it has records. nullptr with configuration error 7 when the entry is
// damaged.
[[nodiscard]] RecList* RecListOpen(IfsStore* store, std::uint32_t entry);

// Writes first page, count and last page back when the store changed; gives
// the entry number when asked; frees the handle. Gives 0 or kIfsErrNoRoom.
[[nodiscard]] int RecListClose(RecList* list, std::uint32_t* entry_out);

struct RecListCloser {
    // A deleter cannot report: code that must know closes with RecListClose; a failed write also
    // leaves the store's error set.
    void operator()(RecList* l) const { (void)RecListClose(l, nullptr); }
};
using RecListPtr = std::unique_ptr<RecList, RecListCloser>;

// The cursor's record: pointer to its data (behind the prefix) and the data
// length; *record_start gets the prefix when asked. nullptr when the cursor
// stands on no record (empty list, before the first) or the page is damaged.
// Valid until the next page access of the configuration.
[[nodiscard]] std::uint8_t* RecListGet(RecList* list, int* data_length, std::uint8_t** record_start,
                                       int for_writing);

// Moves the cursor to record n and gives it as RecListGet does. nullptr
// when n is not 1..count (the cursor stays) or the record cannot be reached
// (a damaged page or chain).
[[nodiscard]] std::uint8_t* RecListAt(RecList* list, std::uint32_t n, int* data_length,
                                      std::uint8_t** record_start, int for_writing);

// Records in the list.
inline std::uint32_t RecListCount(const RecList* list) {
    return list->count;
}

// Cursor to record 1; gives 1 (nothing changed) when the list is empty.
int RecListRewind(RecList* list);

// Cursor before record 1, so that the next insert becomes record 1.
void RecListBeforeFirst(RecList* list);

// Moves n records forward; 1 (no move) when already at or past the last
// record; clamps to the last record; else 0.
[[nodiscard]] int RecListForward(RecList* list, std::uint32_t n);

// Moves n records back; 1 (no move) when the position is below 2; clamps to
// record 1; else 0.
[[nodiscard]] int RecListBack(RecList* list, std::uint32_t n);

// Moves to record n (clamped to 1..count); 0 when already there.
[[nodiscard]] int RecListGoto(RecList* list, std::uint32_t n);

// Inserts a record behind the cursor and moves onto it. The prefix is copied
// from prefix_data or zeroed. Gives 0, or 1 (list unchanged) when no page
// could be had or the record is larger than RecListMaxRecord.
[[nodiscard]] int RecListInsert(RecList* list, const void* data, int data_length,
                                const void* prefix_data);

// Inserts a record behind the last one and moves onto it; results as
// RecListInsert's (1 also when the last record cannot be reached).
[[nodiscard]] int RecListAppend(RecList* list, const void* data, int data_length,
                                const void* prefix_data);

// Deletes the cursor's record; an emptied page is freed at once. Gives 0, or
// 1 when the cursor stands on no record.
[[nodiscard]] int RecListDelete(RecList* list);

// Gives the cursor's record new data (resized in place, splitting the page
// when needed); the prefix is copied when prefix_data is given. 0, or 1 when
// there is no record or the new record would not fit a page.
[[nodiscard]] int RecListReplace(RecList* list, const void* data, int data_length,
                                 const void* prefix_data);

// Inserts `change` bytes (removes -change) at data_offset (behind the prefix)
// in the cursor's record; an empty list first gets an empty record. Gives a
// pointer to the place of the change, nullptr when the range is out of the
// record, the record would exceed a page, or no page could be had.
[[nodiscard]] std::uint8_t* RecListResize(RecList* list, int change, int data_offset);

// A list in a fresh memory store (with its own configuration);
// RecListFreeInMemory closes and frees all three.
[[nodiscard]] RecList* RecListCreateInMemory(int prefix_length);
void RecListFreeInMemory(RecList* list);
