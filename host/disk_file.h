// Files of the paged store on the local disk: whole-buffer reads and writes
// at byte offsets (a short transfer is a failure), flushes to the disk, cuts,
// a lock that other open files of the same file see, and removal. Names go
// through LocalPath ('\' and '/' both separate).
//
// Locks are advisory and belong to one open file: a second open of the same
// file, in this process or another, sees the lock of the first; closing the
// file, or the end of its process however it ends, lets the lock go.
#pragma once

#include <cstddef>
#include <cstdint>

enum class DiskOpen {
    kReadOnly,   // an existing file, for reading
    kReadWrite,  // an existing file, for reading and writing
    kCreate,     // the file, made when absent and otherwise kept as it is
};

// Results of a write.
inline constexpr int kDiskOk = 0;
inline constexpr int kDiskFailed = 1;  // an error of the disk or the system
inline constexpr int kDiskFull = 2;    // no room (full disk, quota, file-size limit)

// Opens a file; gives its descriptor, or -1.
int DiskFileOpen(const char* name, DiskOpen how);

// Closes; false when the system reports a failure (the descriptor is gone
// either way).
bool DiskFileClose(int fd);

// Reads exactly n bytes at byte `at`; false on an error or the file's end.
bool DiskFileRead(int fd, void* buffer, std::size_t n, std::int64_t at);

// Writes n bytes at byte `at` (past the end the file grows). kDiskOk, or
// kDiskFull / kDiskFailed; part of the bytes may have been written.
int DiskFileWrite(int fd, const void* buffer, std::size_t n, std::int64_t at);

// Length in bytes, -1 on failure.
std::int64_t DiskFileSize(int fd);

// Cuts (or extends with zeros) the file to `size` bytes.
bool DiskFileCut(int fd, std::int64_t size);

// Flushes the file's data and length to the disk.
bool DiskFileFlush(int fd);

// Flushes the directory that holds `name`, so that a file just made or
// removed there stays made or removed after a crash of the machine.
bool DiskFileFlushDirectory(const char* name);

// Takes the file's lock without waiting: shared (many open files at once) or
// exclusive. 0 taken, 1 another open file holds it, -1 failure.
int DiskFileLock(int fd, bool exclusive);

// Removes the file; true when it is gone (also when it was never there).
bool DiskFileRemove(const char* name);

// Length of the file `name` in bytes, 0 when it cannot be opened.
std::int64_t DiskFileLength(const char* name);
