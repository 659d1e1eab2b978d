/*
 * Walks a B-tree's leaves in key order. The first step descends to the leftmost leaf; later steps
 * go on from the leaf kept in the runtime's index block and follow its link to the next one. The
 * walk's only other state is the caller's cursor. The number lookup reads the same block, as the
 * last lookup left it.
 */
#include "jobs/copy/index_walk.h"

#include <algorithm>
#include <climits>

#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"

namespace {

// Reads the leaf at `position` into the index block; its status.
int ReadLeafForWalk(int unit, std::int32_t position) {
    Runtime& rt = Rt();
    // A failed read that set no status still gives kIoFailed, so that a failure is not taken for
    // kIoOk.
    if (UnitReadWords(unit, rt.index_block, kNodeWords, static_cast<std::uint32_t>(position)) != 0)
        return rt.io_status != 0 ? rt.io_status : kIoFailed;
    return kIoOk;
}

}  // namespace

int NextIndexKey(int unit, std::int32_t* key, int keylen, std::uint32_t root, int* cursor,
                 std::int32_t* pointer) {
    Runtime& rt = Rt();
    const int k = BTreeKeyWords(keylen);
    const int m = BTreeNodeEntries(keylen);
    if (k == 0 || m == 0) return -1;
    std::fill(key, key + k, 0);
    *pointer = 0;
    if (root == 0) {
        *cursor = 0;
        return kIoOk;
    }
    std::int32_t* node = rt.index_block;
    if (*cursor == 0) {
        // Keys compare as signed words: the lowest key reaches the leftmost
        // leaf also when names above 2^31 sort first.
        std::int32_t lowest[kMaxKeyWords];
        std::fill(lowest, lowest + k, INT32_MIN);
        rt.io_status = kIoOk;
        BTreePath path;
        const int status = BTreeDescend(unit, lowest, keylen, root, &path);
        // An absent key is the normal outcome here: the descent serves to bring the leftmost leaf
        // into the block.
        if (status != kIoOk && status != kIoKeyAbsent) return status;
        rt.io_status = kIoOk;
    }
    // A chain that loops would never end: no walk reads more leaves than the
    // unit holds nodes.
    const std::int64_t most = std::max<std::int64_t>(UnitWordLength(unit) / kNodeWords, 1);
    for (std::int64_t leaves = 0; leaves <= most; ++leaves) {
        // A leaf holds its count, the next leaf's position, m key slots of k words, then the
        // pointers. With k 1 and m 100, the third entry's pointer is word 104.
        const std::int32_t count = node[0];
        if (count < 0 || count > m) return kIoDamaged;
        if (++*cursor <= count) {
            const int i = *cursor - 1;
            std::copy(node + 2 + i * k, node + 2 + (i + 1) * k, key);
            if (keylen == -2)
                key[0] =
                    static_cast<std::int32_t>(NarrowPackedName(static_cast<std::uint32_t>(key[0])));
            *pointer = node[2 + m * k + i];
            return kIoOk;
        }
        *cursor = 0;
        // The cursor left at 0 tells the end; a further call with it starts the walk over.
        if (node[1] <= 0) return kIoOk;
        const int status = ReadLeafForWalk(unit, node[1]);
        if (status != kIoOk) return status;
    }
    return kIoDamaged;
}

std::int32_t NextIndexNumber(int unit, std::int32_t number) {
    const std::int32_t* node = Rt().index_block;
    const int m = BTreeNodeEntries(-1);
    const std::int32_t count = node[0];
    if (count < 1 || count > m) return 0;
    for (int i = 0; i < count; ++i) {
        if (node[2 + i] != number) continue;
        if (i + 1 < count) return node[2 + i + 1];
        // A failed read gives 0, just as the end of the index does.
        if (node[1] <= 0 || ReadLeafForWalk(unit, node[1]) != kIoOk) return 0;
        const std::int32_t next_count = Rt().index_block[0];
        return next_count >= 1 && next_count <= m ? Rt().index_block[2] : 0;
    }
    return 0;
}
