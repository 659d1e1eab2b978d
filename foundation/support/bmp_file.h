// The BMP file layout users hand the program (uncompressed, 1, 4 or 8 bits
// a pixel, bottom-up rows), read from its bytes with every size, offset and
// count checked against the file before use: a damaged or unsupported file
// is refused with the reason, never read past its end.
//
// File header (14 bytes) and information header (40 bytes or more):
//
//   OFFSET  WIDTH  FIELD
//   0       2      "BM"
//   10      u32    offset of the pixel rows from the file's start
//   14      u32    information header size (40 or more; the palette follows it)
//   18      i32    width (1-65535)
//   22      i32    height (1-65535; a negative, top-down height is refused)
//   26      u16    planes, 1
//   28      u16    bits a pixel: 1, 4 or 8
//   30      u32    compression, 0 (none)
//   46      u32    palette entries used (0: 2^bits)
//
// Palette entries are 4 bytes {blue, green, red, 0}. Rows are
// ((width x bits + 31) / 32) x 4 bytes, the bottom row first; every pixel's
// palette index must name an entry of the palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kBmpFileHeaderBytes = 14;
inline constexpr std::size_t kBmpInfoHeaderBytes = 40;
inline constexpr std::uint32_t kBmpMaxSide = 65535;

enum class BmpError {
    kNone = 0,
    kTooShort,          // shorter than the two headers
    kNotBmp,            // no "BM"
    kBadInfoHeader,     // its size below 40 or past the file
    kBadSize,           // width or height zero, negative or over 65535
    kBadDepth,          // planes not 1, or bits a pixel not 1, 4 or 8
    kCompressed,        // compression other than none
    kBadPalette,        // more entries than the depth holds, or past the pixel rows
    kRowsPastEnd,       // the pixel rows (or their offset) lie past the file's end
    kIndexPastPalette,  // a pixel names no palette entry
};

// A read file: views into the bytes given to BmpRead, valid while they are.
struct BmpImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits = 0;
    std::size_t stride = 0;                 // bytes a row in the file
    std::span<const std::uint8_t> info;     // the first 40 bytes of the information header
    std::span<const std::uint8_t> palette;  // palette_count x 4 bytes
    std::uint32_t palette_count = 0;
    std::array<std::uint32_t, 256> colours{};  // palette as 0xRRGGBB
    std::span<const std::uint8_t> rows;        // height x stride, bottom row first

    // The palette index of pixel x of row `row` (0 the bottom row).
    // REQUIRES: x < width, row < height.
    std::uint32_t Index(std::uint32_t row, std::uint32_t x) const;
};

// Reads the file's bytes into `image`; kNone, or why it is refused (the
// image is then left unspecified).
BmpError BmpRead(std::span<const std::uint8_t> file, BmpImage* image);

// A short English reason for an error, for logs and test output.
const char* BmpErrorText(BmpError error);
