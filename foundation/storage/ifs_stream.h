// Streams: seekable sequences of bytes kept in whole pages of a store.
//
// Byte position p lies in page index p / P at offset p mod P (P = the store's
// page size); the length is (pages - 1) * P + bytes used in the last page.
// Page index i is page number first + i for a consecutive stream, or the page
// number held in record i + 1 of the stream's page table (a record table of
// 4-byte page numbers living on the stream's own directory entry).
//
// Stream directory entry (IfsDirEntry, 20 bytes, little-endian words):
//
//   OFFSET  CONSECUTIVE STREAM         STREAM WITH A PAGE TABLE
//   0       bytes used in last page    bytes used in last page
//   4       0                          table record size (4)
//   8       first page number          table root page
//   12      number of pages            number of pages (table records)
//   16      0                          table span
//
// A consecutive stream grows only while its next page is the store's end;
// when another object has taken that page the stream moves its page numbers
// into a page table (same directory entry) and goes on from there. Reads stop
// at the stream's length and never add pages.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/storage/ifs_store.h"

struct RecTable;

struct IfsStream {
    int kind = 5;
    std::uint32_t entry = 0;  // list-directory entry
    IfsStore* store = nullptr;
    RecTable* table = nullptr;  // page table, nullptr for consecutive pages
    std::uint32_t first = 0;    // first page (consecutive; 0 with a table)
    std::uint32_t pages = 0;    // pages of the stream (at least 1)
    std::uint32_t used = 0;     // bytes used in the last page
    std::int64_t pos = 0;       // current byte position
    bool changed = false;       // the entry must be written at the next sync or close
    IfsOpenObject open;         // linked into the store while open
};

// A new consecutive stream of one page appended at the store's end; length
// 0, position 0; directory entry {0, 0, first, 1, 0}. nullptr with error 779
// when memory or a page cannot be had.
[[nodiscard]] IfsStream* IfsStreamCreate(IfsStore* store);

// Opens the stream of a directory entry, position 0. nullptr with error 7
// when the entry does not describe a sound stream, 779 when out of memory.
[[nodiscard]] IfsStream* IfsStreamOpen(IfsStore* store, std::uint32_t entry);

// Writes the entry back when the stream or store changed, frees the handle
// and gives the entry number (0 for a null stream).
std::uint32_t IfsStreamClose(IfsStream* stream);

struct IfsStreamCloser {
    void operator()(IfsStream* st) const { IfsStreamClose(st); }
};
using IfsStreamPtr = std::unique_ptr<IfsStream, IfsStreamCloser>;

// Moves the position: origin 0 from the start, 1 from the current position,
// any other value `offset` bytes back from the end. Gives the new position,
// or -1 (nothing moved) when it would be negative. Seeking for writing to
// the very end of a stream whose last page is full first adds a page (the
// position is then the start of that page); -1 when it cannot be had.
[[nodiscard]] std::int64_t IfsStreamSeek(IfsStream* stream, int origin, std::int64_t offset,
                                         int for_writing);

// Copies up to n bytes from the position, stopping at the stream's length;
// the rest of the n bytes of `buffer` are zeroed. The position advances by
// the bytes copied, which are given; -1 when a page cannot be had or a page
// number of the stream is damaged (configuration error 7).
[[nodiscard]] int IfsStreamRead(IfsStream* stream, void* buffer, int n);

// Writes n bytes at the position, adding pages as needed (positions past the
// length are filled with zeros); the length grows to the end of the write.
// Gives n, or -1 when a page cannot be had (what fitted stays written).
[[nodiscard]] int IfsStreamWrite(IfsStream* stream, const void* buffer, int n);

// Length in bytes.
std::int64_t IfsStreamLength(const IfsStream* stream);

// Page number of page index i (0-based), 0 when out of range or damaged.
[[nodiscard]] std::uint32_t IfsStreamPageNumber(IfsStream* stream, std::uint32_t i);
