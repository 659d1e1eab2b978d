// BMP files come from users: any bytes are refused or read, and a file that
// reads gives views that lie inside it and pixels that name its palette.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/support/bmp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    BmpImage im;
    if (BmpRead(file, &im) != BmpError::kNone) return 0;
    auto inside = [&](std::span<const std::uint8_t> v) {
        return v.data() >= data && v.data() + v.size() <= data + size;
    };
    if (!inside(im.info) || !inside(im.palette) || !inside(im.rows)) std::abort();
    if (im.rows.size() != im.stride * im.height || im.width == 0 || im.height == 0) std::abort();
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < im.width; ++x)
            if (im.Index(y, x) >= im.palette_count) std::abort();
    return 0;
}
