/*
 * Drives a tree of named nodes and leaves through its add, remove and path calls, then checks the
 * outcome against the raw records. Node names live in set 2 and leaf names in set 3, and a record
 * stores only the name's number in its set. Tests build a Tree, add with kind 1 for a node or 2
 * for a leaf, and mostly read the result back with Walk, which bypasses the path code. A position
 * of -1 asks for the sorted place. The last test replays random operations on a plain in-memory
 * model and compares the two.
 */
#include "foundation/storage/tree_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/tests/store_test_util.h"
#include "foundation/tests/tree_walk.h"
#include "host/base/byte_order.h"

namespace {

using treewalk::Entry;
using treewalk::Walk;

// A tree over two name sets in a file store of its own.
struct Tree {
    TempDir dir;
    std::string path = dir.File("t.ifs");
    IfsConfig* cfg;
    IfsStore* store;
    KeySet* set2;
    KeySet* set3;
    RecList* root;

    // Members are initialised in declaration order, so dir must stay above path, and path above
    // cfg. The store needs cfg, the sets need the store, and the tree needs both sets.
    explicit Tree(int cache = 16) : cfg(IfsConfigCreate(cache, 4096)) {
        IfsConfigSetPoison(cfg, true);
        store = IfsCreate(path.c_str(), cfg, 0);
        set2 = KeySetCreate(store, 1, 0, 0);
        set3 = KeySetCreate(store, 1, 0, 0);
        root = TreeCreate(store, set2, set3);
    }
    // Tears down in reverse order of creation: tree, sets, store, config. The null checks let a
    // test close parts itself, provided it clears the pointers as the model test does. TreeFree
    // needs no check because it accepts a cleared handle.
    ~Tree() {
        TreeFree(&root);
        if (set2) {
            EXPECT_EQ(KeySetClose(set2, nullptr), 0);
        }
        if (set3) {
            EXPECT_EQ(KeySetClose(set3, nullptr), 0);
        }
        if (store) {
            EXPECT_EQ(IfsClose(store, nullptr), 0);
        }
        IfsConfigFree(cfg);
    }
};

std::string Upper(std::string s) {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Nodes and leaves must share one order that ignores case, whatever the order of insertion. Each
// shuffle is tried at the top level and again two nodes down, since the two kinds of list begin
// with different header records.
TEST(TreeStore, SortedPlaceIsCaseBlindAcrossNodesAndLeaves) {
    struct Item {
        const char* name;
        int kind;
    };
    // Folded to upper case these sort as A, A, AB, B, B, C. The equal pairs each mix a node with a
    // leaf, so a list grouped by kind would fail the check.
    std::vector<Item> items = {{"b", 1}, {"A", 1}, {"c", 1}, {"a", 2}, {"B", 2}, {"ab", 2}};
    std::mt19937 rng(5);
    for (int round = 0; round < 12; ++round) {
        std::shuffle(items.begin(), items.end(), rng);
        for (bool nested : {false, true}) {
            Tree t;
            // Left empty in the flat case: an empty parent path means the top level, just as a
            // null one does.
            std::string parent;
            if (nested) {
                ASSERT_EQ(TreeAdd(t.root, nullptr, "top", 1, -1), 0);
                ASSERT_EQ(TreeAdd(t.root, "top", "mid", 1, -1), 0);
                parent = "top/mid";
            }
            for (const Item& it : items)
                ASSERT_EQ(TreeAdd(t.root, parent.c_str(), it.name, it.kind, -1), 0) << it.name;
            auto walk = Walk(t.root, t.set2, t.set3, true);
            if (nested) walk = walk.at(0).children.at(0).children;
            ASSERT_EQ(walk.size(), items.size());
            // Less-or-equal, not less: "a" and "A" fold to the same text, and their order between
            // themselves is left open.
            for (std::size_t i = 1; i < walk.size(); ++i)
                EXPECT_LE(Upper(walk[i - 1].name), Upper(walk[i].name)) << "round " << round;
            for (const Entry& e : walk) {
                // This match is case-sensitive, so leaf "a" cannot pass for node "A" when the
                // kinds are compared.
                auto it = std::find_if(items.begin(), items.end(),
                                       [&](const Item& x) { return e.name == x.name; });
                ASSERT_NE(it, items.end());
                EXPECT_EQ(e.kind, it->kind) << e.name;
            }
        }
    }
}

// Pins the record format. A root list starts with three header records and a child list with one;
// a node then takes two records, itself and its link, while a leaf takes one. Each record has an
// 8-byte prefix and 4 bytes of data.
TEST(TreeStore, RecordLayout) {
    Tree t;
    ASSERT_EQ(TreeAdd(t.root, nullptr, "grp", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "grp", "sub", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "grp", "leaf", 2, -1), 0);
    struct Want {
        RecList* list;
        std::uint32_t record;
        std::vector<std::uint8_t> prefix;
        std::uint32_t data;  // ~0: a handle, checked separately
    };
    const std::uint32_t kHandle = 0xFFFFFFFF;
    RecList* child = nullptr;
    {
        // Record 5 is the link behind node "grp" at record 4. Its data is the handle of the child
        // list, which the table below needs as a pointer.
        EXPECT_EQ(RecListGoto(t.root, 5), 0);
        int len;
        std::uint8_t* data = RecListGet(t.root, &len, nullptr, 0);
        child = TreeListFromHandle(le::Get32(data));
        ASSERT_NE(child, nullptr);
    }
    // In the child list "leaf" sorts before "sub", so the leaf takes record 2 and the node records
    // 3 and 4. "sub" has number 2 because "grp" entered set 2 first. The link's -1 is a
    // little-endian 16-bit value, hence FF FF; a node without children keeps a link of zeros.
    const Want wants[] = {
        {t.root, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {t.root, 2, {0, 0, 0, 0, 0, 0, 0, 0}, kHandle},
        {t.root, 3, {0, 0, 0, 0, 0, 0, 0, 0}, kHandle},
        {t.root, 4, {1, 0, 0, 0, 0, 0, 0, 0}, 1},              // node "grp", name 1 of set 2
        {t.root, 5, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, kHandle},  // link {-1, 0}
        {child, 1, {1, 0, 0, 0, 0, 0, 0, 0}, kHandle},         // header: owner's number 1
        {child, 2, {2, 0, 0, 0, 0, 0, 0, 0}, 1},               // leaf "leaf", name 1 of set 3
        {child, 3, {1, 0, 0, 0, 0, 0, 0, 0}, 2},               // node "sub", name 2 of set 2
        {child, 4, {0, 0, 0, 0, 0, 0, 0, 0}, 0},               // its empty link
    };
    for (const Want& w : wants) {
        // RecListGet reads the record that RecListGoto last selected, so the two calls belong
        // together.
        EXPECT_EQ(RecListGoto(w.list, w.record), 0);
        int len;
        std::uint8_t* start;
        std::uint8_t* data = RecListGet(w.list, &len, &start, 0);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(len, 4);
        // start points at the prefix, which len leaves out: len is 4 although 12 bytes are looked
        // at here.
        EXPECT_EQ(std::vector<std::uint8_t>(start, start + 8), w.prefix) << w.record;
        if (w.data != kHandle) {
            EXPECT_EQ(le::Get32(data), w.data) << w.record;
        }
    }
    // The handles resolve to what they name.
    EXPECT_EQ(RecListGoto(t.root, 2), 0);
    int len;
    EXPECT_EQ(TreeSetFromHandle(le::Get32(RecListGet(t.root, &len, nullptr, 0))), t.set2);
    // The argument is both the set's number and the root record holding its handle; record 1 holds
    // none, so 1 gives null.
    EXPECT_EQ(TreeGetSet(t.root, 2), t.set2);
    EXPECT_EQ(TreeGetSet(t.root, 3), t.set3);
    EXPECT_EQ(TreeGetSet(t.root, 1), nullptr);
    EXPECT_EQ(RecListGoto(child, 1), 0);
    EXPECT_EQ(TreeListFromHandle(le::Get32(RecListGet(child, &len, nullptr, 0))), t.root);
    // A set handle is no list handle.
    EXPECT_EQ(RecListGoto(t.root, 2), 0);
    EXPECT_EQ(TreeListFromHandle(le::Get32(RecListGet(t.root, &len, nullptr, 0))), nullptr);
}

// Two outcomes of a failed lookup are kept apart. The result is -1 when a part of the path is no
// known node name, and 0 with position 0 when the names are known but no such node sits there.
TEST(TreeStore, PathsResolveOnlyThroughNodes) {
    Tree t;
    ASSERT_EQ(TreeAdd(t.root, nullptr, "a", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "a", "b", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "a/b", "c", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, nullptr, "x", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "x", "c", 2, -1), 0);      // a leaf named c
    ASSERT_EQ(TreeAdd(t.root, nullptr, "b", 2, -1), 0);  // a top-level leaf named b
    struct Case {
        const char* path;
        int result;
        bool found;
    };
    // "b" gives 0 and no position: set 2 knows the name from a/b, but the top-level "b" is a leaf.
    // "x/c" fails the same way. "nope" is in no set, hence -1. One trailing slash is accepted.
    const Case cases[] = {
        {"a", 0, true},        {"a/b", 0, true},    {"a/b/c", 0, true},    {"a/b/c/", 0, true},
        {"b", 0, false},       {"b/c", 0, false},   {"x/c", 0, false},     {"a/c", 0, false},
        {"a/b/c/a", 0, false}, {"nope", -1, false}, {"a/nope", -1, false}, {"", 0, false},
    };
    for (const Case& c : cases) {
        // Starts from values no lookup here would return, so an output left unwritten shows up.
        RecList* l = reinterpret_cast<RecList*>(1);
        std::uint32_t pos = 99, num = 99;
        EXPECT_EQ(TreeResolvePath(t.root, c.path, t.set2, &l, &pos, &num), c.result) << c.path;
        EXPECT_EQ(pos != 0, c.found) << c.path;
        // All three outputs are checked for zero only here; for a known name in the wrong place
        // the test relies on the position alone.
        if (c.result == -1 || !*c.path) {
            EXPECT_EQ(l, nullptr);
            EXPECT_EQ(pos, 0u);
            EXPECT_EQ(num, 0u);
        }
    }
    // The caller's path is left unchanged.
    char path[] = "a/b/c";
    // Each output pointer may be null when the caller wants only the result.
    EXPECT_EQ(TreeResolvePath(t.root, path, t.set2, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(path, "a/b/c");
}

// A node is refused when its parent already has that node. A leaf under a node is compared with
// its sibling leaves only, but at the top level it is refused if its name is in set 3 at all.
TEST(TreeStore, RefusedAdditions) {
    Tree t;
    ASSERT_EQ(TreeAdd(t.root, nullptr, "g", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, nullptr, "top", 2, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "g", "m", 2, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "g", "n", 1, -1), 0);
    struct Case {
        const char* what;
        const char* parent;
        const char* name;
        int kind;
        int want;
    };
    // The rows run in order on one tree, and those wanting 0 change it. "m" is refused at the top
    // because g holds a leaf of that name, yet the last row may add it under g/n.
    const Case cases[] = {
        {"the same top-level node", nullptr, "g", 1, -1},
        {"the same top-level node, other case", nullptr, "G", 1, 0},
        {"a top-level leaf twice", nullptr, "top", 2, -1},
        {"a top-level leaf whose name a leaf elsewhere has", nullptr, "m", 2, -1},
        {"the same leaf under the same node", "g", "m", 2, -1},
        {"the same node under the same node", "g", "n", 1, -1},
        {"a leaf with a node's name", "g", "n", 2, 0},
        {"under an absent parent", "none", "z", 2, -1},
        {"under a leaf", "top", "z", 2, -1},
        {"an empty name", "g", "", 2, -1},
        {"a null name", "g", nullptr, 2, -1},
        {"the same leaf under another node", "g/n", "m", 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TreeAdd(t.root, c.parent, c.name, c.kind, -1), c.want) << c.what;
    EXPECT_EQ(TreeAdd(nullptr, nullptr, "q", 1, -1), -1);
}

// A given position is the record to insert after, not an index among entries, so the header
// records and each node's link count too.
TEST(TreeStore, GivenPositions) {
    Tree t;
    for (const char* n : {"a", "b", "c"})
        ASSERT_EQ(TreeAdd(t.root, nullptr, n, 2, -1), 0);
    // Leaves a, b, c occupy records 4, 5 and 6, so z becomes record 5 and pushes b and c back by
    // one.
    ASSERT_EQ(TreeAdd(t.root, nullptr, "z", 2, 4), 0);   // after record 4 (leaf a)
    ASSERT_EQ(TreeAdd(t.root, nullptr, "y", 2, 1), 0);   // below 3: the end
    ASSERT_EQ(TreeAdd(t.root, nullptr, "x", 2, 99), 0);  // past the count: the end
    ASSERT_EQ(TreeAdd(t.root, nullptr, "n", 1, 3), 0);   // 3: the first entry
    // Node n now holds records 4 and 5. Inserting right after 4 would split the node from its
    // link, so w lands at record 6.
    ASSERT_EQ(TreeAdd(t.root, nullptr, "w", 2, 4), 0);   // on node n: behind its link
    std::vector<std::string> names;
    for (const Entry& e : Walk(t.root, t.set2, t.set3, true))
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"n", "w", "a", "z", "b", "c", "y", "x"}));
    // Under a node: 0 means the end.
    ASSERT_EQ(TreeAdd(t.root, "n", "p", 2, 0), 0);
    ASSERT_EQ(TreeAdd(t.root, "n", "q", 2, 0), 0);
    // A child list has a single header record, so 1 is the lowest position that names a place,
    // where the root needs 3.
    ASSERT_EQ(TreeAdd(t.root, "n", "o", 2, 1), 0);  // after the header: first
    auto under = Walk(t.root, t.set2, t.set3, true)[0].children;
    ASSERT_EQ(under.size(), 3u);
    EXPECT_EQ(under[0].name, "o");
    EXPECT_EQ(under[1].name, "p");
    EXPECT_EQ(under[2].name, "q");
}

// Removing a node must free the lists below it, which shows only indirectly: building the same
// subtree again must hardly enlarge the store.
TEST(TreeStore, RemovingANodeFreesItsSubtreeAndItsPagesAreReused) {
    Tree t;
    // Makes 40 nodes of 30 leaves each, 1200 leaves under "big", enough to spread over many pages.
    // The leaf names repeat from node to node, so set 3 gains just 30 names.
    auto build = [&] {
        ASSERT_EQ(TreeAdd(t.root, nullptr, "big", 1, -1), 0);
        for (int i = 0; i < 40; ++i) {
            std::string sub = "sub" + std::to_string(i);
            ASSERT_EQ(TreeAdd(t.root, "big", sub.c_str(), 1, -1), 0);
            std::string p = "big/" + sub;
            for (int k = 0; k < 30; ++k)
                ASSERT_EQ(TreeAdd(t.root, p.c_str(), ("leaf" + std::to_string(k)).c_str(), 2, -1),
                          0);
        }
    };
    ASSERT_EQ(TreeAdd(t.root, nullptr, "keep", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "keep", "k1", 2, -1), 0);
    build();
    const std::uint32_t pages_full = t.store->page_count;
    // Set 2 holds 42 names here: "keep", "big" and the 40 subs.
    const std::uint32_t names2 = t.set2->list->count;
    ASSERT_EQ(TreeRemove(t.root, nullptr, "big", 1), 0);
    auto walk = Walk(t.root, t.set2, t.set3, true);
    ASSERT_EQ(walk.size(), 1u);
    EXPECT_EQ(walk[0].name, "keep");
    ASSERT_EQ(walk[0].children.size(), 1u);
    // Its names stay in set 2, and nothing under it resolves any more.
    std::uint32_t n = 0;
    EXPECT_NE(KeySetFind(t.set2, "big", 3, 0, &n), nullptr);
    EXPECT_EQ(t.set2->list->count, names2);
    std::uint32_t pos = 9;
    // The result is 0 rather than -1 because both names are still in set 2; the position, preset
    // to 9, is what says the node is gone.
    EXPECT_EQ(TreeResolvePath(t.root, "big/sub1", t.set2, nullptr, &pos, nullptr), 0);
    EXPECT_EQ(pos, 0u);
    // Rebuilding reuses the freed pages (only directory entries are new).
    build();
    EXPECT_LE(t.store->page_count, pages_full + 1);
    EXPECT_EQ(TreeRemove(t.root, nullptr, "big", 1), 0);
    EXPECT_EQ(TreeRemove(t.root, nullptr, "big", 1), -1) << "already gone";
}

// Numbers are unique only within a set, so a removal has to compare the kind as well as the
// number.
TEST(TreeStore, LeafRemovalMatchesOnlyLeaves) {
    Tree t;
    // Node "x" is name 1 of set 2, leaf "y" name 1 of set 3: both carry 1.
    ASSERT_EQ(TreeAdd(t.root, nullptr, "x", 1, -1), 0);
    // Gives the inner node number 1, the same as leaf "y" beside it. Removing the leaf by number
    // alone could hit this node, which sorts first.
    ASSERT_EQ(TreeAdd(t.root, "x", "x", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "x", "y", 2, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, nullptr, "y2", 2, -1), 0);
    ASSERT_EQ(TreeRemove(t.root, "x", "y", 2), 0);
    auto walk = Walk(t.root, t.set2, t.set3, true);
    ASSERT_EQ(walk.size(), 2u);
    ASSERT_EQ(walk[0].children.size(), 1u);
    EXPECT_EQ(walk[0].children[0].name, "x");
    EXPECT_EQ(walk[0].children[0].kind, kTreeNode);
    // At the top level the header records are never taken for entries.
    EXPECT_EQ(TreeRemove(t.root, nullptr, "y", 2), -1);
    EXPECT_EQ(TreeRemove(t.root, nullptr, "y2", 2), 0);
    EXPECT_EQ(TreeRemove(t.root, nullptr, "unknown", 2), -1);
    EXPECT_EQ(TreeRemove(t.root, "nowhere", "x", 1), -1);
}

// The sweep looks into the children of each top-level node and goes no deeper: "e" leaves g1, g2
// and g3, but g1/deep/e stays. It returns -1 when the name is unknown.
TEST(TreeStore, RemoveEverywhereTouchesOnlyTopLevelGroups) {
    Tree t;
    for (const char* g : {"g1", "g2", "g3"}) {
        ASSERT_EQ(TreeAdd(t.root, nullptr, g, 1, -1), 0);
        ASSERT_EQ(TreeAdd(t.root, g, "e", 2, -1), 0);
        ASSERT_EQ(TreeAdd(t.root, g, "f", 2, -1), 0);
    }
    ASSERT_EQ(TreeAdd(t.root, "g1", "deep", 1, -1), 0);
    ASSERT_EQ(TreeAdd(t.root, "g1/deep", "e", 2, -1), 0);
    EXPECT_EQ(TreeRemoveEverywhere(t.root, "e", 2), 0);
    auto walk = Walk(t.root, t.set2, t.set3, true);
    ASSERT_EQ(walk.size(), 3u);
    for (const Entry& g : walk) {
        for (const Entry& e : g.children)
            EXPECT_NE(e.name, "e") << g.name;
    }
    ASSERT_EQ(walk[0].children.size(), 2u);  // deep and f
    EXPECT_EQ(walk[0].children[0].name, "deep");
    ASSERT_EQ(walk[0].children[0].children.size(), 1u);
    EXPECT_EQ(walk[0].children[0].children[0].name, "e");
    EXPECT_EQ(TreeRemoveEverywhere(t.root, "never", 2), -1);

    // A second tree with a top-level leaf but no node: there is no group to search, and the
    // top-level leaf itself does not count.
    Tree empty;
    ASSERT_EQ(TreeAdd(empty.root, nullptr, "leaf", 2, -1), 0);
    EXPECT_EQ(TreeRemoveEverywhere(empty.root, "leaf", 2), -1) << "set 2 is empty";
}

// Handles are numbers stored in records, so they can outlive what they name. Freeing the tree must
// make both the child list's and the set's handle resolve to null.
TEST(TreeStore, FreeingReleasesHandles) {
    Tree t;
    ASSERT_EQ(TreeAdd(t.root, nullptr, "g", 1, -1), 0);
    EXPECT_EQ(RecListGoto(t.root, 5), 0);
    int len;
    // Kept as a number, because the record it came from goes away with the tree.
    std::uint32_t child = le::Get32(RecListGet(t.root, &len, nullptr, 0));
    EXPECT_EQ(RecListGoto(t.root, 2), 0);
    std::uint32_t set = le::Get32(RecListGet(t.root, &len, nullptr, 0));
    ASSERT_NE(TreeListFromHandle(child), nullptr);
    TreeFree(&t.root);
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(TreeListFromHandle(child), nullptr);
    // Only the handle is dropped. The set itself stays open and is closed by the destructor of
    // Tree.
    EXPECT_EQ(TreeSetFromHandle(set), nullptr);
    TreeFree(&t.root);  // a cleared handle is left alone
    TreeFree(nullptr);
}

// Fills set 3 directly, which is quicker than building leaves, and relies on KeySetAdd numbering
// new names from 1 without gaps.
TEST(TreeStore, NameSetsHoldAtMost32767Names) {
    Tree t;
    for (int i = 1; i <= static_cast<int>(kTreeMaxNames); ++i) {
        std::string n = "n" + std::to_string(i);
        ASSERT_EQ(KeySetAdd(t.set3, n.data(), static_cast<int>(n.size()), nullptr),
                  static_cast<std::uint32_t>(i));
    }
    // A new leaf name would need number 32768, so it is refused and the set keeps its count. Set 2
    // has its own limit, so "grp" can still be added.
    EXPECT_EQ(TreeAdd(t.root, nullptr, "one more", 2, -1), -1);
    EXPECT_EQ(t.set3->list->count, kTreeMaxNames);
    ASSERT_EQ(TreeAdd(t.root, nullptr, "grp", 1, -1), 0);
    EXPECT_EQ(TreeAdd(t.root, "grp", "n32767", 2, -1), 0) << "an existing name still fits";
}

// Random additions and removals against an in-memory model, in a store with
// a small cache so that pages are evicted and read back throughout.
struct ModelNode {
    // Owning pointers make erasing a node drop its whole subtree, as TreeRemove does in the store.
    std::map<std::string, std::unique_ptr<ModelNode>> nodes;
    // Only the keys matter; the value is a filler.
    std::map<std::string, int> leaves;
};

// Builds what Walk should return. Nodes and leaves are collected apart and then merged by folded
// name, since a tree list mixes the two kinds.
std::vector<Entry> ModelWalk(const ModelNode& m) {
    std::vector<Entry> out;
    for (const auto& [name, child] : m.nodes)
        out.push_back({kTreeNode, name, ModelWalk(*child)});
    for (const auto& [name, unused] : m.leaves)
        out.push_back({kTreeLeaf, name, {}});
    std::stable_sort(out.begin(), out.end(),
                     [](const Entry& a, const Entry& b) { return Upper(a.name) < Upper(b.name); });
    return out;
}

TEST(TreeStore, ModelOfRandomAdditionsAndRemovals) {
    Tree t(4);
    ModelNode model;
    std::set<std::string> top_leaf_names;  // leaf names ever added (set 3)
    std::mt19937 rng(99);
    // Node and leaf names apart, each with one upper-case form, so that the
    // model's order is unambiguous.
    auto name = [&](char from) {
        return std::string(1, static_cast<char>(from + rng() % 6)) + std::to_string(rng() % 5);
    };
    for (int round = 0; round < 1200; ++round) {
        // Pick a random node path of the model.
        std::vector<std::string> path;
        ModelNode* at = &model;
        // Goes down one more level with a chance of two in three, and stops early at a node that
        // has no child nodes.
        while (!at->nodes.empty() && rng() % 3 != 0) {
            auto it = at->nodes.begin();
            std::advance(it, static_cast<long>(rng() % at->nodes.size()));
            path.push_back(it->first);
            at = it->second.get();
        }
        std::string parent;
        for (const std::string& p : path)
            parent += (parent.empty() ? "" : "/") + p;
        // Two values in six add a node, two add a leaf, one removes a leaf and one removes a node,
        // so the tree tends to grow.
        int op = static_cast<int>(rng() % 6);
        std::string n = name(op < 2 ? 'a' : 'm');
        if (op < 2) {
            int want = at->nodes.count(n) ? -1 : 0;
            ASSERT_EQ(TreeAdd(t.root, parent.c_str(), n.c_str(), 1, -1), want) << round;
            if (want == 0) at->nodes[n] = std::make_unique<ModelNode>();
        } else if (op < 4) {
            // At the top level a leaf is refused once its name has ever been used, even if that
            // leaf was removed: add m0 under a1, remove it, and a top-level m0 still fails.
            bool refused = at->leaves.count(n) || (path.empty() && top_leaf_names.count(n));
            ASSERT_EQ(TreeAdd(t.root, parent.c_str(), n.c_str(), 2, -1), refused ? -1 : 0) << round;
            // Records names from every level, despite the variable's name. For a refused leaf this
            // changes nothing, since the name is already there.
            top_leaf_names.insert(n);
            if (!refused) at->leaves[n] = 1;
        } else if (op < 5) {
            // With nothing to remove, the round ends here and skips the periodic comparison too;
            // the one after the loop still covers the final state.
            if (at->leaves.empty()) continue;
            auto it = at->leaves.begin();
            std::advance(it, static_cast<long>(rng() % at->leaves.size()));
            ASSERT_EQ(TreeRemove(t.root, parent.c_str(), it->first.c_str(), 2), 0) << round;
            // Erased only after the removal call, which takes its name from this iterator.
            at->leaves.erase(it);
        } else {
            if (at->nodes.empty()) continue;
            auto it = at->nodes.begin();
            std::advance(it, static_cast<long>(rng() % at->nodes.size()));
            ASSERT_EQ(TreeRemove(t.root, parent.c_str(), it->first.c_str(), 1), 0) << round;
            at->nodes.erase(it);
        }
        if (round % 50 == 0) {
            ASSERT_EQ(Walk(t.root, t.set2, t.set3, true), ModelWalk(model)) << round;
        }
    }
    ASSERT_EQ(Walk(t.root, t.set2, t.set3, true), ModelWalk(model));

    // The names outlive the tree: free it, close the store, and find every
    // leaf name again in set 3 after reopening.
    std::uint32_t e3 = 0;
    TreeFree(&t.root);
    EXPECT_EQ(KeySetClose(t.set3, &e3), 0);
    EXPECT_EQ(KeySetClose(t.set2, nullptr), 0);
    // Cleared so that the destructor does not close them a second time. Set 2 stays null from here
    // on, as only set 3 is reopened.
    t.set2 = t.set3 = nullptr;
    ASSERT_EQ(IfsClose(t.store, nullptr), 0);
    t.store = IfsOpen(t.path.c_str(), t.cfg, 0);
    ASSERT_NE(t.store, nullptr);
    t.set3 = KeySetOpen(t.store, e3);
    ASSERT_NE(t.set3, nullptr);
    for (const std::string& n : top_leaf_names)
        EXPECT_NE(KeySetFind(t.set3, n.data(), static_cast<int>(n.size()), 0, nullptr), nullptr)
            << n;
}

}  // namespace
