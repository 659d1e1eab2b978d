// Windows of this process: their making and ending, and the default
// processing of their messages. This header brings the rest of a window's
// calls with it: classes (window_classes.h), messages (window_messages.h),
// window words (window_words.h), placing and showing (window_layout.h) and
// painting (paint.h).
//
// A window belongs to the thread that created it: its procedure runs only on
// that thread. Windows of a thread that ends are forgotten without messages.
// Its handle is unique across processes (window_handles.h).
#pragma once

#include "host/base/geometry.h"
#include "host/base/show_commands.h"
#include "host/base/win_types.h"
#include "host/display/paint.h"
#include "host/display/window_layout.h"
#include "host/kernel/window_classes.h"
#include "host/kernel/window_handles.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_types.h"
#include "host/kernel/window_words.h"

#include <cstdint>

// Creates a window owned by the calling thread (which gets a message queue),
// then sends WM_NCCREATE and WM_CREATE with a CREATESTRUCT carrying `param`.
// WM_NCCREATE returning FALSE or WM_CREATE returning -1 destroys it and
// gives 0. 0 with ERROR_CANNOT_FIND_WND_CLASS for an unknown class,
// ERROR_INVALID_WINDOW_HANDLE for a bad parent, ERROR_NOT_ENOUGH_MEMORY when
// all 511 serials are in use. WS_VISIBLE makes it visible. Sizes are
// clamped to 0..16384 and positions to -2^20..2^20.
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param);
inline HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                         int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return CreateWindowEx(0, class_name, title, style, x, y, width, height, parent, menu, instance,
                          param);
}

// Owner thread only (else FALSE, ERROR_ACCESS_DENIED): kills the window's
// timers, sends WM_DESTROY, destroys its child windows, sends WM_NCDESTROY;
// from then on the handle is not a window.
BOOL DestroyWindow(HWND hwnd);
// Default processing: WM_NCCREATE, WM_NCACTIVATE and WM_QUERYENDSESSION give
// TRUE; WM_CLOSE destroys the window; WM_PAINT validates (BeginPaint and
// EndPaint); WM_ERASEBKGND fills with the class brush; WM_ACTIVATE focuses
// the window being activated; WM_MOUSEACTIVATE gives MA_ACTIVATE;
// WM_SETCURSOR sets the class cursor; WM_WINDOWPOSCHANGED sends WM_MOVE and
// WM_SIZE; WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE; WM_SETTEXT and WM_GETTEXT
// set and read the title; everything else gives 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
