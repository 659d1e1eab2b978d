// Painting: update regions, WM_PAINT and the paint cycle, and the picture
// of a window with its children.
//
// Every window has a backing surface and an update region (what needs
// painting). A window's thread makes up WM_PAINT for one of its visible
// windows whose update region is not empty when it looks at its queue and
// no posted message waits; before timers (message_queue.h). A new window
// starts all invalid, so UpdateWindow paints even a hidden one into its
// surface (whose picture png_image.h saves).
//
// BeginPaint hands out a context clipped to the update region, validates
// the region (so WM_PAINT stops) and sends WM_ERASEBKGND first when the
// invalidation asked for erasing; EndPaint releases the context.
#pragma once

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/window_classes.h"

#include <cstdint>
#include <string>
#include <vector>

// Adds the rectangle (client coordinates; null: the whole client area) to
// the update region; `erase`: WM_ERASEBKGND before the next paint. Any
// thread. FALSE with ERROR_INVALID_WINDOW_HANDLE for a bad window.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL ValidateRgn(HWND hwnd, HRGN region);
// The update region's bounding box; FALSE (and an empty rect) when it is empty.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// Sends WM_PAINT at once when the update region is not empty. TRUE for a window.
BOOL UpdateWindow(HWND hwnd);

namespace host {

// The background pixel of a window's class (white without a brush), which
// a window's surface starts with and grows with.
std::uint32_t BackgroundPixel(const WindowClass& cls);

// DefWindowProc's WM_ERASEBKGND: fills the context's clip with the class's
// background brush. False when the class has none.
bool EraseBackground(HWND hwnd, HDC hdc);

// What a window shows: its surface with its visible children drawn over it,
// top-down rows of 0x00RRGGBB pixels. False for a bad window.
bool ComposeWindow(HWND hwnd, std::vector<std::uint32_t>* pixels, int* width, int* height);

}  // namespace host
