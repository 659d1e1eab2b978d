// GIF files written from the format for tests, fuzz seeds and benchmarks:
// frames of colour indices with their palettes and graphic control blocks,
// LZW data packed three ways (an encoder with a string table, literal codes
// only, a table that fills and is never cleared), and code lists written
// exactly as given for damaged data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace giftest {

using Bytes = std::vector<std::uint8_t>;

enum class Packing {
    kTable,     // an LZW encoder: clear when the table is full
    kLiteral,   // every code a pixel, a clear before the table would grow
    kDeferred,  // the table fills and stays full: no clear code after it
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // indices, top row first
    bool interlaced = false;
    std::vector<std::uint32_t> local;  // 0xRRGGBB, 2..256 entries (a power of 2), or none
    bool control = false;              // write a graphic control block
    int disposal = 0, delay = 0, transparent = -1;
    int min_code = 0;  // 0: from the palette's size
    Packing packing = Packing::kTable;
};

struct File {
    std::string signature = "GIF89a";
    int width = 0, height = 0;
    std::vector<std::uint32_t> global;  // 0xRRGGBB, 2..256 entries, or none
    int background = 0;
    bool comment = false;      // a comment block first
    bool application = false;  // a looping application block first
    std::vector<Frame> frames;
    bool trailer = true;
};

// The size bits of a table of n entries (2 << bits >= n).
inline int TableBits(std::size_t n) {
    int bits = 0;
    while ((std::size_t{2} << bits) < n)
        ++bits;
    return bits;
}

class CodeWriter {
  public:
    void Put(int code, int width) {
        acc_ |= static_cast<std::uint64_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            data_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // The data as sub-blocks of at most 255 bytes and the terminator.
    Bytes Blocks() {
        if (bits_ > 0) data_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        bits_ = 0;
        Bytes out;
        for (std::size_t i = 0; i < data_.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, data_.size() - i);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), data_.begin() + static_cast<long>(i),
                       data_.begin() + static_cast<long>(i + n));
        }
        out.push_back(0);
        return out;
    }

  private:
    Bytes data_;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
};

// Codes exactly as given, each as wide as a decoder expects it at that
// point (the width grows as codes after the first add to the table).
inline Bytes CodeData(int min_code, const std::vector<int>& codes) {
    const int clear = 1 << min_code;
    int width = min_code + 1, next = clear + 2;
    bool first = true;
    CodeWriter w;
    for (int c : codes) {
        w.Put(c, width);
        if (c == clear) {
            width = min_code + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (first) {
            first = false;
            continue;
        }
        if (next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12) ++width;
        }
    }
    return w.Blocks();
}

// LZW data of the indices, led by a clear code and ended by the end code.
inline Bytes LzwData(int min_code, const std::vector<std::uint8_t>& in, Packing packing) {
    const int clear = 1 << min_code, end = clear + 1;
    CodeWriter w;
    int width = min_code + 1, next = clear + 2;
    w.Put(clear, width);
    if (packing == Packing::kLiteral) {
        auto grow = [&] {
            ++next;
            if (next == (1 << width) && width < 12) ++width;
        };
        bool first = true;
        for (std::uint8_t p : in) {
            // A decoder adds an entry for every code after the first; clear
            // before the width would change.
            if (!first && next + 1 == (1 << width)) {
                w.Put(clear, width);
                width = min_code + 1;
                next = clear + 2;
                first = true;
            }
            w.Put(p, width);
            if (!first) grow();
            first = false;
        }
        w.Put(end, width);
        return w.Blocks();
    }
    // An encoder's table runs one entry ahead of the decoder's, which adds
    // each entry on reading the code after it: the width grows once the
    // table reaches 2^width before this code's entry.
    std::map<std::pair<int, int>, int> table;
    int prefix = -1;
    auto put = [&](int code) {
        w.Put(code, width);
        if (next >= (1 << width) && width < 12) ++width;
    };
    for (std::uint8_t p : in) {
        if (prefix < 0) {
            prefix = p;
            continue;
        }
        auto it = table.find({prefix, p});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            table[{prefix, p}] = next++;
        } else if (packing == Packing::kTable) {
            w.Put(clear, width);
            table.clear();
            width = min_code + 1;
            next = clear + 2;
        }
        prefix = p;
    }
    if (prefix >= 0) put(prefix);
    w.Put(end, width);
    return w.Blocks();
}

inline void PutTable(Bytes* out, const std::vector<std::uint32_t>& colours) {
    const std::size_t n = std::size_t{2} << TableBits(colours.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = i < colours.size() ? colours[i] : 0;
        out->push_back(static_cast<std::uint8_t>(c >> 16));
        out->push_back(static_cast<std::uint8_t>(c >> 8));
        out->push_back(static_cast<std::uint8_t>(c));
    }
}

inline void Put16(Bytes* out, int v) {
    out->push_back(static_cast<std::uint8_t>(v));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
}

// The rows in the order an interlaced image stores them.
inline std::vector<std::uint8_t> InterlaceRows(const std::vector<std::uint8_t>& pixels, int width,
                                               int height) {
    std::vector<std::uint8_t> out;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            out.insert(out.end(), pixels.begin() + static_cast<long>(y) * width,
                       pixels.begin() + static_cast<long>(y + 1) * width);
    return out;
}

// The frame's image block: descriptor, local table, code size and data.
inline Bytes ImageBlock(const Frame& f, const File& file) {
    Bytes out;
    if (f.control) {
        out.insert(out.end(), {0x21, 0xF9, 4});
        out.push_back(static_cast<std::uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
        Put16(&out, f.delay);
        out.push_back(static_cast<std::uint8_t>(f.transparent >= 0 ? f.transparent : 0));
        out.push_back(0);
    }
    out.push_back(0x2C);
    Put16(&out, f.left);
    Put16(&out, f.top);
    Put16(&out, f.width);
    Put16(&out, f.height);
    std::uint8_t packed = f.interlaced ? 0x40 : 0;
    if (!f.local.empty()) packed |= static_cast<std::uint8_t>(0x80 | TableBits(f.local.size()));
    out.push_back(packed);
    if (!f.local.empty()) PutTable(&out, f.local);
    const std::size_t colours = !f.local.empty() ? f.local.size() : file.global.size();
    const int min_code = f.min_code > 0 ? f.min_code : std::max(2, TableBits(colours) + 1);
    out.push_back(static_cast<std::uint8_t>(min_code));
    const Bytes data = LzwData(
        min_code, f.interlaced ? InterlaceRows(f.pixels, f.width, f.height) : f.pixels, f.packing);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes Encode(const File& file) {
    Bytes out(file.signature.begin(), file.signature.end());
    out.resize(6, ' ');
    Put16(&out, file.width);
    Put16(&out, file.height);
    out.push_back(
        file.global.empty() ? 0 : static_cast<std::uint8_t>(0xF0 | TableBits(file.global.size())));
    out.push_back(static_cast<std::uint8_t>(file.background));
    out.push_back(0);
    if (!file.global.empty()) PutTable(&out, file.global);
    if (file.comment) {
        const char text[] = "made by hand";
        out.insert(out.end(), {0x21, 0xFE, static_cast<std::uint8_t>(sizeof text - 1)});
        out.insert(out.end(), text, text + sizeof text - 1);
        out.push_back(0);
    }
    if (file.application) {
        const char id[] = "NETSCAPE2.0";
        out.insert(out.end(), {0x21, 0xFF, 11});
        out.insert(out.end(), id, id + 11);
        out.insert(out.end(), {3, 1, 0, 0, 0});
    }
    for (const Frame& f : file.frames) {
        const Bytes block = ImageBlock(f, file);
        out.insert(out.end(), block.begin(), block.end());
    }
    if (file.trailer) out.push_back(0x3B);
    return out;
}

// A frame of width x height indices from a pattern that repeats strings
// (so that the table fills) and uses `colours` indices.
inline Frame PatternFrame(int width, int height, int colours, unsigned seed = 1) {
    Frame f;
    f.width = width;
    f.height = height;
    f.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint32_t s = seed * 2654435761u + 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s = s * 1103515245u + 12345u;
            const int smooth = (x / 3 + y / 5 + static_cast<int>(seed)) % colours;
            const int noisy = static_cast<int>((s >> 16) % static_cast<unsigned>(colours));
            f.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>((s >> 28) < 3 ? noisy : smooth);
        }
    return f;
}

// A file of one width x height image of the given pixels under a global
// table.
inline File OneImage(int width, int height, std::vector<std::uint32_t> global,
                     std::vector<std::uint8_t> pixels) {
    File file;
    file.width = width;
    file.height = height;
    file.global = std::move(global);
    Frame f;
    f.width = width;
    f.height = height;
    f.pixels = std::move(pixels);
    file.frames = {f};
    return file;
}

// n distinct colours.
inline std::vector<std::uint32_t> Palette(std::size_t n, unsigned seed = 0) {
    std::vector<std::uint32_t> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint32_t>((i * 0x3D1F5B + seed * 0x101010 + 0x102030) & 0xFFFFFF);
    return p;
}

}  // namespace giftest
