// EngScf: the file-system and clock engine (slot 12, opcode 190): the
// current directory, making and removing directories and files, the search
// over a directory's names, and calendar time.
//
// Operands in push order (the last one listed lies at the stack pointer);
// ->p is an address operand that receives a word, "text" a StringOperand:
//
//   OP      OPERATION       OPERANDS (push order)
//   0       ScfChdir        path text
//   1       ScfSetDrive     path text
//   2       ScfFindClose    record
//   3       ScfMakeTime     ->p, month, day, year, hour, minute, second
//   4       ScfMkdir        ->p, path text
//   5       ScfFindNext     record, attribute mask, buffer
//   6       ScfGetDrive     buffer
//   7       ScfGetcwd       buffer
//   8       ScfTime         ->p
//   9, 11   ScfSplitDate    time, ->month, ->year, ->weekday, ->day, ->yearday, mode
//   10, 12  ScfSplitClock   time, ->hour, ->minute, ->second, mode
//   13      ScfFindFirst    ->p record, pattern text
//   14      ScfRmdir        ->p (0: not wanted), path text
//   15      ScfRemove       ->p (0: not wanted), path text
//   16      nothing         -
//   17      DateTimeStamp   n, buffer
//
// Op 17's date style follows the current session's option word
// (SessOptionWord). An operation above 17 consumes nothing. Names take '\' or '/'; this
// system has no drives: ScfSetDrive changes nothing and ScfGetDrive gives
// "c". A name written into a buffer is cut to 260 bytes with its NUL and
// to the buffer's room in runtime memory. A find record is a handle of the
// runtime's find table; a stale one sets error 531. Calendar times are
// signed 32-bit seconds since 1970 UTC read from the host's clock.
#pragma once

#include <cstdint>

// Attribute bits of found entries.
inline constexpr std::int32_t kScfReadOnly = 1;
inline constexpr std::int32_t kScfHidden = 2;
inline constexpr std::int32_t kScfSystem = 4;
inline constexpr std::int32_t kScfDirectory = 16;
inline constexpr std::int32_t kScfArchive = 32;

// Room for a name written into a language buffer, with its NUL.
inline constexpr std::uint32_t kScfNameBytes = 260;

int ScfChdir(const char* path);
void ScfSetDrive(const char* path);
int ScfMkdir(const char* path);
int ScfRmdir(const char* path);
int ScfRemove(const char* path);
// The find record's handle, 0 when nothing matches.
std::uint32_t ScfFindFirst(const char* pattern);
// The next name into the buffer at an arena address (" " at the end).
void ScfFindNext(std::uint32_t record, std::int32_t mask, std::uint32_t buffer);
void ScfFindClose(std::uint32_t record);
std::int32_t ScfTime();
std::int32_t ScfMakeTime(int month, int day, int year, int hour, int minute, int second);
// 1 done; 0 for a time that cannot be split or a mode other than 0 (UTC)
// or 1 (local). Null pointers are skipped.
int ScfSplitDate(std::int32_t time, int* month, int* year, int* weekday, int* day, int* yearday,
                 int mode);
int ScfSplitClock(std::int32_t time, int* hour, int* minute, int* second, int mode);
void InitTimeZone();

std::uint32_t EngScf(std::uint32_t operation, std::uint32_t sp);
// Stores EngScf in its engine slot.
void InstallEngScf();
