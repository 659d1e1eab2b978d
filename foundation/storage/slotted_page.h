// Slotted page: the layout of every page that holds variable-length records
// (record-list pages and B-tree level pages).
//
// All fields are signed 16-bit little-endian; P is the page size (at most
// 32767, because offsets are 16-bit):
//
//   OFFSET          SIZE  DESCRIPTION
//   0               2     record count c
//   2               2     boundary 1: end of record 1, always P
//   2k+2            2     boundary k+1: start of record k = end of record k+1
//   2c+4 .. b(c+1)  -     free space
//   b(c+1) .. P-1   -     record bytes, record c lowest, record 1 highest
//
// Record k occupies [b(k+1), b(k)); length 0 is allowed. Records are packed
// without gaps from the page end downward in record order.
//
// A page may come from a damaged file, so every function checks the words it
// relies on against the page size it is given and reports damage instead of
// touching bytes outside [page, page + P).
#pragma once

#include <cstdint>

#include "host/base/byte_order.h"

// Largest page size a slotted page can describe.
inline constexpr int kSlotPageMaxSize = 32767;

// Formats an empty page: count 0, boundary 1 = P.
void SlotPageFormat(std::uint8_t* page, int page_size);

// Record count of the page, or -1 when the page's header is damaged.
[[nodiscard]] int SlotPageCount(const std::uint8_t* page, int page_size);

// Pointer to record k (1-based) and its length; nullptr when k is not in
// 1..c or the page is damaged.
[[nodiscard]] std::uint8_t* SlotPageGet(std::uint8_t* page, int page_size, int k, int* length);

// Record k of a page whose count c SlotPageCount gave, the page unchanged
// since: as SlotPageGet without checking the header again, for a search that
// reads many records of one page.
[[nodiscard]] inline std::uint8_t* SlotPageRecord(std::uint8_t* page, int page_size, int c, int k,
                                                  int* length) {
    if (k < 1 || k > c) return nullptr;
    const int end = le::GetS16(page + 2 * k);
    const int start = le::GetS16(page + 2 * k + 2);
    if (start < 2 * c + 4 || start > end || end > page_size) return nullptr;
    *length = end - start;
    return page + start;
}

// Free bytes for growing a record (b(c+1) - (2c+4)), or for a new record with
// its slot (2 less) when for_new_record is set. -1 on a damaged page.
[[nodiscard]] int SlotPageFree(const std::uint8_t* page, int page_size, bool for_new_record);

// Makes a new record of n bytes as record i+1 (i < 0 means at the end),
// renumbering the records behind it. Gives the new record's bytes (not
// cleared), or nullptr when n+2 bytes are not free, i is out of 0..c, n < 0,
// or the page is damaged.
[[nodiscard]] std::uint8_t* SlotPageInsert(std::uint8_t* page, int page_size, int i, int n);

// Inserts `change` bytes (or removes -change bytes) at byte `place` within
// record k. Gives a pointer to the place in the moved record, or nullptr when
// the page lacks room, k or place is out of range, or the page is damaged.
[[nodiscard]] std::uint8_t* SlotPageResize(std::uint8_t* page, int page_size, int k, int place,
                                           int change);

// Removes record k. Gives 1 when the page is left empty, 0 when records
// remain, -1 when k is out of range or the page is damaged (page unchanged).
[[nodiscard]] int SlotPageDelete(std::uint8_t* page, int page_size, int k);

// Moves records i+1..c into `empty_page` (which gets a fresh format), i < 0
// meaning c/2. Gives 0, or -1 when i is out of 0..c or the page is damaged
// (both pages unchanged).
[[nodiscard]] int SlotPageSplit(std::uint8_t* page, std::uint8_t* empty_page, int page_size, int i);

// Moves records 1..n of `from` behind the records of `to`, or with
// SlotPageMoveLast records c-n+1..c of `from` before them, in one step: both
// pages end byte for byte (free space included) as n moves of one record each
// would leave them (SlotPageInsert into `to`, then SlotPageDelete from
// `from`). Gives 0, or -1 with both pages unchanged when n is out of 1..c-1,
// `to` lacks room, the pages are one, or either is not fully consistent.
[[nodiscard]] int SlotPageMoveFirst(std::uint8_t* from, std::uint8_t* to, int page_size, int n);
[[nodiscard]] int SlotPageMoveLast(std::uint8_t* from, std::uint8_t* to, int page_size, int n);

// Full consistency check of a page read from outside: boundary 1 = P,
// boundaries non-increasing, the slot array below the lowest record.
bool SlotPageCheck(const std::uint8_t* page, int page_size);
