// Trees on several threads at once, each in a store of its own configuration:
// the handle table they share must keep every tree's handles apart.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "host/base/byte_order.h"

namespace {

// One thread's work: 20 trees in turn over the same store and sets, each checked for links that
// lead to its own lists. Mismatches are added to the shared atomic counter, which the test reads
// after joining.
void BuildAndTearDown(int seed, std::atomic<int>* failures) {
    IfsConfig* cfg = IfsConfigCreate(16, 4096);
    IfsStore* store = IfsCreate(nullptr, cfg, 0);
    KeySet* set2 = KeySetCreate(store, 1, 0, 0);
    KeySet* set3 = KeySetCreate(store, 1, 0, 0);
    for (int round = 0; round < 20; ++round) {
        RecList* tree = TreeCreate(store, set2, set3);
        // Both sets are looked up through handles, so a mix-up between threads would return
        // another thread's set.
        if (!tree || TreeGetSet(tree, 2) != set2 || TreeGetSet(tree, 3) != set3) {
            ++*failures;
            break;
        }
        for (int g = 0; g < 8; ++g) {
            // The seed keeps group names distinct between threads, such as g2_5 for thread 2.
            std::string group = "g" + std::to_string(seed) + "_" + std::to_string(g);
            if (TreeAdd(tree, nullptr, group.c_str(), 1, -1) != 0) ++*failures;
            for (int k = 0; k < 6; ++k) {
                std::string leaf = "e" + std::to_string(k);
                if (TreeAdd(tree, group.c_str(), leaf.c_str(), 2, -1) != 0) ++*failures;
            }
            // The child list's header points back at this tree's root.
            RecList* holder = nullptr;
            std::uint32_t at = 0, number = 0;
            EXPECT_EQ(TreeResolvePath(tree, group.c_str(), set2, &holder, &at, &number), 0);
            if (holder != tree || at == 0) {
                ++*failures;
                continue;
            }
            // A node's link is the record right after it, and its data is the handle of the child
            // list.
            EXPECT_EQ(RecListGoto(tree, at + 1), 0);
            int len = 0;
            RecList* child = TreeListFromHandle(le::Get32(RecListGet(tree, &len, nullptr, 0)));
            if (!child) {
                ++*failures;
                continue;
            }
            EXPECT_EQ(RecListGoto(child, 1), 0);
            // Record 1 of a child list holds the handle of the list above it, so this checks the
            // way back up.
            if (TreeListFromHandle(le::Get32(RecListGet(child, &len, nullptr, 0))) != tree)
                ++*failures;
        }
        if (TreeRemoveEverywhere(tree, "e3", 2) != 0) ++*failures;
        // Odd rounds remove one group first, so trees are freed both whole and after a partial
        // removal.
        if (round % 2) {
            EXPECT_EQ(TreeRemove(tree, nullptr, ("g" + std::to_string(seed) + "_0").c_str(), 1), 0);
        }
        // Releases this tree's handles before the next round; the sets stay open and already know
        // the names.
        TreeFree(&tree);
    }
    EXPECT_EQ(KeySetClose(set2, nullptr), 0);
    EXPECT_EQ(KeySetClose(set3, nullptr), 0);
    EXPECT_EQ(IfsClose(store, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(TreeStoreThreads, TreesOnSeveralThreadsKeepTheirHandlesApart) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // All four threads are started before the first join, so that their work can overlap.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(BuildAndTearDown, t, &failures);
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
