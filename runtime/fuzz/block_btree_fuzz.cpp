// The fuzz input is the word stream of a block-file unit holding a B-tree:
// word 1 is the tree's root, the low byte of word 0 picks the key kind, and
// words 2 to 5 are keys to look for. Lookups, replacements and inserts run on
// it; a damaged tree must give a status, never a crash, a hang or a write
// outside its unit.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/runtime_state.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"
#include "runtime/fuzz/fuzz_unit.h"

namespace {

constexpr int kUnit = 1;
constexpr int kKeyLengths[] = {-1, -2, 8, 11, 76};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzUnit fu(kUnit, data, size, 1 << 16);
    if (!fu.ok()) return 0;
    Runtime& rt = fu.rt();
    std::int32_t head[6] = {};
    UnitReadWords(kUnit, head, 6, 0);
    const int keylen = kKeyLengths[static_cast<std::uint32_t>(head[0] & 0xFF) % 5];
    const auto root = static_cast<std::uint32_t>(head[1]);
    std::int32_t key[kMaxKeyWords] = {};
    std::int32_t value;
    for (int i = 2; i < 6; ++i) {
        for (int w = 0; w < kMaxKeyWords; ++w)
            key[w] = static_cast<std::int32_t>(static_cast<std::uint32_t>(head[i]) +
                                               static_cast<std::uint32_t>(w));
        BTreeLookup(kUnit, key, keylen, root, &value);
        BTreeReplace(kUnit, key, keylen, root, i);
        BTreePath path;
        BTreeDescend(kUnit, key, keylen, root, &path);
    }
    // Inserts reach every overflow: into a full leaf, its neighbour, splits.
    for (int i = 0; i < 60; ++i) {
        for (int w = 0; w < kMaxKeyWords; ++w)
            key[w] = static_cast<std::int32_t>(static_cast<std::uint32_t>(head[2 + i % 4]) *
                                                   2654435761u +
                                               static_cast<std::uint32_t>(i * 7919 + w));
        rt.error = 0;
        BTreeInsertKey(kUnit, key, keylen, i, 1);
    }
    return 0;
}
