// The worker's command line and process identity.
//
// Command line (written by the application as "%s  %s  %d"):
//
//   ARGUMENT  MEANING
//   0         the worker's program file, as the starter wrote it
//   1         the user specification file (its extension becomes ".spc")
//   2         the client window handle in decimal
//
// Arguments are separated by runs of blanks; a double quote starts a group
// that runs to the next double quote (the quotes are dropped), so that file
// names with blanks survive; an unquoted run ends at a double quote, so
// ab"c d" gives ab and c d; a group without its closing quote runs to the
// end. At most kMaxAppArgs arguments of at most kMaxAppArgLength characters
// are kept: the rest of a longer argument, and arguments past the last, are
// dropped with a warning in the log.
#pragma once

#include <cstddef>

#include "host/base/win_types.h"

namespace worker {

inline constexpr int kMaxAppArgs = 256;
inline constexpr int kMaxAppArgLength = 1023;
inline constexpr std::size_t kAppPathSize = 260;  // module path, start directory

// Splits text into the argument table (replacing what it held) and returns
// the number of arguments.
int SplitCommandLine(const char* text);

// Copies argument index into buffer (size bytes): 0; 1 when it is longer
// than size - 1 characters (nothing copied); -1 when index is negative or
// not below the count.
int GetAppArg(int index, char* buffer, std::size_t size);
int GetAppArgCount();

// Records the process id and the calling (main) thread's id; reads and
// splits the process's command line unless SplitCommandLine already ran;
// logs the arguments; creates the named event (manual reset, signalled)
// and notes whether the name existed already (AppEventExisted); records the
// current directory. Always 1.
int InitApp(const char* event_name);
bool AppEventExisted();
DWORD GetAppProcessId();
DWORD GetAppMainThreadId();

// The program's file (kAppPathSize bytes, NUL-terminated).
void GetModulePath(char* buffer);
// The current directory as InitApp found it (kAppPathSize bytes).
void GetStartDirectory(char* buffer);

// Empties the argument table and closes the named event.
void FreeAppArgs();

}  // namespace worker
