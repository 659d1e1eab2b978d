// The file driver of a store's outermost level, and two small file helpers.
// Pages are read and written whole; a short read or write is a failure.
#pragma once

#include <cstdint>

#include "foundation/storage/ifs_driver.h"

// Makes `name`, or opens it as it is when it exists, for reading and writing
// (the store cuts it once it holds the file's lock), and flushes its
// directory so that the name stays across a crash of the machine; nullptr on
// failure.
[[nodiscard]] IfsHandle FileDrvCreate(const char* name, IfsStore* outer);
// Opens an existing file, read-only when read_only is set; nullptr on failure.
[[nodiscard]] IfsHandle FileDrvOpen(const char* name, IfsStore* outer, int read_only);
// Reads page n (size bytes at (n-1) * size); 0, or non-zero on a short read.
[[nodiscard]] int FileDrvReadPage(IfsHandle h, std::uint8_t* buffer, std::uint32_t n, int size);
// Writes one page at the end of the file (over a part page left by a failed
// append); 0, kIfsDriverNoRoom when the disk or a limit has no room (the
// file as it was), or 1 on another failure.
[[nodiscard]] int FileDrvAppend(IfsHandle h, const std::uint8_t* buffer, int size);
// Makes room on the disk for pages first .. first + count - 1 without
// writing them or changing the file's length; 0, kIfsDriverNoRoom (the disk
// or a limit has no room), kIfsDriverCannotReserve (the file system cannot
// reserve), or 1.
[[nodiscard]] int FileDrvReserve(IfsHandle h, std::uint32_t first, std::uint32_t count, int size);
// Writes page n; 0, or non-zero on failure.
[[nodiscard]] int FileDrvWritePage(IfsHandle h, const std::uint8_t* buffer, std::uint32_t n,
                                   int size);
// Closes the file; gives nullptr; *error non-zero when closing failed.
IfsStore* FileDrvClose(IfsHandle h, int* error);
// Whole pages in the file, -1 when the length is not a multiple of size.
[[nodiscard]] std::int64_t FileDrvPageCount(IfsHandle h, int size);
// Flushes the file's data to the disk; 0 or 1.
[[nodiscard]] int FileDrvSync(IfsHandle h);
// Cuts the file to `pages` pages; 0 or 1.
[[nodiscard]] int FileDrvTruncate(IfsHandle h, std::uint32_t pages, int size);
// The file's lock without waiting: 0 taken, 1 held by another open file, 2
// failure.
[[nodiscard]] int FileDrvLock(IfsHandle h, int exclusive);
// The journal "<name>-journal": with create made empty and its directory
// flushed; else the existing one opened read-only, nullptr when absent.
[[nodiscard]] IfsHandle FileDrvOpenJournal(const char* name, int create);
// Reads or writes n bytes of a journal at byte `at`; 0 or 1.
[[nodiscard]] int FileDrvReadJournal(IfsHandle j, std::uint8_t* buffer, int n, std::int64_t at);
[[nodiscard]] int FileDrvWriteJournal(IfsHandle j, const std::uint8_t* buffer, int n,
                                      std::int64_t at);
// Removes "<name>-journal"; 0 also when it was not there.
[[nodiscard]] int FileDrvRemoveJournal(const char* name);

// Reads a text file line by line (lines of at most 254 characters) into
// buffer, keeping at most size - 1 characters and a NUL. CR before LF is
// dropped. Gives 0, or -1 when the file cannot be opened or closed.
[[nodiscard]] int ReadTextFile(const char* path, int size, char* buffer);

// Length of the file in bytes, 0 when it cannot be opened.
std::int64_t FileLength(const char* path);
