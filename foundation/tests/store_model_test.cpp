// Every structure at every page size the store accepts, from the smallest up:
// record tables, record lists, key sets and bare indexes of every key kind
// and width (ascending and descending), streams, page streams, array files
// and the tree store, in single-level and packed stores. Each takes random
// inserts, deletes and replacements against a model, and is compared with it
// after a close and an open of its store.
//
// PEL_STORE_ROUNDS=N runs N times as many operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/array_file_creator.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/page_stream.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/tree_store.h"
#include "foundation/tests/key_model.h"
#include "foundation/tests/store_test_util.h"
#include "foundation/tests/tree_walk.h"

namespace {

// One point of the test matrix. An inner of 0 means the store has one level of pages, so {4096, 0}
// is a plain store and {4096, 1024} is a packed one.
struct Config {
    int page;   // of the file
    int inner;  // of a packed inner level, 0 for a single level
};

// Gives "4096" for a single level and "4096/1024" for a packed store. The suite turns the slash
// into an underscore before using it in a test name.
std::string Name(const Config& c) {
    return std::to_string(c.page) + (c.inner ? "/" + std::to_string(c.inner) : "");
}

// An unset, zero, negative or non-numeric value counts as 1, because atoi returns 0 for text it
// can't read. The result is a plain multiplier of operation counts.
int Rounds() {
    const char* env = std::getenv("PEL_STORE_ROUNDS");
    return env && std::atoi(env) > 0 ? std::atoi(env) : 1;
}

// The page sizes the store accepts, from the smallest (64) to the largest
// (32767), with packed levels from the smallest inner page to the largest an
// outer record holds. The default run takes the ends, odd sizes and the
// usual ones; PEL_STORE_ROUNDS takes every one of the ladder.
std::vector<Config> Configs() {
    std::vector<Config> out;
    for (int page : {64, 65, 100, 256, 1000, 1024, 4096, 32767}) {
        out.push_back({page, 0});
        // The three candidates can be out of range or coincide, hence the two tests below. For a
        // page of 256 they are 64, 64 and 250, and the second 64 is dropped; for a page of 64 the
        // limit is 58, so no packed entry is added. Each pair has to be unique because the test
        // names are made from it.
        for (int inner : {64, page / 4, page - 6})
            if (inner >= 64 && inner <= page - 6 &&
                std::none_of(out.begin(), out.end(),
                             [&](const Config& c) { return c.page == page && c.inner == inner; }))
                out.push_back({page, inner});
    }
    // Just the presence of the variable selects the full ladder, whatever its value; Rounds reads
    // the number separately.
    if (std::getenv("PEL_STORE_ROUNDS")) return out;
    return {{64, 0},   {65, 0},   {100, 64},    {256, 64},  {1000, 994},
            {1024, 0}, {4096, 0}, {4096, 1024}, {32767, 0}, {32767, 32761}};
}

// Operations for a run of `base` on small pages: fewer on large pages, where
// each moves far more bytes (and a tree of them needs far more records than
// a short run makes anyway).
int Ops(int base, const Config& c) {
    // The division comes before the multiplication: a base of 400 on 32767-byte pages gives 100
    // operations a round, and 400 on pages below 8192.
    return (c.page >= 8192 ? base / 4 : base) * Rounds();
}

// A store of one configuration, closed and opened again on demand.
class Store {
  public:
    // Path and configuration are kept for the life of the object, since Reopen needs both again.
    // Failures here are EXPECTs because a constructor can't use the fatal ASSERT macros, which
    // return from the function.
    explicit Store(const Config& c, const std::string& name)
        : cfg_(IfsConfigNew(8, c.page, c.inner, FileDriver())), path_(dir_.File(name)) {
        EXPECT_NE(cfg_, nullptr);
        IfsConfigSetPoison(cfg_, true);
        s_ = IfsCreate(path_.c_str(), cfg_, 0);
        EXPECT_NE(s_, nullptr);
    }
    // The pointer is null when the create or a later open failed, and then there is nothing to
    // close. The configuration is freed after the close, as the store works with it until then.
    ~Store() {
        if (s_) {
            EXPECT_EQ(IfsClose(s_, nullptr), 0);
        }
        IfsConfigFree(cfg_);
    }
    IfsStore* get() const { return s_; }
    // The size the store itself reports. Tests that derive record or write sizes use this and not
    // the page field of Config.
    int page() const { return IfsPageSize(s_); }
    // Close (the objects are closed by the caller) and open again.
    void Reopen() {
        // Any IfsStore pointer taken earlier is dead after this, so callers fetch get() again and
        // reopen their objects by entry number. A fatal failure only returns from this method;
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(IfsClose(s_, nullptr), 0);
        s_ = IfsOpen(path_.c_str(), cfg_, 0);
        ASSERT_NE(s_, nullptr) << "error " << cfg_->error << ": " << cfg_->reason;
    }

  private:
    // Declared first on purpose: members are initialised in this order and path_ is built from
    // dir_. It is also destroyed last, after the destructor body has closed the store.
    TempDir dir_;
    IfsConfig* cfg_;
    std::string path_;
    IfsStore* s_ = nullptr;
};

// Letters 'a' to 't' only, so a written byte is never zero and can't be mistaken for the zero fill
// of a gap. A length of 0 gives an empty string and draws nothing from the generator.
std::string Bytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>('a' + rng() % 20);
    return s;
}

// ---- Record tables --------------------------------------------------------

void CheckTable(RecTable* t, const std::vector<std::string>& model) {
    // Equal counts come first, since the loop runs to the table's count and indexes the model with
    // it. Records are numbered from 1, so record n is model[n - 1].
    ASSERT_EQ(t->count, model.size());
    for (std::uint32_t n = 1; n <= t->count; ++n) {
        const std::uint8_t* p = RecTableSlot(t, n, 0);
        ASSERT_NE(p, nullptr) << n;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(p), model[n - 1].size()), model[n - 1])
            << "record " << n;
    }
}

void Tables(const Config& c) {
    Store st(c, "tables.ifs");
    const int P = st.page();
    for (int size : {1, 7, P / 2}) {
        SCOPED_TRACE("record size " + std::to_string(size));
        RecTable* t = RecTableCreate(st.get(), size);
        ASSERT_NE(t, nullptr);
        // Kept apart from the handle, which is gone after a close; this number is what finds the
        // table again in the reopened store.
        const std::uint32_t entry = t->entry;
        std::vector<std::string> model;
        // The seed depends only on the configuration and record size, so a failing run repeats
        // exactly. Page 64, single level, size 7 gives 64 * 31 + 0 + 7 = 1991.
        std::mt19937 rng(static_cast<unsigned>(c.page * 31 + c.inner + size));
        const int ops = Ops(400, c);
        for (int op = 0; op < ops; ++op) {
            // Mostly the next records; now and then a jump that leaves a gap
            // (zeros) and a deeper tree.
            std::uint32_t n = 1 + static_cast<std::uint32_t>(rng() % (model.size() + 1));
            // The ordinary choice above is 1 to size + 1, an overwrite or an append. With 25
            // records and 10 to a page, the jump picks 26 to 55 instead, so up to 29 records may
            // be skipped.
            if (rng() % 50 == 0)
                n = static_cast<std::uint32_t>(model.size() + 1 + rng() % (3 * t->per_page));
            const std::string rec = Bytes(rng, static_cast<std::size_t>(size));
            // The last argument is 1 here because the record may lie past the end and must be
            // made; CheckTable passes 0 for records that exist. The bytes are copied into the slot
            // at once, before another call on the table.
            std::uint8_t* p = RecTableSlot(t, n, 1);
            ASSERT_NE(p, nullptr) << n;
            std::memcpy(p, rec.data(), rec.size());
            // Mirrors the gap rule: with 5 records and n = 9, records 6 to 8 become zeros in the
            // model and must read back so. The new record itself is filled in next.
            if (n > model.size())
                model.resize(n, std::string(static_cast<std::size_t>(size), '\0'));
            model[n - 1] = rec;
            // Closing halfway makes the second half of the operations work on a table loaded from
            // the file, and not just on one built in this session.
            if (op == ops / 2) {
                EXPECT_EQ(RecTableClose(t, nullptr), 0);
                ASSERT_NO_FATAL_FAILURE(st.Reopen());
                t = RecTableOpen(st.get(), entry);
                ASSERT_NE(t, nullptr);
                ASSERT_NO_FATAL_FAILURE(CheckTable(t, model));
            }
        }
        EXPECT_EQ(RecTableClose(t, nullptr), 0);
        ASSERT_NO_FATAL_FAILURE(st.Reopen());
        t = RecTableOpen(st.get(), entry);
        ASSERT_NE(t, nullptr);
        ASSERT_NO_FATAL_FAILURE(CheckTable(t, model));
        EXPECT_EQ(RecTableClose(t, nullptr), 0);
    }
}

// ---- Record lists ---------------------------------------------------------

void CheckList(RecList* l, const std::vector<std::string>& model, int prefix) {
    // The reported length leaves out the prefix, while start points at the prefix itself. That is
    // why len + prefix bytes are compared with the model's record, which holds both parts.
    ASSERT_EQ(l->count, model.size());
    for (std::uint32_t n = 1; n <= l->count; ++n) {
        EXPECT_EQ(RecListGoto(l, n), 0);
        ASSERT_EQ(l->position, n);
        int len = 0;
        std::uint8_t* start = nullptr;
        ASSERT_NE(RecListGet(l, &len, &start, 0), nullptr) << n;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(start),
                              static_cast<std::size_t>(len + prefix)),
                  model[n - 1])
            << "record " << n;
    }
}

void Lists(const Config& c) {
    Store st(c, "lists.ifs");
    // The limit covers prefix and data together, so each data length below subtracts the prefix.
    // With a limit of 40 and a prefix of 4, short data is 0 to 6 bytes and long data 0 to 36.
    // Zero-length data is thus a regular case.
    const int most = RecListMaxRecord(st.get());
    for (int prefix : {0, 4}) {
        SCOPED_TRACE("prefix " + std::to_string(prefix));
        RecList* l = RecListCreate(st.get(), prefix);
        ASSERT_NE(l, nullptr);
        const std::uint32_t entry = l->entry;
        std::vector<std::string> model;  // prefix + data
        std::mt19937 rng(static_cast<unsigned>(c.page * 7 + c.inner + prefix));
        const int ops = Ops(500, c);
        for (int op = 0; op < ops; ++op) {
            const int kind = static_cast<int>(rng() % 10);
            // Short records mostly, now and then one as large as a page takes.
            std::size_t len =
                rng() % 8 ? rng() % (most / 4 - prefix + 1) : rng() % (most - prefix + 1);
            // An empty list forces an insert, which keeps the modulus by model.size() further down
            // from being zero.
            if (kind < 5 || model.empty()) {
                // Caps growth at about 400 records. Deletes and replacements still run, so the
                // list can shrink and take inserts again.
                if (model.size() > 400) continue;
                // The number of the record the new one goes behind, with 0 for the front. With at
                // = 2 the list moves to record 2, the insert becomes record 3, and the model
                // inserts at index 2.
                const auto at = static_cast<std::uint32_t>(rng() % (model.size() + 1));
                const std::string head = Bytes(rng, static_cast<std::size_t>(prefix));
                const std::string data = Bytes(rng, len);
                if (at == 0)
                    RecListBeforeFirst(l);
                else
                    EXPECT_EQ(RecListGoto(l, at), 0);
                ASSERT_EQ(RecListInsert(l, data.data(), static_cast<int>(data.size()),
                                        prefix ? head.data() : nullptr),
                          0);
                model.insert(model.begin() + at, (prefix ? head : "") + data);
                continue;
            }
            // Here the number is that of an existing record, from 1, so the model index is at - 1.
            // The position is asserted because delete and replace act on the current record
            // without being told which.
            const auto at = static_cast<std::uint32_t>(1 + rng() % model.size());
            EXPECT_EQ(RecListGoto(l, at), 0);
            ASSERT_EQ(l->position, at);
            if (kind < 8) {
                ASSERT_EQ(RecListDelete(l), 0);
                model.erase(model.begin() + (at - 1));
            } else {
                const std::string head = Bytes(rng, static_cast<std::size_t>(prefix));
                const std::string data = Bytes(rng, len);
                ASSERT_EQ(RecListReplace(l, data.data(), static_cast<int>(data.size()),
                                         prefix ? head.data() : nullptr),
                          0);
                // A replacement supplies a new prefix along with the data, so nothing of the old
                // record remains. Without a prefix the first part is an empty string.
                model[at - 1] = (prefix ? head : model[at - 1].substr(0, 0)) + data;
            }
            // Inserts have already continued the loop, so this check happens only when the 300th
            // operation is a delete or replacement. The close and check after the loop always take
            // place.
            if (op % 300 == 299) {
                EXPECT_EQ(RecListClose(l, nullptr), 0);
                ASSERT_NO_FATAL_FAILURE(st.Reopen());
                l = RecListOpen(st.get(), entry);
                ASSERT_NE(l, nullptr);
                ASSERT_NO_FATAL_FAILURE(CheckList(l, model, prefix));
            }
        }
        EXPECT_EQ(RecListClose(l, nullptr), 0);
        ASSERT_NO_FATAL_FAILURE(st.Reopen());
        l = RecListOpen(st.get(), entry);
        ASSERT_NE(l, nullptr);
        ASSERT_NO_FATAL_FAILURE(CheckList(l, model, prefix));
        EXPECT_EQ(RecListClose(l, nullptr), 0);
    }
}

// ---- Key sets and bare indexes ---------------------------------------------

void KeySets(const Config& c) {
    Store st(c, "keys.ifs");
    using keymodel::Key;
    int run = 0;
    struct Run {
        int kind;
        bool descending;
    };
    // Every kind, strings both ways; prefixes alternate.
    for (Run r : {Run{1, false}, Run{1, true}, Run{-3, true}, Run{-2, false}, Run{-1, true},
                  Run{0, false}}) {
        {
            const int kind = r.kind;
            const bool descending = r.descending;
            // Runs 0, 2 and 4 have no prefix, runs 1, 3 and 5 have 8 bytes. The counter has moved
            // on by the time it enters the seed, which gives each run its own key sequence.
            const int prefix = (run++ % 2) ? 8 : 0;
            SCOPED_TRACE("kind " + std::to_string(kind) + (descending ? " descending" : "") +
                         ", prefix " + std::to_string(prefix));
            KeySet* ks = KeySetCreate(st.get(), kind, descending, prefix);
            ASSERT_NE(ks, nullptr) << "error " << st.get()->config->error;
            // The widest key a node of these pages takes twice, and no wider.
            const int widest =
                std::min(IfsIndexMaxKey(ks->index), RecListMaxRecord(st.get()) - prefix);
            // A key must fit both an index node and, with its prefix, a list record, so the
            // smaller limit counts. Strings need room for at least one byte; the numeric kinds
            // need 8, the size of a double key.
            ASSERT_GE(widest, kind >= 1 ? 1 : 8);
            if (kind >= 1) {
                // One byte over the limit has to be refused with a result of 0 and the key error.
                // The key never enters the model, so the later checks also show that the refusal
                // left the set unchanged.
                std::string wide(static_cast<std::size_t>(widest) + 1, 'w');
                EXPECT_EQ(KeySetAdd(ks, wide.data(), widest + 1, nullptr), 0u);
                EXPECT_EQ(st.get()->config->error, kIfsErrKey);
            }
            // The model sorts in the same direction as the set, so the two can be compared in
            // order.
            keymodel::ModelMap model(keymodel::Less{descending});
            std::mt19937 rng(static_cast<unsigned>(c.page + c.inner * 3 + run));
            std::vector<Key> keys = keymodel::Extremes(kind);
            // Extremes longer than this page size allows would be refused by the set, so they are
            // taken out first. Numeric keys need no such filter after the width check above.
            if (kind >= 1)
                std::erase_if(
                    keys, [&](const Key& k) { return static_cast<int>(k.str.size()) > widest; });
            const int count = Ops(200, c);
            for (int i = 0; i < count; ++i) {
                Key k = keymodel::MakeKey(kind, rng, widest);
                // Keys at the widest, which leave a node just two.
                if (kind >= 1 && rng() % 4 == 0)
                    k.str.resize(static_cast<std::size_t>(widest), 'z');
                keys.push_back(k);
            }
            // Random order, then runs in ascending and in descending order.
            const std::size_t third = keys.size() / 3;
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(third),
                      keys.begin() + static_cast<std::ptrdiff_t>(2 * third), keymodel::Less{false});
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(2 * third), keys.end(),
                      keymodel::Less{true});
            ASSERT_NO_FATAL_FAILURE(keymodel::AddBatch(ks, model, keys));
            // Checked before and after the reopen, which separates a mistake in the insertion from
            // one in what was saved.
            ASSERT_NO_FATAL_FAILURE(keymodel::CheckSet(ks, kind, model, rng));
            std::uint32_t entry = 0;
            // The close hands out the entry number that the open below needs. The second close
            // passes null because the number is no longer wanted.
            EXPECT_EQ(KeySetClose(ks, &entry), 0);
            ASSERT_NO_FATAL_FAILURE(st.Reopen());
            ks = KeySetOpen(st.get(), entry);
            ASSERT_NE(ks, nullptr);
            ASSERT_NO_FATAL_FAILURE(keymodel::CheckSet(ks, kind, model, rng));
            EXPECT_EQ(KeySetClose(ks, nullptr), 0);
        }
    }
    // A bare index keeps its own prefix in its leaves.
    for (int kind : {1, -1}) {
        IfsIndex* x = IfsIndexCreate(st.get(), kind, 0, 6);
        ASSERT_NE(x, nullptr);
        const int widest = IfsIndexMaxKey(x);
        std::map<std::string, std::string> model;
        std::mt19937 rng(static_cast<unsigned>(c.page + kind));
        for (int i = 0; i < 200 * Rounds(); ++i) {
            std::string key;
            if (kind == 1) {
                key = Bytes(rng, 1 + rng() % static_cast<unsigned>(std::min(widest, 40)));
            } else {
                // Drawn from 5000 values, so repeated keys can occur and reach the duplicate case.
                // The index receives the four bytes of the integer as they lie in memory, and a
                // length of -1 in place of a string length.
                const auto v = static_cast<std::int32_t>(rng() % 5000);
                key.assign(reinterpret_cast<const char*>(&v), 4);
            }
            const std::string prefix = Bytes(rng, 6);
            const int rc = IfsIndexInsert(
                x, key.data(), kind == 1 ? static_cast<int>(key.size()) : -1, prefix.data());
            // The expected result is worked out before the model changes. On a duplicate, emplace
            // keeps the first prefix, so the search after the reopen also proves that a refused
            // insert didn't overwrite the stored one.
            ASSERT_EQ(rc, model.count(key) ? kIfsErrDuplicate : 0);
            model.emplace(key, prefix);
        }
        std::uint32_t entry = 0;
        EXPECT_EQ(IfsIndexClose(x, &entry), 0);
        ASSERT_NO_FATAL_FAILURE(st.Reopen());
        x = IfsIndexOpen(st.get(), entry);
        ASSERT_NE(x, nullptr);
        for (const auto& [key, prefix] : model) {
            const std::uint8_t* leaf =
                IfsIndexSearch(x, key.data(), kind == 1 ? static_cast<int>(key.size()) : -1);
            // The search returns the start of the leaf entry, where the 6 prefix bytes lie.
            ASSERT_NE(leaf, nullptr);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(leaf), 6), prefix);
        }
        EXPECT_EQ(IfsIndexClose(x, nullptr), 0);
    }
}

// A key width no node can take twice is refused when the index is made.
void RefusedWidths(const Config& c) {
    Store st(c, "refused.ifs");
    const int P = st.page();
    // A level-0 prefix that leaves a double key no room for two records.
    const int too_wide = (P - 4) / 2 - 2 - 8 + 1;
    // Cleared so that the key error tested next can only come from this create.
    st.get()->config->error = 0;
    EXPECT_EQ(IfsIndexCreate(st.get(), -2, 0, too_wide), nullptr);
    EXPECT_EQ(st.get()->config->error, kIfsErrKey);
    // One byte less must be accepted, which pins the limit exactly. For a page of 64, (64 - 4) / 2
    // - 2 - 8 + 1 is 21: a prefix of 21 is refused and 20 is taken, as 20 + 8 + 2 = 30 fits twice
    // into 60.
    IfsIndex* x = IfsIndexCreate(st.get(), -2, 0, too_wide - 1);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(IfsIndexClose(x, nullptr), 0);
}

// ---- Streams ---------------------------------------------------------------

void CheckStream(IfsStream* s, const std::string& model) {
    // The length is compared before the buffer is trusted to cover the stream. The whole content
    // is then read in one call from offset 0, across all page borders.
    ASSERT_EQ(IfsStreamLength(s), static_cast<std::int64_t>(model.size()));
    std::string got(model.size(), '\0');
    ASSERT_EQ(IfsStreamSeek(s, 0, 0, 0), 0);
    ASSERT_EQ(IfsStreamRead(s, got.data(), static_cast<int>(got.size())),
              static_cast<int>(got.size()));
    ASSERT_EQ(got, model);
}

void Streams(const Config& c) {
    Store st(c, "streams.ifs");
    const int P = st.page();
    // Two streams growing by turns: the second takes the page behind the
    // first, which then keeps its pages in a table.
    IfsStream* s[2] = {IfsStreamCreate(st.get()), IfsStreamCreate(st.get())};
    ASSERT_TRUE(s[0] && s[1]);
    // Read while the streams are open, since the handles can't be used after the close.
    std::uint32_t entry[2] = {s[0]->entry, s[1]->entry};
    std::string model[2];
    std::mt19937 rng(static_cast<unsigned>(c.page * 5 + c.inner));
    const int ops = 300 * Rounds();
    for (int op = 0; op < ops; ++op) {
        const int i = static_cast<int>(rng() % 2);
        // Any offset up to and including the end, so a write overwrites, extends or appends but
        // never leaves a gap. The length of up to two pages makes many writes cross a page border.
        const auto at = static_cast<std::int64_t>(rng() % (model[i].size() + 1));
        std::string bytes = Bytes(rng, 1 + rng() % static_cast<unsigned>(2 * P));
        // Stops a stream's growth once it is past 60000 bytes. The last accepted write can still
        // carry it beyond that by up to 2 * P.
        if (model[i].size() > 60000) continue;
        ASSERT_EQ(IfsStreamSeek(s[i], 0, at, 1), at);
        ASSERT_EQ(IfsStreamWrite(s[i], bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
        // Grows the model only when the write passes its end: 20 bytes at offset 10 of a 15-byte
        // stream give 30, while 3 bytes there leave it at 15.
        if (model[i].size() < static_cast<std::size_t>(at) + bytes.size())
            model[i].resize(static_cast<std::size_t>(at) + bytes.size());
        std::memcpy(model[i].data() + at, bytes.data(), bytes.size());
    }
    EXPECT_NE(s[0]->table, nullptr);
    IfsStreamClose(s[0]);
    IfsStreamClose(s[1]);
    ASSERT_NO_FATAL_FAILURE(st.Reopen());
    for (int i = 0; i < 2; ++i) {
        IfsStream* r = IfsStreamOpen(st.get(), entry[i]);
        ASSERT_NE(r, nullptr);
        ASSERT_NO_FATAL_FAILURE(CheckStream(r, model[i]));
        IfsStreamClose(r);
    }
}

// ---- Page streams (packed stores) ------------------------------------------

void PageStreams(const Config& c) {
    // Single-level configurations have nothing to do here and pass at once.
    if (!c.inner) return;
    Store st(c, "words.ifs");
    PageStream* ps = PageStreamCreate(st.get());
    ASSERT_NE(ps, nullptr);
    // A page stream is found again by the entry of the list beneath it.
    std::uint32_t entry = ps->list->entry;
    // Counted in 32-bit words: a page of 1024 bytes holds 256. It is the upper bound for an
    // allocation, which must lie in one page.
    const std::uint32_t per_page = static_cast<std::uint32_t>(st.page() / 4);
    std::vector<std::uint32_t> model;
    std::mt19937 rng(static_cast<unsigned>(c.page + c.inner));
    for (int op = 0; op < 300 * Rounds(); ++op) {
        if (rng() % 3 == 0) {  // words that stay in one page
            const int n = 1 + static_cast<int>(rng() % per_page);
            std::uint32_t pos = 0;
            std::uint8_t* p = PageStreamAllocWords(ps, n, &pos);
            ASSERT_NE(p, nullptr);
            // The allocator chooses the position, counted from 1, and may pass over words to keep
            // the run in one page. If 250 words exist and it returns 257, the model fills words
            // 251 to 256 with zeros, and the final read expects the same.
            if (model.size() < pos - 1 + static_cast<std::size_t>(n)) model.resize(pos - 1 + n);
            for (int i = 0; i < n; ++i) {
                const auto w = static_cast<std::uint32_t>(rng());
                // These words go straight into the page, so they are stored in little-endian order
                // by hand. PageStreamWrite takes ordinary integers.
                le::Put32(p + 4 * i, w);
                model[pos - 1 + static_cast<std::size_t>(i)] = w;
            }
            continue;
        }
        const auto pos = static_cast<std::uint32_t>(1 + rng() % (model.size() + 1));
        std::vector<std::uint32_t> words(1 + rng() % (3 * per_page));
        // About two words in three are zero, so zeros also overwrite earlier values and fill
        // stretches of new pages.
        for (auto& w : words)
            w = rng() % 3 ? 0 : static_cast<std::uint32_t>(rng());
        // Limits only these writes to 40000 words in total; allocations go on regardless.
        if (pos - 1 + words.size() > 40000) continue;
        ASSERT_EQ(PageStreamWrite(ps, words.data(), pos, static_cast<int>(words.size())), 0);
        if (model.size() < pos - 1 + words.size()) model.resize(pos - 1 + words.size());
        std::copy(words.begin(), words.end(), model.begin() + (pos - 1));
    }
    PageStreamClose(ps);
    ASSERT_NO_FATAL_FAILURE(st.Reopen());
    ps = PageStreamOpen(st.get(), entry);
    ASSERT_NE(ps, nullptr);
    std::vector<std::uint32_t> got(model.size());
    ASSERT_EQ(PageStreamRead(ps, got.data(), 1, static_cast<int>(got.size())), 0);
    EXPECT_EQ(got, model);
    PageStreamClose(ps);
}

// ---- Array files -----------------------------------------------------------

void ArrayFiles(const Config& c) {
    Store st(c, "arrays.ifs");
    // One, two and three dimensions, with 700, 31 * 17 = 527 and 9 * 7 * 5 = 315 elements.
    std::vector<ArrayDef> defs(3);
    defs[0].name = "line";
    defs[0].sizes = {700};
    defs[1].name = "grid";
    defs[1].sizes = {31, 17};
    defs[2].name = "cube";
    defs[2].sizes = {9, 7, 5};
    std::uint32_t entry = 0;
    ASSERT_EQ(ArrayFileCreate(st.get(), defs, &entry), 0);
    std::map<std::string, std::vector<std::uint32_t>> model;
    std::mt19937 rng(static_cast<unsigned>(c.page * 3 + c.inner));
    // Compares each array with the model first and changes it afterwards, so the changes of one
    // call are verified by the next, after a reopen. The first call therefore also checks that new
    // arrays are all zeros, and the last passes false because it only has to verify.
    auto round = [&](bool change) {
        IfsStream* s = IfsStreamOpen(st.get(), entry);
        ASSERT_NE(s, nullptr);
        for (const ArrayDef& d : defs) {
            int error = 0;
            IfsArray* a = IfsArrayOpen(s, d.name, &error);
            ASSERT_NE(a, nullptr) << d.name << " error " << error;
            auto& m = model[d.name];
            if (m.empty()) m.assign(a->Count(), 0);
            std::vector<std::uint32_t> all(a->Count());
            // The second argument is 1 to read into the buffer; the row call below passes 0 to
            // write from it.
            ASSERT_EQ(IfsArrayAll(a, 1, all.data(), all.size()), 0);
            ASSERT_EQ(all, m) << d.name;
            for (int op = 0; change && op < 40 * Rounds(); ++op) {
                const std::uint32_t last = d.sizes.back();
                // A row fixes the last index and covers all the others, which lie together. In the
                // 31 by 17 grid a row has 527 / 17 = 31 words, so row 3 replaces words 62 to 92 of
                // the model.
                const std::size_t row_words = a->Count() / last;
                const auto i = static_cast<std::int64_t>(1 + rng() % last);
                std::vector<std::uint32_t> row(row_words);
                for (auto& w : row)
                    w = static_cast<std::uint32_t>(rng());
                ASSERT_EQ(IfsArrayRow(a, 0, row.data(), row.size(), i), 0);
                std::copy(row.begin(), row.end(),
                          m.begin() + static_cast<std::ptrdiff_t>((i - 1) * row_words));
            }
            // The array was opened on the stream, so it is released before the stream closes.
            IfsArrayFree(a);
        }
        IfsStreamClose(s);
    };
    ASSERT_NO_FATAL_FAILURE(round(true));
    ASSERT_NO_FATAL_FAILURE(st.Reopen());
    ASSERT_NO_FATAL_FAILURE(round(true));
    ASSERT_NO_FATAL_FAILURE(st.Reopen());
    ASSERT_NO_FATAL_FAILURE(round(false));
}

// ---- Tree store -------------------------------------------------------------

// The tree as a model: each node's children by name and kind.
struct TreeModel {
    // Nodes and leaves are held apart, so a node and a leaf of the same name can exist under one
    // parent.
    std::map<std::string, TreeModel> nodes;
    std::set<std::string> leaves;
};

// Recurses into nodes, ignoring order. The lookups catch an entry the model lacks; the counts at
// the end catch one the walk failed to return.
void Compare(const std::vector<treewalk::Entry>& got, const TreeModel& want) {
    std::size_t nodes = 0, leaves = 0;
    for (const treewalk::Entry& e : got) {
        if (e.kind == kTreeNode) {
            ++nodes;
            auto it = want.nodes.find(e.name);
            ASSERT_NE(it, want.nodes.end()) << e.name;
            ASSERT_NO_FATAL_FAILURE(Compare(e.children, it->second));
        } else {
            ++leaves;
            ASSERT_TRUE(want.leaves.count(e.name)) << e.name;
        }
    }
    ASSERT_EQ(nodes, want.nodes.size());
    ASSERT_EQ(leaves, want.leaves.size());
}

void Trees(const Config& c) {
    Store st(c, "tree.ifs");
    KeySet* set2 = KeySetCreate(st.get(), 1, 0, 0);
    KeySet* set3 = KeySetCreate(st.get(), 1, 0, 0);
    ASSERT_TRUE(set2 && set3);
    RecList* root = TreeCreate(st.get(), set2, set3);
    ASSERT_NE(root, nullptr);
    TreeModel model;
    std::mt19937 rng(static_cast<unsigned>(c.page * 11 + c.inner));
    auto name = [&] {
        // Just 48 names, "a0" to "h5", so adding a name that is already there happens often.
        return std::string(1, static_cast<char>('a' + rng() % 8)) + std::to_string(rng() % 6);
    };
    for (int op = 0; op < 150 * Rounds(); ++op) {
        // A parent: the top, or a node one or two levels down.
        std::string path;
        // Model pointer and path move down together: path "b3/c1" stands for
        // nodes["b3"].nodes["c1"]. The descent stops early at a node without child nodes, and an
        // empty path means the top.
        TreeModel* at = &model;
        for (int depth = static_cast<int>(rng() % 3); depth > 0 && !at->nodes.empty(); --depth) {
            auto it = at->nodes.begin();
            std::advance(it, static_cast<long>(rng() % at->nodes.size()));
            path += (path.empty() ? "" : "/") + it->first;
            at = &it->second;
        }
        const std::string n = name();
        const int what = static_cast<int>(rng() % 6);
        if (what < 2) {
            // A name already present must return -1. In that case try_emplace leaves the existing
            // node and all its children as they are.
            const int rc = TreeAdd(root, path.c_str(), n.c_str(), kTreeNode, -1);
            ASSERT_EQ(rc, at->nodes.count(n) ? -1 : 0) << path << " + node " << n;
            at->nodes.try_emplace(n);
        } else if (what < 4) {
            // A top-level leaf name may be there once in the whole set.
            const bool refused = at->leaves.count(n) > 0;
            const int rc = TreeAdd(root, path.c_str(), n.c_str(), kTreeLeaf, -1);
            // At the top a refusal is accepted even if the model has no such leaf, and the model
            // stays unchanged. A success still goes through the check below.
            if (path.empty() && rc == -1) continue;
            ASSERT_EQ(rc, refused ? -1 : 0) << path << " + leaf " << n;
            at->leaves.insert(n);
        } else if (what == 4 && !at->nodes.empty()) {
            auto it = at->nodes.begin();
            std::advance(it, static_cast<long>(rng() % at->nodes.size()));
            // Removing a node takes its whole subtree, as the erase does in the model. The erase
            // comes second because the call still uses the name held by the iterator.
            ASSERT_EQ(TreeRemove(root, path.c_str(), it->first.c_str(), kTreeNode), 0);
            at->nodes.erase(it);
        } else if (!at->leaves.empty()) {
            // Reached for the last roll, and also for a node removal when the parent has no child
            // nodes. With no leaves either, the operation does nothing.
            auto it = at->leaves.begin();
            std::advance(it, static_cast<long>(rng() % at->leaves.size()));
            ASSERT_EQ(TreeRemove(root, path.c_str(), it->c_str(), kTreeLeaf), 0);
            at->leaves.erase(it);
        }
    }
    // Has to happen before TreeFree, as the tree can't be rebuilt from the store afterwards.
    ASSERT_NO_FATAL_FAILURE(Compare(treewalk::Walk(root, set2, set3, true), model));
    // The tree is a working structure; its names stay in the store.
    const std::uint32_t names = set2->list->count;
    std::uint32_t e2 = 0, e3 = 0;
    // The tree was created on the two key sets, so it is released before they are closed.
    TreeFree(&root);
    EXPECT_EQ(KeySetClose(set2, &e2), 0);
    EXPECT_EQ(KeySetClose(set3, &e3), 0);
    ASSERT_NO_FATAL_FAILURE(st.Reopen());
    set2 = KeySetOpen(st.get(), e2);
    set3 = KeySetOpen(st.get(), e3);
    ASSERT_TRUE(set2 && set3);
    // Only the number of names is compared after the reopen, and only for the first set.
    EXPECT_EQ(set2->list->count, names);
    EXPECT_EQ(KeySetClose(set2, nullptr), 0);
    EXPECT_EQ(KeySetClose(set3, nullptr), 0);
}

class EveryStructure : public ::testing::TestWithParam<Config> {};

// Each function makes its own store in its own directory, so they share no state and their order
// is free. The first fatal failure ends the test for this configuration, and the structures after
// it are not run.
TEST_P(EveryStructure, MatchesItsModelAcrossCloseAndOpen) {
    const Config c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Tables(c));
    ASSERT_NO_FATAL_FAILURE(Lists(c));
    ASSERT_NO_FATAL_FAILURE(KeySets(c));
    ASSERT_NO_FATAL_FAILURE(RefusedWidths(c));
    ASSERT_NO_FATAL_FAILURE(Streams(c));
    ASSERT_NO_FATAL_FAILURE(PageStreams(c));
    ASSERT_NO_FATAL_FAILURE(ArrayFiles(c));
    ASSERT_NO_FATAL_FAILURE(Trees(c));
}

INSTANTIATE_TEST_SUITE_P(PageSizes, EveryStructure, ::testing::ValuesIn(Configs()),
                         [](const ::testing::TestParamInfo<Config>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "4096/1024" becomes "page4096_1024".
                             std::string n = Name(info.param);
                             std::replace(n.begin(), n.end(), '/', '_');
                             return "page" + n;
                         });

}  // namespace
