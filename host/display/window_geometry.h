// Where windows are and how they stack: placing and restacking, geometry
// and z-order queries, titles and state. Showing, activating and enabling
// are window_layout.h's, which this module's placement serves.
//
// A top-level window's rectangle is in screen coordinates; a child's in its
// parent's client area. There is no frame here: the client area is the
// whole window (the X11 display's window manager draws the frame, outside).
#pragma once

#include "host/draw/gdi_types.h"
#include "host/kernel/window_types.h"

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

// Visible itself and every parent.
BOOL IsWindowVisible(HWND hwnd);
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
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// Whether `child` lies inside `parent` (not counting `parent` itself).
BOOL IsChild(HWND parent, HWND child);

namespace host {

// DefWindowProc's WM_WINDOWPOSCHANGED: WM_MOVE and WM_SIZE for what changed.
void SendMoveAndSize(HWND hwnd, const WINDOWPOS* pos);

// SetWindowPos up to its last steps (window_layout.h): sends
// WM_WINDOWPOSCHANGING, places, restacks, shows or hides the window,
// invalidates what needs painting and sends WM_WINDOWPOSCHANGED, with
// `pos` (its hwnd the window) as the procedure last left it. False with
// ERROR_INVALID_WINDOW_HANDLE for a bad window. `child`: whether it is a
// child window. The activation and the display's notice are the caller's.
bool PlaceWindow(WINDOWPOS* pos, bool* child);

}  // namespace host
