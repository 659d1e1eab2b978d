#include "worker/worker_app.h"

#include <cstring>

#include "foundation/log/logging.h"
#include "foundation/registry/registry.h"
#include "foundation/support/char_tables.h"
#include "host/display/windows.h"
#include "host/files/files.h"
#include "search/micro/micro_search.h"
#include "search/scoring/query_model.h"
#include "search/spec/user_spec.h"
#include "worker/app_args.h"
#include "worker/executive.h"
#include "worker/final_results_processor.h"
#include "worker/job_state.h"
#include "worker/messages.h"
#include "worker/page_processing_manager.h"
#include "worker/page_rejects.h"
#include "worker/query_results_processor.h"
#include "worker/search_engines_manager.h"
#include "worker/worker_window.h"

namespace worker {

namespace {

void LogAppError(const char* text) {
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

// Whether the micro search takes every user query. It would refuse one
// only after it made the result database afresh: the job then ends
// unsearched, its client told why, and the earlier database stays.
bool QueriesUsable(search::UserSpec* spec) {
    search::MicroSearchInput input;
    if (search::MicroSearchInputFromSpec(spec, search::UserSpecGetUserQueryStrings(spec), &input) !=
            0 ||
        input.query.settings_code != 0)
        return true;  // the micro search reports it
    // Relevance feedback scores by the marked documents' words instead.
    if (input.query.relevance_feedback == 1) return true;
    std::size_t bad = 0;
    const int rc = search::CheckQueryStrings(input.query, &bad);
    if (rc == 0) return true;
    LogAppError(MkLogSz("Query %d is not valid: error %d.", static_cast<int>(bad) + 1, rc));
    return false;
}

// The start-up steps after the log and the start event; the termination
// code of the first failure, or 0 when the window runs.
int StartWorker(Started* started) {
    GetUserSpecFileName();
    WorkerLog("LOG_ALWAYS", "Creating GlobalPageGroup");
    CreateGlobalPageGroup();
    WorkerLog("LOG_ALWAYS", "Created GlobalPageGroup");
    if (InitUserSpecs() == nullptr) {
        LogAppError("Failed to initialize the user specifications data.");
        return kTerminationUserSpecs;
    }
    started->executive = InitExecutive() != 0;
    if (!started->executive) {
        LogAppError("Failed to initialize the Executive.");
        return kTerminationExecutive;
    }
    started->semaphore = CreateConnectionSemaphore() != 0;
    if (!started->semaphore) {
        LogAppError("Failed to initialize the communications system.");
        return kTerminationCommunications;
    }
    // The micro search gets a copy of the name: the name stays the ".spc" one.
    char database[kUserSpecNameSize];
    std::memcpy(database, UserSpecFileName(), kUserSpecNameSize);
    std::int32_t method = 0;
    search::UserSpec* spec = GetWorkerUserSpec();
    if (QueriesUsable(spec)) {
        const int rc = search::InitializeMicroSearch(
            database, search::UserSpecGetUserQueryStrings(spec), 0, &method, spec);
        if (rc != 0) {
            LogAppError(MkLogSz("MicroSearch initialization failed with error %i.", rc));
            return kTerminationMicroSearch;
        }
        started->micro_search = true;
    } else {
        MarkQueriesNotValid();
    }
    if (StartAllThreads() == 0) {
        LogAppError("Failure starting extra threads.");
        return kTerminationThreads;
    }
    started->window = CreateMainWindow(0);
    if (started->window == 0) {
        LogAppError("Failure starting main window.");
        return kTerminationMainWindow;
    }
    return 0;
}

void ShutDownWorker(const Started& started) {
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
    FreeGlobalPageGroup();
    TellClientTerminating();
    if (started.executive) ExecutiveTerm();
    ClearWorkerWindows();
}

}  // namespace

int TrawlixMain() {
    ResetWorkerState();
    InitRegistrySection();
    LogStart(kTrawlixLogFile);
    LogEnableCategory("ERROR");
    LogEnableCategory("WEB_ERRORS");
    LogEnableCategory("LOG_ALWAYS");
    if (GetWorkerOption("LogWebPages")) LogEnableCategory("WEB_PAGES");
    LogEnableCategory("LOGPAGEREJECTS");
    // The list of an earlier run goes; one that cannot go only keeps its
    // lines ahead of this run's.
    (void)DeleteFile(kRejectedUrlsFile);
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
            LogAppError(step.failed);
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

}  // namespace worker
