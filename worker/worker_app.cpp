#include "worker/worker_app.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "foundation/log/logging.h"
#include "foundation/net/conversation.h"
#include "foundation/registry/registry.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/support/char_tables.h"
#include "foundation/support/file_helpers.h"
#include "host/display/paint.h"
#include "host/display/windows.h"
#include "host/files/files.h"
#include "host/kernel/sync.h"
#include "search/micro/micro_search.h"
#include "search/spec/engine_query.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"
#include "worker/app_args.h"
#include "worker/executive.h"
#include "worker/final_results_processor.h"
#include "worker/messages.h"
#include "worker/owned_handle.h"
#include "worker/page_processing_manager.h"
#include "worker/query_results_processor.h"
#include "worker/search_engines_manager.h"
#include "worker/worker_window.h"

namespace worker {

namespace {

constexpr std::size_t kClientArgSize = 32;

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

WorkerState& State() {
    static WorkerState* state = new WorkerState;
    return *state;
}

void LogError(const char* text) {
    WorkerLog("ERROR", text);
}

// Which start-up steps succeeded, for the shut-down.
struct Started {
    bool app = false;
    bool executive = false;
    bool semaphore = false;
    bool micro_search = false;
    HWND window = 0;
};

// The start-up steps after the log and the start event; the termination
// code of the first failure, or 0 when the window runs.
int StartWorker(Started* started) {
    GetUserSpecFileName();
    WorkerLog("LOG_ALWAYS", "Creating GlobalPageGroup");
    State().global_page_group = IfsConfigCreate(0, 0);
    search::SetUserSpecConfig(State().global_page_group);
    WorkerLog("LOG_ALWAYS", "Created GlobalPageGroup");
    if (InitUserSpecs() == nullptr) {
        LogError("Failed to initialize the user specifications data.");
        return kTerminationUserSpecs;
    }
    started->executive = InitExecutive() != 0;
    if (!started->executive) {
        LogError("Failed to initialize the Executive.");
        return kTerminationExecutive;
    }
    started->semaphore = CreateConnectionSemaphore() != 0;
    if (!started->semaphore) {
        LogError("Failed to initialize the communications system.");
        return kTerminationCommunications;
    }
    // The micro search gets a copy of the name: the name stays the ".spc" one.
    char database[kUserSpecNameSize];
    std::memcpy(database, UserSpecFileName(), kUserSpecNameSize);
    std::int32_t method = 0;
    search::UserSpec* spec = GetWorkerUserSpec();
    const int rc = search::InitializeMicroSearch(
        database, search::UserSpecGetUserQueryStrings(spec), 0, &method, spec);
    if (rc != 0) {
        LogError(MkLogSz("MicroSearch initialization failed with error %i.", rc));
        return kTerminationMicroSearch;
    }
    started->micro_search = true;
    if (StartAllThreads() == 0) {
        LogError("Failure starting extra threads.");
        return kTerminationThreads;
    }
    started->window = CreateMainWindow(0);
    if (started->window == 0) {
        LogError("Failure starting main window.");
        return kTerminationMainWindow;
    }
    return 0;
}

void ShutDownWorker(const Started& started) {
    WorkerState& state = State();
    // Every component that started is stopped, also after a failed start of
    // a later one: none may run on while what it uses is freed. Nothing new
    // is started meanwhile, and no fetch holds a thread back.
    if (started.executive) CancelForShutDown();
    StopAllThreads();
    if (started.window != 0) DestroyMainWindowClass(0);
    if (started.semaphore) CloseConnectionSemaphore();
    if (started.micro_search) EndMicroSearchOnce();
    FreeUserSpecs();
    if (started.app) FreeAppArgs();
    if (state.global_page_group != nullptr) {
        search::SetUserSpecConfig(nullptr);
        IfsConfigFree(state.global_page_group);
        state.global_page_group = nullptr;
    }
    TellClientTerminating();
    if (started.executive) ExecutiveTerm();
    state.client_window.store(0);
    state.own_window.store(0);
}

}  // namespace

int TrawlixMain() {
    WorkerState& state = State();
    state.termination_code.store(0);
    state.micro_search_ends.store(0);
    SetStatusText("Trawlix waiting for command...");
    InitRegistrySection();
    LogStart(kTrawlixLogFile);
    LogEnableCategory("ERROR");
    LogEnableCategory("WEB_ERRORS");
    LogEnableCategory("LOG_ALWAYS");
    if (GetWorkerOption("LogWebPages")) LogEnableCategory("WEB_PAGES");
    LogEnableCategory("LOGPAGEREJECTS");
    DeleteFile(kRejectedUrlsFile);
    WorkerLog("LOG_ALWAYS", MkLogSz("Trawlix version %s has started.", kTrawlixVersion));

    Started started;
    started.app = InitApp(kTrawlixEventName) != 0;
    char path[kAppPathSize];
    GetStartDirectory(path);
    WorkerLog("", MkLogSz("Trawlix current directory is %s", path));
    GetModulePath(path);
    WorkerLog("", MkLogSz("Trawlix path spec is %s", path));
    InitClientWindow();

    int code = kTerminationSecondInstance;
    if (!AppEventExisted()) code = StartWorker(&started);
    if (code == 0) {
        RunMessageLoop();
        code = kTerminationNormal;
    }
    SetTerminationCode(code);
    ShutDownWorker(started);
    WorkerLog("ERROR", MkLogSz("Terminating Trawlix with a termination code of %d", code));
    LogStop();
    return 0;
}

void InitRegistrySection() {
    InitCharTables();
    RegSetAppletNameProvider(&GetRegistryAppletName);
    RegSetCompany("Ferrowen");
}

void GetRegistryAppletName(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    std::strncpy(buffer, "trawlix", size - 1);
    buffer[size - 1] = '\0';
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
        if (end != text && value == window && window != 0 && IsWindow(window)) client = window;
    }
    State().client_window.store(client);
    return client;
}

HWND GetClientWindow() {
    return State().client_window.load();
}

void SetOwnWindow(HWND window) {
    State().own_window.store(window);
}

HWND GetOwnWindow() {
    return State().own_window.load();
}

const char* GetUserSpecFileName() {
    char* name = State().user_spec_name;
    char arg[kUserSpecNameSize];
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
    return State().user_spec_name;
}

IfsConfig* GlobalPageGroup() {
    return State().global_page_group;
}

search::UserSpec* InitUserSpecs() {
    WorkerState& state = State();
    search::UserSpec* spec = search::LoadUserSpecifications(state.user_spec_name);
    if (spec == nullptr) return nullptr;
    if (search::BuildEngineQueryStrings(spec) != 0) {
        LogError("Failed to create engine query strings while initializing user specs.");
        search::UserSpecFree(spec);
        return nullptr;
    }
    // Every thread reads the settings from this snapshot from now on.
    search::UserSettingsInstall(search::UserSettingsTake(spec));
    std::lock_guard lock(state.user_spec_lock);
    state.user_spec = spec;
    return spec;
}

search::UserSpec* GetWorkerUserSpec() {
    return State().user_spec;
}

void FreeUserSpecs() {
    WorkerState& state = State();
    if (state.user_spec == nullptr) return;
    search::UserSettingsInstall(nullptr);
    std::lock_guard lock(state.user_spec_lock);
    search::UserSpecFree(state.user_spec);
    state.user_spec = nullptr;
}

std::mutex& UserSpecLock() {
    return State().user_spec_lock;
}

int CreateConnectionSemaphore() {
    ConManInit();
    const int slots = search::GetMaxConnectionsSetting();
    const HANDLE semaphore = slots > 0 ? CreateSemaphore(nullptr, slots, slots, nullptr) : 0;
    if (semaphore == 0) {
        ConManShutdown();
        return 0;
    }
    State().connection_semaphore.Reset(semaphore);
    return 1;
}

void CloseConnectionSemaphore() {
    State().connection_semaphore.Reset();
    ConManShutdown();
}

HANDLE GetConnectionSemaphore() {
    return State().connection_semaphore.get();
}

int StartAllThreads() {
    struct Step {
        int (*start)();
        const char* failed;
    };
    static constexpr Step kSteps[] = {
        {&StartSearchEnginesManager, "StartSearchEnginesManager failed"},
        {&StartQueryResultsProcessor, "StartQueryResultsProcessor failed"},
        {&StartPageProcessingManager, "StartPageProcessingManager failed"},
        {&StartFinalResultsProcessor, "StartFinalResultsProcessor failed"},
    };
    for (const Step& step : kSteps) {
        if (step.start() == 0) {
            LogError(step.failed);
            return 0;
        }
    }
    return 1;
}

void StopAllThreads() {
    StopSearchEnginesManager();
    StopQueryResultsProcessor();
    StopPageProcessingManager();
    StopFinalResultsProcessor();
}

void RunMessageLoop() {
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) == 1) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void EndMicroSearchOnce() {
    if (State().micro_search_ends.fetch_add(1) == 0) search::FinishMicroSearch();
}

int GetMicroSearchEndCount() {
    return State().micro_search_ends.load();
}

void SetStatusText(const char* text) {
    WorkerState& state = State();
    {
        std::lock_guard lock(state.status_lock);
        state.status_text.assign(text != nullptr ? text : "",
                                 text != nullptr ? strnlen(text, kStatusTextSize - 1) : 0);
    }
    if (const HWND window = GetOwnWindow(); window != 0) InvalidateRect(window, nullptr, TRUE);
}

std::string GetStatusText() {
    WorkerState& state = State();
    std::lock_guard lock(state.status_lock);
    return state.status_text;
}

void SetTerminationCode(int code) {
    State().termination_code.store(code);
}

int GetTerminationCode() {
    return State().termination_code.load();
}

}  // namespace worker
