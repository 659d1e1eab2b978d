// Pixel surfaces and the raster work done on them.
//
// Every window has a surface (its backing store) and every bitmap is one.
// A pixel is 32 bits, 0x00RRGGBB. A monochrome surface (a 1-bit mask) holds
// only 0x000000 (bit 0) and 0xFFFFFF (bit 1).
//
// Drawing into one surface from two threads is serialised by its mutex:
// whoever calls the raster functions below holds Mutex() of every surface
// involved (both, for a blit between two). The functions take a clip set in
// surface coordinates and never touch a pixel outside it or outside the
// surface.
#pragma once

#include "host/base/rect_set.h"
#include "host/draw/gdi_types.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace host {

inline constexpr std::uint32_t kWhitePixel = 0xFFFFFF;
inline constexpr std::uint32_t kBlackPixel = 0x000000;

inline std::uint32_t PixelFromColour(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ColourFromPixel(std::uint32_t p) {
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}
// The pixel a colour becomes on a surface: itself, or black or white by
// brightness on a monochrome one.
std::uint32_t SurfacePixel(bool mono, COLORREF c);

class Surface {
  public:
    // Throws std::bad_alloc; sizes below 1 become 1. Filled with `fill`.
    Surface(int width, int height, bool mono, std::uint32_t fill = kBlackPixel);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Mono() const { return mono_; }
    RECT Bounds() const { return RECT{0, 0, width_, height_}; }
    std::uint32_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const std::uint32_t* Row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * width_;
    }
    std::mutex& Mutex() const { return mutex_; }

    // Mutex held: new size, keeping the pixels the two sizes share and
    // filling the rest. Throws std::bad_alloc (the surface is unchanged).
    void Resize(int width, int height, std::uint32_t fill);
    // Mutex held: marks a change, for the display that shows the surface.
    void Touch() { version_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t Version() const { return version_.load(std::memory_order_relaxed); }

  private:
    int width_;
    int height_;
    bool mono_;
    std::vector<std::uint32_t> pixels_;
    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> version_{0};
};

// How pixels change colour between a monochrome surface and a colour one:
// a mask's 0 bits become `text` and its 1 bits `back` on a colour surface; a
// colour pixel equal to the source's `source_back` becomes 1 on a mask, any
// other 0.
struct MonoConversion {
    std::uint32_t text = kBlackPixel;
    std::uint32_t back = kWhitePixel;
    std::uint32_t source_back = kWhitePixel;
};

// Applies raster operation `rop` (its truth-table byte, bits 16-23 of the
// platform's code) to one pixel word of pattern, source and destination.
std::uint32_t ApplyRop3(std::uint8_t rop, std::uint32_t pattern, std::uint32_t source,
                        std::uint32_t dest);

// Fills `r` with `pixel` through the clip.
void FillArea(Surface& s, const RectSet& clip, const RECT& r, std::uint32_t pixel);
// Applies a raster operation that reads no source (pattern and destination).
void PatternArea(Surface& s, const RectSet& clip, const RECT& r, std::uint8_t rop,
                 std::uint32_t pattern);
void PutPixel(Surface& s, const RectSet& clip, int x, int y, std::uint32_t pixel);
std::uint32_t GetPixelAt(const Surface& s, int x, int y);  // CLR_INVALID outside
// A line from (x0, y0) towards (x1, y1), the end point left out, `width`
// pixels wide (a square pen). The ends may lie anywhere within +-2^40:
// only the pen positions that can touch the clip are visited, and their
// number is the result (0 for a thin straight line, which is filled).
std::int64_t DrawLine(Surface& s, const RectSet& clip, std::int64_t x0, std::int64_t y0,
                      std::int64_t x1, std::int64_t y1, std::uint32_t pixel, int width);
// The outline of the ellipse inscribed in the box, counter-clockwise from
// the ray through (xs, ys) to the ray through (xe, ye); equal rays draw it
// whole.
void DrawArc(Surface& s, const RectSet& clip, const RECT& box, std::int64_t xs, std::int64_t ys,
             std::int64_t xe, std::int64_t ye, std::uint32_t pixel, int width);
// Copies src's (sx, sy, width and height of `dst_rect`) to `dst_rect` of dst
// through raster operation `rop`. dst and src may be the same surface.
void BlitArea(Surface& dst, const RectSet& clip, const RECT& dst_rect, const Surface& src, int sx,
              int sy, std::uint8_t rop, std::uint32_t pattern, const MonoConversion& conv);
// Stretches src's (sx, sy, sw, sh) onto dst's (dx, dy, dw, dh), nearest
// pixel; a negative width or height on one side only mirrors that axis.
// Each may lie within +-2^33 (an int, an origin and an extent added).
void StretchArea(Surface& dst, const RectSet& clip, std::int64_t dx, std::int64_t dy,
                 std::int64_t dw, std::int64_t dh, const Surface& src, std::int64_t sx,
                 std::int64_t sy, std::int64_t sw, std::int64_t sh, std::uint8_t rop,
                 std::uint32_t pattern, const MonoConversion& conv);
// Moves the pixels of `area` by (dx, dy), writing only inside `area` and the
// clip. Returns the part of `area` that the move uncovered.
RectSet ScrollArea(Surface& s, const RectSet& clip, const RECT& area, int dx, int dy);
// Blends `pixel` through an 8-bit coverage mask (`pitch` bytes a row) whose
// top-left lands on (x, y); on a monochrome surface coverage from 128 sets.
void BlendCoverage(Surface& s, const RectSet& clip, std::int64_t x, std::int64_t y, int width,
                   int height, const std::uint8_t* coverage, int pitch, std::uint32_t pixel);

}  // namespace host
