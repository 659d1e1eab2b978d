// Processes: starting programs from a command line (split as the platform
// splits it, never through a shell), waiting for them, their exit codes, and
// ending them. A process handle is a waitable kernel object, signalled when
// the process ends; WaitForSingleObject and CloseHandle work on it as on any
// other handle.
#pragma once

#include "host/base/win_types.h"

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

struct STARTUPINFO {
    DWORD cb;  // size of this record
    char* lpReserved;
    char* lpDesktop;
    char* lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;  // STARTF_USESHOWWINDOW: wShowWindow is given
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;  // waitable; signalled when the process ends
    HANDLE hThread;   // the process's first thread: signalled when the process ends
    DWORD dwProcessId;
    DWORD dwThreadId;  // the same as the process id here
};

// Starts a program. Without `application`, the program is the first argument
// of `command_line`; a name ending in ".exe" is found as the same name without
// the extension beside the running program, then on PATH. The child gets the
// arguments of `command_line` split as the platform splits it, and
// GetCommandLine gives it `command_line` exactly. `directory` (may be null)
// is its current directory. Handles, flags, environment and start-up record
// are accepted and not used. On success TRUE and `info` filled (both handles
// to be closed by the caller); FALSE with ERROR_FILE_NOT_FOUND when there is
// no such program, or the system's code.
BOOL CreateProcess(const char* application, char* command_line, void* process_security,
                   void* thread_security, BOOL inherit_handles, DWORD flags, void* environment,
                   const char* directory, STARTUPINFO* startup, PROCESS_INFORMATION* info);
inline BOOL CreateProcessA(const char* application, char* command_line, void* process_security,
                           void* thread_security, BOOL inherit_handles, DWORD flags,
                           void* environment, const char* directory, STARTUPINFO* startup,
                           PROCESS_INFORMATION* info) {
    return CreateProcess(application, command_line, process_security, thread_security,
                         inherit_handles, flags, environment, directory, startup, info);
}

// STILL_ACTIVE while the process runs; then its exit status, the code given
// to TerminateProcess, or 128 + the signal number when a signal ended it.
// FALSE with ERROR_INVALID_HANDLE for a handle that is not a process.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);

// Kills the process and returns once it has ended; its exit code is then
// `exit_code`. FALSE with ERROR_ACCESS_DENIED when it had already ended.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

// Starts a command line and does not wait. Above 31 on success; 2 (file not
// found) or 3 (path not found) when there is no such program, 0 otherwise.
UINT WinExec(const char* command_line, UINT show);

// This process's id.
DWORD GetCurrentProcessId();
