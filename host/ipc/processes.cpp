/*
 * Starts child programs and turns their end into a signalled kernel object. CreateProcess spawns
 * the child, wraps its pid in a ProcessObject and hands that to a detached Watch thread, which
 * blocks until the child ends, then records its status and wakes the waiters. The watcher and the
 * API calls share the ended flag, the exit code and the terminate code under the kernel lock.
 * TerminateProcess only sends the signal and waits; recording and reaping stay with the watcher.
 */
#include "host/ipc/processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "host/files/command_line.h"
#include "host/files/os_error.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/spawn.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/wait.h"

namespace {

// A child process. Its state changes under the kernel lock.
class ProcessObject : public host::KernelObject {
  public:
    explicit ProcessObject(pid_t pid) : KernelObject(host::ObjectKind::kProcess), pid_(pid) {}
    bool IsSignalledFor(DWORD) const override { return ended_; }

    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }
    DWORD exit_code() const { return exit_code_; }
    bool terminating() const { return terminating_; }
    // The code is only a request until End sees that SIGKILL ended the child.
    void set_terminate_code(DWORD code) {
        terminating_ = true;
        terminate_code_ = code;
    }
    // Kernel lock held: records the end; the first thread object waits too.
    void End(int status) {
        ended_ = true;
        // A child that exits with 3 just before the kill reaches it keeps 3; the requested code
        // counts only for a death by SIGKILL.
        if (terminating_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            exit_code_ = terminate_code_;
        } else if (WIFEXITED(status)) {
            exit_code_ = static_cast<DWORD>(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            // Death by signal 11, for example, gives 128 + 11 = 139.
            exit_code_ = 128u + static_cast<DWORD>(WTERMSIG(status));
        }
        host::WakeWaiters(*this);
        if (auto t = thread_.lock()) host::WakeWaiters(*t);
    }
    void set_thread(std::weak_ptr<host::KernelObject> t) { thread_ = std::move(t); }

  private:
    pid_t pid_;
    bool ended_ = false;
    bool terminating_ = false;
    DWORD terminate_code_ = 0;
    DWORD exit_code_ = STILL_ACTIVE;
    // Weak because the thread object owns the process object; a strong pointer back would keep
    // both alive for ever.
    std::weak_ptr<host::KernelObject> thread_;
};

// The process's first thread: ends with the process.
class ProcessThreadObject : public host::KernelObject {
  public:
    explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process)
        : KernelObject(host::ObjectKind::kOther), process_(std::move(process)) {}
    bool IsSignalledFor(DWORD) const override { return process_->ended(); }

  private:
    std::shared_ptr<ProcessObject> process_;
};

// Waits for the child without reaping it first, so that its pid cannot be
// reused while TerminateProcess may still signal it; then records the end and
// reaps.
void Watch(std::shared_ptr<ProcessObject> process) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(process->pid()), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    int status = 0;
    {
        // Reaping and End share one hold of the lock, so TerminateProcess finds either a pid not
        // yet reaped or ended() already true. After a successful waitid the child is already dead,
        // so waitpid has nothing left to wait for.
        auto lock = host::LockKernel();
        while (waitpid(process->pid(), &status, 0) < 0 && errno == EINTR) {
        }
        process->End(status);
    }
}

}  // namespace

BOOL CreateProcess(const char* application, char* command_line, void*, void*, BOOL, DWORD, void*,
                   const char* directory, STARTUPINFO*, PROCESS_INFORMATION* info) {
    // The command line supplies the arguments even when `application` picks the program: "a" with
    // the line "b c" runs a with arguments b and c.
    const std::string line = command_line != nullptr  ? command_line
                             : application != nullptr ? application
                                                      : "";
    std::vector<std::string> args = SplitWinCommandLine(line);
    if (args.empty() && application == nullptr) return FailWithLastError(ERROR_FILE_NOT_FOUND);
    if (args.empty()) args.push_back(application);
    const std::string program = ResolveProgram(application != nullptr ? application : args[0]);
    if (program.empty()) return FailWithLastError(ERROR_FILE_NOT_FOUND);
    std::string dir;
    if (directory != nullptr && *directory != '\0') dir = LocalPath(directory);

    // The child may post to our windows: be ready to receive before it starts.
    InstallCrossProcessHost();
    const pid_t pid = SpawnProgram(program, args, line, dir);
    if (pid < 0) {
        const int err = errno;
        // The program was already resolved above, so ENOENT with a directory given is put down to
        // the directory.
        return FailWithLastError(err == ENOENT && !dir.empty() ? ERROR_DIRECTORY
                                                               : WinErrorFromErrno(err));
    }
    auto process = std::make_shared<ProcessObject>(pid);
    auto thread = std::make_shared<ProcessThreadObject>(process);
    process->set_thread(thread);
    // The watcher holds its own reference, so the child is still reaped when adding handles fails
    // or the caller closes them early. set_thread has to come before it, since End reads thread_
    // on that thread.
    std::thread(Watch, process).detach();
    const HANDLE hp = host::AddHandle(process);
    const HANDLE ht = hp != 0 ? host::AddHandle(thread) : 0;
    if (hp == 0 || ht == 0) {
        if (hp != 0) CloseHandle(hp);
        return FailWithLastError(ERROR_NOT_ENOUGH_MEMORY);  // the child runs on, unowned
    }
    if (info != nullptr) {
        info->hProcess = hp;
        info->hThread = ht;
        info->dwProcessId = static_cast<DWORD>(pid);
        info->dwThreadId = static_cast<DWORD>(pid);
    } else {
        CloseHandle(hp);
        CloseHandle(ht);
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
    auto p = host::ResolveHandleAs<ProcessObject>(process, host::ObjectKind::kProcess);
    if (!p) return FALSE;  // ResolveHandle left ERROR_INVALID_HANDLE
    if (exit_code == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    auto lock = host::LockKernel();
    *exit_code = p->exit_code();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
    auto p = host::ResolveHandleAs<ProcessObject>(process, host::ObjectKind::kProcess);
    if (!p) return FALSE;
    {
        auto lock = host::LockKernel();
        if (p->ended()) return FailWithLastError(ERROR_ACCESS_DENIED);
        // The first request wins: calls with 1 and then 2 on a running child leave 1 as its code.
        if (!p->terminating()) p->set_terminate_code(exit_code);
        // The watcher reaps only under this lock, so the pid is still ours.
        kill(p->pid(), SIGKILL);
    }
    // The wait has to come after the lock is released, because Watch needs that lock to record the
    // end that this call waits for.
    WaitForSingleObject(process, INFINITE);
    return TRUE;
}

UINT WinExec(const char* command_line, UINT) {
    if (command_line == nullptr) return 0;
    std::string line = command_line;
    PROCESS_INFORMATION info{};
    if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                       &info)) {
        const DWORD err = GetLastError();
        // Only these two errors have codes of their own; any other failure becomes 0.
        return err == ERROR_FILE_NOT_FOUND ? 2u : err == ERROR_PATH_NOT_FOUND ? 3u : 0u;
    }
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return 33;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
