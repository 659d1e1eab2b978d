/*
 * Opens a target with the command registered for http links. ShellExecute checks its input, reads
 * the registered command or falls back to the default, has the target put into its arguments, then
 * spawns the program and leaves the child to be reaped in the background.
 */
#include "host/ipc/shell_open.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/files/command_line.h"
#include "host/files/os_error.h"
#include "host/files/registry_store.h"
#include "host/ipc/spawn.h"
#include "host/kernel/last_error.h"

namespace {

std::string RegisteredOpenCommand() {
    const char* const key = "http\\shell\\open\\command";
    // A command can be longer than any fixed buffer; one that another process
    // lengthens between the two reads is read again.
    for (int tries = 0; tries < 4; ++tries) {
        // The first query only measures; the second fills a buffer of that size. ERROR_MORE_DATA
        // means the value grew in between, and after four such tries the default is used.
        LONG size = 0;
        if (RegQueryValue(HKEY_CLASSES_ROOT, key, nullptr, &size) != ERROR_SUCCESS || size <= 0)
            return kDefaultOpenCommand;
        std::vector<char> buf(static_cast<std::size_t>(size));
        const LONG rc = RegQueryValue(HKEY_CLASSES_ROOT, key, buf.data(), &size);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS || buf[0] == '\0') return kDefaultOpenCommand;
        return std::string(buf.data());
    }
    return kDefaultOpenCommand;
}

}  // namespace

std::vector<std::string> OpenCommandArguments(const std::string& command,
                                              const std::string& target) {
    // Splitting comes before the target is put in, so a target with spaces or quotes stays within
    // one argument. The line `view --url=%1` with target `a b` gives `view` and `--url=a b`.
    std::vector<std::string> args = SplitWinCommandLine(command);
    bool placed = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string& a = args[i];
        for (std::size_t at = a.find("%1"); at != std::string::npos; at = a.find("%1", at)) {
            a.replace(at, 2, target);
            // Searching resumes after the inserted text; a target that itself contains "%1" would
            // otherwise be expanded without end.
            at += target.size();
            placed = true;
        }
    }
    // An empty command stays empty, which ShellExecute reports as file not found.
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
    // By the platform's convention a result above 32 means success; it is not a real handle.
    return 42;
}
