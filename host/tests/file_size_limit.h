// Test support: running a piece of code where the file system refuses a
// write half way, as a full disk would. The code runs in a child process
// whose files may not grow past a limit; a write beyond it fails (EFBIG).
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testfs {

// Runs fn in a child process whose files may not grow past `bytes`; the
// child exits with fn's result. The exit code, or -1 when the child could
// not be made or did not exit by itself.
inline int RunWithFileSizeLimit(rlim_t bytes, const std::function<int()>& fn) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = bytes;
        limit.rlim_max = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        _exit(fn());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace testfs
