/*
 * Builds a complete array file in a new stream of the store. ArrayFileCreate first checks the
 * definitions and works out every position, since the nodes come before the headers they point to
 * and the headers before the elements. It then sorts the keys, lets BuildLevel stack the name tree
 * from the leaves up, and writes nodes and headers in one piece. Every unusable definition is
 * refused before the stream is created, so a result of -1 leaves the store without a new stream.
 */
#include "foundation/storage/array_file_creator.h"

#include <algorithm>
#include <cstring>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "host/base/byte_order.h"

namespace {

constexpr std::int64_t kMaxFileWords = 0x7FFFFFFF;
// A header is 5 words plus one for each size, and the reader keeps kArrayMaxHeader words, so 95
// sizes are the most it could load.
constexpr int kMaxDims = kArrayMaxHeader - 5;

// Keys are signed to match the order in which IfsArrayOpen searches them.
struct Entry {
    std::int32_t key;
    std::uint32_t value;  // header position (leaf) or child node position
};

// One level of nodes over `below`; appends the nodes to `words` and gives
// the entries that name them (their first keys).
std::vector<Entry> BuildLevel(const std::vector<Entry>& below, bool leaf,
                              std::vector<std::uint32_t>& words, std::uint32_t base) {
    std::vector<Entry> up;
    for (std::size_t i = 0; i < below.size(); i += kArrayNodeKeys) {
        std::size_t n = std::min<std::size_t>(kArrayNodeKeys, below.size() - i);
        // The position follows from the words already collected, so words must hold all that
        // precedes this node in the file, the file header included.
        auto pos = static_cast<std::uint32_t>(base + words.size());
        std::uint32_t node[kArrayNodeWords] = {};
        node[0] = static_cast<std::uint32_t>(n);
        // Leaves are appended one after another, so the next one starts exactly one node further
        // on. Inner nodes keep 0 here, which is how the reader tells them from leaves.
        if (leaf) node[1] = i + n < below.size() ? pos + kArrayNodeWords : 0xFFFFFFFFu;
        for (std::size_t k = 0; k < n; ++k) {
            node[2 + k] = static_cast<std::uint32_t>(below[i + k].key);
            node[22 + k] = below[i + k].value;
        }
        words.insert(words.end(), node, node + kArrayNodeWords);
        up.push_back({below[i].key, pos});
    }
    return up;
}

}  // namespace

int ArrayFileCreate(IfsStore* store, const std::vector<ArrayDef>& arrays, std::uint32_t* entry) {
    if (!store) return -1;
    // Check the definitions and lay the headers and elements out.
    std::vector<Entry> keys;
    std::int64_t header_words = 0, element_words = 0;
    for (const ArrayDef& def : arrays) {
        std::uint32_t packed = ArrayPackName(def.name);
        if (packed == 0 || def.sizes.size() > kMaxDims) return -1;
        std::int64_t count = 1;
        for (std::uint32_t s : def.sizes) {
            if (s == 0) return -1;
            count *= s;
            // Tested after each factor, so the 64-bit count cannot overflow on the next one.
            if (count > kMaxFileWords) return -1;
        }
        header_words += 5 + static_cast<std::int64_t>(def.sizes.size());
        element_words += count;
        keys.push_back({static_cast<std::int32_t>(packed), 0});
    }

    // Nodes: count them first so that header positions are known.
    std::int64_t node_count = 0;
    // Must round and stop just as the building loop below does, or the header positions would be
    // off. 45 keys need 3 leaves and 1 root, so 4 nodes, and the headers start at word 6 + 4 * 42
    // = 174.
    for (std::size_t level = keys.size(); level > 0;) {
        std::size_t nodes = (level + kArrayNodeKeys - 1) / kArrayNodeKeys;
        node_count += static_cast<std::int64_t>(nodes);
        if (nodes == 1) break;
        level = nodes;
    }
    const std::int64_t headers_at = 6 + node_count * kArrayNodeWords;
    const std::int64_t elements_at = headers_at + header_words;
    // Dividing by 4 limits the size in bytes, not just in words, to a signed 32-bit value.
    if (elements_at + element_words > kMaxFileWords / 4) return -1;

    std::vector<std::uint32_t> headers;
    std::int64_t element_pos = elements_at;
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const ArrayDef& def = arrays[i];
        // Relies on keys[i] still belonging to arrays[i], so the headers are laid out before the
        // keys are sorted.
        keys[i].value =
            static_cast<std::uint32_t>(headers_at + static_cast<std::int64_t>(headers.size()));
        std::int64_t count = 1;
        for (std::uint32_t s : def.sizes)
            count *= s;
        headers.push_back(static_cast<std::uint32_t>(5 + def.sizes.size()));
        headers.push_back(static_cast<std::uint32_t>(count));
        headers.push_back(def.word2);
        headers.push_back(static_cast<std::uint32_t>(element_pos));
        headers.push_back(static_cast<std::uint32_t>(def.sizes.size()));
        headers.insert(headers.end(), def.sizes.begin(), def.sizes.end());
        element_pos += count;
    }

    std::sort(keys.begin(), keys.end(),
              [](const Entry& x, const Entry& y) { return x.key < y.key; });
    // Equal packed names are neighbours after the sort. Names that differ only after the sixth
    // character or in letter case collide here.
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i].key == keys[i - 1].key) return -1;

    std::vector<std::uint32_t> words(6, 0);
    words[0] = 2;
    std::vector<Entry> level = keys;
    bool leaf = true;
    // Each pass turns the entries of one level into the next level up until a single node is left,
    // the root. Without arrays the loop does not run and words[5] stays 0, which the reader takes
    // as an empty tree.
    while (!level.empty()) {
        level = BuildLevel(level, leaf, words, 0);
        leaf = false;
        if (level.size() == 1) {
            words[5] = level[0].value;
            break;
        }
    }
    words.insert(words.end(), headers.begin(), headers.end());

    IfsStream* st = IfsStreamCreate(store);
    if (!st) return store->config->error ? store->config->error : kIfsErrNoRoom;
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        le::Put32(bytes.data() + 4 * i, words[i]);
    bool ok = IfsStreamWrite(st, bytes.data(), static_cast<int>(bytes.size())) ==
              static_cast<int>(bytes.size());
    // Zeroed elements: writing the last word fills everything before it.
    if (ok && element_words > 0) {
        std::uint8_t zero[4] = {};
        ok =
            IfsStreamSeek(st, 0, (element_pos - 1) * 4, 1) >= 0 && IfsStreamWrite(st, zero, 4) == 4;
    }
    // The stream is closed before the result is tested, so a failed write does not leave it open;
    // *entry is set only on success.
    std::uint32_t e = IfsStreamClose(st);
    if (!ok) return store->config->error ? store->config->error : kIfsErrNoRoom;
    if (entry) *entry = e;
    return 0;
}
