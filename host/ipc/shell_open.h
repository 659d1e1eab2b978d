// Opening a URL or document with the user's registered program.
#pragma once

#include <string>
#include <vector>

#include "host/base/show_commands.h"
#include "host/base/win_types.h"

// ShellExecute failure results (a success is above 32).
inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_NOASSOC = 31;

// The command used when the registry names none.
inline constexpr const char* kDefaultOpenCommand = "xdg-open \"%1\"";

// The argument vector that opens `target` with the command line `command`:
// the command is split as a command line; each "%1" in an argument is
// replaced by `target`, so the target is exactly one argument whatever
// blanks, quotes or shell characters it holds; with no "%1" the target is
// appended as the last argument.
std::vector<std::string> OpenCommandArguments(const std::string& command,
                                              const std::string& target);

// Opens `file` (a URL or a document) for `operation` "open" (or null) with
// the command of HKEY_CLASSES_ROOT\http\shell\open\command (default
// kDefaultOpenCommand), started without a shell and not waited for. Returns
// a value above 32 when the program was started; SE_ERR_FNF when it could not
// be, SE_ERR_NOASSOC for another operation.
HINSTANCE ShellExecute(HWND owner, const char* operation, const char* file, const char* parameters,
                       const char* directory, int show);
inline HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file,
                               const char* parameters, const char* directory, int show) {
    return ShellExecute(owner, operation, file, parameters, directory, show);
}
