// Window handles. A window handle is a positive 32-bit value that names the
// window across processes and prints in decimal on a command line:
//
//   bits  0-21  the owning process's id (Linux pids stay below 2^22)
//   bits 22-30  the window's serial in that process, 1..511
//   bit  31     always 0
#pragma once

#include "host/base/win_types.h"

namespace host {

// The largest serial, and so the most windows a process has at once.
inline constexpr DWORD kMaxWindowSerial = 511;

HWND MakeWindowHandle(DWORD pid, DWORD serial);
DWORD WindowHandleProcessId(HWND hwnd);
DWORD WindowHandleSerial(HWND hwnd);
// This process's id as window handles carry it.
DWORD OwnWindowProcessId();
// Whether a well-formed handle (bit 31 clear, a serial) names a window of
// another process: those go to the hooks of kernel_hooks.h; anything else
// not ours is simply not a window.
bool IsForeignWindow(HWND hwnd);

}  // namespace host
