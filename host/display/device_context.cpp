/*
 * Implements device contexts and the drawing done through them, from lines and fills to copies and
 * DIB pictures. A drawing call turns its handle into a shared DcObject, locks the context and then
 * its surface, adds the viewport origin to the caller's coordinates, draws within the effective
 * clip, and reports the window as drawn once the locks are released. Drawing on one context goes
 * through WithDc, copying between two through Blit and TwoDcLock, and plain attributes through
 * DcField, which locks the context alone. The context's mutex comes before the surface's mutex or
 * the GDI lock, and new code must keep that order.
 */
#include "host/display/device_context.h"

#include "host/display/display.h"
#include "host/draw/regions.h"
#include "host/kernel/last_error.h"
#include "host/kernel/window_table.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace host {
namespace {

// What "no clip" means: wider than any surface.
constexpr RECT kEverywhere{INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4};

// The shared pointer keeps the context alive for the caller even when another thread deletes the
// handle meanwhile.
std::shared_ptr<DcObject> ResolveDc(HDC hdc) {
    return ResolveGdiAs<DcObject>(hdc, GdiKind::kDc);
}

// Locks two contexts and their surfaces (one surface once), in an order
// that cannot deadlock with any other drawing call.
struct TwoDcLock {
    // Unneeded locks stay empty: a context copied onto itself uses only `a` and `sa`. Members are
    // destroyed in reverse, so surfaces are released before contexts.
    std::unique_lock<std::mutex> a, b, sa, sb;
    TwoDcLock(DcObject& dst, DcObject& src) {
        // One thread may not lock a std::mutex twice, so a context that is both source and
        // destination is locked once.
        if (&dst == &src) {
            a = std::unique_lock<std::mutex>(dst.mutex);
        } else {
            a = std::unique_lock<std::mutex>(dst.mutex, std::defer_lock);
            b = std::unique_lock<std::mutex>(src.mutex, std::defer_lock);
            // std::lock backs off when it cannot get both, so a copy from A to B and another from
            // B to A cannot block each other.
            std::lock(a, b);
        }
        // Compared only now because SelectObject replaces `surface` under the context's mutex. Two
        // different contexts may still draw on the same surface.
        if (dst.surface == src.surface) {
            sa = std::unique_lock<std::mutex>(dst.surface->Mutex());
        } else {
            sa = std::unique_lock<std::mutex>(dst.surface->Mutex(), std::defer_lock);
            sb = std::unique_lock<std::mutex>(src.surface->Mutex(), std::defer_lock);
            std::lock(sa, sb);
        }
    }
};

// Callers must look at `draws` before using the result: the 0 returned for a missing or PS_NULL
// pen is also a possible pixel.
std::uint32_t PenPixel(const DcObject& dc, const Surface& s, bool* draws) {
    *draws = dc.pen_object && dc.pen_object->style != PS_NULL;
    return *draws ? SurfacePixel(s.Mono(), dc.pen_object->colour) : 0;
}

int PenWidth(const DcObject& dc) {
    return dc.pen_object ? dc.pen_object->width : 1;
}

// Leaves `pixel` untouched when it returns false, so callers set it to 0 first.
bool BrushPixel(const DcObject& dc, const Surface& s, std::uint32_t* pixel) {
    if (!dc.brush_object || dc.brush_object->null) return false;
    *pixel = SurfacePixel(s.Mono(), dc.brush_object->colour);
    return true;
}

// Both colours of the destination are used but only the background of the source, so swapping the
// arguments changes the result.
MonoConversion Conversion(const DcObject& dst, const DcObject& src) {
    return MonoConversion{PixelFromColour(dst.text_colour), PixelFromColour(dst.back_colour),
                          PixelFromColour(src.back_colour)};
}

// The operation's truth table sits in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC.
std::uint8_t RopByte(DWORD rop) {
    return static_cast<std::uint8_t>((rop >> 16) & 0xFF);
}

// Memory contexts have no window and are passed over. Called after the mutexes are released, so
// the display never runs inside them.
void NoteDrawn(const DcObject& dc) {
    if (dc.hwnd != 0) CurrentDisplay().WindowDrawn(dc.hwnd);
}

// Decodes DIB rows into a top-down colour surface. False for a bad header.
bool DecodeDib(const BITMAPINFOHEADER& h, const BITMAPINFO* info, const void* bits, UINT start_scan,
               UINT lines, std::shared_ptr<Surface>* out) {
    // Must come first: it limits the width, height and bit depth, on which the arithmetic below
    // relies, including the negation of a negative height.
    const std::size_t bytes = DibBytes(h);
    if (bytes == 0 || bits == nullptr) return false;
    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const int bpp = h.biBitCount;
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes and not 9.
    const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    // A biClrUsed of 0 means the full table: 2, 16 or 256 entries for 1, 4 or 8 bits. Deeper
    // pictures have no table.
    const std::size_t colours = bpp <= 8 ? (h.biClrUsed != 0 ? h.biClrUsed : 1u << bpp) : 0;
    if (bpp <= 8 && (info == nullptr || colours > 256)) return false;
    auto s = std::make_shared<Surface>(width, height, false);
    const auto* src = static_cast<const BYTE*>(bits);
    for (UINT i = 0; i < lines; ++i) {
        const long long dib_row = static_cast<long long>(start_scan) + i;
        // Rows asked for beyond the picture are ignored, which also keeps `y` from going negative.
        if (dib_row >= height) break;
        // Bottom-up pictures keep their last row first.
        const int y =
            h.biHeight > 0 ? static_cast<int>(height - 1 - dib_row) : static_cast<int>(dib_row);
        // Counted from `i` and not `dib_row`, because `bits` begins at the row `start_scan`.
        const BYTE* row = src + static_cast<std::size_t>(i) * stride;
        std::uint32_t* d = s->Row(y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t index = 0;
            switch (bpp) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by
                    // 5.
                    index = (row[x / 8] >> (7 - x % 8)) & 1;
                    break;
                case 4:
                    // The left pixel of each pair is the high half: x = 3 reads the low half of
                    // byte 1.
                    index = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
                    break;
                case 8:
                    index = row[x];
                    break;
                case 24:
                    // Stored as blue, green, red: the bytes 10 20 30 (hex) become 0x302010.
                    d[x] = static_cast<std::uint32_t>(row[x * 3]) |
                           (static_cast<std::uint32_t>(row[x * 3 + 1]) << 8) |
                           (static_cast<std::uint32_t>(row[x * 3 + 2]) << 16);
                    // Goes on to the next x, past the colour table lookup, which direct colours do
                    // not use.
                    continue;
                default:
                    d[x] = static_cast<std::uint32_t>(row[x * 4]) |
                           (static_cast<std::uint32_t>(row[x * 4 + 1]) << 8) |
                           (static_cast<std::uint32_t>(row[x * 4 + 2]) << 16);
                    continue;
            }
            // A short table may not cover every index: with 4 bits and biClrUsed 10, index 12
            // comes out black instead of reading past the table.
            if (index < colours) {
                const RGBQUAD& q = info->bmiColors[index];
                d[x] = (static_cast<std::uint32_t>(q.rgbRed) << 16) |
                       (static_cast<std::uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
            } else {
                d[x] = kBlackPixel;
            }
        }
    }
    *out = std::move(s);
    return true;
}

}  // namespace

// Must run after any change to either clip, since drawing looks only at `effective`. The system
// clip limits the program's clip and stays when that is removed. Surface bounds are not part of
// the result, so selecting another bitmap needs no new call.
void DcObject::UpdateClip() {
    RectSet base = has_system_clip ? system_clip : RectSet(kEverywhere);
    effective = has_clip ? RectSet::Combine(base, clip, RectSet::Op::kAnd) : std::move(base);
}

// False means only that the handle was bad; a `draw` that returns early still counts as done.
// `draw` runs with both mutexes held, so it must not call anything that locks this context or
// surface again, such as SetTextColor on the same handle.
bool WithDc(HDC hdc, const std::function<void(DcObject&, Surface&)>& draw) {
    auto dc = ResolveDc(hdc);
    if (!dc) return false;
    {
        std::lock_guard<std::mutex> lock(dc->mutex);
        // A reference of its own, declared before the lock, so the surface outlives the lock on
        // its mutex.
        std::shared_ptr<Surface> surface = dc->surface;
        std::lock_guard<std::mutex> surface_lock(surface->Mutex());
        draw(*dc, *surface);
        surface->Touch();
    }
    NoteDrawn(*dc);
    return true;
}

// `update` is copied into the system clip, so the caller may drop it afterwards; null leaves
// drawing unrestricted. `bitmap_object` stays empty, which DeleteDC and SelectObject allow for.
HDC MakeWindowDc(HWND hwnd, const std::shared_ptr<Surface>& surface, const RectSet* update) {
    try {
        auto dc = std::make_shared<DcObject>();
        dc->hwnd = hwnd;
        dc->surface = surface;
        dc->pen_object = ResolveGdiAs<PenObject>(GetStockObject(BLACK_PEN), GdiKind::kPen);
        dc->pen = GetStockObject(BLACK_PEN);
        dc->brush_object = ResolveGdiAs<BrushObject>(GetStockObject(WHITE_BRUSH), GdiKind::kBrush);
        dc->brush = GetStockObject(WHITE_BRUSH);
        dc->font_object = ResolveGdiAs<FontObject>(GetStockObject(SYSTEM_FONT), GdiKind::kFont);
        dc->font = GetStockObject(SYSTEM_FONT);
        if (update != nullptr) {
            dc->has_system_clip = true;
            dc->system_clip = *update;
        }
        // Done before the handle exists, so no call can find the context with its clip not yet
        // worked out.
        dc->UpdateClip();
        return AddGdiObject(dc);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Size of the pixel rows alone, without header or colour table; 0 stands for a header that is not
// supported. DecodeDib uses it as its header check.
std::size_t DibBytes(const BITMAPINFOHEADER& h) {
    // Taken in 64 bits because the most negative int has no positive counterpart in an int.
    const std::int64_t height = std::llabs(h.biHeight);
    if (h.biWidth < 1 || h.biWidth > 32767 || height < 1 || height > 32767 || h.biPlanes != 1 ||
        h.biCompression != BI_RGB) {
        return 0;
    }
    const int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
    const std::size_t stride = (static_cast<std::size_t>(h.biWidth) * bpp + 31) / 32 * 4;
    return stride * static_cast<std::size_t>(height);
}

}  // namespace host

// The given context is only checked for being valid, and nothing is copied from it. The new one
// draws on the default bitmap until SelectObject puts another in.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc != 0 && !host::ResolveDc(hdc)) return 0;
    try {
        auto dc = std::make_shared<host::DcObject>();
        dc->memory = true;
        dc->bitmap = host::DefaultBitmap();
        dc->bitmap_object =
            host::ResolveGdiAs<host::BitmapObject>(dc->bitmap, host::GdiKind::kBitmap);
        dc->surface = dc->bitmap_object->surface;
        dc->pen = GetStockObject(BLACK_PEN);
        dc->pen_object = host::ResolveGdiAs<host::PenObject>(dc->pen, host::GdiKind::kPen);
        dc->brush = GetStockObject(WHITE_BRUSH);
        dc->brush_object = host::ResolveGdiAs<host::BrushObject>(dc->brush, host::GdiKind::kBrush);
        dc->font = GetStockObject(SYSTEM_FONT);
        dc->font_object = host::ResolveGdiAs<host::FontObject>(dc->font, host::GdiKind::kFont);
        dc->UpdateClip();
        return host::AddGdiObject(dc);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Frees the bitmap for selection into another context before the handle goes; otherwise
// SelectObject would go on refusing it elsewhere.
BOOL DeleteDC(HDC hdc) {
    auto dc = host::ResolveDc(hdc);
    if (!dc) return FALSE;
    {
        std::lock_guard<std::mutex> lock(dc->mutex);
        if (dc->bitmap_object) {
            auto gdi = host::LockGdi();
            dc->bitmap_object->selected_into = 0;
        }
    }
    host::RemoveGdiObject(hdc);
    return TRUE;
}

// Each call makes a new context with default pen, brush, font and no system clip; nothing set on
// an earlier one carries over.
HDC GetDC(HWND hwnd) {
    std::shared_ptr<host::Surface> surface = host::WindowSurface(hwnd);
    if (!surface) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return host::MakeWindowDc(hwnd, surface, nullptr);
}

int ReleaseDC(HWND, HDC hdc) {
    auto dc = host::ResolveDc(hdc);
    // Memory contexts are refused here and belong to DeleteDC.
    if (!dc || dc->memory) return 0;
    host::RemoveGdiObject(hdc);
    // `dc` still holds the object after its handle is removed, so the window can be read from it.
    host::NoteDrawn(*dc);
    return 1;
}

// Returns the handle replaced, which callers select again to restore the context. The object's
// kind decides which slot is filled, and the context keeps a shared pointer beside the handle so
// drawing needs no lookup.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = host::ResolveDc(hdc);
    if (!dc) return 0;
    const int kind = host::GdiKindOf(object);
    // A region is copied into the clip and not held, so the answer is a region kind instead of an
    // old handle. This comes before the lock below because SelectClipRgn locks the context itself.
    if (kind == static_cast<int>(host::GdiKind::kRegion)) {
        const int r = SelectClipRgn(hdc, object);
        return r == ERROR ? 0 : static_cast<HGDIOBJ>(r);
    }
    if (kind == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Looked up again under its kind, as the handle may have been deleted since GdiKindOf.
    auto o = host::ResolveGdi(object, static_cast<host::GdiKind>(kind));
    if (!o) return 0;
    std::lock_guard<std::mutex> lock(dc->mutex);
    HGDIOBJ old = 0;
    switch (o->kind) {
        case host::GdiKind::kPen:
            old = dc->pen;
            dc->pen = object;
            dc->pen_object = std::static_pointer_cast<host::PenObject>(o);
            return old;
        case host::GdiKind::kBrush:
            old = dc->brush;
            dc->brush = object;
            dc->brush_object = std::static_pointer_cast<host::BrushObject>(o);
            return old;
        case host::GdiKind::kFont:
            old = dc->font;
            dc->font = object;
            dc->font_object = std::static_pointer_cast<host::FontObject>(o);
            return old;
        case host::GdiKind::kBitmap: {
            if (!dc->memory) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            auto bitmap = std::static_pointer_cast<host::BitmapObject>(o);
            // `selected_into` belongs to the bitmap, which other contexts can reach, so this
            // context's mutex alone does not protect it.
            auto gdi = host::LockGdi();
            // A bitmap can be in one context at a time, with two exceptions: stock bitmaps are
            // shared freely, and selecting it again where it already is succeeds.
            if (bitmap->selected_into != 0 && bitmap->selected_into != hdc && !bitmap->stock) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            // Cleared before the new mark is set: when the same bitmap is selected again, the
            // other order would leave it marked as free.
            if (dc->bitmap_object) dc->bitmap_object->selected_into = 0;
            if (!bitmap->stock) bitmap->selected_into = hdc;
            old = dc->bitmap;
            dc->bitmap = object;
            dc->bitmap_object = bitmap;
            // The surface has to follow the bitmap, since drawing uses `surface` and never looks
            // at `bitmap_object`.
            dc->surface = bitmap->surface;
            return old;
        }
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
    }
}

namespace {

// Runs `fn` under the context's mutex and returns its result, or `failure` for a bad handle. The
// surface is neither locked nor marked as changed, so this is for attributes and not for pixels.
template <class T, class Fn>
T DcField(HDC hdc, T failure, Fn fn) {
    auto dc = host::ResolveDc(hdc);
    if (!dc) return failure;
    std::lock_guard<std::mutex> lock(dc->mutex);
    return fn(*dc);
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
    return DcField(hdc, CLR_INVALID, [&](host::DcObject& dc) {
        // The top byte is dropped, so a stored colour can never equal CLR_INVALID and the previous
        // value is never mistaken for a failure.
        return std::exchange(dc.text_colour, colour & 0xFFFFFF);
    });
}

COLORREF GetTextColor(HDC hdc) {
    return DcField(hdc, CLR_INVALID, [](host::DcObject& dc) { return dc.text_colour; });
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    return DcField(hdc, CLR_INVALID, [&](host::DcObject& dc) {
        return std::exchange(dc.back_colour, colour & 0xFFFFFF);
    });
}

COLORREF GetBkColor(HDC hdc) {
    return DcField(hdc, CLR_INVALID, [](host::DcObject& dc) { return dc.back_colour; });
}

int SetBkMode(HDC hdc, int mode) {
    // Only the two known modes are stored; neither is 0, which leaves 0 free to mean failure.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return DcField(hdc, 0, [&](host::DcObject& dc) { return std::exchange(dc.back_mode, mode); });
}

int GetBkMode(HDC hdc) {
    return DcField(hdc, 0, [](host::DcObject& dc) { return dc.back_mode; });
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
    return DcField(hdc, FALSE, [&](host::DcObject& dc) {
        if (previous != nullptr) *previous = dc.origin;
        // Replaces the origin and does not add to it. Points stored by MoveToEx exclude the
        // origin, so a later LineTo starts from the shifted place.
        dc.origin = POINT{x, y};
        return TRUE;
    });
}

BOOL GetViewportOrgEx(HDC hdc, POINT* origin) {
    return DcField(hdc, FALSE, [&](host::DcObject& dc) {
        if (origin != nullptr) *origin = dc.origin;
        return TRUE;
    });
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    return DcField(hdc, FALSE, [&](host::DcObject& dc) {
        if (previous != nullptr) *previous = dc.current;
        dc.current = POINT{x, y};
        return TRUE;
    });
}

BOOL LineTo(HDC hdc, int x, int y) {
    return host::WithDc(hdc,
                        [&](host::DcObject& dc, host::Surface& s) {
                            bool draws;
                            const std::uint32_t pixel = host::PenPixel(dc, s, &draws);
                            if (draws) {
                                // Added in 64 bits, since a coordinate near an int's limit plus
                                // the origin may pass it.
                                const std::int64_t ox = dc.origin.x, oy = dc.origin.y;
                                host::DrawLine(s, dc.effective, dc.current.x + ox,
                                               dc.current.y + oy, x + ox, y + oy, pixel,
                                               host::PenWidth(dc));
                            }
                            // Moves even when the pen draws nothing, so a chain of lines keeps its
                            // path.
                            dc.current = POINT{x, y};
                        })
               ? TRUE
               : FALSE;
}

BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    return host::WithDc(hdc,
                        [&](host::DcObject& dc, host::Surface& s) {
                            bool draws;
                            const std::uint32_t pixel = host::PenPixel(dc, s, &draws);
                            if (!draws) return;
                            const std::int64_t ox = dc.origin.x, oy = dc.origin.y;
                            // The corners may come in any order: left 50 and right 10 give a box
                            // from 10 to 50, and then the origin is added.
                            const std::int64_t l = std::min(left, right) + ox;
                            const std::int64_t t = std::min(top, bottom) + oy;
                            const std::int64_t r = std::max(left, right) + ox;
                            const std::int64_t b = std::max(top, bottom) + oy;
                            const RECT box = host::ClampedRect(l, t, r, b);
                            // A box moved past an int's range lies wholly beyond
                            // every surface: none wider than 2^16 is drawn.
                            if (box.left != l || box.top != t || box.right != r || box.bottom != b)
                                return;
                            host::DrawArc(s, dc.effective, box, xs + ox, ys + oy, xe + ox, ye + oy,
                                          pixel, host::PenWidth(dc));
                        })
               ? TRUE
               : FALSE;
}

// The answer is the colour after conversion for the surface, so on a monochrome one it can differ
// from `colour`. CLR_INVALID remains when the handle is bad, because the drawing function never
// ran.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    COLORREF set = CLR_INVALID;
    host::WithDc(hdc, [&](host::DcObject& dc, host::Surface& s) {
        const std::uint32_t pixel = host::SurfacePixel(s.Mono(), colour);
        host::PutPixel(s, dc.effective, host::ClampedCoordinate(std::int64_t{x} + dc.origin.x),
                       host::ClampedCoordinate(std::int64_t{y} + dc.origin.y), pixel);
        set = host::ColourFromPixel(pixel);
    });
    return set;
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF colour) {
    return SetPixel(hdc, x, y, colour) != CLR_INVALID ? TRUE : FALSE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    COLORREF got = CLR_INVALID;
    host::WithDc(hdc, [&](host::DcObject& dc, host::Surface& s) {
        // The sum is made in 64 bits and then clamped, so a point past an int's range does not
        // wrap round onto the surface.
        const int dx = host::ClampedCoordinate(std::int64_t{x} + dc.origin.x);
        const int dy = host::ClampedCoordinate(std::int64_t{y} + dc.origin.y);
        // Points outside the clip read as CLR_INVALID, like those outside the surface.
        if (!dc.effective.Contains(dx, dy)) return;
        const std::uint32_t p = host::GetPixelAt(s, dx, dy);
        if (p != CLR_INVALID) got = host::ColourFromPixel(p);
    });
    return got;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    COLORREF colour;
    // The brush is turned into a colour before the context is locked. A null rectangle is the one
    // case that sets its error here.
    if (rect == nullptr || !host::BrushColour(brush, &colour)) {
        if (rect == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return host::WithDc(hdc,
                        [&](host::DcObject& dc, host::Surface& s) {
                            host::FillArea(s, dc.effective, host::MovedRect(*rect, dc.origin),
                                           host::SurfacePixel(s.Mono(), colour));
                        })
               ? 1
               : 0;
}

namespace host {
namespace {

// The part of the rectangle at (x, y) of `width` x `height` that lies on
// `s`, and the point of a same-sized source that its corner copies from
// (moved along). Wide in: origins and extents reach past an int; out, all
// of it fits one, and a source point beyond an int's range stays beyond
// every surface. False when none of it lies on `s`.
bool PartOn(const Surface& s, std::int64_t x, std::int64_t y, std::int64_t width,
            std::int64_t height, std::int64_t sx, std::int64_t sy, RECT* part, POINT* source) {
    *part = RectIntersection(ClampedRect(x, y, x + width, y + height), s.Bounds());
    // On a surface 100 wide, x = -5 and width 20 leave columns 0 to 14; with sx = 0 the source
    // then starts at 0 + (0 - (-5)) = 5.
    if (RectEmpty(*part)) return false;
    *source =
        POINT{ClampedCoordinate(sx + (part->left - x)), ClampedCoordinate(sy + (part->top - y))};
    return true;
}

// PatBlt and StretchBlt on wide arguments: a negative extent of BitBlt
// made positive, and an origin added, may pass an int.
BOOL PatternBlit(HDC hdc, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                 DWORD rop) {
    return WithDc(hdc,
                  [&](DcObject& dc, Surface& s) {
                      std::uint32_t pattern = 0;
                      const std::uint8_t code = RopByte(rop);
                      // The high half of the code holds the results with pattern bit 1, the low
                      // half those with 0; equal halves mean the pattern does not matter. 0xF0
                      // needs it, 0x55 does not.
                      const bool uses_pattern = ((code >> 4) & 0xF) != (code & 0xF);
                      // With a null brush, operations that need the pattern draw nothing, while
                      // the others, such as inverting, go ahead. The call still reports success.
                      if (!BrushPixel(dc, s, &pattern) && uses_pattern) return;
                      std::int64_t l = x, t = y, r = x + width, b = y + height;
                      // A negative extent covers the area on the other side: x = 10 and width -4
                      // fill 6 to 10.
                      if (l > r) std::swap(l, r);
                      if (t > b) std::swap(t, b);
                      PatternArea(s, dc.effective,
                                  ClampedRect(l + dc.origin.x, t + dc.origin.y, r + dc.origin.x,
                                              b + dc.origin.y),
                                  code, pattern);
                  })
               ? TRUE
               : FALSE;
}

BOOL Blit(HDC dst, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, HDC src,
          std::int64_t sx, std::int64_t sy, std::int64_t sw, std::int64_t sh, DWORD rop) {
    const std::uint8_t code = RopByte(rop);
    // Compares results that differ only in the source bit. For 0xCC the sides are 0x33 and 0, so
    // the source is used; for 0xF0 both are 0x30, so it is not.
    const bool uses_source = ((code >> 2) & 0x33) != (code & 0x33);
    // Taken before `src` is looked up, so such operations work with a source handle of 0. It also
    // has to precede TwoDcLock, because PatternBlit locks the destination itself.
    if (!uses_source) return PatternBlit(dst, x, y, width, height, rop);
    auto d = ResolveDc(dst);
    auto s = ResolveDc(src);
    if (!d || !s) return FALSE;
    {
        TwoDcLock lock(*d, *s);
        std::uint32_t pattern = 0;
        // The result is ignored on purpose of the flow below: with a null brush the pattern simply
        // stays 0.
        BrushPixel(*d, *d->surface, &pattern);
        const std::int64_t dx = x + d->origin.x, dy = y + d->origin.y;
        const std::int64_t ssx = sx + s->origin.x, ssy = sy + s->origin.y;
        // The source is read only where its own clip allows.
        RECT part;
        POINT from;
        // Equal positive sizes copy pixel for pixel after cutting to the surface. Different sizes,
        // and negative ones, go to StretchArea uncut, since its scaling depends on the full
        // extents.
        if (width == sw && height == sh && width > 0 && height > 0) {
            if (PartOn(*d->surface, dx, dy, width, height, ssx, ssy, &part, &from)) {
                BlitArea(*d->surface, d->effective, part, *s->surface, from.x, from.y, code,
                         pattern, Conversion(*d, *s));
            }
        } else {
            StretchArea(*d->surface, d->effective, dx, dy, width, height, *s->surface, ssx, ssy, sw,
                        sh, code, pattern, Conversion(*d, *s));
        }
        // Done by hand, as this path does not go through WithDc; only the destination has changed.
        d->surface->Touch();
    }
    NoteDrawn(*d);
    return TRUE;
}

}  // namespace
}  // namespace host

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    return host::PatternBlit(hdc, x, y, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw,
                int sh, DWORD rop) {
    return host::Blit(dst, x, y, width, height, src, sx, sy, sw, sh, rop);
}

// Works in 64 bits so that moving a corner or negating an extent cannot overflow an int.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
    std::int64_t l = x, t = y, w = width, h = height, from_x = sx, from_y = sy;
    // The platform normalises a negative extent of a plain copy.
    if (w < 0) {
        // The source moves along with the destination: x = 10, sx = 30, w = -4 become l = 6,
        // from_x = 26, w = 4. The sizes passed on are then equal and positive, which selects the
        // unscaled copy unless one is 0.
        l += w;
        from_x += w;
        w = -w;
    }
    if (h < 0) {
        t += h;
        from_y += h;
        h = -h;
    }
    return host::Blit(dst, l, t, w, h, src, from_x, from_y, w, h, rop);
}

int SetStretchBltMode(HDC hdc, int mode) {
    // The mode is not stored: any positive one is accepted, and the previous mode is reported as
    // COLORONCOLOR each time.
    return host::ResolveDc(hdc) && mode > 0 ? COLORONCOLOR : 0;
}

BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
              RECT* update_rect) {
    host::RectSet uncovered;
    // Read here only to check the handle, so that a bad region fails before any pixel moves;
    // ScrollArea's answer replaces the contents.
    if (update != 0 && !host::RegionRects(update, &uncovered)) return FALSE;
    const bool ok = host::WithDc(hdc, [&](host::DcObject& dc, host::Surface& s) {
        // Rectangles from the caller get the origin added. Without one the whole surface is taken,
        // already in surface coordinates.
        RECT area = scroll != nullptr ? host::MovedRect(*scroll, dc.origin) : s.Bounds();
        if (clip != nullptr) area = host::RectIntersection(area, host::MovedRect(*clip, dc.origin));
        uncovered = host::ScrollArea(s, dc.effective, area, dx, dy);
        // Back to the caller's coordinates, the reverse of the origin added above, for both the
        // rectangle and the region.
        uncovered.Offset(-dc.origin.x, -dc.origin.y);
    });
    if (!ok) return FALSE;
    if (update_rect != nullptr) *update_rect = uncovered.Bounds();
    // Written after WithDc has returned, so no context or surface mutex is held while the region
    // changes.
    if (update != 0) host::SetRegionRects(update, uncovered);
    return TRUE;
}

// Changes the program's clip and never the system clip. The region's rectangles are copied, so
// later changes to the region have no effect here. A region of 0 is valid only with RGN_COPY and
// removes the clip.
int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
    auto dc = host::ResolveDc(hdc);
    if (!dc) return ERROR;
    host::RectSet rects;
    if (region != 0) {
        if (!host::RegionRects(region, &rects)) return ERROR;
    } else if (mode != RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    std::lock_guard<std::mutex> lock(dc->mutex);
    if (region == 0) {
        dc->has_clip = false;
    } else {
        // Without a clip the caller's area is the whole surface.
        const host::RectSet current =
            dc->has_clip ? dc->clip : host::RectSet(dc->surface->Bounds());
        if (mode == RGN_COPY) {
            dc->clip = rects;
        } else if (!host::CombineByMode(current, rects, mode, &dc->clip)) {
            return ERROR;
        }
        dc->has_clip = true;
    }
    // Brings `effective` up to date while the context is still locked, before another thread can
    // draw with the old clip.
    dc->UpdateClip();
    // The kind describes what can be seen, so a clip lying wholly off the surface counts as empty
    // here.
    return host::RegionKindOf(host::RectSet::Combine(
        dc->effective, host::RectSet(dc->surface->Bounds()), host::RectSet::Op::kAnd));
}

int SelectClipRgn(HDC hdc, HRGN region) {
    return ExtSelectClipRgn(hdc, region, RGN_COPY);
}

int GetClipBox(HDC hdc, RECT* box) {
    auto dc = host::ResolveDc(hdc);
    if (!dc || box == nullptr) return ERROR;
    std::lock_guard<std::mutex> lock(dc->mutex);
    host::RectSet visible;
    {
        std::lock_guard<std::mutex> surface_lock(dc->surface->Mutex());
        // `effective` may reach far past the surface, so it is cut to the bounds before its box is
        // taken.
        visible = dc->effective.Clipped(dc->surface->Bounds());
    }
    *box = visible.Bounds();
    // Drawing calls add the origin, so it is taken off here: with an origin of 10, a surface edge
    // at 0 is reported as -10.
    box->left -= dc->origin.x;
    box->right -= dc->origin.x;
    box->top -= dc->origin.y;
    box->bottom -= dc->origin.y;
    return host::RegionKindOf(visible);
}

// Size comes from the display and depth from the context's surface, so a memory context's answer
// depends on the bitmap selected in it. The resolution is a fixed 96.
int GetDeviceCaps(HDC hdc, int index) {
    auto dc = host::ResolveDc(hdc);
    if (!dc) return 0;
    bool mono;
    {
        std::lock_guard<std::mutex> lock(dc->mutex);
        mono = dc->surface->Mono();
    }
    const RECT screen = host::CurrentDisplay().ScreenRect();
    switch (index) {
        case HORZRES:
            return screen.right - screen.left;
        case VERTRES:
            return screen.bottom - screen.top;
        case BITSPIXEL:
            return mono ? 1 : 32;
        case PLANES:
            return 1;
        case NUMCOLORS:
            return -1;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        default:
            return 0;
    }
}

// Takes its depth from the surface selected at the moment: 1 bit when that is monochrome,
// otherwise 32. The context is unlocked before the bitmap is made.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    auto dc = host::ResolveDc(hdc);
    if (!dc) return 0;
    bool mono;
    {
        std::lock_guard<std::mutex> lock(dc->mutex);
        mono = dc->surface->Mono();
    }
    return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

// Decodes the whole picture into a temporary surface before touching the context, so a bad header
// or lack of memory leaves the destination unchanged. On success the result is the picture's full
// height, whatever part was drawn.
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
    if (info == nullptr) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    std::shared_ptr<host::Surface> picture;
    try {
        const auto rows = static_cast<UINT>(std::llabs(h.biHeight));
        if (!host::DecodeDib(h, info, bits, 0, rows, &picture)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // A bottom-up picture counts its source rows from the bottom.
    const std::int64_t top =
        h.biHeight > 0 ? std::int64_t{picture->Height()} - sy - sh : std::int64_t{sy};
    // The decoded surface is top-down, hence `top`: for a bottom-up picture of 100 rows, sy = 10
    // and sh = 20 give 100 - 10 - 20 = 70. The picture is local to this call, so only the
    // destination needs locking.
    const bool ok = host::WithDc(hdc, [&](host::DcObject& dc, host::Surface& s) {
        std::uint32_t pattern = 0;
        host::BrushPixel(dc, s, &pattern);
        // There is no source context here, so the destination's background also fills the place of
        // the source's.
        host::MonoConversion conv{host::PixelFromColour(dc.text_colour),
                                  host::PixelFromColour(dc.back_colour),
                                  host::PixelFromColour(dc.back_colour)};
        host::StretchArea(s, dc.effective, std::int64_t{x} + dc.origin.x,
                          std::int64_t{y} + dc.origin.y, width, height, *picture, sx, top, sw, sh,
                          host::RopByte(rop), pattern, conv);
    });
    return ok ? picture->Height() : 0;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int sx, int sy,
                      UINT start_scan, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    // The extents are unsigned, so a negative number passed by a caller arrives as a huge one and
    // is refused here.
    if (info == nullptr || width > 32767 || height > 32767) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    std::shared_ptr<host::Surface> picture;
    try {
        // `bits` holds only the rows from `start_scan` on, but the surface has the picture's full
        // height, so sy counts within the whole picture.
        if (!host::DecodeDib(h, info, bits, start_scan, lines, &picture)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const std::int64_t top =
        h.biHeight > 0 ? std::int64_t{picture->Height()} - sy - height : std::int64_t{sy};
    const bool ok = host::WithDc(hdc, [&](host::DcObject& dc, host::Surface& s) {
        RECT part;
        POINT from;
        if (host::PartOn(s, std::int64_t{x} + dc.origin.x, std::int64_t{y} + dc.origin.y, width,
                         height, sx, top, &part, &from)) {
            // Always a plain copy, so the pattern is 0 and the context's colours play no part.
            host::BlitArea(s, dc.effective, part, *picture, from.x, from.y, 0xCC, 0,
                           host::MonoConversion{});
        }
    });
    return ok ? static_cast<int>(lines) : 0;
}

// `header` gives the new bitmap's size, while `info`, when present, describes the bits. The bits
// are used only with CBM_INIT; without it the bitmap is returned as created.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT) {
    if (header == nullptr) return 0;
    // Capped so that the value fits an int even for the most negative height; 32768 is already one
    // more than DecodeDib accepts.
    const auto height =
        static_cast<int>(std::min<std::int64_t>(std::llabs(header->biHeight), 32768));
    // Without a context there is no surface to match, so the bitmap is monochrome.
    HBITMAP bitmap = hdc != 0 ? CreateCompatibleBitmap(hdc, header->biWidth, height)
                              : CreateBitmap(header->biWidth, height, 1, 1, nullptr);
    if (bitmap == 0 || (init & CBM_INIT) == 0) return bitmap;
    const BITMAPINFOHEADER& h = info != nullptr ? info->bmiHeader : *header;
    std::shared_ptr<host::Surface> picture;
    bool decoded = false;
    try {
        decoded = host::DecodeDib(h, info, bits, 0, static_cast<UINT>(height), &picture);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    auto b = host::ResolveGdiAs<host::BitmapObject>(bitmap, host::GdiKind::kBitmap);
    if (!decoded || !b) {
        // The bitmap already exists at this point, so it has to be deleted or its handle would be
        // lost to the caller.
        DeleteObject(bitmap);
        if (!decoded) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(b->surface->Mutex());
    // Copied from the top left corner with the bitmap's own bounds as the clip. No context is
    // involved, so the surface is locked directly.
    host::BlitArea(*b->surface, host::RectSet(b->surface->Bounds()), b->surface->Bounds(), *picture,
                   0, 0, 0xCC, 0, host::MonoConversion{});
    return bitmap;
}
