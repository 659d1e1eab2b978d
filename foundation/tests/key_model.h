// Keys as the store tests hold them (native values and the bytes an index
// stores), a model of a key set, and the check that a key set's index holds
// exactly the model: every level in order, every upper record naming the
// right page below with that page's first key.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/slotted_page.h"
#include "host/base/byte_order.h"

namespace keymodel {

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
inline double DecodeNum(int kind, const std::uint8_t* p) {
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

inline Key MakeKey(int kind, std::mt19937& rng, int longest = 399) {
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
            if (len > longest) len = 1 + static_cast<int>(rng() % longest);
            for (int i = 0; i < len; ++i)
                k.str += static_cast<char>('a' + rng() % 4);
            break;
        }
    }
    return k;
}

inline std::vector<Key> Extremes(int kind) {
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
inline std::vector<std::vector<LevelRecord>> WalkLevels(
    IfsIndex* x, std::vector<std::vector<std::uint32_t>>* pages) {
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

inline Key FromBytes(int kind, const std::string& b) {
    if (kind >= 1) return Key{kind, b, 0};
    return Key{kind, {}, DecodeNum(kind, reinterpret_cast<const std::uint8_t*>(b.data()))};
}

// Every level in order, every upper record naming the right child with its
// first key, every present key (or, with a stride above 1, every stride-th
// from a random start) found with its number, absent ones not.
inline void CheckSet(KeySet* ks, int kind, const ModelMap& model, std::mt19937& rng,
                     std::size_t stride = 1) {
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
    std::size_t at = stride > 1 ? rng() % stride : 0;
    for (const auto& [k, n] : model) {
        if (at++ % stride != 0) continue;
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

inline void AddBatch(KeySet* ks, ModelMap& model, std::vector<Key> keys) {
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

// Closes the key set and its store and opens both again: the set, nullptr
// when either does not open.
inline KeySet* ReopenSet(KeySet* ks, IfsStore** store, IfsConfig* cfg, const std::string& path) {
    std::uint32_t entry = 0;
    EXPECT_EQ(KeySetClose(ks, &entry), 0);
    EXPECT_EQ(IfsClose(*store, nullptr), 0);
    *store = IfsOpen(path.c_str(), cfg, 0);
    return *store ? KeySetOpen(*store, entry) : nullptr;
}

}  // namespace keymodel
