// Moving windows with their activation, showing and hiding, enabling and
// disabling. Where windows are and the queries about it are
// window_geometry.h's, which this header brings.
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

#include "host/base/show_commands.h"
#include "host/display/window_geometry.h"
#include "host/draw/gdi_types.h"
#include "host/kernel/window_types.h"

// FALSE with ERROR_INVALID_WINDOW_HANDLE for a bad window (or a bad
// insert-after window). Sizes are clamped to 0..16384 and positions to
// -2^20..2^20 (as CreateWindowEx does).
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);

// Shows (any command but SW_HIDE) or hides; sends WM_SHOWWINDOW when the
// state changes, then the placement and activation messages above. Returns
// whether it was visible before.
BOOL ShowWindow(HWND hwnd, int command);
// Returns whether it was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
