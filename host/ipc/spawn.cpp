/*
 * Finds an executable for a program name and starts it as a child process. SpawnProgram does no
 * search of its own: posix_spawn takes its file as a path, so a bare name has to go through
 * ResolveProgram first. A child that has ended stays a zombie until it is waited for, which
 * ReapInBackground does off the caller's thread.
 */
#include "host/ipc/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/base/ascii.h"
#include "host/files/command_line.h"
#include "host/files/os_error.h"

extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    // A directory can pass the X_OK check too, so the regular-file test is what keeps it out.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool EndsWithExe(const std::string& s) {
    return ascii::EndsWithNoCase(s, ".exe");
}

}  // namespace

std::string ResolveProgram(const std::string& name) {
    if (name.empty()) return {};
    const std::string local = LocalPath(name.c_str());
    std::vector<std::string> names;
    // "setup.exe" gives the candidates "setup" and then "setup.exe".
    if (EndsWithExe(local)) names.push_back(local.substr(0, local.size() - 4));
    names.push_back(local);
    if (local.find('/') != std::string::npos) {
        for (const std::string& n : names) {
            if (IsExecutableFile(n)) return n;
        }
        return {};
    }
    std::vector<std::string> dirs;
    const std::string self = ProgramPath();
    if (const std::size_t slash = self.rfind('/'); slash != std::string::npos) {
        dirs.push_back(self.substr(0, slash));
    }
    const std::string path = EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path.find(':', start);
        std::string d =
            path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty PATH entry means the current directory: "/bin::/usr/bin" gives "/bin", "." and
        // "/usr/bin".
        dirs.push_back(d.empty() ? "." : d);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // Directories are the outer loop, so "tool.exe" in an earlier directory wins over "tool" in a
    // later one.
    for (const std::string& d : dirs) {
        for (const std::string& n : names) {
            const std::string candidate = d + "/" + n;
            if (IsExecutableFile(candidate)) return candidate;
        }
    }
    return {};
}

pid_t SpawnProgram(const std::string& file, const std::vector<std::string>& args,
                   const std::string& command_line, const std::string& dir) {
    // These pointers borrow from args, whose strings must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const std::string env_prefix = std::string(kCommandLineEnv) + "=";
    const std::string env_entry = env_prefix + command_line;
    std::vector<char*> envp;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // An inherited entry is dropped even when command_line is empty, so the child does not
        // take this process's command line for its own.
        if (std::strncmp(*e, env_prefix.c_str(), env_prefix.size()) != 0) envp.push_back(*e);
    }
    if (!command_line.empty()) envp.push_back(const_cast<char*>(env_entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and an open mask, whatever
    // this process set up for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns its error number; storing it after the destroy calls keeps them from
        // overwriting errno.
        errno = rc;
        return -1;
    }
    return pid;
}

void ReapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait, which is then repeated; another error, such as ECHILD,
        // ends the thread.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
