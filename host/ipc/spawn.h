// Starting programs without a shell: the name lookup that the platform's code
// relies on, and the spawn itself. Used by CreateProcess, WinExec and
// ShellExecute.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The file to run for program name `name`: a name ending in ".exe" is looked
// for first without the extension, then as given; each beside the running
// program, then in each directory of PATH (a name holding '/' or '\' is
// taken as a path). "" when nothing executable is found.
std::string ResolveProgram(const std::string& name);

// Starts `file` with arguments `args` (args[0] is the program's own name) in
// directory `dir` ("" to keep ours), with the parent's environment plus
// PELINAR_COMMAND_LINE = `command_line` when that is not empty. The child
// keeps no descriptor of ours beyond 0, 1 and 2. Returns the child's pid, or
// -1 with errno set (also when the program could not be executed).
pid_t SpawnProgram(const std::string& file, const std::vector<std::string>& args,
                   const std::string& command_line, const std::string& dir);

// Waits for `pid` on a background thread so that it leaves no zombie; for
// children nobody else waits for.
void ReapInBackground(pid_t pid);
