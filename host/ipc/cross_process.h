// What joins this process to the other processes of the system: window
// messages posted to windows of another process, IsWindow of such windows,
// and named events and mutexes that are unique across processes.
//
// Every name lives in the abstract Unix-socket namespace under a prefix taken
// from PELINAR_HOST_NAMESPACE (default "pelinar-<uid>"), so parallel runs
// with different prefixes never see each other. The kernel frees such a name
// when the process that bound it ends, however it ends.
//
//   "<prefix>/win/<pid>"   datagram socket on which process <pid> receives
//                          messages for its windows (listener thread)
//   "<prefix>/obj/<name>"  bound while this process holds named object <name>
//                          (a hash of the name when it is too long)
//
// Datagrams to the window socket are 32-bit little-endian words:
//
//   kind  words that follow             meaning
//   1     hwnd, message, wParam, lParam  post to a window of the receiver
//   2     hwnd, token                    does the window exist? the receiver
//                                        answers {3, token, 0 or 1} to the
//                                        sender's address
#pragma once

#include <string>

#include "host/base/win_types.h"

// Installs the cross-process hooks of the kernel and starts this process's
// listener. Idempotent and thread-safe; every program of the system calls it
// at start (CreateProcess also does). FALSE when the listener socket cannot
// be bound (another process with our pid in this namespace, which cannot
// happen for a live pid); the hooks are installed regardless.
BOOL InstallCrossProcessHost();

// The namespace prefix in force for this process.
std::string HostNamespace();
