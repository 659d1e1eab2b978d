// Where windows are and how they stack: positions and sizes, z-order, show
// and hide, enable and disable, titles, and geometry queries.
//
// A top-level window's rectangle is in screen coordinates; a child's in its
// parent's client area. There is no frame here: the client area is the
// whole window (the X11 display's window manager draws the frame, outside).
//
// The messages, in order (sent):
//   SetWindowPos / MoveWindow: WM_WINDOWPOSCHANGING (the procedure may change
//     the WINDOWPOS), then the change, WM_WINDOWPOSCHANGED (with SWP_NOMOVE
//     and SWP_NOSIZE set for what did not change), whose DefWindowProc sends
//     WM_MOVE and WM_SIZE; then, unless SWP_NOACTIVATE, the activation of
//     focus.h for a top-level window.
//   ShowWindow: WM_SHOWWINDOW when the state changes, then SetWindowPos's
//     messages with SWP_SHOWWINDOW or SWP_HIDEWINDOW; showing activates a
//     top-level window unless the command is SW_SHOWNA, SW_SHOWNOACTIVATE or
//     SW_SHOWMINNOACTIVE; hiding the active window activates the next one.
//   EnableWindow: the focus leaves a window being disabled (WM_KILLFOCUS),
//     then WM_ENABLE when the state changes.
// A change of size invalidates the whole window for CS_HREDRAW/CS_VREDRAW
// classes, else only what it uncovers; showing invalidates all of it.
#pragma once

#include "host/gdi_types.h"
#include "host/windows.h"

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;

inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr HWND HWND_TOPMOST = 0xFFFFFFFFu;  // kept with the top ones here
inline constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFEu;

inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// FALSE with ERROR_INVALID_WINDOW_HANDLE for a bad window (or a bad
// insert-after window). Sizes are clamped to 0..16384 and positions to
// -2^20..2^20 (as CreateWindowEx does).
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// Z-order: first/last/next/previous sibling (next is lower), the owner, the
// topmost child. 0 when there is none.
HWND GetWindow(HWND hwnd, UINT command);
HWND GetTopWindow(HWND hwnd);  // the topmost child (0: the topmost top-level window)
HWND GetParent(HWND hwnd);     // a child's parent or a top-level window's owner
// A top-level window by class and/or title (null matches any); case is
// ignored for the class, not the title.
HWND FindWindow(LPCSTR class_name, LPCSTR title);
BOOL SetWindowText(HWND hwnd, LPCSTR text);
// Copies at most size - 1 characters and a NUL; the length copied.
int GetWindowText(HWND hwnd, char* buffer, int size);
int GetWindowTextLength(HWND hwnd);
// Returns whether it was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// Whether `child` lies inside `parent` (not counting `parent` itself).
BOOL IsChild(HWND parent, HWND child);

namespace host {
// DefWindowProc's WM_WINDOWPOSCHANGED: WM_MOVE and WM_SIZE for what changed.
void SendMoveAndSize(HWND hwnd, const WINDOWPOS* pos);
}  // namespace host
