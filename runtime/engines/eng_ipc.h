// EngIpc: the process-control engine (slot 9, opcode 203): start a program,
// the main window's handle, the last application message the main window
// received, post a message, end a process or wait for it. And StartProcess,
// which starts a program and waits for it, and RunInThread, the one way the
// main program starts a thread of its own.
//
// Operands in push order (the last one listed lies at the stack pointer);
// ->p is an address operand that receives a word, "text" a StringOperand:
//
//   OP  OPERATION           OPERANDS (push order)
//   0   IpcStartProgram     command-line text, ->process handle (0: closed at
//                           once), ->process id (0: not wanted), ->p (0: not
//                           wanted)
//   1   IpcMainWindow       ->p
//   2   IpcLastUserMessage  ->p, part
//   3   IpcKillProcess      process handle, ->p (0: not wanted)
//   4   IpcPostMessage      ->p, message, wParam, lParam, window
//   5   IpcNop              text (consumed)
//   6   IpcWaitProcess      process handle, time-out in ms, ->p (0: not wanted)
//
// An operation above 6 consumes nothing. A program starts without a shell:
// the command line is split as the platform splits it, so a name or URL in
// it is one argument whatever it holds. A process handle handed to language
// code is a host kernel handle (32 bits, checked: a stale or foreign one
// fails, never reaches another object); the host reaps every child, so a
// handle closed at once leaves no zombie.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/win_types.h"

// 0, or the system's error code (then both outputs are 0). Null pointers
// are skipped; a null process pointer closes the handle at once.
DWORD IpcStartProgram(const char* command_line, HANDLE* process, DWORD* process_id);
// The main window (canvas slot 0) while it exists, else 0.
HWND IpcMainWindow();
// Part 1, 2 or 3 of the last application message (number, wParam, lParam);
// any other part 0.
std::uint32_t IpcLastUserMessage(int part);
// The TerminateProcess result; the exit code becomes 65535.
BOOL IpcKillProcess(HANDLE process);
BOOL IpcPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 0 ended (or any other wait result), -2 time-out, -1 failed, -3 abandoned.
int IpcWaitProcess(HANDLE process, DWORD milliseconds);

// Starts `command` alone, or `command`, one blank and `arguments` when there
// are arguments, without a shell and without handing it our handles; unless
// `no_wait` is set, waits for it to end however long it takes. 0, or 1 when
// there is no command, the line is longer than kStartProcessLineMax
// characters (then nothing starts) or the program cannot be started.
inline constexpr std::size_t kStartProcessLineMax = 1023;
int StartProcess(const char* command, const char* arguments, int no_wait);

std::uint32_t EngIpc(std::uint32_t operation, std::uint32_t sp);
// Stores EngIpc in its engine slot.
void InstallEngIpc();

// Starts `function` on a new thread with `count` (0..5) of the arguments
// and returns once the thread holds its own copy of them: 0, or 2 when the
// start event or the thread cannot be made. The function's result is
// dropped; the thread ends when it returns. A count above 5 starts a thread
// that calls nothing. The typed overloads below pick the count.
using ThdFunction = void (*)();
int RunInThread(ThdFunction function, int count, std::uintptr_t a0 = 0, std::uintptr_t a1 = 0,
                std::uintptr_t a2 = 0, std::uintptr_t a3 = 0, std::uintptr_t a4 = 0);

using ThdArg = std::uintptr_t;
inline int RunInThread(void (*f)(ThdArg), ThdArg a) {
    return RunInThread(reinterpret_cast<ThdFunction>(f), 1, a);
}
inline int RunInThread(void (*f)(ThdArg, ThdArg), ThdArg a, ThdArg b) {
    return RunInThread(reinterpret_cast<ThdFunction>(f), 2, a, b);
}
inline int RunInThread(void (*f)(ThdArg, ThdArg, ThdArg), ThdArg a, ThdArg b, ThdArg c) {
    return RunInThread(reinterpret_cast<ThdFunction>(f), 3, a, b, c);
}
inline int RunInThread(void (*f)(ThdArg, ThdArg, ThdArg, ThdArg), ThdArg a, ThdArg b, ThdArg c,
                       ThdArg d) {
    return RunInThread(reinterpret_cast<ThdFunction>(f), 4, a, b, c, d);
}
inline int RunInThread(void (*f)(ThdArg, ThdArg, ThdArg, ThdArg, ThdArg), ThdArg a, ThdArg b,
                       ThdArg c, ThdArg d, ThdArg e) {
    return RunInThread(reinterpret_cast<ThdFunction>(f), 5, a, b, c, d, e);
}
