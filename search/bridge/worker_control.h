// Worker control and browser launch: the application starts one worker per
// search ("trawlix", found beside the running program or on PATH, in the
// current directory, where it finds its engine files), asks whether it still
// runs, ends it, and opens result pages in the user's browser.
//
// Nothing is ever run through a shell: the worker's command line is split
// by the host as the platform splits it, with the specification file name
// quoted when it holds blanks or tabs, and a URL always reaches the browser
// as one argument, whatever characters it holds.
#pragma once

#include <string>

#include "host/win_types.h"

namespace search {

// The worker's exit code when TerminateWorker ends it.
inline constexpr unsigned kWorkerKilledExitCode = 65535;

// The command line "trawlix.exe  <spec file>  <window>" (two blanks between
// the fields, the window handle in signed decimal).
std::string WorkerCommandLine(const char* spec_file, HWND client_window);

// Starts the worker with WorkerCommandLine: its process handle, or 0.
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
