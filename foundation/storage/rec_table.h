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

// A table as an object of its own, linked into its store while open.
struct RecTable : IfsTable {
    int kind = 1;
    IfsOpenObject open;  // linked into the store while open
};

// A new empty table (appends a directory entry). nullptr when the record
// size is not in 1..P/2 (configuration error kIfsErrTooLarge: a data page
// must hold two records, or a span of 1 could not tell a data root from an
// index root) or a page cannot be had.
[[nodiscard]] RecTable* RecTableCreate(IfsStore* store, int rec_size);

// The table of directory entry `entry` (2 or above). nullptr with
// configuration error 7 when the entry is damaged (record count without span,
// sizes or pages out of range).
[[nodiscard]] RecTable* RecTableOpen(IfsStore* store, std::uint32_t entry);

// Writes root, count and span back when the store changed; gives the entry
// number through entry_out when given; frees the handle. Gives 0, or
// kIfsErrNoRoom when the entry could not be written.
[[nodiscard]] int RecTableClose(RecTable* table, std::uint32_t* entry_out);

struct RecTableCloser {
    // A deleter cannot report: code that must know closes with RecTableClose; a failed write also
    // leaves the store's error set.
    void operator()(RecTable* t) const { (void)RecTableClose(t, nullptr); }
};
using RecTablePtr = std::unique_ptr<RecTable, RecTableCloser>;

// See IfsTableSlot.
[[nodiscard]] inline std::uint8_t* RecTableSlot(RecTable* table, std::uint32_t n, int for_writing) {
    return IfsTableSlot(table, n, for_writing);
}
