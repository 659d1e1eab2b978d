/*
 * Holds the values the worker's threads share in one process-wide record, reached through small
 * functions. Start-up fills it in order: the specification's file name, the page group, the
 * specification loaded from that name, then the connection semaphore sized by a setting. Shut-down
 * releases what was made after the threads have been told to stop. Windows, counters and the
 * termination code are atomic; the specification and the status text each have a lock.
 */
#include "worker/worker_state.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "foundation/log/logging.h"
#include "foundation/net/conversation.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/support/file_helpers.h"
#include "host/display/paint.h"
#include "host/display/windows.h"
#include "host/kernel/sync.h"
#include "search/micro/micro_search.h"
#include "search/spec/engine_query.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"
#include "worker/app_args.h"
#include "worker/owned_handle.h"
#include "worker/worker_log.h"

namespace worker {

namespace {

constexpr std::size_t kClientArgSize = 32;

// user_spec_lock covers replacing user_spec, and status_lock covers status_text. user_spec_name
// and global_page_group have no lock, so they must be set before the threads start.
struct WorkerState {
    std::atomic<HWND> client_window{0};
    std::atomic<HWND> own_window{0};
    std::atomic<int> termination_code{0};
    std::atomic<int> micro_search_ends{0};
    char user_spec_name[kUserSpecNameSize] = {};
    IfsConfig* global_page_group = nullptr;
    std::mutex user_spec_lock;  // UserSpecLock
    search::UserSpec* user_spec = nullptr;
    OwnedHandle connection_semaphore;
    std::mutex status_lock;
    std::string status_text = "Trawlix waiting for command...";
};

WorkerState& Shared() {
    // Never deleted, so no destructor runs at process exit while a thread could still read it.
    static WorkerState* state = new WorkerState;
    return *state;
}

}  // namespace

void ResetWorkerState() {
    WorkerState& state = Shared();
    state.termination_code.store(0);
    state.micro_search_ends.store(0);
    SetStatusText("Trawlix waiting for command...");
}

int GetWorkerOption(const char* name) {
    (void)name;
    return 0;
}

HWND InitClientWindow() {
    HWND client = 0;
    char text[kClientArgSize];
    if (GetAppArgCount() >= 3 && GetAppArg(2, text, sizeof text) == 0) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        const auto window = static_cast<HWND>(value);
        // Takes a leading decimal number that fits HWND and names an existing window; text after
        // the digits is ignored, so "1234x" reads as 1234. In every other case 0 is stored.
        if (end != text && value == window && window != 0 && IsWindow(window)) client = window;
    }
    Shared().client_window.store(client);
    return client;
}

HWND GetClientWindow() {
    return Shared().client_window.load();
}

void SetOwnWindow(HWND window) {
    Shared().own_window.store(window);
}

HWND GetOwnWindow() {
    return Shared().own_window.load();
}

void ClearWorkerWindows() {
    WorkerState& state = Shared();
    state.client_window.store(0);
    state.own_window.store(0);
}

const char* GetUserSpecFileName() {
    char* name = Shared().user_spec_name;
    char arg[kUserSpecNameSize];
    // Worked out in a local copy, so a failed step leaves nothing half-made in the shared name:
    // "job.txt" becomes "job.spc".
    if (GetAppArgCount() > 1 && GetAppArg(1, arg, sizeof arg) == 0 &&
        ReplaceFileExt(arg, sizeof arg, ".spc") == 0) {
        std::memcpy(name, arg, sizeof arg);
    } else {
        std::strncpy(name, kDefaultUserSpecFile, kUserSpecNameSize - 1);
        name[kUserSpecNameSize - 1] = '\0';
    }
    WorkerLog("", MkLogSz("Using %s for user spec file.", name));
    return name;
}

const char* UserSpecFileName() {
    return Shared().user_spec_name;
}

IfsConfig* GlobalPageGroup() {
    return Shared().global_page_group;
}

void CreateGlobalPageGroup() {
    WorkerState& state = Shared();
    state.global_page_group = IfsConfigCreate(0, 0);
    search::SetUserSpecConfig(state.global_page_group);
}

void FreeGlobalPageGroup() {
    WorkerState& state = Shared();
    if (state.global_page_group == nullptr) return;
    // Withdrawn before the free, so the search code is not left with a freed group.
    search::SetUserSpecConfig(nullptr);
    IfsConfigFree(state.global_page_group);
    state.global_page_group = nullptr;
}

search::UserSpec* InitUserSpecs() {
    WorkerState& state = Shared();
    search::UserSpec* spec = search::LoadUserSpecifications(state.user_spec_name);
    if (spec == nullptr) return nullptr;
    if (search::BuildEngineQueryStrings(spec) != 0) {
        WorkerLog("ERROR", "Failed to create engine query strings while initializing user specs.");
        search::UserSpecFree(spec);
        return nullptr;
    }
    // Every thread reads the settings from this snapshot from now on.
    search::UserSettingsInstall(search::UserSettingsTake(spec));
    // Published last, so no reader finds a specification without its engine query strings.
    std::lock_guard lock(state.user_spec_lock);
    state.user_spec = spec;
    return spec;
}

search::UserSpec* GetWorkerUserSpec() {
    return Shared().user_spec;
}

void FreeUserSpecs() {
    WorkerState& state = Shared();
    if (state.user_spec == nullptr) return;
    search::UserSettingsInstall(nullptr);
    std::lock_guard lock(state.user_spec_lock);
    search::UserSpecFree(state.user_spec);
    state.user_spec = nullptr;
}

std::mutex& UserSpecLock() {
    return Shared().user_spec_lock;
}

int CreateConnectionSemaphore() {
    ConManInit();
    const int slots = search::GetMaxConnectionsSetting();
    // The semaphore starts full: with 8 slots, 8 waits pass and the ninth blocks until a release.
    // A setting of 0 or less makes none and the step fails.
    const HANDLE semaphore = slots > 0 ? CreateSemaphore(nullptr, slots, slots, nullptr) : 0;
    if (semaphore == 0) {
        // Undone here because ShutDownWorker calls CloseConnectionSemaphore only after this step
        // succeeded.
        ConManShutdown();
        return 0;
    }
    Shared().connection_semaphore.Reset(semaphore);
    return 1;
}

void CloseConnectionSemaphore() {
    Shared().connection_semaphore.Reset();
    ConManShutdown();
}

HANDLE GetConnectionSemaphore() {
    return Shared().connection_semaphore.get();
}

void EndMicroSearchOnce() {
    // fetch_add gives the earlier count, so only the first caller (0) finishes the search; a
    // second (1) returns at once, perhaps while the first is still at it.
    if (Shared().micro_search_ends.fetch_add(1) == 0) search::FinishMicroSearch();
}

int GetMicroSearchEndCount() {
    return Shared().micro_search_ends.load();
}

void SetStatusText(const char* text) {
    WorkerState& state = Shared();
    {
        std::lock_guard lock(state.status_lock);
        state.status_text.assign(text != nullptr ? text : "",
                                 text != nullptr ? strnlen(text, kStatusTextSize - 1) : 0);
    }
    // Done outside status_lock, since a repaint that calls GetStatusText would otherwise wait for
    // a lock this thread holds.
    if (const HWND window = GetOwnWindow(); window != 0) InvalidateRect(window, nullptr, TRUE);
}

std::string GetStatusText() {
    WorkerState& state = Shared();
    std::lock_guard lock(state.status_lock);
    // Returned as a copy, since another thread may replace the text as soon as the lock is
    // released.
    return state.status_text;
}

void SetTerminationCode(int code) {
    Shared().termination_code.store(code);
}

int GetTerminationCode() {
    return Shared().termination_code.load();
}

}  // namespace worker
