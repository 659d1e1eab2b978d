// Worker control and browser launch: the application starts one worker per
// search ("trawlix", found beside the running program or on PATH, in the
// current directory, where it finds its engine files), asks whether it still
// runs, ends it, and opens result pages in the user's browser.
//
// Nothing is ever run through a shell: the worker's command line is split
// by the host as the platform splits it, and by the worker's own splitter,
// which knows double-quoted groups and nothing else (no escapes). The
// specification file name is quoted when it holds a blank; a name that no
// quoting brings back whole through both splitters is refused, never passed
// mangled. A URL always reaches the browser as one argument, whatever
// characters it holds.
#pragma once

#include <cstddef>
#include <string>

#include "host/base/win_types.h"

namespace search {

// The worker's exit code when TerminateWorker ends it.
inline constexpr unsigned kWorkerKilledExitCode = 65535;

// The worker keeps its specification file name, with the extension
// replaced by ".spc", in this many bytes; a longer one it drops for its
// default.
inline constexpr std::size_t kWorkerSpecNameSize = 260;

// Why spec_file cannot reach the worker intact as its argument 1, in words;
// null when it can (null counts as ""). Refused: a double quote (the
// worker's splitter has no way to carry one), a name the worker would not
// keep (longer than kWorkerSpecNameSize - 1 characters with ".spc"), and a
// name that must be quoted and ends in a backslash (the host's splitter
// would read the closing quote as part of it).
const char* WorkerSpecNameProblem(const char* spec_file);

// spec_file as the worker's argument 1: in double quotes when it is empty
// or holds a character either splitter separates at, else as it is.
// REQUIRES: WorkerSpecNameProblem(spec_file) is null.
std::string WorkerSpecArgument(const char* spec_file);

// The command line "trawlix.exe  <spec file>  <window>" (two blanks between
// the fields, the name as WorkerSpecArgument gives it, the window handle in
// signed decimal); "" for a name WorkerSpecNameProblem refuses.
std::string WorkerCommandLine(const char* spec_file, HWND client_window);

// Starts the worker with WorkerCommandLine: its process handle, or 0 (with
// ERROR_INVALID_PARAMETER as the last error for a refused name).
HANDLE StartWorker(const char* spec_file, HWND client_window);

// 1 while the process runs (a wait of 1 ms times out); 0 otherwise,
// including a bad handle.
int IsWorkerRunning(HANDLE process);

// Ends the process with exit code 65535: a non-zero result, or the last
// error when it could not (the process had ended, or a bad handle).
int TerminateWorker(HANDLE process);

// ShellOpenUrl(url, SW_SHOW).
int OpenUrlInBrowser(const char* url);

// Opens url with the registered program (ShellExecute "open"); failing
// that, with the command registered for the class of ".htm" files under
// HKEY_CLASSES_ROOT ("<class>\shell\open\command"), cut before its first
// "%1" (before the quote opening a quoted one) with the URL as one more
// argument. 1 when a program was started, else 0.
int ShellOpenUrl(const char* url, int show);

// Reads the default value of root\subkey into *text: the registry's error
// code, 0 on success.
long QueryClassesRootValue(HKEY root, const char* subkey, std::string* text);

// The browser command cut before its placeholder, as ShellOpenUrl cuts it.
std::string CutBeforePlaceholder(const std::string& command);

}  // namespace search
