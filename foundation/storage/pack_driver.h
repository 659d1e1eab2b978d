// The packed-level driver: the callbacks of an inner configuration. The
// handle is record list 4 (prefix 0) of the outer level; record k holds
// inner page k:
//
//   RECORD LENGTH   PAGE
//   0               all zero
//   1 .. size-1     packed with the record compressor (method 1)
//   size            the page's bytes unchanged
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/storage/ifs_store.h"

// Creates the page list in `outer` (it must become entry 4).
[[nodiscard]] IfsHandle PackDrvCreate(const char* name, IfsStore* outer);
// Opens list 4 of `outer`.
[[nodiscard]] IfsHandle PackDrvOpen(const char* name, IfsStore* outer, int read_only);
// Reads inner page n; non-zero when the record is missing or does not unpack
// to exactly one page.
[[nodiscard]] int PackDrvRead(IfsHandle h, std::uint8_t* buffer, std::uint32_t n, int size);
// Appends an encoded page as the list's last record.
[[nodiscard]] int PackDrvAppend(IfsHandle h, const std::uint8_t* buffer, int size);
// Replaces record n with the encoded page.
[[nodiscard]] int PackDrvWrite(IfsHandle h, const std::uint8_t* buffer, std::uint32_t n, int size);
// Before the inner pages `pages` (ascending) are written back: the outer
// pages that hold them, when the outer level's journal must keep their bytes
// of the last sync point and they are more than the outer cache holds, are
// saved there together, with one flush, so that writing them later waits for
// no flush of its own. Non-zero on a failure of the file or the journal.
[[nodiscard]] int PackDrvPrepareWrites(IfsHandle h, const std::uint32_t* pages, std::size_t n);
// Closes the list and gives the outer level.
IfsStore* PackDrvClose(IfsHandle h, int* error);
// Records in the list.
std::int64_t PackDrvPageCount(IfsHandle h, int size);
// The inner page size record 1 (the inner level's header page, never all
// zero) shows: the length it unpacks to, or its own length when it is kept
// raw. 0 when it cannot be read.
[[nodiscard]] int PackDrvPageSize(IfsHandle h);
