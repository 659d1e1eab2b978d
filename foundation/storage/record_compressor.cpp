#include "foundation/storage/record_compressor.h"

#include <cstring>
#include <vector>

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

// Dictionary of the encoder. Strings are prefix-closed, so a string is found
// exactly by (name of its prefix, last byte). Open addressing over a table of
// this thread's, reused from call to call: a slot counts only when it carries
// the current call's stamp, so nothing is cleared between pages.
class Dictionary {
  public:
    // Sized for `strings` entries at most a quarter full.
    void Begin(int strings) {
        std::size_t size = 1024;
        while (size < static_cast<std::size_t>(strings) * 4)
            size <<= 1;
        if (slots_.size() < size) slots_.assign(size, Slot{});
        mask_ = static_cast<std::uint32_t>(size - 1);
        NewStamp();
    }
    void Clear() { NewStamp(); }
    // Code (from 1) of the string name+byte, 0 when absent; *slot is where
    // it would go.
    std::uint32_t Find(std::uint32_t name, std::uint8_t byte, std::uint32_t* slot) const {
        const std::uint32_t key = (name << 8) | byte;
        for (std::uint32_t i = Hash(key);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.stamp != stamp_) {
                *slot = i;
                return 0;
            }
            if (s.key == key) return s.code;
        }
    }
    void Add(std::uint32_t slot, std::uint32_t name, std::uint8_t byte, std::uint32_t code) {
        slots_[slot] = Slot{(name << 8) | byte, code, stamp_};
    }

  private:
    struct Slot {
        std::uint32_t key = 0;
        std::uint32_t code = 0;
        std::uint32_t stamp = 0;
    };
    std::uint32_t Hash(std::uint32_t key) const { return (key * 2654435761u >> 7) & mask_; }
    void NewStamp() {
        if (++stamp_ == 0) {  // the stamps wrapped: old ones could match again
            for (Slot& s : slots_)
                s.stamp = 0;
            stamp_ = 1;
        }
    }

    std::vector<Slot> slots_;
    std::uint32_t mask_ = 0;
    std::uint32_t stamp_ = 0;
};

}  // namespace

int LzwEncode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    if (n <= 0) return kPackOk;
    BitWriter w(out, capacity);
    thread_local Dictionary dict;
    dict.Begin(n < kLzwMaxStrings ? n : kLzwMaxStrings);
    // The current string is named by `cur`: a byte value below 256, else
    // 258 + its internal code.
    std::uint32_t cur = in[0];
    std::uint32_t last = 0;  // strings defined since the start or the last clear
    for (int i = 1; i < n; ++i) {
        std::uint32_t slot = 0;
        const std::uint32_t code = dict.Find(cur, in[i], &slot);
        if (code != 0) {
            cur = code + 258;
            continue;
        }
        if (!w.Put(cur)) return kPackNoRoom;
        w.Written();
        if (last < static_cast<std::uint32_t>(kLzwMaxStrings)) {
            dict.Add(slot, cur, in[i], ++last);
        } else {
            // The decoder defines a string for every code but the first after
            // a clear and keeps no more than kLzwMaxStrings: with that many
            // defined, this code was the last it can take before a clear.
            if (!w.Put(kClear)) return kPackNoRoom;
            w.Restart();
            dict.Clear();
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
        while (held < width && pos < n) {
            bits |= static_cast<std::uint64_t>(in[pos++]) << held;
            held += 8;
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
            if (l <= 16) {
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
