// CnvDrawImage: 4-bit image records drawn through the host's picture calls,
// each call with its own copy of the image colour table, so that animation
// threads drawing at once never see another call's substitutions.
#include "host/base/byte_order.h"
#include "host/base/rect_set.h"
#include "host/display/device_context.h"
#include "platform/canvas/canvas_state.h"

#include <algorithm>
#include <cstdint>

using cnv::Guard;
using cnv::Lock;

namespace {

int RowBytes(int width) {
    return ((width + 1) / 2 + 3) / 4 * 4;
}

RGBQUAD Quad(COLORREF c) {
    return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
}

// Where a picture of w x h lands in the box (x, y, width, height), and the
// part of it that is drawn (source rows counted from the bottom, as the
// record stores them).
struct Placement {
    int dx, dy, dw, dh;
    int sx, sy, sw, sh;
};

Placement Place(int w, int h, int x, int y, int width, int height, int mode) {
    if (mode == 1) {
        const int dw = std::min(w, width), dh = std::min(h, height);
        if (dw <= 0 || dh <= 0) return {x, y, 0, 0, 0, 0, 0, 0};
        return {x, y, dw, dh, 0, h - dh, dw, dh};
    }
    // A centre past an int's range lies beyond every surface, as the held
    // one does.
    if (mode == 2 && w <= width && h <= height) {
        return {host::ClampedCoordinate(x + (std::int64_t{width} - w) / 2),
                host::ClampedCoordinate(y + (std::int64_t{height} - h) / 2),
                w,
                h,
                0,
                0,
                w,
                h};
    }
    return {x, y, width, height, 0, 0, w, h};
}

}  // namespace

std::size_t CnvImageBytes(const std::uint8_t* header) {
    const int w = le::GetS16(header), h = le::GetS16(header + 2);
    if (w < 1 || h < 1) return 0;
    return kCnvImageHeader + static_cast<std::size_t>(RowBytes(w)) * static_cast<std::size_t>(h);
}

int CnvImageWidth(const std::uint8_t* image) {
    return image != nullptr ? le::GetS16(image) : 0;
}

int CnvImageHeight(const std::uint8_t* image) {
    return image != nullptr ? le::GetS16(image + 2) : 0;
}

void CnvDrawImage(const std::uint8_t* image, int x, int y, int width, int height, int mode) {
    Guard g(Lock());
    const HDC dc = cnv::State().draw.dc;
    if (dc == 0 || image == nullptr || CnvImageBytes(image) == 0) return;
    const int w = CnvImageWidth(image), h = CnvImageHeight(image);
    const int transparent = image[4];
    const Placement p = Place(w, h, x, y, width, height, mode);
    if (p.dw <= 0 || p.dh <= 0) return;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;  // bottom row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 4;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(RowBytes(w) * h);
    info.bmiHeader.biClrUsed = 16;
    for (int i = 0; i < 16; ++i) {
        COLORREF c = 0;
        cnv::Colour(i + 1, &c);
        info.bmiColors[i] = Quad(c);
    }
    const std::uint8_t* bits = image + kCnvImageHeader;
    const int background = cnv::State().draw.background;
    const bool has_transparent = transparent >= 1 && transparent <= 16;
    auto draw = [&](const BITMAPINFO& table, DWORD rop) {
        StretchDIBits(dc, p.dx, p.dy, p.dw, p.dh, p.sx, p.sy, p.sw, p.sh, bits, &table,
                      DIB_RGB_COLORS, rop);
    };
    if (has_transparent && background == kCnvNone) {
        // What was there stays where the picture has its transparent colour:
        // the mask (white there, black elsewhere) keeps it, and the picture,
        // black there, is added over it.
        BITMAPINFO mask = info;
        for (int i = 0; i < 16; ++i)
            mask.bmiColors[i] = Quad(i == transparent - 1 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        info.bmiColors[transparent - 1] = Quad(RGB(0, 0, 0));
        draw(mask, SRCAND);
        draw(info, SRCPAINT);
        return;
    }
    COLORREF substitute;
    if (has_transparent && background != 0 && cnv::Colour(background, &substitute))
        info.bmiColors[transparent - 1] = Quad(substitute);
    draw(info, SRCCOPY);
}
