#include "foundation/storage/record_compressor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/byte_order.h"

namespace {

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;
constexpr std::uint32_t kUnused = 258;
constexpr std::uint32_t kFirstString = 259;

// Writes codes LSB first, growing the width by the rule in the header. No
// code is wider than 14 bits, so after a code at most 21 bits wait: one
// 4-byte store writes every whole byte, without a branch per byte.
class BitWriter {
  public:
    BitWriter(std::uint8_t* out, int capacity) : out_(out), capacity_(capacity) {}

    bool Put(std::uint32_t code) {
        bits_ |= static_cast<std::uint64_t>(code) << held_;
        held_ += width_;
        if (length_ + 4 <= capacity_) {
            le::Put32(out_ + length_, static_cast<std::uint32_t>(bits_));
        } else {
            // Near the end of the buffer: byte by byte, and only what fits.
            for (int i = 0; i < held_ >> 3; ++i) {
                if (length_ + i >= capacity_) return false;
                out_[length_ + i] = static_cast<std::uint8_t>(bits_ >> (8 * i));
            }
        }
        length_ += held_ >> 3;
        bits_ >>= held_ & ~7;
        held_ &= 7;
        return true;
    }
    // The width rule, applied after the m-th written code since the start or
    // the last clear.
    void Written() {
        if (++written_ + 258 > limit_) {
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
// its children the strings one byte longer, found by (string, next byte)
// without ever scanning the input. The strings of two bytes, which every
// code after the first begins with, are found in one load, in a table by
// both bytes (a new input clears only the entries it set). A longer string k
// (code 258 + k) keeps in `child_[k]` a link to the child found or added
// last, holding the child's number and its last byte, so that one load tells
// whether it is the one sought; every other child is one probe away in a hash
// table by (string, byte), which a child enters the first time it gives way
// as the head (most strings never get a second child). Its entries carry the
// stamp of the input (or the dictionary after a clear) that set them, so a
// new one starts with an empty table without clearing it. Page images have
// strings with many children (a chain through them would be long), and the
// head link finds most.
class Dictionary {
  public:
    // A fresh dictionary for up to n strings.
    void Begin(int n) {
        for (int i = 0; i < used_count_; ++i)
            pair_[used_[i]] = 0;
        used_count_ = 0;
        stamp_ += 1u << kStampShift;
        if (stamp_ == 0) {  // every stamp used: the table really is cleared
            std::memset(key_, 0, sizeof key_);
            stamp_ = 1u << kStampShift;
        }
        // Only strings of three bytes or more go in, each defined after a code
        // of two bytes or more: a slot per input byte keeps it half empty.
        const int slots = std::min(n, kSlots);
        int bits = 6;
        while ((1 << bits) < slots)
            ++bits;
        shift_ = 32 - bits;
        mask_ = (1u << bits) - 1;
    }
    // Code (from 1) of the two-byte string first+second, 0 when absent.
    std::uint32_t FindPair(std::uint32_t first, std::uint8_t second) const {
        return pair_[(first << 8) | second];
    }
    // Code of the string `code` (internal, from 1) followed by byte, 0 when
    // absent.
    std::uint32_t FindChild(std::uint32_t code, std::uint8_t byte) {
        const std::uint32_t head = child_[code];
        if ((head & kKeyMask) == (kLinked | byte)) return head >> kShift;
        return head ? FindOther(code, byte) : 0;
    }
    void Add(std::uint32_t name, std::uint8_t byte, std::uint32_t code) {
        child_[code] = 0;
        if (name < 256) {
            const std::uint32_t pair = (name << 8) | byte;
            pair_[pair] = static_cast<std::uint16_t>(code);
            used_[used_count_++] = static_cast<std::uint16_t>(pair);
            return;
        }
        const std::uint32_t node = name - 258;
        hashed_[code] = 0;
        const std::uint32_t head = child_[node];
        child_[node] = code << kShift | kLinked | byte;
        if (head) Displaced(node, head);
    }

  private:
    std::uint32_t Home(std::uint32_t key) const { return (key * 2654435761u) >> shift_; }

    // A head that gives way goes into the table, once.
    void Displaced(std::uint32_t node, std::uint32_t head) {
        const std::uint32_t c = head >> kShift;
        if (hashed_[c]) return;
        hashed_[c] = 1;
        const std::uint32_t key = stamp_ | node << 8 | (head & 255);
        std::uint32_t h = Home(key);
        while ((key_[h] & kStampMask) == stamp_)
            h = (h + 1) & mask_;
        key_[h] = key;
        value_[h] = static_cast<std::uint16_t>(c);
    }

    // A child other than the head; found, it becomes the head.
    std::uint32_t FindOther(std::uint32_t code, std::uint8_t byte) {
        const std::uint32_t key = stamp_ | code << 8 | byte;
        for (std::uint32_t h = Home(key);; h = (h + 1) & mask_) {
            const std::uint32_t k = key_[h];
            if (k == key) {
                const std::uint32_t c = value_[h];
                const std::uint32_t head = child_[code];
                child_[code] = c << kShift | kLinked | byte;
                Displaced(code, head);
                return c;
            }
            if ((k & kStampMask) != stamp_) return 0;
        }
    }

    static constexpr std::uint32_t kLinked = 256;  // set in every link
    static constexpr std::uint32_t kKeyMask = 511;
    static constexpr int kShift = 9;
    static constexpr int kNodes = kLzwMaxStrings + 1;
    // A key is the stamp, then the string's number and the byte.
    static constexpr int kStampShift = 22;
    static constexpr std::uint32_t kStampMask = ~0u << kStampShift;
    static constexpr int kSlots = 2 * kLzwMaxStrings;
    static_assert(kLzwMaxStrings <= 65535 && kNodes <= (1 << (kStampShift - 8)));

    std::uint16_t pair_[1 << 16] = {};  // code of each two-byte string, 0 when none
    std::uint16_t used_[kLzwMaxStrings];
    int used_count_ = 0;
    std::uint32_t child_[kNodes];
    std::uint32_t stamp_ = 0;
    int shift_ = 26;
    std::uint32_t mask_ = 63;
    std::uint32_t key_[kSlots] = {};  // stamp 0: empty
    std::uint16_t value_[kSlots];
    std::uint8_t hashed_[kNodes];
};

}  // namespace

int LzwEncode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    if (n <= 0) return kPackOk;
    BitWriter w(out, capacity);
    thread_local Dictionary dict;
    dict.Begin(n);
    std::uint32_t last = 0;  // strings defined since the start or the last clear
    // Each turn takes the longest string defined at `i` and writes its code:
    // a byte value below 256, else 258 + the string's internal code.
    for (int i = 0;;) {
        std::uint32_t name = in[i];
        int j = i + 1;  // the byte that would extend the string
        if (j < n) {
            std::uint32_t code = dict.FindPair(name, in[j]);
            if (code != 0) {
                for (++j; j < n; ++j) {
                    const std::uint32_t longer = dict.FindChild(code, in[j]);
                    if (longer == 0) break;
                    code = longer;
                }
                name = code + 258;
            }
        }
        if (!w.Put(name)) return kPackNoRoom;
        if (j >= n) break;  // the last code
        w.Written();
        if (last < static_cast<std::uint32_t>(kLzwMaxStrings)) {
            dict.Add(name, in[j], ++last);
        } else {
            // The decoder defines a string for every code but the first after
            // a clear and keeps no more than kLzwMaxStrings: with that many
            // defined, this code was the last it can take before a clear.
            if (!w.Put(kClear)) return kPackNoRoom;
            w.Restart();
            dict.Begin(n);
            last = 0;
        }
        i = j;
    }
    if (!w.Flush()) return kPackNoRoom;
    *out_length = w.length();
    return kPackOk;
}

namespace {

// Every byte value, and room behind the last for a 16-byte read.
struct Literals {
    std::uint8_t bytes[256 + 16];
    Literals() {
        for (int i = 0; i < 256; ++i)
            bytes[i] = static_cast<std::uint8_t>(i);
        std::fill(std::begin(bytes) + 256, std::end(bytes), std::uint8_t{0});
    }
};

// The decoder's strings by code: where each lies (a literal in the table
// above, a dictionary string in the output already written) and its length.
struct Strings {
    const std::uint8_t* at[kFirstString + kLzwMaxStrings + 1];
    int length[kFirstString + kLzwMaxStrings + 1];
    Strings() {
        static const Literals literals;
        for (int i = 0; i < 256; ++i) {
            at[i] = literals.bytes + i;
            length[i] = 1;
        }
    }
};

}  // namespace

int LzwDecode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    thread_local Strings table;
    const std::uint8_t** const at = table.at;
    int* const length = table.length;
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
        // The string this code defines: the previous one followed by the
        // first byte about to be output, which lies right behind the
        // previous copy. A code may name it (then that byte is the previous
        // string's first).
        at[defined] = out + prev_start;
        length[defined] = prev_len + 1;
        const std::uint8_t* src = at[code];
        const int l = length[code];
        if (l > capacity - produced) return kPackNoRoom;
        std::uint8_t* dst = out + produced;
        const bool self = code == defined;
        if (l <= 16 && capacity - produced >= 16) {
            // Source and destination part at dst (a string defined by this
            // code reaches one byte into it, set below), and 16 bytes from
            // either stay inside the buffers: copy 16, of which l count.
            std::uint64_t a, b;
            std::memcpy(&a, src, 8);
            std::memcpy(&b, src + 8, 8);
            std::memcpy(dst, &a, 8);
            std::memcpy(dst + 8, &b, 8);
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(l - (self ? 1 : 0)));
        }
        if (self) dst[l - 1] = dst[0];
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
