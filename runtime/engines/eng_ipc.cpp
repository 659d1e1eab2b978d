/*
 * Lets language code start, kill and wait for processes, post window messages and read the last
 * user message. EngIpc reads an operation's operands from the stack, checks the result address,
 * calls the matching Ipc function and writes its answer through that address. StartProcess and
 * RunInThread stand apart from the operations: one runs a command line and can wait for its end,
 * the other runs a function on a new thread.
 */
#include "runtime/engines/eng_ipc.h"

#include <string>

#include "host/display/windows.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/wait.h"
#include "platform/canvas/canvas.h"
#include "platform/window/main_window.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_table.h"

namespace {

using eng::OptionalAddress;
using eng::Pushed;
using eng::Put;
using eng::ResultAddress;

constexpr std::uint32_t kLastIpcOperation = 6;
constexpr UINT kKilledExitCode = 65535;
constexpr WORD kShowNormal = 1;

// On the caller's stack until the new thread has copied it.
struct ThdStartBlock {
    // Manual-reset event: the new thread sets it once it has its copy, and RunInThread closes it.
    HANDLE started = 0;
    ThdFunction function = nullptr;
    int count = 0;
    std::uintptr_t args[5] = {};
};

// The count picks the function type, so the call passes exactly that many arguments: count 2 calls
// function(a[0], a[1]). A count outside 0 to 5 calls nothing, yet RunInThread still returns 0.
unsigned ThdTrampoline(void* param) {
    const ThdStartBlock block = *static_cast<const ThdStartBlock*>(param);
    SetEvent(block.started);  // from here on the caller's block may vanish
    const std::uintptr_t* a = block.args;
    using F1 = void (*)(ThdArg);
    using F2 = void (*)(ThdArg, ThdArg);
    using F3 = void (*)(ThdArg, ThdArg, ThdArg);
    using F4 = void (*)(ThdArg, ThdArg, ThdArg, ThdArg);
    using F5 = void (*)(ThdArg, ThdArg, ThdArg, ThdArg, ThdArg);
    switch (block.count) {
        case 0:
            block.function();
            break;
        case 1:
            reinterpret_cast<F1>(block.function)(a[0]);
            break;
        case 2:
            reinterpret_cast<F2>(block.function)(a[0], a[1]);
            break;
        case 3:
            reinterpret_cast<F3>(block.function)(a[0], a[1], a[2]);
            break;
        case 4:
            reinterpret_cast<F4>(block.function)(a[0], a[1], a[2], a[3]);
            break;
        case 5:
            reinterpret_cast<F5>(block.function)(a[0], a[1], a[2], a[3], a[4]);
            break;
        default:
            break;
    }
    return 0;
}

// Op 0.
void StartProgramOp(OperandReader& r) {
    std::int32_t a[3] = {};  // handle pointer, id pointer, result
    StringOperand command;
    Pushed(r, a, 3);
    r.String(&command);
    // The addresses are checked before the start, so a bad one cannot leave a program running
    // whose handle was never delivered.
    if (!r.ok() || !OptionalAddress(a[0]) || !OptionalAddress(a[1]) || !OptionalAddress(a[2]))
        return;
    HANDLE process = 0;
    DWORD id = 0;
    // With handle address 0 a null goes down, and IpcStartProgram closes the process handle
    // itself; otherwise language code receives it open.
    const DWORD error = IpcStartProgram(command.text, a[0] != 0 ? &process : nullptr, &id);
    Put(a[0], static_cast<std::int32_t>(process));
    Put(a[1], static_cast<std::int32_t>(id));
    Put(a[2], static_cast<std::int32_t>(error));
}

}  // namespace

// Returns 0 or an error code. Both outputs are zeroed first, so they hold 0 after a failed start.
DWORD IpcStartProgram(const char* command_line, HANDLE* process, DWORD* process_id) {
    if (process != nullptr) *process = 0;
    if (process_id != nullptr) *process_id = 0;
    // CreateProcess takes a writable command line, hence the copy.
    std::string line = command_line != nullptr ? command_line : "";
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = kShowNormal;
    PROCESS_INFORMATION info{};
    if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &info)) {
        const DWORD error = GetLastError();
        // An error code of 0 would read as success to the caller, so it is replaced.
        return error != 0 ? error : ERROR_FILE_NOT_FOUND;
    }
    CloseHandle(info.hThread);
    if (process != nullptr)
        *process = info.hProcess;
    else
        CloseHandle(info.hProcess);
    if (process_id != nullptr) *process_id = info.dwProcessId;
    return 0;
}

// Returns 0 when the program was started, 1 when the command is missing, the line is too long or
// the start fails. With no_wait 0 it returns only after the program has ended; the exit code is
// not read.
int StartProcess(const char* command, const char* arguments, int no_wait) {
    if (command == nullptr || *command == '\0') return 1;
    std::string line = command;
    if (arguments != nullptr && *arguments != '\0') line.append(" ").append(arguments);
    // The joining blank counts too: a command of 5 characters and arguments of 3 make 9.
    if (line.size() > kStartProcessLineMax) return 1;
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info))
        return 1;
    if (no_wait == 0) WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0;
}

HWND IpcMainWindow() {
    const HWND main = CnvWindowOf(0);
    return main != 0 && IsWindow(main) ? main : 0;
}

std::uint32_t IpcLastUserMessage(int part) {
    // Parts 1 to 3 map to indexes 0 to 2; any other part gives 0, which looks the same as a stored
    // 0.
    return part >= 1 && part <= 3 ? WndLastMessage[part - 1] : 0;
}

BOOL IpcKillProcess(HANDLE process) {
    return TerminateProcess(process, kKilledExitCode);
}

BOOL IpcPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessage(window, message, wParam, lParam);
}

// Turns the wait result into 0 for ended, -1 failed, -2 timed out, -3 abandoned. With 0
// milliseconds it only polls: a running process gives -2 at once.
int IpcWaitProcess(HANDLE process, DWORD milliseconds) {
    switch (WaitForSingleObject(process, milliseconds)) {
        case WAIT_TIMEOUT:
            return -2;
        case WAIT_FAILED:
            return -1;
        case WAIT_ABANDONED_0:
            return -3;
        default:
            return 0;
    }
}

// Returns the stack position behind the operands read; an operation above 6 leaves sp as it was.
std::uint32_t EngIpc(std::uint32_t operation, std::uint32_t sp) {
    if (operation > kLastIpcOperation) return sp;
    OperandReader r(sp);
    std::int32_t a[5] = {};
    StringOperand s;
    switch (operation) {
        case 0:
            StartProgramOp(r);
            break;
        case 1:
            if (Pushed(r, a, 1) && ResultAddress(a[0]))
                Put(a[0], static_cast<std::int32_t>(IpcMainWindow()));
            break;
        case 2:
            if (Pushed(r, a, 2) && ResultAddress(a[0]))
                Put(a[0], static_cast<std::int32_t>(IpcLastUserMessage(a[1])));
            break;
        case 3:
            // The result address is optional here, so the kill also happens when language code
            // passes 0 for it.
            if (Pushed(r, a, 2) && OptionalAddress(a[1]))
                Put(a[1], IpcKillProcess(static_cast<HANDLE>(a[0])));
            break;
        case 4:
            // The window is the last operand read. wParam passes through an unsigned word, so -1
            // arrives as 0xFFFFFFFF even where WPARAM is wider, while lParam keeps its sign.
            if (Pushed(r, a, 5) && ResultAddress(a[0]))
                Put(a[0], IpcPostMessage(static_cast<HWND>(a[4]), static_cast<UINT>(a[1]),
                                         static_cast<WPARAM>(static_cast<std::uint32_t>(a[2])),
                                         static_cast<LPARAM>(a[3])));
            break;
        case 5:
            // The text is read only to move the stack position past it.
            r.String(&s);
            break;
        case 6:
            if (Pushed(r, a, 3) && OptionalAddress(a[2]))
                Put(a[2], IpcWaitProcess(static_cast<HANDLE>(a[0]), static_cast<DWORD>(a[1])));
            break;
        default:
            break;
    }
    return r.position();
}

void InstallEngIpc() {
    InstallEngine(kEngIpc, EngIpc);
}

// Returns 0 once the thread has copied its arguments, without waiting for the function to finish,
// so whatever pointer arguments refer to must outlive this call. Returns 2 when the event or the
// thread cannot be created.
int RunInThread(ThdFunction function, int count, std::uintptr_t a0, std::uintptr_t a1,
                std::uintptr_t a2, std::uintptr_t a3, std::uintptr_t a4) {
    ThdStartBlock block;
    block.function = function;
    block.count = count;
    const std::uintptr_t args[5] = {a0, a1, a2, a3, a4};
    for (int i = 0; i < count && i < 5; ++i)
        block.args[i] = args[i];
    block.started = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (block.started == 0) return 2;
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, ThdTrampoline, &block, 0, nullptr);
    if (thread == 0) {
        // No thread exists to set the event, so waiting here would never end.
        CloseHandle(block.started);
        return 2;
    }
    // The block lives on this stack frame; returning before the event is set would let the thread
    // copy dead memory.
    WaitForSingleObject(block.started, INFINITE);
    CloseHandle(block.started);
    // Closing the handle does not stop the thread.
    CloseHandle(static_cast<HANDLE>(thread));
    return 0;
}
