/*
 * Opens a target with the command registered for http, or with a default one. ShellExecute puts
 * the target into that command's arguments, resolves the first argument to a program, spawns it
 * and hands the child to ReapInBackground.
 */
#include "host/shell_open.h"

#include <cstring>

#include "host/command_line.h"
#include "host/last_error.h"
#include "host/os_error.h"
#include "host/registry_store.h"
#include "host/spawn.h"

namespace {

std::string RegisteredOpenCommand() {
    char buf[1024];
    LONG size = sizeof buf;
    const LONG rc = RegQueryValue(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", buf, &size);
    // An empty registered value counts as none.
    if (rc != ERROR_SUCCESS || buf[0] == '\0') return kDefaultOpenCommand;
    return buf;
}

}  // namespace

std::vector<std::string> OpenCommandArguments(const std::string& command,
                                              const std::string& target) {
    std::vector<std::string> args = SplitWinCommandLine(command);
    bool placed = false;
    // Starts at 1 so that the program name is never altered.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string& a = args[i];
        for (std::size_t at = a.find("%1"); at != std::string::npos; at = a.find("%1", at)) {
            a.replace(at, 2, target);
            // Resumes after the inserted text; a target that itself contains "%1" would otherwise
            // be replaced within itself forever.
            at += target.size();
            placed = true;
        }
    }
    // Without a placeholder the target goes last: "viewer -n" with target x gives viewer, -n, x.
    if (!placed && !args.empty()) args.push_back(target);
    return args;
}

HINSTANCE ShellExecute(HWND, const char* operation, const char* file, const char*,
                       const char* directory, int) {
    if (operation != nullptr && std::strcmp(operation, "open") != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SE_ERR_NOASSOC;
    }
    if (file == nullptr || *file == '\0') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return SE_ERR_FNF;
    }
    const std::vector<std::string> args = OpenCommandArguments(RegisteredOpenCommand(), file);
    const std::string program = args.empty() ? std::string() : ResolveProgram(args[0]);
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return SE_ERR_FNF;
    }
    const pid_t pid = SpawnProgram(program, args, "", directory ? LocalPath(directory) : "");
    if (pid < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return SE_ERR_FNF;
    }
    ReapInBackground(pid);
    // Callers of ShellExecute take a value above 32 as success.
    return 42;
}
