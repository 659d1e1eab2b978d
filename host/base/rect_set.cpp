/*
 * Works out the boolean combination of two banded rectangle lists by a sweep from top to bottom.
 * Combine cuts the plane at the distinct top and bottom edges of both inputs; for each strip
 * SpansAt gathers the columns either input covers, CombineSpans applies the operation to them, and
 * AppendBand stores the result or stretches the band above. The sweep needs its inputs sorted in
 * bands and leaves its output in that same form, which is why equality can be a plain
 * element-by-element comparison.
 */
#include "host/base/rect_set.h"

#include <algorithm>

namespace host {
namespace {

// Half-open column range [left, right) inside one strip.
struct Span {
    LONG left;
    LONG right;
};

// The column spans of `rects` in the band [y0, y1), which lies inside one of
// their bands or outside all; `cursor` walks the bands top to bottom.
void SpansAt(const std::vector<RECT>& rects, std::size_t& cursor, LONG y0, std::vector<Span>& out) {
    out.clear();
    // The cursor never moves back, so calls that share one must pass y0 in rising order. Stopping
    // at the first live rectangle is enough because a whole band ends at the same bottom.
    while (cursor < rects.size() && rects[cursor].bottom <= y0)
        ++cursor;
    for (std::size_t i = cursor; i < rects.size() && rects[i].top <= y0; ++i) {
        if (rects[i].bottom > y0) out.push_back(Span{rects[i].left, rects[i].right});
    }
}

bool Inside(bool a, bool b, RectSet::Op op) {
    switch (op) {
        case RectSet::Op::kAnd:
            return a && b;
        case RectSet::Op::kOr:
            return a || b;
        case RectSet::Op::kXor:
            return a != b;
        case RectSet::Op::kDiff:
            return a && !b;
    }
    return false;
}

void CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, RectSet::Op op,
                  std::vector<Span>& out) {
    out.clear();
    std::vector<LONG> xs;
    xs.reserve((a.size() + b.size()) * 2);
    for (const Span& s : a) {
        xs.push_back(s.left);
        xs.push_back(s.right);
    }
    for (const Span& s : b) {
        xs.push_back(s.left);
        xs.push_back(s.right);
    }
    std::sort(xs.begin(), xs.end());
    // Between two neighbouring distinct edges neither input changes, so testing the left end x
    // settles the whole piece. With a = [0, 10), b = [5, 15) and kXor the edges are 0, 5, 10, 15,
    // and the pieces [0, 5) and [10, 15) are kept.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::size_t ia = 0, ib = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        const LONG x = xs[i];
        while (ia < a.size() && a[ia].right <= x)
            ++ia;
        while (ib < b.size() && b[ib].right <= x)
            ++ib;
        const bool in_a = ia < a.size() && a[ia].left <= x;
        const bool in_b = ib < b.size() && b[ib].left <= x;
        if (!Inside(in_a, in_b, op)) continue;
        // Abutting pieces are joined so that spans never touch: kOr on a = [0, 10) and b = [5, 15)
        // grows one span to [0, 15) instead of leaving three.
        if (!out.empty() && out.back().right == x) {
            out.back().right = xs[i + 1];
        } else {
            out.push_back(Span{x, xs[i + 1]});
        }
    }
}

// Appends one band, merging it into the band above when that one ends where
// it starts and holds the same spans.
void AppendBand(std::vector<RECT>& rects, std::size_t& last_band, LONG y0, LONG y1,
                const std::vector<Span>& spans) {
    // An empty strip leaves last_band alone; the gap it makes fails the bottom == y0 test for the
    // next band, so areas on either side of it are not merged.
    if (spans.empty()) return;
    const std::size_t prev = last_band;
    const std::size_t prev_count = rects.size() - prev;
    if (prev < rects.size() && rects[prev].bottom == y0 && prev_count == spans.size()) {
        bool same = true;
        for (std::size_t i = 0; i < spans.size() && same; ++i) {
            same = rects[prev + i].left == spans[i].left && rects[prev + i].right == spans[i].right;
        }
        if (same) {
            for (std::size_t i = prev; i < rects.size(); ++i)
                rects[i].bottom = y1;
            return;
        }
    }
    last_band = rects.size();
    for (const Span& s : spans)
        rects.push_back(RECT{s.left, y0, s.right, y1});
}

}  // namespace

RectSet::RectSet(const RECT& r) {
    if (!RectEmpty(r)) rects_.push_back(r);
}

// Stacked inputs {0, 0, 10, 10} and {0, 10, 10, 20} under kOr give the edges 0, 10, 20; the second
// strip has the same span as the first, so the result is the single rectangle {0, 0, 10, 20}.
RectSet RectSet::Combine(const RectSet& a, const RectSet& b, Op op) {
    std::vector<LONG> ys;
    ys.reserve((a.rects_.size() + b.rects_.size()) * 2);
    for (const RECT& r : a.rects_) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    for (const RECT& r : b.rects_) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    RectSet out;
    std::size_t ca = 0, cb = 0, last_band = 0;
    std::vector<Span> sa, sb, sc;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        SpansAt(a.rects_, ca, ys[i], sa);
        SpansAt(b.rects_, cb, ys[i], sb);
        CombineSpans(sa, sb, op, sc);
        AppendBand(out.rects_, last_band, ys[i], ys[i + 1], sc);
    }
    return out;
}

RECT RectSet::Bounds() const {
    if (rects_.empty()) return RECT{0, 0, 0, 0};
    // The top needs no update in the loop: the list is sorted by top, so the first rectangle
    // already has the smallest.
    RECT b = rects_.front();
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool RectSet::Contains(int x, int y) const {
    for (const RECT& r : rects_) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    }
    return false;
}

void RectSet::Offset(int dx, int dy) {
    for (RECT& r : rects_) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

RectSet RectSet::Clipped(const RECT& clip) const {
    // One rectangle cut by another is at most one rectangle, so no sweep is needed; a miss comes
    // back as {0, 0, 0, 0}, which the constructor turns into the empty set.
    if (rects_.size() == 1) return RectSet(RectIntersection(rects_.front(), clip));
    return Combine(*this, RectSet(clip), Op::kAnd);
}

bool RectSet::operator==(const RectSet& o) const {
    if (rects_.size() != o.rects_.size()) return false;
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const RECT& a = rects_[i];
        const RECT& b = o.rects_[i];
        if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) {
            return false;
        }
    }
    return true;
}

}  // namespace host
