/*
 * Starts, polls and ends the worker process, and opens URLs in the user's browser. StartWorker
 * builds its command line through WorkerCommandLine, which refuses any name WorkerSpecNameProblem
 * objects to. The process handle it returns is what IsWorkerRunning and TerminateWorker take.
 * ShellOpenUrl tries the platform's own opening first and falls back on the command found in the
 * registry.
 */
#include "search/bridge/worker_control.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/support/char_tables.h"
#include "foundation/support/file_helpers.h"
#include "host/base/show_commands.h"
#include "host/files/registry_store.h"
#include "host/ipc/processes.h"
#include "host/ipc/shell_open.h"
#include "host/ipc/spawn.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/wait.h"

namespace search {

namespace {

constexpr LONG kClassValueBytes = 260;

// The worker's splitter separates at every character of the blank class
// (9 to 13 and the blank); the host's at blanks and tabs, which are among
// them.
bool NeedsQuotes(const std::string& name) {
    // An empty name needs its quotes, or the window handle would be taken as argument 1.
    if (name.empty()) return true;
    for (const char c : name) {
        if (IsCharBlank(c)) return true;
    }
    return false;
}

}  // namespace

const char* WorkerSpecNameProblem(const char* spec_file) {
    const std::string name = spec_file != nullptr ? spec_file : "";
    if (name.find('"') != std::string::npos)
        return "it holds a double quote, which the worker's command line cannot carry";
    char kept[kWorkerSpecNameSize];
    if (name.size() >= sizeof kept) return "it is longer than the worker keeps";
    std::memcpy(kept, name.c_str(), name.size() + 1);
    // The change of extension is tried out in a buffer of the worker's size, since it can lengthen
    // the name: 259 characters ending in ".s" fit as they are but grow to 261.
    if (ReplaceFileExt(kept, sizeof kept, ".spc") != 0)
        return "with the extension .spc it is longer than the worker keeps";
    if (NeedsQuotes(name) && name.back() == '\\')
        return "it holds a blank and ends in a backslash, which quoting cannot carry";
    return nullptr;
}

std::string WorkerSpecArgument(const char* spec_file) {
    const std::string name = spec_file != nullptr ? spec_file : "";
    return NeedsQuotes(name) ? '"' + name + '"' : name;
}

std::string WorkerCommandLine(const char* spec_file, HWND client_window) {
    if (WorkerSpecNameProblem(spec_file) != nullptr) return "";
    // Enough for any 32-bit value: at most 11 characters with the sign, and the NUL.
    char window[16];
    std::snprintf(window, sizeof window, "%d", static_cast<int>(client_window));
    return "trawlix.exe  " + WorkerSpecArgument(spec_file) + "  " + window;
}

HANDLE StartWorker(const char* spec_file, HWND client_window) {
    std::string line = WorkerCommandLine(spec_file, client_window);
    if (line.empty()) {
        // No system call has been made for a refused name, so the error is set here for the caller
        // to read.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    STARTUPINFO startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    // The command line is passed as a writable buffer, as CreateProcess requires. With no program
    // name given, the program is taken from the line's first field.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 0;
    // Only the process handle is passed on; closing it is left to the caller.
    CloseHandle(info.hThread);
    return info.hProcess;
}

// Anything but a timeout counts as ended, a failed wait included.
int IsWorkerRunning(HANDLE process) {
    return WaitForSingleObject(process, 1) == WAIT_TIMEOUT ? 1 : 0;
}

// A failure returns an error code, so a non-zero result does not by itself mean success.
int TerminateWorker(HANDLE process) {
    const BOOL done = TerminateProcess(process, kWorkerKilledExitCode);
    return done ? done : static_cast<int>(GetLastError());
}

int OpenUrlInBrowser(const char* url) {
    return ShellOpenUrl(url, SW_SHOW);
}

// The quoted form is looked for first so that its opening quote goes too: b.exe -u "%1" is cut to
// b.exe -u and a blank. Whatever follows the placeholder is dropped, and a command without one
// stays whole.
std::string CutBeforePlaceholder(const std::string& command) {
    const std::size_t quoted = command.find("\"%1\"");
    if (quoted != std::string::npos) return command.substr(0, quoted);
    return command.substr(0, command.find("%1"));
}

int ShellOpenUrl(const char* url, int show) {
    if (url == nullptr || *url == '\0') return 0;
    // ShellExecute reports success by a value above 32.
    if (ShellExecuteA(0, "open", url, nullptr, nullptr, show) > 32) return 1;
    std::string html_class;
    if (QueryClassesRootValue(HKEY_CLASSES_ROOT, ".htm", &html_class) != ERROR_SUCCESS) return 0;
    std::string command;
    // The second lookup uses the first one's result: a class "htmlfile" leads to
    // "htmlfile\shell\open\command".
    if (QueryClassesRootValue(HKEY_CLASSES_ROOT, (html_class + "\\shell\\open\\command").c_str(),
                              &command) != ERROR_SUCCESS)
        return 0;
    // The URL goes as its own argument: it is never part of a text that is
    // split or interpreted again.
    const std::vector<std::string> args = OpenCommandArguments(CutBeforePlaceholder(command), url);
    const std::string program = args.empty() ? std::string() : ResolveProgram(args[0]);
    if (program.empty()) return 0;
    const pid_t pid = SpawnProgram(program, args, "", "");
    if (pid < 0) return 0;
    // The browser is not waited for here, so its exit must be collected elsewhere or it would stay
    // behind as a zombie.
    ReapInBackground(pid);
    return 1;
}

long QueryClassesRootValue(HKEY root, const char* subkey, std::string* text) {
    HKEY key = 0;
    LONG error = RegOpenKeyExA(root, subkey, 0, 1, &key);
    if (error != ERROR_SUCCESS) return error;
    char value[kClassValueBytes] = {};
    LONG size = sizeof value;
    error = RegQueryValueA(key, nullptr, value, &size);
    // On any error *text keeps its earlier value, so callers must test the returned code first.
    if (error == ERROR_SUCCESS && text != nullptr) *text = value;
    // Only read from: closing it loses nothing.
    (void)RegCloseKey(key);
    return error;
}

}  // namespace search
