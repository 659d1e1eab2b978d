// The file driver of a store's outermost level, and two small file helpers.
// Pages are read and written whole; a short read or write is a failure.
#pragma once

#include <cstdint>

#include "foundation/storage/ifs_store.h"

// Creates (truncating) `name` for reading and writing; nullptr on failure.
IfsHandle FileDrvCreate(const char* name, IfsStore* outer);
// Opens an existing file, read-only when read_only is set; nullptr on failure.
IfsHandle FileDrvOpen(const char* name, IfsStore* outer, int read_only);
// Reads page n (size bytes at (n-1) * size); 0, or non-zero on a short read.
int FileDrvReadPage(IfsHandle h, std::uint8_t* buffer, std::uint32_t n, int size);
// Writes one page at the end of the file (over a part page left by a failed
// append); 0, or non-zero on failure, which leaves the file as it was.
int FileDrvAppend(IfsHandle h, const std::uint8_t* buffer, int size);
// Writes page n; 0, or non-zero on failure.
int FileDrvWritePage(IfsHandle h, const std::uint8_t* buffer, std::uint32_t n, int size);
// Closes the file; gives nullptr; *error non-zero when closing failed.
IfsStore* FileDrvClose(IfsHandle h, int* error);
// Whole pages in the file, -1 when the length is not a multiple of size.
std::int64_t FileDrvPageCount(IfsHandle h, int size);

// The driver table made of the functions above.
const IfsFileDriver& FileDriver();

// Reads a text file line by line (lines of at most 254 characters) into
// buffer, keeping at most size - 1 characters and a NUL. CR before LF is
// dropped. Gives 0, or -1 when the file cannot be opened or closed.
int ReadTextFile(const char* path, int size, char* buffer);

// Length of the file in bytes, 0 when it cannot be opened.
std::int64_t FileLength(const char* path);
