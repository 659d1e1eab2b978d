#include "foundation/storage/record_compressor.h"

#include <cstring>
#include <vector>

#include "host/byte_order.h"

namespace {

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;
constexpr std::uint32_t kUnused = 258;
constexpr std::uint32_t kFirstString = 259;

// Writes codes LSB first, growing the width by the rule in the header.
class BitWriter {
  public:
    BitWriter(std::uint8_t* out, int capacity) : out_(out), capacity_(capacity) {}

    bool Put(std::uint32_t code) {
        bits_ |= static_cast<std::uint64_t>(code) << held_;
        held_ += width_;
        while (held_ >= 8) {
            if (length_ >= capacity_) return false;
            out_[length_++] = static_cast<std::uint8_t>(bits_);
            bits_ >>= 8;
            held_ -= 8;
        }
        return true;
    }
    // The width rule, applied after the m-th written code since the start or
    // the last clear.
    void Written() {
        ++written_;
        if (written_ + 258 > limit_) {
            ++width_;
            limit_ = limit_ * 2 + 1;
        }
    }
    // After a clear the decoder counts from 9 bits again.
    void Restart() {
        width_ = 9;
        limit_ = 511;
        written_ = 0;
    }
    bool Flush() {
        if (held_ > 0) {
            if (length_ >= capacity_) return false;
            out_[length_++] = static_cast<std::uint8_t>(bits_);
            bits_ = 0;
            held_ = 0;
        }
        return true;
    }
    int length() const { return length_; }

  private:
    std::uint8_t* out_;
    int capacity_;
    int length_ = 0;
    std::uint64_t bits_ = 0;
    int held_ = 0;
    int width_ = 9;
    std::int64_t limit_ = 511;
    std::int64_t written_ = 0;
};

// Dictionary of the encoder: a trie of the strings, each node a string and
// its children the strings one byte longer, found by (name of the prefix,
// last byte) without ever scanning the input. The strings of two bytes, which
// every code after the first begins with, are in a direct table (a bit per
// pair says which are defined); the children of a longer string are a chain
// through `sibling_`, the one found last first. Node 255 + k is the k-th
// string (code 258 + k). A new page clears only the bits.
class Dictionary {
  public:
    void Begin() { std::fill(std::begin(defined_), std::end(defined_), std::uint64_t{0}); }
    // Code (from 1) of the string name+byte, 0 when absent. A name below 256
    // is a single byte; above it is 258 + an internal code.
    std::uint32_t Find(std::uint32_t name, std::uint8_t byte) {
        if (name < 256) {
            const std::uint32_t pair = (name << 8) | byte;
            return (defined_[pair >> 6] >> (pair & 63)) & 1 ? pair_[pair] : 0;
        }
        const std::uint32_t node = name - 3;
        std::uint16_t prev = 0;
        for (std::uint16_t c = first_[node]; c; prev = c, c = sibling_[c]) {
            if (byte_[c] != byte) continue;
            if (prev) {  // to the front of the chain
                sibling_[prev] = sibling_[c];
                sibling_[c] = first_[node];
                first_[node] = c;
            }
            return c - 255u;
        }
        return 0;
    }
    void Add(std::uint32_t name, std::uint8_t byte, std::uint32_t code) {
        const auto c = static_cast<std::uint16_t>(code + 255);
        first_[c] = 0;
        if (name < 256) {
            const std::uint32_t pair = (name << 8) | byte;
            defined_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
            pair_[pair] = static_cast<std::uint16_t>(code);
            return;
        }
        const std::uint32_t node = name - 3;
        byte_[c] = byte;
        sibling_[c] = first_[node];
        first_[node] = c;
    }

  private:
    static constexpr int kNodes = 256 + kLzwMaxStrings + 1;
    std::uint64_t defined_[65536 / 64];
    std::uint16_t pair_[65536];
    std::uint16_t first_[kNodes];
    std::uint16_t sibling_[kNodes];
    std::uint8_t byte_[kNodes];
};

}  // namespace

int LzwEncode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    if (n <= 0) return kPackOk;
    BitWriter w(out, capacity);
    thread_local Dictionary dict;
    dict.Begin();
    // The current string is named by `cur`: a byte value below 256, else
    // 258 + its internal code.
    std::uint32_t cur = in[0];
    std::uint32_t last = 0;  // strings defined since the start or the last clear
    for (int i = 1; i < n; ++i) {
        const std::uint32_t code = dict.Find(cur, in[i]);
        if (code != 0) {
            cur = code + 258;
            continue;
        }
        if (!w.Put(cur)) return kPackNoRoom;
        w.Written();
        if (last < static_cast<std::uint32_t>(kLzwMaxStrings)) {
            dict.Add(cur, in[i], ++last);
        } else {
            // The decoder defines a string for every code but the first after
            // a clear and keeps no more than kLzwMaxStrings: with that many
            // defined, this code was the last it can take before a clear.
            if (!w.Put(kClear)) return kPackNoRoom;
            w.Restart();
            dict.Begin();
            last = 0;
        }
        cur = in[i];
    }
    if (!w.Put(cur) || !w.Flush()) return kPackNoRoom;
    *out_length = w.length();
    return kPackOk;
}

int LzwDecode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    // String k (from 0) is out[start[k] .. start[k] + len[k]).
    thread_local std::vector<int> start_buf(kLzwMaxStrings), len_buf(kLzwMaxStrings);
    int* const start = start_buf.data();
    int* const len = len_buf.data();
    int strings = 0;
    std::uint64_t bits = 0;
    int held = 0;
    int pos = 0;
    int width = 9;
    std::int64_t limit = 511;
    int produced = 0;
    bool have_prev = false;
    int prev_start = 0, prev_len = 0;  // previous code's string in the output
    for (;;) {
        if (held < width) {
            if (pos + 8 <= n) {
                // Whole bytes up to 64 bits in one load.
                const std::uint64_t word =
                    le::Get32(in + pos) | static_cast<std::uint64_t>(le::Get32(in + pos + 4)) << 32;
                bits |= word << held;
                const int take = (63 - held) >> 3;
                pos += take;
                held += take * 8;
            } else {
                while (held < width && pos < n) {
                    bits |= static_cast<std::uint64_t>(in[pos++]) << held;
                    held += 8;
                }
            }
        }
        if (held < width) break;  // input used up (padding bits)
        const auto code = static_cast<std::uint32_t>(bits & ((1ull << width) - 1));
        bits >>= width;
        held -= width;
        if (code == kEnd) break;
        if (code == kClear) {
            if (strings > 0) {
                strings = 0;
                width = 9;
                limit = 511;
                have_prev = false;
            }
            continue;
        }
        if (code == kUnused) return kPackDamaged;
        if (!have_prev) {
            if (code > 255) return kPackDamaged;
            if (produced >= capacity) return kPackNoRoom;
            prev_start = produced;
            prev_len = 1;
            out[produced++] = static_cast<std::uint8_t>(code);
            have_prev = true;
            continue;
        }
        const std::uint32_t defined = kFirstString + static_cast<std::uint32_t>(strings);
        if (code > defined) return kPackDamaged;
        if (strings >= kLzwMaxStrings) return kPackDamaged;
        int l;
        if (code == defined) {
            // The string being defined by this very code: previous + its first byte.
            l = prev_len + 1;
            if (l > capacity - produced) return kPackNoRoom;
            std::memcpy(out + produced, out + prev_start, static_cast<std::size_t>(prev_len));
            out[produced + prev_len] = out[prev_start];
        } else if (code >= kFirstString) {
            const int k = static_cast<int>(code - kFirstString);
            l = len[k];
            if (l > capacity - produced) return kPackNoRoom;
            // The string lies wholly in the output already written.
            const std::uint8_t* src = out + start[k];
            std::uint8_t* dst = out + produced;
            // The two ranges never overlap (the string ends at or before
            // dst), so short copies may take two overlapping words.
            if (l >= 8 && l <= 16) {
                std::uint64_t a, b;
                std::memcpy(&a, src, 8);
                std::memcpy(&b, src + l - 8, 8);
                std::memcpy(dst, &a, 8);
                std::memcpy(dst + l - 8, &b, 8);
            } else if (l >= 4 && l < 8) {
                std::uint32_t a, b;
                std::memcpy(&a, src, 4);
                std::memcpy(&b, src + l - 4, 4);
                std::memcpy(dst, &a, 4);
                std::memcpy(dst + l - 4, &b, 4);
            } else if (l < 4) {
                for (int i = 0; i < l; ++i)
                    dst[i] = src[i];
            } else {
                std::memcpy(dst, src, static_cast<std::size_t>(l));
            }
        } else {
            l = 1;
            if (produced >= capacity) return kPackNoRoom;
            out[produced] = static_cast<std::uint8_t>(code);
        }
        // The new string is the previous one followed by the first byte just
        // output; it lies in the output right where the previous copy starts.
        start[strings] = prev_start;
        len[strings] = prev_len + 1;
        ++strings;
        prev_start = produced;
        prev_len = l;
        produced += l;
        if (static_cast<std::int64_t>(strings) + 258 >= limit) {
            ++width;
            limit = limit * 2 + 1;
        }
    }
    *out_length = produced;
    return kPackOk;
}

int IfsPack(int method, const std::uint8_t* in, int n, std::uint8_t* out, int capacity,
            int* out_length) {
    if (method == 1) return LzwEncode(in, n, out, capacity, out_length);
    return LzwDecode(in, n, out, capacity, out_length);
}
