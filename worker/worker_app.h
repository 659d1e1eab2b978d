// The worker program: its start-up steps, run in order, and its shut-down
// (the process-wide values the steps make, which the other worker modules
// read: worker_state.h).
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
#pragma once

#include <cstddef>

#include "worker/worker_state.h"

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

// The worker's program entry: runs the start-up, the message loop and the
// shut-down above on the calling thread. Returns 0, the process exit code.
int TrawlixMain();

// ---- Start-up steps ----------------------------------------------------------

// Character tables, then the registry path's company "Ferrowen" and applet
// "trawlix". The worker reads and writes no registry value.
void InitRegistrySection();
void GetRegistryAppletName(char* buffer, std::size_t size);

// Starts the SearchEnginesManager, QueryResultsProcessor,
// PageProcessingManager and FinalResultsProcessor in that order: 1, or 0
// after logging the first that failed ("Start... failed").
int StartAllThreads();
// Stops, in the same order, each of the four that is running.
void StopAllThreads();

// Gets, translates and dispatches the calling thread's messages until
// GetMessage gives anything but 1.
void RunMessageLoop();

}  // namespace worker
