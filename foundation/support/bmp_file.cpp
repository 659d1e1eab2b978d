/*
 * Checks an uncompressed BMP image of 1, 4 or 8 bits a pixel held in memory and describes it
 * without copying its pixels. The header, palette and rows become views into the caller's buffer,
 * which must outlive the image. Checks run from the headers to the pixel data, each relying on the
 * ones before it, and the first failure decides the error given.
 */
#include "foundation/support/bmp_file.h"

#include "host/base/byte_order.h"

namespace {

namespace bmpfile {

constexpr std::size_t kPixelOffsetAt = 10;
constexpr std::size_t kInfoSizeAt = 14;
constexpr std::size_t kPaletteEntryBytes = 4;

BmpError Check(std::span<const std::uint8_t> f, BmpImage* image) {
    if (f.size() < kBmpFileHeaderBytes + kBmpInfoHeaderBytes) return BmpError::kTooShort;
    if (f[0] != 'B' || f[1] != 'M') return BmpError::kNotBmp;
    // Held in 64 bits so that adding the header size to a huge value cannot wrap and pass the
    // test.
    const std::uint64_t info_size = le::Get32(&f[kInfoSizeAt]);
    if (info_size < kBmpInfoHeaderBytes || kBmpFileHeaderBytes + info_size > f.size())
        return BmpError::kBadInfoHeader;
    const std::uint8_t* info = &f[kBmpFileHeaderBytes];
    const std::int32_t width = le::GetS32(info + 4);
    const std::int32_t height = le::GetS32(info + 8);
    // The signed test comes first, so the casts only see positive values. It also refuses negative
    // heights, which BMP uses for rows stored top to bottom.
    if (width < 1 || height < 1 || static_cast<std::uint32_t>(width) > kBmpMaxSide ||
        static_cast<std::uint32_t>(height) > kBmpMaxSide)
        return BmpError::kBadSize;
    const int bits = le::Get16(info + 14);
    if (le::Get16(info + 12) != 1 || (bits != 1 && bits != 4 && bits != 8))
        return BmpError::kBadDepth;
    if (le::Get32(info + 16) != 0) return BmpError::kCompressed;
    const std::uint32_t most = 1u << bits;
    const std::uint32_t used = le::Get32(info + 32);
    if (used > most) return BmpError::kBadPalette;
    // A count of 0 means a full palette: at 4 bits, 0 gives 16 entries, while 5 gives 5.
    const std::uint32_t count = used == 0 ? most : used;

    const std::uint64_t palette_at = kBmpFileHeaderBytes + info_size;
    const std::uint64_t palette_end = palette_at + std::uint64_t{count} * kPaletteEntryBytes;
    const std::uint64_t pixels_at = le::Get32(&f[kPixelOffsetAt]);
    // A gap between palette and pixels is allowed, an overlap is not.
    if (palette_end > f.size() || palette_end > pixels_at) return BmpError::kBadPalette;
    // Rows are padded to whole 32-bit words: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2
    // words, so 8 bytes.
    const std::uint64_t stride =
        (std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32 * 4;
    const std::uint64_t rows = stride * static_cast<std::uint32_t>(height);
    // The offset is tested first, so the subtraction cannot wrap.
    if (pixels_at > f.size() || rows > f.size() - pixels_at) return BmpError::kRowsPastEnd;

    // The image is written only from here on. Earlier errors leave it untouched, but a bad pixel
    // index is reported with it already filled in.
    image->width = static_cast<std::uint32_t>(width);
    image->height = static_cast<std::uint32_t>(height);
    image->bits = bits;
    image->stride = static_cast<std::size_t>(stride);
    image->info = f.subspan(kBmpFileHeaderBytes, kBmpInfoHeaderBytes);
    image->palette = f.subspan(static_cast<std::size_t>(palette_at), count * kPaletteEntryBytes);
    image->palette_count = count;
    image->colours.fill(0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &image->palette[i * kPaletteEntryBytes];
        // Palette bytes are stored blue, green, red: 0x10, 0x20, 0x30 become 0x302010.
        image->colours[i] = (std::uint32_t{e[2]} << 16) | (std::uint32_t{e[1]} << 8) | e[0];
    }
    image->rows = f.subspan(static_cast<std::size_t>(pixels_at), static_cast<std::size_t>(rows));
    // A full palette covers every value the bit depth can hold, so only a shorter one needs the
    // scan. Index() reads the fields set above.
    if (count < most)
        for (std::uint32_t y = 0; y < image->height; ++y)
            for (std::uint32_t x = 0; x < image->width; ++x)
                if (image->Index(y, x) >= count) return BmpError::kIndexPastPalette;
    return BmpError::kNone;
}

}  // namespace bmpfile

}  // namespace

// Rows count in file order, so row 0 is the bottom line of the picture. Nothing is range-checked:
// row must be below height and x below width.
std::uint32_t BmpImage::Index(std::uint32_t row, std::uint32_t x) const {
    const std::uint8_t* r = rows.data() + static_cast<std::size_t>(row) * stride;
    switch (bits) {
        case 1:
            // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
            return (r[x / 8] >> (7 - x % 8)) & 1u;
        case 4:
            // Even x takes the high half of the byte, odd x the low half.
            return x % 2 == 0 ? r[x / 2] >> 4 : r[x / 2] & 15u;
        default:
            return r[x];
    }
}

BmpError BmpRead(std::span<const std::uint8_t> file, BmpImage* image) {
    return bmpfile::Check(file, image);
}

const char* BmpErrorText(BmpError error) {
    switch (error) {
        case BmpError::kNone:
            return "no error";
        case BmpError::kTooShort:
            return "shorter than a BMP file's headers";
        case BmpError::kNotBmp:
            return "not a BMP file";
        case BmpError::kBadInfoHeader:
            return "a damaged information header";
        case BmpError::kBadSize:
            return "a width or height that is zero, negative or too large";
        case BmpError::kBadDepth:
            return "not 1, 4 or 8 bits a pixel in one plane";
        case BmpError::kCompressed:
            return "a compressed image";
        case BmpError::kBadPalette:
            return "a damaged palette";
        case BmpError::kRowsPastEnd:
            return "pixel rows past the end of the file";
        case BmpError::kIndexPastPalette:
            return "a pixel names no colour of the palette";
    }
    // Reached only by a value that is none of the cases above.
    return "unknown";
}
