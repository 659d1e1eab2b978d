/*
 * Turns the bytes of a GIF into palette-indexed frames and lays those frames over one another as
 * 32-bit pixels. The reader keeps one position in the bytes: Open sets it up, then each Next
 * carries it on, and DecodeLzw leaves it past the sub-blocks of the image it decoded. Graphic
 * control values wait in the reader until the next image takes them. The composer is sized by
 * Start and then needs the frames in file order, since Apply first undoes the previous one. A
 * frame whose data broke off is kept, and Apply asks Decoded which of its pixels are real.
 */
#include "interface/images/gif_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Rows of each interlace pass: starting row and step.
constexpr int kGifPassStart[4] = {0, 4, 2, 1};
constexpr int kGifPassStep[4] = {8, 8, 4, 2};

// Rounds up, so a step begun counts: height 10 gives 2, 1, 2 and 5 rows, 10 in all. An image too
// short to reach a pass has 0 rows in it.
int GifPassRows(int pass, int height) {
    const int start = kGifPassStart[pass];
    return height > start ? (height - start + kGifPassStep[pass] - 1) / kGifPassStep[pass] : 0;
}

// 0x00RRGGBB of a canvas colour (red in the low byte).
std::uint32_t GifPixelOf(std::uint32_t colour) {
    // Swaps red and blue: 0x332211 becomes 0x112233.
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The LZW string table: each code's prefix code, last byte, first byte and
// length.
struct GifTable {
    // Not set for the single-pixel codes: the walk back through a string ends by its length, not
    // by a prefix.
    std::uint16_t prefix[kGifMaxCodes];
    std::uint8_t suffix[kGifMaxCodes];
    std::uint8_t first[kGifMaxCodes];
    std::uint16_t length[kGifMaxCodes];
};

}  // namespace

// Uses up the passes in turn. With height 10, k = 4 is past the 2 rows of pass 0 and the 1 of pass
// 1, which leaves k = 1 in pass 2: row 2 + 1 * 4 = 6.
int GifRowAt(int k, int height, bool interlaced) {
    if (!interlaced) return k;
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = GifPassRows(pass, height);
        if (k < rows) return kGifPassStart[pass] + k * kGifPassStep[pass];
        k -= rows;
    }
    return height;  // past the last row
}

// The inverse of GifRowAt: finds the pixel's rank in writing order and compares it with the count.
// The point must lie inside the frame.
bool GifFrame::Decoded(int x, int y) const {
    if (complete()) return true;
    std::size_t rank = static_cast<std::size_t>(y);
    if (interlaced) {
        // Row 6 of 10 falls in pass 2; 3 rows come before that pass and (6 - 2) / 4 = 1 within it,
        // so its rank is 4.
        const int pass = y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3;
        int before = 0;
        for (int p = 0; p < pass; ++p)
            before += GifPassRows(p, height);
        rank = static_cast<std::size_t>(before + (y - kGifPassStart[pass]) / kGifPassStep[pass]);
    }
    return rank * static_cast<std::size_t>(width) + static_cast<std::size_t>(x) < decoded;
}

bool GifReader::Byte(std::uint8_t* b) {
    if (at_ >= bytes_.size()) return false;
    *b = bytes_[at_++];
    return true;
}

// All or nothing. at_ never passes the size, so the subtraction cannot wrap; a failed read moves
// at_ to the end, so that later reads of a byte fail too.
bool GifReader::Bytes(std::uint8_t* out, std::size_t n) {
    if (bytes_.size() - at_ < n) {
        at_ = bytes_.size();
        return false;
    }
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return true;
}

// Needs at_ on a size byte. False means the bytes ran out before the 0 that closes the chain.
bool GifReader::SkipSubBlocks() {
    for (;;) {
        std::uint8_t n;
        if (!Byte(&n)) return false;
        if (n == 0) return true;
        if (bytes_.size() - at_ < n) {
            at_ = bytes_.size();
            return false;
        }
        at_ += n;
    }
}

void GifReader::ReadTable(int bits, std::array<std::uint32_t, 256>* palette) {
    // 2 to 256 entries for bits 0 to 7. Entries past the table keep what the palette held, which
    // lets a local table lie over the global one.
    const int entries = 2 << bits;
    for (int i = 0; i < entries; ++i) {
        std::uint8_t rgb[3];
        if (!Bytes(rgb, 3)) return;
        (*palette)[static_cast<std::size_t>(i)] =
            rgb[0] | (std::uint32_t{rgb[1]} << 8) | (std::uint32_t{rgb[2]} << 16);
    }
}

bool GifReader::Open(std::span<const std::uint8_t> bytes) {
    bytes_ = bytes;
    at_ = 0;
    done_ = false;
    screen_ = GifScreen{};
    std::uint8_t head[13];
    if (!Bytes(head, sizeof head)) {
        done_ = true;
        return false;
    }
    screen_.width = head[6] | head[7] << 8;
    screen_.height = head[8] | head[9] << 8;
    screen_.background = head[11];
    screen_.aspect = head[12];
    screen_.colour_bits = -1;
    if (head[10] & 0x80) {
        screen_.colour_bits = head[10] & 7;
        // A table cut short is no failure here: at_ is then at the end, and the first Next gives
        // kEnd.
        ReadTable(screen_.colour_bits, &screen_.palette);
    }
    return true;
}

GifNext GifReader::Next(GifFrame* frame) {
    // Each break below ends the file for good through done_; continue goes on to the next block.
    while (!done_) {
        std::uint8_t b;
        if (!Byte(&b)) break;
        if (b == 0) continue;
        if (b == 0x21) {
            std::uint8_t label, n;
            if (!Byte(&label)) break;
            if (label != 0xF9 && label != 0xFE && label != 0xFF) {
                done_ = true;
                return GifNext::kRejected;
            }
            if (label != 0xFE) {
                // The graphic control and application blocks lead with their
                // size; anything past the fields read is passed over.
                std::uint8_t block[255];
                if (!Byte(&n) || !Bytes(block, n)) break;
                if (label == 0xF9 && n >= 4) {
                    // A packed byte of 0x09 gives disposal 2 and, by its low bit, makes the fourth
                    // byte the transparent index.
                    disposal_ = (block[0] & 0x1C) >> 2;
                    delay_ = block[1] | block[2] << 8;
                    transparent_ = (block[0] & 1) ? block[3] : -1;
                }
            }
            if (!SkipSubBlocks()) break;
            continue;
        }
        if (b != 0x2C) break;  // the trailer, or a byte that ends the file
        std::uint8_t d[9];
        if (!Bytes(d, sizeof d)) break;
        GifFrame& f = *frame;
        f.left = d[0] | d[1] << 8;
        f.top = d[2] | d[3] << 8;
        f.width = d[4] | d[5] << 8;
        f.height = d[6] | d[7] << 8;
        f.interlaced = (d[8] & 0x40) != 0;
        f.disposal = disposal_;
        f.delay = delay_;
        f.transparent = transparent_;
        // The control values serve one image only, even one that is skipped below.
        disposal_ = delay_ = 0;
        transparent_ = -1;
        f.palette = screen_.palette;
        f.local_bits = -1;
        if (d[8] & 0x80) {
            f.local_bits = d[8] & 7;
            ReadTable(f.local_bits, &f.palette);
        }
        f.pixels.clear();
        f.decoded = 0;
        std::uint8_t min_code;
        if (!Byte(&min_code)) break;
        // In 64 bits, since two 16-bit sides can multiply past the range of an int.
        const std::int64_t area = std::int64_t{f.width} * f.height;
        // At 11 the codes already start at 12 bits, the widest the decoder reads.
        if (min_code < 2 || min_code > 11 || area == 0 || area > kGifMaxPixels) {
            f.width = f.height = 0;
            // The image still counts as skipped when its data runs out; only the next call reports
            // the end.
            if (!SkipSubBlocks()) done_ = true;
            return GifNext::kSkipped;
        }
        try {
            f.pixels.assign(static_cast<std::size_t>(area), 0);
        } catch (const std::bad_alloc&) {
            f.width = f.height = 0;
            if (!SkipSubBlocks()) done_ = true;
            return GifNext::kSkipped;
        }
        DecodeLzw(min_code, &f);
        return GifNext::kFrame;
    }
    done_ = true;
    return GifNext::kEnd;
}

// Needs pixels already sized to the frame, a code size of 2 to 11 and at_ on the first sub-block's
// size byte.
void GifReader::DecodeLzw(int min_code_size, GifFrame* frame) {
    // Kept per thread and not wiped between images: old strings do no harm, because a code that is
    // not yet defined is refused before its entry is used.
    static thread_local GifTable table;
    GifTable& t = table;
    // With a code size of 2, clear is 4, end is 5, the first free code is 6 and codes start 3 bits
    // wide.
    const int clear = 1 << min_code_size, end = clear + 1;
    for (int c = 0; c < clear && c < 256; ++c) {
        t.suffix[c] = t.first[c] = static_cast<std::uint8_t>(c);
        t.length[c] = 1;
    }
    int width = min_code_size + 1;
    int limit = 1 << width;
    int next = end + 1;
    int prev = -1;

    // Interlaced rows go in writing order first and to their places at the
    // end.
    std::vector<std::uint8_t> order;
    std::uint8_t* out = frame->pixels.data();
    if (frame->interlaced) {
        try {
            order.resize(frame->pixels.size());
        } catch (const std::bad_alloc&) {
            frame->decoded = 0;
            if (!SkipSubBlocks()) done_ = true;
            return;
        }
        out = order.data();
    }
    const std::size_t total = frame->pixels.size();
    std::size_t pos = 0;

    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t block_left = 0;
    bool blocks_ended = false;  // the terminator was read
    bool stop = false;
    while (!stop && pos < total) {
        // Codes are packed low bits first and may span sub-blocks. At most 11 bits are left over
        // when a byte is added, so acc holds no more than 19.
        while (bits < width) {
            if (block_left == 0) {
                std::uint8_t n;
                if (!Byte(&n) || n == 0) {
                    blocks_ended = true;
                    stop = true;
                    break;
                }
                block_left = n;
            }
            std::uint8_t byte;
            if (!Byte(&byte)) {
                blocks_ended = true;
                stop = true;
                break;
            }
            --block_left;
            acc |= std::uint32_t{byte} << bits;
            bits += 8;
        }
        if (stop) break;
        const int code = static_cast<int>(acc & static_cast<std::uint32_t>(limit - 1));
        acc >>= width;
        bits -= width;
        if (code == clear) {
            width = min_code_size + 1;
            limit = 1 << width;
            next = end + 1;
            prev = -1;
            continue;
        }
        if (code == end) break;
        if (prev < 0) {
            // The first code after a clear is a pixel.
            if (code >= clear || code > 255) break;
            out[pos++] = static_cast<std::uint8_t>(code);
            prev = code;
            continue;
        }
        if (code < clear && code > 255) break;  // no palette holds it
        // A code equal to next names the string this very step defines, so it is allowed while the
        // table has room.
        if (code > next || (code == next && next >= kGifMaxCodes)) break;
        if (next < kGifMaxCodes) {
            t.prefix[next] = static_cast<std::uint16_t>(prev);
            t.first[next] = t.first[prev];
            // In that case the string is the previous one plus its own first pixel: after code 1,
            // code 6 with next = 6 gives the pixels 1 1.
            t.suffix[next] = code < next ? t.first[code] : t.first[prev];
            t.length[next] = static_cast<std::uint16_t>(t.length[prev] + 1);
            ++next;
            // With 3-bit codes, adding code 7 makes next 8, so the following code is read with 4
            // bits. At 12 bits the width stays.
            if (next == limit && width < 12) {
                ++width;
                limit <<= 1;
            }
        }
        // The string, last byte first; what lies past the image is dropped.
        const std::size_t length = t.length[code];
        std::size_t j = length;
        int c = code;
        while (j > 0) {
            --j;
            if (pos + j < total) out[pos + j] = t.suffix[c];
            // After the first byte of the string this reads a prefix that means nothing, but j is
            // 0 and the loop ends.
            c = t.prefix[c];
        }
        pos = std::min(total, pos + length);
        prev = code;
    }
    // The image filled up, met its end code or broke on a bad code, so the chain still has to be
    // read to its terminator.
    if (!blocks_ended) {
        // The rest of the sub-block the image stopped in, then the others.
        at_ += std::min(block_left, bytes_.size() - at_);
        if (!SkipSubBlocks()) done_ = true;
    }
    if (blocks_ended && at_ >= bytes_.size()) done_ = true;
    frame->decoded = pos;
    if (frame->interlaced) {
        const int w = frame->width;
        for (int k = 0; k < frame->height; ++k) {
            const std::size_t from = static_cast<std::size_t>(k) * static_cast<std::size_t>(w);
            // Rows never reached stay 0. With width 10 and pos 25, two rows are copied whole and 5
            // pixels of the third.
            if (from >= pos) break;
            const int row = GifRowAt(k, frame->height, true);
            std::memcpy(frame->pixels.data() + static_cast<std::size_t>(row) * w,
                        order.data() + from,
                        std::min<std::size_t>(static_cast<std::size_t>(w), pos - from));
        }
    }
}

// Must return true before Apply is called, which relies on pixels_ covering width_ x height_.
bool GifComposer::Start(const GifScreen& screen, const GifFrame& first) {
    width_ = screen.width;
    height_ = screen.height;
    if (width_ == 0 || height_ == 0) {
        width_ = std::min(first.left + first.width, kGifMaxSide);
        height_ = std::min(first.top + first.height, kGifMaxSide);
    }
    dispose_ = 0;
    saved_.clear();
    if (width_ < 1 || height_ < 1 || width_ > kGifMaxSide || height_ > kGifMaxSide ||
        std::int64_t{width_} * height_ > kGifMaxPixels)
        return false;
    try {
        pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void GifComposer::Apply(const GifFrame& f) {
    const std::size_t w = static_cast<std::size_t>(width_);
    // Disposal 2 clears the rectangle to transparent, not to the screen's background colour.
    // Disposal 3 without a saved copy leaves the picture as it is.
    if (dispose_ == 2 || (dispose_ == 3 && saved_.size() == pixels_.size())) {
        for (int y = dt_; y < db_; ++y)
            for (int x = dl_; x < dr_; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
                pixels_[i] = dispose_ == 2 ? 0 : saved_[i];
            }
    }
    // Saved after the previous frame's disposal and before this frame is drawn, so that the copy
    // holds exactly what must come back.
    if (f.disposal == 3) {
        try {
            saved_ = pixels_;
        } catch (const std::bad_alloc&) {
            saved_.clear();
        }
    }
    // A frame wholly off the screen gives an empty rectangle, and the loops do nothing.
    const int l = std::min(f.left, width_), t = std::min(f.top, height_);
    const int r = std::min(f.left + f.width, width_), b = std::min(f.top + f.height, height_);
    dispose_ = f.disposal;
    // Recorded before the early return, so that a frame without pixels is still disposed of by the
    // next call.
    dl_ = l, dt_ = t, dr_ = r, db_ = b;
    if (f.pixels.empty()) return;
    std::array<std::uint32_t, 256> shown;
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i] = 0xFF000000u | GifPixelOf(f.palette[i]);
    // 0 can mark "leave what is below", because every shown colour has alpha 0xFF.
    if (f.transparent >= 0) shown[static_cast<std::size_t>(f.transparent)] = 0;
    const bool whole = f.complete();
    for (int y = t; y < b; ++y) {
        const std::uint8_t* src = f.pixels.data() + static_cast<std::size_t>(y - f.top) *
                                                        static_cast<std::size_t>(f.width);
        std::uint32_t* dst = pixels_.data() + static_cast<std::size_t>(y) * w;
        for (int x = l; x < r; ++x) {
            const std::uint32_t p = shown[src[x - f.left]];
            if (p != 0 && (whole || f.Decoded(x - f.left, y - f.top))) dst[x] = p;
        }
    }
}
