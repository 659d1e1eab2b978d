// The BMP reader over files built in the test: each depth read back pixel
// by pixel, and each kind of damage refused with its reason.
#include "foundation/support/bmp_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/tests/bmp_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BmpFileTest, EachDepthReadsBackItsPixelsAndPalette) {
    for (int bits : {1, 4, 8}) {
        // Thirteen pixels never fill a row: they take 2, 7 and 13 bytes at the three depths,
        // stored in strides of 4, 8 and 16, so a reader that ignored the padding would fail from
        // the second stored row on.
        const int width = 13, height = 5;
        const std::uint32_t colours = 1u << bits;
        std::vector<std::uint32_t> palette;
        // Entry 1 is 0x010203, with three different channels, so a swapped byte order shows. Entry
        // 255 comes to 0x10100FD and the mask cuts it to 0x0100FD.
        for (std::uint32_t i = 0; i < colours; ++i)
            palette.push_back((i * 0x010203u) & 0xFFFFFFu);
        // Both factors are odd, so neighbours across and down differ even at one bit, and a shift
        // by one pixel or one row cannot pass unseen.
        auto pixel = [&](int x, int y) {
            return static_cast<std::uint32_t>(x * 7 + y * 3) % colours;
        };
        const Bytes f = bmptest::MakeBmp(width, height, bits, palette, pixel);
        BmpImage im;
        ASSERT_EQ(BmpRead(f, &im), BmpError::kNone) << bits;
        EXPECT_EQ(im.width, 13u);
        EXPECT_EQ(im.height, 5u);
        EXPECT_EQ(im.bits, bits);
        EXPECT_EQ(im.stride, static_cast<std::size_t>((13 * bits + 31) / 32 * 4));
        EXPECT_EQ(im.palette_count, colours);
        EXPECT_EQ(im.colours[colours - 1], palette.back());
        EXPECT_EQ(im.info.size(), 40u);
        // MakeBmp stores the bottom row first and Index counts rows in that stored order, so the
        // top row, y = 0, is looked up as row 4.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(im.Index(static_cast<std::uint32_t>(height - 1 - y),
                                   static_cast<std::uint32_t>(x)),
                          pixel(x, y))
                    << bits << " " << x << "," << y;
    }
}

// A palette shorter than the depth holds is read when every pixel names
// one of its entries.
TEST(BmpFileTest, AShortPaletteIsTakenWhenEveryPixelNamesAnEntry) {
    const std::vector<std::uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF};
    // Four 8-bit pixels fill the 4-byte stride without padding, so the last four bytes of the file
    // are exactly the top row, here 0, 1, 2, 0.
    Bytes f = bmptest::MakeBmp(4, 2, 8, palette, [](int x, int) { return x % 3u; });
    BmpImage im;
    ASSERT_EQ(BmpRead(f, &im), BmpError::kNone);
    EXPECT_EQ(im.palette_count, 3u);
    f[f.size() - 1] = 3;  // the top row's last pixel, past the palette
    f[f.size() - 2] = 3;
    f[f.size() - 3] = 3;
    f[f.size() - 4] = 3;
    EXPECT_EQ(BmpRead(f, &im), BmpError::kIndexPastPalette);
}

TEST(BmpFileTest, DamagedFilesAreRefusedWithTheirReason) {
    // Nine 4-bit pixels give a stride of 8; 16 palette entries put the rows at 118, and three rows
    // end the file at 142. The cases depend on this: a fourth row would need 150 bytes, and an
    // offset of 60 lies inside the palette.
    const Bytes good = bmptest::MakeBmp(9, 3, 4, bmptest::StandardPalette(),
                                        [](int x, int) { return static_cast<std::uint32_t>(x); });
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        BmpError error;
    } cases[] = {
        {"empty", [](Bytes& f) { f.clear(); }, BmpError::kTooShort},
        {"headers cut", [](Bytes& f) { f.resize(53); }, BmpError::kTooShort},
        {"no BM", [](Bytes& f) { f[1] = 'A'; }, BmpError::kNotBmp},
        {"info size 12", [](Bytes& f) { le::Put32(&f[14], 12); }, BmpError::kBadInfoHeader},
        {"info size huge", [](Bytes& f) { le::Put32(&f[14], 0xFFFFFFF0u); },
         BmpError::kBadInfoHeader},
        {"width 0", [](Bytes& f) { le::Put32(&f[18], 0); }, BmpError::kBadSize},
        {"width negative", [](Bytes& f) { le::Put32(&f[18], 0xFFFFFFFFu); }, BmpError::kBadSize},
        {"height top-down", [](Bytes& f) { le::Put32(&f[22], static_cast<std::uint32_t>(-3)); },
         BmpError::kBadSize},
        {"width past 65535", [](Bytes& f) { le::Put32(&f[18], 65536); }, BmpError::kBadSize},
        {"huge both",
         [](Bytes& f) {
             // Four bits times this width does not fit in 32 bits, so the size itself has to be
             // refused before a stride is worked out from it.
             le::Put32(&f[18], 0x7FFFFFFF);
             le::Put32(&f[22], 0x7FFFFFFF);
         },
         BmpError::kBadSize},
        {"two planes", [](Bytes& f) { le::Put16(&f[26], 2); }, BmpError::kBadDepth},
        {"24 bits", [](Bytes& f) { le::Put16(&f[28], 24); }, BmpError::kBadDepth},
        {"RLE", [](Bytes& f) { le::Put32(&f[30], 2); }, BmpError::kCompressed},
        {"17 colours", [](Bytes& f) { le::Put32(&f[46], 17); }, BmpError::kBadPalette},
        {"palette over rows", [](Bytes& f) { le::Put32(&f[10], 60); }, BmpError::kBadPalette},
        {"offset past end", [](Bytes& f) { le::Put32(&f[10], 0xFFFFFFFFu); },
         BmpError::kRowsPastEnd},
        {"last row cut", [](Bytes& f) { f.pop_back(); }, BmpError::kRowsPastEnd},
        {"taller than the rows", [](Bytes& f) { le::Put32(&f[22], 4); }, BmpError::kRowsPastEnd},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the damages from adding up, so the reason returned
        // belongs to this one alone.
        Bytes f = good;
        c.damage(f);
        BmpImage im;
        EXPECT_EQ(BmpRead(f, &im), c.error) << c.what << ": " << BmpErrorText(BmpRead(f, &im));
    }
    // The undamaged file must still be read, which shows that the refusals above come from the
    // damage and not from the base file.
    BmpImage im;
    EXPECT_EQ(BmpRead(good, &im), BmpError::kNone);
}

}  // namespace
