// BMP files built byte by byte for tests: uncompressed, 1, 4 or 8 bits a
// pixel, bottom-up rows padded to four bytes, the palette as given.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/base/byte_order.h"

namespace bmptest {

// `pixel(x, y)` gives the palette index of the pixel x of row y, row 0 at
// the top (the file stores the bottom row first). `palette` as 0xRRGGBB.
inline std::vector<std::uint8_t> MakeBmp(int width, int height, int bits,
                                         const std::vector<std::uint32_t>& palette,
                                         const std::function<std::uint32_t(int, int)>& pixel) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
    const std::uint32_t offset = 54 + 4 * static_cast<std::uint32_t>(palette.size());
    std::vector<std::uint8_t> f(offset + stride * static_cast<std::uint32_t>(height), 0);
    f[0] = 'B';
    f[1] = 'M';
    le::Put32(&f[2], static_cast<std::uint32_t>(f.size()));
    le::Put32(&f[10], offset);
    le::Put32(&f[14], 40);
    le::Put32(&f[18], static_cast<std::uint32_t>(width));
    le::Put32(&f[22], static_cast<std::uint32_t>(height));
    le::Put16(&f[26], 1);
    le::Put16(&f[28], static_cast<std::uint16_t>(bits));
    le::Put32(&f[34], stride * static_cast<std::uint32_t>(height));
    le::Put32(&f[46], static_cast<std::uint32_t>(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        f[54 + 4 * i] = static_cast<std::uint8_t>(palette[i]);
        f[55 + 4 * i] = static_cast<std::uint8_t>(palette[i] >> 8);
        f[56 + 4 * i] = static_cast<std::uint8_t>(palette[i] >> 16);
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = &f[offset + stride * static_cast<std::uint32_t>(height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            if (bits == 1)
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | ((v & 1) << (7 - x % 8)));
            else if (bits == 4)
                row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | ((v & 15) << (x % 2 ? 0 : 4)));
            else
                row[x] = static_cast<std::uint8_t>(v);
        }
    }
    return f;
}

// The 16 colours a 4-bit palette of the standard colours holds, in order.
inline std::vector<std::uint32_t> StandardPalette() {
    return {0x000000, 0x808080, 0x800000, 0x808000, 0x008000, 0x008080, 0x000080, 0x800080,
            0xFFFFFF, 0xC0C0C0, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};
}

}  // namespace bmptest
