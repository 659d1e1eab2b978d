// Small helpers shared by the host modules that sit on POSIX calls: the
// platform error code for an errno value, and the file-name mapping
// (path_map.h) every one of them applies.
#pragma once

#include <string>

#include "host/path_map.h"
#include "host/win_types.h"

inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;  // the file is in use
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_DIRECTORY = 267;  // the directory name is invalid

// The platform error code closest to errno value `err` (ENOENT gives
// ERROR_FILE_NOT_FOUND, EACCES ERROR_ACCESS_DENIED, ...); unknown values give
// ERROR_ACCESS_DENIED.
DWORD WinErrorFromErrno(int err);

// The value of environment variable `name`, or `fallback` when unset or empty.
std::string EnvOr(const char* name, const std::string& fallback);

// Creates `dir` and its missing parents (mode 0700 for new ones). True when
// the directory exists afterwards.
bool MakeDirectories(const std::string& dir);
