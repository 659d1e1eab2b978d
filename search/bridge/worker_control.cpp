#include "search/bridge/worker_control.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/kernel_object.h"
#include "host/last_error.h"
#include "host/processes.h"
#include "host/registry_store.h"
#include "host/shell_open.h"
#include "host/show_commands.h"
#include "host/spawn.h"
#include "host/wait.h"

namespace search {

namespace {

constexpr LONG kClassValueBytes = 260;

}  // namespace

std::string WorkerCommandLine(const char* spec_file, HWND client_window) {
    std::string spec = spec_file != nullptr ? spec_file : "";
    if (spec.empty() || spec.find_first_of(" \t") != std::string::npos) spec = '"' + spec + '"';
    char window[16];
    std::snprintf(window, sizeof window, "%d", static_cast<int>(client_window));
    return "trawlix.exe  " + spec + "  " + window;
}

HANDLE StartWorker(const char* spec_file, HWND client_window) {
    std::string line = WorkerCommandLine(spec_file, client_window);
    STARTUPINFO startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 0;
    CloseHandle(info.hThread);
    return info.hProcess;
}

int IsWorkerRunning(HANDLE process) {
    return WaitForSingleObject(process, 1) == WAIT_TIMEOUT ? 1 : 0;
}

int TerminateWorker(HANDLE process) {
    const BOOL done = TerminateProcess(process, kWorkerKilledExitCode);
    return done ? done : static_cast<int>(GetLastError());
}

int OpenUrlInBrowser(const char* url) {
    return ShellOpenUrl(url, SW_SHOW);
}

std::string CutBeforePlaceholder(const std::string& command) {
    const std::size_t quoted = command.find("\"%1\"");
    if (quoted != std::string::npos) return command.substr(0, quoted);
    return command.substr(0, command.find("%1"));
}

int ShellOpenUrl(const char* url, int show) {
    if (url == nullptr || *url == '\0') return 0;
    if (ShellExecuteA(0, "open", url, nullptr, nullptr, show) > 32) return 1;
    std::string html_class;
    if (QueryClassesRootValue(HKEY_CLASSES_ROOT, ".htm", &html_class) != ERROR_SUCCESS) return 0;
    std::string command;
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
    if (error == ERROR_SUCCESS && text != nullptr) *text = value;
    RegCloseKey(key);
    return error;
}

}  // namespace search
