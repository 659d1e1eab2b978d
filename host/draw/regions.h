// Regions: areas made of rectangles, combined by and, or, xor, difference
// and copy, used as clip areas and update areas. A region handle is a
// drawing object (DeleteObject frees it). Results are the area's kind:
// NULLREGION, SIMPLEREGION (one rectangle), COMPLEXREGION, or ERROR for a
// bad handle or combination.
#pragma once

#include "host/base/rect_set.h"
#include "host/draw/gdi_types.h"

// The rectangle (left, top) to (right, bottom), right and bottom excluded;
// an inverted one is put right, an empty one gives an empty region.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// dst := src1 op src2 (RGN_COPY: src1). dst may be one of the sources.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);

namespace host {
// The area a region holds; false for a bad handle.
bool RegionRects(HRGN region, RectSet* out);
// Replaces a region's area; false for a bad handle.
bool SetRegionRects(HRGN region, const RectSet& rects);
// a op b by a region combination mode (RGN_COPY gives a); false with
// ERROR_INVALID_PARAMETER for another mode.
bool CombineByMode(const RectSet& a, const RectSet& b, int mode, RectSet* out);
// The kind of an area.
int RegionKindOf(const RectSet& rects);
}  // namespace host
