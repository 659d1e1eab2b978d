// Owners of storage objects, the directory entry by value, and the readers
// that callers use instead of the objects' fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/page_stream.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/tree_store.h"
#include "foundation/tests/store_test_util.h"
#include "host/base/byte_order.h"

namespace {

// Where each object of the store lives, to find it again after reopening.
struct Entries {
    // An entry number of 0 stands for no object: Fill returns all zeros when it gives up early,
    // and the DirEntry test below shows that entry 0 can't be read.
    std::uint32_t table = 0, list = 0, index = 0, set = 0, stream = 0, pages = 0;
};

// One object of every kind, changed since the store's last sync point, with
// owners declared so that they go in the wrong order: the configuration
// first, then the store, then what lives in it.
struct WrongOrder {
    // Members are destroyed in reverse order of declaration, so config goes first, then store,
    // pages, stream, set, index, list and finally table. Moving a member changes the closing order
    // that the test exercises.
    RecTablePtr table;
    RecListPtr list;
    IfsIndexPtr index;
    KeySetPtr set;
    IfsStreamPtr stream;
    PageStreamPtr pages;
    IfsStorePtr store;
    IfsConfigPtr config;

    // Leaves the changes unsynced, so the close that follows has to write them. The entry numbers
    // are returned by value because the objects they come from are gone by the time the store is
    // reopened. A function with a return value can't use ASSERT macros, hence the pairs of EXPECT
    // and early return.
    Entries Fill(const std::string& path) {
        config.reset(IfsConfigCreate(8, 4096));
        IfsConfigSetPoison(config.get(), true);
        store.reset(IfsCreate(path.c_str(), config.get(), 0));
        EXPECT_NE(store, nullptr);
        if (!store) return {};
        IfsStore* s = store.get();
        table.reset(RecTableCreate(s, 8));
        list.reset(RecListCreate(s, 0));
        index.reset(IfsIndexCreate(s, -1, 0, 0));
        set.reset(KeySetCreate(s, 1, 0, 0));
        stream.reset(IfsStreamCreate(s));
        pages.reset(PageStreamCreate(s));
        EXPECT_TRUE(table && list && index && set && stream && pages);
        if (!(table && list && index && set && stream && pages)) return {};
        // The 8 bytes are the 7 characters of "table-3" and the terminator, which lets the check
        // after reopening compare it as a C string.
        std::memcpy(RecTableSlot(table.get(), 3, 1), "table-3", 8);
        EXPECT_EQ(RecListInsert(list.get(), "list", 4, nullptr), 0);
        const std::int32_t key = 42;
        EXPECT_EQ(IfsIndexInsert(index.get(), &key, -1, nullptr), 0);
        EXPECT_EQ(KeySetAdd(set.get(), "key", 3, nullptr), 1u);
        EXPECT_EQ(IfsStreamWrite(stream.get(), "stream", 6), 6);
        const std::uint32_t words[3] = {7, 8, 9};
        // Writes three words at position 300 without reserving them first, so words_used is still
        // 0 after reopening although the words read back.
        EXPECT_EQ(PageStreamWrite(pages.get(), words, 300, 3), 0);
        // A key set is found again by the entry of its index, and a page stream by the entry of
        // its list. KeySetOpen and PageStreamOpen take these numbers.
        return {table->entry,      list->entry,   index->entry,
                set->index->entry, stream->entry, pages->list->entry};
    }
};

// Reopens the store and finds every object as it was written.
void ExpectAllThere(const std::string& path, const Entries& e) {
    // Uses the same configuration values as Fill. Here the owners stand in the usual order, so the
    // objects go before the store and the store before its configuration. A failed ASSERT leaves
    // only this function, and the calling test goes on.
    IfsConfigPtr config(IfsConfigCreate(8, 4096));
    IfsStorePtr store(IfsOpen(path.c_str(), config.get(), kIfsReadOnly));
    ASSERT_NE(store, nullptr);
    IfsStore* s = store.get();

    RecTablePtr table(RecTableOpen(s, e.table));
    ASSERT_NE(table, nullptr);
    // Fill asked for slot 3 alone, so the count covers slots 1 and 2 as well, which were never
    // filled.
    EXPECT_EQ(table->count, 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(RecTableSlot(table.get(), 3, 0)), "table-3");

    RecListPtr list(RecListOpen(s, e.list));
    ASSERT_NE(list, nullptr);
    int len = 0;
    const std::uint8_t* data = RecListAt(list.get(), 1, &len, nullptr, 0);
    ASSERT_NE(data, nullptr);
    // The record was stored as 4 bytes without a terminator, so the text has to be built from the
    // pointer and the length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len)),
              "list");

    IfsIndexPtr index(IfsIndexOpen(s, e.index));
    ASSERT_NE(index, nullptr);
    const std::int32_t key = 42;
    EXPECT_NE(IfsIndexSearch(index.get(), &key, -1), nullptr);

    KeySetPtr set(KeySetOpen(s, e.set));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(KeySetCount(set.get()), 1u);
    EXPECT_EQ(KeySetKeyText(set.get(), 1), "key");

    IfsStreamPtr stream(IfsStreamOpen(s, e.stream));
    ASSERT_NE(stream, nullptr);
    char text[6] = {};
    EXPECT_EQ(IfsStreamRead(stream.get(), text, 6), 6);
    EXPECT_EQ(std::string(text, 6), "stream");

    PageStreamPtr pages(PageStreamOpen(s, e.pages));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->words_used, 0u);  // written, not reserved
    std::uint32_t words[3] = {};
    ASSERT_EQ(PageStreamRead(pages.get(), words, 300, 3), 0);
    EXPECT_EQ(std::vector<std::uint32_t>(words, words + 3), (std::vector<std::uint32_t>{7, 8, 9}));
}

// The owners going in the wrong order, and the C calls on the same order:
// the store's close reports success, and each object's close afterwards
// only frees it.
TEST(StoreOwners, AnyClosingOrderKeepsEveryObject) {
    // The first pass lets the destructor of WrongOrder do the closing, and the second makes the C
    // calls itself so that their results can be checked.
    for (const bool by_hand : {false, true}) {
        SCOPED_TRACE(by_hand ? "close calls" : "owners");
        TempDir dir;
        const std::string path = dir.File("order.ifs");
        Entries entries;
        {
            WrongOrder held;
            entries = held.Fill(path);
            if (by_hand) {
                // release() empties the owner, so the destructor at the end of the block doesn't
                // close the same object a second time. This call has to write the pending changes
                // of all six objects, as they are closed only after it.
                ASSERT_EQ(IfsClose(held.store.release(), nullptr), 0);
                IfsConfigFree(held.config.release());
                EXPECT_EQ(RecListClose(held.list.release(), nullptr), 0);
                EXPECT_EQ(RecTableClose(held.table.release(), nullptr), 0);
                EXPECT_EQ(IfsIndexClose(held.index.release(), nullptr), 0);
                EXPECT_EQ(KeySetClose(held.set.release(), nullptr), 0);
                // Closing a stream or a page stream returns its directory entry instead of a
                // status, so success here is the number that Fill recorded.
                EXPECT_EQ(IfsStreamClose(held.stream.release()), entries.stream);
                EXPECT_EQ(PageStreamClose(held.pages.release()), entries.pages);
            }
        }
        // Runs after the inner block, when the owners have closed the store in the first pass too.
        // Reopening inside the block would find it still held.
        ExpectAllThere(path, entries);
    }
}

TEST(StoreOwners, ConfigurationFreedFirstServesItsOpenStores) {
    TempDir dir;
    IfsConfigPtr config(IfsConfigCreate(4, 4096));
    IfsStorePtr a(IfsCreate(dir.File("a.ifs").c_str(), config.get(), 0));
    IfsStorePtr b(IfsCreate(nullptr, config.get(), kIfsInnermost));
    ASSERT_TRUE(a && b);
    config.reset();
    // Both stores still page through the freed configuration's cache.
    RecListPtr la(RecListCreate(a.get(), 0));
    RecListPtr lb(RecListCreate(b.get(), 0));
    ASSERT_TRUE(la && lb);
    // Appending to the two lists in turn makes both stores work with the cache while neither has
    // been closed.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(RecListAppend(la.get(), "abcdefgh", 8, nullptr), 0);
        ASSERT_EQ(RecListAppend(lb.get(), "12345678", 8, nullptr), 0);
    }
    // Closing one store must leave the cache usable for the other, which the count read from lb
    // then shows. The list la is still open here and is freed after its store.
    EXPECT_EQ(IfsClose(a.release(), nullptr), 0);
    EXPECT_EQ(RecListCount(lb.get()), 200u);
}

TEST(StoreOwners, TreeFreedAfterItsStore) {
    IfsConfigPtr config(IfsConfigCreate(0, 0));
    IfsStorePtr store(IfsCreate(nullptr, config.get(), kIfsInnermost));
    ASSERT_NE(store, nullptr);
    KeySetPtr nodes(KeySetCreate(store.get(), 1, 0, 0));
    KeySetPtr leaves(KeySetCreate(store.get(), 1, 0, 0));
    TreePtr tree(TreeCreate(store.get(), nodes.get(), leaves.get()));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(TreeAdd(tree.get(), nullptr, "group", kTreeNode, -1), 0);
    ASSERT_EQ(TreeAdd(tree.get(), "group", "sub", kTreeNode, -1), 0);
    ASSERT_EQ(TreeAdd(tree.get(), "group/sub", "leaf", kTreeLeaf, -1), 0);
    std::vector<std::uint32_t> handles;
    for (std::uint32_t n = 1; n <= RecListCount(tree.get()); ++n) {
        int len = 0;
        const std::uint8_t* data = RecListAt(tree.get(), n, &len, nullptr, 0);
        ASSERT_NE(data, nullptr);
        // Records 2 and 3 of the top list hold the handles of the two sets, record 4 is the entry
        // for "group", and record 5 holds the handle of its child list. The vector therefore ends
        // up with the handles from records 2, 3 and 5, in that order.
        if (n != 1 && n != 4) handles.push_back(le::Get32(data));  // sets and the child list
    }
    // Shows that the handle resolves while the tree lives. Without this, the null results below
    // could come from a number that was never a handle.
    ASSERT_NE(TreeListFromHandle(handles[2]), nullptr);
    store.reset();
    // The owners nodes and leaves still hold their sets at this point, yet freeing the tree must
    // make its handles to them stop resolving.
    tree.reset();
    EXPECT_EQ(TreeSetFromHandle(handles[0]), nullptr);
    EXPECT_EQ(TreeSetFromHandle(handles[1]), nullptr);
    EXPECT_EQ(TreeListFromHandle(handles[2]), nullptr);
}

TEST(DirEntry, AddReadWrite) {
    IfsConfigPtr config(IfsConfigCreate(0, 0));
    IfsStorePtr store(IfsCreate(nullptr, config.get(), kIfsInnermost));
    ASSERT_NE(store, nullptr);
    IfsStore* s = store.get();
    IfsDirEntry e;
    const std::uint32_t n = IfsAddDirEntry(s, {.link = 1, .param = 2, .first = 3, .count = 4});
    // A new store already counts three directory entries, so the first one added gets number 4.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(IfsDirCount(s), 4u);
    ASSERT_TRUE(IfsReadDirEntry(s, n, &e));
    EXPECT_EQ(std::vector<std::uint32_t>({e.link, e.param, e.first, e.count, e.last}),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 0}));
    // Writing replaces the whole entry: the fields not named here are zero in the initializer and
    // overwrite 1, 2, 3 and 4. To change a single field, read the entry first and write all of it
    // back.
    ASSERT_TRUE(IfsWriteDirEntry(s, n, {.last = 9}));
    ASSERT_TRUE(IfsReadDirEntry(s, n, &e));
    EXPECT_EQ(std::vector<std::uint32_t>({e.link, e.param, e.first, e.count, e.last}),
              (std::vector<std::uint32_t>{0, 0, 0, 0, 9}));
    // On the page, little-endian at the entry's offset.
    const std::uint8_t* page = IfsGetPage(s, 1, 0);
    ASSERT_NE(page, nullptr);
    // An entry is five 32-bit fields, 20 bytes, and numbers start at 1. Entry 4 begins at byte 60,
    // and its last field is at 60 + 16 = 76.
    EXPECT_EQ(le::Get32(page + 20 * (n - 1) + 16), 9u);

    // Covers the number below the first entry, the one just past the count of 4, and the largest
    // value, which would wrap to 0 if a bounds check added 1 to it.
    for (std::uint32_t bad : {0u, 5u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(IfsReadDirEntry(s, bad, &e)) << bad;
        EXPECT_FALSE(IfsWriteDirEntry(s, bad, {})) << bad;
    }
}

TEST(RecListCursor, AtAndAppend) {
    // Each record of this list starts with 2 fixed bytes, filled from the last argument of
    // RecListAppend. The list belongs to no store and is released with RecListFreeInMemory.
    RecList* l = RecListCreateInMemory(2);
    ASSERT_NE(l, nullptr);
    int len = -1;
    EXPECT_EQ(RecListAt(l, 1, &len, nullptr, 0), nullptr);  // empty
    for (const char* text : {"one", "two", "three"})
        ASSERT_EQ(RecListAppend(l, text, static_cast<int>(std::strlen(text)), "pp"), 0);
    EXPECT_EQ(RecListCount(l), 3u);
    std::uint8_t* start = nullptr;
    // The returned pointer and len describe the variable part of the record, while start receives
    // the address of its fixed bytes.
    const std::uint8_t* data = RecListAt(l, 2, &len, &start, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len)),
              "two");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(start), 2), "pp");
    EXPECT_EQ(l->position, 2u);
    for (std::uint32_t bad : {0u, 4u}) {
        EXPECT_EQ(RecListAt(l, bad, &len, nullptr, 0), nullptr) << bad;
        EXPECT_EQ(l->position, 2u) << "the cursor stays";
    }
    // Appending goes behind the last record wherever the cursor stands.
    RecListRewind(l);
    ASSERT_EQ(RecListAppend(l, "four", 4, nullptr), 0);
    EXPECT_EQ(l->position, 4u);
    data = RecListAt(l, 4, &len, &start, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len)),
              "four");
    // Passing null for the fixed bytes stores them as zeros, so the record still has its full
    // 2-byte start.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(start), 2), std::string(2, '\0'));
    RecListFreeInMemory(l);
}

TEST(TreeNodes, WalksEntriesWithTheirChildren) {
    IfsConfigPtr config(IfsConfigCreate(0, 0));
    IfsStorePtr store(IfsCreate(nullptr, config.get(), kIfsInnermost));
    KeySetPtr nodes(KeySetCreate(store.get(), 1, 0, 0));
    KeySetPtr leaves(KeySetCreate(store.get(), 1, 0, 0));
    TreePtr tree(TreeCreate(store.get(), nodes.get(), leaves.get()));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(TreeAdd(tree.get(), nullptr, "beta", kTreeNode, -1), 0);
    // Added after "beta" but expected before it: a walk goes by name, not by order of adding, and
    // mixes nodes and leaves.
    ASSERT_EQ(TreeAdd(tree.get(), nullptr, "alpha", kTreeLeaf, -1), 0);
    ASSERT_EQ(TreeAdd(tree.get(), nullptr, "gamma", kTreeNode, -1), 0);
    ASSERT_EQ(TreeAdd(tree.get(), "beta", "x", kTreeLeaf, -1), 0);
    ASSERT_EQ(TreeAdd(tree.get(), "beta", "inner", kTreeNode, -1), 0);
    ASSERT_EQ(TreeAdd(tree.get(), "beta", "y", kTreeLeaf, -1), 0);

    // Text of each entry: its name, "+" for a node with a child list.
    auto walk = [&](RecList* list) {
        std::vector<std::string> out;
        TreeNodes entries(list);
        // Nodes and leaves are numbered in separate sets, so a number means something only
        // together with the entry's kind, which picks the set to look in.
        for (TreeNode e; entries.Next(&e);)
            out.push_back(
                KeySetKeyText(e.kind == kTreeNode ? nodes.get() : leaves.get(), e.number) +
                (e.children ? "+" : ""));
        // Next reports only whether it delivered an entry, so this is asked after the loop to tell
        // a complete walk from one that stopped on bad data.
        EXPECT_FALSE(entries.Damaged());
        return out;
    };
    EXPECT_EQ(walk(tree.get()), (std::vector<std::string>{"alpha", "beta+", "gamma+"}));
    TreeNodes top(tree.get());
    TreeNode alpha, beta;
    ASSERT_TRUE(top.Next(&alpha));
    ASSERT_TRUE(top.Next(&beta));
    EXPECT_EQ(alpha.kind, kTreeLeaf);
    // Three records come before the entries in the top list, so the first entry in name order is
    // record 4. A leaf takes a single record, which puts "beta" at 5.
    EXPECT_EQ(alpha.record, 4u);
    EXPECT_EQ(beta.record, 5u);
    // A nested node has no child list until something is added under it.
    EXPECT_EQ(walk(beta.children), (std::vector<std::string>{"inner", "x", "y"}));
    // A null list walks as an empty one and doesn't count as damaged, so the children of an entry
    // can be walked without checking for null first.
    EXPECT_TRUE(walk(nullptr).empty());
}

TEST(KeySetKeyText, ByNumber) {
    IfsConfigPtr config(IfsConfigCreate(0, 0));
    IfsStorePtr store(IfsCreate(nullptr, config.get(), kIfsInnermost));
    KeySetPtr set(KeySetCreate(store.get(), 1, 0, 0));
    ASSERT_NE(set, nullptr);
    // The zero byte inside the key shows that its text is taken by length; reading it as a C
    // string would stop after "b".
    ASSERT_EQ(KeySetAdd(set.get(), "b\0c", 3, nullptr), 1u);
    std::string text = "kept";
    // The set holds one key, so number 2 is out of range. On failure the output string must keep
    // its old value, which the "kept" check relies on.
    EXPECT_FALSE(KeySetKeyText(set.get(), 2, &text));
    EXPECT_FALSE(KeySetKeyText(nullptr, 1, &text));
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(KeySetKeyText(set.get(), 1, &text));
    EXPECT_EQ(text, std::string("b\0c", 3));
    // The form that returns the text has no separate sign of failure and gives an empty string for
    // a number out of range.
    EXPECT_EQ(KeySetKeyText(set.get(), 0), "");
}

}  // namespace
