// The GIF decoder on any bytes: every frame read and laid on the screen by
// its disposal. Sizes, codes, indices and rectangles come from the input;
// the sanitizers watch every read and write, and a frame never claims more
// decoded pixels than it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "interface/images/gif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GifReader reader;
    if (!reader.Open(std::span<const std::uint8_t>(data, size))) return 0;
    GifComposer composer;
    bool started = false;
    for (int n = 0; n < 64; ++n) {
        GifFrame f;
        const GifNext next = reader.Next(&f);
        if (next == GifNext::kEnd || next == GifNext::kRejected) break;
        if (next != GifNext::kFrame) continue;
        if (f.decoded > f.pixels.size()) std::abort();
        // Screens past 65536 pixels are left out: the composer's work
        // is the frame's, and memory stays small.
        if (!started) {
            GifScreen screen = reader.Screen();
            if (std::int64_t{screen.width} * screen.height > (1 << 16)) break;
            if (screen.width == 0 || screen.height == 0)
                if (std::int64_t{f.left + f.width} * (f.top + f.height) > (1 << 16)) break;
            started = composer.Start(screen, f);
            if (!started) break;
        }
        composer.Apply(f);
    }
    return 0;
}
