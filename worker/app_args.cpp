/*
 * Keeps one process-wide record of how the worker was started: its split command line, process and
 * main thread ids, a named event and the start directory. InitApp fills it on the main thread,
 * splitting the command line unless that was done before; the getters then copy from it until
 * FreeAppArgs empties the table and closes the event. Every access to the record holds its mutex,
 * which is not recursive, so the lock is released before one public function calls another or
 * writes to the log.
 */
#include "worker/app_args.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log/logging.h"
#include "foundation/support/char_tables.h"
#include "host/files/command_line.h"
#include "host/ipc/processes.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "worker/owned_handle.h"
#include "worker/worker_log.h"

namespace worker {

namespace {

struct AppState {
    std::mutex mutex;
    // Stays true for a command line without arguments, which an empty args alone could not tell
    // from one not yet split.
    bool split = false;  // the argument table holds a split command line
    std::vector<std::string> args;
    DWORD process_id = 0;
    DWORD main_thread_id = 0;
    OwnedHandle event;
    bool event_existed = false;
    std::string start_directory;
};

// Never deleted, so the record stays valid for code that still runs while the process's static
// objects are destroyed.
AppState& App() {
    static AppState* state = new AppState;
    return *state;
}

// One pass of the walk: the arguments of text, each cut to the longest
// kept; *cut counts the arguments that were cut, *dropped those past the
// last kept.
std::vector<std::string> Walk(const char* text, int* cut, int* dropped) {
    std::vector<std::string> out;
    *cut = 0;
    *dropped = 0;
    const char* p = text;
    while (*p != '\0' && IsCharBlank(*p))
        ++p;
    while (*p != '\0') {
        const char* begin;
        const char* end;
        if (*p == '"') {
            // begin is past the quote, so "" gives begin == end: an empty argument that still
            // takes a place in the table.
            begin = ++p;
            while (*p != '\0' && *p != '"')
                ++p;
            end = p;
            if (*p == '"') ++p;
        } else {
            begin = p;
            // *p is neither NUL, quote nor blank on entry, so at least one character is taken and
            // the outer loop always advances.
            while (*p != '\0' && *p != '"' && !IsCharBlank(*p))
                ++p;
            end = p;
        }
        while (*p != '\0' && IsCharBlank(*p))
            ++p;
        // A full table does not stop the walk, as the rest must be counted: 260 arguments give 256
        // kept and *dropped = 4. A dropped argument is never counted as cut.
        if (static_cast<int>(out.size()) == kMaxAppArgs) {
            ++*dropped;
            continue;
        }
        std::size_t length = static_cast<std::size_t>(end - begin);
        if (length > static_cast<std::size_t>(kMaxAppArgLength)) {
            length = kMaxAppArgLength;
            ++*cut;
        }
        out.emplace_back(begin, length);
    }
    return out;
}

// buffer must have kAppPathSize bytes; a longer path keeps its first 259 characters and the NUL.
void CopyPath(const std::string& path, char* buffer) {
    const std::size_t n = path.size() < kAppPathSize ? path.size() : kAppPathSize - 1;
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
}

}  // namespace

int SplitCommandLine(const char* text) {
    int cut = 0;
    int dropped = 0;
    // A null text counts as an empty one and gives 0 arguments. The split works on local data, so
    // readers see the old table or the new one, never a half-filled one.
    std::vector<std::string> args = Walk(text != nullptr ? text : "", &cut, &dropped);
    const int count = static_cast<int>(args.size());
    {
        AppState& app = App();
        std::lock_guard lock(app.mutex);
        app.args = std::move(args);
        app.split = true;
    }
    if (cut > 0) {
        WorkerLog("LOG_ALWAYS", MkLogSz("%d command line argument(s) cut to %d characters.", cut,
                                        kMaxAppArgLength));
    }
    if (dropped > 0) {
        WorkerLog("LOG_ALWAYS", MkLogSz("%d command line argument(s) past the first %d ignored.",
                                        dropped, kMaxAppArgs));
    }
    return count;
}

int GetAppArg(int index, char* buffer, std::size_t size) {
    AppState& app = App();
    std::lock_guard lock(app.mutex);
    if (index < 0 || index >= static_cast<int>(app.args.size())) return -1;
    const std::string& arg = app.args[static_cast<std::size_t>(index)];
    // size == 0 is tested before size - 1, which would wrap around to a huge value. An argument of
    // 5 characters needs size 6 for its NUL.
    if (buffer == nullptr || size == 0 || arg.size() > size - 1) return 1;
    std::memcpy(buffer, arg.c_str(), arg.size() + 1);
    return 0;
}

int GetAppArgCount() {
    AppState& app = App();
    std::lock_guard lock(app.mutex);
    return static_cast<int>(app.args.size());
}

int InitApp(const char* event_name) {
    AppState& app = App();
    bool split;
    {
        // This lock must end before SplitCommandLine and GetAppArg take the same mutex, or the
        // thread would block on itself.
        std::lock_guard lock(app.mutex);
        app.process_id = GetCurrentProcessId();
        app.main_thread_id = GetCurrentThreadId();
        split = app.split;
    }
    if (!split) SplitCommandLine(GetCommandLine());
    const int count = GetAppArgCount();
    for (int i = 0; i < count; ++i) {
        char arg[kMaxAppArgLength + 1];
        if (GetAppArg(i, arg, sizeof arg) == 0) WorkerLog("", MkLogSz("Argument %d: %s", i, arg));
    }
    const HANDLE event = CreateEvent(nullptr, TRUE, TRUE, event_name);
    // An existing name still yields a valid handle; only the last error tells, so it is read
    // before another call can change it.
    const bool existed = event != 0 && GetLastError() == ERROR_ALREADY_EXISTS;
    char directory[kAppPathSize] = "";
    if (GetCurrentDirectory(sizeof directory, directory) == 0) directory[0] = '\0';
    std::lock_guard lock(app.mutex);
    app.event.Reset(event);
    app.event_existed = existed;
    app.start_directory = directory;
    return 1;
}

bool AppEventExisted() {
    AppState& app = App();
    std::lock_guard lock(app.mutex);
    return app.event_existed;
}

DWORD GetAppProcessId() {
    AppState& app = App();
    std::lock_guard lock(app.mutex);
    return app.process_id;
}

DWORD GetAppMainThreadId() {
    AppState& app = App();
    std::lock_guard lock(app.mutex);
    return app.main_thread_id;
}

void GetModulePath(char* buffer) {
    // A longer path comes back cut and NUL-terminated.
    if (GetModuleFileName(0, buffer, static_cast<DWORD>(kAppPathSize)) == 0) buffer[0] = '\0';
}

void GetStartDirectory(char* buffer) {
    AppState& app = App();
    std::lock_guard lock(app.mutex);
    CopyPath(app.start_directory, buffer);
}

// With split cleared, a later InitApp reads the process's command line again. The ids and the
// start directory keep their values.
void FreeAppArgs() {
    AppState& app = App();
    std::lock_guard lock(app.mutex);
    app.args.clear();
    app.split = false;
    app.event.Reset();
    app.event_existed = false;
}

}  // namespace worker
