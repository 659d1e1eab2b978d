// The worker program: its start-up steps, the process-wide values the other
// worker modules read, and its shut-down.
//
// Start-up, in order (the first failure sets its termination code and goes
// to the shut-down):
//
//   STEP                            CODE  LOG LINE ("ERROR")
//   registry company "Ferrowen", the log thread ("Trawlix.log"),
//   RejectedUrls.txt deleted, "Trawlix version 2.12 has started."
//   InitApp("trawlix_app"),         6     none (the event existed: a second worker)
//   InitClientWindow
//   user specification file name,
//   GlobalPageGroup
//   InitUserSpecs                   5     "Failed to initialize the user
//                                         specifications data."
//   InitExecutive                   8     "Failed to initialize the Executive."
//   CreateConnectionSemaphore       3     "Failed to initialize the communications
//                                         system."
//   InitializeMicroSearch           7     "MicroSearch initialization failed with
//                                         error %i."
//   StartAllThreads                 4     "Failure starting extra threads."
//   CreateMainWindow                2     "Failure starting main window."
//   message loop                    1     (ends normally)
//
// Shut-down undoes, in reverse, what started; the client then receives
// VT_NOTIFY_TERMINATING with the termination code, "Terminating Trawlix
// with a termination code of %d" is logged and the log thread stops. The
// process exit code is always 0.
//
// Every value here is set by the window (main) thread before the managers
// start, except the own window (set before the message loop runs) and the
// termination code and status text (window thread only); other threads only
// read them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "host/base/win_types.h"
#include "search/bridge/worker_control.h"

struct IfsConfig;

namespace search {
struct UserSpec;
}

namespace worker {

// Termination codes reported with VT_NOTIFY_TERMINATING.
inline constexpr int kTerminationNormal = 1;
inline constexpr int kTerminationMainWindow = 2;
inline constexpr int kTerminationCommunications = 3;
inline constexpr int kTerminationThreads = 4;
inline constexpr int kTerminationUserSpecs = 5;
inline constexpr int kTerminationSecondInstance = 6;
inline constexpr int kTerminationMicroSearch = 7;
inline constexpr int kTerminationExecutive = 8;

inline constexpr const char* kTrawlixVersion = "2.12";
inline constexpr const char* kTrawlixEventName = "trawlix_app";
inline constexpr const char* kTrawlixLogFile = "Trawlix.log";
inline constexpr const char* kRejectedUrlsFile = "RejectedUrls.txt";
inline constexpr const char* kDefaultUserSpecFile = "macrospec.spc";
// The starter refuses a name that would not fit (search/bridge/worker_control.h).
inline constexpr std::size_t kUserSpecNameSize = search::kWorkerSpecNameSize;
inline constexpr std::size_t kStatusTextSize = 256;

// The worker's program entry: runs the start-up, the message loop and the
// shut-down above on the calling thread. Returns 0, the process exit code.
int TrawlixMain();

// ---- Start-up steps ----------------------------------------------------------

// Character tables, then the registry path's company "Ferrowen" and applet
// "trawlix". The worker reads and writes no registry value.
void InitRegistrySection();
void GetRegistryAppletName(char* buffer, std::size_t size);

// "RunVisible", "PauseSearch", "LogWebPages": 0 for every name.
int GetWorkerOption(const char* name);

// With at least 3 arguments, argument 2 (under 32 characters) read as a
// decimal number becomes the client window when it is a window; otherwise
// there is no client (0). Returns the client window.
HWND InitClientWindow();
HWND GetClientWindow();
void SetOwnWindow(HWND window);
HWND GetOwnWindow();

// Argument 1 (when there is one that fits 259 characters and takes the
// extension ".spc" within them) with its extension made ".spc", else
// "macrospec.spc"; logs "Using %s for user spec file.". Returns the name.
const char* GetUserSpecFileName();
// The name chosen (kUserSpecNameSize bytes).
const char* UserSpecFileName();

// The configuration of the user specification's stores (default cache and
// page size); null before it is made and after the shut-down.
IfsConfig* GlobalPageGroup();

// Loads the user specification file, builds its engine query strings and
// installs its settings snapshot. The specification, or null (logged;
// nothing kept).
search::UserSpec* InitUserSpecs();
// The specification InitUserSpecs loaded; read it only under UserSpecLock.
search::UserSpec* GetWorkerUserSpec();
// Frees it and its settings snapshot (after the threads that read them
// stopped). Harmless when none is loaded.
void FreeUserSpecs();
std::mutex& UserSpecLock();

// Starts the conversation layer and makes the connection semaphore of
// MaxConnections slots: 1, or 0 (nothing left started) when MaxConnections
// is 0 or less.
int CreateConnectionSemaphore();
void CloseConnectionSemaphore();
HANDLE GetConnectionSemaphore();

// Starts the SearchEnginesManager, QueryResultsProcessor,
// PageProcessingManager and FinalResultsProcessor in that order: 1, or 0
// after logging the first that failed ("Start... failed").
int StartAllThreads();
// Stops, in the same order, each of the four that is running.
void StopAllThreads();

// Gets, translates and dispatches the calling thread's messages until
// GetMessage gives anything but 1.
void RunMessageLoop();

// Counts its calls; the first finishes the micro search.
void EndMicroSearchOnce();
int GetMicroSearchEndCount();

// The worker window's status line (at most 255 characters kept).
void SetStatusText(const char* text);
std::string GetStatusText();

void SetTerminationCode(int code);
int GetTerminationCode();

}  // namespace worker
