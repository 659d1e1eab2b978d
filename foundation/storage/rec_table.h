// Record tables: fixed-size records addressed by number from 1.
//
// A table is a tree of pages complete in depth. Data pages hold records back
// to back from offset 0 (record i of a page at (i-1) * record size); index
// pages hold P/4 32-bit page numbers, 0 meaning no page below yet. The table
// grows only at the root (the old root becomes the new root's first child),
// so records never move. Its IfsDirEntry holds:
//
//   OFFSET  FIELD
//   0       0
//   4       record size
//   8       root page (0 = no page yet)
//   12      record count
//   16      span: records covered by one slot of the root (1 = root is data)
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/storage/ifs_store.h"

struct RecTable {
    int kind = 1;
    IfsStore* store = nullptr;
    std::uint32_t root = 0;            // root page, 0 = none yet
    std::uint32_t count = 0;           // records
    std::uint32_t span = 0;            // records per root slot (1: root is a data page)
    std::uint32_t per_page = 0;        // records per data page
    std::uint32_t words_per_page = 0;  // slots per index page
    std::uint32_t rec_size = 0;        // bytes per record
    std::uint32_t entry = 0;           // list-directory entry
    IfsOpenObject open;                // linked into the store while open
};

// A new empty table (appends a directory entry). nullptr when the record
// size is not in 1..P/2 (configuration error kIfsErrTooLarge: a data page
// must hold two records, or a span of 1 could not tell a data root from an
// index root) or a page cannot be had.
RecTable* RecTableCreate(IfsStore* store, int rec_size);

// The table of directory entry `entry` (0: the list directory itself with its
// fixed start values). nullptr with configuration error 7 when the entry is
// damaged (record count without span, sizes or pages out of range).
RecTable* RecTableOpen(IfsStore* store, std::uint32_t entry);

// Writes root, count and span back when the store changed; gives the entry
// number through entry_out when given; frees the handle. Gives 0, or
// kIfsErrNoRoom when the entry could not be written.
int RecTableClose(RecTable* table, std::uint32_t* entry_out);

// Links a table made by hand (the store's own list directory) into its store.
void RecTableLinkOpen(RecTable* table);

struct RecTableCloser {
    void operator()(RecTable* t) const { RecTableClose(t, nullptr); }
};
using RecTablePtr = std::unique_ptr<RecTable, RecTableCloser>;

// True when root, count and span describe a tree this table can walk: span 1
// or records-per-page times a power of the index fan-out, the count within
// reach of the root, the root inside the store.
bool RecTableGeometryValid(const RecTable* table);

// Pointer to record n's bytes in the cache (n = 0 appends; n above the count
// raises the count, records between read as their pages hold: zero for new
// pages). nullptr, with the count unchanged, when a page cannot be had or the
// table is damaged. Valid until the next page access of the same
// configuration.
std::uint8_t* RecTableSlot(RecTable* table, std::uint32_t n, int for_writing);
