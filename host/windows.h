// Windows of this process: classes, creation and destruction, window
// procedures, sent and posted window messages, window words and visibility.
//
// A window handle is a positive 32-bit value that names the window across
// processes and prints in decimal on a command line:
//
//   bits  0-21  the owning process's id (Linux pids stay below 2^22)
//   bits 22-30  the window's serial in that process, 1..511
//   bit  31     always 0
//
// Serials are handed out round-robin, skipping live ones, so a destroyed
// window's handle comes back only after about 500 newer windows; until then
// it fails as "not a window". Handles whose process id is not ours go to the
// hooks of kernel_hooks.h.
//
// A window belongs to the thread that created it: its procedure runs only on
// that thread. Windows of a thread that ends are forgotten without messages.
#pragma once

#include "host/geometry.h"
#include "host/show_commands.h"
#include "host/win_types.h"

#include <cstdint>

using LPCSTR = const char*;
using LONG_PTR = std::intptr_t;
using HMENU = std::uint32_t;
using HICON = std::uint32_t;
using HCURSOR = std::uint32_t;
using HBRUSH = std::uint32_t;
using WNDPROC = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;  // accepted, not kept
    int cbWndExtra;  // bytes of window words, 0..40000
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;  // compared without regard to ASCII case
};

struct WNDCLASSEX {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
    void* lpCreateParams;  // the last argument of CreateWindow(Ex)
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Extended window styles.
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;  // a tool (palette) window
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Window-word indexes (a non-negative index is a byte offset into the
// class's cbWndExtra bytes).
inline constexpr int GWL_WNDPROC = -4;  // pointer: GetWindowLongPtr/SetWindowLongPtr only
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;
inline constexpr int GWLP_USERDATA = -21;

namespace host {
// The platform's error for a window-word index out of range.
inline constexpr DWORD kErrorInvalidIndex = 1413;
}  // namespace host

// Registers a class; returns a non-zero atom. 0 with
// ERROR_CLASS_ALREADY_EXISTS for a name in use, ERROR_INVALID_PARAMETER for a
// missing name or procedure or a bad cbWndExtra.
ATOM RegisterClass(const WNDCLASS* wc);
ATOM RegisterClassEx(const WNDCLASSEX* wc);
// FALSE with ERROR_CANNOT_FIND_WND_CLASS when unknown, ERROR_ACCESS_DENIED
// while windows of the class exist.
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance);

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
// TRUE for a live window of this process, or (through the hook) of another.
BOOL IsWindow(HWND hwnd);
// Default processing: WM_NCCREATE, WM_NCACTIVATE and WM_QUERYENDSESSION give
// TRUE; WM_CLOSE destroys the window; WM_PAINT validates (BeginPaint and
// EndPaint); WM_ERASEBKGND fills with the class brush; WM_ACTIVATE focuses
// the window being activated; WM_MOUSEACTIVATE gives MA_ACTIVATE;
// WM_SETCURSOR sets the class cursor; WM_WINDOWPOSCHANGED sends WM_MOVE and
// WM_SIZE; WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE; WM_SETTEXT and WM_GETTEXT
// set and read the title; everything else gives 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Calls the window procedure and returns its result: directly on the owner
// thread; from another thread the message waits in the owner's queue until
// the owner looks at its queue, and the sender serves messages sent to
// itself meanwhile. 0 with ERROR_INVALID_WINDOW_HANDLE for a bad window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to the owner thread's queue, from any thread. hwnd 0 posts a thread
// message to the calling thread. FALSE with ERROR_INVALID_WINDOW_HANDLE for a
// bad window.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Window words. 0 with host::kErrorInvalidIndex for an index outside the
// window's extra bytes or unknown; 0 with ERROR_INVALID_WINDOW_HANDLE for a
// bad window. Set returns the previous value. GWL_WNDPROC needs the Ptr forms.
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

// Shows (any command but SW_HIDE) or hides; sends WM_SHOWWINDOW when the
// state changes, then the placement and activation messages of
// window_layout.h. Returns whether it was visible before.
BOOL ShowWindow(HWND hwnd, int command);
// Sends WM_PAINT at once when the window's update region is not empty
// (paint.h); TRUE for a window.
BOOL UpdateWindow(HWND hwnd);
// Visible itself and every parent.
BOOL IsWindowVisible(HWND hwnd);
// The owner thread's id (and, when pid is not null, our process id); 0 for
// a window that is not one of ours.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid);

namespace host {

// Window handle packing (see the table above).
HWND MakeWindowHandle(DWORD pid, DWORD serial);
DWORD WindowHandleProcessId(HWND hwnd);
// This process's id as window handles carry it.
DWORD OwnWindowProcessId();

// Kernel lock held: the owner thread of a live local window, else 0.
DWORD WindowOwnerLocked(HWND hwnd);
// Calls a local window's procedure on the calling thread (kernel lock NOT
// held); 0 with ERROR_INVALID_WINDOW_HANDLE when it is gone.
LRESULT CallLocalWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Kernel lock held: drops the windows of a thread that ends (no messages).
void ForgetThreadWindowsLocked(DWORD tid);

}  // namespace host
