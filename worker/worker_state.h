// The worker's process-wide values, which its modules read, and the
// start-up steps that make them (worker_app.h runs them in order).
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

inline constexpr const char* kDefaultUserSpecFile = "macrospec.spc";
// The starter refuses a name that would not fit (search/bridge/worker_control.h).
inline constexpr std::size_t kUserSpecNameSize = search::kWorkerSpecNameSize;
inline constexpr std::size_t kStatusTextSize = 256;

// A run's start: no termination code, the micro search not finished, and the
// status text of a worker waiting for its command.
void ResetWorkerState();

// "RunVisible", "PauseSearch", "LogWebPages": 0 for every name.
int GetWorkerOption(const char* name);

// With at least 3 arguments, argument 2 (under 32 characters) read as a
// decimal number becomes the client window when it is a window; otherwise
// there is no client (0). Returns the client window.
HWND InitClientWindow();
HWND GetClientWindow();
void SetOwnWindow(HWND window);
HWND GetOwnWindow();

// The run's end: neither a client window nor an own window any more.
void ClearWorkerWindows();

// Argument 1 (when there is one that fits 259 characters and takes the
// extension ".spc" within them) with its extension made ".spc", else
// "macrospec.spc"; logs "Using %s for user spec file.". Returns the name.
const char* GetUserSpecFileName();
// The name chosen (kUserSpecNameSize bytes).
const char* UserSpecFileName();

// The configuration of the user specification's stores (default cache and
// page size); null before it is made and after the shut-down.
IfsConfig* GlobalPageGroup();
// Makes it and has the user specification's stores use it;
// FreeGlobalPageGroup takes it back from them and frees it (harmless when
// there is none).
void CreateGlobalPageGroup();
void FreeGlobalPageGroup();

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

// Counts its calls; the first finishes the micro search.
void EndMicroSearchOnce();
int GetMicroSearchEndCount();

// The worker window's status line (at most 255 characters kept).
void SetStatusText(const char* text);
std::string GetStatusText();

void SetTerminationCode(int code);
int GetTerminationCode();

}  // namespace worker
