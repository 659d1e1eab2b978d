// Byte-code records: the bytes of an expression or a parsed statement,
// written into the code buffer behind a code word (normally statement code
// 11). The record word is that code word; bytes go from its byte 4 on, that
// is from the next word, and a byte offset counts from the record word's
// first byte. After every append the emit index is record word + (offset -
// 1) / 4 + 1, so the record always covers whole words. A record ends with
// byte 120.
//
// Errors: 562 when a byte would pass the end of the code buffer; nothing of
// it is written.
#pragma once

#include <cstdint>
#include <span>

inline constexpr int kErrCodeRegionFull = 562;
inline constexpr std::uint32_t kRecordFirstByte = 4;

// Every function works on the current Runtime's code buffer and the
// session's open record (REQUIRES: a Runtime is current).

// Opens a record at the code word just written (emit index - 1).
void CmpBeginByteCode();
// True when `n` more bytes fit; else error 562 and false.
bool CmpReserveBytes(std::uint32_t n);
void CmpEmitByte(std::uint8_t b);
// A 32-bit word, little-endian, at any byte offset.
void CmpEmitWord(std::uint32_t w);
// As CmpEmitWord; gives the offset it was written at (0 when it was not),
// for patching with CmpPatchWord.
std::uint32_t CmpEmitWordAt(std::uint32_t w);
// [n][bytes] (n <= 255).
void CmpEmitCounted(std::span<const std::uint8_t> bytes);

// The record's byte at `offset` (0 outside the code buffer), and its
// overwriting; patching neither moves the end nor the emit index.
std::uint8_t CmpRecordByte(std::uint32_t offset);
void CmpSetRecordByte(std::uint32_t offset, std::uint8_t b);
std::uint32_t CmpRecordWord(std::uint32_t offset);
void CmpPatchWord(std::uint32_t offset, std::uint32_t w);
// Moves the end of the record to `offset` (bytes from there are dropped),
// setting the emit index to match.
void CmpTruncateRecord(std::uint32_t offset);
// Makes room for `n` bytes at `offset` by moving the bytes from there up
// (error 562 when they do not fit); the caller writes them with
// CmpSetRecordByte.
bool CmpInsertBytes(std::uint32_t offset, std::uint32_t n);
// Ends the record with byte 120.
void CmpEndByteCode();
