// File units: the numbered files (1 to 63) that the language's file
// statements address. A unit is closed, a text file, or a block file: a paged
// record file (foundation/storage/ifs_store.h) whose one stream holds the
// unit's data as 32-bit little-endian words:
//
//   word position p  =  byte offset 4 p of the unit's stream
//
// The runtime's table of units is part of its state (runtime_state.h). Each
// operation sets the I/O status word: 0 when it succeeded, else the status of
// its failure (runtime_state.h lists them). Word operations need a block
// file; on any other unit they transfer nothing and give status 23.
//
// Record cursor: ten words of a file definition's symbol record that step
// through the records of a unit (UnitCursorNext); the cursor is named by the
// symbol index of its first word:
//
//   WORD  MEANING
//   0     kind: 1 fixed-size records, 3 chained values, 4 the record hook
//   1     record size in bytes (kind 1)
//   2     chain period p: a block is a link word and p - 1 values (kind 3)
//   3     value-area index of the receiving variable's data
//   4     argument of the record hook (kind 4)
//   5     unit
//   6     kind 1: byte position of the next record; kind 3: word position of
//         the current block (on the first call a negative word is a single
//         value, its negation)
//   7     record limit (0: none)
//   8     records read
//   9     recorded length in bytes
#pragma once

#include <cstdint>

#include "runtime/core/runtime_state.h"

struct IfsStream;

// Record cursor words, named.
namespace cursorw {
inline constexpr int kKind = 0;
inline constexpr int kRecordSize = 1;
inline constexpr int kPeriod = 2;
inline constexpr int kValueIndex = 3;
inline constexpr int kHookArgument = 4;
inline constexpr int kUnit = 5;
inline constexpr int kPosition = 6;
inline constexpr int kLimit = 7;
inline constexpr int kRecordsRead = 8;
inline constexpr int kRecordedLength = 9;
inline constexpr int kWords = 10;
}  // namespace cursorw

// ---- Opening and closing ----

// Closes unit n by its kind; the unit is closed afterwards. 0, or -1 (status
// 1) when the file or store reported a failure as it closed (a full disk
// shows here). Closing a unit that is not open gives 0 and status 23.
int UnitClose(int n);
// Closes units 1 to 63 (termination, program reset).
void UnitCloseAll();
// The same for a runtime that need not be current (its destruction).
void UnitCloseAllOf(Runtime& rt);

// Each opener closes unit n first; a failure (status 1) leaves it closed.
// Text files: the name as LangResolveFileName resolves it, "w+" to create;
// an existing one "r+", or "r" when it may not be written. 0 or -1.
int UnitCreateText(int n, const char* name);
int UnitOpenExistingText(int n, const char* name);
// Block files: a new store with its stream (the store's first object), or an
// existing store's stream, under the runtime's store configuration. The open
// is read-only once after unit_read_only_once was set (the flag is cleared).
int UnitCreateBlock(int n, const char* name);
int UnitOpenBlock(int n, const char* name);
// Makes an open stream unit n (a block file); the unit closes the stream, its
// store stays with whoever opened it.
int UnitAttachStream(int n, IfsStream* stream);

// The kind of unit n (kUnitClosed for a number outside 1 .. 63).
int UnitKind(int n);

// ---- Words and bytes ----

// Word transfers at word positions; 0, or -1 with the I/O status (23 not a
// block file, 1 the stream failed or a read ran past the unit's end).
int UnitReadWords(int n, std::int32_t* words, int count, std::uint32_t position);
int UnitWriteWords(int n, const std::int32_t* words, int count, std::uint32_t position);
// Appends at the end (rounded up to a whole word); *position gets the word
// position of the first word written.
int UnitAppendWords(int n, const std::int32_t* words, int count, std::uint32_t* position);
// Appends count words of value; the word position of the first, 0 when
// count < 1 or a write fails.
std::uint32_t UnitAppendFill(int n, int count, std::int32_t value);

// Byte transfers at the unit's current position, block files only: the bytes
// transferred (a read stops at the end), 0 with status 23 on another unit.
int UnitReadBytes(int n, void* data, int length);
int UnitWriteBytes(int n, const void* data, int length);

// Moves unit n's position: origin 0 to `offset` bytes from the start, 2 to
// the end, any other leaves it. The new byte position; -1 (status 1 unless a
// status is pending) for a unit that is not open or a failed move.
std::int64_t UnitSeek(int n, std::int64_t offset, int origin);

// Unit length in 32-bit words (whole words), -1 when n is no block file.
std::int64_t UnitWordLength(int n);

// ---- Record cursor ----

// The hook that reads a record of a kind-4 cursor: gives 0 when it read one,
// else a status.
using UnitRecordHook = int (*)(std::int32_t argument);
void InstallUnitRecordHook(UnitRecordHook hook);

// Reads the next record of the cursor whose first word is at symbol index
// `cursor` into its receiving variable: 1 read, 0 no more records, -1 failed
// (the I/O status tells why).
int UnitCursorNext(std::uint32_t cursor);
