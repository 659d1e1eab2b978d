// giflib's DGifSlurp as an independent decoder of the same bytes, for the
// tests that compare frame by frame and for the decoding benchmark.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace giflibpeer {

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;    // top row first (giflib puts interlaced rows in place)
    std::vector<std::uint32_t> colours;  // the frame's table (local, else global), 0xRRGGBB
};

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

inline int Read(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t take =
        std::min<std::size_t>(static_cast<std::size_t>(n), r->bytes.size() - r->at);
    std::memcpy(out, r->bytes.data() + r->at, take);
    r->at += take;
    return static_cast<int>(take);
}

// Every frame DGifSlurp gives; false when it refuses the file.
inline bool Decode(std::span<const std::uint8_t> bytes, std::vector<Frame>* frames) {
    frames->clear();
    Reader reader{bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, Read, &error);
    if (gif == nullptr) return false;
    const bool ok = DGifSlurp(gif) == GIF_OK;
    for (int i = 0; ok && i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        Frame f;
        f.left = s.ImageDesc.Left;
        f.top = s.ImageDesc.Top;
        f.width = s.ImageDesc.Width;
        f.height = s.ImageDesc.Height;
        const std::size_t n =
            static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
        if (s.RasterBits != nullptr) f.pixels.assign(s.RasterBits, s.RasterBits + n);
        const ColorMapObject* map =
            s.ImageDesc.ColorMap != nullptr ? s.ImageDesc.ColorMap : gif->SColorMap;
        for (int c = 0; map != nullptr && c < map->ColorCount; ++c)
            f.colours.push_back(std::uint32_t{map->Colors[c].Red} << 16 |
                                std::uint32_t{map->Colors[c].Green} << 8 | map->Colors[c].Blue);
        frames->push_back(std::move(f));
    }
    DGifCloseFile(gif, &error);
    return ok;
}

// The frames' pixels only, for timing: the number of pixels decoded.
inline std::size_t DecodePixels(std::span<const std::uint8_t> bytes) {
    Reader reader{bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, Read, &error);
    if (gif == nullptr) return 0;
    std::size_t pixels = 0;
    if (DGifSlurp(gif) == GIF_OK)
        for (int i = 0; i < gif->ImageCount; ++i)
            pixels += static_cast<std::size_t>(gif->SavedImages[i].ImageDesc.Width) *
                      static_cast<std::size_t>(gif->SavedImages[i].ImageDesc.Height);
    DGifCloseFile(gif, &error);
    return pixels;
}

}  // namespace giflibpeer
