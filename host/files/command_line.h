// Command lines as the platform's programs see them: one text that the
// program splits itself, and the program's own file and directory.
#pragma once

#include <string>
#include <vector>

#include "host/base/win_types.h"

// Splits a command line as the platform's C runtime does. The first argument
// (the program) ends at the first blank or tab, or is a double-quoted group
// taken literally. Later arguments are separated by blanks and tabs; double
// quotes group and are dropped; 2n backslashes before a quote give n
// backslashes and the quote groups, 2n+1 give n and a literal quote; "" inside
// a group is a literal quote; other backslashes are literal.
std::vector<std::string> SplitWinCommandLine(const std::string& line);

// Joins arguments into a command line that SplitWinCommandLine splits back
// into the same arguments (quoting those with blanks, tabs or quotes).
std::string JoinWinCommandLine(const std::vector<std::string>& args);

// The environment variable through which a parent that started this program
// with CreateProcess hands over the exact command line.
inline constexpr const char* kCommandLineEnv = "PELINAR_COMMAND_LINE";

// The command line of this process: the one its parent gave to CreateProcess
// when that still matches the process's arguments, else the arguments joined.
// The text lives as long as the process.
const char* GetCommandLine();
inline const char* GetCommandLineA() {
    return GetCommandLine();
}

// Copies the running program's full path into `buffer` (`size` bytes) and
// returns its length; when it does not fit, the path is cut to size - 1
// bytes, the result is `size` and the error ERROR_INSUFFICIENT_BUFFER. 0 on
// failure. Every module of this program gives the program's own path.
[[nodiscard]] DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);
[[nodiscard]] inline DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    return GetModuleFileName(module, buffer, size);
}

// Copies the current directory into `buffer` and returns its length; when
// `size` is too small, nothing is copied and the result is the size needed
// with the NUL. 0 on failure.
[[nodiscard]] DWORD GetCurrentDirectory(DWORD size, char* buffer);
[[nodiscard]] inline DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
    return GetCurrentDirectory(size, buffer);
}

// The running program's path ("" when unknown).
std::string ProgramPath();
