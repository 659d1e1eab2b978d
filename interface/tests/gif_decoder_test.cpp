// The GIF decoder on files written byte by byte from the format: every code
// width, the three ways of packing LZW data, interlacing, palettes and
// graphic control blocks, and damaged files that must stop where they are
// no longer sound.
#include "interface/images/gif_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/tests/gif_writer.h"

namespace {

using giftest::Bytes;
using giftest::File;
using giftest::Frame;
using giftest::Packing;

// Runs GIF files, built byte by byte, through a reader and compares the frames that come out with
// the pixels that went in; the last tests lay such frames over one another with a composer. This
// helper is the common path: it opens the bytes, calls Next until the reader reports something
// other than a frame or a skipped image, and returns the frames collected so far. The closing
// result goes to last, which is kEnd if the file could not even be opened. Skipped images are
// added to the caller's counter, so that must start at a set value.
std::vector<GifFrame> DecodeAll(const Bytes& bytes, GifNext* last = nullptr,
                                int* skipped = nullptr) {
    GifReader r;
    std::vector<GifFrame> frames;
    if (!r.Open(bytes)) {
        if (last != nullptr) *last = GifNext::kEnd;
        return frames;
    }
    // The bound turns a reader that keeps returning results without advancing into a test failure
    // instead of a hang.
    for (int guard = 0; guard < 10000; ++guard) {
        GifFrame f;
        const GifNext n = r.Next(&f);
        if (n == GifNext::kFrame) {
            frames.push_back(std::move(f));
        } else if (n == GifNext::kSkipped) {
            if (skipped != nullptr) ++*skipped;
        } else {
            // Both kEnd and kRejected arrive here. Frames read before a rejection are still
            // returned, so a caller that cares must look at last.
            if (last != nullptr) *last = n;
            return frames;
        }
    }
    ADD_FAILURE() << "the reader never ended";
    return frames;
}

// Wraps a frame in a file whose screen is exactly the frame's size and whose global table has the
// given number of colours.
File OneFrame(const Frame& f, std::size_t colours) {
    File file;
    file.width = f.width;
    file.height = f.height;
    file.global = giftest::Palette(colours);
    file.frames = {f};
    return file;
}

TEST(GifDecoder, EveryCodeWidthAndPackingGivesThePixelsBack) {
    const Packing packings[] = {Packing::kTable, Packing::kLiteral, Packing::kDeferred};
    for (int bits = 1; bits <= 8; ++bits) {
        // From 2 colours at one bit up to 256 at eight, so the pixels use the index range of each
        // width.
        const int colours = 1 << bits;
        for (Packing packing : packings) {
            for (bool interlaced : {false, true}) {
                // Big enough for the table to fill at 12 bits.
                Frame f = giftest::PatternFrame(173, 97, colours, static_cast<unsigned>(bits));
                f.packing = packing;
                f.interlaced = interlaced;
                const Bytes bytes = giftest::Encode(OneFrame(f, static_cast<std::size_t>(colours)));
                const std::string what = "bits " + std::to_string(bits) + " packing " +
                                         std::to_string(static_cast<int>(packing)) +
                                         (interlaced ? " interlaced" : "");
                GifNext last;
                const std::vector<GifFrame> got = DecodeAll(bytes, &last);
                ASSERT_EQ(got.size(), 1u) << what;
                EXPECT_EQ(last, GifNext::kEnd) << what;
                EXPECT_TRUE(got[0].complete()) << what;
                // The expected pixels are in plain row order for interlaced frames as well: the
                // decoder must put the rows back in place, not hand them out as stored.
                EXPECT_EQ(got[0].pixels, f.pixels) << what;
                EXPECT_EQ(got[0].interlaced, interlaced) << what;
            }
        }
    }
}

TEST(GifDecoder, InterlacedRowsComeInFourPasses) {
    // A 1 x 16 image whose pixel is its row: stored in the order 0, 8, 4,
    // 12, 2, 6, 10, 14, 1, 3, ...
    std::vector<int> order;
    for (int k = 0; k < 16; ++k)
        order.push_back(GifRowAt(k, 16, true));
    EXPECT_EQ(order, (std::vector<int>{0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}));
    // Small heights leave some passes without a row: at height 1 there is just row 0, and at
    // height 2 row 1 follows straight from the last pass. At 17 the first pass gains a third row,
    // 16.
    for (int height = 1; height <= 17; ++height) {
        Frame f;
        f.width = 3;
        f.height = height;
        // Each pixel gets a value of its own, so a misplaced row cannot go unnoticed. The largest
        // is 16 * 3 + 2 = 50, which fits the table of 64 colours.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x)
                f.pixels.push_back(static_cast<std::uint8_t>(y * 3 + x));
        f.interlaced = true;
        const std::vector<GifFrame> got = DecodeAll(giftest::Encode(OneFrame(f, 64)));
        ASSERT_EQ(got.size(), 1u) << height;
        EXPECT_EQ(got[0].pixels, f.pixels) << "height " << height;
    }
}

// A 4 x 1 image under a 4-colour table with the given code list.
Bytes CodedImage(const std::vector<int>& codes, int width = 4, int height = 1, int min_code = 2) {
    // With no frames the encoder gives the screen, the colour table and the trailer, and the image
    // is then put in by hand before a new trailer.
    File file;
    file.width = width;
    file.height = height;
    file.global = giftest::Palette(4);
    Bytes out = giftest::Encode(file);
    out.pop_back();  // the trailer
    // An image descriptor at (0, 0) with no local table, then the minimum code size. The high
    // bytes of width and height are fixed at 0, so neither may exceed 255.
    out.insert(out.end(),
               {0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(width), 0,
                static_cast<std::uint8_t>(height), 0, 0, static_cast<std::uint8_t>(min_code)});
    const Bytes data = giftest::CodeData(min_code, codes);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x3B);
    return out;
}

TEST(GifDecoder, CodeListsDecodeAsTheTableSays) {
    // min code 2: clear 4, end 5, the first new code 6.
    struct Case {
        const char* what;
        std::vector<int> codes;
        std::vector<std::uint8_t> pixels;  // decoded part
    };
    // Two lists worth tracing: in {4, 1, 6, 5} code 6 is used before it is in the table, so it
    // stands for the previous string 1 plus its own first byte, giving 1, 1, 1. In {4, 2, 3, 6, 5}
    // reading 3 has already stored 6 as 2, 3, so the result is 2, 3, 2, 3.
    const Case cases[] = {
        {"plain pixels", {4, 1, 2, 3, 0, 5}, {1, 2, 3, 0}},
        {"a clear after a clear changes nothing", {4, 4, 1, 2, 5}, {1, 2}},
        {"no clear code first", {1, 2, 5}, {1, 2}},
        {"the next code is the previous string and its first byte", {4, 1, 6, 5}, {1, 1, 1}},
        {"a code of the table", {4, 2, 3, 6, 5}, {2, 3, 2, 3}},
        {"a code past the next one stops the image", {4, 1, 2, 3, 12, 0, 5}, {1, 2, 3}},
        {"a first code that is no pixel stops it", {4, 6, 1, 5}, {}},
        {"the end code ends it early", {4, 3, 5, 1, 1}, {3}},
        {"pixels past the image are dropped", {4, 1, 2, 3, 0, 1, 2, 3, 5}, {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        GifNext last;
        const std::vector<GifFrame> got = DecodeAll(CodedImage(c.codes), &last);
        ASSERT_EQ(got.size(), 1u) << c.what;
        // The decoded count shows where the image stopped. The pixel vector itself may be longer,
        // so just its head is compared below.
        EXPECT_EQ(got[0].decoded, c.pixels.size()) << c.what;
        const std::vector<std::uint8_t> head(
            got[0].pixels.begin(), got[0].pixels.begin() + static_cast<long>(c.pixels.size()));
        EXPECT_EQ(head, c.pixels) << c.what;
        // A bad code ends its image, not the file: the reader goes on to the trailer and ends
        // normally.
        EXPECT_EQ(last, GifNext::kEnd) << c.what;
    }
}

TEST(GifDecoder, WhatFollowsAStoppedImageIsReadInStep) {
    // The end code comes in the first sub-block and more sub-blocks follow
    // it; an image then stops on a bad code with data left: the frame after
    // each is still found.
    const Bytes tail = giftest::Encode(giftest::OneImage(4, 1, giftest::Palette(4), {3, 2, 1, 0}));
    Bytes bytes = CodedImage({4, 1, 2, 3, 0, 5});
    bytes.pop_back();  // trailer
    // Without its terminator the image's data stays open, so the sub-blocks added next still
    // belong to it.
    bytes.pop_back();  // the terminator
    // Sub-blocks of 3 and 2 bytes, then a new terminator. They come after the end code, so the
    // reader must step over them by their lengths to reach the next image.
    bytes.insert(bytes.end(), {3, 7, 7, 7, 2, 9, 9, 0});
    // After 1, 2, 3 the table holds codes 6 and 7 and the next free one is 8, so 12 is out of
    // reach and stops the image. The codes behind it are the data left over.
    Bytes bad = CodedImage({4, 1, 2, 3, 12, 1, 1, 1, 1, 1, 1, 1, 1, 5});
    // The first 13 bytes are the signature and screen descriptor and the next 12 the table of four
    // 3-byte colours; skipping them leaves the image alone. The trailer is cut off too, or the
    // file would end before the last frame.
    bytes.insert(bytes.end(), bad.begin() + 13 + 12, bad.end() - 1);
    bytes.insert(bytes.end(), tail.begin() + 13 + 12, tail.end());
    GifNext last;
    const std::vector<GifFrame> got = DecodeAll(bytes, &last);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].pixels, (std::vector<std::uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(got[1].decoded, 3u);
    EXPECT_EQ(got[2].pixels, (std::vector<std::uint8_t>{3, 2, 1, 0}));
    EXPECT_EQ(last, GifNext::kEnd);
}

TEST(GifDecoder, BlocksAndGraphicControl) {
    File file;
    file.width = 8;
    file.height = 8;
    file.global = giftest::Palette(4);
    file.comment = true;
    file.application = true;
    Frame a = giftest::PatternFrame(8, 8, 4, 1);
    a.control = true;
    a.disposal = 2;
    a.delay = 25;
    a.transparent = 3;
    // A local table of 16 colours while the global one has 4, so index 9 exists for this frame and
    // not for the next.
    a.local = giftest::Palette(16, 7);
    Frame b = giftest::PatternFrame(4, 4, 4, 2);
    b.left = 2;
    b.top = 3;
    file.frames = {a, b};
    file.signature = "GIF87a";  // any signature is read the same
    const std::vector<GifFrame> got = DecodeAll(giftest::Encode(file));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].disposal, 2);
    EXPECT_EQ(got[0].delay, 25);
    EXPECT_EQ(got[0].transparent, 3);
    // This is the size field as the format stores it: 3 stands for 2^(3 + 1) = 16 colours. A frame
    // with no local table reports -1.
    EXPECT_EQ(got[0].local_bits, 3);
    // The control block and the local table were the first frame's alone.
    EXPECT_EQ(got[1].disposal, 0);
    EXPECT_EQ(got[1].delay, 0);
    EXPECT_EQ(got[1].transparent, -1);
    EXPECT_EQ(got[1].local_bits, -1);
    EXPECT_EQ(got[1].left, 2);
    EXPECT_EQ(got[1].top, 3);
    const std::vector<std::uint32_t> local = giftest::Palette(16, 7);
    const std::vector<std::uint32_t> global = giftest::Palette(4);
    // Swaps red and blue, since the decoder's palettes keep red in the low byte: 0x112233 becomes
    // 0x332211.
    auto canvas = [](std::uint32_t rgb) {
        return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    };
    EXPECT_EQ(got[0].palette[9], canvas(local[9]));
    EXPECT_EQ(got[1].palette[1], canvas(global[1]));
    EXPECT_EQ(got[1].palette[9], 0u);  // past the global table: black
    EXPECT_EQ(got[0].pixels, a.pixels);
    EXPECT_EQ(got[1].pixels, b.pixels);
}

TEST(GifDecoder, DamagedFilesEndOrAreRefused) {
    File file;
    file.width = 2;
    file.height = 2;
    file.global = giftest::Palette(2);
    Bytes head = giftest::Encode(file);  // screen, table, trailer
    GifNext last;
    // A file without images is valid: it gives no frames and ends normally.
    EXPECT_TRUE(DecodeAll(head, &last).empty());
    EXPECT_EQ(last, GifNext::kEnd);
    // A plain-text block (label 1) refuses the file.
    Bytes text = head;
    // The trailer has to go first, or the reader would end there and never see the block.
    text.pop_back();
    text.insert(text.end(), {0x21, 0x01, 0, 0x3B});
    EXPECT_TRUE(DecodeAll(text, &last).empty());
    EXPECT_EQ(last, GifNext::kRejected);
    // A byte that is no block ends the file.
    Bytes odd = head;
    odd.back() = 0x7F;
    EXPECT_TRUE(DecodeAll(odd, &last).empty());
    EXPECT_EQ(last, GifNext::kEnd);
    EXPECT_TRUE(DecodeAll(Bytes{'G', 'I', 'F'}, &last).empty());
}

TEST(GifDecoder, ImagesThatCannotBeDecodedArePassedOver) {
    struct Case {
        const char* what;
        int width, height, min_code;
    };
    // The reader must pass over each of these and stay in step. The last asks for 65535 * 65535 =
    // 4294836225 pixels, more than a signed 32-bit integer can hold.
    const Case cases[] = {
        {"no width", 0, 4, 2},      {"no height", 4, 0, 2},
        {"code size 0", 4, 1, 0},   {"code size 1", 4, 1, 1},
        {"code size 12", 4, 1, 12}, {"beyond the pixel limit", 65535, 65535, 2},
    };
    for (const Case& c : cases) {
        File file;
        file.width = 4;
        file.height = 1;
        file.global = giftest::Palette(4);
        Bytes bytes = giftest::Encode(file);
        bytes.pop_back();
        // Here both bytes of each size are written, low byte first, because 65535 needs them. One
        // sub-block of two bytes and a terminator follow, so there is data to step over even
        // though the image is not decoded.
        bytes.insert(bytes.end(),
                     {0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(c.width),
                      static_cast<std::uint8_t>(c.width >> 8), static_cast<std::uint8_t>(c.height),
                      static_cast<std::uint8_t>(c.height >> 8), 0,
                      static_cast<std::uint8_t>(c.min_code), 2, 0x4C, 0x01, 0});
        const Bytes rest =
            giftest::Encode(giftest::OneImage(4, 1, giftest::Palette(4), {0, 1, 2, 3}));
        // Drops the second file's 13 header bytes and 12 table bytes, so that its image follows
        // the bad one in the same file.
        bytes.insert(bytes.end(), rest.begin() + 13 + 12, rest.end());
        int skipped = 0;
        const std::vector<GifFrame> got = DecodeAll(bytes, nullptr, &skipped);
        EXPECT_EQ(skipped, 1) << c.what;
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].pixels, (std::vector<std::uint8_t>{0, 1, 2, 3})) << c.what;
    }
}

TEST(GifDecoder, WideCodesNeverGivePixelsPastThePalette) {
    // Code size 9: clear 512. Literal 300 names no colour and stops the
    // image; literal 200 is a pixel.
    const std::vector<GifFrame> got = DecodeAll(CodedImage({512, 200, 300, 1, 513}, 4, 1, 9));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].decoded, 1u);
    // The file's own table has four colours, yet index 200 is kept: the limit is not the number of
    // colours the file defines.
    EXPECT_EQ(got[0].pixels[0], 200);
}

TEST(GifDecoder, EveryTruncationEndsCleanly) {
    File file;
    file.width = 21;
    file.height = 13;
    file.global = giftest::Palette(16);
    Frame a = giftest::PatternFrame(21, 13, 16, 3);
    a.interlaced = true;
    a.control = true;
    a.delay = 5;
    Frame b = giftest::PatternFrame(10, 5, 16, 4);
    b.local = giftest::Palette(8, 2);
    // The local table has 8 colours, so the pattern made for 16 is replaced by 50 pixels of its
    // last index, 7.
    b.pixels = std::vector<std::uint8_t>(50, 7);
    file.frames = {a, b};
    file.comment = true;
    const Bytes whole = giftest::Encode(file);
    std::size_t most = 0;
    // Tries every proper prefix, from no bytes to all but the last one, so that the cut falls once
    // at each place in the file.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<long>(n));
        const std::vector<GifFrame> got = DecodeAll(part);
        for (const GifFrame& f : got) {
            ASSERT_LE(f.decoded, f.pixels.size());
            most = std::max(most, f.decoded);
        }
        // With a single frame it must be the first one, whole or cut short, so it can be held
        // against a's pixels.
        if (got.size() == 1) {
            // What was decoded is what the file holds.
            for (std::size_t k = 0; k < got[0].pixels.size(); ++k) {
                const int x = static_cast<int>(k % 21), y = static_cast<int>(k / 21);
                // The frame is interlaced, so the decoded pixels are not simply the first ones in
                // the vector: after 42 pixels, rows 0 and 8 are there and row 1 is not. Decoded
                // takes that order into account.
                if (got[0].Decoded(x, y)) {
                    ASSERT_EQ(got[0].pixels[k], a.pixels[k]) << n;
                }
            }
        }
    }
    // Proves that the comparison above was not empty: some prefix gave all 273 pixels of the first
    // frame.
    EXPECT_EQ(most, a.pixels.size());
}

TEST(GifComposer, FramesLayOverOneAnotherByTheirDisposal) {
    // A 4 x 2 screen. Frame 1 fills it (index 1); frame 2 (disposal 2)
    // covers (1, 0)-(2, 0) with index 2 and a transparent pixel; frame 3
    // (disposal 3) puts index 3 at (3, 1); frame 4 draws index 0 at (0, 0).
    File file = giftest::OneImage(4, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
                                  std::vector<std::uint8_t>(8, 1));
    const Frame f1 = file.frames[0];
    Frame f2;
    f2.left = 1;
    f2.width = 2;
    f2.height = 1;
    f2.pixels = {2, 0};
    f2.control = true;
    f2.disposal = 2;
    f2.transparent = 0;
    Frame f3;
    f3.left = 3;
    f3.top = 1;
    f3.width = 1;
    f3.height = 1;
    f3.pixels = {3};
    f3.control = true;
    f3.disposal = 3;
    Frame f4;
    f4.width = 1;
    f4.height = 1;
    f4.pixels = {0};
    file.frames = {f1, f2, f3, f4};
    const std::vector<GifFrame> got = DecodeAll(giftest::Encode(file));
    ASSERT_EQ(got.size(), 4u);
    // The composer needs the file's screen, which DecodeAll does not return, so a second reader is
    // opened for it.
    GifReader r;
    ASSERT_TRUE(r.Open(giftest::Encode(file)));
    GifComposer c;
    ASSERT_TRUE(c.Start(r.Screen(), got[0]));
    // The composed pixels carry alpha in the top byte, so opaque black is 0xFF000000 and differs
    // from 0, a cleared pixel.
    const std::uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, K = 0xFF000000;
    const std::vector<std::vector<std::uint32_t>> want = {
        {R, R, R, R, R, R, R, R},
        {R, G, R, R, R, R, R, R},
        {R, 0, 0, R, R, R, R, B},  // frame 2's rectangle is cleared
        {K, 0, 0, R, R, R, R, R},  // the screen before frame 3 comes back
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        // A frame's disposal takes effect when the next one is applied. After frame 2 its green
        // pixel still shows, and its transparent one leaves red; applying frame 3 first clears
        // both and then draws blue at index 1 * 4 + 3 = 7. Applying frame 4 first puts the red
        // back there.
        c.Apply(got[i]);
        EXPECT_EQ(c.Pixels(), want[i]) << "frame " << i + 1;
    }
}

TEST(GifComposer, FramesOutsideTheScreenAreCut) {
    File file;
    file.width = 3;
    file.height = 3;
    file.global = giftest::Palette(4);
    // Placed at (1, 2) on a 3 x 3 screen, this 5 x 5 frame has just its first two pixels inside,
    // at (1, 2) and (2, 2). The other frame lies wholly outside and must change nothing.
    Frame big = giftest::PatternFrame(5, 5, 4, 1);
    big.left = 1;
    big.top = 2;
    Frame away = giftest::PatternFrame(2, 2, 4, 2);
    away.left = 300;
    away.top = 300;
    file.frames = {big, away};
    const std::vector<GifFrame> got = DecodeAll(giftest::Encode(file));
    ASSERT_EQ(got.size(), 2u);
    GifScreen screen;
    screen.width = 3;
    screen.height = 3;
    GifComposer c;
    ASSERT_TRUE(c.Start(screen, got[0]));
    c.Apply(got[0]);
    c.Apply(got[1]);
    EXPECT_EQ(c.Pixels()[0], 0u);
    // Row 2, column 1 holds the frame's first pixel. The mask leaves out the alpha byte, which the
    // palette value does not have.
    EXPECT_EQ(c.Pixels()[2 * 3 + 1] & 0xFFFFFF, (giftest::Palette(4)[big.pixels[0]]) & 0xFFFFFF);
    // A screen of no size takes the first frame's extent.
    screen.width = 0;
    ASSERT_TRUE(c.Start(screen, got[0]));
    // The extent counts from the screen's origin, so the frame's offset is part of it: 1 + 5 = 6
    // and 2 + 5 = 7. A width of 0 is enough to replace both sizes, although the height was still
    // 3.
    EXPECT_EQ(c.Width(), 6);
    EXPECT_EQ(c.Height(), 7);
}

}  // namespace
