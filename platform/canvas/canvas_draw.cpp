// The canvas's drawing state and raster work: drawing brackets, bitmaps and
// their copies, pens, lines, fills, pixels, clipping, and the palette.
#include "host/base/rect_set.h"
#include "host/display/caret.h"
#include "host/display/device_context.h"
#include "host/display/paint.h"
#include "host/display/system_metrics.h"
#include "host/display/window_layout.h"
#include "host/draw/regions.h"
#include "host/kernel/threads.h"
#include "platform/canvas/canvas_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using cnv::BitmapOf;
using cnv::BitmapSlot;
using cnv::CanvasState;
using cnv::Draw;
using cnv::DrawState;
using cnv::Guard;
using cnv::Lock;
using cnv::State;

namespace {

// Lock held: ends the outermost bracket: the pen and font the context had
// come back, the context is released, and the bracket's hold of the lock
// with it. EndPaint's or ReleaseDC's result.
int EndOutermost() {
    DrawState& d = Draw();
    if (d.pen_created) {
        // GDI does not delete a pen that is still selected, so the earlier pen goes back into the
        // context first. The font below follows the same order.
        SelectObject(d.dc, d.pen_replaced);
        DeleteObject(d.pen_last);
        d.pen_created = false;
        d.pen_last = 0;
    }
    if (d.font_created) {
        SelectObject(d.dc, d.font_replaced);
        DeleteObject(d.font_last);
        d.font_created = false;
        d.font_last = 0;
    }
    int result;
    // A context from BeginPaint must end with EndPaint and the same record, one from GetDC with
    // ReleaseDC. The release names bracket_dc because d.dc may have been redirected since the
    // bracket opened.
    if (d.paint) {
        result = EndPaint(d.window, &d.paint_record);
    } else {
        result = ReleaseDC(d.window, d.bracket_dc);
    }
    d.dc = 0;
    d.window = 0;
    d.bracket_dc = 0;
    d.paint = false;
    d.nesting = 0;
    Lock().unlock();  // the hold CnvBeginDraw took
    return result;
}

// Lock held: a brush of `rgb` fills `r` of the current context.
void FillWith(const RECT& r, COLORREF rgb) {
    // FillRect takes the brush as an argument and never leaves it selected, so it can be deleted
    // straight after the fill.
    const HBRUSH brush = CreateSolidBrush(rgb);
    FillRect(Draw().dc, &r, brush);
    DeleteObject(brush);
}

// Lock held: a colour argument of the fills: negative takes the background
// colour number.
bool FillColour(int colour, COLORREF* rgb) {
    // While the background is still 0, a negative colour gives false here and the fill is left
    // out.
    return cnv::Colour(colour < 0 ? Draw().background : colour, rgb);
}

// Lock held: creates and selects the pen of a valid colour number.
void SelectPen(int colour) {
    DrawState& d = Draw();
    // The number is kept even with no context, so CnvPenColour and CnvPushPen see it. No GDI pen
    // exists then, and a later CnvBeginDraw does not select one by itself.
    d.pen = colour;
    if (d.dc == 0) return;
    COLORREF rgb;
    const HPEN pen =
        cnv::Colour(colour, &rgb) ? CreatePen(PS_SOLID, 1, rgb) : CreatePen(PS_NULL, 1, 0);
    if (pen == 0) return;
    const HGDIOBJ replaced = SelectObject(d.dc, pen);
    // Only the first pen of a bracket displaces the context's own pen, which EndOutermost needs
    // back. With pens 11 and then 5, the second call displaces pen 11, which is now out of the
    // context and can be deleted.
    if (!d.pen_created) {
        d.pen_replaced = replaced;
        d.pen_created = true;
    } else {
        DeleteObject(d.pen_last);
    }
    d.pen_last = pen;
}

// (x, y, x + width, y + height); edges past the coordinates' range held
// to it, where they lie beyond every surface still.
RECT BoxOf(int x, int y, int width, int height) {
    // The sums are made in 64 bits: x = 2147483000 with width 1000 gives 2147484000, past an int's
    // range, and is clamped instead of wrapping round.
    return host::ClampedRect(x, y, std::int64_t{x} + width, std::int64_t{y} + height);
}

// The number for none passes this test although it has no RGB; SelectPen turns it into a null pen,
// which draws nothing.
bool ValidColour(int colour) {
    return colour >= 1 && colour <= kCnvColours;
}

// Lock held: the copy of a whole or partial bitmap between two contexts.
void Copy(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy) {
    if (dst == 0 || src == 0) return;
    BitBlt(dst, x, y, width, height, src, sx, sy, SRCCOPY);
}

}  // namespace

namespace cnv {

BitmapSlot* BitmapOf(int n) {
    // A number out of range and a free slot both give null, so callers need one test. The pointer
    // leads into the shared table and is good only while the lock is held and the slot is not
    // freed.
    if (n < 0 || n >= kCnvBitmapSlots) return nullptr;
    BitmapSlot& b = State().bitmaps[n];
    return b.dc != 0 ? &b : nullptr;
}

bool Colour(int number, COLORREF* rgb) {
    // On false *rgb is left untouched, so a caller that ignores the result must set it beforehand.
    if (!ValidColour(number) || number == kCnvNone) return false;
    *rgb = State().palette[number];
    return true;
}

void LoadFixedColours(COLORREF* palette) {
    static constexpr COLORREF kFixed[] = {
        0,         // unused
        0x000000,  // 1 black
        0x808080,  // 2 grey
        0x000080,  // 3 maroon
        0x008080,  // 4 olive
        0x008000,  // 5 green
        0x808000,  // 6 teal
        0x800000,  // 7 navy
        0x800080,  // 8 purple
        0xFFFFFF,  // 9 white
        0xC0C0C0,  // 10 silver
        0x0000FF,  // 11 red
        0x00FFFF,  // 12 yellow
        0x00FF00,  // 13 lime
        0xFFFF00,  // 14 cyan
        0xFF0000,  // 15 blue
        0xFF00FF,  // 16 magenta
        0x000000,  // 17 none
    };
    // The table below covers only entries 0 to 17, so the whole palette is cleared first and the
    // three higher fixed entries are set last.
    std::fill(palette, palette + kCnvColours + 1, 0);
    std::copy(std::begin(kFixed), std::end(kFixed), palette);
    palette[20] = 0xC2C2C2;
    palette[25] = 0xDDCCC9;
    palette[40] = 0xDDCCC9;
}

void ResetDrawing() {
    CanvasState& s = State();
    // The bracket ends before the bitmaps are freed, because its pen and font may be selected in a
    // bitmap's context. An open bracket holds the lock, so one seen here belongs to the calling
    // thread and the unlock inside is valid.
    if (s.draw.nesting > 0 && s.draw.window != 0) EndOutermost();
    for (int n = 0; n < kCnvBitmapSlots; ++n)
        if (s.bitmaps[n].dc != 0) CnvFreeBitmap(n);
    if (s.draw.caret >= 0) DestroyCaret();
    // This drops every recorded handle, so it must come after the bracket, the bitmaps and the
    // caret are gone.
    s.draw = DrawState{};
    s.next_bitmap = 0;
    s.console_caret = 1;
    LoadFixedColours(s.palette);
}

}  // namespace cnv

void CnvBeginDraw(int slot) {
    Guard g(Lock());
    const HWND hwnd = cnv::WindowOf(slot);
    if (hwnd == 0) return;
    DrawState& d = Draw();
    // Only the outermost level takes a context. A nested call for another slot changes d.slot and
    // the depth, while drawing still goes to the first window.
    if (d.nesting == 0) {
        // BeginPaint belongs to the thread that is handling WM_PAINT; a bracket opened by another
        // thread meanwhile uses GetDC.
        const bool paint = d.in_paint && d.paint_thread == GetCurrentThreadId();
        const HDC dc = paint ? BeginPaint(hwnd, &d.paint_record) : GetDC(hwnd);
        if (dc == 0) {
            cnv::Fatal(paint ? "Unable to begin paint" : "Unable to get device context");
            return;
        }
        d.window = hwnd;
        d.dc = dc;
        d.bracket_dc = dc;
        d.paint = paint;
        if (paint) d.paint_taken = true;
        // The guard gives back its own hold on return and this one remains, so other threads wait
        // at their next canvas call. The mutex is owned by a thread, so the same thread must end
        // the bracket.
        Lock().lock();  // held until the outermost CnvEndDraw
    }
    d.slot = slot;
    ++d.nesting;
}

int CnvEndDraw() {
    Guard g(Lock());
    DrawState& d = Draw();
    if (d.nesting == 0) return 0;
    // Inner levels return the depth that is left, for example 2 when three were open; the last one
    // returns the result of EndPaint or ReleaseDC.
    if (d.nesting > 1) return --d.nesting;
    return EndOutermost();
}

int CnvBeginBuffered(int slot) {
    Guard g(Lock());
    const int nesting = Draw().nesting;
    CnvBeginDraw(slot);
    // CnvBeginDraw returns nothing, so an unchanged depth is how its failure shows. On the later
    // -1 results the bracket is open and drawing goes straight to the window, and
    // CnvEndBuffered(-1) still has to close it.
    if (Draw().nesting == nesting) return -1;
    RECT r{};
    if (!GetClientRect(cnv::WindowOf(slot), &r) || r.right < 1 || r.bottom < 1) return -1;
    // The client rectangle starts at 0, so a client area of 640 x 480 gets a bitmap of 641 x 481.
    const int bitmap = CnvNewBitmap(r.right - r.left + 1, r.bottom - r.top + 1);
    if (bitmap >= 0) CnvBeginBitmapTarget(bitmap);
    return bitmap;
}

int CnvEndBuffered(int bitmap) {
    Guard g(Lock());
    if (bitmap >= 0 && BitmapOf(bitmap) != nullptr) {
        // The order matters: CnvPutBitmap copies to the current context, which must be the
        // window's again by then, and the bitmap can be freed only after the copy.
        CnvEndBitmapTarget(bitmap);
        CnvPutBitmap(bitmap, 0, 0);
        CnvFreeBitmap(bitmap);
    }
    return CnvEndDraw();
}

HDC CnvCurrentDC() {
    Guard g(Lock());
    return Draw().dc;
}

void CnvSetCurrentDC(HDC dc) {
    Guard g(Lock());
    // Only the current context changes. The bracket still releases the one it took, and a handle
    // passed in here stays the caller's to release.
    Draw().dc = dc;
}

int CnvCurrentSlot() {
    Guard g(Lock());
    return Draw().slot;
}

int CnvDrawNesting() {
    Guard g(Lock());
    return Draw().nesting;
}

int CnvNewBitmap(int width, int height) {
    Guard g(Lock());
    DrawState& d = Draw();
    if (d.dc == 0 || width < 1 || height < 1 ||
        !cnv::WithinBounds(width, height, kCnvMaxBitmapSide, kCnvMaxBitmapPixels)) {
        return -1;
    }
    // Creating a bitmap makes slot 0 the current one, while an open bracket keeps its window in
    // d.window.
    d.slot = 0;
    // A slot counts as used only once its dc is set, so the failure returns below leave it free.
    const int n = cnv::AllocateBitmapSlot();
    if (n < 0) {
        cnv::Fatal("No bitmap handles");
        return -1;
    }
    // The bitmap is made from the drawing context, not from the new memory context, which starts
    // with a monochrome bitmap and would give a monochrome copy.
    const HBITMAP bitmap = CreateCompatibleBitmap(d.dc, width, height);
    if (bitmap == 0) return -1;
    const HDC dc = CreateCompatibleDC(d.dc);
    if (dc == 0) {
        DeleteObject(bitmap);
        return -1;
    }
    BitmapSlot& b = State().bitmaps[n];
    // The context's first bitmap is kept because CnvFreeBitmap has to select it again before ours
    // can be deleted.
    b.replaced = SelectObject(dc, bitmap);
    b.dc = dc;
    b.bitmap = bitmap;
    b.width = width;
    b.height = height;
    b.saved_dc = 0;
    return n;
}

void CnvFreeBitmap(int n) {
    Guard g(Lock());
    BitmapSlot* b = BitmapOf(n);
    if (b == nullptr) return;
    // Drawing redirected into it goes back where it came from.
    if (Draw().dc == b->dc) Draw().dc = b->saved_dc;
    // A bitmap still selected in a context cannot be deleted, so it is swapped out first. Clearing
    // the slot afterwards frees the number, and a second call for it does nothing.
    SelectObject(b->dc, b->replaced);
    DeleteDC(b->dc);
    DeleteObject(b->bitmap);
    *b = BitmapSlot{};
}

void CnvBeginBitmapTarget(int n) {
    Guard g(Lock());
    if (BitmapSlot* b = BitmapOf(n)) {
        // Each bitmap remembers the context it took over from, so redirections nest: window,
        // bitmap 3, bitmap 7. They must be ended in reverse, 7 and then 3, to get back to the
        // window.
        b->saved_dc = Draw().dc;
        Draw().dc = b->dc;
    }
}

void CnvEndBitmapTarget(int n) {
    Guard g(Lock());
    if (BitmapSlot* b = BitmapOf(n)) Draw().dc = b->saved_dc;
}

void CnvCopyBitmap(int dst, int src, int x, int y) {
    Guard g(Lock());
    BitmapSlot* d = BitmapOf(dst);
    BitmapSlot* s = BitmapOf(src);
    if (d != nullptr && s != nullptr) Copy(d->dc, x, y, s->width, s->height, s->dc, 0, 0);
}

void CnvCopyBitmapRect(int dst, int src, int x, int y, int width, int height, int sx, int sy) {
    Guard g(Lock());
    BitmapSlot* d = BitmapOf(dst);
    BitmapSlot* s = BitmapOf(src);
    if (d != nullptr && s != nullptr) Copy(d->dc, x, y, width, height, s->dc, sx, sy);
}

void CnvPutBitmap(int n, int x, int y) {
    Guard g(Lock());
    if (BitmapSlot* b = BitmapOf(n)) Copy(Draw().dc, x, y, b->width, b->height, b->dc, 0, 0);
}

void CnvPutBitmapRect(int n, int x, int y, int width, int height, int sx, int sy) {
    Guard g(Lock());
    if (BitmapSlot* b = BitmapOf(n)) Copy(Draw().dc, x, y, width, height, b->dc, sx, sy);
}

void CnvGrabBitmap(int n, int x, int y) {
    Guard g(Lock());
    // Here (x, y) is the source point in the current context, and the bitmap is filled from its
    // own corner at its full size.
    if (BitmapSlot* b = BitmapOf(n)) Copy(b->dc, 0, 0, b->width, b->height, Draw().dc, x, y);
}

void CnvGrabBitmapRect(int n, int x, int y, int width, int height, int dx, int dy) {
    Guard g(Lock());
    // The bitmap's point is (dx, dy) and the context's is (x, y), the reverse of the roles in
    // CnvPutBitmapRect.
    if (BitmapSlot* b = BitmapOf(n)) Copy(b->dc, dx, dy, width, height, Draw().dc, x, y);
}

void CnvScrollBitmap(int n, int dx, int dy) {
    Guard g(Lock());
    // Without rectangles the whole bitmap moves. ScrollDC does not clear the strip it uncovers, so
    // the caller has to draw it anew.
    if (BitmapSlot* b = BitmapOf(n)) ScrollDC(b->dc, dx, dy, nullptr, nullptr, 0, nullptr);
}

void CnvScrollRect(int dx, int dy, int left, int top, int right, int bottom) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    if (dc == 0) return;
    // Right and bottom are the last pixels included, while a RECT ends one past them: columns 0 to
    // 9 become 0 and 10. The 64-bit sum keeps the largest int from wrapping.
    const RECT r = host::ClampedRect(left, top, std::int64_t{right} + 1, std::int64_t{bottom} + 1);
    // With one rectangle as both scroll and clip area, pixels pushed over its edge are dropped and
    // nothing outside it changes.
    ScrollDC(dc, dx, dy, &r, &r, 0, nullptr);
}

int CnvBitmapWidth(int n) {
    Guard g(Lock());
    const BitmapSlot* b = BitmapOf(n);
    return b != nullptr ? b->width : 0;
}

int CnvBitmapHeight(int n) {
    Guard g(Lock());
    const BitmapSlot* b = BitmapOf(n);
    return b != nullptr ? b->height : 0;
}

HBITMAP CnvBitmapHandle(int n) {
    Guard g(Lock());
    const BitmapSlot* b = BitmapOf(n);
    return b != nullptr ? b->bitmap : 0;
}

void CnvMoveTo(int x, int y) {
    Guard g(Lock());
    // The position lives in the context, so a change of target between CnvMoveTo and CnvLineTo
    // loses it. LineTo leaves out its end pixel.
    if (Draw().dc != 0) MoveToEx(Draw().dc, x, y, nullptr);
}

void CnvLineTo(int x, int y) {
    Guard g(Lock());
    if (Draw().dc != 0) LineTo(Draw().dc, x, y);
}

void CnvCircle(int x, int y, int radius) {
    Guard g(Lock());
    // Widening before abs matters because the lowest int has no positive counterpart in 32 bits.
    const std::int64_t r = std::abs(std::int64_t{radius});
    // A box past the coordinates' range lies wholly beyond every surface,
    // or is too large to be drawn at all.
    if (Draw().dc == 0 || std::max(std::llabs(x) + r, std::llabs(y) + r) > INT32_MAX) return;
    // Equal start and end points make Arc go all the way round, without filling the inside. Centre
    // (50, 50) and radius 10 give the box 40 to 60, starting at (40, 50).
    Arc(Draw().dc, x - radius, y - radius, x + radius, y + radius, x - radius, y, x - radius, y);
}

void CnvSetPen(int colour) {
    Guard g(Lock());
    if (ValidColour(colour)) SelectPen(colour);
}

void CnvPushPen() {
    Guard g(Lock());
    DrawState& d = Draw();
    // Colour numbers are stacked, not pen handles, so CnvPopPen creates the pen again. A push on a
    // full stack is dropped.
    if (d.pen_depth < cnv::kPenStackDepth) d.pen_stack[d.pen_depth++] = d.pen;
}

void CnvPopPen() {
    Guard g(Lock());
    DrawState& d = Draw();
    if (d.pen_depth == 0) return;
    const int colour = d.pen_stack[--d.pen_depth];
    if (ValidColour(colour)) SelectPen(colour);
}

int CnvPenColour() {
    Guard g(Lock());
    return Draw().pen;
}

void CnvFillRect(int x, int y, int width, int height, int colour) {
    Guard g(Lock());
    COLORREF rgb;
    if (Draw().dc != 0 && FillColour(colour, &rgb)) FillWith(BoxOf(x, y, width, height), rgb);
}

void CnvFillBox(int left, int top, int right, int bottom, int colour) {
    Guard g(Lock());
    COLORREF rgb;
    // FillRect leaves out the right and bottom edges, so these are exclusive, unlike those of
    // CnvClip and CnvScrollRect.
    if (Draw().dc != 0 && FillColour(colour, &rgb)) FillWith(RECT{left, top, right, bottom}, rgb);
}

void CnvFillRectRgb(int x, int y, int width, int height, int rgb) {
    Guard g(Lock());
    if (Draw().dc == 0) return;
    COLORREF colour = static_cast<COLORREF>(rgb);
    // A negative rgb asks for the background colour number, as a negative colour does in the other
    // fills; without a usable background nothing is drawn.
    if (rgb < 0 && !cnv::Colour(Draw().background, &colour)) return;
    FillWith(BoxOf(x, y, width, height), colour);
}

void CnvSetPixel(int x, int y, int colour) {
    Guard g(Lock());
    COLORREF rgb;
    if (Draw().dc != 0 && cnv::Colour(colour, &rgb)) SetPixelV(Draw().dc, x, y, rgb);
}

void CnvSetPixelRgb(int x, int y, int rgb) {
    Guard g(Lock());
    if (Draw().dc != 0 && rgb != kCnvNone) SetPixelV(Draw().dc, x, y, static_cast<COLORREF>(rgb));
}

void CnvSetBackColour(int colour) {
    Guard g(Lock());
    if (colour >= 0 && colour <= kCnvColours) Draw().background = colour;
}

int CnvBackColour() {
    Guard g(Lock());
    return Draw().background;
}

void CnvClip(int left, int top, int right, int bottom, int mode) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    if (dc == 0) return;
    if (mode == 1) {
        SelectClipRgn(dc, 0);
        return;
    }
    // Mode 3 and numbers not listed here replace the clip region; the others combine the rectangle
    // with the present one.
    int combine = RGN_COPY;
    if (mode == 2) combine = RGN_AND;
    if (mode == 4) combine = RGN_DIFF;
    if (mode == 5) combine = RGN_OR;
    if (mode == 6) combine = RGN_XOR;
    const RECT r = host::ClampedRect(left, top, std::int64_t{right} + 1, std::int64_t{bottom} + 1);
    const HRGN region = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    ExtSelectClipRgn(dc, region, combine);
    // ExtSelectClipRgn works with a copy of the region, so this one is still ours to delete.
    DeleteObject(region);
}

void CnvSystemColours() {
    Guard g(Lock());
    // Colour number and system colour index; 20, 25 and 40 stay fixed.
    static constexpr struct {
        int number;
        int index;
    } kLoaded[] = {
        {18, COLOR_BTNSHADOW},
        {19, COLOR_SCROLLBAR},
        {21, COLOR_HIGHLIGHT},
        {22, COLOR_HIGHLIGHTTEXT},
        {23, COLOR_INFOBK},
        {24, COLOR_INFOTEXT},
        {26, COLOR_MENUTEXT},
        {27, COLOR_ACTIVECAPTION},
        {28, COLOR_CAPTIONTEXT},
        {29, COLOR_INACTIVECAPTION},
        {30, COLOR_INACTIVECAPTIONTEXT},
        {31, COLOR_WINDOW},
        {32, COLOR_WINDOWTEXT},
        {33, COLOR_WINDOWFRAME},
        {34, COLOR_ACTIVEBORDER},
        {35, COLOR_INACTIVEBORDER},
        {36, COLOR_3DDKSHADOW},
        {37, COLOR_BTNSHADOW},
        {38, COLOR_BTNHIGHLIGHT},
        {39, COLOR_3DLIGHT},
        {41, COLOR_BTNSHADOW},
        {42, COLOR_3DLIGHT},
        {43, COLOR_BTNTEXT},
    };
    // ResetDrawing clears these entries again, so the system colours must be loaded anew after it.
    // The adjustment below touches only 18 and 19: numbers 37 and 41 share the shadow's index and
    // keep the system's value.
    COLORREF* palette = State().palette;
    for (const auto& c : kLoaded)
        palette[c.number] = GetSysColor(c.index);
    // The shadow and scroll bar take their own shades for the classic greys.
    if (palette[18] == 0x808080) palette[18] = 0x424242;
    if (palette[19] == 0xC0C0C0) palette[19] = 0xDFDFDF;
}

bool CnvColour(int number, COLORREF* rgb) {
    Guard g(Lock());
    return cnv::Colour(number, rgb);
}
