// Small helpers shared by the host modules that sit on POSIX calls: the
// platform error code for an errno value, the file-name mapping
// (path_map.h) every one of them applies, and the directory of a file.
#pragma once

#include <string>

#include "host/base/win_types.h"
#include "host/files/path_map.h"

inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;  // the file is in use
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_DIRECTORY = 267;  // the directory name is invalid

// The platform error code closest to errno value `err` (ENOENT gives
// ERROR_FILE_NOT_FOUND, EACCES ERROR_ACCESS_DENIED, ENOSPC and EFBIG
// ERROR_DISK_FULL, ...); unknown values give ERROR_ACCESS_DENIED.
DWORD WinErrorFromErrno(int err);

// The same for a call on the file at local path `path`, where a missing
// file whose directory is missing too is ERROR_PATH_NOT_FOUND.
DWORD FileErrorFromErrno(int err, const std::string& path);

// The directory part of a local path: "." for a bare name, "/" for a name
// at the root.
std::string DirectoryOf(const std::string& path);

// Flushes local directory `dir`, so that names made, renamed or removed in
// it stay so after a crash of the machine. 0, or the errno value.
[[nodiscard]] int SyncDirectory(const std::string& dir);

// The value of environment variable `name`, or `fallback` when unset or empty.
std::string EnvOr(const char* name, const std::string& fallback);

// Creates `dir` and its missing parents (mode 0700 for new ones). True when
// the directory exists afterwards.
[[nodiscard]] bool MakeDirectories(const std::string& dir);
