// The window table: every window of this process under its handle's
// serial (window_handles.h), for the modules of host/ that send to, place,
// paint, focus and show windows. Internal to host/: the system's code uses
// windows.h and the headers beside it.
//
// Serials are handed out round-robin, skipping live ones, so a destroyed
// window's handle comes back only after about 500 newer windows; until then
// it fails as "not a window".
//
// Everything here is guarded by the kernel lock (kernel_object.h), except
// the pixels of a window's surface, which its own mutex guards.
#pragma once

#include "host/base/rect_set.h"
#include "host/kernel/window_classes.h"
#include "host/kernel/window_handles.h"
#include "host/kernel/window_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class Surface;

// Where and how large CW_USEDEFAULT makes a top-level window, the largest
// side a window may have, and how far from its parent's origin it may lie
// (far beyond any screen, and a thousand nested windows' offsets still add
// up within an int).
inline constexpr int kDefaultX = 50;
inline constexpr int kDefaultY = 50;
inline constexpr int kDefaultWidth = 640;
inline constexpr int kDefaultHeight = 480;
inline constexpr int kMaxWindowSide = 16384;
inline constexpr int kMaxWindowOffset = 1 << 20;

struct Window {
    HWND hwnd = 0;
    DWORD owner = 0;  // thread id
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    std::vector<unsigned char> extra;  // the class's cbWndExtra bytes
    LONG_PTR user_data = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    HMENU menu = 0;   // a child's id; a top-level window's menu bar
    HWND parent = 0;  // a child's parent, a top-level window's owner
    HINSTANCE instance = 0;
    bool visible = false;
    bool destroying = false;
    bool enabled = true;
    bool iconic = false;
    bool zoomed = false;
    RECT rect{0, 0, 0, 0};         // in the parent's client area (screen for top-level)
    RECT normal_rect{0, 0, 0, 0};  // before it was maximised
    std::uint64_t z = 0;           // larger is nearer the top among its siblings
    std::string title;
    std::shared_ptr<Surface> surface;  // the client area's pixels (surface.h)
    RectSet update;                    // what needs painting, client coordinates
    bool erase = false;                // the update wants WM_ERASEBKGND

    bool IsChild() const { return (style & WS_CHILD) != 0; }
};

// Kernel lock held: a live local window, or null.
Window* FindWindowLocked(HWND hwnd);
// Kernel lock held: the owner thread of a live local window, else 0.
DWORD WindowOwnerLocked(HWND hwnd);
// Kernel lock held: every live local window.
std::vector<Window*> AllWindowsLocked();
// Kernel lock held: the window's siblings (itself included), topmost first.
std::vector<Window*> SiblingsTopFirstLocked(const Window& w);
// Kernel lock held: the top-level window a window belongs to (itself for a
// top-level one).
Window* TopLevelLocked(Window* w);
// Kernel lock held: a new z stamp, above every one handed out before.
std::uint64_t NextZLocked();
// Kernel lock held: the screen position of a window's client origin.
POINT ScreenOriginLocked(const Window& w);
// Kernel lock held: visible itself and every parent.
bool VisibleLocked(const Window& w);
// A window's surface, or null for a bad window.
std::shared_ptr<Surface> WindowSurface(HWND hwnd);
// Calls a local window's procedure on the calling thread (kernel lock NOT
// held); 0 with ERROR_INVALID_WINDOW_HANDLE when it is gone.
LRESULT CallLocalWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Kernel lock held: one of the thread's visible windows whose update is not
// empty, for the message queue's WM_PAINT (the hwnd filter as in
// Get/PeekMessage); 0 when none.
HWND WindowNeedingPaintLocked(DWORD tid, HWND filter);

// For the making and ending of windows, kernel lock held: whether every
// serial is in use; a free serial (the table is not full); adding a made
// window under it (may throw bad_alloc); and taking a window out of the
// table (its class counts one window less).
bool WindowTableFullLocked();
DWORD FreeWindowSerialLocked();
void AddWindowLocked(DWORD serial, std::shared_ptr<Window> w);
void EraseWindowLocked(HWND hwnd);

}  // namespace host
