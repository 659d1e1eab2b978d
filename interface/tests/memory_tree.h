// A tree store of a nameless memory store with its two name sets (branches
// and leaves), closed in order when it goes. Shared by the tests and the
// fuzz targets (no test framework here).
#pragma once

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"

namespace itest {

struct MemoryTree {
    MemoryTree() {
        config = IfsConfigCreate(64, 1024);
        store = config != nullptr ? IfsCreate(nullptr, config, 2) : nullptr;
        if (store == nullptr) return;
        branches = KeySetCreate(store, 1, 0, 0);
        leaves = KeySetCreate(store, 1, 0, 0);
        root = TreeCreate(store, branches, leaves);
    }
    ~MemoryTree() {
        if (root != nullptr) TreeFree(&root);
        for (KeySet* set : {branches, leaves})
            if (set != nullptr) (void)KeySetClose(set, nullptr);
        if (store != nullptr) (void)IfsClose(store, nullptr);
        if (config != nullptr) IfsConfigFree(config);
    }
    MemoryTree(const MemoryTree&) = delete;
    MemoryTree& operator=(const MemoryTree&) = delete;

    IfsConfig* config = nullptr;
    IfsStore* store = nullptr;
    KeySet* branches = nullptr;
    KeySet* leaves = nullptr;
    RecList* root = nullptr;  // the tree's root list
};

}  // namespace itest
