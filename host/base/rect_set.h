// Areas of pixels as sets of rectangles: the arithmetic behind regions,
// clipping, update areas and scrolling.
//
// A RectSet holds disjoint rectangles in bands: rectangles are sorted by
// top, then left; every rectangle of a band has the same top and bottom;
// no two rectangles of a band touch; two neighbouring bands that hold the
// same columns are merged into one. So equal areas always have equal
// rectangle lists, and an empty set has none. Right and bottom edges are
// exclusive, as in RECT.
#pragma once

#include "host/base/geometry.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace host {

class RectSet {
  public:
    RectSet() = default;
    explicit RectSet(const RECT& r);  // an empty or inverted rectangle gives the empty set

    enum class Op { kAnd, kOr, kXor, kDiff };
    // The set `a op b`.
    static RectSet Combine(const RectSet& a, const RectSet& b, Op op);

    bool Empty() const { return rects_.empty(); }
    const std::vector<RECT>& Rects() const { return rects_; }
    // The smallest rectangle holding the set ({0, 0, 0, 0} when empty).
    RECT Bounds() const;
    bool Contains(int x, int y) const;
    // The set moved by (dx, dy).
    void Offset(int dx, int dy);
    // Intersects the set with one rectangle, cheaper than Combine.
    RectSet Clipped(const RECT& r) const;
    bool operator==(const RectSet& o) const;

  private:
    std::vector<RECT> rects_;
};

// Plain rectangle helpers.
inline bool RectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline RECT RectIntersection(const RECT& a, const RECT& b) {
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (RectEmpty(r)) return RECT{0, 0, 0, 0};
    return r;
}
// A wide coordinate held to LONG's range: one beyond it lies beyond every
// surface either way, so what a rectangle or a short run of text covers of
// a surface stays the same.
inline LONG ClampedCoordinate(std::int64_t v) {
    return static_cast<LONG>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
// A rectangle of wide edges, each held so.
inline RECT ClampedRect(std::int64_t left, std::int64_t top, std::int64_t right,
                        std::int64_t bottom) {
    return RECT{ClampedCoordinate(left), ClampedCoordinate(top), ClampedCoordinate(right),
                ClampedCoordinate(bottom)};
}

}  // namespace host
