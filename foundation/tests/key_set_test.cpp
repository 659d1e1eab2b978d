#include "foundation/storage/key_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/slotted_page.h"
#include "foundation/tests/key_model.h"
#include "foundation/tests/store_test_util.h"
#include "host/base/byte_order.h"

namespace {

using namespace keymodel;

// Between batches every eighth key is looked up (the walk of the levels
// still meets every one); after the reopen and at the end, every key.
// PEL_STORE_ROUNDS looks up every key each time.
std::size_t MidStride() {
    return std::getenv("PEL_STORE_ROUNDS") ? 1 : 8;
}

// A cache of a dozen 1024-byte pages still drops a page at nearly every step
// of a tree of three levels; PEL_STORE_ROUNDS takes the smallest cache.
int SmallCache() {
    return std::getenv("PEL_STORE_ROUNDS") ? kIfsMinCachePages : 12;
}

void RunKind(int kind, bool descending, int page, int cache, int count) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(cache, page, 0, FileDriver());
    IfsConfigSetPoison(cfg, true);
    std::string path = dir.File("k.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    KeySet* ks = KeySetCreate(s, kind, descending, 0);
    ASSERT_NE(ks, nullptr);
    ModelMap model(Less{descending});
    std::mt19937 rng(static_cast<unsigned>(kind * 7 + descending + page + cache));
    AddBatch(ks, model, Extremes(kind));
    // Random order, then a run in ascending and one in descending order.
    std::vector<Key> batch;
    for (int i = 0; i < count; ++i)
        batch.push_back(MakeKey(kind, rng));
    AddBatch(ks, model, batch);
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, kind, model, rng, MidStride()));
    for (int dir_order = 0; dir_order < 2; ++dir_order) {
        batch.clear();
        for (int i = 0; i < count / 2; ++i)
            batch.push_back(MakeKey(kind, rng));
        std::sort(batch.begin(), batch.end(), Less{dir_order == 1});
        AddBatch(ks, model, batch);
        ASSERT_NO_FATAL_FAILURE(CheckSet(ks, kind, model, rng, MidStride()));
    }
    if (page == 1024) {
        EXPECT_GE(ks->index->level_count, 3) << "kind " << kind;
    }
    ks = ReopenSet(ks, &s, cfg, path);
    ASSERT_NE(ks, nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, kind, model, rng));
    batch.clear();
    for (int i = 0; i < count / 4; ++i)
        batch.push_back(MakeKey(kind, rng));
    AddBatch(ks, model, batch);
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, kind, model, rng));
    EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(KeySet, EveryKindAgainstModelSmallPages) {
    struct Case {
        int kind;
        int count;
    };
    for (Case c :
         {Case{1, 3000}, Case{-3, 10000}, Case{-1, 10000}, Case{-2, 8000}, Case{0, 10000}}) {
        for (bool desc : {false, true}) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + (desc ? " descending" : ""));
            ASSERT_NO_FATAL_FAILURE(RunKind(c.kind, desc, 1024, SmallCache(), c.count));
        }
    }
}

TEST(KeySet, LargePagesAndDefaultCache) {
    for (int kind : {1, -1, -2}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        ASSERT_NO_FATAL_FAILURE(RunKind(kind, kind == -1, 4096, 500, 6000));
    }
}

TEST(KeySet, PackedStoreKeySet) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigCreate(kIfsMinCachePages, 4096);
    IfsConfigSetPoison(cfg, true);
    std::string path = dir.File("packed.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    KeySet* ks = KeySetCreate(s, 1, 0, 0);
    ModelMap model(Less{false});
    std::mt19937 rng(9);
    std::vector<Key> batch;
    for (int i = 0; i < 1500; ++i)
        batch.push_back(MakeKey(1, rng));
    AddBatch(ks, model, batch);
    std::uint32_t entry;
    EXPECT_EQ(KeySetClose(ks, &entry), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    s = IfsOpen(path.c_str(), cfg, 0);
    ks = KeySetOpen(s, entry);
    ASSERT_NE(ks, nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, 1, model, rng));
    EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(KeySet, ComparisonTable) {
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    struct Case {
        int kind;
        double a, b;
        const char* sa;
        const char* sb;
        bool equal;
    };
    std::vector<Case> cases = {
        {-2, 1e-36, 2e-36, nullptr, nullptr, true},
        {-2, 1e-30, 2e-30, nullptr, nullptr, false},
        {0, 1.5f, 1.5f, nullptr, nullptr, true},
        {-3, -5, -4, nullptr, nullptr, false},
        {-1, INT_MIN, 1, nullptr, nullptr, false},
        {-1, INT_MAX, INT_MIN, nullptr, nullptr, false},
        {1, 0, 0, "ab", "abc", false},
        {1, 0, 0, "abc", "abc", true},
    };
    for (const Case& c : cases) {
        KeySet* ks = KeySetCreate(s, c.kind, 0, 0);
        Key a{c.kind, c.sa ? c.sa : "", c.a}, b{c.kind, c.sb ? c.sb : "", c.b};
        std::vector<std::uint8_t> ta, tb;
        std::uint32_t na = KeySetAdd(ks, a.Ptr(ta), a.LenOrKind(), nullptr);
        std::uint32_t nb = KeySetAdd(ks, b.Ptr(tb), b.LenOrKind(), nullptr);
        EXPECT_EQ(na, 1u);
        EXPECT_EQ(nb, c.equal ? 1u : 2u) << c.kind << " " << c.a << " " << c.b;
        EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    }
    // Order across the wrap-around of a 32-bit difference and i16 negatives.
    for (int kind : {-1, -3}) {
        KeySet* ks = KeySetCreate(s, kind, 0, 0);
        std::vector<double> vals = kind == -1 ? std::vector<double>{1, INT_MIN, INT_MAX, -1, 0}
                                              : std::vector<double>{-2, -32768, 5, -1, 32767};
        std::vector<std::uint8_t> t;
        for (double v : vals) {
            Key k{kind, {}, v};
            EXPECT_NE(KeySetAdd(ks, k.Ptr(t), k.LenOrKind(), nullptr), 0u);
        }
        std::vector<std::vector<std::uint32_t>> pages;
        auto levels = WalkLevels(ks->index, &pages);
        std::vector<double> got;
        for (auto& r : levels[0])
            got.push_back(FromBytes(kind, r.key).num);
        std::sort(vals.begin(), vals.end());
        EXPECT_EQ(got, vals);
        EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    }
    // Descending string set: b precedes a.
    KeySet* ks = KeySetCreate(s, 1, 1, 0);
    EXPECT_NE(KeySetAdd(ks, "a", 1, nullptr), 0u);
    EXPECT_NE(KeySetAdd(ks, "b", 1, nullptr), 0u);
    std::vector<std::vector<std::uint32_t>> pages;
    auto levels = WalkLevels(ks->index, &pages);
    EXPECT_EQ(levels[0][0].key, "b");
    EXPECT_EQ(levels[0][1].key, "a");
    EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(KeySet, ErrorsAreReportedPerOperation) {
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    KeySet* ks = KeySetCreate(s, 1, 0, 2);
    EXPECT_EQ(KeySetAdd(ks, "apple", 5, "P1"), 1u);
    EXPECT_EQ(KeySetAdd(ks, "pear", 4, "P2"), 2u);
    // A duplicate gives the old number and leaves the error word clear.
    EXPECT_EQ(KeySetAdd(ks, "apple", 5, "P3"), 1u);
    EXPECT_EQ(cfg->error, 0);
    int err = -1;
    EXPECT_EQ(KeySetAddEx(ks, "apple", 5, nullptr, &err), 3u);
    EXPECT_EQ(err, kIfsErrDuplicate);
    // A search with the wrong kind is 777, and does not block the next insert.
    std::int32_t i = 5;
    EXPECT_EQ(IfsIndexSearch(ks->index, &i, -1), nullptr);
    EXPECT_EQ(cfg->error, kIfsErrKey);
    EXPECT_EQ(KeySetAdd(ks, "plum", 4, nullptr), 3u);
    EXPECT_EQ(cfg->error, 0);
    // Keys too long for a page are refused cleanly; NaN is refused.
    std::string huge(600, 'x');
    EXPECT_EQ(KeySetAdd(ks, huge.data(), 600, nullptr), 0u);
    EXPECT_EQ(cfg->error, kIfsErrKey);
    EXPECT_EQ(ks->list->count, 3u);
    KeySet* ds = KeySetCreate(s, -2, 0, 0);
    double nan = std::nan("");
    EXPECT_EQ(KeySetAdd(ds, &nan, -2, nullptr), 0u);
    EXPECT_EQ(cfg->error, kIfsErrKey);
    double one = 1;
    EXPECT_EQ(KeySetAdd(ds, &one, -1, nullptr), 0u);  // kind mismatch
    EXPECT_EQ(KeySetAdd(ds, &one, -2, nullptr), 1u);
    EXPECT_EQ(KeySetClose(ds, nullptr), 0);
    // Prefixes are kept in the list records.
    std::uint32_t n;
    std::uint8_t* rec = KeySetFind(ks, "pear", 4, 0, &n);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 6), "P2pear");
    EXPECT_EQ(KeySetGet(ks, 0, nullptr), nullptr);
    EXPECT_EQ(KeySetGet(ks, 4, nullptr), nullptr);
    // The first key makes one level; InsertEx reports level changes.
    IfsIndex* x = IfsIndexCreate(s, 1, 0, 0);
    int levels = -1;
    EXPECT_EQ(IfsIndexInsertEx(x, "k", 1, nullptr, &levels), 0);
    EXPECT_EQ(levels, 1);
    levels = -1;
    EXPECT_EQ(IfsIndexInsertEx(x, "j", 1, nullptr, &levels), 0);
    EXPECT_EQ(levels, -1);
    EXPECT_EQ(IfsIndexInsert(x, "j", 1, nullptr), kIfsErrDuplicate);
    EXPECT_EQ(IfsIndexClose(x, nullptr), 0);
    EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(KeySet, RootSlotsAndNamedLists) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    std::string path = dir.File("named.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    EXPECT_EQ(KeySetOpenAt(s, 2), nullptr);
    RecList* a = RecListCreateNamed(s, 0, "alpha", 5, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(RecListInsert(a, "in alpha", 8, nullptr), 0);
    EXPECT_EQ(RecListClose(a, nullptr), 0);
    EXPECT_EQ(RecListCreateNamed(s, 0, "alpha", 5, 0), nullptr);  // the name exists
    RecList* b = RecListCreateNamed(s, 0, "beta", 4, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(RecListClose(b, nullptr), 0);
    KeySet* k3 = KeySetCreateAt(s, 3, 0);
    ASSERT_NE(k3, nullptr);
    EXPECT_NE(KeySetAdd(k3, "x", 1, nullptr), 0u);
    EXPECT_EQ(KeySetClose(k3, nullptr), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);

    s = IfsOpen(path.c_str(), cfg, 0);
    RecList* again = RecListOpenNamed(s, "alpha", 5, 1);
    ASSERT_NE(again, nullptr);
    int len;
    std::uint8_t* p = RecListGet(again, &len, nullptr, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), len), "in alpha");
    EXPECT_EQ(RecListClose(again, nullptr), 0);
    EXPECT_EQ(RecListOpenNamed(s, "gamma", 5, 1), nullptr);
    EXPECT_EQ(RecListOpenNamed(s, "alpha", 5, 2), nullptr);
    k3 = KeySetOpenAt(s, 3);
    ASSERT_NE(k3, nullptr);
    EXPECT_NE(KeySetFind(k3, "x", 1, 0, nullptr), nullptr);
    EXPECT_EQ(KeySetClose(k3, nullptr), 0);
    EXPECT_EQ(KeySetOpenAt(s, 6), nullptr);
    EXPECT_EQ(IfsClose(s, nullptr), 0);

    // Entry 4 taken by a list: slots there would alias it, so they are refused.
    s = IfsCreate(nullptr, cfg, 0);
    RecList* other = RecListCreate(s, 0);
    EXPECT_EQ(RecListInsert(other, "data", 4, nullptr), 0);
    EXPECT_EQ(RecListClose(other, nullptr), 0);
    cfg->error = 0;
    EXPECT_EQ(KeySetCreateAt(s, 1, 0), nullptr);
    EXPECT_EQ(cfg->error, kIfsErrDamaged);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

// Damaged directory words that would open one record list twice (as two
// index levels, or as a level and the key set's list) are refused with
// error 7: two handles on one list would write each other's counts over.
TEST(KeySet, ListsNamedTwiceAreRefused) {
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    KeySet* ks = KeySetCreate(s, 1, 0, 0);
    ASSERT_EQ(KeySetAdd(ks, "one", 3, nullptr), 1u);
    std::uint32_t index_entry;
    const std::uint32_t level0 = ks->index->levels[0]->entry;
    ASSERT_EQ(KeySetClose(ks, &index_entry), 0);
    struct Damage {
        const char* what;
        std::uint32_t entry;
        int word;
        std::uint32_t value;
        std::uint32_t levels;
    };
    for (Damage d : {Damage{"level 1 is level 0 again", level0, 0, level0, 2},
                     Damage{"the records are level 0", index_entry, 1, level0, 1}}) {
        le::Put32(IfsGetDirEntry(s, index_entry, 1) + 16, d.levels);
        std::uint8_t* p = IfsGetDirEntry(s, d.entry, 1);
        const std::uint32_t saved = le::Get32(p + 4 * d.word);
        le::Put32(p + 4 * d.word, d.value);
        cfg->error = 0;
        KeySet* bad = KeySetOpen(s, index_entry);
        EXPECT_EQ(bad, nullptr) << d.what;
        EXPECT_EQ(cfg->error, kIfsErrDamaged) << d.what;
        if (bad) {
            EXPECT_EQ(KeySetClose(bad, nullptr), 0);
        }
        le::Put32(IfsGetDirEntry(s, d.entry, 1) + 4 * d.word, saved);
        le::Put32(IfsGetDirEntry(s, index_entry, 1) + 16, 1);
    }
    KeySet* good = KeySetOpen(s, index_entry);
    ASSERT_NE(good, nullptr);
    EXPECT_NE(KeySetFind(good, "one", 3, 0, nullptr), nullptr);
    EXPECT_EQ(KeySetClose(good, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(KeySet, DumpOfATwoLevelSet) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    KeySet* ks = KeySetCreate(s, 1, 0, 0);
    // 300-byte keys: three leaf records per 1024-byte page.
    std::vector<std::string> keys;
    for (char ch : std::string("ABCDE"))
        keys.push_back(std::string(300, ch));
    for (const auto& k : keys)
        ASSERT_NE(KeySetAdd(ks, k.data(), 300, nullptr), 0u);
    ASSERT_EQ(ks->index->level_count, 2);
    std::string path = dir.File("dump.txt");
    EXPECT_EQ(IfsIndexDump(ks, path.c_str()), 0);
    std::ifstream f(path);
    std::stringstream got;
    got << f.rdbuf();
    // List pages take page-directory entries 1 and 3, leaf pages 2 and 4,
    // the root page 5.
    std::string expect;
    for (int i = 0; i < 5; ++i)
        expect += "    " + std::to_string(i + 1) + " " + keys[i] + "\n";
    expect += "There are 2 records at level 1\n";
    expect += "    1     1     2 " + keys[0] + "\n";
    expect += "    1     2     4 " + keys[3] + "\n";
    expect += "There are 5 records at level 0\n";
    for (int i = 0; i < 5; ++i)
        expect += "    0     " + std::to_string(i + 1) + "     " + std::to_string(i + 1) + " " +
                  keys[i] + "\n";
    EXPECT_EQ(got.str(), expect);

    // A damaged leaf page: the text stops there, and the dump says so.
    IfsDirPage leaf;
    ASSERT_TRUE(IfsReadDirPage(s, ks->index->levels[0]->first, &leaf));
    std::uint8_t* page = IfsGetPage(s, leaf.page, 1);
    ASSERT_NE(page, nullptr);
    const std::uint16_t boundary = le::Get16(page + 2);
    le::Put16(page + 2, 0);
    EXPECT_EQ(IfsIndexDump(ks, path.c_str()), 1);
    std::ifstream damaged(path);
    std::stringstream text;
    text << damaged.rdbuf();
    EXPECT_EQ(text.str(),
              expect.substr(0, expect.find("There are 5")) + "There are 5 records at level 0\n");
    le::Put16(IfsGetPage(s, leaf.page, 1) + 2, boundary);
    EXPECT_EQ(IfsIndexDump(ks, dir.File("none/dump.txt").c_str()), -1);
    EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

// A bare index (no key set) of a few thousand i32 keys grows to two levels;
// after the store is closed IfsIndexOpen finds every key with its prefix.
// Inner pages of 64 bytes hold two 18-byte keys a page: the tree grows to
// its 20 levels within a few thousand keys. Every key written reads back at
// every depth, the key that would need a 21st level is refused (779) with
// nothing changed, and so is every later one that could; keys already there
// are still found, not added again, and all of it survives a close.
TEST(KeySet, TreeAtItsDeepestRefusesCleanlyAndReadsBackEverything) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(16, 256, 64, FileDriver());
    IfsConfigSetPoison(cfg, true);
    const std::string path = dir.File("deep.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    KeySet* ks = KeySetCreate(s, 1, 0, 0);
    ASSERT_NE(ks, nullptr);
    ASSERT_EQ(IfsIndexMaxKey(ks->index), 24);
    ModelMap model(Less{false});
    std::mt19937 rng(21);
    std::vector<std::uint8_t> tmp;
    int refused = 0;
    for (int i = 0; i < 20000 && refused < 50; ++i) {
        Key k{1, std::string(18, 'a'), 0};
        for (char& ch : k.str)
            ch = static_cast<char>('a' + rng() % 26);
        if (model.count(k)) continue;
        const std::uint32_t n = KeySetAdd(ks, k.Ptr(tmp), k.LenOrKind(), nullptr);
        if (n == 0) {
            ASSERT_EQ(cfg->inner->error, kIfsErrNoRoom);
            ASSERT_EQ(ks->index->level_count, kIfsMaxLevels);
            ++refused;
            continue;
        }
        ASSERT_EQ(n, ks->list->count);
        model.emplace(k, n);
        if (model.size() % 500 == 0) {
            ASSERT_NO_FATAL_FAILURE(CheckSet(ks, 1, model, rng));
        }
    }
    ASSERT_GT(refused, 0) << "the tree never reached its deepest";
    RecordProperty("keys", static_cast<int>(model.size()));
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, 1, model, rng));
    // Keys already there give their numbers, deep as the tree is.
    std::vector<Key> again;
    for (const auto& entry_of_model : model) {
        if (again.size() < 200) again.push_back(entry_of_model.first);
    }
    ASSERT_NO_FATAL_FAILURE(AddBatch(ks, model, again));
    ks = ReopenSet(ks, &s, cfg, path);
    ASSERT_NE(ks, nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, 1, model, rng));
    EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(IfsIndex, BareIndexReopensAndFindsEveryKey) {
    TempDir dir;
    std::string path = dir.File("bare.ifs");
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    IfsConfigSetPoison(cfg, true);
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    IfsIndex* x = IfsIndexCreate(s, -1, 0, 4);
    ASSERT_NE(x, nullptr);
    // Odd keys only (the even ones are searched as absent), both extremes,
    // in random order.
    std::vector<std::int32_t> keys = {INT_MIN + 1, INT_MAX};
    for (std::int32_t i = 0; i < 4000; ++i)
        keys.push_back(2 * (i - 2000) * 104729 + 1);
    std::mt19937 rng(17);
    std::shuffle(keys.begin(), keys.end(), rng);
    auto value = [](std::int32_t k) { return static_cast<std::uint32_t>(k) ^ 0x5A5A5A5Au; };
    for (std::int32_t k : keys) {
        std::uint8_t prefix[4];
        le::Put32(prefix, value(k));
        ASSERT_EQ(IfsIndexInsert(x, &k, -1, prefix), 0) << k;
    }
    ASSERT_EQ(x->level_count, 2);
    std::uint32_t entry = 0;
    ASSERT_EQ(IfsIndexClose(x, &entry), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);

    s = IfsOpen(path.c_str(), cfg, kIfsReadOnly);
    ASSERT_NE(s, nullptr);
    // Entry: level-0 list, no key set list, kind -1, ascending, 2 levels.
    const std::uint8_t* e = IfsGetDirEntry(s, entry, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(le::Get32(e + 4), 0u);
    EXPECT_EQ(le::GetS32(e + 8), -1);
    EXPECT_EQ(le::Get32(e + 12), 0u);
    EXPECT_EQ(le::Get32(e + 16), 2u);
    x = IfsIndexOpen(s, entry);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->level_count, 2);
    EXPECT_EQ(x->key_kind, -1);
    for (std::int32_t k : keys) {
        const std::uint8_t* leaf = IfsIndexSearch(x, &k, -1);
        ASSERT_NE(leaf, nullptr) << k;
        ASSERT_EQ(le::Get32(leaf), value(k)) << k;
        ASSERT_EQ(le::GetS32(leaf + 4), k);
    }
    for (std::int32_t k : {INT_MIN, 0, 2, -104728, INT_MAX - 1}) {
        EXPECT_EQ(IfsIndexSearch(x, &k, -1), nullptr) << k;
        EXPECT_EQ(cfg->error, 0);
    }
    EXPECT_EQ(IfsIndexClose(x, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

// Keys added in order, each followed at once by the same key again, the key
// before it and the first key: a search right after an add past the end
// still finds a key equal to the last one, and keys before it, at every
// level.
TEST(IfsIndex, KeysAddedInOrderAreFoundRightAfterEachAdd) {
    struct Case {
        const char* name;
        int kind;
        int descending;
    };
    const Case cases[] = {
        {"strings", 1, 0}, {"strings descending", 1, 1}, {"i16", -3, 0}, {"i32 descending", -1, 1}};
    constexpr int kKeys = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
        IfsStore* s = IfsCreate(dir.File("order.ifs").c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        KeySet* ks = KeySetCreate(s, c.kind, c.descending, 0);
        ASSERT_NE(ks, nullptr);
        // Key i in the index's own order; a key and its length or kind.
        std::string text;
        std::int16_t i16 = 0;
        std::int32_t i32 = 0;
        auto key = [&](int i) -> std::pair<const void*, int> {
            const int v = c.descending ? -i : i;
            if (c.kind == -3) {
                i16 = static_cast<std::int16_t>(v - 10000);
                return {&i16, -3};
            }
            if (c.kind == -1) {
                i32 = v * 3;
                return {&i32, -1};
            }
            char buf[16];
            std::snprintf(buf, sizeof buf, "k%07d", c.descending ? kKeys - i : i);
            text = buf;
            return {text.data(), static_cast<int>(text.size())};
        };
        auto number = [&](int i) {
            auto [k, n] = key(i);
            std::uint32_t found = 0;
            return KeySetFind(ks, k, n, 0, &found) ? found : 0u;
        };
        // Each search below but the first follows one for a key past the end.
        for (int i = 0; i < kKeys; ++i) {
            auto [k, n] = key(i);
            ASSERT_EQ(KeySetAdd(ks, k, n, nullptr), static_cast<std::uint32_t>(i + 1)) << i;
            std::tie(k, n) = key(i);
            ASSERT_EQ(KeySetAdd(ks, k, n, nullptr), static_cast<std::uint32_t>(i + 1)) << i;
            ASSERT_EQ(cfg->error, 0);
            ASSERT_EQ(number(i + 1), 0u) << i;
            if (i > 0) {
                ASSERT_EQ(number(i - 1), static_cast<std::uint32_t>(i)) << i;
            }
            ASSERT_EQ(number(i + 1), 0u) << i;
            ASSERT_EQ(number(0), 1u) << i;
            ASSERT_EQ(number(i + 1), 0u) << i;
        }
        EXPECT_GE(ks->index->level_count, 3);
        EXPECT_EQ(KeySetClose(ks, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
    }
}

}  // namespace

// Random inserts: a full leaf first gives records to a neighbour in the
// cache, so leaves end up fuller than the half that splits alone leave (about
// 0.68 on average), and the level still holds every key once, in order.
TEST(IfsIndex, RandomInsertsFillLeavesPastWhatSplitsLeave) {
    TempDir dir;
    std::string path = dir.File("fill.ifs");
    constexpr int kPage = 1024;
    IfsConfig* cfg = IfsConfigNew(256, kPage, 0, FileDriver());
    IfsConfigSetPoison(cfg, true);
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    IfsIndex* x = IfsIndexCreate(s, 16, 0, 4);
    ASSERT_NE(x, nullptr);
    std::vector<std::string> keys;
    char buf[32];
    for (int i = 0; i < 6000; ++i) {
        std::snprintf(buf, sizeof buf, "key%013d", i * 7919 % 1000003);
        keys.emplace_back(buf, 16);
    }
    std::mt19937 rng(5);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (const std::string& k : keys)
        ASSERT_EQ(IfsIndexInsert(x, k.data(), 16, nullptr), 0) << k;
    std::sort(keys.begin(), keys.end());
    std::size_t next = 0;
    long used = 0, pages = 0;
    std::uint32_t steps = 100000;
    for (std::uint32_t e = x->levels[0]->first; e && --steps;) {
        IfsDirPage d;
        ASSERT_TRUE(IfsReadDirPage(s, e, &d));
        std::uint8_t* page = IfsGetPage(s, d.page, 0);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(SlotPageCount(page, kPage), static_cast<int>(d.count));
        for (int k = 1; k <= static_cast<int>(d.count); ++k) {
            int len = 0;
            const std::uint8_t* r = SlotPageGet(page, kPage, k, &len);
            ASSERT_EQ(len, 20);
            ASSERT_LT(next, keys.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r) + 4, 16), keys[next]);
            ++next;
        }
        used += kPage - SlotPageFree(page, kPage, false);
        ++pages;
        e = d.next;
    }
    EXPECT_EQ(next, keys.size());
    const double fill = static_cast<double>(used) / static_cast<double>(pages * kPage);
    EXPECT_GT(fill, 0.8) << pages << " leaves";
    for (const std::string& k : keys)
        ASSERT_NE(IfsIndexSearch(x, k.data(), 16), nullptr) << k;
    EXPECT_EQ(IfsIndexClose(x, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

namespace {

std::uint64_t Fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Key shapes where a faster page search or record move could go wrong.
enum class Shape {
    kCounter,     // "key%013d" in random order
    kAscending,   // the same in key order
    kLongPrefix,  // 300 shared bytes, then a varying tail of 0..40 bytes
    kLastByte,    // 70 shared bytes and one that differs
    kWidest,      // keys as long as the index takes, differing anywhere
    kShort,       // one or two bytes, some the prefix of others
    kNumbers,     // the model's numeric keys
    kNearTies,    // reals a fraction of the tolerance apart
};

std::vector<Key> ShapedKeys(Shape shape, int kind, int count, int widest, std::mt19937& rng) {
    std::vector<Key> keys;
    char buf[32];
    for (int i = 0; i < count; ++i) {
        Key k{kind, {}, 0};
        switch (shape) {
            case Shape::kCounter:
            case Shape::kAscending:
                std::snprintf(buf, sizeof buf, "key%013d", static_cast<int>(rng() % 1000000));
                k.str.assign(buf, 16);
                break;
            case Shape::kLongPrefix:
                k.str.assign(300, 'p');
                for (int n = static_cast<int>(rng() % 41); n > 0; --n)
                    k.str += static_cast<char>(rng() % 256);
                break;
            case Shape::kLastByte:
                k.str.assign(70, '\x80');
                k.str += static_cast<char>(rng() % 256);
                break;
            case Shape::kWidest:
                k.str.assign(static_cast<std::size_t>(widest), 'w');
                k.str[rng() % k.str.size()] = static_cast<char>(rng() % 256);
                break;
            case Shape::kShort:
                k.str.assign(1 + rng() % 2, '\0');
                for (char& c : k.str)
                    c = static_cast<char>(rng() % 64);
                break;
            case Shape::kNumbers:
                k = MakeKey(kind, rng);
                break;
            case Shape::kNearTies:
                k.num = static_cast<double>(rng() % 2000) * 1e-12 - 1e-9;
                break;
        }
        keys.push_back(k);
    }
    if (shape == Shape::kAscending) std::sort(keys.begin(), keys.end(), Less{false});
    return keys;
}

struct BytesCase {
    const char* name;
    Shape shape;
    int kind;
    int descending;
    int page;
    int cache;
    int count;
    std::uint64_t file_hash;   // the store file's bytes after the inserts
    std::uint64_t calls_hash;  // every insert's and search's result
};

// Inserts a case's keys (repeats included) into a key set, then searches
// each and some absent ones: hashes of what the calls gave and of the file.
void RunBytesCase(const BytesCase& c, std::uint64_t* file_hash, std::uint64_t* calls_hash) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(c.cache, c.page, 0, FileDriver());
    const std::string path = dir.File("bytes.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    KeySet* ks = KeySetCreate(s, c.kind, c.descending, 4);
    ASSERT_NE(ks, nullptr);
    std::mt19937 rng(static_cast<unsigned>(c.count + c.page + c.kind));
    const int widest = IfsIndexMaxKey(ks->index);
    std::vector<Key> keys = ShapedKeys(c.shape, c.kind, c.count, widest, rng);
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::vector<std::uint8_t> tmp;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::uint8_t data[4];
        le::Put32(data, static_cast<std::uint32_t>(i * 2654435761u));
        int err = 0;
        const std::uint32_t n = KeySetAddEx(ks, keys[i].Ptr(tmp), keys[i].LenOrKind(), data, &err);
        h = Fnv(h, &n, sizeof n);
        h = Fnv(h, &err, sizeof err);
        ASSERT_TRUE(err == 0 || err == kIfsErrDuplicate)
            << c.name << " key " << i << " error " << err;
    }
    std::vector<Key> probes = keys;
    std::vector<Key> absent = ShapedKeys(c.shape, c.kind, c.count / 4, widest, rng);
    probes.insert(probes.end(), absent.begin(), absent.end());
    for (const Key& k : probes) {
        std::uint32_t n = 0;
        const std::uint8_t* rec = KeySetFind(ks, k.Ptr(tmp), k.LenOrKind(), 0, &n);
        const std::uint32_t word = rec ? le::Get32(rec) : 0;
        h = Fnv(h, &n, sizeof n);
        h = Fnv(h, &word, sizeof word);
        h = Fnv(h, &cfg->error, sizeof cfg->error);
    }
    ASSERT_EQ(KeySetClose(ks, nullptr), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    *file_hash = Fnv(0xcbf29ce484222325ull, bytes.data(), bytes.size());
    *calls_hash = h;
}

}  // namespace

// The same inserts leave the same file, byte for byte, and the same calls
// give the same results: the hashes were taken from a build whose page
// search and record moves were plain loops over the slotted-page calls. (A
// full leaf gives records only to a cached neighbour, so the file also
// depends on which pages the cache keeps.)
TEST(IfsIndex, SameInsertsLeaveTheSameBytes) {
    const BytesCase cases[] = {
        {"counter 1k", Shape::kCounter, 16, 0, 1024, 12, 4000, 0xe23aec5c87037f0dull,
         0x99e7de62337f059bull},
        {"counter 4k", Shape::kCounter, 16, 0, 4096, 40, 12000, 0x8810087fecd70aaaull,
         0x08dd1fd371d2eb39ull},
        {"counter 4k descending", Shape::kCounter, 16, 1, 4096, 40, 6000, 0xeef4338aeed4129dull,
         0x350184e648fe2dd6ull},
        {"ascending 1k", Shape::kAscending, 16, 0, 1024, 12, 3000, 0x583fc647e7f43f98ull,
         0xe7162ad6caccf39aull},
        {"long prefix", Shape::kLongPrefix, 1, 0, 1024, 12, 2000, 0xfd205baee2827cc3ull,
         0xe244a2fcf28595afull},
        {"long prefix descending", Shape::kLongPrefix, 1, 1, 4096, 12, 2000, 0xdbd81edef2b9bb97ull,
         0x8d4f076c6afc259eull},
        {"last byte", Shape::kLastByte, 1, 0, 1024, 12, 600, 0x50ab62808a5da1adull,
         0x700310b8e7bfb16dull},
        {"widest", Shape::kWidest, 1, 0, 1024, 12, 200, 0x10ba50bd0383620dull,
         0x6d621bb7ff6c1187ull},
        {"short", Shape::kShort, 1, 1, 1024, 12, 3000, 0xb1ccd26860e28e46ull,
         0x425090bb52a981c4ull},
        {"i16", Shape::kNumbers, -3, 0, 1024, 12, 5000, 0x248b9114060b6b27ull,
         0x0349ee84603a68edull},
        {"i32 descending", Shape::kNumbers, -1, 1, 1024, 12, 5000, 0xe4434492db179589ull,
         0xe2fa06522e7b0e40ull},
        {"double", Shape::kNumbers, -2, 0, 1024, 12, 4000, 0xc387b10a66fc0b05ull,
         0x9441c8e3d5fb5a69ull},
        {"float descending", Shape::kNumbers, 0, 1, 1024, 12, 4000, 0xb9b9290d3a07c05dull,
         0x8bd10ce86f0431c4ull},
        {"double near ties", Shape::kNearTies, -2, 0, 1024, 12, 3000, 0xa139cac89ba669b9ull,
         0x04f6776d4340fcfdull},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t file = 0, calls = 0;
        ASSERT_NO_FATAL_FAILURE(RunBytesCase(c, &file, &calls));
        EXPECT_EQ(file, c.file_hash);
        EXPECT_EQ(calls, c.calls_hash);
    }
}
