#include "foundation/storage/record_compressor.h"

#include <cstring>
#include <vector>

namespace {

// Writes codes LSB first, growing the width by the rule in the header.
class BitWriter {
  public:
    BitWriter(std::uint8_t* out, int capacity) : out_(out), capacity_(capacity) {}

    bool Put(std::uint32_t code) {
        bits_ |= static_cast<std::uint64_t>(code) << held_;
        held_ += width_;
        while (held_ >= 8) {
            if (!Emit()) return false;
        }
        return true;
    }
    // The width rule, applied after the m-th written code.
    void Written() {
        ++written_;
        if (written_ + 258 > limit_) {
            ++width_;
            limit_ = limit_ * 2 + 1;
        }
    }
    bool Flush() {
        while (held_ > 0) {
            if (!Emit()) return false;
        }
        return true;
    }
    int length() const { return length_; }

  private:
    bool Emit() {
        if (length_ >= capacity_) return false;
        out_[length_++] = static_cast<std::uint8_t>(bits_);
        bits_ >>= 8;
        held_ = held_ > 8 ? held_ - 8 : 0;
        return true;
    }

    std::uint8_t* out_;
    int capacity_;
    int length_ = 0;
    std::uint64_t bits_ = 0;
    int held_ = 0;
    int width_ = 9;
    std::int64_t limit_ = 511;
    std::int64_t written_ = 0;
};

// Dictionary of the encoder: strings are prefix-closed, so a string is found
// exactly by (code of its prefix, last byte). Open addressing over a table
// that doubles; lookups never scan the input.
class Dictionary {
  public:
    explicit Dictionary(int expected) {
        std::size_t size = 1024;
        while (size < static_cast<std::size_t>(expected) * 2)
            size <<= 1;
        slots_.assign(size, Slot{});
    }
    // Code (from 1) of the string prefix+byte, 0 when absent. A prefix below
    // 256 is a single byte; above it is 258 + an internal code.
    std::uint32_t Find(std::uint32_t prefix, std::uint8_t byte) const {
        std::uint32_t key = (prefix << 8) | byte;
        for (std::size_t i = Hash(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].code == 0) return 0;
            if (slots_[i].key == key) return slots_[i].code;
        }
    }
    void Add(std::uint32_t prefix, std::uint8_t byte, std::uint32_t code) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        Place((prefix << 8) | byte, code);
        ++count_;
    }

  private:
    struct Slot {
        std::uint32_t key = 0;
        std::uint32_t code = 0;
    };
    std::size_t Hash(std::uint32_t key) const { return (key * 2654435761u) & (slots_.size() - 1); }
    void Place(std::uint32_t key, std::uint32_t code) {
        std::size_t i = Hash(key);
        while (slots_[i].code != 0)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = Slot{key, code};
    }
    void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{});
        for (const Slot& s : old)
            if (s.code != 0) Place(s.key, s.code);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace

int LzwEncode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    if (n <= 0) return kPackOk;
    BitWriter w(out, capacity);
    Dictionary dict(n);
    // The current string is named by `cur`: a byte value below 256, else
    // 258 + its internal code.
    std::uint32_t cur = in[0];
    std::uint32_t last = 0;
    bool pending_last = true;
    for (int i = 1; i < n; ++i) {
        std::uint32_t code = dict.Find(cur, in[i]);
        if (code != 0) {
            cur = code + 258;
            if (i == n - 1) {
                if (!w.Put(cur)) return kPackNoRoom;
                w.Written();
                pending_last = false;
            }
            continue;
        }
        dict.Add(cur, in[i], ++last);
        if (!w.Put(cur)) return kPackNoRoom;
        w.Written();
        cur = in[i];
    }
    if (pending_last && !w.Put(cur)) return kPackNoRoom;
    if (!w.Flush()) return kPackNoRoom;
    *out_length = w.length();
    return kPackOk;
}

int LzwDecode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    // String k (from 0) is out[start[k] .. start[k] + len[k]).
    std::vector<int> start, len;
    start.reserve(kLzwMaxStrings);
    len.reserve(kLzwMaxStrings);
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
        std::uint32_t code = static_cast<std::uint32_t>(bits & ((1ull << width) - 1));
        bits >>= width;
        held -= width;
        if (code == 257) break;
        if (code == 256) {
            if (!start.empty()) {
                start.clear();
                len.clear();
                width = 9;
                limit = 511;
                have_prev = false;
            }
            continue;
        }
        if (code == 258) return kPackDamaged;
        if (!have_prev) {
            if (code > 255) return kPackDamaged;
            if (produced >= capacity) return kPackNoRoom;
            prev_start = produced;
            prev_len = 1;
            out[produced++] = static_cast<std::uint8_t>(code);
            have_prev = true;
            continue;
        }
        std::uint32_t defined = 259 + static_cast<std::uint32_t>(start.size());
        if (code > defined) return kPackDamaged;
        int s, l;
        if (code == defined) {
            // The string being defined by this very code: previous + its first byte.
            l = prev_len + 1;
            if (l > capacity - produced) return kPackNoRoom;
            std::memmove(out + produced, out + prev_start, prev_len);
            out[produced + prev_len] = out[prev_start];
        } else if (code > 258) {
            l = len[code - 259];
            if (l > capacity - produced) return kPackNoRoom;
            std::memmove(out + produced, out + start[code - 259], l);
        } else {
            l = 1;
            if (produced >= capacity) return kPackNoRoom;
            out[produced] = static_cast<std::uint8_t>(code);
        }
        s = produced;
        produced += l;
        if (static_cast<int>(start.size()) >= kLzwMaxStrings) return kPackDamaged;
        // The new string is the previous one followed by the first byte just
        // output; it lies in the output right where the previous copy starts.
        start.push_back(prev_start);
        len.push_back(prev_len + 1);
        prev_start = s;
        prev_len = l;
        if (static_cast<std::int64_t>(start.size()) + 258 >= limit) {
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
