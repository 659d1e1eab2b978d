/*
 * Keeps track of which parts of a window need painting, runs the paint cycle over that record, and
 * flattens a window and its children into one picture. The invalidate and validate calls all end
 * in ChangeUpdate, which edits the window's update region and erase flag; BeginPaint takes both
 * away again and turns them into a clipped context. This state is shared between threads, so it is
 * touched under the kernel lock, which is released before a message is sent or pixels are copied.
 * A paint handler calls BeginPaint, draws, then hands the same PAINTSTRUCT to EndPaint.
 */
#include "host/display/paint.h"

#include "host/display/device_context.h"
#include "host/draw/regions.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/thread_state.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_table.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// Changes a window's update region; wakes its thread when paint became due.
bool ChangeUpdate(HWND hwnd, const RectSet* area, bool add, bool erase) {
    auto lock = LockKernel();
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The window's rectangle moved to a zero origin: {100, 50, 300, 200} gives {0, 0, 200, 150}.
    // Clipping to it keeps the update region inside the window, so an area wholly outside adds
    // nothing and wakes nobody.
    const RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    const RectSet part = area == nullptr ? RectSet(client) : area->Clipped(client);
    if (add) {
        if (part.Empty()) return true;
        w->update = RectSet::Combine(w->update, part, RectSet::Op::kOr);
        // Erasing stays due once asked for: a later invalidation without it must not cancel an
        // earlier one that BeginPaint has yet to serve.
        w->erase = w->erase || erase;
        if (ThreadState* owner = FindThreadStateLocked(w->owner);
            owner != nullptr && owner->queue) {
            // The bit is set before the notify, so the woken thread finds the paint work when it
            // looks at its queue.
            owner->queue->new_bits |= QS_PAINT;
            owner->wait.cv.notify_all();
        }
    } else {
        w->update = RectSet::Combine(w->update, part, RectSet::Op::kDiff);
        // Validating a part keeps the erase flag for what is left; the flag goes only with the
        // last of the region.
        if (w->update.Empty()) w->erase = false;
    }
    return true;
}

// Holds the surface by shared pointer, so the pixels stay valid after the kernel lock is released,
// even if the window goes away meanwhile.
struct Layer {
    std::shared_ptr<Surface> surface;
    POINT at;   // where its client origin lies in the picture
    RECT clip;  // the part of the picture it may cover
};

// Kernel lock held: the window's visible children, bottom first, each
// followed by its own children.
void CollectLayersLocked(const Window& parent, POINT at, RECT clip, std::vector<Layer>& out) {
    std::vector<Window*> kids;
    for (Window* w : AllWindowsLocked()) {
        // A hidden or dying child is left out with its whole subtree, since the walk does not
        // descend into it.
        if (w->IsChild() && w->parent == parent.hwnd && w->visible && !w->destroying) {
            kids.push_back(w);
        }
    }
    std::sort(kids.begin(), kids.end(),
              [](const Window* a, const Window* b) { return a->z < b->z; });
    for (Window* k : kids) {
        // Child rectangles are relative to their parent, so origins add up on the way down while
        // the clip shrinks. With a child at {10, 20, 110, 70}, its own child at {90, 0, 140, 30}
        // starts at (100, 20) and its box {100, 20, 150, 50} is cut to {100, 20, 110, 50}.
        const POINT origin{at.x + k->rect.left, at.y + k->rect.top};
        const RECT box = RectIntersection(
            clip, RECT{origin.x, origin.y, origin.x + (k->rect.right - k->rect.left),
                       origin.y + (k->rect.bottom - k->rect.top)});
        if (RectEmpty(box)) continue;
        out.push_back(Layer{k->surface, origin, box});
        CollectLayersLocked(*k, origin, box, out);
    }
}

}  // namespace

std::uint32_t BackgroundPixel(const WindowClass& cls) {
    COLORREF colour = RGB(255, 255, 255);
    if (cls.background != 0) BrushColour(cls.background, &colour);
    return PixelFromColour(colour);
}

bool EraseBackground(HWND hwnd, HDC hdc) {
    HBRUSH brush;
    {
        // Only the brush handle is read under the lock; the drawing calls below run without it.
        auto lock = LockKernel();
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr || w->cls->background == 0) return false;
        brush = w->cls->background;
    }
    RECT box;
    if (GetClipBox(hdc, &box) == ERROR) return false;
    return FillRect(hdc, &box, brush) != 0;
}

bool ComposeWindow(HWND hwnd, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    std::vector<Layer> layers;
    {
        auto lock = LockKernel();
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // The window itself must come first. Its empty clip is not used: it is copied whole below,
        // and clipping starts with layer 1.
        layers.push_back(Layer{w->surface, POINT{0, 0}, RECT{0, 0, 0, 0}});
        CollectLayersLocked(*w, POINT{0, 0}, RECT{0, 0, host::kMaxWindowSide, host::kMaxWindowSide},
                            layers);
    }
    {
        // Surfaces are locked one at a time, after the kernel lock is gone. The picture's size is
        // read from the surface under its own lock, so it matches the rows copied.
        const Surface& top = *layers.front().surface;
        std::lock_guard<std::mutex> lock(top.Mutex());
        *width = top.Width();
        *height = top.Height();
        pixels->resize(static_cast<std::size_t>(*width) * *height);
        for (int y = 0; y < *height; ++y)
            std::memcpy(pixels->data() + static_cast<std::size_t>(y) * *width, top.Row(y),
                        static_cast<std::size_t>(*width) * 4);
    }
    for (std::size_t i = 1; i < layers.size(); ++i) {
        const Layer& l = layers[i];
        const Surface& s = *l.surface;
        std::lock_guard<std::mutex> lock(s.Mutex());
        // The child's surface size is one of the limits because it need not equal the rectangle
        // collected earlier; without it the copy could run past a row. For a child at x = -5 the
        // box starts at 0, so copying begins at its column 0 - (-5) = 5.
        const RECT box =
            RectIntersection(RectIntersection(l.clip, RECT{0, 0, *width, *height}),
                             RECT{l.at.x, l.at.y, l.at.x + s.Width(), l.at.y + s.Height()});
        for (int y = box.top; y < box.bottom; ++y)
            std::memcpy(pixels->data() + static_cast<std::size_t>(y) * *width + box.left,
                        s.Row(y - l.at.y) + (box.left - l.at.x),
                        static_cast<std::size_t>(box.right - box.left) * 4);
    }
    return true;
}

}  // namespace host

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (rect == nullptr)
        return host::ChangeUpdate(hwnd, nullptr, true, erase != FALSE) ? TRUE : FALSE;
    const host::RectSet area(*rect);
    return host::ChangeUpdate(hwnd, &area, true, erase != FALSE) ? TRUE : FALSE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    if (region == 0) return InvalidateRect(hwnd, nullptr, erase);
    host::RectSet area;
    // A region that cannot be read leaves the update region as it was.
    if (!host::RegionRects(region, &area)) return FALSE;
    return host::ChangeUpdate(hwnd, &area, true, erase != FALSE) ? TRUE : FALSE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    if (rect == nullptr) return host::ChangeUpdate(hwnd, nullptr, false, false) ? TRUE : FALSE;
    const host::RectSet area(*rect);
    return host::ChangeUpdate(hwnd, &area, false, false) ? TRUE : FALSE;
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
    if (region == 0) return ValidateRect(hwnd, nullptr);
    host::RectSet area;
    if (!host::RegionRects(region, &area)) return FALSE;
    return host::ChangeUpdate(hwnd, &area, false, false) ? TRUE : FALSE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only looks: unlike BeginPaint, this leaves the region in place, so the window still counts
    // as needing paint.
    if (rect != nullptr) *rect = w->update.Bounds();
    return w->update.Empty() ? FALSE : TRUE;
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL) {
    host::RectSet update;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return ERROR;
        }
        update = w->update;
    }
    if (!host::SetRegionRects(region, update)) return ERROR;
    return host::RegionKindOf(update);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    host::RectSet update;
    bool erase;
    std::shared_ptr<host::Surface> surface;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The region is taken before anything is drawn, so an invalidation that arrives during
        // painting lands in the fresh, empty region and leads to another WM_PAINT instead of being
        // lost.
        update = std::move(w->update);
        w->update = host::RectSet();
        erase = w->erase;
        w->erase = false;
        surface = w->surface;
    }
    HDC hdc = host::MakeWindowDc(hwnd, surface, &update);
    if (hdc == 0) return 0;
    BOOL erased = FALSE;
    // Sent without the kernel lock, because the window procedure may call functions here that take
    // it. The context already exists, as the handler draws the background through it.
    if (erase && !update.Empty())
        erased = SendMessage(hwnd, WM_ERASEBKGND, hdc, 0) != 0 ? TRUE : FALSE;
    *paint = PAINTSTRUCT{};
    paint->hdc = hdc;
    // Tells the painter to erase the background itself: TRUE when erasing was due and no
    // WM_ERASEBKGND handler returned nonzero.
    paint->fErase = erase && !erased ? TRUE : FALSE;
    paint->rcPaint = update.Bounds();
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    return ReleaseDC(hwnd, paint->hdc) != 0 ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    bool due;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        due = !w->update.Empty();
    }
    // The region is not cleared here; that is left to the BeginPaint call in the window's WM_PAINT
    // handler.
    if (due) SendMessage(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}
