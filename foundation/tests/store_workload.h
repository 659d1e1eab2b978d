// A store and a model of it, changed by the same random operations: a record
// table, a record list, a key set, a stream, an array file and (in a packed
// store) a page stream. The operations depend only on the random generator
// and the model, so that a second process can replay them on the model alone
// and know what the store holds at each sync point.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/array_file_creator.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/page_stream.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "host/base/byte_order.h"

namespace storework {

// Drives a seeded random workload against a store while keeping an in-memory copy to compare with.
// MakeObjects creates the objects and records their entries, and OpenObjects reopens them through
// those entries. Step then draws one operation, applies it to the store first and changes the
// model only once the store has accepted it. Read rebuilds a model from the open objects, so that
// the two can be compared with ==. Passing a null Open to Step replays the same draws without a
// store, which needs the same seed, max_record and packed flag.
constexpr int kTableRecord = 12;
constexpr std::uint32_t kTableMost = 400;
constexpr std::uint32_t kListMost = 300;
constexpr std::int64_t kStreamMost = 40000;
constexpr int kKeyPrefix = 8;
constexpr std::uint32_t kArrayRows = 40;
constexpr std::uint32_t kArrayColumns = 30;
constexpr std::uint32_t kWordsMost = 6000;

// What the store holds.
struct Model {
    // Record number n is element n - 1 here, as in the other vectors: the store counts from 1.
    std::vector<std::string> table;  // kTableRecord bytes each
    std::vector<std::string> list;
    std::vector<std::string> keys;        // in the order they were added
    std::vector<std::string> key_prefix;  // kKeyPrefix bytes each
    // Gives the 1-based place of a key in `keys`, the number that adding the same key again must
    // return.
    std::map<std::string, std::uint32_t> key_number;
    std::string stream;
    // Row after row, kArrayColumns words each; it starts as 1200 zeros and never changes size.
    std::vector<std::uint32_t> array = std::vector<std::uint32_t>(kArrayRows * kArrayColumns);
    std::vector<std::uint32_t> words;  // page stream (packed stores)
    bool operator==(const Model&) const = default;
};

// Directory entries of the objects, fixed when the store is made.
struct Entries {
    // `words` stays 0 in a store that is not packed, since no page stream is made there.
    std::uint32_t table = 0, list = 0, keys = 0, stream = 0, array = 0, words = 0;
};

// The objects open on a store.
struct Open {
    RecTable* table = nullptr;
    RecList* list = nullptr;
    KeySet* keys = nullptr;
    IfsStream* stream = nullptr;
    IfsStream* array_stream = nullptr;
    IfsArray* array = nullptr;
    PageStream* words = nullptr;

    // A missing page stream counts as a failure only in a packed store.
    bool Ok(bool packed) const {
        return table && list && keys && stream && array_stream && array && (!packed || words);
    }
    // The array is freed before the stream it was opened on. All handles are cleared at the end,
    // so Ok() is false until the objects are opened again.
    void Close() {
        if (words) PageStreamClose(words);
        IfsArrayFree(array);
        if (array_stream) IfsStreamClose(array_stream);
        if (stream) IfsStreamClose(stream);
        if (keys) {
            EXPECT_EQ(KeySetClose(keys, nullptr), 0);
        }
        if (list) {
            EXPECT_EQ(RecListClose(list, nullptr), 0);
        }
        if (table) {
            EXPECT_EQ(RecTableClose(table, nullptr), 0);
        }
        *this = Open{};
    }
};

inline bool IsPacked(const IfsStore* s) {
    return s->outer != nullptr;
}

// Makes the objects in a fresh store and gives their entries.
inline bool MakeObjects(IfsStore* s, Entries* e) {
    RecTable* t = RecTableCreate(s, kTableRecord);
    RecList* l = RecListCreate(s, 0);
    KeySet* k = KeySetCreate(s, 1, 0, kKeyPrefix);
    IfsStream* st = IfsStreamCreate(s);
    if (!t || !l || !k || !st) return false;
    // The entry numbers are copied out of the handles before the closes below, because the handles
    // must not be read afterwards.
    e->table = t->entry;
    e->list = l->entry;
    e->keys = k->index->entry;
    e->stream = st->entry;
    EXPECT_EQ(RecTableClose(t, nullptr), 0);
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    EXPECT_EQ(KeySetClose(k, nullptr), 0);
    IfsStreamClose(st);
    std::vector<ArrayDef> defs(1);
    defs[0].name = "grid";
    // Columns come first, so the words of one row lie next to each other, as in Model::array.
    defs[0].sizes = {kArrayColumns, kArrayRows};
    if (ArrayFileCreate(s, defs, &e->array) != 0) return false;
    if (IsPacked(s)) {
        PageStream* ps = PageStreamCreate(s);
        if (!ps) return false;
        // Here the entry comes from the close call, not from a field of the handle as with the
        // objects above.
        e->words = PageStreamClose(ps);
    }
    return true;
}

// Failed opens are not reported here but stay as null handles, so call Ok() on the result before
// using it.
inline Open OpenObjects(IfsStore* s, const Entries& e) {
    Open o;
    o.table = RecTableOpen(s, e.table);
    o.list = RecListOpen(s, e.list);
    o.keys = KeySetOpen(s, e.keys);
    o.stream = IfsStreamOpen(s, e.stream);
    o.array_stream = IfsStreamOpen(s, e.array);
    int error = 0;
    if (o.array_stream) o.array = IfsArrayOpen(o.array_stream, "grid", &error);
    if (IsPacked(s)) o.words = PageStreamOpen(s, e.words);
    return o;
}

// Takes one generator draw per byte and keeps its low 8 bits. The length therefore decides how far
// the generator advances, and a length of 0 draws nothing.
inline std::string RandomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// One random operation, applied to the model and, when `o` is given, to the
// store. False when the store refused it (the model is then left alone).
inline bool Step(std::mt19937& rng, Model* m, Open* o, int max_record, bool packed) {
    // List inserts and key adds have two of the nine cases each, so they come up twice as often.
    // In each case the random values are drawn before `o` is looked at; a draw made only when a
    // store is present would put a model-only replay out of step.
    switch (rng() % 9) {
        case 0: {  // a table record
            // Picks 1 to size + 1, capped at 400: an existing record is overwritten or one is
            // added right behind the last. With 400 records only overwriting remains.
            const auto n = static_cast<std::uint32_t>(
                1 + rng() % std::min<std::size_t>(kTableMost, m->table.size() + 1));
            const std::string rec = RandomBytes(rng, kTableRecord);
            if (o) {
                std::uint8_t* p = RecTableSlot(o->table, n, 1);
                if (!p) return false;
                std::memcpy(p, rec.data(), kTableRecord);
            }
            if (n > m->table.size()) m->table.resize(n, std::string(kTableRecord, '\0'));
            m->table[n - 1] = rec;
            return true;
        }
        case 1:
        case 2: {  // a list record inserted
            if (m->list.size() >= kListMost) return true;
            // `at` is the number of records in front of the new one. With 5 records and at = 2 the
            // insert goes behind record 2, so the new one becomes record 3, index 2 in the model.
            // For 0 there is no record to stand on, hence RecListBeforeFirst.
            const auto at = static_cast<std::uint32_t>(rng() % (m->list.size() + 1));
            // Lengths run from 0 to max_record, so empty records occur too.
            const std::string rec = RandomBytes(rng, rng() % (max_record + 1));
            if (o) {
                RecList* l = o->list;
                if (at == 0)
                    RecListBeforeFirst(l);
                else
                    EXPECT_EQ(RecListGoto(l, at), 0);
                if (RecListInsert(l, rec.data(), static_cast<int>(rec.size()), nullptr) != 0)
                    return false;
            }
            m->list.insert(m->list.begin() + at, rec);
            return true;
        }
        case 3: {  // a list record deleted or replaced
            if (m->list.empty()) return true;
            const auto at = static_cast<std::uint32_t>(1 + rng() % m->list.size());
            const bool remove = rng() % 2;
            const std::string rec = RandomBytes(rng, rng() % (max_record + 1));
            if (o) {
                RecList* l = o->list;
                EXPECT_EQ(RecListGoto(l, at), 0);
                // Stops before the delete or replace if the list is not on the wanted record, so
                // that no other record is changed.
                if (l->position != at) return false;
                const int rc =
                    remove ? RecListDelete(l)
                           : RecListReplace(l, rec.data(), static_cast<int>(rec.size()), nullptr);
                if (rc != 0) return false;
            }
            if (remove)
                m->list.erase(m->list.begin() + (at - 1));
            else
                m->list[at - 1] = rec;
            return true;
        }
        case 4:
        case 5: {  // a key, new or already there
            // One to four letters from a to f give 6 + 36 + 216 + 1296 = 1554 possible keys, few
            // enough for repeats to turn up in a long run.
            std::string key(1 + rng() % 4, 'a');
            for (char& c : key)
                c = static_cast<char>('a' + rng() % 6);
            const std::string prefix = RandomBytes(rng, kKeyPrefix);
            auto it = m->key_number.find(key);
            const std::uint32_t want = it == m->key_number.end()
                                           ? static_cast<std::uint32_t>(m->keys.size() + 1)
                                           : it->second;
            // A new key must get the next number and a known key its old one: after "ab" and "c",
            // adding "ab" expects 1 and adding "f" expects 3.
            if (o &&
                KeySetAdd(o->keys, key.data(), static_cast<int>(key.size()), prefix.data()) != want)
                return false;
            // For a known key the model keeps the first prefix and drops the one just drawn; Read
            // would show a store that had replaced it.
            if (it == m->key_number.end()) {
                m->keys.push_back(key);
                m->key_prefix.push_back(prefix);
                m->key_number[key] = want;
            }
            return true;
        }
        case 6: {  // stream bytes, over what is there or behind it
            // The start is at most the current length, so a write never leaves a gap.
            const auto at = static_cast<std::int64_t>(rng() % (m->stream.size() + 1));
            std::string bytes = RandomBytes(rng, 1 + rng() % 3000);
            // Cuts the write at kStreamMost: 3000 bytes at 39000 become 1000, and at 40000 nothing
            // is left and the step does nothing.
            if (at + static_cast<std::int64_t>(bytes.size()) > kStreamMost)
                bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, kStreamMost - at)));
            if (bytes.empty()) return true;
            if (o) {
                if (IfsStreamSeek(o->stream, 0, at, 1) != at) return false;
                if (IfsStreamWrite(o->stream, bytes.data(), static_cast<int>(bytes.size())) !=
                    static_cast<int>(bytes.size()))
                    return false;
            }
            // Only a write that passes the end lengthens the stream; one inside it keeps the tail.
            if (m->stream.size() < static_cast<std::size_t>(at) + bytes.size())
                m->stream.resize(static_cast<std::size_t>(at) + bytes.size());
            std::memcpy(m->stream.data() + at, bytes.data(), bytes.size());
            return true;
        }
        case 7: {  // a row of the array
            const auto row = static_cast<std::int64_t>(1 + rng() % kArrayRows);
            std::vector<std::uint32_t> words(kArrayColumns);
            for (auto& w : words)
                w = static_cast<std::uint32_t>(rng());
            if (o && IfsArrayRow(o->array, 0, words.data(), words.size(), row) != 0) return false;
            // Row 3 fills elements 60 to 89.
            std::copy(words.begin(), words.end(), m->array.begin() + (row - 1) * kArrayColumns);
            return true;
        }
        default: {  // page stream words (packed stores)
            if (!packed) return true;
            const auto at = static_cast<std::uint32_t>(
                1 + rng() % std::min<std::size_t>(kWordsMost, m->words.size() + 1));
            std::vector<std::uint32_t> words(1 + rng() % 300);
            // About three words in four are zero. A zero takes one draw and any other word two, so
            // the draw count depends on the values.
            for (auto& w : words)
                w = rng() % 4 ? 0 : static_cast<std::uint32_t>(rng());
            // Keeps the last word at or below kWordsMost: 300 words at 5990 are cut to 6000 - 5989
            // = 11. As `at` is at most 6000, at least one word remains.
            if (at - 1 + words.size() > kWordsMost) words.resize(kWordsMost - (at - 1));
            if (o &&
                PageStreamWrite(o->words, words.data(), at, static_cast<int>(words.size())) != 0)
                return false;
            if (m->words.size() < at - 1 + words.size()) m->words.resize(at - 1 + words.size());
            std::copy(words.begin(), words.end(), m->words.begin() + (at - 1));
            return true;
        }
    }
}

// Reads everything the objects hold into a model. False when something
// cannot be read.
inline bool Read(Open* o, Model* m, std::size_t words) {
    *m = Model{};
    for (std::uint32_t n = 1; n <= o->table->count; ++n) {
        const std::uint8_t* p = RecTableSlot(o->table, n, 0);
        if (!p) return false;
        m->table.emplace_back(reinterpret_cast<const char*>(p), kTableRecord);
    }
    RecList* l = o->list;
    for (std::uint32_t n = 1; n <= l->count; ++n) {
        EXPECT_EQ(RecListGoto(l, n), 0);
        int len = 0;
        const std::uint8_t* p = RecListGet(l, &len, nullptr, 0);
        if (!p || l->position != n) return false;
        m->list.emplace_back(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    }
    for (std::uint32_t n = 1; n <= o->keys->list->count; ++n) {
        int len = 0;
        const std::uint8_t* k = KeySetGet(o->keys, n, &len);
        if (!k) return false;
        std::string key(reinterpret_cast<const char*>(k), static_cast<std::size_t>(len));
        std::uint32_t number = 0;
        // Looks each key up by its text as well as by its number, so the two ways in must agree.
        // The result points at the prefix bytes, which are copied at their fixed length.
        const std::uint8_t* start =
            KeySetFind(o->keys, key.data(), static_cast<int>(key.size()), 0, &number);
        if (!start || number != n) return false;
        m->keys.push_back(key);
        m->key_prefix.emplace_back(reinterpret_cast<const char*>(start), kKeyPrefix);
        m->key_number[key] = n;
    }
    m->stream.resize(static_cast<std::size_t>(IfsStreamLength(o->stream)));
    if (IfsStreamSeek(o->stream, 0, 0, 0) != 0 ||
        IfsStreamRead(o->stream, m->stream.data(), static_cast<int>(m->stream.size())) !=
            static_cast<int>(m->stream.size()))
        return false;
    if (IfsArrayAll(o->array, 1, m->array.data(), m->array.size()) != 0) return false;
    if (o->words) {
        m->words.resize(words);
        // With no words expected the page stream is not read at all.
        if (words && PageStreamRead(o->words, m->words.data(), 1, static_cast<int>(words)) != 0)
            return false;
    }
    return true;
}

}  // namespace storework
