#include "foundation/storage/key_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/slotted_page.h"
#include "foundation/tests/store_test_util.h"

namespace {

// ---- Keys as the tests hold them: native values and encoded bytes ---------

struct Key {
    int kind;         // -3, -2, -1, 0, or 1 for strings
    std::string str;  // string keys
    double num = 0;   // numeric keys (exact in every kind used)

    // Pointer and length-or-kind as the API takes them.
    const void* Ptr(std::vector<std::uint8_t>& tmp) const {
        tmp.resize(8);
        switch (kind) {
            case -3: {
                auto v = static_cast<std::int16_t>(num);
                std::memcpy(tmp.data(), &v, 2);
                break;
            }
            case -1: {
                auto v = static_cast<std::int32_t>(num);
                std::memcpy(tmp.data(), &v, 4);
                break;
            }
            case -2:
                std::memcpy(tmp.data(), &num, 8);
                break;
            case 0: {
                auto v = static_cast<float>(num);
                std::memcpy(tmp.data(), &v, 4);
                break;
            }
            default:
                return str.data();
        }
        return tmp.data();
    }
    int LenOrKind() const { return kind >= 1 ? static_cast<int>(str.size()) : kind; }
};

// Decodes stored key bytes to a comparable value.
double DecodeNum(int kind, const std::uint8_t* p) {
    switch (kind) {
        case -3:
            return le::GetS16(p);
        case -1:
            return le::GetS32(p);
        case -2: {
            std::uint64_t b = le::Get32(p) | (static_cast<std::uint64_t>(le::Get32(p + 4)) << 32);
            double d;
            std::memcpy(&d, &b, 8);
            return d;
        }
        default: {
            std::uint32_t b = le::Get32(p);
            float f;
            std::memcpy(&f, &b, 4);
            return f;
        }
    }
}

struct Less {
    bool descending;
    bool operator()(const Key& a, const Key& b) const {
        bool lt = a.kind >= 1 ? a.str < b.str : a.num < b.num;
        bool gt = a.kind >= 1 ? b.str < a.str : b.num < a.num;
        return descending ? gt : lt;
    }
};

using ModelMap = std::map<Key, std::uint32_t, Less>;

Key MakeKey(int kind, std::mt19937& rng) {
    Key k{kind, {}, 0};
    switch (kind) {
        case -3:
            k.num = static_cast<std::int16_t>(rng());
            break;
        case -1:
            k.num = static_cast<std::int32_t>(rng());
            break;
        case -2: {
            // Spread over many magnitudes and both signs; never closer than
            // the comparison tolerance to another key.
            double m = static_cast<double>(rng() % 1000000) + 1;
            int e = static_cast<int>(rng() % 600) - 300;
            k.num = (rng() % 2 ? -1 : 1) * m * std::pow(10.0, e);
            if (std::fabs(k.num) < 1e-30) k.num = 0;
            break;
        }
        case 0: {
            double m = static_cast<double>(rng() % 100000) + 1;
            int e = static_cast<int>(rng() % 60) - 30;
            k.num = static_cast<float>((rng() % 2 ? -1 : 1) * m * std::pow(10.0, e));
            if (std::fabs(k.num) < 1e-20) k.num = 0;
            break;
        }
        default: {
            int len = 1 + static_cast<int>(rng() % 60);
            if (rng() % 10 == 0) len = 100 + static_cast<int>(rng() % 300);
            for (int i = 0; i < len; ++i)
                k.str += static_cast<char>('a' + rng() % 4);
            break;
        }
    }
    return k;
}

std::vector<Key> Extremes(int kind) {
    std::vector<double> v;
    switch (kind) {
        case -3:
            v = {-32768, 32767, -1, 0, 1};
            break;
        case -1:
            v = {INT_MIN, INT_MAX, INT_MIN + 1, -1, 0, 1, 2147483646};
            break;
        case -2:
            v = {-1e300, 1e300, 0, -1, 1, std::numeric_limits<double>::max()};
            break;
        case 0:
            v = {static_cast<float>(-1e30), static_cast<float>(1e30), 0, -1, 1};
            break;
        default: {
            std::vector<Key> s;
            for (std::string t : {std::string("a"), std::string("ab"), std::string("abc"),
                                  std::string(1, '\0'), std::string("\xff\xff", 2)})
                s.push_back(Key{kind, t, 0});
            return s;
        }
    }
    std::vector<Key> out;
    for (double d : v)
        out.push_back(Key{kind, {}, d});
    return out;
}

// Keys of one level in chain order, with each record's first word.
struct LevelRecord {
    std::uint32_t word;
    std::string key;
};
std::vector<std::vector<LevelRecord>> WalkLevels(IfsIndex* x,
                                                 std::vector<std::vector<std::uint32_t>>* pages) {
    IfsStore* s = x->store;
    const int P = IfsPageSize(s);
    std::vector<std::vector<LevelRecord>> out(x->level_count);
    pages->assign(x->level_count, {});
    for (int level = 0; level < x->level_count; ++level) {
        int prefix = IfsIndexLevelPrefix(x, level);
        for (std::uint32_t e = x->levels[level]->first; e;) {
            IfsDirPage d;
            EXPECT_TRUE(IfsReadDirPage(s, e, &d));
            (*pages)[level].push_back(e);
            std::uint8_t* page = IfsGetPage(s, d.page, 0);
            EXPECT_TRUE(SlotPageCheck(page, P));
            int c = SlotPageCount(page, P);
            EXPECT_EQ(c, static_cast<int>(d.count));
            EXPECT_GT(c, 0);
            for (int k = 1; k <= c; ++k) {
                int len;
                std::uint8_t* r = SlotPageGet(page, P, k, &len);
                out[level].push_back(
                    {le::Get32(r), std::string(reinterpret_cast<char*>(r + prefix), len - prefix)});
            }
            e = d.next;
        }
        EXPECT_EQ(out[level].size(), x->levels[level]->count) << "level " << level;
    }
    return out;
}

Key FromBytes(int kind, const std::string& b) {
    if (kind >= 1) return Key{kind, b, 0};
    return Key{kind, {}, DecodeNum(kind, reinterpret_cast<const std::uint8_t*>(b.data()))};
}

// Every level in order, every upper record naming the right child with its
// first key, every present key found with its number, absent ones not.
void CheckSet(KeySet* ks, int kind, const ModelMap& model, std::mt19937& rng) {
    IfsIndex* x = ks->index;
    std::vector<std::vector<std::uint32_t>> pages;
    auto levels = WalkLevels(x, &pages);
    if (model.empty()) return;
    ASSERT_GE(x->level_count, 1);
    // Level 0 holds exactly the model's keys in its order.
    ASSERT_EQ(levels[0].size(), model.size());
    std::size_t i = 0;
    for (const auto& [k, n] : model) {
        Key got = FromBytes(kind, levels[0][i].key);
        ASSERT_FALSE(Less{false}(got, k) || Less{false}(k, got)) << "position " << i;
        ASSERT_EQ(levels[0][i].word, n);
        ++i;
    }
    // Upper levels: records in order name the pages below, left to right,
    // each with that page's first key.
    for (int level = 1; level < x->level_count; ++level) {
        ASSERT_EQ(levels[level].size(), pages[level - 1].size()) << "level " << level;
        std::size_t first = 0;
        for (std::size_t j = 0; j < levels[level].size(); ++j) {
            ASSERT_EQ(levels[level][j].word, pages[level - 1][j]);
            ASSERT_EQ(levels[level][j].key, levels[level - 1][first].key);
            IfsDirPage d;
            ASSERT_TRUE(IfsReadDirPage(x->store, pages[level - 1][j], &d));
            first += d.count;
        }
    }
    ASSERT_EQ(x->levels[x->level_count - 1]->first, x->levels[x->level_count - 1]->last)
        << "one top page";
    std::vector<std::uint8_t> tmp;
    for (const auto& [k, n] : model) {
        std::uint32_t num = 0;
        std::uint8_t* rec = KeySetFind(ks, k.Ptr(tmp), k.LenOrKind(), 0, &num);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(num, n);
        int len;
        std::uint8_t* kb = KeySetGet(ks, n, &len);
        ASSERT_NE(kb, nullptr);
        ASSERT_EQ(FromBytes(kind, std::string(reinterpret_cast<char*>(kb), len)).num, k.num);
    }
    for (int t = 0; t < 200; ++t) {
        Key k = MakeKey(kind, rng);
        if (model.count(k)) continue;
        ASSERT_EQ(KeySetFind(ks, k.Ptr(tmp), k.LenOrKind(), 0, nullptr), nullptr);
    }
}

void AddBatch(KeySet* ks, ModelMap& model, std::vector<Key> keys) {
    std::vector<std::uint8_t> tmp;
    for (const Key& k : keys) {
        auto it = model.find(k);
        std::uint32_t expect =
            it != model.end() ? it->second : static_cast<std::uint32_t>(ks->list->count + 1);
        std::uint32_t n = KeySetAdd(ks, k.Ptr(tmp), k.LenOrKind(), nullptr);
        ASSERT_EQ(n, expect);
        ASSERT_EQ(ks->index->store->config->error, 0);
        model.emplace(k, n);
    }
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
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, kind, model, rng));
    for (int dir_order = 0; dir_order < 2; ++dir_order) {
        batch.clear();
        for (int i = 0; i < count / 2; ++i)
            batch.push_back(MakeKey(kind, rng));
        std::sort(batch.begin(), batch.end(), Less{dir_order == 1});
        AddBatch(ks, model, batch);
        ASSERT_NO_FATAL_FAILURE(CheckSet(ks, kind, model, rng));
    }
    if (page == 1024) {
        EXPECT_GE(ks->index->level_count, 3) << "kind " << kind;
    }
    std::uint32_t entry;
    KeySetClose(ks, &entry);
    ASSERT_EQ(IfsClose(s, nullptr), 0);

    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    ks = KeySetOpen(s, entry);
    ASSERT_NE(ks, nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, kind, model, rng));
    batch.clear();
    for (int i = 0; i < count / 4; ++i)
        batch.push_back(MakeKey(kind, rng));
    AddBatch(ks, model, batch);
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, kind, model, rng));
    KeySetClose(ks, nullptr);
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
            ASSERT_NO_FATAL_FAILURE(RunKind(c.kind, desc, 1024, kIfsMinCachePages, c.count));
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
    KeySetClose(ks, &entry);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    s = IfsOpen(path.c_str(), cfg, 0);
    ks = KeySetOpen(s, entry);
    ASSERT_NE(ks, nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckSet(ks, 1, model, rng));
    KeySetClose(ks, nullptr);
    IfsClose(s, nullptr);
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
        KeySetClose(ks, nullptr);
    }
    // Order across the wrap-around of a 32-bit difference and i16 negatives.
    for (int kind : {-1, -3}) {
        KeySet* ks = KeySetCreate(s, kind, 0, 0);
        std::vector<double> vals = kind == -1 ? std::vector<double>{1, INT_MIN, INT_MAX, -1, 0}
                                              : std::vector<double>{-2, -32768, 5, -1, 32767};
        std::vector<std::uint8_t> t;
        for (double v : vals) {
            Key k{kind, {}, v};
            KeySetAdd(ks, k.Ptr(t), k.LenOrKind(), nullptr);
        }
        std::vector<std::vector<std::uint32_t>> pages;
        auto levels = WalkLevels(ks->index, &pages);
        std::vector<double> got;
        for (auto& r : levels[0])
            got.push_back(FromBytes(kind, r.key).num);
        std::sort(vals.begin(), vals.end());
        EXPECT_EQ(got, vals);
        KeySetClose(ks, nullptr);
    }
    // Descending string set: b precedes a.
    KeySet* ks = KeySetCreate(s, 1, 1, 0);
    KeySetAdd(ks, "a", 1, nullptr);
    KeySetAdd(ks, "b", 1, nullptr);
    std::vector<std::vector<std::uint32_t>> pages;
    auto levels = WalkLevels(ks->index, &pages);
    EXPECT_EQ(levels[0][0].key, "b");
    EXPECT_EQ(levels[0][1].key, "a");
    KeySetClose(ks, nullptr);
    IfsClose(s, nullptr);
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
    KeySetClose(ds, nullptr);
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
    IfsIndexClose(x, nullptr);
    KeySetClose(ks, nullptr);
    IfsClose(s, nullptr);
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
    RecListClose(a, nullptr);
    EXPECT_EQ(RecListCreateNamed(s, 0, "alpha", 5, 0), nullptr);  // the name exists
    RecList* b = RecListCreateNamed(s, 0, "beta", 4, 1);
    ASSERT_NE(b, nullptr);
    RecListClose(b, nullptr);
    KeySet* k3 = KeySetCreateAt(s, 3, 0);
    ASSERT_NE(k3, nullptr);
    KeySetAdd(k3, "x", 1, nullptr);
    KeySetClose(k3, nullptr);
    ASSERT_EQ(IfsClose(s, nullptr), 0);

    s = IfsOpen(path.c_str(), cfg, 0);
    RecList* again = RecListOpenNamed(s, "alpha", 5, 1);
    ASSERT_NE(again, nullptr);
    int len;
    std::uint8_t* p = RecListGet(again, &len, nullptr, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), len), "in alpha");
    RecListClose(again, nullptr);
    EXPECT_EQ(RecListOpenNamed(s, "gamma", 5, 1), nullptr);
    EXPECT_EQ(RecListOpenNamed(s, "alpha", 5, 2), nullptr);
    k3 = KeySetOpenAt(s, 3);
    ASSERT_NE(k3, nullptr);
    EXPECT_NE(KeySetFind(k3, "x", 1, 0, nullptr), nullptr);
    KeySetClose(k3, nullptr);
    EXPECT_EQ(KeySetOpenAt(s, 6), nullptr);
    IfsClose(s, nullptr);

    // Entry 4 taken by a list: slots there would alias it, so they are refused.
    s = IfsCreate(nullptr, cfg, 0);
    RecList* other = RecListCreate(s, 0);
    RecListInsert(other, "data", 4, nullptr);
    RecListClose(other, nullptr);
    cfg->error = 0;
    EXPECT_EQ(KeySetCreateAt(s, 1, 0), nullptr);
    EXPECT_EQ(cfg->error, kIfsErrDamaged);
    IfsClose(s, nullptr);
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
        if (bad) KeySetClose(bad, nullptr);
        le::Put32(IfsGetDirEntry(s, d.entry, 1) + 4 * d.word, saved);
        le::Put32(IfsGetDirEntry(s, index_entry, 1) + 16, 1);
    }
    KeySet* good = KeySetOpen(s, index_entry);
    ASSERT_NE(good, nullptr);
    EXPECT_NE(KeySetFind(good, "one", 3, 0, nullptr), nullptr);
    KeySetClose(good, nullptr);
    IfsClose(s, nullptr);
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
    KeySetClose(ks, nullptr);
    IfsClose(s, nullptr);
    IfsConfigFree(cfg);
}

// A bare index (no key set) of a few thousand i32 keys grows to two levels;
// after the store is closed IfsIndexOpen finds every key with its prefix.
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
    IfsIndexClose(x, nullptr);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

}  // namespace
