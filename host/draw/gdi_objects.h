// Drawing objects and their handles: pens, brushes, bitmaps, fonts, regions,
// device contexts, menus and global memory blocks live in typed tables, one
// per GdiKind (HandleKind::kDrawingDc onward, handle_table.h). A handle of the wrong kind, a
// deleted one or one never made fails with ERROR_INVALID_HANDLE; nothing is ever reached through a
// stale handle.
//
// Objects are shared: a device context keeps what is selected into it alive
// even after DeleteObject, so deleting a selected object never leaves a
// context drawing with freed memory. Stock objects are never deleted.
//
// Thread safety: every function here may be called from any thread.
#pragma once

#include "host/base/rect_set.h"
#include "host/draw/gdi_types.h"
#include "host/draw/surface.h"

#include <memory>
#include <mutex>
#include <string>

namespace host {

enum class GdiKind : std::uint8_t {
    kDc = 1,
    kBitmap = 2,
    kPen = 3,
    kBrush = 4,
    kFont = 5,
    kRegion = 6,
    kMenu = 7,
    kGlobal = 8,  // global memory blocks (global_memory.h)
};

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    const GdiKind kind;
    bool stock = false;  // never deleted
};

struct PenObject : GdiObject {
    PenObject(int s, int w, COLORREF c) : GdiObject(GdiKind::kPen), style(s), width(w), colour(c) {}
    int style;
    int width;
    COLORREF colour;
};

struct BrushObject : GdiObject {
    BrushObject(COLORREF c, bool n) : GdiObject(GdiKind::kBrush), colour(c), null(n) {}
    COLORREF colour;
    bool null;  // paints nothing
};

struct BitmapObject : GdiObject {
    explicit BitmapObject(std::shared_ptr<Surface> s)
        : GdiObject(GdiKind::kBitmap), surface(std::move(s)) {}
    std::shared_ptr<Surface> surface;
    HDC selected_into = 0;  // the memory context that holds it; table lock
};

struct FontObject : GdiObject {
    explicit FontObject(const LOGFONT& f) : GdiObject(GdiKind::kFont), font(f) {}
    LOGFONT font;
    int stock_id = -1;  // the stock font it is, or -1
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(GdiKind::kRegion) {}
    std::mutex mutex;  // guards rects
    RectSet rects;
};

// Adds an object to the table of its kind; 0 with ERROR_NOT_ENOUGH_MEMORY
// when that table is full.
HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object);
// The live object of `kind` a handle names, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<GdiObject> ResolveGdi(HGDIOBJ handle, GdiKind kind);
template <class T>
std::shared_ptr<T> ResolveGdiAs(HGDIOBJ handle, GdiKind kind) {
    return std::static_pointer_cast<T>(ResolveGdi(handle, kind));
}
// The GdiKind a handle claims by its table (0 when it claims none); whether
// it is live is another matter.
int GdiKindOf(HGDIOBJ handle);
// Frees the handle (the object lives on while others hold it). False when
// it was not live.
bool RemoveGdiObject(HGDIOBJ handle);
// The lock of the table; held briefly around bitmap selection.
std::unique_lock<std::mutex> LockGdi();

// A brush's colour: brushes made here, or a system colour brush (index + 1,
// 1..31). False for a null brush or a bad handle.
bool BrushColour(HBRUSH brush, COLORREF* colour);
// The 1 x 1 monochrome bitmap every memory context starts with.
HBITMAP DefaultBitmap();

}  // namespace host

HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
// The stock objects of gdi_types.h; 0 with ERROR_INVALID_PARAMETER for
// others.
HGDIOBJ GetStockObject(int index);
// Deletes a pen, brush, font, bitmap or region. TRUE for a stock object
// (which stays). FALSE with ERROR_INVALID_HANDLE for anything else, and for
// a bitmap selected into a context (as the platform refuses it).
BOOL DeleteObject(HGDIOBJ object);
// OBJ_* of a live handle, 0 otherwise.
DWORD GetObjectType(HGDIOBJ object);
// Fills a BITMAP (bitmaps), LOGFONT (fonts); returns the bytes written, 0
// when the buffer is too small or the handle is bad.
int GetObject(HGDIOBJ object, int size, void* out);

// A width x height bitmap. Only 1 plane of 1 bit (a mask) or 32 bits are
// made; `bits` (may be null) gives a mask's rows, each padded to 16 bits,
// 1 = white. 0 with ERROR_INVALID_PARAMETER for other formats or sizes
// outside 1..32767.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
