// Device contexts: what draws into a surface, and the drawing calls.
//
// A context draws into one surface: a window's backing surface (GetDC,
// BeginPaint) or the bitmap selected into a memory context
// (CreateCompatibleDC). It carries a pen, a brush, a font, the text and
// background colours, the background mode, the current point, an origin
// (SetViewportOrgEx: logical (0, 0) lands there) and a clip: the paint's
// update region for a context of BeginPaint, cut by the region the caller
// selects (SelectClipRgn, in device coordinates).
//
// Lines leave out their end point; rectangles leave out their right column
// and bottom row. Drawing outside the surface or the clip changes nothing.
// A bad context, object or argument fails with the results the platform
// gives (0 or FALSE) and ERROR_INVALID_HANDLE or ERROR_INVALID_PARAMETER,
// never a crash. Any thread may draw; two threads drawing into one surface
// are serialised by it.
#pragma once

#include "host/draw/gdi_objects.h"

#include <functional>

namespace host {

struct DcObject : GdiObject {
    DcObject() : GdiObject(GdiKind::kDc) {}
    std::mutex mutex;  // guards everything below
    HWND hwnd = 0;     // window contexts: the window
    bool memory = false;
    std::shared_ptr<Surface> surface;
    HBITMAP bitmap = 0;  // memory contexts: the selected bitmap
    HPEN pen = 0;
    HBRUSH brush = 0;
    HFONT font = 0;
    std::shared_ptr<PenObject> pen_object;  // kept alive while selected
    std::shared_ptr<BrushObject> brush_object;
    std::shared_ptr<FontObject> font_object;
    std::shared_ptr<BitmapObject> bitmap_object;
    COLORREF text_colour = RGB(0, 0, 0);
    COLORREF back_colour = RGB(255, 255, 255);
    int back_mode = OPAQUE;
    POINT current{0, 0};
    POINT origin{0, 0};
    bool has_system_clip = false;  // the update region of a paint
    RectSet system_clip;
    bool has_clip = false;  // the caller's clip region
    RectSet clip;
    RectSet effective;  // what is drawn through: surface coordinates

    // Mutex held: recomputes `effective` after a clip change.
    void UpdateClip();
};

// `r` moved by a context's origin, each edge held to LONG's range.
inline RECT MovedRect(const RECT& r, POINT origin) {
    return ClampedRect(std::int64_t{r.left} + origin.x, std::int64_t{r.top} + origin.y,
                       std::int64_t{r.right} + origin.x, std::int64_t{r.bottom} + origin.y);
}

// Runs `draw` with the context's lock and its surface's lock held, then
// marks the surface changed. False (ERROR_INVALID_HANDLE) for a bad context.
bool WithDc(HDC hdc, const std::function<void(DcObject&, Surface&)>& draw);
// Makes a context for a window's surface; `update` (may be null) becomes
// its paint clip. 0 on failure.
HDC MakeWindowDc(HWND hwnd, const std::shared_ptr<Surface>& surface, const RectSet* update);

}  // namespace host

HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// A context for the client area of a window (the whole window surface). 0
// with ERROR_INVALID_WINDOW_HANDLE for a bad window. Release it with
// ReleaseDC, from any thread.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Selects a pen, brush, font or bitmap (memory contexts only) and returns
// the one it replaces; a region becomes the clip (as SelectClipRgn) and the
// result is its kind (SIMPLEREGION, ...). 0 on failure; a bitmap already
// selected into another context fails.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);

COLORREF SetTextColor(HDC hdc, COLORREF colour);  // the previous one, CLR_INVALID on failure
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);  // TRANSPARENT or OPAQUE; the previous one, 0 on failure
int GetBkMode(HDC hdc);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC hdc, POINT* origin);

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
// A line with the pen from the current point to (x, y), without (x, y),
// which becomes the current point.
BOOL LineTo(HDC hdc, int x, int y);
// The part of the ellipse inscribed in (left, top, right, bottom) from the
// ray through (xs, ys) counter-clockwise to the ray through (xe, ye).
BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);  // the colour set, or -1
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID outside the surface or the clip
// Fills the rectangle with a brush (not the selected one); the pen is not used.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Applies a raster operation with the selected brush and no source.
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw,
                int sh, DWORD rop);
inline constexpr int BLACKONWHITE = 1;
inline constexpr int COLORONCOLOR = 3;
int SetStretchBltMode(HDC hdc, int mode);  // nearest pixel always; the previous mode
// Moves the pixels of `scroll` (null: the whole surface) by (dx, dy), only
// inside `clip` (null: `scroll`). `update` (region) and `update_rect`
// receive what the move uncovered; either may be null.
BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
              RECT* update_rect);
// Clipping: a copy of the region becomes (or, for ExtSelectClipRgn with a
// mode, combines into) the clip; a null region removes it. Result: the kind
// of the new clip, or ERROR.
int SelectClipRgn(HDC hdc, HRGN region);
int ExtSelectClipRgn(HDC hdc, HRGN region, int mode);
int GetClipBox(HDC hdc, RECT* box);
int GetDeviceCaps(HDC hdc, int index);

// A bitmap in the context's format (colour for window contexts, and for a
// memory context holding a colour bitmap; monochrome for one holding the
// default 1 x 1 mask, as the platform does).
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);

// Pictures given as device-independent bits (1, 4, 8, 24 or 32 bits a pixel,
// uncompressed, rows padded to 4 bytes). REQUIRES: `bits` holds the rows the
// header describes (host::DibBytes). Bad headers fail with 0.
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int sx, int sy,
                      UINT start_scan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT usage);
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);

namespace host {
// The bytes of pixel rows a header describes, or 0 when the header is bad
// (unsupported format, size out of 1..32767, compression).
std::size_t DibBytes(const BITMAPINFOHEADER& header);
}  // namespace host
