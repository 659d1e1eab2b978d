// Files: the platform's calls for open files (CreateFileA, ReadFile,
// WriteFile, the file pointer, size, end of file, flushes, byte-range locks)
// and for whole files (copy, move, delete). The paged store's file driver
// and the log write through them; nothing above host/ opens a file by the
// local system's calls.
//
// Contract, for every call here:
// - Every name goes through LocalPath (path_map.h): '\' and '/' both
//   separate, a drive letter names the root.
// - A file handle is a kernel object (kernel_object.h): CloseHandle closes
//   it, and a handle that is not an open file fails with
//   ERROR_INVALID_HANDLE. Handles are not inherited by child processes.
// - Failures return FALSE (CreateFileA: INVALID_HANDLE_VALUE) with the
//   platform's error code in GetLastError: ERROR_FILE_NOT_FOUND,
//   ERROR_PATH_NOT_FOUND (a directory of the name is missing),
//   ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_DISK_FULL (no room, a quota
//   or the file-size limit), ERROR_LOCK_VIOLATION, ERROR_INVALID_PARAMETER.
// - Share modes are accepted and not enforced: every file may be opened by
//   any number of handles. What keeps writers apart is LockFileEx.
// - One handle is used by one thread at a time; its file pointer is its own.
//   Handles of the same file in several threads or processes are fine.
#pragma once

#include <cstdint>

#include "host/base/win_types.h"
#include "host/kernel/kernel_object.h"

// Access (CreateFileA's `access`). GENERIC_WRITE writes anywhere;
// FILE_APPEND_DATA without it writes only at the end.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation (CreateFileA's `disposition`).
inline constexpr DWORD CREATE_NEW = 1;         // made; ERROR_FILE_EXISTS when present
inline constexpr DWORD CREATE_ALWAYS = 2;      // made, or emptied when present
inline constexpr DWORD OPEN_EXISTING = 3;      // opened; ERROR_FILE_NOT_FOUND when absent
inline constexpr DWORD OPEN_ALWAYS = 4;        // opened, or made when absent
inline constexpr DWORD TRUNCATE_EXISTING = 5;  // opened and emptied; needs GENERIC_WRITE

// Attributes and flags (CreateFileA's `flags`). Others are accepted and
// ignored.
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;  // a directory may be opened

// File pointer moves.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

inline constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x1;
inline constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x2;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;

// A signed 64-bit offset or size, with its 32-bit halves.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    std::int64_t QuadPart;
};

// Where a read, write or lock of a file starts: byte Offset + OffsetHigh *
// 2^32. Nothing else of it is read here (every call completes before it
// returns).
struct OVERLAPPED {
    std::uintptr_t Internal;
    std::uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// Opens or makes file `name` (see the constants for `access`, `disposition`
// and `flags`; `share`, `security` and `template_file` are not used). The
// file pointer starts at 0. CREATE_ALWAYS and OPEN_ALWAYS leave
// ERROR_ALREADY_EXISTS in GetLastError when the file was there, else
// ERROR_SUCCESS. A new file gets 0666 less the umask. A directory opens only
// with FILE_FLAG_BACKUP_SEMANTICS (for FlushFileBuffers). INVALID_HANDLE_VALUE
// on failure.
[[nodiscard]] HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                                 DWORD disposition, DWORD flags, HANDLE template_file);
[[nodiscard]] inline HANDLE CreateFile(const char* name, DWORD access, DWORD share, void* security,
                                       DWORD disposition, DWORD flags, HANDLE template_file) {
    return CreateFileA(name, access, share, security, disposition, flags, template_file);
}

// Reads up to n bytes at the file pointer, or at the offset `at` gives
// (when not null); the file pointer ends behind the bytes read. Fewer than n
// only at the end of the file (0 there): TRUE either way, with *read (may be
// null) the count. Needs GENERIC_READ.
[[nodiscard]] BOOL ReadFile(HANDLE file, void* buffer, DWORD n, DWORD* read, OVERLAPPED* at);

// Reads n bytes at byte `at` as ReadFile does, from a read-only mapping of
// the file that the handle keeps (made at the first call, made again as the
// file grows past it), so that bytes read often cost no system call. The
// file pointer is neither used nor moved. Fewer than n only at the end of the
// file: a cut made through another handle or by another process is seen
// there without ending the process (its signal is caught), except that
// bytes past the cut in the same system page as the new end may read as
// zeros. A handle's reads and SetEndOfFile see each other at once.
[[nodiscard]] BOOL ReadFileMapped(HANDLE file, void* buffer, DWORD n, std::int64_t at, DWORD* read);

// Writes n bytes at the file pointer, or at the offset `at` gives, or at the
// end for a handle opened with FILE_APPEND_DATA alone; past the end the file
// grows (a gap reads as zeros). The file pointer ends behind the bytes
// written. FALSE when not all were written, *written (may be null) saying
// how many were. Needs GENERIC_WRITE or FILE_APPEND_DATA.
[[nodiscard]] BOOL WriteFile(HANDLE file, const void* buffer, DWORD n, DWORD* written,
                             OVERLAPPED* at);

// Moves the file pointer by `distance` from FILE_BEGIN, FILE_CURRENT or
// FILE_END and gives the new position in *position (may be null). A
// position below 0 fails with ERROR_NEGATIVE_SEEK; past the end is allowed.
[[nodiscard]] BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position,
                                    DWORD method);
// The same with the distance in `low` and *high (a signed 64-bit value; with
// high null, `low` alone, signed). Gives the new position's low part and
// stores its high part in *high; INVALID_SET_FILE_POINTER with an error code
// on failure (the same value with ERROR_SUCCESS is a position).
[[nodiscard]] DWORD SetFilePointer(HANDLE file, LONG low, LONG* high, DWORD method);

// The file's size in bytes.
[[nodiscard]] BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);

// Cuts or extends (with zeros) the file to end at the file pointer. Needs
// GENERIC_WRITE.
[[nodiscard]] BOOL SetEndOfFile(HANDLE file);

// Makes room on the disk for bytes [offset, offset + length) of the file
// without writing them or changing its size (they read as zeros once the
// file grows over them): a later write within them does not fail for want
// of room. FALSE with ERROR_DISK_FULL when the disk, a quota or the
// process's file-size limit has no room for them, ERROR_NOT_SUPPORTED when
// the file system cannot reserve room, ERROR_INVALID_PARAMETER for a range
// below 0 or empty. Needs GENERIC_WRITE.
[[nodiscard]] BOOL ReserveFileSpace(HANDLE file, std::int64_t offset, std::int64_t length);

// Writes what was written through any handle of the file, and its size, to
// the disk before returning. On a directory's handle, makes the names made,
// renamed or removed in it durable.
[[nodiscard]] BOOL FlushFileBuffers(HANDLE file);

// Locks bytes [offset, offset + length) of the file (offset from `at`,
// which is required; a range past 2^63 reaches to every end of the file).
// Exclusive (LOCKFILE_EXCLUSIVE_LOCK, needs GENERIC_WRITE) or shared (needs
// GENERIC_READ). Locks are advisory and belong to the handle: another handle
// of the file, in this process or another, sees them; CloseHandle, or the end
// of the process however it ends, lets them go. A lock held through another
// handle makes the call wait, or fail at once with ERROR_LOCK_VIOLATION under
// LOCKFILE_FAIL_IMMEDIATELY. A range that overlaps one the same handle
// holds is refused at once with ERROR_LOCK_VIOLATION. A length of 0 is
// ERROR_INVALID_PARAMETER. `reserved` must be 0.
[[nodiscard]] BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD length_low,
                              DWORD length_high, OVERLAPPED* at);
// Lets go the handle's lock of exactly that range; ERROR_NOT_LOCKED when
// the handle holds no such lock.
[[nodiscard]] BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD length_low, DWORD length_high,
                                OVERLAPPED* at);

// Copies a file with its permission bits. With `fail_if_exists` set and the
// target present: FALSE, ERROR_FILE_EXISTS; otherwise the target is replaced.
[[nodiscard]] BOOL CopyFile(const char* existing, const char* target, BOOL fail_if_exists);

// Renames a file or directory, across file systems too (files only). FALSE
// with ERROR_ALREADY_EXISTS when the target exists.
[[nodiscard]] BOOL MoveFile(const char* existing, const char* target);

// Renames a file or directory within its file system (ERROR_NOT_SAME_DEVICE
// across them). With MOVEFILE_REPLACE_EXISTING a file at the target is
// replaced in one step (readers see the old file or the new one, never
// none); without it the target must be absent (ERROR_ALREADY_EXISTS). With
// MOVEFILE_WRITE_THROUGH the rename is on the disk when the call returns.
[[nodiscard]] BOOL MoveFileExA(const char* existing, const char* target, DWORD flags);

// Deletes a file; FALSE with ERROR_FILE_NOT_FOUND when absent, or
// ERROR_ACCESS_DENIED for a directory or a protected file. Handles open on
// it go on reading and writing the file, which has no name any more.
[[nodiscard]] BOOL DeleteFile(const char* path);

[[nodiscard]] inline BOOL CopyFileA(const char* existing, const char* target, BOOL fail_if_exists) {
    return CopyFile(existing, target, fail_if_exists);
}
[[nodiscard]] inline BOOL MoveFileA(const char* existing, const char* target) {
    return MoveFile(existing, target);
}
[[nodiscard]] inline BOOL MoveFileEx(const char* existing, const char* target, DWORD flags) {
    return MoveFileExA(existing, target, flags);
}
[[nodiscard]] inline BOOL DeleteFileA(const char* path) {
    return DeleteFile(path);
}

// Makes the name `name` as it now stands in its directory (made, renamed
// or removed) durable, by flushing that directory. FALSE with the error
// code when the directory cannot be opened or flushed.
[[nodiscard]] BOOL FlushFileDirectory(const char* name);

// How many directories FlushFileDirectory has flushed in this process (tests
// count them).
std::uint64_t FileDirectoryFlushCount();
