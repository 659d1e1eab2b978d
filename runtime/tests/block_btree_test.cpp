// The block-file B-tree on real block files: random keys of every kind
// against std::map with the tree's invariants checked after every insert and
// again after reopening the file, the layouts of ascending inserts, key
// normalisation, and damaged trees.
#include "runtime/files/block_btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "host/tests/temp_dir.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/files/block_objects.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/btree_check.h"

namespace {

using rtasm::TreeChecker;
using rtasm::TreeKey;

constexpr int kUnit = 5;
constexpr std::uint32_t kRootWord = 1;  // the tree's root lives in header word 1

using Model = std::map<TreeKey, std::int32_t>;

std::vector<std::pair<TreeKey, std::int32_t>> Entries(const Model& model) {
    return {model.begin(), model.end()};
}

// Keys per property run; PEL_BTREE_KEYS raises it for a longer run by hand.
int KeyCount() {
    const char* env = std::getenv("PEL_BTREE_KEYS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 1000;
}

class BlockBTreeTest : public ::testing::Test {
  protected:
    void SetUp() override { CreateUnit(config_.get(), "tree.blk"); }

    // The unit as a new file of the configuration, holding a zero header.
    void CreateUnit(IfsConfig* config, const char* name) {
        rt_->store_config = config;
        path_ = dir_.File(name);
        ASSERT_EQ(UnitCreateBlock(kUnit, path_.c_str()), 0);
        const std::int32_t header[unithdr::kWords] = {};
        std::uint32_t pos;
        ASSERT_EQ(UnitAppendWords(kUnit, header, unithdr::kWords, &pos), 0);
    }

    std::uint32_t Root() {
        std::int32_t w = 0;
        EXPECT_EQ(UnitReadWords(kUnit, &w, 1, kRootWord), 0);
        return static_cast<std::uint32_t>(w);
    }

    void Reopen() {
        ASSERT_EQ(UnitClose(kUnit), 0);
        ASSERT_EQ(UnitOpenBlock(kUnit, path_.c_str()), 0);
    }

    // Writes 42 words as a node at a new position; gives the position.
    std::uint32_t PutNode(std::vector<std::int32_t> w) {
        w.resize(kNodeWords, 0);
        std::uint32_t pos;
        EXPECT_EQ(UnitAppendWords(kUnit, w.data(), kNodeWords, &pos), 0);
        return pos;
    }

    // Declared so that the runtime (closing its units) goes first.
    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigNew(64, 4096, 0, FileDriver())};
    rtasm::TestRuntime rt_;
    std::string path_;
};

// ---- Random keys against std::map -----------------------------------------

struct KeyKind {
    const char* name;
    int keylen;  // -1 integers, -2 PackedNames, n > 0 texts of n bytes
    int share;   // keys = KeyCount() * share / 4
};

// A random key of the kind as the caller passes it, and its normalised form
// as the tree stores it.
struct MadeKey {
    std::vector<std::int32_t> words;
    TreeKey stored;
};

MadeKey MakeKey(int keylen, std::mt19937& rng) {
    MadeKey k;
    if (keylen == -1) {
        k.words = {static_cast<std::int32_t>(rng())};
        k.stored = k.words;
    } else if (keylen == -2) {
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        std::string name;
        const int len = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < len; ++i)
            name.push_back(alphabet[rng() % 37]);
        const std::uint32_t packed = NameToSymbol(name.data(), len);
        k.words = {static_cast<std::int32_t>(packed)};
        k.stored = {static_cast<std::int32_t>(WidenPackedName(packed))};
    } else {
        std::vector<char> text(static_cast<std::size_t>(keylen), 0);
        const int len = 1 + static_cast<int>(rng() % keylen);
        for (int i = 0; i < len; ++i)
            text[static_cast<std::size_t>(i)] =
                static_cast<char>(rng() % 4 == 0 ? 0 : 32 + rng() % 200);
        k.words.resize(static_cast<std::size_t>((keylen - 1) / 4 + 1));
        BTreeTextKey(text.data(), keylen, k.words.data());
        k.stored = k.words;
        if (k.stored[0] == 0) k.stored[0] = ' ';
    }
    return k;
}

class RandomKeys : public BlockBTreeTest, public ::testing::WithParamInterface<KeyKind> {};

TEST_P(RandomKeys, AgreeWithStdMapThroughInsertsAndAReopen) {
    const KeyKind kind = GetParam();
    TreeChecker checker(kUnit, kind.keylen);
    Model model;
    std::vector<MadeKey> made;
    std::mt19937 rng(static_cast<unsigned>(kind.keylen + 100));
    const int keys = KeyCount() * kind.share / 4;
    for (int i = 0; i < keys; ++i) {
        MadeKey k = MakeKey(kind.keylen, rng);
        const std::int32_t value = i + 1;
        const bool fresh = model.emplace(k.stored, value).second;
        const int rc = BTreeInsertKey(kUnit, k.words.data(), kind.keylen, value, kRootWord);
        if (fresh) {
            ASSERT_EQ(rc, 0) << "insert " << i << " status " << rt_->io_status;
            made.push_back(k);
        } else {
            ASSERT_EQ(rc, kErrKeyInsert);
            ASSERT_EQ(rt_->io_status, kIoKeyPresent);
            rt_->error = 0;
        }
        ASSERT_TRUE(checker.Check(Root())) << "after insert " << i;
        ASSERT_EQ(checker.size(), model.size());
    }
    auto verify = [&] {
        ASSERT_TRUE(checker.Check(Root()));
        ASSERT_EQ(checker.Entries(), Entries(model));
        for (const MadeKey& k : made) {
            std::int32_t value = 0;
            ASSERT_EQ(BTreeLookup(kUnit, k.words.data(), kind.keylen, Root(), &value), 0);
            ASSERT_EQ(value, model[k.stored]);
        }
        for (int i = 0; i < 200; ++i) {
            MadeKey k = MakeKey(kind.keylen, rng);
            std::int32_t value = -1;
            const int st = BTreeLookup(kUnit, k.words.data(), kind.keylen, Root(), &value);
            ASSERT_EQ(st, model.count(k.stored) ? 0 : kIoKeyAbsent);
        }
    };
    verify();
    Reopen();
    verify();
    // The reopened tree takes more keys.
    for (int i = 0; i < 50; ++i) {
        MadeKey k = MakeKey(kind.keylen, rng);
        if (!model.emplace(k.stored, -i).second) continue;
        ASSERT_EQ(BTreeInsertKey(kUnit, k.words.data(), kind.keylen, -i, kRootWord), 0);
        made.push_back(k);
    }
    verify();
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomKeys,
                         ::testing::Values(KeyKind{"integers", -1, 4},
                                           KeyKind{"packed_names", -2, 4},
                                           KeyKind{"texts_of_8", 8, 3},
                                           KeyKind{"texts_of_11", 11, 2},
                                           KeyKind{"texts_of_76", 76, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Orders of insertion --------------------------------------------------

TEST_F(BlockBTreeTest, AscendingKeysFillLeavesAndRewriteOnlyTheRightLink) {
    TreeChecker checker(kUnit, -1);
    std::uint32_t root = 0;
    std::map<std::uint32_t, rtasm::NodeWords> before;  // leaves by position
    std::uint32_t last_before = 0;
    for (std::int32_t key = -400; key < 400; ++key) {
        ASSERT_EQ(BTreeInsert(kUnit, &key, -1, &root, key * 2), 0);
        ASSERT_TRUE(checker.Check(root));
        const auto& leaves = checker.leaves();
        for (const rtasm::TreeLeaf& leaf : leaves) {
            auto old = before.find(leaf.position);
            if (old == before.end() || leaf.position == leaves.back().position) continue;
            rtasm::NodeWords a = old->second, b = leaf.words;
            if (leaf.position == last_before) a[1] = b[1] = 0;  // its link may change once
            ASSERT_EQ(a, b) << "leaf at " << leaf.position << " rewritten at key " << key;
        }
        before.clear();
        for (const rtasm::TreeLeaf& leaf : leaves)
            before[leaf.position] = leaf.words;
        last_before = leaves.back().position;
    }
    // Every leaf but the last is full.
    const auto& leaves = checker.leaves();
    ASSERT_EQ(leaves.size(), 800u / 20);
    for (std::size_t i = 0; i + 1 < leaves.size(); ++i)
        EXPECT_EQ(leaves[i].words[0], 20);
}

TEST_F(BlockBTreeTest, DescendingAndInterleavedKeysKeepTheInvariants) {
    for (int pattern = 0; pattern < 2; ++pattern) {
        SCOPED_TRACE(pattern == 0 ? "descending" : "from both ends");
        TreeChecker checker(kUnit, -1);
        std::uint32_t root = 0;
        Model model;
        for (std::int32_t i = 0; i < 600; ++i) {
            const std::int32_t key = pattern == 0 ? 1000 - i : (i % 2 ? i : 100000 - i);
            ASSERT_EQ(BTreeInsert(kUnit, &key, -1, &root, i), 0);
            model[{key}] = i;
            ASSERT_TRUE(checker.Check(root)) << i;
            ASSERT_EQ(checker.size(), model.size());
        }
        ASSERT_EQ(checker.Entries(), Entries(model));
    }
}

// Inner nodes are read by nearly every operation: kept on pages of their
// own, a small cache holds them all, where among the leaves each would hold
// a page of leaves beside it.
TEST_F(BlockBTreeTest, InnerNodesKeepToPagesOfTheirOwnAcrossSessions) {
    // Pages of 1,024 bytes (256 words), as the packed level's.
    ASSERT_EQ(UnitClose(kUnit), 0);
    ConfigOwner small(IfsConfigNew(64, 1024, 0, FileDriver()));
    CreateUnit(small.get(), "small_pages.blk");
    TreeChecker checker(kUnit, -1);
    std::mt19937 rng(7);
    std::vector<std::int32_t> keys;
    std::set<std::int32_t> seen;
    auto insert = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const auto key = static_cast<std::int32_t>(rng());
            if (!seen.insert(key).second) continue;
            ASSERT_EQ(
                BTreeInsertKey(kUnit, &key, -1, static_cast<std::int32_t>(keys.size()), kRootWord),
                0);
            keys.push_back(key);
        }
    };
    // Word positions in use after each session: its slots left unused stay.
    for (int session = 0; session < 2; ++session) {
        insert(12000);
        ASSERT_TRUE(checker.Check(Root()));
        ASSERT_EQ(checker.size(), keys.size());
        std::set<std::uint32_t> inner_pages;
        for (std::uint32_t pos : checker.inner())
            for (std::uint32_t w = pos; w < pos + kNodeWords; ++w)
                inner_pages.insert(w / 256);
        std::set<std::uint32_t> shared;
        for (const rtasm::TreeLeaf& leaf : checker.leaves())
            for (std::uint32_t w = leaf.position; w < leaf.position + kNodeWords; ++w)
                if (inner_pages.count(w / 256)) shared.insert(w / 256);
        // Six nodes fill a page; among the leaves nearly every inner node
        // would have a page of its own.
        const std::size_t inner = checker.inner().size();
        EXPECT_LE(inner_pages.size() * 2, inner) << inner << " inner nodes";
        EXPECT_LE(shared.size() * 4, inner) << inner << " inner nodes";
        // Each session leaves fewer unused slots than one run holds.
        const std::int64_t nodes = (UnitWordLength(kUnit) - unithdr::kWords) / kNodeWords;
        const auto used = static_cast<std::int64_t>(inner + checker.leaves().size());
        EXPECT_LT(nodes - used, 48 * (session + 1));
        Reopen();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::int32_t value = -1;
            ASSERT_EQ(BTreeLookup(kUnit, &keys[i], -1, Root(), &value), 0);
            ASSERT_EQ(value, static_cast<std::int32_t>(i));
        }
    }
    ASSERT_EQ(UnitClose(kUnit), 0);
    rt_->store_config = config_.get();
}

// ---- Lookups, replacement, keys -------------------------------------------

TEST_F(BlockBTreeTest, LookupStatusesAndTheNearestEntry) {
    std::int32_t value = 5;
    std::int32_t key = 10;
    EXPECT_EQ(BTreeLookup(kUnit, &key, -1, 0, &value), kIoNoRoot);
    EXPECT_EQ(rt_->io_status, kIoNoRoot);
    EXPECT_EQ(value, 0);
    std::uint32_t root = 0;
    for (std::int32_t k : {10, 20, 30})
        ASSERT_EQ(BTreeInsert(kUnit, &k, -1, &root, k + 1), 0);
    key = 25;
    EXPECT_EQ(BTreeLookup(kUnit, &key, -1, root, &value), kIoKeyAbsent);
    EXPECT_EQ(value, 21);  // the entry before the gap
    key = 5;
    EXPECT_EQ(BTreeLookup(kUnit, &key, -1, root, &value), kIoKeyAbsent);
    EXPECT_EQ(value, 11);  // before the first: the first
    key = 20;
    EXPECT_EQ(BTreeLookup(kUnit, &key, -1, root, &value), 0);
    EXPECT_EQ(value, 21);
    EXPECT_EQ(rt_->io_status, 0);
    // The leaf read last stays in the index block.
    EXPECT_EQ(rt_->index_block[0], 3);
    EXPECT_EQ(rt_->index_block[1], -1);
    EXPECT_EQ(rt_->index_block[2], 10);
    EXPECT_EQ(rt_->index_block[22 + 2], 31);
    key = 20;
    EXPECT_EQ(BTreeInsert(kUnit, &key, -1, &root, 0), kIoKeyPresent);
}

TEST_F(BlockBTreeTest, ReplaceSetsAnExistingKeysValue) {
    std::uint32_t root = 0;
    std::int32_t key = 7;
    EXPECT_EQ(BTreeReplace(kUnit, &key, -1, root, 1), kIoNoRoot);
    for (std::int32_t k = 0; k < 100; ++k)
        ASSERT_EQ(BTreeInsert(kUnit, &k, -1, &root, k), 0);
    EXPECT_EQ(BTreeReplace(kUnit, &key, -1, root, 777), 0);
    std::int32_t value;
    EXPECT_EQ(BTreeLookup(kUnit, &key, -1, root, &value), 0);
    EXPECT_EQ(value, 777);
    key = 1000;
    EXPECT_EQ(BTreeReplace(kUnit, &key, -1, root, 1), kIoKeyAbsent);
}

TEST_F(BlockBTreeTest, KeysAreNormalisedBeforeUse) {
    std::uint32_t root = 0;
    // "AB" is stored widened to six digits.
    std::int32_t ab = static_cast<std::int32_t>(NameToSymbol("AB", 2));
    ASSERT_EQ(ab, 39);
    ASSERT_EQ(BTreeInsert(kUnit, &ab, -2, &root, 1), 0);
    std::int32_t leaf[kNodeWords];
    ASSERT_EQ(UnitReadWords(kUnit, leaf, kNodeWords, root), 0);
    EXPECT_EQ(leaf[2], 39 * 37 * 37 * 37 * 37);
    std::int32_t widened = leaf[2];
    std::int32_t value;
    EXPECT_EQ(BTreeLookup(kUnit, &widened, -2, root, &value), 0);

    // A text key whose first word is 0 is the same key as one beginning
    // with a blank; bytes past the key length do not count.
    std::uint32_t troot = 0;
    std::int32_t zero_first[2] = {0, 0x41};
    std::int32_t blank_first[2] = {' ', 0x41};
    std::int32_t padded[2] = {' ', 0x7A7A0041};  // "A" and two bytes past length 5
    ASSERT_EQ(BTreeInsert(kUnit, zero_first, 5, &troot, 1), 0);
    EXPECT_EQ(BTreeInsert(kUnit, blank_first, 5, &troot, 2), kIoKeyPresent);
    EXPECT_EQ(BTreeLookup(kUnit, padded, 5, troot, &value), 0);
    EXPECT_EQ(value, 1);
}

TEST_F(BlockBTreeTest, KeyWidthsThatLeaveOneEntryPerNodeAreRefused) {
    EXPECT_EQ(BTreeKeyWords(-2), 1);
    EXPECT_EQ(BTreeNodeEntries(-1), 20);
    EXPECT_EQ(BTreeNodeEntries(8), 13);
    EXPECT_EQ(BTreeNodeEntries(76), 2);
    EXPECT_EQ(rt_->error, 0);
    EXPECT_EQ(BTreeNodeEntries(77), 0);
    EXPECT_EQ(rt_->error, kErrKeyWidth);
    rt_->error = 0;
    std::vector<std::int32_t> key(60, 1);
    std::uint32_t root = 0;
    EXPECT_EQ(BTreeInsert(kUnit, key.data(), 200, &root, 1), -1);
    EXPECT_EQ(rt_->error, kErrKeyWidth);
    EXPECT_EQ(root, 0u);
    rt_->error = 0;
    EXPECT_EQ(BTreeInsertKey(kUnit, key.data(), 160, 1, kRootWord), kErrKeyWidth);
}

TEST_F(BlockBTreeTest, InsertKeyReportsWhichStepFailed) {
    std::int32_t key = 3;
    EXPECT_EQ(BTreeInsertKey(kUnit, &key, -1, 1, 100000), kErrRootRead);
    EXPECT_EQ(rt_->error, kErrRootRead);
    rt_->error = 0;
    ASSERT_EQ(BTreeInsertKey(kUnit, &key, -1, 1, kRootWord), 0);
    EXPECT_NE(Root(), 0u);
    EXPECT_EQ(BTreeInsertKey(kUnit, &key, -1, 2, kRootWord), kErrKeyInsert);
    EXPECT_EQ(rt_->io_status, kIoKeyPresent);
    rt_->error = 0;
    // A negative root word is damage, not a position.
    const std::int32_t bad = -8;
    ASSERT_EQ(UnitWriteWords(kUnit, &bad, 1, 2), 0);
    EXPECT_EQ(BTreeInsertKey(kUnit, &key, -1, 1, 2), kErrRootRead);
    EXPECT_EQ(rt_->io_status, kIoDamaged);
}

TEST_F(BlockBTreeTest, AReadOnlyUnitRefusesInsertsButAnswersLookups) {
    std::int32_t key = 1;
    ASSERT_EQ(BTreeInsertKey(kUnit, &key, -1, 11, kRootWord), 0);
    ASSERT_EQ(UnitClose(kUnit), 0);
    rt_->unit_read_only_once = true;
    ASSERT_EQ(UnitOpenBlock(kUnit, path_.c_str()), 0);
    EXPECT_FALSE(rt_->unit_read_only_once);
    std::int32_t value;
    EXPECT_EQ(BTreeLookup(kUnit, &key, -1, Root(), &value), 0);
    EXPECT_EQ(value, 11);
    key = 2;
    EXPECT_EQ(BTreeInsertKey(kUnit, &key, -1, 12, kRootWord), kErrKeyInsert);
    EXPECT_EQ(rt_->io_status, kIoFailed);
}

// ---- Damaged trees ----------------------------------------------------------

TEST_F(BlockBTreeTest, DamagedNodesGiveAStatusNeverAWildRead) {
    // Nodes a damaged file could hold (integer keys: m = 20, pointers from
    // word 22).
    std::vector<std::int32_t> overfull(kNodeWords, 0);
    overfull[0] = 21;
    overfull[1] = -1;
    std::vector<std::int32_t> negative_count = {-3, -1};
    std::vector<std::int32_t> empty_inner = {0, 0};
    std::vector<std::int32_t> zero_child(kNodeWords, 0);
    zero_child[0] = 1;
    zero_child[22] = 0;
    std::vector<std::int32_t> far_child(kNodeWords, 0);
    far_child[0] = 1;
    far_child[22] = 0x7FFFFFF0;
    const std::uint32_t a = PutNode(overfull);
    const std::uint32_t b = PutNode(negative_count);
    const std::uint32_t c = PutNode(empty_inner);
    const std::uint32_t d = PutNode(zero_child);
    const std::uint32_t e = PutNode(far_child);
    // An inner node whose only child is itself.
    std::vector<std::int32_t> loop(kNodeWords, 0);
    loop[0] = 1;
    std::uint32_t f;
    {
        std::int64_t words = UnitWordLength(kUnit);
        loop[22] = static_cast<std::int32_t>(words);
        f = PutNode(loop);
        ASSERT_EQ(f, static_cast<std::uint32_t>(words));
    }
    struct {
        const char* what;
        std::uint32_t root;
        int status;
    } cases[] = {
        {"more entries than a node holds", a, kIoDamaged},
        {"a negative count", b, kIoDamaged},
        {"an inner node without entries", c, kIoDamaged},
        {"a child at position 0", d, kIoDamaged},
        {"a child past the unit's end", e, kIoFailed},
        {"a node that is its own child", f, kIoDamaged},
        {"a root past the unit's end", 1u << 30, kIoFailed},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        std::int32_t key = 5, value;
        EXPECT_EQ(BTreeLookup(kUnit, &key, -1, cs.root, &value), cs.status);
        EXPECT_EQ(rt_->io_status, cs.status);
        std::uint32_t root = cs.root;
        EXPECT_EQ(BTreeInsert(kUnit, &key, -1, &root, 1), cs.status);
        EXPECT_EQ(root, cs.root);
        EXPECT_EQ(BTreeReplace(kUnit, &key, -1, cs.root, 1), cs.status);
    }
}

TEST_F(BlockBTreeTest, ALeafChainThatDisagreesWithTheTreeStopsTheInsert) {
    // Two full leaves under a root; the first leaf's link names the root,
    // not its neighbour, so an overflow must not shift an entry there.
    TreeChecker checker(kUnit, -1);
    std::uint32_t root = 0;
    for (std::int32_t k = 0; k < 40; ++k)
        ASSERT_EQ(BTreeInsert(kUnit, &k, -1, &root, k), 0);
    checker.Check(root);
    ASSERT_EQ(checker.leaves().size(), 2u);
    std::int32_t first_leaf[kNodeWords];
    const std::uint32_t first_pos = checker.leaves()[0].position;
    ASSERT_EQ(UnitReadWords(kUnit, first_leaf, kNodeWords, first_pos), 0);
    // Make room in leaf 2 by rewriting it with fewer entries, then point
    // leaf 1 at a node that is not its neighbour.
    std::int32_t second[kNodeWords];
    const std::uint32_t second_pos = checker.leaves()[1].position;
    ASSERT_EQ(UnitReadWords(kUnit, second, kNodeWords, second_pos), 0);
    second[0] = 10;
    ASSERT_EQ(UnitWriteWords(kUnit, second, kNodeWords, second_pos), 0);
    std::vector<std::int32_t> stray(first_leaf, first_leaf + kNodeWords);
    stray[0] = 5;
    stray[1] = -1;
    first_leaf[1] = static_cast<std::int32_t>(PutNode(stray));
    ASSERT_EQ(UnitWriteWords(kUnit, first_leaf, kNodeWords, first_pos), 0);
    std::int32_t key = -1;
    EXPECT_EQ(BTreeInsert(kUnit, &key, -1, &root, 0), kIoDamaged);
    // Nothing was lost: leaf 1 still holds its 20 keys.
    ASSERT_EQ(UnitReadWords(kUnit, first_leaf, kNodeWords, first_pos), 0);
    EXPECT_EQ(first_leaf[0], 20);
    EXPECT_EQ(first_leaf[2], 0);
}

}  // namespace
