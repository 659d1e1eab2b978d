// Messages to windows, from any thread: SendMessage, PostMessage, and
// whether a handle is a window. A window belongs to the thread that created
// it, and its procedure runs only on that thread. Handles of other
// processes' windows go to the hooks of kernel_hooks.h.
#pragma once

#include "host/kernel/window_types.h"

// TRUE for a live window of this process, or (through the hook) of another.
BOOL IsWindow(HWND hwnd);

// Calls the window procedure and returns its result: directly on the owner
// thread; from another thread the message waits in the owner's queue until
// the owner looks at its queue, and the sender serves messages sent to
// itself meanwhile. 0 with ERROR_INVALID_WINDOW_HANDLE for a bad window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to the owner thread's queue, from any thread. hwnd 0 posts a thread
// message to the calling thread. FALSE with ERROR_INVALID_WINDOW_HANDLE for a
// bad window.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
