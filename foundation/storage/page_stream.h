// Page streams: arrays of 32-bit words addressed from 1, kept in compressed
// pages beside a packed inner level. The pages are the records of the
// stream's own record list in the outer level, encoded like the inner level's
// pages (empty record for a zero page, packed when shorter, else raw; see
// pack_driver.h), and pass through the inner configuration's page cache.
//
// Directory entry of the page stream (outer level, 20 bytes):
//
//   OFFSET  FIELD
//   0       words used
//   4       record list prefix length (0)
//   8       first page-directory entry of the list
//   12      record count = page count
//   16      last page-directory entry of the list
//
// Word position w lies in page ((w - 1) * 4) / P + 1 at byte offset
// ((w - 1) * 4) mod P, P the inner page size (1024 bytes: 256 words). Words
// are little-endian in their pages.
//
// A page stream is used, flushed and closed before its packed level closes.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/storage/ifs_store.h"

struct RecList;

struct PageStream {
    IfsStore level;              // the pages' level: handle = list, inner cache
    RecList* list = nullptr;     // record k = page k
    IfsStore* packed = nullptr;  // the packed inner level it was made on
    IfsConfig* top = nullptr;    // the store's outermost configuration
    std::uint32_t words_used = 0;
    int flags = 0;       // bit 0: words used changed
    IfsOpenObject open;  // linked into the packed level while open
};

// A new page stream (no pages, 0 words used) in the outer level of a packed
// inner level. nullptr when the store has no packed level, is read-only, or
// memory is short.
[[nodiscard]] PageStream* PageStreamCreate(IfsStore* packed_level);

// Opens the page stream of an outer-level directory entry. nullptr when the
// store has no packed level, the entry is no sound page stream (configuration
// error 7) or memory is short.
[[nodiscard]] PageStream* PageStreamOpen(IfsStore* packed_level, std::uint32_t entry);

// Flushes, closes the record list, frees the handle and gives the directory
// entry number (0 for a null stream). When the flush fails, the store makes
// no further sync point (IfsSync and IfsClose give kIfsErrIo) and goes back
// to its last one.
std::uint32_t PageStreamClose(PageStream* ps);

struct PageStreamCloser {
    void operator()(PageStream* ps) const { PageStreamClose(ps); }
};
using PageStreamPtr = std::unique_ptr<PageStream, PageStreamCloser>;

// Writes the words-used count to the entry when it changed, and every changed
// cached page of this stream through the packed encoding; the stream then
// holds no cached pages. 0, or 1 when a write failed (now or when the cache
// wrote one of the stream's pages back earlier).
[[nodiscard]] int PageStreamFlush(PageStream* ps);

// Reserves n words (1..words per page) that do not cross a page: when the
// rest of the last page is too small, words used first rounds up to the next
// page start. Gives a pointer to the first word in its cached page (fetched
// for writing, created when new) and its position in *first_pos; nullptr and
// 0 when n does not fit a page or the page cannot be had (nothing reserved).
[[nodiscard]] std::uint8_t* PageStreamAllocWords(PageStream* ps, int n, std::uint32_t* first_pos);

// Reserves n words at the end across pages, creating every page up to the
// last one reached. Gives the first word position, or 0 (words used
// unchanged) when n < 1 or a page cannot be had.
[[nodiscard]] std::uint32_t PageStreamReserveWords(PageStream* ps, int n);

// Copy n words from or to position pos (from 1) across pages. Reading a page
// the stream does not have gives 1; writing creates the pages up to it.
// 0 on success, 1 when a page cannot be had.
[[nodiscard]] int PageStreamRead(PageStream* ps, std::uint32_t* buffer, std::uint32_t pos, int n);
[[nodiscard]] int PageStreamWrite(PageStream* ps, const std::uint32_t* buffer, std::uint32_t pos,
                                  int n);

// Pointer to the word at pos in its cached page (valid until the next page
// access under the inner configuration); nullptr when the page cannot be had
// (for reading: the stream does not have it).
[[nodiscard]] std::uint8_t* PageStreamAddress(PageStream* ps, std::uint32_t pos, int for_writing);

// Flushes, then inserts n empty (zero) pages into the page list. Step 0:
// behind the list's cursor (page 1 right after open, else the page the list
// touched last). Step s > 0: behind page s, and then behind every s-th of the
// pages present before the call and behind the last one. Pages behind an
// insertion point move up. Gives 0, or 1 when an insert failed.
[[nodiscard]] int PageStreamInsertPages(PageStream* ps, int n, int step);

// Closes an array-database object by its kind: 0 key set, 1 page stream,
// 2 to 5 record table; other kinds and null objects do nothing.
void AdbObjectClose(void* object, int kind);
