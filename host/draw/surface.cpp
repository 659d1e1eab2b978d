/*
 * Software drawing on 32-bit pixel surfaces: fills, raster operations, lines, arcs, blits,
 * stretches, scrolling and coverage blending. Area work runs through ForEachClipped, which hands
 * each routine rectangles already cut to the clip and the surface, so the row loops index pixels
 * without further tests. Lines and arcs instead place a pen with Stamp, which ends in PutPixel or
 * FillArea, and scrolling is a blit of a surface onto itself. Coordinates are widened to 64 bits
 * and narrowed again after clipping. Resize records its change with Touch; the drawing routines do
 * not, and none of the code here takes the surface's mutex.
 */
#include "host/draw/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {
namespace {

// The clip's rectangles that meet `r`, each cut to it and to the surface.
template <class Fn>
void ForEachClipped(const Surface& s, const RectSet& clip, const RECT& r, Fn fn) {
    // Cutting to the surface first keeps rows and columns in range even when the clip reaches past
    // it; the callbacks take pointers from Row without checking.
    const RECT area = RectIntersection(r, s.Bounds());
    if (RectEmpty(area)) return;
    for (const RECT& c : clip.Rects()) {
        if (c.top >= area.bottom) break;  // bands are sorted by top
        const RECT part = RectIntersection(c, area);
        if (!RectEmpty(part)) fn(part);
    }
}

// Converts one pixel when exactly one side is monochrome and passes it through otherwise. From a
// mask, any non-zero pixel counts as 1. To a mask, the match with source_back is exact, so a
// colour one shade off becomes black.
std::uint32_t ConvertPixel(bool src_mono, bool dst_mono, std::uint32_t p, const MonoConversion& c) {
    if (src_mono == dst_mono) return p;
    if (src_mono) return p != 0 ? c.back : c.text;
    return p == c.source_back ? kWhitePixel : kBlackPixel;
}

// Combines a row of n source pixels into d. The common operations have their own loops that give
// the same result as ApplyRop3 for that byte, without its eight-term loop per pixel. d and src
// must not overlap, because the copy case uses memcpy; BlitArea meets this by reading from a
// separate buffer when both surfaces are the same.
void CombineRow(std::uint32_t* d, const std::uint32_t* src, int n, std::uint8_t rop,
                std::uint32_t pattern) {
    switch (rop) {
        case 0xCC:
            std::memcpy(d, src, static_cast<std::size_t>(n) * 4);
            return;
        case 0x88:
            for (int i = 0; i < n; ++i)
                d[i] &= src[i];
            return;
        case 0xEE:
            for (int i = 0; i < n; ++i)
                d[i] |= src[i];
            return;
        case 0x66:
            for (int i = 0; i < n; ++i)
                d[i] ^= src[i];
            return;
        // Complementing also sets the unused top byte, so the mask is needed to keep the
        // 0x00RRGGBB form. And, or and xor of two such pixels cannot set it.
        case 0x33:
            for (int i = 0; i < n; ++i)
                d[i] = ~src[i] & 0xFFFFFF;
            return;
        default:
            for (int i = 0; i < n; ++i)
                d[i] = ApplyRop3(rop, pattern, src[i], d[i]);
            return;
    }
}

// A square pen of `width` pixels centred on (x, y).
void Stamp(Surface& s, const RectSet& clip, std::int64_t x, std::int64_t y, std::uint32_t pixel,
           int width) {
    // The range test is made in 64 bits before narrowing to int; a far-off coordinate would
    // otherwise wrap and could land on the surface.
    if (width <= 1) {
        if (x >= 0 && y >= 0 && x < s.Width() && y < s.Height())
            PutPixel(s, clip, static_cast<int>(x), static_cast<int>(y), pixel);
        return;
    }
    // An even pen reaches one pixel further to the left and top: width 3 at x = 10 covers 9 to 11,
    // width 4 covers 8 to 11. DrawLine computes its reach with the same offset, so the two must
    // change together.
    const std::int64_t lo = width / 2;
    FillArea(s, clip, ClampedRect(x - lo, y - lo, x - lo + width, y - lo + width), pixel);
}

}  // namespace

// Drops the colour's top byte before converting. On a monochrome surface the three channels are
// summed and 384, three times 128, is the lowest white: grey 0x808080 gives 384 and turns white,
// while pure red gives 255 and turns black.
std::uint32_t SurfacePixel(bool mono, COLORREF c) {
    const std::uint32_t p = PixelFromColour(c & 0xFFFFFF);
    if (!mono) return p;
    const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
    return sum >= 384 ? kWhitePixel : kBlackPixel;
}

// The buffer is sized from the clamped members, not the arguments, so there is at least one pixel.
// The product is taken in size_t to avoid int overflow.
Surface::Surface(int width, int height, bool mono, std::uint32_t fill)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), mono_(mono) {
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
}

void Surface::Resize(int width, int height, std::uint32_t fill) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // An unchanged size returns early, leaving both the pixels and the version as they were.
    if (width == width_ && height == height_) return;
    // Allocated before any member changes, so a failed allocation leaves the surface as it was.
    std::vector<std::uint32_t> next(static_cast<std::size_t>(width) * height, fill);
    const int w = std::min(width, width_);
    const int h = std::min(height, height_);
    // Row still steps by the old width_ here, while the new buffer steps by width. The members may
    // therefore be updated only after this copy.
    for (int y = 0; y < h; ++y)
        std::memcpy(next.data() + static_cast<std::size_t>(y) * width, Row(y),
                    static_cast<std::size_t>(w) * 4);
    pixels_.swap(next);
    width_ = width;
    height_ = height;
    Touch();
}

// Builds the result from the eight combinations of pattern, source and destination bits. Bit i of
// rop says whether the combination i = 4P + 2S + D yields 1, for all pixel bits in parallel. For
// example 0xCC has bits 2, 3, 6 and 7 set, exactly those with S = 1, so the result is the source.
// The final mask clears the top byte that the complements set.
std::uint32_t ApplyRop3(std::uint8_t rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if ((rop & (1u << i)) == 0) continue;
        r |= ((i & 4) != 0 ? p : ~p) & ((i & 2) != 0 ? s : ~s) & ((i & 1) != 0 ? d : ~d);
    }
    return r & 0xFFFFFF;
}

void FillArea(Surface& s, const RectSet& clip, const RECT& r, std::uint32_t pixel) {
    ForEachClipped(s, clip, r, [&](const RECT& part) {
        const int n = part.right - part.left;
        for (int y = part.top; y < part.bottom; ++y)
            std::fill_n(s.Row(y) + part.left, n, pixel);
    });
}

void PatternArea(Surface& s, const RectSet& clip, const RECT& r, std::uint8_t rop,
                 std::uint32_t pattern) {
    // 0xF0 sets the four combinations with P = 1, so the result is the pattern itself and a plain
    // fill does the same work.
    if (rop == 0xF0) {
        FillArea(s, clip, r, pattern);
        return;
    }
    ForEachClipped(s, clip, r, [&](const RECT& part) {
        for (int y = part.top; y < part.bottom; ++y) {
            std::uint32_t* d = s.Row(y);
            // The 0 stands in for the source. It makes no difference for an operation that ignores
            // the source, such as 0x5A, pattern xor destination, whose table bits are equal for S
            // = 0 and S = 1.
            for (int x = part.left; x < part.right; ++x)
                d[x] = ApplyRop3(rop, pattern, 0, d[x]);
        }
    });
}

void PutPixel(Surface& s, const RectSet& clip, int x, int y, std::uint32_t pixel) {
    if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return;
    const auto& rects = clip.Rects();
    // A clip of one rectangle is tested directly, which spares the general lookup for each pixel
    // of a line or arc.
    if (rects.size() == 1) {
        const RECT& c = rects.front();
        if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) return;
    } else if (!clip.Contains(x, y)) {
        return;
    }
    s.Row(y)[x] = pixel;
}

std::uint32_t GetPixelAt(const Surface& s, int x, int y) {
    if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return CLR_INVALID;
    return s.Row(y)[x];
}

std::int64_t DrawLine(Surface& s, const RectSet& clip, std::int64_t x0, std::int64_t y0,
                      std::int64_t x1, std::int64_t y1, std::uint32_t pixel, int width) {
    if (width <= 1 && (y0 == y1 || x0 == x1)) {
        // Straight lines are fills: the end point is left out.
        if (x0 == x1 && y0 == y1) return 0;
        // The start pixel is included and the end left out in either direction. From x = 2 to 5
        // this fills columns 2 to 4; from 5 to 2 it fills 3 to 5.
        const RECT r = y0 == y1
                           ? ClampedRect(std::min(x0, x1 + 1), y0, std::max(x0 + 1, x1), y0 + 1)
                           : ClampedRect(x0, std::min(y0, y1 + 1), x0 + 1, std::max(y0 + 1, y1));
        FillArea(s, clip, r, pixel);
        return 0;
    }
    const RECT b = RectIntersection(clip.Bounds(), s.Bounds());
    if (RectEmpty(b)) return 0;
    // Pen position i (0 <= i < major) lies i steps along the major axis and
    // floor((2 * minor * i + major) / (2 * major)) along the minor one: the
    // positions of the error walk below, which only steps through those
    // whose pen can touch the clip.
    const bool x_major = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
    // From here p runs along the longer axis and q along the shorter, so one set of formulas
    // serves every direction; Stamp gets them swapped back. Equal lengths count as x-major.
    const std::int64_t p0 = x_major ? x0 : y0, q0 = x_major ? y0 : x0;
    const std::int64_t major = std::llabs(x_major ? x1 - x0 : y1 - y0);
    const std::int64_t minor = std::llabs(x_major ? y1 - y0 : x1 - x0);
    const int sp = (x_major ? x0 < x1 : y0 < y1) ? 1 : -1;
    const int sq = (x_major ? y0 < y1 : x0 < x1) ? 1 : -1;
    // A pen at c covers c - lo .. c - lo + pen - 1.
    const std::int64_t pen = std::max(width, 1), lo = width > 1 ? width / 2 : 0;
    // Range of pen centres that can touch the clip's bounding box. With width 3 (lo = 1) and clip
    // columns 10 to 19, centres 9 to 20 qualify: at 9 the pen covers 8 to 10, at 20 it covers 19
    // to 21.
    const std::int64_t p_lo = (x_major ? b.left : b.top) + lo - pen + 1;
    const std::int64_t p_hi = (x_major ? b.right : b.bottom) - 1 + lo;
    const std::int64_t q_lo = (x_major ? b.top : b.left) + lo - pen + 1;
    const std::int64_t q_hi = (x_major ? b.bottom : b.right) - 1 + lo;
    // The steps whose major coordinate is in reach...
    std::int64_t first = sp > 0 ? p_lo - p0 : p0 - p_hi;
    // When the line runs towards smaller coordinates, the upper limit is met first, so the two
    // limits swap roles.
    std::int64_t last = sp > 0 ? p_hi - p0 : p0 - p_lo;
    // ... and those whose minor one is: minor steps j_lo .. j_hi.
    const std::int64_t j_lo = sq > 0 ? q_lo - q0 : q0 - q_hi;
    const std::int64_t j_hi = sq > 0 ? q_hi - q0 : q0 - q_lo;
    // The line makes 0 to minor steps sideways, so a range wholly outside that touches nothing.
    // This also keeps the divisions below from a zero divisor: with minor = 0, passing this test
    // means j_lo <= 0 and j_hi >= 0, and both branches are skipped.
    if (j_hi < 0 || j_lo > minor) return 0;
    using Wide = __int128;
    if (j_lo > 0) {  // the first step with j_lo minor steps
        // Rounds up the i at which the floor formula reaches j_lo. With major 10, minor 4 and j_lo
        // 2, 30 / 8 rounds up to 4: step 4 gives floor(42 / 20) = 2, step 3 still gives 1. The
        // products can pass 64 bits for ends near 2^40.
        const Wide num = Wide{2} * major * j_lo - major, den = Wide{2} * minor;
        first = std::max(first, static_cast<std::int64_t>((num + den - 1) / den));
    }
    if (j_hi < minor) {  // the last step before j_hi + 1 minor steps
        // Finds the first step with j_hi + 1 minor steps and goes back one. With major 10, minor 4
        // and j_hi 1, 30 / 8 rounds up to 4, so the last step is 3.
        const Wide num = Wide{2} * major * j_hi + major, den = Wide{2} * minor;
        last = std::min(last, static_cast<std::int64_t>((num + den - 1) / den - 1));
    }
    first = std::max<std::int64_t>(first, 0);
    // Stopping at major - 1 leaves out the end point. A wide line of zero length has major = 0, so
    // last is negative and the return below comes before the division by major.
    last = std::min(last, major - 1);
    if (first > last) return 0;
    const std::int64_t j =
        static_cast<std::int64_t>((Wide{2} * minor * first + major) / (Wide{2} * major));
    std::int64_t p = p0 + sp * first, q = q0 + sq * j;
    // The walk's error at step `first`: major * (1 + j) - minor * (1 + first).
    std::int64_t err = static_cast<std::int64_t>(Wide{major} * (1 + j) - Wide{minor} * (1 + first));
    for (std::int64_t i = first; i <= last; ++i) {
        if (x_major) {
            Stamp(s, clip, p, q, pixel, width);
        } else {
            Stamp(s, clip, q, p, pixel, width);
        }
        // True exactly when the floor formula gives one more minor step for i + 1 than for i. With
        // major 10 and minor 4, err starts at 6 (12 > 10, no step), then is 2 (4 <= 10, step),
        // then 2 + 10 - 4 = 8.
        if (2 * err <= major) {
            err += major;
            q += sq;
        }
        err -= minor;
        p += sp;
    }
    return last - first + 1;
}

void DrawArc(Surface& s, const RectSet& clip, const RECT& box, std::int64_t xs, std::int64_t ys,
             std::int64_t xe, std::int64_t ye, std::uint32_t pixel, int width) {
    const long long w = static_cast<long long>(box.right) - box.left;
    const long long h = static_cast<long long>(box.bottom) - box.top;
    // An empty box, or one more than 65536 pixels wide or high, draws nothing.
    if (w <= 0 || h <= 0 || w > 1 << 16 || h > 1 << 16) return;
    // Centre and radii are measured between pixel centres, hence the - 1. A box from 0 to 5 has
    // centre 2 and radius 2, so the outline touches columns 0 and 4.
    const double cx = (static_cast<double>(box.left) + box.right - 1) / 2.0;
    const double cy = (static_cast<double>(box.top) + box.bottom - 1) / 2.0;
    const double rx = (static_cast<double>(w) - 1) / 2.0;
    const double ry = (static_cast<double>(h) - 1) / 2.0;
    constexpr double kTwoPi = 6.283185307179586;
    auto angle = [&](double x, double y) {
        // y grows downwards on a surface, so it is negated to make angles increase
        // counter-clockwise as seen. The result is brought into 0 to 2 pi.
        double a = std::atan2(-(y - cy), x - cx);
        return a < 0 ? a + kTwoPi : a;
    };
    const double a0 = angle(static_cast<double>(xs), static_cast<double>(ys));
    double span = angle(static_cast<double>(xe), static_cast<double>(ye)) - a0;
    if (span <= 0) span += kTwoPi;  // equal rays: the whole outline
    auto plot = [&](long long x, long long y) {
        // The pixel's angle is taken relative to the start ray and wrapped to be non-negative, so
        // an arc that crosses angle 0 needs no special case. The small tolerance keeps a pixel
        // lying on the end ray from being lost to rounding.
        double a = angle(static_cast<double>(x), static_cast<double>(y)) - a0;
        if (a < 0) a += kTwoPi;
        if (a <= span + 1e-9) Stamp(s, clip, x, y, pixel, width);
    };
    // Each column gives the rows of the outline, each row its columns: the
    // two together leave no gaps where the outline runs steep or flat.
    // Each side mirrors the other, so the outline is symmetric.
    const long long mirror_x = static_cast<long long>(box.left) + box.right - 1;
    const long long mirror_y = static_cast<long long>(box.top) + box.bottom - 1;
    for (long long x = box.left; x < box.right; ++x) {
        // A box one pixel wide has rx = 0; t = 0 avoids the division and gives the top and bottom
        // rows.
        const double t = rx > 0 ? (static_cast<double>(x) - cx) / rx : 0;
        // Rounding can push 1 - t * t just below zero at the ends, where the square root would
        // give NaN.
        const long long top = std::llround(cy - ry * std::sqrt(std::max(0.0, 1 - t * t)));
        plot(x, top);
        plot(x, mirror_y - top);
    }
    // Pixels found by both passes are plotted twice, which does no harm because Stamp overwrites
    // with the same value.
    for (long long y = box.top; y < box.bottom; ++y) {
        const double t = ry > 0 ? (static_cast<double>(y) - cy) / ry : 0;
        const long long left = std::llround(cx - rx * std::sqrt(std::max(0.0, 1 - t * t)));
        plot(left, y);
        plot(mirror_x - left, y);
    }
}

void BlitArea(Surface& dst, const RectSet& clip, const RECT& dst_rect, const Surface& src, int sx,
              int sy, std::uint8_t rop, std::uint32_t pattern, const MonoConversion& conv) {
    // Only the part whose source lies inside src is drawn.
    const std::int64_t ox = std::int64_t{sx} - dst_rect.left;
    // ox and oy turn a destination coordinate into a source one by addition.
    const std::int64_t oy = std::int64_t{sy} - dst_rect.top;
    // With sx = -3 and a destination left of 10, ox is -13 and the left edge moves to 13, where
    // source column 0 is read. Destination pixels without a source pixel stay untouched.
    const RECT r = ClampedRect(std::max<std::int64_t>(dst_rect.left, -ox),
                               std::max<std::int64_t>(dst_rect.top, -oy),
                               std::min<std::int64_t>(dst_rect.right, src.Width() - ox),
                               std::min<std::int64_t>(dst_rect.bottom, src.Height() - oy));
    if (RectEmpty(r)) return;
    const bool same = &dst == &src;
    const bool convert = src.Mono() != dst.Mono();
    std::vector<std::uint32_t> row;
    std::vector<std::uint32_t> copy;  // the source rows when they overlap the destination
    int copy_top = 0, copy_left = 0, copy_width = 0;
    // Within one surface the source is saved whole before any write. Otherwise a row or clip part
    // already drawn could be read back as source, whichever way the copy moves.
    if (same) {
        const RECT sr = RectIntersection(
            RECT{static_cast<LONG>(r.left + ox), static_cast<LONG>(r.top + oy),
                 static_cast<LONG>(r.right + ox), static_cast<LONG>(r.bottom + oy)},
            src.Bounds());
        copy_top = sr.top;
        copy_left = sr.left;
        copy_width = sr.right - sr.left;
        copy.resize(static_cast<std::size_t>(copy_width) * (sr.bottom - sr.top));
        for (int y = sr.top; y < sr.bottom; ++y)
            std::memcpy(copy.data() + static_cast<std::size_t>(y - sr.top) * copy_width,
                        src.Row(y) + sr.left, static_cast<std::size_t>(copy_width) * 4);
    }
    ForEachClipped(dst, clip, r, [&](const RECT& part) {
        const int n = part.right - part.left;
        for (int y = part.top; y < part.bottom; ++y) {
            const int syy = static_cast<int>(y + oy);
            const int sxx = static_cast<int>(part.left + ox);
            const std::uint32_t* s =
                same ? copy.data() + static_cast<std::size_t>(syy - copy_top) * copy_width +
                           (sxx - copy_left)
                     : src.Row(syy) + sxx;
            // Conversion comes before the raster operation, so the operation works on pixels in
            // the destination's form. The row buffer is reused from row to row.
            if (convert) {
                row.resize(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i)
                    row[i] = ConvertPixel(src.Mono(), dst.Mono(), s[i], conv);
                s = row.data();
            }
            CombineRow(dst.Row(y) + part.left, s, n, rop, pattern);
        }
    });
}

void StretchArea(Surface& dst, const RectSet& clip, std::int64_t dx, std::int64_t dy,
                 std::int64_t dw, std::int64_t dh, const Surface& src, std::int64_t sx,
                 std::int64_t sy, std::int64_t sw, std::int64_t sh, std::uint8_t rop,
                 std::uint32_t pattern, const MonoConversion& conv) {
    // Zero extents draw nothing, and ldw and ldh are divisors below.
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    bool flip_x = false, flip_y = false;
    std::int64_t ldx = dx, ldy = dy, ldw = dw, ldh = dh, lsx = sx, lsy = sy, lsw = sw, lsh = sh;
    // A negative extent is turned into a positive one with the same pixels: dx = 10 and dw = -4
    // become 6 and 4, columns 6 to 9. Each one toggles the flip, so negative extents on both sides
    // cancel out.
    if (ldw < 0) {
        ldx += ldw;
        ldw = -ldw;
        flip_x = !flip_x;
    }
    if (lsw < 0) {
        lsx += lsw;
        lsw = -lsw;
        flip_x = !flip_x;
    }
    if (ldh < 0) {
        ldy += ldh;
        ldh = -ldh;
        flip_y = !flip_y;
    }
    if (lsh < 0) {
        lsy += lsh;
        lsh = -lsh;
        flip_y = !flip_y;
    }
    // A copy of the source keeps a stretch within one surface correct.
    const RECT src_rect =
        RectIntersection(ClampedRect(lsx, lsy, lsx + lsw, lsy + lsh), src.Bounds());
    if (RectEmpty(src_rect)) return;
    const RECT dst_rect = ClampedRect(ldx, ldy, ldx + ldw, ldy + ldh);
    const int cw = src_rect.right - src_rect.left;
    // Holds just the part of the source inside its surface, already converted to the destination's
    // form, so each pixel is converted once however often it is repeated.
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(cw) *
                                    (src_rect.bottom - src_rect.top));
    for (int y = src_rect.top; y < src_rect.bottom; ++y) {
        const std::uint32_t* s = src.Row(y) + src_rect.left;
        std::uint32_t* c = copy.data() + static_cast<std::size_t>(y - src_rect.top) * cw;
        for (int x = 0; x < cw; ++x)
            c[x] = ConvertPixel(src.Mono(), dst.Mono(), s[x], conv);
    }
    std::vector<std::uint32_t> row;
    std::vector<int> columns;
    ForEachClipped(dst, clip, dst_rect, [&](const RECT& part) {
        const int n = part.right - part.left;
        row.resize(static_cast<std::size_t>(n));
        columns.resize(static_cast<std::size_t>(n));
        bool any = false;
        for (int i = 0; i < n; ++i) {
            // Offset and extent may both pass 2^32: the product is wider.
            auto k = static_cast<std::int64_t>((__int128{part.left + i} - ldx) * lsw / ldw);
            // Mirrors within the full source extent, before the cut to its surface. Stretching 4
            // columns over 8, offset 5 maps to 5 * 4 / 8 = 2, and flipped to 4 - 1 - 2 = 1.
            if (flip_x) k = lsw - 1 - k;
            const long long x = lsx + k;
            // -1 marks a destination column whose source lies off the surface; real columns are
            // never negative. Those pixels are skipped below and keep their value.
            columns[i] = x >= src_rect.left && x < src_rect.right ? static_cast<int>(x) : -1;
            any = any || columns[i] >= 0;
        }
        // Leaves the callback for this clip part; the following parts are still drawn.
        if (!any) return;
        for (int y = part.top; y < part.bottom; ++y) {
            auto k = static_cast<std::int64_t>((__int128{y} - ldy) * lsh / ldh);
            if (flip_y) k = lsh - 1 - k;
            const long long yy = lsy + k;
            if (yy < src_rect.top || yy >= src_rect.bottom) continue;
            const std::uint32_t* c = copy.data() + static_cast<std::size_t>(yy - src_rect.top) * cw;
            std::uint32_t* d = dst.Row(y) + part.left;
            for (int i = 0; i < n; ++i) {
                if (columns[i] < 0) continue;
                const std::uint32_t sp = c[columns[i] - src_rect.left];
                d[i] = rop == 0xCC ? sp : ApplyRop3(rop, pattern, sp, d[i]);
            }
        }
    });
}

RectSet ScrollArea(Surface& s, const RectSet& clip, const RECT& area_in, int dx, int dy) {
    const RECT area = RectIntersection(area_in, s.Bounds());
    if (RectEmpty(area)) return RectSet();
    // Where the pixels land, cut back to the area. With rows 0 to 100 and dy = -10 this is rows 0
    // to 90, read from 10 to 100, and rows 90 to 100 are returned as uncovered. A move by the
    // area's whole width or height or more leaves it empty, and no pixels are copied.
    const RECT moved_to =
        RectIntersection(ClampedRect(std::int64_t{area.left} + dx, std::int64_t{area.top} + dy,
                                     std::int64_t{area.right} + dx, std::int64_t{area.bottom} + dy),
                         area);
    if (!RectEmpty(moved_to)) {
        const RectSet target = RectSet::Combine(RectSet(moved_to), clip, RectSet::Op::kAnd);
        BlitArea(s, target, moved_to, s, moved_to.left - dx, moved_to.top - dy, 0xCC, 0,
                 MonoConversion{});
    }
    // Worked out from the rectangles alone: the clip limits what is written but does not change
    // the area returned.
    return RectSet::Combine(RectSet(area), RectSet(moved_to), RectSet::Op::kDiff);
}

void BlendCoverage(Surface& s, const RectSet& clip, std::int64_t x, std::int64_t y, int width,
                   int height, const std::uint8_t* coverage, int pitch, std::uint32_t pixel) {
    const RECT r = ClampedRect(x, y, x + width, y + height);
    const bool mono = s.Mono();
    // Red and blue share one word and green has its own. The empty byte above each channel gives
    // its product with an 8-bit weight room to grow.
    const std::uint32_t src_rb = pixel & 0xFF00FF;
    const std::uint32_t src_g = pixel & 0x00FF00;
    ForEachClipped(s, clip, r, [&](const RECT& part) {
        for (int yy = part.top; yy < part.bottom; ++yy) {
            // Steps into the mask by the rows and columns that clipping cut off, so c[0] belongs
            // to part.left.
            const std::uint8_t* c =
                coverage + static_cast<std::size_t>(yy - y) * pitch + (part.left - x);
            std::uint32_t* d = s.Row(yy);
            for (int xx = part.left; xx < part.right; ++xx) {
                const std::uint32_t a = c[xx - part.left];
                if (a == 0) continue;
                // Full coverage needs no mixing. On a monochrome surface this threshold replaces
                // mixing altogether, since its pixels may hold just two values; lower coverage
                // leaves the pixel alone.
                if (a == 255 || (mono && a >= 128)) {
                    d[xx] = pixel;
                    continue;
                }
                if (mono) continue;
                const std::uint32_t na = 255 - a;
                const std::uint32_t dp = d[xx];
                // The weights a and na add up to 255, so each channel's sum is at most 255 * 255 =
                // 65025. That fits in 16 bits, even with the rounding terms added, and nothing
                // carries into the neighbouring channel.
                std::uint32_t rb = src_rb * a + (dp & 0xFF00FF) * na;
                std::uint32_t g = src_g * a + (dp & 0x00FF00) * na;
                // Division by 255 with rounding, both lanes at once.
                rb = ((rb + 0x800080 + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
                // The same rounding for green. Full green over black at coverage 128 gives 255 *
                // 128 = 32640 in the channel; (32640 + 128 + 127) >> 8 = 128.
                g = ((g + 0x8000 + ((g >> 8) & 0xFF00)) >> 8) & 0xFF00;
                d[xx] = rb | g;
            }
        }
    });
}

}  // namespace host
