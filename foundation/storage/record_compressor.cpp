#include "foundation/storage/record_compressor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/base/byte_order.h"

namespace {

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;
constexpr std::uint32_t kUnused = 258;
constexpr std::uint32_t kFirstString = 259;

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
// head link finds most; `kids_[k]` has a bit for the last byte of each child
// ever added (several bytes share a bit), so that most strings the head link
// does not extend end there without a probe.
//
// For long repeats (the runs of equal bytes page images are full of), a
// string of two bytes keeps in `hint_` the last string of eight bytes or more
// defined from a match that began with it, and `pos_` where in the input that
// string lies: comparing the input there against the input here confirms a
// long match 16 bytes at a time instead of one trie step per byte.
class Dictionary {
  public:
    // A fresh dictionary for up to n strings.
    [[gnu::noinline]] void Begin(int n) {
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
    // Code (from 1) of the two-byte string whose bytes make `pair`, 0 when
    // absent.
    std::uint32_t FindPair(std::uint32_t pair) const { return pair_[pair]; }
    // Code of the string `code` (internal, from 1) followed by byte, 0 when
    // absent.
    std::uint32_t FindChild(std::uint32_t code, std::uint8_t byte) {
        const std::uint32_t head = child_[code];
        if ((head & kKeyMask) == (kLinked | byte)) return head >> kShift;
        return head && (kids_[code] >> KidBit(byte) & 1) ? FindOther(code, byte) : 0;
    }
    void Add(std::uint32_t name, std::uint8_t byte, std::uint32_t code) {
        child_[code] = 0;
        kids_[code] = 0;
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
        kids_[node] |= 1u << KidBit(byte);
        if (head) Displaced(node, head);
    }

    // By two-byte string: the long string last defined from a match that
    // began with it (its code, and its length above 16 bits), 0 when none.
    // Entry 0 stays 0; entry kNoHint takes what matches of one byte would
    // set.
    static constexpr std::uint32_t kNoHint = kLzwMaxStrings + 1;
    std::uint32_t hint_[kLzwMaxStrings + 2] = {};
    std::int32_t pos_[kLzwMaxStrings + 1];  // where a hinted string lies in the input

  private:
    std::uint32_t Home(std::uint32_t key) const { return (key * 2654435761u) >> shift_; }
    static int KidBit(std::uint8_t byte) { return (byte ^ (byte >> 5)) & 31; }

    // A head that gives way goes into the table, once.
    [[gnu::noinline]] void Displaced(std::uint32_t node, std::uint32_t head) {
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
    [[gnu::noinline]] std::uint32_t FindOther(std::uint32_t code, std::uint8_t byte) {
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
    std::uint32_t kids_[kNodes];
    std::uint32_t stamp_ = 0;
    int shift_ = 26;
    std::uint32_t mask_ = 63;
    std::uint32_t key_[kSlots] = {};  // stamp 0: empty
    std::uint16_t value_[kSlots];
    std::uint8_t hashed_[kNodes];
};

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The bytes of a 16-byte block that count, for each count below 17.
struct BlockMasks {
    std::uint64_t low[17] = {}, high[17] = {};
    constexpr BlockMasks() {
        for (int l = 0; l <= 16; ++l) {
            low[l] = l >= 8 ? ~0ull : (1ull << (8 * l)) - 1;
            high[l] = l >= 16 ? ~0ull : l <= 8 ? 0 : (1ull << (8 * (l - 8))) - 1;
        }
    }
};
constexpr BlockMasks kBlockMasks;

// Whether the len bytes at a and b are equal. 16 bytes past len may be read
// at both.
bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, int len) {
    int k = 0;
    for (; k + 16 <= len; k += 16) {
        if (((Load64(a + k) ^ Load64(b + k)) | (Load64(a + k + 8) ^ Load64(b + k + 8))) != 0)
            return false;
    }
    const int r = len - k;
    return (((Load64(a + k) ^ Load64(b + k)) & kBlockMasks.low[r]) |
            ((Load64(a + k + 8) ^ Load64(b + k + 8)) & kBlockMasks.high[r])) == 0;
}

// Writes the whole bytes waiting in `bits` one at a time: false, writing
// nothing, when they do not all fit.
[[gnu::always_inline]] inline bool PutBytes(std::uint8_t*& o, std::uint8_t* const out_end,
                                            std::uint64_t& bits, int& held) {
    if (out_end - o < held >> 3) return false;
    for (int b = 0; b < held >> 3; ++b)
        o[b] = static_cast<std::uint8_t>(bits >> (8 * b));
    o += held >> 3;
    bits >>= held & ~7;
    held &= 7;
    return true;
}

// The encoder between two calls of Run: the next input byte, and the output
// with the bits not yet written.
struct EncodeState {
    const std::uint8_t* at;
    std::uint8_t* out;
    std::uint64_t bits;
    int held;
    std::uint32_t count;  // codes written (strings defined) since the start or the last clear
};
enum RunResult { kRunDone, kRunNoRoom, kRunLongMatch };

// Writes the codes from st.at on. Without hints it returns kRunLongMatch
// after the first match of eight bytes or more, with the hints of the
// strings so far cleared, so that inputs without long repeats never pay for
// keeping hints.
//
// Codes are written LSB first, growing the width by the rule in the header.
// No code is wider than 14 bits, so after a code at most 21 bits wait: one
// 4-byte store writes every whole byte, without a branch per byte.
template <bool kHints>
RunResult Run(Dictionary* const d, const std::uint8_t* const in, const std::uint8_t* const end,
              std::uint8_t* const out_end, EncodeState& st) {
    const std::uint8_t* p = st.at;
    std::uint8_t* o = st.out;
    std::uint64_t bits = st.bits;
    int held = st.held;
    std::uint32_t count = st.count;
    RunResult result = kRunDone;
    // Each turn takes the longest string defined at p and writes its code:
    // a byte value below 256, else 258 + the string's internal code.
    for (;;) {
        std::uint32_t name = *p;
        std::uint32_t start = Dictionary::kNoHint;
        const std::uint8_t* q = p + 1;  // the byte that would extend the string
        if (q < end) {
            std::uint32_t code = d->FindPair(name << 8 | *q);
            if constexpr (kHints) {
                if (code) start = code;
                if (const std::uint32_t hint = d->hint_[code]) {
                    const int len = static_cast<int>(hint >> 16);
                    const std::uint32_t longer = hint & 0xffff;
                    const std::uint8_t* seen = in + d->pos_[longer];
                    // Near the end of the input there is no room to read
                    // whole blocks.
                    const bool same =
                        len + 16 <= end - p
                            ? SameBytes(p + 2, seen + 2, len - 2)
                            : len <= end - p && std::memcmp(p + 2, seen + 2,
                                                            static_cast<std::size_t>(len - 2)) == 0;
                    if (same) {
                        code = longer;
                        q = p + len - 1;
                    }
                }
            }
            while (code != 0) {
                name = code + 258;
                if (++q == end) break;
                code = d->FindChild(code, *q);
            }
        }
        // The width rule: a code that follows `count` others since the start
        // or the last clear has as many bits as count + 258 (the first 254
        // have 9).
        bits |= static_cast<std::uint64_t>(name) << held;
        held += std::bit_width(count + 258);
        if (out_end - o >= 4) {
            le::Put32(o, static_cast<std::uint32_t>(bits));
            o += held >> 3;
            bits >>= held & ~7;
            held &= 7;
        } else if (!PutBytes(o, out_end, bits, held)) {  // near the end of the buffer
            return kRunNoRoom;
        }
        if (q == end) break;  // the last code
        ++count;
        if (count <= static_cast<std::uint32_t>(kLzwMaxStrings)) {
            d->Add(name, *q, count);
            if constexpr (kHints) {
                d->hint_[count] = 0;
                if (q - p >= 7) {
                    d->pos_[count] = static_cast<std::int32_t>(p - in);
                    d->hint_[start] = count | static_cast<std::uint32_t>(q - p + 1) << 16;
                }
            } else if (q - p >= 7) {
                std::memset(d->hint_, 0, (count + 1) * sizeof d->hint_[0]);
                p = q;
                result = kRunLongMatch;
                break;
            }
        } else {
            // The decoder defines a string for every code but the first after
            // a clear and keeps no more than kLzwMaxStrings: with that many
            // defined, this code was the last it can take before a clear.
            bits |= static_cast<std::uint64_t>(kClear) << held;
            held += std::bit_width(count + 258);
            if (!PutBytes(o, out_end, bits, held)) return kRunNoRoom;
            count = 0;
            d->Begin(static_cast<int>(end - in));
        }
        p = q;
    }
    st = EncodeState{p, o, bits, held, count};
    return result;
}

}  // namespace

int LzwEncode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    if (n <= 0) return kPackOk;
    thread_local Dictionary dict;
    Dictionary* const d = &dict;
    d->Begin(n);
    std::uint8_t* const out_end = out + std::max(capacity, 0);
    EncodeState st{in, out, 0, 0, 0};
    RunResult r = Run<false>(d, in, in + n, out_end, st);
    if (r == kRunLongMatch) r = Run<true>(d, in, in + n, out_end, st);
    if (r == kRunNoRoom) return kPackNoRoom;
    if (st.held > 0) {
        if (st.out >= out_end) return kPackNoRoom;
        *st.out++ = static_cast<std::uint8_t>(st.bits);
    }
    *out_length = static_cast<int>(st.out - out);
    return kPackOk;
}

namespace {

// Every byte value, and room behind the last for a 16-byte read.
struct Literals {
    std::uint8_t bytes[256 + 16] = {};
    constexpr Literals() {
        for (int i = 0; i < 256; ++i)
            bytes[i] = static_cast<std::uint8_t>(i);
    }
};
constexpr Literals kLiterals;

// The decoder's strings by code: where each lies (a literal in the table
// above, a dictionary string in the output already written) and its length.
struct Strings {
    const std::uint8_t* at[kFirstString + kLzwMaxStrings];
    int length[kFirstString + kLzwMaxStrings];
    Strings() {
        for (int i = 0; i < 256; ++i) {
            at[i] = kLiterals.bytes + i;
            length[i] = 1;
        }
    }
};

// Copies a string of l bytes from src to dst, which lies above it (a string
// named by the code that defines it ends on dst's first byte), 16 bytes at a
// time: up to 15 bytes more than l are read and written, room the caller
// checked. A string longer than 16 lies at least 16 bytes below its copy, so
// each block read that overlaps the copy is written already.
void CopyString(std::uint8_t* dst, const std::uint8_t* src, int l) {
    for (int k = 0; k < l; k += 16) {
        std::uint64_t a, b;
        std::memcpy(&a, src + k, 8);
        std::memcpy(&b, src + k + 8, 8);
        std::memcpy(dst + k, &a, 8);
        std::memcpy(dst + k + 8, &b, 8);
    }
}

// The packed stream's bits, LSB first.
struct BitReader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    std::uint64_t bits = 0;
    int held = 0;

    // At least `width` bits held, false when the input has fewer left.
    [[gnu::always_inline]] bool Fill(int width) {
        if (held >= width) return true;
        if (end - at >= 8) {
            // Whole bytes up to 64 bits in one load.
            const std::uint64_t word = le::Get32(at) | static_cast<std::uint64_t>(le::Get32(at + 4))
                                                           << 32;
            bits |= word << held;
            at += (63 - held) >> 3;
            held |= 56;
            return true;
        }
        while (held < width && at < end) {
            bits |= static_cast<std::uint64_t>(*at++) << held;
            held += 8;
        }
        return held >= width;
    }
    [[gnu::always_inline]] std::uint32_t Take(int width, std::uint64_t mask) {
        const auto code = static_cast<std::uint32_t>(bits & mask);
        bits >>= width;
        held -= width;
        return code;
    }
};

}  // namespace

int LzwDecode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity, int* out_length) {
    *out_length = 0;
    thread_local Strings table;
    const std::uint8_t** const at = table.at;
    int* const length = table.length;
    BitReader r{in, in + std::max(n, 0)};
    std::uint8_t* dst = out;
    std::uint8_t* const out_end = out + std::max(capacity, 0);
    // Where a 16-byte store still fits.
    std::uint8_t* const block_end = capacity >= 16 ? out_end - 16 : out;
    const auto done = [&] {
        *out_length = static_cast<int>(dst - out);
        return kPackOk;
    };
    // Each turn: from the start or a clear to the next clear.
    for (;;) {
        // The first code since the start or a clear: a byte value, which
        // defines no string.
        int width = 9;
        std::uint64_t mask = 511;
        std::uint32_t code;
        do {
            if (!r.Fill(width)) return done();
            code = r.Take(width, mask);
        } while (code == kClear);
        if (code == kEnd) return done();
        if (code > 255) return kPackDamaged;
        if (dst == out_end) return kPackNoRoom;
        const std::uint8_t* prev = dst;
        int prev_len = 1;
        *dst++ = static_cast<std::uint8_t>(code);
        // The code the next one defines, and the next code at which the codes
        // grow a bit wider or the dictionary is full.
        std::uint32_t next = kFirstString;
        std::uint32_t grow = 512;
        for (;;) {
            if (!r.Fill(width)) return done();
            code = r.Take(width, mask);
            if (code > next || code - kClear <= kUnused - kClear) [[unlikely]] {
                if (code == kEnd) return done();
                if (code != kClear) return kPackDamaged;
                // A clear before any string is defined changes nothing.
                if (next == kFirstString) continue;
                break;
            }
            // The string this code defines: the previous one followed by the
            // first byte about to be output, which lies right behind the
            // previous copy.
            at[next] = prev;
            length[next] = prev_len + 1;
            const std::uint8_t* const src = at[code];
            const int l = length[code];
            if (l <= 16 && dst <= block_end) [[likely]] {
                std::uint64_t a, b;
                std::memcpy(&a, src, 8);
                std::memcpy(&b, src + 8, 8);
                std::memcpy(dst, &a, 8);
                std::memcpy(dst + 8, &b, 8);
            } else {
                if (l > out_end - dst) return kPackNoRoom;
                if (l <= out_end - dst - 15) {
                    CopyString(dst, src, l);
                } else {
                    std::memcpy(dst, src, static_cast<std::size_t>(l - (code == next ? 1 : 0)));
                }
            }
            // A code may name the string it defines, whose last byte is
            // its first.
            if (code == next) dst[l - 1] = dst[0];
            prev = dst;
            prev_len = l;
            dst += l;
            if (++next == grow) [[unlikely]] {
                if (next == kFirstString + kLzwMaxStrings) {
                    // Full: only a clear or the end may follow.
                    if (!r.Fill(width)) return done();
                    code = r.Take(width, mask);
                    if (code == kEnd) return done();
                    if (code != kClear) return kPackDamaged;
                    break;
                }
                ++width;
                mask = mask * 2 + 1;
                grow = std::min<std::uint32_t>(static_cast<std::uint32_t>(mask) + 1,
                                               kFirstString + kLzwMaxStrings);
            }
        }
    }
}

int IfsPack(int method, const std::uint8_t* in, int n, std::uint8_t* out, int capacity,
            int* out_length) {
    if (method == 1) return LzwEncode(in, n, out, capacity, out_length);
    return LzwDecode(in, n, out, capacity, out_length);
}
