// GIF files decoded from bytes that come from outside: every size, code,
// palette index and frame rectangle is checked, so that a damaged file is
// refused or decoded as far as it is sound, never read out of bounds, never
// looped on.
//
// The block layout (any 6-byte signature is taken as GIF89a):
//
//   "GIF89a"  u16 screen width, u16 height, packed, background, aspect
//             [global colour table: 2^(packed & 7 + 1) x {r, g, b}, packed & 0x80]
//   blocks:   0x21 label ...   extension: 0xF9 graphic control {4, packed,
//                              u16 delay, transparent index, 0}; 0xFE comment
//                              and 0xFF application (12 bytes first) as
//                              sub-blocks up to a size of 0; any other label
//                              refuses the whole file
//             0x2C u16 left, top, width, height, packed [local colour table]
//                  LZW minimum code size, sub-blocks up to a size of 0
//             0x3B the trailer; 0 is skipped; any other byte ends the file
//
// Colours are kept as the canvas takes them: red + 256 green + 65536 blue.
// A frame's palette is the global table (black past its entries) with the
// frame's local table over its first entries; a local table is the frame's
// alone.
//
// LZW: clear = 2^m, end = clear + 1, codes from m + 1 bits up to 12, the
// width growing when the next code reaches 2^width; the table holds 4096
// codes at most and then takes no more until a clear code. A code past the
// next one, a first code that is no pixel, or data that runs out ends the
// frame where it stands: the pixels decoded so far are kept (decoded counts
// them in writing order) and the rest of its sub-blocks is skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The largest frame or logical screen decoded: what a canvas bitmap takes.
inline constexpr int kGifMaxSide = 16384;
inline constexpr std::int64_t kGifMaxPixels = std::int64_t{1} << 26;
inline constexpr int kGifMaxCodes = 4096;

struct GifScreen {
    int width = 0;
    int height = 0;
    int background = 0;  // colour index
    int aspect = 0;
    int colour_bits = 0;                       // global table size bits, -1 none
    std::array<std::uint32_t, 256> palette{};  // the global table, 0 past its entries
};

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int local_bits = -1;  // local table size bits, -1 none
    // From the graphic control extension before the frame (defaults
    // without one).
    int disposal = 0;
    int delay = 0;         // hundredths of a second
    int transparent = -1;  // colour index, -1 none
    std::array<std::uint32_t, 256> palette{};
    std::vector<std::uint8_t> pixels;  // width x height indices, top row first
    std::size_t decoded = 0;           // pixels written, in writing order
    bool complete() const { return decoded == pixels.size(); }
    // Whether pixel (x, y) was written (interlaced rows come in four passes).
    bool Decoded(int x, int y) const;
};

enum class GifNext {
    kFrame,     // a frame (complete or not) in *frame
    kSkipped,   // an image that could not be decoded (size 0 or beyond the
                // limits, bad code size): its data was passed over
    kEnd,       // the trailer, the end of the bytes, or a byte that ends it
    kRejected,  // an extension label the format refuses
};

// Reads frames one by one from bytes that outlive it.
class GifReader {
  public:
    // Reads the signature, the screen and the global table; false when the
    // bytes end before them.
    bool Open(std::span<const std::uint8_t> bytes);
    const GifScreen& Screen() const { return screen_; }
    // The next image. After kEnd or kRejected nothing more comes.
    GifNext Next(GifFrame* frame);

  private:
    bool Byte(std::uint8_t* b);
    bool Bytes(std::uint8_t* out, std::size_t n);
    bool SkipSubBlocks();
    void ReadTable(int bits, std::array<std::uint32_t, 256>* palette);
    void DecodeLzw(int min_code_size, GifFrame* frame);

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool done_ = false;
    GifScreen screen_;
    int disposal_ = 0, delay_ = 0, transparent_ = -1;
};

// Writing order of an image's rows: row k written is row RowOf(k).
int GifRowAt(int k, int height, bool interlaced);

// The frames of an animation laid over one another on the logical screen,
// as the file's disposal methods say: pixels 0xFFRRGGBB (alpha 0xFF shown,
// 0 transparent), top row first. A frame is clipped to the screen; a screen
// of size 0 takes the first frame's right and bottom.
class GifComposer {
  public:
    // false when the screen cannot be had (beyond the limits, no memory).
    bool Start(const GifScreen& screen, const GifFrame& first);
    // Lays the frame on what the previous one left; the result in Pixels().
    void Apply(const GifFrame& frame);
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint32_t>& Pixels() const { return pixels_; }

  private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint32_t> saved_;  // for disposal 3
    // The previous frame's rectangle and disposal, done before the next.
    int dispose_ = 0;
    int dl_ = 0, dt_ = 0, dr_ = 0, db_ = 0;
};
