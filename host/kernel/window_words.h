// What a window holds, read and set by handle: its window words and the
// thread that owns it.
#pragma once

#include "host/kernel/window_types.h"

// Window words. 0 with host::kErrorInvalidIndex for an index outside the
// window's extra bytes or unknown; 0 with ERROR_INVALID_WINDOW_HANDLE for a
// bad window. Set returns the previous value. GWL_WNDPROC needs the Ptr forms.
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

// The owner thread's id (and, when pid is not null, our process id); 0 for
// a window that is not one of ours.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid);
