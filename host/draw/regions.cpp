/*
 * Implements region calls over sets of rectangles. An operation copies the rectangles out under
 * the region's own mutex, works on the copies and stores the result back under the mutex again.
 * Two region mutexes are therefore not held together, and CombineRgn may name one region as both
 * source and destination. Calls that return a region kind use ERROR (0) for failure, which an
 * empty region (NULLREGION, 1) cannot be mistaken for.
 */
#include "host/draw/regions.h"

#include "host/draw/gdi_objects.h"
#include "host/kernel/last_error.h"

#include <algorithm>
#include <new>

namespace host {
namespace {

std::shared_ptr<RegionObject> ResolveRegion(HRGN region) {
    return ResolveGdiAs<RegionObject>(region, GdiKind::kRegion);
}

// Accepts opposite corners in either order: (30, 5, 10, 20) becomes left 10, top 5, right 30,
// bottom 20.
RECT Normalised(int left, int top, int right, int bottom) {
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
}

}  // namespace

bool RegionRects(HRGN region, RectSet* out) {
    auto r = ResolveRegion(region);
    if (!r) return false;
    std::lock_guard<std::mutex> lock(r->mutex);
    *out = r->rects;
    return true;
}

bool SetRegionRects(HRGN region, const RectSet& rects) {
    auto r = ResolveRegion(region);
    if (!r) return false;
    std::lock_guard<std::mutex> lock(r->mutex);
    r->rects = rects;
    return true;
}

// RGN_COPY takes a and ignores b. An unknown mode leaves the output untouched.
bool CombineByMode(const RectSet& a, const RectSet& b, int mode, RectSet* out) {
    switch (mode) {
        case RGN_COPY:
            *out = a;
            return true;
        case RGN_AND:
            *out = RectSet::Combine(a, b, RectSet::Op::kAnd);
            return true;
        case RGN_OR:
            *out = RectSet::Combine(a, b, RectSet::Op::kOr);
            return true;
        case RGN_XOR:
            *out = RectSet::Combine(a, b, RectSet::Op::kXor);
            return true;
        case RGN_DIFF:
            *out = RectSet::Combine(a, b, RectSet::Op::kDiff);
            return true;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
    }
}

// Judges by the number of rectangles, so an L shape, which needs at least two, is COMPLEXREGION.
int RegionKindOf(const RectSet& rects) {
    if (rects.Empty()) return NULLREGION;
    return rects.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace host

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    try {
        auto r = std::make_shared<host::RegionObject>();
        // No mutex is needed while the region has no handle.
        r->rects = host::RectSet(host::Normalised(left, top, right, bottom));
        return host::AddGdiObject(r);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    return host::SetRegionRects(region, host::RectSet(host::Normalised(left, top, right, bottom)))
               ? TRUE
               : FALSE;
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    host::RectSet a, b;
    if (!host::RegionRects(src1, &a)) return ERROR;
    // A copy does not look at src2, so it may be 0 or a dead handle.
    if (mode != RGN_COPY && !host::RegionRects(src2, &b)) return ERROR;
    host::RectSet result;
    try {
        if (!host::CombineByMode(a, b, mode, &result)) return ERROR;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return ERROR;
    }
    // The destination must already be a live region, as none is created here. It keeps its old
    // rectangles if an earlier step failed.
    if (!host::SetRegionRects(dst, result)) return ERROR;
    return host::RegionKindOf(result);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    host::RectSet r;
    if (!host::RegionRects(region, &r)) return ERROR;
    r.Offset(dx, dy);
    host::SetRegionRects(region, r);
    return host::RegionKindOf(r);
}

int GetRgnBox(HRGN region, RECT* box) {
    host::RectSet r;
    // A null box fails without setting the last error.
    if (box == nullptr || !host::RegionRects(region, &r)) return ERROR;
    *box = r.Bounds();
    return host::RegionKindOf(r);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    host::RectSet r;
    return host::RegionRects(region, &r) && r.Contains(x, y) ? TRUE : FALSE;
}

// ERROR and FALSE are both 0, so a bad handle reads as unequal; the last error is what ResolveGdi
// sets to show it.
BOOL EqualRgn(HRGN a, HRGN b) {
    host::RectSet ra, rb;
    if (!host::RegionRects(a, &ra) || !host::RegionRects(b, &rb)) return ERROR;
    return ra == rb ? TRUE : FALSE;
}
