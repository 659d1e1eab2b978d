#include "foundation/storage/ifs_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_journal.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/store_dump.h"
#include "foundation/tests/store_test_util.h"
#include "host/files/files.h"

namespace {

using W = std::vector<std::uint32_t>;

IfsConfig* SingleLevelConfig(int cache, int page) {
    return IfsConfigNew(cache, page, 0, FileDriver());
}

TEST(IfsStore, FreshSingleLevelStoreIsOnePage) {
    TempDir dir;
    struct Case {
        const char* what;
        int page;
        bool with_inner;
        int mode;
    };
    for (Case c : {Case{"4096 mode 2", 4096, true, 2}, Case{"1024 mode 2", 1024, true, 2},
                   Case{"4096 no inner", 4096, false, 0}, Case{"1024 no inner", 1024, false, 0}}) {
        IfsConfig* cfg = c.with_inner ? IfsConfigCreate(0, c.page) : SingleLevelConfig(50, c.page);
        ASSERT_NE(cfg, nullptr);
        std::string path = dir.File("fresh.ifs");
        IfsStore* s = IfsCreate(path.c_str(), cfg, c.mode);
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(IfsClose(s, &s), 0);
        EXPECT_EQ(s, nullptr);
        auto b = ReadAll(path);
        ASSERT_EQ(b.size(), static_cast<std::size_t>(c.page)) << c.what;
        EXPECT_EQ(Words(b, 0, 5), (W{32059, 1, 0, 0, 0})) << c.what;
        EXPECT_EQ(Words(b, 20, 5), (W{0, 20, 1, 3, 1})) << c.what;
        EXPECT_EQ(Words(b, 40, 5), (W{0, 16, 0, 0, 0})) << c.what;
        for (std::size_t i = 60; i < b.size(); ++i)
            ASSERT_EQ(b[i], 0) << c.what << " byte " << i;
        IfsConfigFree(cfg);
    }
}

TEST(IfsStore, FreshPackedStoreHasTwoLevels) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigCreate(0, 0);
    std::string path = dir.File("packed.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IfsPageSize(s), 1024);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    auto b = ReadAll(path);
    // Directory page, the page directory's data page, one slotted page.
    ASSERT_EQ(b.size(), 4096u * 3);
    EXPECT_EQ(Words(b, 0, 5), (W{32058, 3, 0, 0, 0}));
    EXPECT_EQ(Words(b, 20, 5), (W{0, 20, 1, 4, 1}));
    EXPECT_EQ(Words(b, 40, 5), (W{0, 16, 2, 1, 1}));
    EXPECT_EQ(Words(b, 60, 5), (W{0, 0, 1, 1, 1}));  // the inner level's page list
    // Page-directory entry 1 names slotted page 3, which holds one record.
    EXPECT_EQ(Words(b, 4096, 4), (W{0, 0, 1, 3}));
    EXPECT_EQ(le::GetS16(b.data() + 8192), 1);
    // The inner page 1 is compressible, so the record is shorter than 1024.
    int len = le::GetS16(b.data() + 8192 + 2) - le::GetS16(b.data() + 8192 + 4);
    EXPECT_GT(len, 0);
    EXPECT_LT(len, 1024);

    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IfsPageSize(s), 1024);
    EXPECT_EQ(s->page_count, 1u);
    EXPECT_EQ(IfsClose(s, nullptr), 0);

    // An outer level whose page list is damaged (prefix 3, or a count that
    // does not match the inner header) is refused as damaged.
    for (std::size_t offset : {std::size_t{64}, std::size_t{72}}) {
        auto bad = b;
        le::Put32(bad.data() + offset, 3);
        WriteAll(path, bad);
        cfg->error = 0;
        IfsStore* d = IfsOpen(path.c_str(), cfg, 0);
        EXPECT_EQ(d, nullptr) << offset;
        EXPECT_EQ(cfg->error, kIfsErrDamaged) << offset;
        if (d) {
            EXPECT_EQ(IfsClose(d, nullptr), 0);
        }
    }
    IfsConfigFree(cfg);
}

// A driver that forwards to the file driver and records what it is asked.
struct Event {
    char op;  // 'R' read, 'W' write, 'A' append
    std::uint32_t page;
};
std::vector<Event> g_events;
int RecRead(IfsHandle h, std::uint8_t* b, std::uint32_t n, int size) {
    g_events.push_back({'R', n});
    return FileDrvReadPage(h, b, n, size);
}
int RecAppend(IfsHandle h, const std::uint8_t* b, int size) {
    g_events.push_back({'A', 0});
    return FileDrvAppend(h, b, size);
}
int RecWrite(IfsHandle h, const std::uint8_t* b, std::uint32_t n, int size) {
    g_events.push_back({'W', n});
    return FileDrvWritePage(h, b, n, size);
}
int RecReserve(IfsHandle h, std::uint32_t first, std::uint32_t count, int size) {
    g_events.push_back({'V', first});
    return FileDrvReserve(h, first, count, size);
}
int RecTruncate(IfsHandle h, std::uint32_t pages, int size) {
    g_events.push_back({'T', pages});
    return FileDrvTruncate(h, pages, size);
}
// The file driver without reservations: each new page is appended as made.
IfsFileDriver AppendingDriver() {
    IfsFileDriver d = FileDriver();
    d.Reserve = nullptr;
    return d;
}
// Without `reserving`, new pages are appended, one event each; with it,
// they are reserved ahead and written when they leave the cache.
IfsFileDriver RecordingDriver(bool reserving = false) {
    IfsFileDriver d = reserving ? FileDriver() : AppendingDriver();
    if (reserving) {
        d.Reserve = RecReserve;
        d.Truncate = RecTruncate;
    }
    d.ReadPage = RecRead;
    d.AppendPage = RecAppend;
    d.WritePage = RecWrite;
    return d;
}

// A sync writes what changed and nothing else; a sync with nothing changed
// touches neither the file nor its journal.
int g_syncs = 0;
int RecSync(IfsHandle h) {
    ++g_syncs;
    return FileDrvSync(h);
}
int RecWriteJournal(IfsHandle j, const std::uint8_t* b, int n, std::int64_t at) {
    g_events.push_back({'J', static_cast<std::uint32_t>(at)});
    return FileDrvWriteJournal(j, b, n, at);
}

TEST(IfsStore, ASyncWritesWhatChangedAndNothingWhenNothingDid) {
    TempDir dir;
    IfsFileDriver d = RecordingDriver();
    d.Sync = RecSync;
    d.WriteJournal = RecWriteJournal;
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "single level");
        IfsConfig* cfg = IfsConfigNew(64, 1024, packed ? 256 : 0, d);
        IfsStore* s = IfsCreate(dir.File("sync.ifs").c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        RecList* l = RecListCreate(s, 0);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(RecListInsert(l, "some record", 11, nullptr), 0);
        ASSERT_EQ(IfsSync(s), 0);
        // Nothing changed: no write, no flush, no journal.
        g_events.clear();
        g_syncs = 0;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(IfsSync(s), 0);
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(g_syncs, 0);
        // Reading changes nothing either.
        ASSERT_EQ(RecListGoto(l, 100), 0);
        int len = 0;
        ASSERT_NE(RecListGet(l, &len, nullptr, 0), nullptr);
        ASSERT_EQ(IfsSync(s), 0);
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(g_syncs, 0);
        // One record replaced: its page is saved to the journal and written,
        // the journal and the file flushed, and no other page written.
        ASSERT_EQ(RecListReplace(l, "other words", 11, nullptr), 0);
        ASSERT_EQ(IfsSync(s), 0);
        int writes = 0;
        for (const Event& e : g_events) {
            EXPECT_NE(e.op, 'A');
            writes += e.op == 'W';
        }
        // The record's page (packed: the outer page that holds it packed).
        EXPECT_EQ(writes, 1);
        EXPECT_GE(g_syncs, 2);
        EXPECT_EQ(RecListClose(l, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        EXPECT_FALSE(dir.Exists("sync.ifs-journal"));
        IfsConfigFree(cfg);
    }
}

// A page kept read ahead serves the next miss of it instead of the file;
// once the page is written (here from the cache, where it already was when
// its image was kept), that image is stale and the file is read.
TEST(IfsStore, ReadAheadImageServesAMissUntilItsPageIsWritten) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(4, 1024);
    IfsStore* s = IfsCreate(dir.File("ahead.ifs").c_str(), cfg, kIfsInnermost);
    ASSERT_NE(s, nullptr);
    for (std::uint32_t n = 2; n <= 9; ++n) {
        std::uint8_t* p = IfsGetPage(s, n, 1);
        ASSERT_NE(p, nullptr);
        std::memset(p, static_cast<int>('0' + n), 1024);
    }
    ASSERT_EQ(IfsSync(s), 0);
    // Touches pages 6..9 so that no other page stays cached.
    auto evict = [&] {
        for (std::uint32_t n = 6; n <= 9; ++n)
            ASSERT_NE(IfsGetPage(s, n, 0), nullptr);
    };
    std::vector<std::uint8_t> image(1024, 'x');
    evict();
    IfsReadAheadKeep(s, 2, image.data());
    const std::uint8_t* p = IfsGetPage(s, 2, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'x');  // the image, not the file
    // Taken once: the next miss reads the file.
    evict();
    p = IfsGetPage(s, 2, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], '2');
    // Page 3 cached when its image is kept, then changed and written back.
    ASSERT_NE(IfsGetPage(s, 3, 0), nullptr);
    std::memset(image.data(), '3', image.size());
    IfsReadAheadKeep(s, 3, image.data());
    std::uint8_t* w = IfsGetPage(s, 3, 1);
    ASSERT_NE(w, nullptr);
    w[0] = 'M';
    evict();
    p = IfsGetPage(s, 3, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'M');
    IfsReadAheadForget(s);
    // Forgotten images serve nothing; a slot read into afresh serves its page.
    evict();
    p = IfsGetPage(s, 2, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], '2');
    evict();
    std::memset(IfsReadAheadSlot(s, 4), 'y', 1024);
    p = IfsGetPage(s, 4, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'y');
    IfsReadAheadForget(s);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

// Many readers or one writer, in this process as in another: while a writer
// holds the store a second writer and a reader are refused as busy; while
// readers hold it more readers are welcome and a writer is refused as busy;
// once they have closed, the writer opens.
TEST(IfsStore, ManyReadersOrOneWriter) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(16, 1024);
    const std::string path = dir.File("busy.ifs");
    IfsStore* w = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(w, nullptr);
    IfsConfig* other = SingleLevelConfig(16, 1024);
    EXPECT_EQ(IfsOpen(path.c_str(), other, 0), nullptr);
    EXPECT_EQ(other->error, kIfsErrBusy);
    ASSERT_NE(other->reason, nullptr);
    EXPECT_STREQ(other->reason, "the store is open elsewhere");
    EXPECT_STREQ(IfsErrorText(kIfsErrBusy),
                 "the store is busy, open elsewhere: try again once it is closed");
    EXPECT_EQ(IfsCreate(path.c_str(), other, 0), nullptr);
    EXPECT_EQ(other->error, kIfsErrBusy);
    other->error = 0;
    EXPECT_EQ(IfsOpen(path.c_str(), other, kIfsReadOnly), nullptr);
    EXPECT_EQ(other->error, kIfsErrBusy);
    ASSERT_NE(other->reason, nullptr);
    EXPECT_STREQ(other->reason, "the store is open for writing elsewhere");
    ASSERT_EQ(IfsClose(w, nullptr), 0);

    IfsStore* r1 = IfsOpen(path.c_str(), other, kIfsReadOnly);
    ASSERT_NE(r1, nullptr);
    IfsStore* r2 = IfsOpen(path.c_str(), cfg, kIfsReadOnly);
    ASSERT_NE(r2, nullptr);
    other->error = 0;
    EXPECT_EQ(IfsOpen(path.c_str(), other, 0), nullptr);
    EXPECT_EQ(other->error, kIfsErrBusy);
    EXPECT_EQ(IfsCreate(path.c_str(), other, 0), nullptr);
    EXPECT_EQ(other->error, kIfsErrBusy);
    EXPECT_EQ(IfsClose(r1, nullptr), 0);
    EXPECT_EQ(IfsOpen(path.c_str(), other, 0), nullptr);  // r2 is still open
    EXPECT_EQ(IfsClose(r2, nullptr), 0);
    w = IfsOpen(path.c_str(), other, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(IfsClose(w, nullptr), 0);
    IfsConfigFree(other);
    IfsConfigFree(cfg);
}

// A journal without a sound header (a torn or stale one) is no reason to
// change the store: it is removed. One of another page size cannot be rolled
// back by this configuration: the store is refused and the journal stays for
// the right one.
TEST(IfsStore, StaleAndForeignJournalsAtOpen) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(16, 1024);
    const std::string path = dir.File("j.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    RecList* l = RecListCreate(s, 0);
    ASSERT_EQ(RecListInsert(l, "kept", 4, nullptr), 0);
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    const auto file = ReadAll(path);
    WriteAll(path + "-journal", std::vector<std::uint8_t>(3000, 0x5A));
    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(dir.Exists("j.ifs-journal"));
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    EXPECT_EQ(ReadAll(path), file);

    // A sound journal made by a store of 2048-byte pages.
    IfsConfig* wide = SingleLevelConfig(16, 2048);
    const std::string other = dir.File("wide.ifs");
    IfsStore* w = IfsCreate(other.c_str(), wide, 0);
    ASSERT_NE(IfsGetPage(w, 1, 1), nullptr);  // a page of the sync point, saved when written
    for (std::uint32_t n = 2; n < 40; ++n)
        ASSERT_NE(IfsGetPage(w, n, 1), nullptr);
    ASSERT_EQ(IfsSync(w), 0);
    ASSERT_NE(IfsGetPage(w, 2, 1), nullptr);
    for (std::uint32_t n = 40; n < 60; ++n)  // pushes page 2 out of the cache
        ASSERT_NE(IfsGetPage(w, n, 1), nullptr);
    ASSERT_TRUE(dir.Exists("wide.ifs-journal"));
    const auto journal = ReadAll(other + "-journal");
    EXPECT_EQ(IfsJournalPageSize(FileDriver(), other.c_str()), 2048);
    EXPECT_EQ(IfsClose(w, nullptr), 0);
    WriteAll(path + "-journal", journal);
    cfg->error = 0;
    EXPECT_EQ(IfsOpen(path.c_str(), cfg, 0), nullptr);
    EXPECT_EQ(cfg->error, kIfsErrDamaged);
    ASSERT_NE(cfg->reason, nullptr);
    EXPECT_STREQ(cfg->reason, "its journal is of another page size");
    EXPECT_TRUE(dir.Exists("j.ifs-journal"));
    EXPECT_EQ(ReadAll(path), file);
    IfsConfigFree(wide);
    IfsConfigFree(cfg);
}

TEST(IfsStore, LeastRecentlyUsedPageIsWrittenBackBeforeReuse) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(5, 1024, 0, RecordingDriver());
    IfsConfigSetPoison(cfg, true);
    IfsStore* a = IfsCreate(dir.File("a.ifs").c_str(), cfg, 0);
    ASSERT_NE(a, nullptr);
    // Creating the store wrote page 1 (its first sync point): change it again.
    ASSERT_NE(IfsGetPage(a, 1, 1), nullptr);
    // Pages 2..5 appended and changed: with page 1 the cache is full.
    for (std::uint32_t n = 2; n <= 5; ++n) {
        std::uint8_t* p = IfsGetPage(a, n, 1);
        ASSERT_NE(p, nullptr);
        p[0] = static_cast<std::uint8_t>(n);
    }
    g_events.clear();
    ASSERT_NE(IfsGetPage(a, 6, 1), nullptr);
    // Page 1 is the least recently used: it goes back before page 6 is made.
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].op, 'W');
    EXPECT_EQ(g_events[0].page, 1u);
    EXPECT_EQ(g_events[1].op, 'A');
    g_events.clear();
    ASSERT_NE(IfsGetPage(a, 2, 0), nullptr);  // cached: no driver call
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(IfsClose(a, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(IfsStore, SharedCacheModelAcrossTwoStores) {
    TempDir dir;
    for (int cache : {kIfsMinCachePages, 5, 64}) {
        IfsConfig* cfg = IfsConfigNew(cache, 1024, 0, RecordingDriver());
        IfsConfigSetPoison(cfg, true);
        std::string pa = dir.File("a.ifs"), pb = dir.File("b.ifs");
        IfsStore* st[2] = {IfsCreate(pa.c_str(), cfg, 0), IfsCreate(pb.c_str(), cfg, 0)};
        ASSERT_NE(st[0], nullptr);
        ASSERT_NE(st[1], nullptr);
        // Model: page bytes 100..107 of pages 2.. of each store.
        std::map<std::uint32_t, std::uint64_t> model[2];
        std::mt19937 rng(cache);
        for (int step = 0; step < 4000; ++step) {
            int k = static_cast<int>(rng() % 2);
            IfsStore* s = st[k];
            std::uint32_t n = 2 + static_cast<std::uint32_t>(rng() % (s->page_count));
            bool write = rng() % 2;
            std::uint8_t* p = IfsGetPage(s, n, write);
            ASSERT_NE(p, nullptr);
            std::uint64_t have;
            std::memcpy(&have, p + 100, 8);
            ASSERT_EQ(have, model[k].count(n) ? model[k][n] : 0u) << "page " << n;
            if (write) {
                std::uint64_t v = (static_cast<std::uint64_t>(rng()) << 32) | rng();
                std::memcpy(p + 100, &v, 8);
                model[k][n] = v;
            }
            ASSERT_TRUE(IfsCacheConsistent(cfg)) << "step " << step;
        }
        std::uint32_t counts[2] = {st[0]->page_count, st[1]->page_count};
        EXPECT_EQ(IfsClose(st[0], nullptr), 0);
        // The closed store's entries stay on the chain, owned by none.
        EXPECT_TRUE(IfsCacheConsistent(cfg));
        EXPECT_EQ(IfsClose(st[1], nullptr), 0);
        EXPECT_TRUE(IfsCacheConsistent(cfg));
        st[0] = IfsOpen(pa.c_str(), cfg, 0);
        st[1] = IfsOpen(pb.c_str(), cfg, 0);
        for (int k = 0; k < 2; ++k) {
            ASSERT_NE(st[k], nullptr);
            ASSERT_EQ(st[k]->page_count, counts[k]);
            for (std::uint32_t n = 2; n <= counts[k]; ++n) {
                std::uint8_t* p = IfsGetPage(st[k], n, 0);
                ASSERT_NE(p, nullptr);
                std::uint64_t have;
                std::memcpy(&have, p + 100, 8);
                ASSERT_EQ(have, model[k].count(n) ? model[k][n] : 0u);
            }
            EXPECT_EQ(IfsClose(st[k], nullptr), 0);
        }
        IfsConfigFree(cfg);
    }
}

// A new store with its pages first..last changed in turn (appended where
// new); nullptr when a page cannot be had.
IfsStorePtr StoreWithChangedPages(IfsConfig* cfg, const std::string& path, std::uint32_t first,
                                  std::uint32_t last) {
    IfsStorePtr s(IfsCreate(path.c_str(), cfg, 0));
    for (std::uint32_t n = first; s && n <= last; ++n)
        if (!IfsGetPage(s.get(), n, 1)) s.reset();
    return s;
}

TEST(IfsStore, CacheCheckFindsABrokenUseChain) {
    TempDir dir;
    // Half full, so that the page index has room for a stray entry.
    IfsConfigPtr cfg(IfsConfigNew(16, 1024, 0, FileDriver()));
    IfsStorePtr s = StoreWithChangedPages(cfg.get(), dir.File("a.ifs"), 2, 8);
    ASSERT_NE(s, nullptr);
    IfsPageDone(s.get(), 2);  // an old part, behind the pages in use
    IfsPageDone(s.get(), 3);
    IfsConfig* c = cfg.get();
    ASSERT_TRUE(IfsCacheConsistent(c));
    ASSERT_EQ(c->in_use, 8);
    const int mid = c->entries[c->mru].older;
    // Each damage is undone before the next.
    struct Case {
        const char* what;
        void (*damage)(IfsConfig* c, int mid);
    };
    const Case cases[] = {
        {"a link not matched back",
         [](IfsConfig* c, int mid) { c->entries[mid].newer = c->entries[mid].older; }},
        {"a loop", [](IfsConfig* c, int mid) { c->entries[c->lru].older = mid; }},
        {"an entry left out", [](IfsConfig* c, int) { c->mru = c->entries[c->mru].older; }},
        {"a tail that is not the oldest", [](IfsConfig* c, int mid) { c->lru = mid; }},
        {"an entry out of range", [](IfsConfig* c, int mid) { c->entries[mid].older = 99; }},
        {"a page its level does not index",
         [](IfsConfig* c, int mid) { c->entries[mid].page = 77; }},
        {"an index entry off the chain",
         [](IfsConfig* c, int mid) { c->entries[mid].owner->page_index.Insert(500, mid); }},
        {"a free entry among pages in use",
         [](IfsConfig* c, int mid) {
             c->entries[mid].owner->page_index.Remove(c->entries[mid].page);
             c->entries[mid].owner = nullptr;
         }},
        {"an old page among young ones",
         [](IfsConfig* c, int mid) { c->entries[mid].part = IfsChainPart::kOld; }},
        {"a young page behind old ones",
         [](IfsConfig* c, int) { c->entries[c->lru].part = IfsChainPart::kYoung; }},
        {"an old part not entered at its head",
         [](IfsConfig* c, int) { c->old_head = c->entries[c->old_head].older; }},
        {"an old part counted wrong", [](IfsConfig* c, int) { ++c->old_count; }},
    };
    ASSERT_EQ(c->entries[mid].part, IfsChainPart::kYoung);
    ASSERT_GE(c->old_count, 2);
    for (const Case& k : cases) {
        const std::vector<IfsCacheEntry> entries = c->entries;
        const int mru = c->mru, lru = c->lru, old_head = c->old_head, old_count = c->old_count;
        IfsStore* level = c->entries[mid].owner;
        const std::uint32_t page = c->entries[mid].page;
        k.damage(c, mid);
        EXPECT_FALSE(IfsCacheConsistent(c)) << k.what;
        level->page_index.Remove(500);
        c->entries = entries;
        c->mru = mru;
        c->lru = lru;
        c->old_head = old_head;
        c->old_count = old_count;
        if (level->page_index.Find(page) == 0) level->page_index.Insert(page, mid);
        ASSERT_EQ(level->page_index.Find(page), mid) << k.what;
        ASSERT_TRUE(IfsCacheConsistent(c)) << k.what;
    }
}

// Pages read once (a scan, the cold end of a lookup's path) give up one
// another and leave the pages used again in the cache; a page used a second
// time while it still waits among them stays as well, and so does a page
// changed, which would cost a write to give up.
TEST(IfsStore, PagesReadOnceLeaveBeforePagesUsedAgain) {
    TempDir dir;
    const std::string path = dir.File("scan.ifs");
    IfsConfigPtr cfg(IfsConfigNew(32, 1024, 0, FileDriver()));
    {
        IfsStorePtr s = StoreWithChangedPages(cfg.get(), path, 2, 200);
        ASSERT_NE(s, nullptr);
    }
    IfsStorePtr s(IfsOpen(path.c_str(), cfg.get(), 0));
    ASSERT_NE(s, nullptr);
    // Used twice, not twice in a row: that is one use.
    for (int use = 0; use < 2; ++use) {
        for (std::uint32_t n = 2; n <= 9; ++n) {
            ASSERT_NE(IfsGetPage(s.get(), n, 0), nullptr) << n;
            ASSERT_NE(IfsGetPage(s.get(), n, 1), nullptr) << n;
        }
    }
    for (std::uint32_t n = 20; n <= 200; ++n) {
        ASSERT_NE(IfsGetPage(s.get(), n, 0), nullptr) << n;
        if (n == 150) {
            ASSERT_NE(IfsGetPage(s.get(), 149, 0), nullptr);
        }
        if (n == 120) {
            ASSERT_NE(IfsGetPage(s.get(), 120, 1), nullptr);
        }
    }
    for (std::uint32_t n = 2; n <= 9; ++n)
        EXPECT_TRUE(IfsPageCached(s.get(), n)) << n;
    EXPECT_TRUE(IfsPageCached(s.get(), 149));
    EXPECT_TRUE(IfsPageCached(s.get(), 120));
    EXPECT_FALSE(IfsPageCached(s.get(), 100));
    EXPECT_TRUE(IfsCacheConsistent(cfg.get()));
}

// A page that appends left full is given up first; the entries of a closed
// store are taken before any page in use is written back.
TEST(IfsStore, FilledPagesAndClosedStoresEntriesGoFirst) {
    TempDir dir;
    IfsConfigPtr cfg(IfsConfigNew(6, 1024, 0, RecordingDriver()));
    {
        // Store k's pages 1..3 changed, then store t's pages 1..3 fill the
        // cache; t closes, and k is done with its page 3. Three new pages of
        // k take t's entries: nothing of k is written, though its page 1 is
        // the least recently used. The next new page gives up page 3.
        IfsStorePtr k = StoreWithChangedPages(cfg.get(), dir.File("k.ifs"), 1, 3);
        ASSERT_NE(k, nullptr);
        IfsStorePtr t = StoreWithChangedPages(cfg.get(), dir.File("t.ifs"), 2, 3);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(IfsClose(t.release(), nullptr), 0);
        EXPECT_TRUE(IfsCacheConsistent(cfg.get()));
        IfsPageDone(k.get(), 3);
        EXPECT_TRUE(IfsCacheConsistent(cfg.get()));
        g_events.clear();
        for (std::uint32_t n = 4; n <= 6; ++n)
            ASSERT_NE(IfsGetPage(k.get(), n, 1), nullptr);
        EXPECT_TRUE(IfsCacheConsistent(cfg.get()));
        ASSERT_EQ(g_events.size(), 3u);
        for (const Event& e : g_events)
            EXPECT_EQ(e.op, 'A') << "page " << e.page;
        g_events.clear();
        ASSERT_NE(IfsGetPage(k.get(), 7, 1), nullptr);
        ASSERT_EQ(g_events.size(), 2u);
        EXPECT_EQ(g_events[0].op, 'W');
        EXPECT_EQ(g_events[0].page, 3u);
        ASSERT_EQ(IfsClose(k.release(), nullptr), 0);
    }
    // Pages 2..6 changed in turn fill the cache with page 1; page 5 is done
    // with, so it goes back first, before page 1, the least recently used.
    IfsStorePtr s = StoreWithChangedPages(cfg.get(), dir.File("c.ifs"), 1, 6);
    ASSERT_NE(s, nullptr);
    IfsPageDone(s.get(), 5);
    EXPECT_TRUE(IfsCacheConsistent(cfg.get()));
    g_events.clear();
    ASSERT_NE(IfsGetPage(s.get(), 7, 1), nullptr);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].op, 'W');
    EXPECT_EQ(g_events[0].page, 5u);
    EXPECT_EQ(g_events[1].op, 'A');
}

TEST(IfsStore, PackedLevelStoresZeroPackedAndRawPages) {
    TempDir dir;
    std::string path = dir.File("p.ifs");
    IfsConfig* cfg = IfsConfigCreate(8, 4096);
    IfsConfigSetPoison(cfg, true);
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    std::mt19937 rng(5);
    std::vector<std::uint8_t> pages[3];
    pages[0].assign(1024, 0);
    pages[1].assign(1024, 0);
    for (int i = 0; i < 1024; ++i)
        pages[1][i] = static_cast<std::uint8_t>("abcd"[i % 4]);
    pages[2].resize(1024);
    for (auto& b : pages[2])
        b = static_cast<std::uint8_t>(rng());
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* p = IfsGetPage(s, 2 + i, 1);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, pages[i].data(), 1024);
    }
    ASSERT_EQ(IfsClose(s, nullptr), 0);

    // Look at the outer level alone: list 4 holds the inner pages.
    IfsConfig* outer_cfg = SingleLevelConfig(8, 4096);
    IfsStore* outer = IfsOpen(path.c_str(), outer_cfg, 0);
    ASSERT_NE(outer, nullptr);
    RecList* l = RecListOpen(outer, 4);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 4u);
    std::vector<int> lengths;
    for (std::uint32_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(RecListGoto(l, k), 0);
        int len = -1;
        ASSERT_NE(RecListGet(l, &len, nullptr, 0), nullptr);
        lengths.push_back(len);
    }
    EXPECT_EQ(lengths[1], 0);
    EXPECT_GT(lengths[2], 0);
    EXPECT_LT(lengths[2], 1024);
    EXPECT_EQ(lengths[3], 1024);
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    EXPECT_EQ(IfsClose(outer, nullptr), 0);
    IfsConfigFree(outer_cfg);

    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* p = IfsGetPage(s, 2 + i, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + 1024), pages[i]) << i;
    }
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(IfsStore, AppendAndReadBytesAcrossPages) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(8, 1024);
    std::string path = dir.File("bytes.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    std::vector<std::uint8_t> data(2500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(IfsAppendBytes(s, data.data(), 0), 0u);
    std::uint32_t off = IfsAppendBytes(s, data.data(), 2500);
    EXPECT_EQ(off, 1024u);
    EXPECT_EQ(s->page_count, 4u);
    std::uint32_t off2 = IfsAppendBytes(s, "hello", 5);
    EXPECT_EQ(off2, 4u * 1024);
    ASSERT_EQ(IfsClose(s, nullptr), 0);

    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    std::vector<std::uint8_t> back(2500);
    EXPECT_EQ(IfsReadBytes(s, back.data(), off, 2500), 1024u + 2500u);
    EXPECT_EQ(back, data);
    char five[5];
    EXPECT_EQ(IfsReadBytes(s, five, off2, 5), off2 + 8);
    EXPECT_EQ(std::string(five, 5), "hello");
    // A read that ends at a page end gives the next page's offset.
    EXPECT_EQ(IfsReadBytes(s, back.data(), 1024, 1024), 2048u);
    // The zero fill behind the data, and reads past the end.
    std::uint8_t tail[4];
    EXPECT_EQ(IfsReadBytes(s, tail, 1024 + 2500, 4), 1024u + 2504u);
    EXPECT_EQ(tail[0] | tail[1] | tail[2] | tail[3], 0);
    EXPECT_EQ(IfsReadBytes(s, tail, 5 * 1024 - 2, 4), 0u);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(IfsStore, DamagedFilesAreRefused) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(8, 1024);
    std::string path = dir.File("d.ifs");
    auto good = OneRecordStore(path, cfg);
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        bool truncate;
    };
    for (Case c : {Case{"bad magic", 0, 12345, false}, Case{"page count too high", 4, 9, false},
                   Case{"page count zero", 4, 0, false}, Case{"free page past end", 8, 50, false},
                   Case{"free page is the directory page", 8, 1, false},
                   Case{"directory count huge", 32, 100000, false},
                   Case{"directory span zero", 36, 0, false},
                   Case{"directory span not a level", 36, 7, false},
                   Case{"directory root past end", 28, 77, false},
                   Case{"page directory span zero", 56, 0, false}, Case{"truncated", 0, 0, true}}) {
        auto bad = good;
        if (c.truncate)
            bad.resize(bad.size() - 100);
        else
            le::Put32(bad.data() + c.offset, c.value);
        WriteAll(path, bad);
        cfg->error = 0;
        IfsStore* d = IfsOpen(path.c_str(), cfg, 0);
        EXPECT_EQ(d, nullptr) << c.what;
        EXPECT_EQ(cfg->error, kIfsErrDamaged) << c.what;
        if (d) {
            EXPECT_EQ(IfsClose(d, nullptr), 0);
        }
    }
    EXPECT_EQ(IfsOpen(dir.File("missing.ifs").c_str(), cfg, 0), nullptr);
    IfsConfigFree(cfg);
}

// A file of no whole page is damaged, not a failed read: empty, or cut
// short of its first page, whether opened for writing or read-only.
TEST(IfsStore, AnEmptyOrShortFileIsDamagedNotAFailedRead) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(8, 1024);
    const std::string path = dir.File("empty.ifs");
    for (std::size_t size : {0, 100, 1023}) {
        WriteAll(path, std::vector<std::uint8_t>(size, 0));
        for (int mode : {0, kIfsReadOnly}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, mode " + std::to_string(mode));
            cfg->error = 0;
            EXPECT_EQ(IfsOpen(path.c_str(), cfg, mode), nullptr);
            EXPECT_EQ(cfg->error, kIfsErrDamaged);
            ASSERT_NE(cfg->reason, nullptr);
            EXPECT_STREQ(cfg->reason, size == 0 ? "it is empty: a store has at least one page"
                                                : "its length is no whole number of pages");
            EXPECT_EQ(ReadAll(path).size(), size);
        }
    }
    IfsConfigFree(cfg);
}

// A packed store opened with another inner page size than it was made with
// is refused as such (damaged, "wrong inner page size"), not as a failed
// read; with its own it opens.
TEST(IfsStore, AWrongInnerPageSizeIsSaidSo) {
    TempDir dir;
    const std::string path = dir.File("inner.ifs");
    for (int made : {512, 1024, 1000}) {
        SCOPED_TRACE("made with inner pages of " + std::to_string(made));
        IfsConfig* own = IfsConfigNew(16, 4096, made, FileDriver());
        ASSERT_NE(own, nullptr);
        ASSERT_FALSE(OneRecordStore(path, own).empty());
        for (int other : {256, 512, 1024, 2000}) {
            if (other == made) continue;
            IfsConfig* cfg = IfsConfigNew(16, 4096, other, FileDriver());
            ASSERT_NE(cfg, nullptr);
            for (int mode : {0, kIfsReadOnly}) {
                cfg->error = 0;
                EXPECT_EQ(IfsOpen(path.c_str(), cfg, mode), nullptr) << other;
                EXPECT_EQ(cfg->error, kIfsErrDamaged) << other;
                ASSERT_NE(cfg->reason, nullptr);
                EXPECT_NE(std::string(cfg->reason).find("wrong inner page size"), std::string::npos)
                    << cfg->reason;
            }
            IfsConfigFree(cfg);
        }
        IfsStore* s = IfsOpen(path.c_str(), own, kIfsReadOnly);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(IfsPageSize(s), made);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(own);
    }
}

// Making a store flushes its folder, so that the new file's name, and with
// it the first sync point, stays across a crash of the machine.
TEST(IfsStore, MakingAStoreFlushesItsFolder) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(8, 1024);
    const std::uint64_t before = FileDirectoryFlushCount();
    IfsStore* s = IfsCreate(dir.File("new.ifs").c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(FileDirectoryFlushCount(), before);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

// A journal is checked whole against the store before anything changes: one
// whose checksums hold but whose contents cannot be this store's (a sync
// point of no pages or of more than the file has, a page past its sync
// point, a sync point whose header counts other pages) leaves the file
// byte for byte as it was, and the store is refused as damaged, for a
// writer and a reader alike. The journal as the writer left it rolls back.
class CraftedJournal {
  public:
    explicit CraftedJournal(std::vector<std::uint8_t> bytes, int page)
        : b_(std::move(bytes)), P_(static_cast<std::size_t>(page)) {}
    std::uint32_t Word(std::size_t at) const { return le::Get32(b_.data() + at); }
    void SetWord(std::size_t at, std::uint32_t v) { le::Put32(b_.data() + at, v); }
    std::uint32_t Nonce() const { return Word(12); }
    // Header word 2 (the sync point's page count), resealed.
    void SetPages(std::uint32_t pages) {
        SetWord(8, pages);
        SetWord(16, IfsJournalChecksum(Nonce(), b_.data(), 16));
    }
    // The first block's descriptor (journal page 2).
    std::size_t Descriptor() const { return P_; }
    std::uint32_t Count() const { return Word(Descriptor() + 8); }
    std::uint32_t PageOf(std::uint32_t i) const { return Word(Descriptor() + 16 + 8 * i); }
    // Renames image i of the first block as page n, resealing its checksum
    // and the descriptor's.
    void SetPageOf(std::uint32_t i, std::uint32_t n) {
        const std::size_t d = Descriptor();
        SetWord(d + 16 + 8 * i, n);
        const std::uint8_t* image = b_.data() + d + P_ * (1 + i);
        SetWord(d + 20 + 8 * i, IfsJournalChecksum(Nonce() ^ (n * 0x9E3779B1u), image, P_));
        SetWord(d + 12, 0);
        SetWord(d + 12, IfsJournalChecksum(Nonce(), b_.data() + d, 16 + 8 * Count()));
    }
    const std::vector<std::uint8_t>& bytes() const { return b_; }

  private:
    std::vector<std::uint8_t> b_;
    std::size_t P_;
};

TEST(IfsStore, AJournalThatDoesNotFitTheStoreChangesNothing) {
    TempDir dir;
    constexpr int P = 1024;
    IfsConfig* cfg = SingleLevelConfig(16, P);
    const std::string path = dir.File("j.ifs");
    const std::string journal = path + "-journal";
    // A sync point of 40 pages; then pages 1 and 2 change and go back to
    // the file (saved first), and the store grows to 60 pages.
    IfsStore* w = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(w, nullptr);
    for (std::uint32_t n = 2; n <= 40; ++n) {
        std::uint8_t* p = IfsGetPage(w, n, 1);
        ASSERT_NE(p, nullptr);
        std::memset(p, static_cast<int>(n), P);
    }
    ASSERT_EQ(IfsSync(w), 0);
    const std::vector<std::uint8_t> synced = ReadAll(path);
    ASSERT_EQ(synced.size(), 40u * P);
    for (std::uint32_t n : {1u, 2u}) {
        std::uint8_t* p = IfsGetPage(w, n, 1);
        ASSERT_NE(p, nullptr);
        p[P - 1] = 0xEE;
    }
    for (std::uint32_t n = 41; n <= 60; ++n)  // pushes pages 1 and 2 out of the cache
        ASSERT_NE(IfsGetPage(w, n, 1), nullptr);
    const std::vector<std::uint8_t> file = ReadAll(path);
    const CraftedJournal sound(ReadAll(journal), P);
    ASSERT_EQ(sound.Word(8), 40u);
    ASSERT_GE(sound.Count(), 2u);
    ASSERT_NE(file, synced);
    ASSERT_GT(file.size(), synced.size());
    EXPECT_EQ(IfsClose(w, nullptr), 0);

    struct Case {
        const char* what;
        std::function<void(CraftedJournal*)> craft;
        const char* reason;
    };
    const Case cases[] = {
        {"a sync point of no pages", [](CraftedJournal* j) { j->SetPages(0); },
         "its journal names a sync point of no pages"},
        {"a sync point past the file's end, a page far out",
         [](CraftedJournal* j) {
             j->SetPages(0xFFFFFFF0u);
             j->SetPageOf(0, 0xFFFFFF00u);
         },
         "its journal names more pages than the file has"},
        {"a sync point a little past the file's end",
         [&](CraftedJournal* j) {
             j->SetPages(static_cast<std::uint32_t>(file.size() / P) + 5);
             j->SetPageOf(0, static_cast<std::uint32_t>(file.size() / P) + 3);
         },
         "its journal names more pages than the file has"},
        {"a page past the sync point", [](CraftedJournal* j) { j->SetPageOf(1, 45); },
         "its journal names a page its last sync point does not have"},
        {"page 0", [](CraftedJournal* j) { j->SetPageOf(0, 0); },
         "its journal names a page its last sync point does not have"},
        {"a sync point of fewer pages than its header counts",
         [](CraftedJournal* j) { j->SetPages(30); },
         "its journal does not fit the file: the header at its sync point differs"},
    };
    for (const Case& c : cases) {
        for (int mode : {0, kIfsReadOnly}) {
            SCOPED_TRACE(std::string(c.what) + (mode ? ", read-only" : ", for writing"));
            CraftedJournal j = sound;
            c.craft(&j);
            WriteAll(path, file);
            WriteAll(journal, j.bytes());
            cfg->error = 0;
            IfsStore* s = IfsOpen(path.c_str(), cfg, mode);
            EXPECT_EQ(s, nullptr);
            if (s) {
                EXPECT_EQ(IfsClose(s, nullptr), 0);
            }
            EXPECT_EQ(cfg->error, kIfsErrDamaged);
            ASSERT_NE(cfg->reason, nullptr);
            EXPECT_STREQ(cfg->reason, c.reason);
            // The size first: a file grown sparse to terabytes is not read.
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            ASSERT_EQ(static_cast<std::size_t>(st.st_size), file.size());
            EXPECT_TRUE(ReadAll(path) == file) << "the file changed";
            EXPECT_EQ(ReadAll(journal), j.bytes());
        }
    }
    // The journal as it was: back to the sync point.
    WriteAll(path, file);
    WriteAll(journal, sound.bytes());
    IfsStore* s = IfsOpen(path.c_str(), cfg, kIfsReadOnly);
    ASSERT_NE(s, nullptr) << cfg->reason;
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    EXPECT_TRUE(ReadAll(path) == synced);
    EXPECT_FALSE(dir.Exists("j.ifs-journal"));
    IfsConfigFree(cfg);
}

// A directory claiming far more entries than the file's pages can hold (its
// index root names itself at every level, so each entry reads) is refused:
// directories only grow by appending, one page at a time, and a walk over
// every entry (a dump) would otherwise go on for hundreds of millions.
TEST(IfsStore, DirectoryCountBeyondThePagesIsRefused) {
    TempDir dir;
    const int P = 1024;
    std::vector<std::uint8_t> file(2 * P, 0);
    std::uint8_t* p = file.data();
    for (std::uint32_t w : {kIfsMagicData, 2u, 0u, 0u, 0u, 0u, 20u, 2u, 1u << 28, 3342336u}) {
        le::Put32(p, w);
        p += 4;
    }
    std::uint8_t* root = file.data() + P;
    le::Put32(root, 2);            // every index level's first slot: page 2 again
    le::Put32(root + 40 + 4, 16);  // entry 3 as the data page holds it
    std::string path = dir.File("wide.ifs");
    WriteAll(path, file);
    IfsConfig* cfg = SingleLevelConfig(8, P);
    cfg->error = 0;
    IfsStore* s = IfsOpen(path.c_str(), cfg, kIfsReadOnly);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(cfg->error, kIfsErrDamaged);
    if (s) {
        EXPECT_EQ(IfsClose(s, nullptr), 0);
    }
    IfsConfigFree(cfg);
}

// A free-page chain that leads to page 1 (damage deeper in the file) stops
// allocation with error 7: page 1 is never handed out and wiped, so every
// object of the directory stays. (Page 1's first word is the magic number,
// which only a store of more than 32059 pages would take for a page number,
// so the link is refused before it is followed.)
TEST(IfsStore, FreeChainLeadingToTheDirectoryPageIsRefused) {
    TempDir dir;
    const int P = 1024;
    IfsConfig* cfg = SingleLevelConfig(8, P);
    std::string path = dir.File("chain.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    RecList* keep = RecListCreate(s, 0);
    ASSERT_EQ(RecListInsert(keep, "kept", 4, nullptr), 0);
    std::uint32_t keep_entry;
    EXPECT_EQ(RecListClose(keep, &keep_entry), 0);
    RecList* gone = RecListCreate(s, 0);
    std::string big(600, 'g');
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(RecListInsert(gone, big.data(), 600, nullptr), 0);
    while (gone->count)
        ASSERT_EQ(RecListDelete(gone), 0);
    EXPECT_EQ(RecListClose(gone, nullptr), 0);
    const std::uint32_t head = s->free_page;
    ASSERT_GT(head, 1u);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    // The head free page's link now names page 1.
    auto bytes = ReadAll(path);
    le::Put32(bytes.data() + static_cast<std::size_t>(head - 1) * P, 1);
    WriteAll(path, bytes);

    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    std::uint32_t n = 0;
    cfg->error = 0;
    EXPECT_EQ(IfsAllocPage(s, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(cfg->error, kIfsErrDamaged);
    EXPECT_EQ(le::Get32(IfsGetPage(s, 1, 0)), kIfsMagicData);
    RecList* l = RecListOpen(s, keep_entry);
    ASSERT_NE(l, nullptr);
    int len = 0;
    const std::uint8_t* d = RecListGet(l, &len, nullptr, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), len), "kept");
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(IfsStore, DirectoryGrowsPastItsFirstPage) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(kIfsMinCachePages, 1024);
    IfsConfigSetPoison(cfg, true);
    std::string path = dir.File("many.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    // 1024-byte pages hold 51 directory entries; 300 lists need an index page.
    std::vector<std::uint32_t> entries;
    for (int i = 0; i < 300; ++i) {
        RecList* l = RecListCreate(s, 0);
        ASSERT_NE(l, nullptr);
        std::string d = "list " + std::to_string(i);
        ASSERT_EQ(RecListInsert(l, d.data(), static_cast<int>(d.size()), nullptr), 0);
        std::uint32_t e;
        EXPECT_EQ(RecListClose(l, &e), 0);
        entries.push_back(e);
    }
    EXPECT_NE(s->list_dir.root, 1u);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IfsDirCount(s), 303u);
    for (int i = 0; i < 300; ++i) {
        RecList* l = RecListOpen(s, entries[i]);
        ASSERT_NE(l, nullptr);
        int len;
        std::uint8_t* p = RecListGet(l, &len, nullptr, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(p), len), "list " + std::to_string(i));
        EXPECT_EQ(RecListClose(l, nullptr), 0);
    }
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(IfsStore, ReadOnlyStoreRefusesWrites) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(8, 1024);
    std::string path = dir.File("ro.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    auto before = ReadAll(path);
    s = IfsOpen(path.c_str(), cfg, kIfsReadOnly);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(IfsGetPage(s, 1, 0), nullptr);
    EXPECT_EQ(IfsGetPage(s, 1, 1), nullptr);
    EXPECT_EQ(IfsGetPage(s, 2, 0), nullptr);  // would append
    EXPECT_EQ(RecListCreate(s, 0), nullptr);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    EXPECT_EQ(ReadAll(path), before);
    IfsConfigFree(cfg);
}

TEST(IfsStore, PageNumbersPastTheEndAreRefused) {
    IfsConfig* cfg = SingleLevelConfig(8, 1024);
    for (IfsStore* s : {IfsCreate(nullptr, cfg, 0)}) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(IfsGetPage(s, 0, 0), nullptr);
        EXPECT_EQ(IfsGetPage(s, 3, 1), nullptr);  // would leave a hole
        EXPECT_NE(IfsGetPage(s, 2, 1), nullptr);
        EXPECT_EQ(s->page_count, 2u);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
    }
    EXPECT_EQ(IfsConfigCreate(40000, 4096), nullptr);  // page index is 16-bit
    EXPECT_EQ(IfsConfigCreate(0, 65536), nullptr);     // slotted pages are 16-bit
    IfsConfigFree(cfg);
}

// An inner page that does not pack is kept raw in one record of an outer
// slotted page, which holds at most the page size less 6 bytes. Larger inner
// pages are refused when the configuration is made; the largest accepted one
// keeps random (unpackable) pages across close and open.
TEST(IfsStore, InnerPageThatCannotFitAnOuterRecordIsRefused) {
    TempDir dir;
    for (int outer_size : {1024, 4096}) {
        SCOPED_TRACE(outer_size);
        const int largest = outer_size - 6;
        EXPECT_EQ(IfsConfigNew(16, outer_size, largest + 1, FileDriver()), nullptr);
        EXPECT_EQ(IfsConfigNew(16, outer_size, outer_size, FileDriver()), nullptr);
        IfsConfig* cfg = IfsConfigNew(16, outer_size, largest, FileDriver());
        ASSERT_NE(cfg, nullptr);
        IfsConfigSetPoison(cfg, true);
        std::string path = dir.File("raw" + std::to_string(outer_size) + ".ifs");
        IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(IfsPageSize(s), largest);
        std::mt19937 rng(static_cast<unsigned>(outer_size));
        std::vector<std::vector<std::uint8_t>> pages(3, std::vector<std::uint8_t>(largest));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            for (auto& b : pages[i])
                b = static_cast<std::uint8_t>(rng());
            std::uint8_t* p = IfsGetPage(s, static_cast<std::uint32_t>(2 + i), 1);
            ASSERT_NE(p, nullptr);
            std::memcpy(p, pages[i].data(), pages[i].size());
        }
        ASSERT_EQ(IfsClose(s, nullptr), 0);

        // The outer level holds each of them as a full-size raw record.
        IfsConfig* outer_cfg = SingleLevelConfig(16, outer_size);
        IfsStore* outer = IfsOpen(path.c_str(), outer_cfg, 0);
        ASSERT_NE(outer, nullptr);
        RecList* l = RecListOpen(outer, 4);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->count, 4u);
        for (std::uint32_t k = 2; k <= 4; ++k) {
            EXPECT_EQ(RecListGoto(l, k), 0);
            int len = -1;
            const std::uint8_t* rec = RecListGet(l, &len, nullptr, 0);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(len, largest);
            EXPECT_EQ(std::vector<std::uint8_t>(rec, rec + len), pages[k - 2]);
        }
        EXPECT_EQ(RecListClose(l, nullptr), 0);
        EXPECT_EQ(IfsClose(outer, nullptr), 0);
        IfsConfigFree(outer_cfg);

        s = IfsOpen(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::uint8_t* p = IfsGetPage(s, static_cast<std::uint32_t>(2 + i), 0);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + largest), pages[i]) << i;
        }
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
    }
}

// Every inner page size a configuration accepts keeps every kind of page
// across close and open: zero, random letters (which pack well until the
// coder's dictionary fills, past 8 KB), runs, bytes that do not pack, and
// sorted keys. Each size is tried with the tightest outer page and with one
// four times larger.
TEST(IfsStore, EveryInnerPageSizeKeepsEveryKindOfPage) {
    TempDir dir;
    std::vector<int> inner_sizes = {64,   65,   100,  255,   256,   1000,  1018,  1024,
                                    4090, 8192, 8193, 12000, 16383, 20000, 24000, 32761};
    if (const char* env = std::getenv("PEL_STORE_ROUNDS")) {
        const int step = std::max(1, std::atoi(env));
        inner_sizes.clear();
        for (int n = 64; n <= 32761; n += step)
            inner_sizes.push_back(n);
    }
    std::mt19937 rng(13);
    for (int inner : inner_sizes) {
        for (int outer : {inner + 6, 4 * inner}) {
            if (outer > 32767) continue;
            SCOPED_TRACE(std::to_string(inner) + " in " + std::to_string(outer));
            IfsConfig* cfg = IfsConfigNew(8, outer, inner, FileDriver());
            ASSERT_NE(cfg, nullptr);
            std::string path = dir.File("inner.ifs");
            IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
            ASSERT_NE(s, nullptr);
            std::vector<std::vector<std::uint8_t>> pages(5, std::vector<std::uint8_t>(inner));
            for (auto& b : pages[1])
                b = static_cast<std::uint8_t>('a' + rng() % 26);
            for (std::size_t i = 0; i < pages[2].size();) {
                const std::size_t run = 1 + rng() % 200;
                const auto v = static_cast<std::uint8_t>(rng() % 4);
                for (std::size_t j = 0; j < run && i < pages[2].size(); ++j)
                    pages[2][i++] = v;
            }
            for (auto& b : pages[3])
                b = static_cast<std::uint8_t>(rng());
            std::string keys;
            for (unsigned k = 0; keys.size() < pages[4].size(); ++k)
                keys += "key" + std::to_string(100000 + k * 3) + ";";
            std::copy(keys.begin(), keys.begin() + inner, pages[4].begin());
            for (std::size_t i = 0; i < pages.size(); ++i) {
                std::uint8_t* p = IfsGetPage(s, static_cast<std::uint32_t>(2 + i), 1);
                ASSERT_NE(p, nullptr);
                std::memcpy(p, pages[i].data(), pages[i].size());
            }
            ASSERT_EQ(IfsClose(s, nullptr), 0);
            cfg->error = 0;
            s = IfsOpen(path.c_str(), cfg, 0);
            ASSERT_NE(s, nullptr) << "error " << cfg->error;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const std::uint8_t* p = IfsGetPage(s, static_cast<std::uint32_t>(2 + i), 0);
                ASSERT_NE(p, nullptr) << "page kind " << i << ", error " << cfg->error;
                ASSERT_EQ(std::vector<std::uint8_t>(p, p + inner), pages[i]) << "page kind " << i;
            }
            EXPECT_EQ(IfsClose(s, nullptr), 0);
            IfsConfigFree(cfg);
        }
    }
}

// The page index keeps cache entry numbers as signed 16-bit values: a cache
// of 32767 pages is the largest, and every one of its entries is usable.
TEST(IfsStore, CacheOf32767PagesIsAcceptedAnd32768Refused) {
    EXPECT_EQ(IfsConfigNew(32768, 64, 0, FileDriver()), nullptr);
    EXPECT_EQ(IfsConfigCreate(32768, 4096), nullptr);
    IfsConfig* with_inner = IfsConfigCreate(32767, 4096);
    EXPECT_NE(with_inner, nullptr);
    IfsConfigFree(with_inner);

    TempDir dir;
    std::string path = dir.File("big_cache.ifs");
    IfsConfig* cfg = IfsConfigNew(32767, 64, 0, FileDriver());
    ASSERT_NE(cfg, nullptr);
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    // Pages 1..32767 fill every entry; the two after them evict pages 1 and 2.
    const std::uint32_t last = 32769;
    for (std::uint32_t n = 2; n <= last; ++n) {
        std::uint8_t* p = IfsGetPage(s, n, 1);
        ASSERT_NE(p, nullptr) << n;
        le::Put32(p, n);
        le::Put32(p + 60, n * 7);
        if (n == 32767) {
            EXPECT_EQ(cfg->in_use, 32767);
            EXPECT_EQ(cfg->full, 1);
        }
    }
    for (std::uint32_t n = 2; n <= last; ++n) {
        const std::uint8_t* p = IfsGetPage(s, n, 0);
        ASSERT_NE(p, nullptr) << n;
        ASSERT_EQ(le::Get32(p), n);
        ASSERT_EQ(le::Get32(p + 60), n * 7);
    }
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    EXPECT_EQ(FileLength(path.c_str()), static_cast<std::int64_t>(last) * 64);
    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->page_count, last);
    for (std::uint32_t n : {2u, 16384u, 32767u, 32768u, last}) {
        const std::uint8_t* p = IfsGetPage(s, n, 0);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(le::Get32(p), n);
        EXPECT_EQ(le::Get32(p + 60), n * 7);
    }
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(IfsStore, FreePagesComeBackZeroed) {
    IfsConfig* cfg = SingleLevelConfig(8, 1024);
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    std::uint32_t e = IfsNewDirPage(s);
    ASSERT_NE(e, 0u);
    IfsDirPage d;
    ASSERT_TRUE(IfsReadDirPage(s, e, &d));
    std::uint8_t* p = IfsGetPage(s, d.page, 1);
    std::memset(p, 0xAB, 1024);
    EXPECT_EQ(IfsFreeDirPage(s, e), 0u);  // the entry was alone on its chain
    EXPECT_EQ(s->free_page, d.page);
    std::uint32_t n;
    p = IfsAllocPage(s, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, d.page);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(p[i], 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(IfsStore, FullDiskAndShortReadsReachTheCaller) {
    TempDir dir;
    // A file-size limit makes writes fail the way a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    IfsConfig* cfg = SingleLevelConfig(4, 1024);
    std::string path = dir.File("full.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    rlimit lim = old;
    lim.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    bool refused = false;
    for (std::uint32_t n = 2; n < 40 && !refused; ++n)
        refused = IfsGetPage(s, n, 1) == nullptr;
    EXPECT_TRUE(refused);
    EXPECT_EQ(IfsStoreError(s), kIfsErrIo);
    EXPECT_EQ(IfsClose(s, nullptr), kIfsErrIo);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

    // A file cut short under an open store: the read fails and so does close.
    s = IfsCreate(path.c_str(), cfg, 0);
    for (std::uint32_t n = 2; n <= 10; ++n)
        ASSERT_NE(IfsGetPage(s, n, 1), nullptr);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(truncate(path.c_str(), 3 * 1024), 0);
    EXPECT_EQ(IfsGetPage(s, 8, 0), nullptr);
    EXPECT_EQ(IfsClose(s, nullptr), kIfsErrIo);
    IfsConfigFree(cfg);
}

TEST(FileHelpers, ReadTextFileAndFileLength) {
    TempDir dir;
    std::string path = dir.File("t.txt");
    WriteAll(path, std::vector<std::uint8_t>{'l', 'i', 'n', 'e', '\r', '\n', 'n', 'e', 'x', 't',
                                             ' ', 'l', 'i', 'n', 'e', '\n'});
    char buf[10];
    EXPECT_EQ(ReadTextFile(path.c_str(), 10, buf), 0);
    EXPECT_STREQ(buf, "line\nnext");
    char big[100];
    EXPECT_EQ(ReadTextFile(path.c_str(), 100, big), 0);
    EXPECT_STREQ(big, "line\nnext line\n");
    EXPECT_EQ(ReadTextFile(dir.File("none").c_str(), 10, buf), -1);
    EXPECT_EQ(FileLength(path.c_str()), 16);
    EXPECT_EQ(FileLength(dir.File("none").c_str()), 0);
}

// Lines are read in chunks of 254 characters: the CR of a CRLF line of 253
// characters ends a chunk, and its LF begins the next. The CR goes all the
// same, and a CR that is not followed by LF stays.
TEST(FileHelpers, ReadTextFileDropsTheCrOfACrLfSplitByTheChunk) {
    TempDir dir;
    struct Case {
        std::size_t length;  // characters before the line end
        std::string end;     // the line end
        std::string want;    // what the line reads as
    };
    for (const Case& c : {Case{253, "\r\n", "\n"}, Case{252, "\r\n", "\n"}, Case{254, "\r\n", "\n"},
                          Case{253, "\rx\n", "\rx\n"}, Case{253, "\r", "\r"}}) {
        SCOPED_TRACE(std::to_string(c.length) + " then " + std::to_string(c.end.size()));
        std::string line(c.length, 'a');
        std::string text = line + c.end + "next\r\n";
        std::string path = dir.File("crlf.txt");
        WriteAll(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        std::vector<char> buf(1024);
        ASSERT_EQ(ReadTextFile(path.c_str(), static_cast<int>(buf.size()), buf.data()), 0);
        EXPECT_EQ(std::string(buf.data()), line + c.want + "next\n");
    }
}

TEST(IfsStore, DumpShowsDirectoryListsTablesAndSets) {
    TempDir dir;
    IfsConfig* cfg = SingleLevelConfig(16, 1024);
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    KeySet* ks = KeySetCreateAt(s, 1, 0);
    EXPECT_NE(KeySetAdd(ks, "alpha", 5, nullptr), 0u);
    EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    RecList* l = RecListCreate(s, 0);
    EXPECT_EQ(RecListInsert(l, "hello", 5, nullptr), 0);
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    RecTable* t = RecTableCreate(s, 20);
    EXPECT_NE(RecTableSlot(t, 3, 1), nullptr);
    EXPECT_EQ(RecTableClose(t, nullptr), 0);
    std::string path = dir.File("dump.txt");
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_EQ(IfsDumpStore(s, f), 0);
    std::fclose(f);
    auto bytes = ReadAll(path);
    std::string text(bytes.begin(), bytes.end());
    for (const char* want :
         {"directory: ", "key set: records in list entry 5",
          "index: key kind 1, ascending, 1 levels", "alpha", "list: prefix 0, 1 records", "hello",
          "table: record size 20, 3 records"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

// A refused page append (full disk, here a file-size limit that cuts the
// append short or refuses it whole) fails only the operation that asked for
// the page: the store reports the failure at close but reopens with every
// table that was made before, and the directory stays readable.
// Where the driver reserves room, the pages made before the limit have their
// room (on a disk that fills up, blocks reserved stay reserved; a file-size
// limit knows nothing of them), so the limit comes with a reopen, whose first
// new page asks for room again.
TEST(IfsStore, RefusedAppendLeavesTheStoreReadable) {
    TempDir dir;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const int P = 1024;
    for (const auto& [partial, reserving] : {std::pair{0, false}, std::pair{P / 2, false},
                                             std::pair{0, true}, std::pair{P / 2, true}}) {
        SCOPED_TRACE(std::to_string(partial) + (reserving ? " reserving" : " appending"));
        IfsConfig* cfg = IfsConfigNew(8, P, 0, reserving ? FileDriver() : AppendingDriver());
        std::string path =
            dir.File("refused" + std::to_string(partial) + (reserving ? "r" : "a") + ".ifs");
        IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        // Fill page 1 of the directory (entries 4..51 of 20 bytes) with tables
        // of one record each.
        std::uint32_t made = 0;
        while (IfsDirCount(s) < static_cast<std::uint32_t>(P / 20)) {
            RecTable* t = RecTableCreate(s, 8);
            ASSERT_NE(t, nullptr);
            std::uint8_t* r = RecTableSlot(t, 0, 1);
            ASSERT_NE(r, nullptr);
            le::Put32(r, t->entry);
            ASSERT_EQ(RecTableClose(t, nullptr), 0);
            ++made;
        }
        if (reserving) {
            ASSERT_EQ(IfsClose(s, nullptr), 0);
            s = IfsOpen(path.c_str(), cfg, 0);
            ASSERT_NE(s, nullptr);
        }
        // The next entry needs new directory pages, which the disk refuses.
        rlimit lim = old;
        lim.rlim_cur = static_cast<rlim_t>(FileLength(path.c_str()) + partial);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        EXPECT_EQ(RecTableCreate(s, 8), nullptr);
        EXPECT_EQ(IfsDirCount(s), static_cast<std::uint32_t>(P / 20));
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        // Once there is room again the store goes on.
        RecTable* t = RecTableCreate(s, 8);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(RecTableSlot(t, 3, 1), nullptr);
        std::uint32_t last_entry = t->entry;
        ASSERT_EQ(RecTableClose(t, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), kIfsErrIo);

        EXPECT_EQ(FileLength(path.c_str()) % P, 0);
        s = IfsOpen(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr) << "error " << cfg->error;
        EXPECT_EQ(IfsDirCount(s), last_entry);
        for (std::uint32_t e = 4; e < 4 + made; ++e) {
            RecTable* r = RecTableOpen(s, e);
            ASSERT_NE(r, nullptr) << e;
            EXPECT_EQ(r->count, 1u);
            const std::uint8_t* rec = RecTableSlot(r, 1, 0);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(le::Get32(rec), e);
            EXPECT_EQ(RecTableClose(r, nullptr), 0);
        }
        RecTable* r = RecTableOpen(s, last_entry);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->count, 3u);
        EXPECT_EQ(RecTableClose(r, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
    }
}

// Bytes of disk the file takes.
std::int64_t DiskBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : -1;
}

std::uint8_t Mark(std::uint32_t n) {
    return static_cast<std::uint8_t>(n * 7 + 1);
}

// Fills page n (made or changed) with its mark at both ends.
void MarkPage(IfsStore* s, std::uint32_t n) {
    std::uint8_t* p = IfsGetPage(s, n, 1);
    ASSERT_NE(p, nullptr) << n;
    p[0] = p[1023] = Mark(n);
}

void ExpectMarks(IfsStore* s, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t n = from; n <= to; ++n) {
        const std::uint8_t* p = IfsGetPage(s, n, 0);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(p[0], Mark(n)) << n;
        EXPECT_EQ(p[1023], Mark(n)) << n;
    }
}

// A new page costs no write when it is made: room is reserved for many at
// once, and the page is written once, when it leaves the cache or at the
// sync point, out of order too (the file grows over room not yet written,
// which reads as zeros). The sync point leaves the file exactly its pages
// long, and the close gives the room past them back.
TEST(IfsStore, NewPagesAreWrittenOnceWhenTheyLeaveTheCache) {
    TempDir dir;
    const std::string path = dir.File("new.ifs");
    IfsConfigPtr cfg(IfsConfigNew(5, 1024, 0, RecordingDriver(true)));
    IfsStore* s = IfsCreate(path.c_str(), cfg.get(), 0);
    ASSERT_NE(s, nullptr);
    g_events.clear();
    for (std::uint32_t n = 2; n <= 40; ++n)
        MarkPage(s, n);
    // Pages still cached are not in the file yet.
    EXPECT_LT(FileLength(path.c_str()), 40 * 1024);
    ExpectMarks(s, 2, 40);
    ASSERT_EQ(IfsSync(s), 0);
    EXPECT_EQ(FileLength(path.c_str()), 40 * 1024);
    std::map<std::uint32_t, int> writes;
    int reservations = 0;
    for (const Event& e : g_events) {
        EXPECT_NE(e.op, 'A');
        if (e.op == 'W') ++writes[e.page];
        reservations += e.op == 'V';
    }
    EXPECT_GE(reservations, 1);
    EXPECT_LE(reservations, 3);
    for (std::uint32_t n = 2; n <= 40; ++n)
        EXPECT_EQ(writes[n], 1) << n;

    // Page 42 leaves the cache before page 41, made before it.
    MarkPage(s, 41);
    MarkPage(s, 42);
    ASSERT_NE(IfsGetPage(s, 41, 1), nullptr);
    const std::uint8_t* unwritten = IfsGetPage(s, 43, 0);  // made, never changed
    ASSERT_NE(unwritten, nullptr);
    EXPECT_EQ(unwritten[0], 0);
    g_events.clear();
    // Pages read take the entries of 42 and 41, in that order; 43, the page
    // used last, goes when it is done with.
    ExpectMarks(s, 2, 6);
    IfsPageDone(s, 43);
    ExpectMarks(s, 7, 7);
    std::vector<std::uint32_t> order;
    for (const Event& e : g_events)
        if (e.op == 'W') order.push_back(e.page);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{42, 41, 43}));
    ExpectMarks(s, 41, 42);
    const std::uint8_t* zero = IfsGetPage(s, 43, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(std::count(zero, zero + 1024, 0), 1024);

    EXPECT_GE(DiskBytes(path), 48 * 1024);  // room reserved past page 43
    g_events.clear();
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back().op, 'T');
    EXPECT_EQ(FileLength(path.c_str()), 43 * 1024);
    EXPECT_LE(DiskBytes(path), 44 * 1024);

    // A store closed without changes makes no call that changes the file.
    s = IfsOpen(path.c_str(), cfg.get(), 0);
    ASSERT_NE(s, nullptr);
    ExpectMarks(s, 2, 42);
    g_events.clear();
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    for (const Event& e : g_events)
        EXPECT_EQ(e.op, 'R');
}

// A writer that dies between making pages and writing them back (some went
// back, into the middle of the room reserved) leaves its last sync point.
TEST(IfsStore, AWriterKilledBeforeItsNewPagesWentBackLeavesTheSyncPoint) {
    TempDir dir;
    const std::string path = dir.File("killed.ifs");
    IfsConfigPtr cfg(IfsConfigNew(5, 1024, 0, FileDriver()));
    IfsStore* s = IfsCreate(path.c_str(), cfg.get(), 0);
    ASSERT_NE(s, nullptr);
    for (std::uint32_t n = 2; n <= 10; ++n)
        MarkPage(s, n);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    const std::vector<std::uint8_t> synced = ReadAll(path);
    for (const bool synced_once : {false, true}) {
        SCOPED_TRACE(synced_once ? "a sync point in the child" : "no sync point in the child");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            IfsStore* w = IfsOpen(path.c_str(), cfg.get(), 0);
            if (!w) _exit(2);
            std::uint32_t made = 10;
            if (synced_once) {
                for (; made < 15; ++made) {
                    std::uint8_t* p = IfsGetPage(w, made + 1, 1);
                    if (!p) _exit(3);
                    p[0] = p[1023] = Mark(made + 1);
                }
                if (IfsSync(w) != 0) _exit(3);
            }
            for (std::uint32_t n = made + 1; n <= 30; ++n) {
                std::uint8_t* p = IfsGetPage(w, n, 1);
                if (!p) _exit(4);
                p[0] = 0xEE;
            }
            std::uint8_t* p = IfsGetPage(w, 3, 1);  // a page of the sync point
            if (!p) _exit(5);
            p[0] = 0xEE;
            for (std::uint32_t n = 4; n <= 9; ++n)  // pages go back
                if (!IfsGetPage(w, n, 0)) _exit(6);
            if (FileLength(path.c_str()) <= 10 * 1024) _exit(7);
            raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
        s = IfsOpen(path.c_str(), cfg.get(), 0);
        ASSERT_NE(s, nullptr) << cfg->error;
        const std::uint32_t pages = synced_once ? 15 : 10;
        EXPECT_EQ(IfsSize(s), pages * 1024);
        ExpectMarks(s, 2, pages);
        ASSERT_EQ(IfsClose(s, nullptr), 0);
        EXPECT_EQ(FileLength(path.c_str()), pages * 1024);
        if (!synced_once) {
            EXPECT_EQ(ReadAll(path), synced);
        }
    }
}

// Where the file system cannot reserve, new pages are appended as they are
// made; a file system that could reserve and then cannot fails the page
// rather than append it behind pages not yet written.
int g_reserve_calls = 0;
int g_reserve_works = 0;  // calls that succeed before the file system cannot
int CannotReserve(IfsHandle h, std::uint32_t first, std::uint32_t count, int size) {
    if (++g_reserve_calls <= g_reserve_works) return FileDrvReserve(h, first, count, size);
    return kIfsDriverCannotReserve;
}
TEST(IfsStore, WithoutReservationsNewPagesAreAppended) {
    TempDir dir;
    IfsFileDriver d = RecordingDriver(true);
    d.Reserve = CannotReserve;
    IfsConfigPtr cfg(IfsConfigNew(5, 1024, 0, d));
    const std::string path = dir.File("append.ifs");
    g_reserve_calls = g_reserve_works = 0;
    IfsStore* s = IfsCreate(path.c_str(), cfg.get(), 0);
    ASSERT_NE(s, nullptr);
    g_events.clear();
    for (std::uint32_t n = 2; n <= 20; ++n) {
        MarkPage(s, n);
        EXPECT_EQ(FileLength(path.c_str()), n * 1024);
    }
    int appends = 0;
    for (const Event& e : g_events)
        appends += e.op == 'A';
    EXPECT_EQ(appends, 19);
    EXPECT_EQ(g_reserve_calls, 1);  // asked once
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    s = IfsOpen(path.c_str(), cfg.get(), 0);
    ASSERT_NE(s, nullptr);
    ExpectMarks(s, 2, 20);
    ASSERT_EQ(IfsClose(s, nullptr), 0);

    g_reserve_calls = 0;
    g_reserve_works = 1;
    s = IfsOpen(path.c_str(), cfg.get(), 0);
    ASSERT_NE(s, nullptr);
    std::uint32_t n = 21;
    for (; n <= 60; ++n) {
        std::uint8_t* p = IfsGetPage(s, n, 1);
        if (!p) break;
        p[0] = p[1023] = Mark(n);
    }
    EXPECT_EQ(n, 37u);  // 16 pages reserved
    EXPECT_EQ(IfsStoreError(s), kIfsErrIo);
    EXPECT_EQ(IfsClose(s, nullptr), kIfsErrIo);
    s = IfsOpen(path.c_str(), cfg.get(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IfsSize(s), 20 * 1024);
    ExpectMarks(s, 2, 20);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
}

// ---- Page-directory entries held decoded by the level ----------------------

// Page-directory entry e as its table's page holds it now.
IfsDirPage StoredDirPage(IfsStore* s, std::uint32_t e) {
    IfsDirPage d;
    const std::uint8_t* p = IfsTableSlot(&s->page_dir, e, 0);
    EXPECT_NE(p, nullptr) << e;
    if (!p) return d;
    d.prev = le::Get32(p);
    d.next = le::Get32(p + 4);
    d.count = le::Get16(p + 8);
    d.page = le::Get32(p + 12);
    return d;
}

W DirWords(const IfsDirPage& d) {
    return {d.prev, d.next, d.count, d.page};
}

// Every entry of the level reads as its page holds it, and is refused exactly
// when that names a page or an entry the level does not have.
void ExpectEntriesAsStored(IfsStore* s) {
    for (std::uint32_t e = 1; e <= s->page_dir.count; ++e) {
        IfsDirPage held;
        const bool ok = IfsReadDirPage(s, e, &held);
        const IfsDirPage stored = StoredDirPage(s, e);
        const bool sound = stored.page >= 1 && stored.page <= s->page_count &&
                           stored.prev <= s->page_dir.count && stored.next <= s->page_dir.count;
        ASSERT_EQ(ok, sound) << "entry " << e;
        if (ok) {
            ASSERT_EQ(DirWords(held), DirWords(stored)) << "entry " << e;
        }
    }
}

struct DirCase {
    const char* name;
    int inner_page_size;  // 0: single level
    bool memory;
};

// Random takes, writes, frees and reuses of entries, syncs and reopens, on a
// cache so small that the directory's pages come and go: every read gives
// what was last written, and agrees with the directory's pages.
TEST(IfsStore, DirectoryEntriesReadWhatWasLastWritten) {
    const DirCase cases[] = {
        {"single level", 0, false}, {"packed", 256, false}, {"memory", 0, true}};
    int ops = 2000;
    if (const char* env = std::getenv("PEL_DIR_CACHE_OPS")) ops = std::max(1, std::atoi(env));
    for (const DirCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("dir.ifs");
        IfsConfig* cfg = IfsConfigNew(kIfsMinCachePages, 1024, c.inner_page_size, FileDriver());
        ASSERT_NE(cfg, nullptr);
        IfsStore* s = IfsCreate(c.memory ? nullptr : path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        std::mt19937 rng(1234);
        std::map<std::uint32_t, IfsDirPage> model;  // entries in use
        auto any_in_use = [&] {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            return it->first;
        };
        for (int op = 0; op < ops; ++op) {
            const unsigned roll = rng() % 100;
            if (model.empty() || roll < 30) {
                const std::uint32_t e = IfsNewDirPage(s);
                ASSERT_NE(e, 0u) << "op " << op;
                ASSERT_EQ(model.count(e), 0u);
                IfsDirPage d;
                ASSERT_TRUE(IfsReadDirPage(s, e, &d));
                EXPECT_EQ(d.prev, 0u);
                EXPECT_EQ(d.next, 0u);
                EXPECT_EQ(d.count, 0u);
                model[e] = d;
            } else if (roll < 70) {
                const std::uint32_t e = any_in_use();
                IfsDirPage d = model[e];
                d.prev = rng() % (s->page_dir.count + 1);
                d.next = rng() % (s->page_dir.count + 1);
                // The directory keeps 16 bits of the count.
                d.count = rng() % 0x20000;
                ASSERT_TRUE(IfsWriteDirPage(s, e, d));
                d.count &= 0xFFFF;
                model[e] = d;
            } else if (roll < 90) {
                const std::uint32_t e = any_in_use();
                EXPECT_EQ(IfsFreeDirPage(s, e), model[e].next);
                model.erase(e);
            } else if (roll < 95 || c.memory) {
                ASSERT_EQ(IfsSync(s), 0);
            } else {
                ASSERT_EQ(IfsClose(s, nullptr), 0);
                s = IfsOpen(path.c_str(), cfg, 0);
                ASSERT_NE(s, nullptr) << "error " << cfg->error;
            }
            if (!model.empty()) {
                const std::uint32_t e = any_in_use();
                IfsDirPage d;
                ASSERT_TRUE(IfsReadDirPage(s, e, &d)) << "op " << op;
                ASSERT_EQ(DirWords(d), DirWords(model[e])) << "op " << op << " entry " << e;
            }
            if (op % 250 == 0) {
                for (IfsStore* l = s; l; l = l->outer) {
                    ASSERT_NO_FATAL_FAILURE(ExpectEntriesAsStored(l));
                }
            }
        }
        for (const auto& [e, want] : model) {
            IfsDirPage d;
            ASSERT_TRUE(IfsReadDirPage(s, e, &d));
            ASSERT_EQ(DirWords(d), DirWords(want)) << e;
        }
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
    }
}

// A level's cached pages dropped without being written: its entries read as
// the file holds them again, not as they were last written.
TEST(IfsStore, DroppedPagesTakeTheirDirectoryEntriesWithThem) {
    for (const int inner : {0, 256}) {
        SCOPED_TRACE(inner);
        TempDir dir;
        const std::string path = dir.File("drop.ifs");
        IfsConfig* cfg = IfsConfigNew(16, 1024, inner, FileDriver());
        IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        const std::uint32_t e = IfsNewDirPage(s);
        ASSERT_NE(e, 0u);
        IfsDirPage synced;
        ASSERT_TRUE(IfsReadDirPage(s, e, &synced));
        ASSERT_EQ(IfsSync(s), 0);
        IfsDirPage changed = synced;
        changed.count = 9;
        ASSERT_TRUE(IfsWriteDirPage(s, e, changed));
        IfsDirPage d;
        ASSERT_TRUE(IfsReadDirPage(s, e, &d));
        EXPECT_EQ(d.count, 9u);
        IfsDropPages(s);
        ASSERT_TRUE(IfsReadDirPage(s, e, &d));
        EXPECT_EQ(DirWords(d), DirWords(synced));
        ASSERT_NO_FATAL_FAILURE(ExpectEntriesAsStored(s));
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        s = IfsOpen(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(IfsReadDirPage(s, e, &d));
        EXPECT_EQ(DirWords(d), DirWords(synced));
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
    }
}

bool g_fail_writes = false;

int WriteUnlessFailing(IfsHandle h, const std::uint8_t* b, std::uint32_t n, int size) {
    return g_fail_writes ? 1 : FileDrvWritePage(h, b, n, size);
}

// A changed directory page that cannot be written back is lost from the
// cache: its entries read as the file holds them, and the store goes back to
// its last sync point.
TEST(IfsStore, ADirectoryPageLostToAFailedWriteTakesItsEntries) {
    TempDir dir;
    const std::string path = dir.File("lost.ifs");
    IfsFileDriver driver = FileDriver();
    driver.WritePage = WriteUnlessFailing;
    IfsConfig* cfg = IfsConfigNew(kIfsMinCachePages, 1024, 0, driver);
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    std::vector<std::uint32_t> entries;
    for (int i = 0; i < 3; ++i)
        entries.push_back(IfsNewDirPage(s));
    ASSERT_EQ(IfsSync(s), 0);
    IfsDirPage synced, d;
    ASSERT_TRUE(IfsReadDirPage(s, entries[1], &synced));
    IfsDirPage changed = synced;
    changed.count = 5;
    changed.next = entries[2];
    ASSERT_TRUE(IfsWriteDirPage(s, entries[1], changed));
    // New pages push every cached one out; the directory's write fails.
    g_fail_writes = true;
    // While writes fail a new page may be refused; the store's error says so.
    for (int i = 0; i < 2 * kIfsMinCachePages; ++i)
        (void)IfsGetPage(s, s->page_count + 1, 1);
    g_fail_writes = false;
    EXPECT_EQ(IfsStoreError(s), kIfsErrIo);
    ASSERT_TRUE(IfsReadDirPage(s, entries[1], &d));
    EXPECT_EQ(DirWords(d), DirWords(synced));
    ASSERT_NO_FATAL_FAILURE(ExpectEntriesAsStored(s));
    EXPECT_EQ(IfsClose(s, nullptr), kIfsErrIo);
    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr) << "error " << cfg->error;
    ASSERT_TRUE(IfsReadDirPage(s, entries[1], &d));
    EXPECT_EQ(DirWords(d), DirWords(synced));
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

// An entry read or written a moment ago is checked as one read from its page:
// one naming a page or an entry past the level's end is damage.
TEST(IfsStore, AHeldDirectoryEntryIsCheckedLikeARead) {
    IfsConfig* cfg = SingleLevelConfig(8, 1024);
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    const std::uint32_t e = IfsNewDirPage(s);
    IfsDirPage good;
    ASSERT_TRUE(IfsReadDirPage(s, e, &good));
    const struct {
        const char* what;
        IfsDirPage d;
    } bad[] = {
        {"page past the end", {0, 0, 1, s->page_count + 3}},
        {"page 0", {0, 0, 1, 0}},
        {"next past the last entry", {0, s->page_dir.count + 1, 1, good.page}},
        {"prev past the last entry", {s->page_dir.count + 1, 0, 1, good.page}},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        ASSERT_TRUE(IfsWriteDirPage(s, e, b.d));
        IfsDirPage d;
        cfg->error = 0;
        EXPECT_FALSE(IfsReadDirPage(s, e, &d));
        EXPECT_EQ(cfg->error, kIfsErrDamaged);
        ASSERT_TRUE(IfsWriteDirPage(s, e, good));
        ASSERT_TRUE(IfsReadDirPage(s, e, &d));
        EXPECT_EQ(DirWords(d), DirWords(good));
    }
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

}  // namespace
