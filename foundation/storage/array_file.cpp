/*
 * Finds numeric arrays by name in a stream and copies their 32-bit words to or from a caller's
 * buffer. IfsArrayOpen packs the name, walks the name tree to a header and keeps a checked copy of
 * it in the handle, from which later calls take position, count and sizes. The whole-array, row,
 * plane and slice calls turn subscripts into word runs for Transfer, which checks bounds before
 * ReadWords or WriteWords touches the stream. The handle only borrows the stream, so the stream
 * must outlive every transfer made through it.
 */
#include "foundation/storage/array_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/storage/ifs_stream.h"
#include "host/base/byte_order.h"

namespace {

// A damaged tree can point back at itself; no sound tree is this deep.
constexpr int kMaxDepth = 32;
// Sizes the fixed bstride and taken arrays in IfsArraySlice, so buffer_dims is checked against it
// first.
constexpr int kMaxBufferDims = 32;
constexpr int kChunkWords = 1024;
// The largest element count that the signed header word can hold.
constexpr std::int64_t kMaxWords = 0x7FFFFFFF;

// Digits start at 1 because 0 is the padding digit that ends a name in ArrayUnpackName; -1 tells
// the caller to stop packing.
int PackDigit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= '0' && c <= '9') return c - '0' + 27;
    return -1;
}

// Reads n words at a word position. 0, kArrayIo when the stream fails, or
// kArrayDamaged when the words lie past the stream's end.
int ReadWords(IfsStream* st, std::uint32_t pos, int n, std::uint32_t* out) {
    std::uint8_t bytes[kChunkWords * 4];
    while (n > 0) {
        int k = std::min(n, kChunkWords);
        // The position is widened before the multiplication, since a 32-bit word position times 4
        // can exceed 32 bits.
        if (IfsStreamSeek(st, 0, static_cast<std::int64_t>(pos) * 4, 0) < 0) return kArrayIo;
        int got = IfsStreamRead(st, bytes, k * 4);
        if (got < 0) return kArrayIo;
        // A short read means the stream ended first, which callers must be able to tell from a
        // failing stream.
        if (got != k * 4) return kArrayDamaged;
        for (int i = 0; i < k; ++i)
            out[i] = le::Get32(bytes + 4 * i);
        out += k;
        pos += static_cast<std::uint32_t>(k);
        n -= k;
    }
    return 0;
}

int WriteWords(IfsStream* st, std::uint32_t pos, std::int64_t n, const std::uint32_t* in) {
    std::uint8_t bytes[kChunkWords * 4];
    // One seek is enough here: each write continues where the one before it ended.
    if (IfsStreamSeek(st, 0, static_cast<std::int64_t>(pos) * 4, 1) < 0) return kArrayIo;
    while (n > 0) {
        int k = static_cast<int>(std::min<std::int64_t>(n, kChunkWords));
        for (int i = 0; i < k; ++i)
            le::Put32(bytes + 4 * i, in[i]);
        if (IfsStreamWrite(st, bytes, k * 4) != k * 4) return kArrayIo;
        in += k;
        n -= k;
    }
    return 0;
}

// Moves n words between the element area and the buffer after checking that
// they lie inside the array.
int Transfer(IfsArray* a, int read, std::int64_t word, std::uint32_t* buffer, std::int64_t n) {
    const std::int64_t first = a->First();
    if (word < first) return kArrayBefore;
    // The sums are 64-bit, so a position near the 32-bit limit cannot wrap past this check. With
    // first element 100 and count 12, a run of 3 words may start at 109 but not at 110.
    if (word + n > first + a->Count()) return kArrayBeyond;
    if (n <= 0) return 0;
    auto pos = static_cast<std::uint32_t>(word);
    if (!read) return WriteWords(a->stream, pos, n, buffer);
    while (n > 0) {
        int k = static_cast<int>(std::min<std::int64_t>(n, kChunkWords));
        int rc = ReadWords(a->stream, pos, k, buffer);
        // The run lies inside the array by its header, so a stream that ends early is reported as
        // running past the array.
        if (rc != 0) return rc == kArrayDamaged ? kArrayBeyond : rc;
        buffer += k;
        pos += static_cast<std::uint32_t>(k);
        n -= k;
    }
    return 0;
}

// Stride in words of array dimension d (product of the lower sizes).
std::int64_t Stride(const IfsArray* a, int d) {
    std::int64_t s = 1;
    for (int i = 0; i < d; ++i)
        s *= a->Size(i);
    return s;
}

// Checks a header read from the file against itself and the stream.
bool SoundHeader(const IfsArray* a, std::uint32_t length, IfsStream* st) {
    const std::vector<std::int32_t>& h = a->header;
    int kept = static_cast<int>(std::min<std::uint32_t>(length, kArrayMaxHeader));
    // The length is tested before the dimension count is believed: h[4] may be at most kept - 5,
    // so every size read below lies among the words really taken from the file.
    if (length < 5 || h[4] < 0 || h[4] > kept - 5 || h[1] < 0 || h[3] < 1) return false;
    std::int64_t product = 1;
    for (int d = 0; d < h[4]; ++d) {
        if (h[5 + d] < 1) return false;
        product *= h[5 + d];
        // Checked after each factor, so the 64-bit product cannot overflow: it is at most 2^31 - 1
        // before being multiplied by another size below 2^31.
        if (product > 0x7FFFFFFF) return false;
    }
    // An array without dimensions has product 1 and so must hold one element. As sizes are at
    // least 1, a sound count is never 0, which the divisions in the row and plane calls rely on.
    if (product != h[1]) return false;
    return (static_cast<std::int64_t>(h[3]) + h[1]) * 4 <= IfsStreamLength(st);
}

}  // namespace

// Reads the characters as radix-37 digits, then pads on the right. For "ab" the digits 1 and 2
// give 39, and four multiplications by 37 make 73092279. The largest result, 37^6 - 1, still fits
// 32 unsigned bits but not 31, so names starting with 4 to 9 become negative keys and sort before
// the letters.
std::uint32_t ArrayPackName(std::string_view name) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < name.size() && i < 6; ++i) {
        int digit = PackDigit(name[i]);
        if (digit < 0) break;
        v = v * 37 + static_cast<std::uint32_t>(digit);
    }
    if (v == 0) return 0;
    while (v < kPackedNameFloor)
        v *= 37;
    return v;
}

// Division yields the digits last one first, hence the reversed walk. 73092279 gives the digits 1,
// 2, 0, 0, 0, 0 and so "ab"; the case of the original letters is lost.
std::string ArrayUnpackName(std::uint32_t packed) {
    std::string reversed;
    for (std::uint32_t v = packed; v != 0; v /= 37)
        reversed.push_back(static_cast<char>(v % 37));
    // Most significant digit first, up to the first padding digit (0).
    std::string name;
    for (auto it = reversed.rbegin(); it != reversed.rend() && *it != 0; ++it)
        name.push_back(*it <= 26 ? static_cast<char>('a' + *it - 1)
                                 : static_cast<char>('0' + *it - 27));
    return name;
}

// On a damaged node or failed read the names gathered so far stay in the vector, so callers must
// look at the result before using it.
int IfsArrayList(IfsStream* st, std::vector<std::uint32_t>* packed_names) {
    packed_names->clear();
    if (!st) return kArrayBadFormat;
    std::uint32_t fh[6];
    int rc = ReadWords(st, 0, 6, fh);
    // A stream too short for the six header words counts as a wrong format, not as damage.
    if (rc != 0) return rc == kArrayIo ? kArrayIo : kArrayBadFormat;
    if (fh[0] != 2) return kArrayBadFormat;
    std::uint32_t node_pos = fh[5];
    if (node_pos == 0) return 0;
    // Down the first children to the first leaf, then along the leaf chain;
    // no sound file has more leaves than its stream has nodes.
    const std::int64_t max_nodes = IfsStreamLength(st) / (kArrayNodeWords * 4) + 1;
    std::uint32_t node[kArrayNodeWords];
    for (int depth = 0;; ++depth) {
        if (depth == kMaxDepth) return kArrayDamaged;
        if ((rc = ReadWords(st, node_pos, kArrayNodeWords, node)) != 0) return rc;
        // Also bounds the key loop below, whose last index is then 21, inside the node.
        if (node[0] > kArrayNodeKeys) return kArrayDamaged;
        if (node[1] != 0) break;
        if (node[0] == 0) return kArrayDamaged;
        node_pos = node[22];
    }
    for (std::int64_t visited = 0;; ++visited) {
        // Stops a leaf chain that points back into itself, which would otherwise add names without
        // end.
        if (visited > max_nodes) return kArrayDamaged;
        for (std::uint32_t k = 1; k <= node[0]; ++k)
            packed_names->push_back(node[1 + k]);
        const std::uint32_t next = node[1];
        if (next == 0xFFFFFFFFu || next == 0) return 0;
        if ((rc = ReadWords(st, next, kArrayNodeWords, node)) != 0) return rc;
        if (node[0] > kArrayNodeKeys || node[1] == 0) return kArrayDamaged;
    }
}

// Descends from the root to the leaf entry whose key equals the packed name, then loads and checks
// the header found there. *error starts as kArrayNotFound, so the plain nullptr returns mean an
// absent name, and it becomes 0 only once the handle is complete.
IfsArray* IfsArrayOpen(IfsStream* st, std::string_view name, int* error) {
    int dummy;
    if (!error) error = &dummy;
    *error = kArrayNotFound;
    if (!st) return nullptr;
    std::uint32_t fh[6];
    int rc = ReadWords(st, 0, 6, fh);
    if (rc == kArrayIo) {
        *error = kArrayIo;
        return nullptr;
    }
    if (rc != 0 || fh[0] != 2) {
        *error = kArrayBadFormat;
        return nullptr;
    }
    std::uint32_t node_pos = fh[5];
    const std::uint32_t packed = ArrayPackName(name);
    if (node_pos == 0 || packed == 0) return nullptr;
    // Keys are ordered as signed values in the tree, so the search must compare them signed as
    // well.
    const auto key = static_cast<std::int32_t>(packed);

    std::uint32_t header_pos = 0;
    for (int depth = 0;; ++depth) {
        std::uint32_t node[kArrayNodeWords];
        // When the depth limit ends the search, rc is still 0 from the last good read, so the
        // error becomes kArrayDamaged.
        if (depth == kMaxDepth || (rc = ReadWords(st, node_pos, kArrayNodeWords, node)) != 0) {
            *error = rc == kArrayIo ? kArrayIo : kArrayDamaged;
            return nullptr;
        }
        const std::uint32_t n = node[0];
        const bool leaf = node[1] != 0;
        if (n > kArrayNodeKeys || (!leaf && n == 0)) {
            *error = kArrayDamaged;
            return nullptr;
        }
        if (n == 0) return nullptr;
        // k ends at the first key not below the name, or at n + 1 when all are below it. Keys
        // count from 1, so key k is word 1 + k and its value word 21 + k.
        std::uint32_t k = 1;
        while (k <= n && static_cast<std::int32_t>(node[1 + k]) < key)
            ++k;
        if (k <= n && static_cast<std::int32_t>(node[1 + k]) == key) {
            if (leaf) {
                header_pos = node[21 + k];
                break;
            }
            node_pos = node[21 + k];
            continue;
        }
        if (leaf) return nullptr;
        // An inner key is the first key of its child, so the name belongs under the last key below
        // it. With keys 10, 20, 30 and name 25, k stops at 3 and child 2 is taken. A name below
        // the first key goes to child 1, where the leaf finds it absent.
        node_pos = node[21 + (k > 1 ? k - 1 : 1)];
    }

    std::uint32_t length;
    rc = ReadWords(st, header_pos, 1, &length);
    // Position 0 is the file header, so it can never be an array header.
    if (rc != 0 || header_pos == 0) {
        *error = rc == kArrayIo ? kArrayIo : kArrayDamaged;
        return nullptr;
    }
    auto* a = new (std::nothrow) IfsArray;
    if (!a) {
        *error = kArrayIo;
        return nullptr;
    }
    a->stream = st;
    a->header_pos = header_pos;
    a->header.assign(kArrayMaxHeader, -2);
    // A longer header is cut to the 100 words the handle keeps, but the full length is still
    // passed to SoundHeader.
    int kept = static_cast<int>(std::min<std::uint32_t>(length, kArrayMaxHeader));
    std::uint32_t words[kArrayMaxHeader];
    rc = kept >= 5 ? ReadWords(st, header_pos, kept, words) : kArrayDamaged;
    if (rc == 0) {
        for (int i = 0; i < kept; ++i)
            a->header[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(words[i]);
        if (!SoundHeader(a, length, st)) rc = kArrayDamaged;
    }
    if (rc != 0) {
        delete a;
        *error = rc;
        return nullptr;
    }
    *error = 0;
    return a;
}

void IfsArrayFree(IfsArray* a) {
    delete a;
}

int IfsArrayAll(IfsArray* a, int read, std::uint32_t* buffer, std::size_t buffer_words) {
    if (!a || !buffer || buffer_words < a->Count()) return kArrayBadBuffer;
    return Transfer(a, read, a->First(), buffer, a->Count());
}

// With sizes 3 and 4 a row is 12 / 4 = 3 words, and row 2 starts 3 words after the first element.
// An array without dimensions counts as one row.
int IfsArrayRow(IfsArray* a, int read, std::uint32_t* buffer, std::size_t buffer_words,
                std::int64_t i) {
    if (!a || !buffer) return kArrayBadBuffer;
    const int d = a->Dims();
    const std::int64_t last = d > 0 ? a->Size(d - 1) : 1;
    const std::int64_t row = a->Count() / last;
    if (i < 1) return kArrayBefore;
    if (i > last) return kArrayBeyond;
    if (buffer_words < static_cast<std::uint64_t>(row)) return kArrayBadBuffer;
    return Transfer(a, read, a->First() + (i - 1) * row, buffer, row);
}

// With sizes 2, 3 and 4 a block is 24 / 12 = 2 words; i = 2, j = 3 starts (1 + 2 * 3) * 2 = 14
// words after the first element.
int IfsArrayPlane(IfsArray* a, int read, std::uint32_t* buffer, std::size_t buffer_words,
                  std::int64_t i, std::int64_t j) {
    if (!a || !buffer) return kArrayBadBuffer;
    const int d = a->Dims();
    if (d < 3) return 0;
    const std::int64_t si = a->Size(d - 2), sj = a->Size(d - 1);
    const std::int64_t block = a->Count() / (si * sj);
    if (i < 1 || j < 1) return kArrayBefore;
    if (i > si || j > sj) return kArrayBeyond;
    if (buffer_words < static_cast<std::uint64_t>(block)) return kArrayBadBuffer;
    return Transfer(a, read, a->First() + ((i - 1) + (j - 1) * si) * block, buffer, block);
}

// Turns the request into a list of loops, joins the innermost ones into one contiguous run, and
// steps the rest like an odometer with one Transfer for each run. Runs moved before a failing one
// stay moved.
int IfsArraySlice(int read, IfsArray* a, std::uint32_t* buffer, std::size_t buffer_words,
                  const std::int64_t* start, const std::int64_t* extents,
                  const std::int64_t* counts, const int* map, int buffer_dims) {
    if (!a || !buffer || !start || !extents || !counts || !map) return kArrayBadBuffer;
    const int d = a->Dims();
    if (buffer_dims < 1 || buffer_dims > kMaxBufferDims || d < 1) return kArrayBadBuffer;

    // Buffer strides, checked against the buffer's size.
    std::int64_t bstride[kMaxBufferDims];
    std::int64_t total = 1;
    for (int k = 0; k < buffer_dims; ++k) {
        // Dividing the limit by the total so far rejects an extent before the multiplication could
        // overflow.
        if (extents[k] < 1 || extents[k] > kMaxWords / total) return kArrayBadBuffer;
        bstride[k] = total;
        total *= extents[k];
        if (static_cast<std::uint64_t>(total) > buffer_words) return kArrayBadBuffer;
    }

    // One loop of the slice: how many steps it takes, and how many words each step moves in the
    // buffer and in the array.
    struct Loop {
        std::int64_t count, bstride, astride;
    };
    std::vector<Loop> loops;
    bool taken[kMaxBufferDims] = {};
    auto add = [&](int k, int array_dim) {
        // A buffer dimension may serve only one array dimension; a negative map entry arrives here
        // as k < 0 and is refused.
        if (k < 0 || k >= buffer_dims || taken[k]) return false;
        if (counts[k] < 1 || counts[k] > extents[k]) return false;
        taken[k] = true;
        loops.push_back({counts[k], bstride[k], Stride(a, array_dim)});
        return true;
    };
    if (map[0] >= 0) {
        for (int i = 0; i < d; ++i)
            if (map[i] != 0 && !add(map[i] - 1, i)) return kArrayBadBuffer;
    } else {
        // Only map[0] is read in this mode. Array dimensions past buffer_dims get no loop and stay
        // at their start subscript.
        if (buffer_dims > d) return kArrayBadBuffer;
        for (int k = 0; k < buffer_dims; ++k)
            if (!add(k, k)) return kArrayBadBuffer;
    }

    // Summed wide: start subscripts come from the caller and may be anything.
    __int128 wide = a->First();
    if (start[0] > 0)
        for (int i = 0; i < d; ++i)
            wide += (static_cast<__int128>(start[i]) - 1) * Stride(a, i);
    // A start this far out leaves every run outside the array.
    if (wide < -kMaxWords * 4) return kArrayBefore;
    if (wide > kMaxWords * 4) return kArrayBeyond;
    std::int64_t word = static_cast<std::int64_t>(wide);

    // A run is contiguous in both the array and the buffer: the first loop
    // must step by one word in each, and the loops above it merge while they
    // continue it exactly.
    std::int64_t run = 1;
    std::size_t odo = 0;
    // For a 3 by 4 array and buffer, counts 3 and 4 merge into one run of 12 words. Counts 2 and 4
    // do not, since 2 differs from the next stride 3, and give four runs of 2 words.
    if (!loops.empty() && loops[0].astride == 1 && loops[0].bstride == 1) {
        run = loops[0].count;
        odo = 1;
        while (odo < loops.size() &&
               loops[odo - 1].count * loops[odo - 1].astride == loops[odo].astride &&
               loops[odo - 1].count * loops[odo - 1].bstride == loops[odo].bstride) {
            run *= loops[odo].count;
            ++odo;
        }
    }

    std::vector<std::int64_t> counter(loops.size(), 1);
    std::int64_t b = 0;
    for (;;) {
        if (b < 0 || b + run > static_cast<std::int64_t>(buffer_words)) return kArrayBadBuffer;
        int rc = Transfer(a, read, word, buffer + b, run);
        if (rc != 0) return rc;
        std::size_t j = odo;
        // Advances the first loop that has steps left and rewinds the finished ones before it to
        // their start. When all are finished, or there were none beyond the run, j reaches the end
        // and the slice is done.
        for (; j < loops.size(); ++j) {
            const Loop& l = loops[j];
            if (counter[j] < l.count) {
                ++counter[j];
                word += l.astride;
                b += l.bstride;
                break;
            }
            counter[j] = 1;
            word -= (l.count - 1) * l.astride;
            b -= (l.count - 1) * l.bstride;
        }
        if (j == loops.size()) return 0;
    }
}
