// Reads a tree store's lists the way a tree cursor does, straight from the
// records: nodes with their children, and leaves, by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "host/base/byte_order.h"

namespace treewalk {

struct Entry {
    int kind;
    std::string name;
    std::vector<Entry> children;
    bool operator==(const Entry& o) const {
        return kind == o.kind && name == o.name && children == o.children;
    }
};

inline std::string Name(KeySet* set, std::uint32_t n) {
    int len = 0;
    const std::uint8_t* p = KeySetGet(set, n, &len);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len)) : "?";
}

// Reads a list's entries the way a tree cursor does: straight from the
// records.
inline std::vector<Entry> Walk(RecList* l, KeySet* set2, KeySet* set3, bool root) {
    std::vector<Entry> out;
    std::uint32_t n = root ? 4 : 2;
    while (n <= l->count) {
        EXPECT_EQ(RecListGoto(l, n), 0);
        int len;
        std::uint8_t* start;
        std::uint8_t* data = RecListGet(l, &len, &start, 0);
        EXPECT_NE(data, nullptr);
        if (!data) break;
        int kind = le::GetS16(start);
        std::uint32_t number = le::Get32(data);
        if (kind == kTreeLeaf) {
            out.push_back({kind, Name(set3, number), {}});
            n += 1;
            continue;
        }
        EXPECT_EQ(kind, kTreeNode) << "record " << n;
        Entry e{kind, Name(set2, number), {}};
        EXPECT_EQ(RecListGoto(l, n + 1), 0);
        data = RecListGet(l, &len, &start, 0);
        std::uint32_t child = le::Get32(data);
        if (child) {
            EXPECT_EQ(le::GetS16(start), -1);
            RecList* c = TreeListFromHandle(child);
            EXPECT_NE(c, nullptr);
            if (c) e.children = Walk(c, set2, set3, false);
        } else {
            EXPECT_EQ(le::GetS16(start), 0);
        }
        out.push_back(e);
        n += 2;
    }
    return out;
}

}  // namespace treewalk
