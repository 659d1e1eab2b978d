#include "foundation/storage/page_stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/tests/store_test_util.h"
#include "host/base/byte_order.h"

namespace {

// A two-level file store: 4096-byte outer pages, 1024-byte packed inner
// pages (256 words).
struct Packed {
    TempDir dir;
    std::string path = dir.File("p.ifs");
    IfsConfig* cfg;
    IfsStore* store = nullptr;

    explicit Packed(int cache = 8) : cfg(IfsConfigCreate(cache, 4096)) {
        IfsConfigSetPoison(cfg, true);
        store = IfsCreate(path.c_str(), cfg, 0);
    }
    void Reopen(int mode = 0) {
        ASSERT_EQ(IfsClose(store, nullptr), 0);
        store = IfsOpen(path.c_str(), cfg, mode);
        ASSERT_NE(store, nullptr);
    }
    ~Packed() {
        if (store) {
            EXPECT_EQ(IfsClose(store, nullptr), 0);
        }
        IfsConfigFree(cfg);
    }
};

TEST(PageStream, AllocationArithmetic) {
    struct Case {
        const char* what;
        int used;    // words reserved first
        bool alloc;  // AllocWords, else ReserveWords
        int n;
        std::uint32_t want_pos;
        std::uint32_t want_used;
        std::uint32_t want_pages;
    };
    const Case cases[] = {
        {"alloc that would cross a page starts the next", 250, true, 10, 257, 266, 2},
        {"alloc larger than a page", 0, true, 257, 0, 0, 0},
        {"alloc larger than a page, some used", 100, true, 257, 0, 100, 1},
        {"alloc of a whole page", 0, true, 256, 1, 256, 1},
        {"alloc filling the page exactly", 255, true, 1, 256, 256, 1},
        {"alloc behind a full page", 256, true, 1, 257, 257, 2},
        {"reserve across pages", 200, false, 100, 201, 300, 2},
        {"reserve of three pages", 0, false, 600, 1, 600, 3},
        {"reserve of nothing", 10, false, 0, 0, 10, 1},
    };
    for (const Case& c : cases) {
        Packed p;
        PageStream* ps = PageStreamCreate(p.store);
        ASSERT_NE(ps, nullptr);
        if (c.used) {
            ASSERT_EQ(PageStreamReserveWords(ps, c.used), 1u) << c.what;
        }
        std::uint32_t pos;
        if (c.alloc) {
            std::uint8_t* w = PageStreamAllocWords(ps, c.n, &pos);
            EXPECT_EQ(w == nullptr, c.want_pos == 0) << c.what;
            if (w) le::Put32(w, 0xC0FFEE);  // the pointer is the first word
        } else {
            pos = PageStreamReserveWords(ps, c.n);
        }
        EXPECT_EQ(pos, c.want_pos) << c.what;
        EXPECT_EQ(ps->words_used, c.want_used) << c.what;
        EXPECT_EQ(ps->list->count, c.want_pages) << c.what;
        if (c.alloc && pos) {
            std::uint32_t v = 0;
            ASSERT_EQ(PageStreamRead(ps, &v, pos, 1), 0);
            EXPECT_EQ(v, 0xC0FFEEu) << c.what;
        }
        PageStreamClose(ps);
    }
}

TEST(PageStream, WordsSurviveReopenAndUnwrittenPagesAreEmptyRecords) {
    Packed p;
    PageStream* ps = PageStreamCreate(p.store);
    ASSERT_NE(ps, nullptr);
    // Pages 1, 3 and 4 carry data; page 2 is reserved but never written.
    ASSERT_EQ(PageStreamReserveWords(ps, 1024), 1u);
    std::vector<std::uint32_t> a(200), b(300);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::uint32_t>(0x10000 + i * 7919);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint32_t>(0xA0000000u + i);
    ASSERT_EQ(PageStreamWrite(ps, a.data(), 100, 150), 0);  // words 100..249, page 1
    ASSERT_EQ(PageStreamWrite(ps, b.data(), 600, 300), 0);  // words 600..899, pages 3-4
    const std::uint32_t entry = PageStreamClose(ps);
    p.Reopen();

    ps = PageStreamOpen(p.store, entry);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->words_used, 1024u);
    std::vector<std::uint32_t> all(1024, 0xFFFFFFFF);
    ASSERT_EQ(PageStreamRead(ps, all.data(), 1, 1024), 0);
    for (std::uint32_t w = 1; w <= 1024; ++w) {
        std::uint32_t want = 0;
        if (w >= 100 && w < 250) want = a[w - 100];
        if (w >= 600 && w < 900) want = b[w - 600];
        ASSERT_EQ(all[w - 1], want) << "word " << w;
    }
    // A single word through its address.
    std::uint8_t* at = PageStreamAddress(ps, 600, 0);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(le::Get32(at), b[0]);
    // Nothing beyond the stream's pages can be read, and reading adds none.
    std::uint32_t v;
    EXPECT_EQ(PageStreamRead(ps, &v, 1025, 1), 1);
    EXPECT_EQ(PageStreamAddress(ps, 5000, 0), nullptr);
    EXPECT_EQ(ps->list->count, 4u);
    PageStreamClose(ps);

    // The outer level alone: the entry's words and the encoded records.
    p.Reopen(kIfsInnermost);
    const std::uint8_t* e = IfsGetDirEntry(p.store, entry, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(le::Get32(e), 1024u);    // words used
    EXPECT_EQ(le::Get32(e + 4), 0u);   // prefix length
    EXPECT_EQ(le::Get32(e + 12), 4u);  // pages
    RecList* l = RecListOpen(p.store, entry);
    ASSERT_NE(l, nullptr);
    std::vector<int> lengths;
    for (std::uint32_t r = 1; r <= l->count; ++r) {
        EXPECT_EQ(RecListGoto(l, r), 0);
        int len = -1;
        EXPECT_NE(RecListGet(l, &len, nullptr, 0), nullptr);
        lengths.push_back(len);
    }
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    ASSERT_EQ(lengths.size(), 4u);
    EXPECT_GT(lengths[0], 0);
    EXPECT_EQ(lengths[1], 0) << "a zero page is an empty record";
    EXPECT_GT(lengths[2], 0);
    EXPECT_GT(lengths[3], 0);
}

// Tags page k with k in its first word, inserts, and compares the page order
// with a model of the same insertion rule.
TEST(PageStream, InsertPagesAtIntervals) {
    struct Case {
        int pages, n, step;
    };
    const Case cases[] = {{7, 1, 0}, {7, 2, 0}, {7, 1, 1}, {7, 2, 3}, {6, 1, 3},
                          {2, 1, 3}, {9, 3, 3}, {5, 0, 2}, {0, 2, 1}};
    for (const Case& c : cases) {
        Packed p;
        PageStream* ps = PageStreamCreate(p.store);
        ASSERT_NE(ps, nullptr);
        for (int k = 1; k <= c.pages; ++k) {
            std::uint32_t tag = static_cast<std::uint32_t>(k);
            ASSERT_EQ(PageStreamWrite(ps, &tag, static_cast<std::uint32_t>((k - 1) * 256 + 1), 1),
                      0);
        }
        std::uint32_t entry = PageStreamClose(ps);
        p.Reopen();
        ps = PageStreamOpen(p.store, entry);  // the list's cursor stands on page 1
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(PageStreamInsertPages(ps, c.n, c.step), 0);

        std::vector<std::uint32_t> model;
        for (int k = 1; k <= c.pages; ++k)
            model.push_back(static_cast<std::uint32_t>(k));
        auto insert_after = [&](std::size_t i) {  // i records stand before the group
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(i),
                         static_cast<std::size_t>(c.n), 0u);
        };
        if (c.step == 0) {
            insert_after(c.pages ? 1 : 0);
        } else {
            std::vector<std::uint32_t> out;
            for (int k = 1; k <= c.pages; ++k) {
                out.push_back(static_cast<std::uint32_t>(k));
                if (k % c.step == 0 || k == c.pages)
                    out.insert(out.end(), static_cast<std::size_t>(c.n), 0u);
            }
            if (c.pages == 0) out.assign(static_cast<std::size_t>(c.n), 0u);
            model = out;
        }
        std::vector<std::uint32_t> got;
        for (std::uint32_t k = 1; k <= ps->list->count; ++k) {
            std::uint32_t tag = 0xFFFFFFFF;
            ASSERT_EQ(PageStreamRead(ps, &tag, (k - 1) * 256 + 1, 1), 0);
            got.push_back(tag);
        }
        EXPECT_EQ(got, model) << c.pages << " pages, n " << c.n << ", step " << c.step;
        PageStreamClose(ps);
    }
}

// Random writes, reservations and allocations against a word model, with a
// cache small enough to evict the stream's pages, and reopening in between.
TEST(PageStream, ModelSurvivesReopen) {
    Packed p(4);
    PageStream* ps = PageStreamCreate(p.store);
    ASSERT_NE(ps, nullptr);
    // Another object of the inner level shares the cache.
    KeySet* ks = KeySetCreate(p.store, 1, 0, 0);
    ASSERT_NE(ks, nullptr);
    std::map<std::uint32_t, std::uint32_t> model;  // word position -> value
    std::uint32_t used = 0, pages = 0;
    std::mt19937 rng(2024);
    std::uint32_t entry = 0, set_entry = 0;
    for (int round = 0; round < 1500; ++round) {
        int op = static_cast<int>(rng() % 10);
        if (op < 5) {
            std::uint32_t pos = 1 + rng() % 4000;
            int n = 1 + static_cast<int>(rng() % 400);
            std::vector<std::uint32_t> w(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                w[static_cast<std::size_t>(i)] =
                    (rng() % 3 == 0) ? 0 : static_cast<std::uint32_t>(rng());
                model[pos + static_cast<std::uint32_t>(i)] = w[static_cast<std::size_t>(i)];
            }
            ASSERT_EQ(PageStreamWrite(ps, w.data(), pos, n), 0);
            pages = std::max(pages, (pos + static_cast<std::uint32_t>(n) - 2) / 256 + 1);
        } else if (op < 7) {
            int n = 1 + static_cast<int>(rng() % 300);
            std::uint32_t first = PageStreamReserveWords(ps, n);
            ASSERT_EQ(first, used + 1);
            used += static_cast<std::uint32_t>(n);
            pages = std::max(pages, (used - 1) / 256 + 1);
        } else if (op < 8) {
            int n = 1 + static_cast<int>(rng() % 256);
            std::uint32_t pos;
            std::uint8_t* w = PageStreamAllocWords(ps, n, &pos);
            ASSERT_NE(w, nullptr);
            if (used % 256 && used % 256 + static_cast<std::uint32_t>(n) > 256)
                used += 256 - used % 256;
            ASSERT_EQ(pos, used + 1);
            used += static_cast<std::uint32_t>(n);
            pages = std::max(pages, (pos - 1) / 256 + 1);
            std::uint32_t v = static_cast<std::uint32_t>(rng());
            le::Put32(w, v);
            model[pos] = v;
        } else if (op < 9) {
            std::string key = "k" + std::to_string(rng() % 100000);
            ASSERT_NE(KeySetAdd(ks, key.data(), static_cast<int>(key.size()), nullptr), 0u);
        } else {
            entry = PageStreamClose(ps);
            EXPECT_EQ(KeySetClose(ks, &set_entry), 0);
            p.Reopen();
            ps = PageStreamOpen(p.store, entry);
            ks = KeySetOpen(p.store, set_entry);
            ASSERT_TRUE(ps && ks);
        }
        ASSERT_EQ(ps->words_used, used);
        ASSERT_EQ(ps->list->count, pages) << "round " << round;
    }
    std::vector<std::uint32_t> all(pages * 256);
    ASSERT_EQ(PageStreamRead(ps, all.data(), 1, static_cast<int>(all.size())), 0);
    for (std::uint32_t w = 1; w <= all.size(); ++w) {
        auto it = model.find(w);
        ASSERT_EQ(all[w - 1], it == model.end() ? 0u : it->second) << "word " << w;
    }
    PageStreamClose(ps);
    EXPECT_EQ(KeySetClose(ks, nullptr), 0);
}

TEST(PageStream, RefusalsLeaveTheStreamAsItWas) {
    Packed p;
    PageStream* ps = PageStreamCreate(p.store);
    ASSERT_EQ(PageStreamReserveWords(ps, 300), 1u);
    std::uint32_t entry = PageStreamClose(ps);
    p.Reopen(kIfsReadOnly);
    ps = PageStreamOpen(p.store, entry);
    ASSERT_NE(ps, nullptr);
    // Growth of a read-only stream fails and words used stay as they were.
    EXPECT_EQ(PageStreamReserveWords(ps, 600), 0u);
    EXPECT_EQ(ps->words_used, 300u);
    std::uint32_t pos = 99;
    EXPECT_EQ(PageStreamAllocWords(ps, 10, &pos), nullptr);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(ps->words_used, 300u);
    std::uint32_t v = 5;
    EXPECT_EQ(PageStreamWrite(ps, &v, 1, 1), 1);
    EXPECT_EQ(PageStreamRead(ps, &v, 1, 1), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(PageStreamRead(ps, &v, 0, 1), 1);
    EXPECT_EQ(PageStreamInsertPages(ps, 1, 1), 1);
    PageStreamClose(ps);
    EXPECT_EQ(PageStreamCreate(p.store), nullptr);

    // No packed level: a single-level store, and a memory store.
    IfsConfig* single = IfsConfigNew(8, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(p.dir.File("single.ifs").c_str(), single, 0);
    EXPECT_EQ(PageStreamCreate(s), nullptr);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    s = IfsCreate(nullptr, single, 0);
    EXPECT_EQ(PageStreamCreate(s), nullptr);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(single);
}

TEST(PageStream, DamagedEntriesAreRefused) {
    Packed p;
    PageStream* ps = PageStreamCreate(p.store);
    ASSERT_EQ(PageStreamReserveWords(ps, 300), 1u);
    std::uint32_t entry = PageStreamClose(ps);
    p.Reopen(kIfsInnermost);
    std::uint8_t* e = IfsGetDirEntry(p.store, entry, 1);
    le::Put32(e, 513);  // more words than its 2 pages hold
    p.Reopen();
    EXPECT_EQ(PageStreamOpen(p.store, entry), nullptr);
    EXPECT_EQ(PageStreamOpen(p.store, 4), nullptr) << "the packed level's own page list";
    EXPECT_EQ(PageStreamOpen(p.store, 1), nullptr);
    EXPECT_EQ(PageStreamOpen(p.store, 999), nullptr);
}

TEST(PageStream, ObjectCloseByKind) {
    Packed p;
    AdbObjectClose(PageStreamCreate(p.store), 1);
    AdbObjectClose(KeySetCreate(p.store, 1, 0, 0), 0);
    for (int kind = 2; kind <= 5; ++kind)
        AdbObjectClose(RecTableCreate(p.store, 8), kind);
    AdbObjectClose(nullptr, 1);
    int dummy = 0;
    AdbObjectClose(&dummy, 6);  // unknown kinds are left alone
    AdbObjectClose(&dummy, -1);
    // What was closed went back to the store: it still closes cleanly.
    EXPECT_EQ(IfsClose(p.store, nullptr), 0);
    p.store = nullptr;
}

}  // namespace

// A page the cache had to write back earlier, and could not (the disk was
// full), is lost: the flush that follows must not report success.
TEST(PageStream, FlushReportsPagesLostWhenTheCacheWroteThemBack) {
    Packed p(4);
    PageStream* ps = PageStreamCreate(p.store);
    ASSERT_NE(ps, nullptr);
    constexpr int kPages = 40;
    ASSERT_EQ(PageStreamReserveWords(ps, 256 * kPages), 1u);
    ASSERT_EQ(PageStreamFlush(ps), 0);  // zero pages: empty records
    // From here on the store file cannot grow.
    struct stat st {};
    ASSERT_EQ(::stat(p.path.c_str(), &st), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit lim = old;
    lim.rlim_cur = static_cast<rlim_t>(st.st_size);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    // Words that do not pack: each page needs a full record, which the full
    // disk cannot hold when the cache writes the early pages back.
    std::mt19937 rng(5);
    std::vector<std::uint32_t> words(256 * kPages);
    for (auto& w : words)
        w = static_cast<std::uint32_t>(rng());
    const int wrote = PageStreamWrite(ps, words.data(), 1, static_cast<int>(words.size()));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    const int flushed = PageStreamFlush(ps);
    std::vector<std::uint32_t> back(words.size());
    const bool intact =
        PageStreamRead(ps, back.data(), 1, static_cast<int>(back.size())) == 0 && back == words;
    EXPECT_TRUE(intact || wrote != 0 || flushed != 0)
        << "words were lost, yet the write and the flush both reported success";
    PageStreamClose(ps);
    // The file could not grow: its close says so.
    EXPECT_EQ(IfsClose(p.store, nullptr), kIfsErrIo);
    p.store = nullptr;
}

// Closing a stream writes its cached pages. When the disk refuses the room
// they need, the close has no result to say so: the store must then make no
// sync point that holds the stream's words used without its pages. (A driver
// that appends each new page as made is refused at once, as a full disk does.)
TEST(PageStream, CloseThatCannotWriteItsPagesFailsTheNextSync) {
    TempDir dir;
    const std::string path = dir.File("p.ifs");
    IfsFileDriver appending = FileDriver();
    appending.Reserve = nullptr;
    IfsConfigPtr cfg(IfsConfigNew(8, 4096, 1024, appending));
    ASSERT_NE(cfg, nullptr);
    IfsStore* store = IfsCreate(path.c_str(), cfg.get(), 0);
    ASSERT_NE(store, nullptr);
    PageStream* ps = PageStreamCreate(store);
    ASSERT_NE(ps, nullptr);
    constexpr int kPages = 8;
    ASSERT_EQ(PageStreamReserveWords(ps, 256 * kPages), 1u);
    ASSERT_EQ(PageStreamFlush(ps), 0);
    ASSERT_EQ(IfsSync(store), 0);
    // Words that do not pack, held in the cache until the close.
    std::mt19937 rng(7);
    std::vector<std::uint32_t> words(256 * kPages);
    for (auto& w : words)
        w = static_cast<std::uint32_t>(rng());
    ASSERT_EQ(PageStreamWrite(ps, words.data(), 1, static_cast<int>(words.size())), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit lim = old;
    lim.rlim_cur = static_cast<rlim_t>(FileLength(path.c_str()));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    const std::uint32_t entry = PageStreamClose(ps);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_NE(entry, 0u);
    EXPECT_EQ(IfsSync(store), kIfsErrIo);
    EXPECT_EQ(IfsClose(store, nullptr), kIfsErrIo);
    // The file is at its last sync point: the stream as it was then.
    store = IfsOpen(path.c_str(), cfg.get(), 0);
    ASSERT_NE(store, nullptr);
    ps = PageStreamOpen(store, entry);
    ASSERT_NE(ps, nullptr);
    std::vector<std::uint32_t> back(words.size(), 1);
    ASSERT_EQ(PageStreamRead(ps, back.data(), 1, static_cast<int>(back.size())), 0);
    EXPECT_EQ(back, std::vector<std::uint32_t>(words.size(), 0));
    PageStreamClose(ps);
    EXPECT_EQ(IfsClose(store, nullptr), 0);
}
