/*
 * Drives a table of fixed-size, numbered records kept in a paged store, checking how it grows,
 * which sizes it refuses, and what it reads back. RecTableSlot is the centre of each test: record
 * number 0 with a last argument of 1 appends, a given number with 1 writes there and may extend
 * the table, and 0 as the last argument reads. Closing a table yields the entry number that a
 * later open needs to find it again. Tables are closed before their store, and the store before
 * its config is freed.
 */
#include "foundation/storage/rec_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_list.h"
#include "foundation/tests/store_test_util.h"

namespace {

// Fills the record with n % 251, which fits in a byte, then overwrites the first four bytes with n
// itself. Record 257 becomes the number 257 followed by bytes of 6. The size must be at least 4.
void Stamp(std::uint8_t* rec, std::uint32_t n, std::uint32_t size) {
    std::memset(rec, static_cast<int>(n % 251), size);
    le::Put32(rec, n);
}

bool HasStamp(const std::uint8_t* rec, std::uint32_t n, std::uint32_t size) {
    if (le::Get32(rec) != n) return false;
    for (std::uint32_t i = 4; i < size; ++i)
        if (rec[i] != n % 251) return false;
    return true;
}

// The span is the number of records behind one entry of the root page. It is 1 while the root
// holds the records, then per, then per * wpp as levels of page numbers are added above.
TEST(RecTable, GrowthGeometry) {
    TempDir dir;
    struct Case {
        int page;
        int size;
    };
    for (Case c :
         {Case{4096, 20}, Case{4096, 16}, Case{1024, 20}, Case{1024, 16}, Case{4096, 2048}}) {
        IfsConfig* cfg = IfsConfigNew(16, c.page, 0, FileDriver());
        IfsConfigSetPoison(cfg, true);
        std::string path = dir.File("t.ifs");
        IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
        RecTable* t = RecTableCreate(s, c.size);
        ASSERT_NE(t, nullptr);
        // Records do not cross pages, so the division drops the remainder: 4096 / 20 gives 204
        // records and leaves 16 bytes over.
        const std::uint32_t per = static_cast<std::uint32_t>(c.page / c.size);
        const std::uint32_t wpp = static_cast<std::uint32_t>(c.page / 4);
        // Appending with 0 to an empty table makes exactly one page.
        std::uint32_t pages0 = s->page_count;
        std::uint8_t* r = RecTableSlot(t, 0, 1);
        ASSERT_NE(r, nullptr);
        Stamp(r, 1, t->rec_size);
        EXPECT_EQ(s->page_count, pages0 + 1);
        EXPECT_EQ(t->span, 1u);
        std::uint32_t first_root = t->root;
        // The first page holds per records, so record per + 1 is the one that forces a second
        // level.
        for (std::uint32_t n = 2; n <= per + 1; ++n)
            Stamp(RecTableSlot(t, 0, 1), n, t->rec_size);
        EXPECT_EQ(t->span, per) << c.page << "/" << c.size;
        // Growth puts a new root above the old one, whose page number becomes word 0. Existing
        // records therefore stay where they are.
        EXPECT_EQ(le::Get32(IfsGetPage(s, t->root, 0)), first_root);
        std::uint32_t second_root = t->root;
        // One record more than a single level of page numbers can reach. With 4096-byte pages and
        // 20-byte records that is 204 * 1024 + 1 = 208897.
        const std::uint32_t big = per * wpp + 1;
        Stamp(RecTableSlot(t, big, 1), big, t->rec_size);
        EXPECT_EQ(t->span, per * wpp);
        EXPECT_EQ(t->count, big);
        EXPECT_EQ(le::Get32(IfsGetPage(s, t->root, 0)), second_root);
        for (std::uint32_t n = 1; n <= per + 1; ++n)
            ASSERT_TRUE(HasStamp(RecTableSlot(t, n, 0), n, t->rec_size)) << n;
        std::uint32_t entry;
        EXPECT_EQ(RecTableClose(t, &entry), 0);
        ASSERT_EQ(IfsClose(s, nullptr), 0);

        s = IfsOpen(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        t = RecTableOpen(s, entry);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->count, big);
        EXPECT_EQ(t->span, per * wpp);
        // These reads cross from the first record page into the second, now found only through
        // what the file stored.
        for (std::uint32_t n = 1; n <= per + 1; ++n)
            ASSERT_TRUE(HasStamp(RecTableSlot(t, n, 0), n, t->rec_size)) << n;
        ASSERT_TRUE(HasStamp(RecTableSlot(t, big, 0), big, t->rec_size));
        EXPECT_EQ(RecTableClose(t, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
    }
}

TEST(RecTable, RecordsLargerThanHalfAPageAreRefused) {
    IfsConfig* cfg = IfsConfigCreate(0, 4096);
    for (int page : {4096, 1024}) {
        IfsConfig* c = IfsConfigNew(8, page, 0, FileDriver());
        IfsStore* s = IfsCreate(nullptr, c, 0);
        // 1460-byte records in 1024-byte pages, whole-page records: refused.
        for (int size : {page, page + 1, 1460, page / 2 + 1, 0}) {
            // A size that is legal for this page is skipped: 1460 fits the limit of 2048 for
            // 4096-byte pages but not the 512 for 1024-byte pages. Size 0 stays in and must give
            // the same error.
            if (size <= page / 2 && size > 0) continue;
            // Cleared before each try, so the code checked below comes from this call and not from
            // the previous refusal.
            c->error = 0;
            EXPECT_EQ(RecTableCreate(s, size), nullptr) << page << " " << size;
            EXPECT_EQ(c->error, kIfsErrTooLarge);
        }
        // Exactly half a page is the largest size accepted, giving two records to a page.
        RecTable* t = RecTableCreate(s, page / 2);
        ASSERT_NE(t, nullptr);
        for (std::uint32_t n = 1; n <= 20; ++n)
            Stamp(RecTableSlot(t, 0, 1), n, t->rec_size);
        for (std::uint32_t n = 1; n <= 20; ++n)
            ASSERT_TRUE(HasStamp(RecTableSlot(t, n, 0), n, t->rec_size));
        EXPECT_EQ(RecTableClose(t, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(c);
    }
    IfsConfigFree(cfg);
}

TEST(RecTable, SparseWriteCreatesZeroRecordsBetween) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(16, 4096, 0, FileDriver());
    std::string path = dir.File("sparse.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    RecTable* t = RecTableCreate(s, 16);
    Stamp(RecTableSlot(t, 1000000, 1), 1000000, 16);
    EXPECT_EQ(t->count, 1000000u);
    std::uint32_t entry;
    EXPECT_EQ(RecTableClose(t, &entry), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    s = IfsOpen(path.c_str(), cfg, 0);
    t = RecTableOpen(s, entry);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 1000000u);
    // With 256 records to a page, 1 and 2 lie on the first page, 257 opens the second, and 999999
    // shares its page with the one record written.
    for (std::uint32_t n : {1u, 2u, 257u, 500000u, 999999u}) {
        const std::uint8_t* r = RecTableSlot(t, n, 0);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(r[i], 0) << n;
    }
    EXPECT_TRUE(HasStamp(RecTableSlot(t, 1000000, 0), 1000000, 16));
    EXPECT_EQ(RecTableClose(t, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(RecTable, FreedListPagesGiveCleanTablePages) {
    IfsConfig* cfg = IfsConfigNew(8, 1024, 0, FileDriver());
    IfsConfigSetPoison(cfg, true);
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    RecList* l = RecListCreate(s, 0);
    // Bytes of 0xFF make any list data left in a reused page show up as a nonzero record.
    std::vector<std::uint8_t> junk(500, 0xFF);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(RecListInsert(l, junk.data(), 500, nullptr), 0);
    while (l->count)
        ASSERT_EQ(RecListDelete(l), 0);
    // Without freed pages to reuse, the zero checks below would prove nothing about old contents.
    ASSERT_NE(s->free_page, 0u);
    RecTable* t = RecTableCreate(s, 8);
    const std::uint32_t n_records = 128 * 256 + 5;  // three levels of pages from the free chain
    // A step of 97 is less than the 128 records of a page, so no page up to the last stamp is
    // passed over, and stamped records have unstamped neighbours.
    for (std::uint32_t n = 1; n <= n_records; n += 97)
        Stamp(RecTableSlot(t, n, 1), n, 8);
    for (std::uint32_t n = 1; n <= n_records; ++n) {
        const std::uint8_t* r = RecTableSlot(t, n, 0);
        ASSERT_NE(r, nullptr);
        if ((n - 1) % 97 == 0)
            ASSERT_TRUE(HasStamp(r, n, 8)) << n;
        else
            ASSERT_EQ(le::Get32(r) | le::Get32(r + 4), 0u) << n;
    }
    EXPECT_EQ(RecTableClose(t, nullptr), 0);
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(RecTable, DamagedEntriesGiveErrorSeven) {
    IfsConfig* cfg = IfsConfigNew(8, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    RecTable* t = RecTableCreate(s, 20);
    // At 51 records to a page, 100 records need two pages and so a root of page numbers, with span
    // 51.
    for (int i = 0; i < 100; ++i)
        EXPECT_NE(RecTableSlot(t, 0, 1), nullptr);
    std::uint32_t e;
    EXPECT_EQ(RecTableClose(t, &e), 0);
    struct Case {
        const char* what;
        int word;
        std::uint32_t value;
    };
    // Each case spoils one 32-bit word of the table's directory entry. Valid spans here are 1, 51,
    // 51 * 256 and so on, so 77 matches no level.
    for (Case c : {Case{"span zero", 4, 0}, Case{"span not a level", 4, 77},
                   Case{"count past span", 3, 1u << 30}, Case{"root past end", 2, 999},
                   Case{"record size zero", 1, 0}}) {
        std::uint8_t* p = IfsGetDirEntry(s, e, 1);
        std::uint8_t saved[20];
        // Twenty bytes cover words 0 to 4, which includes every word the cases change.
        std::memcpy(saved, p, 20);
        le::Put32(p + 4 * c.word, c.value);
        cfg->error = 0;
        EXPECT_EQ(RecTableOpen(s, e), nullptr) << c.what;
        EXPECT_EQ(cfg->error, kIfsErrDamaged) << c.what;
        // The entry is fetched again instead of reusing p, because the open call ran in between.
        // Restoring it keeps each case down to a single damaged word.
        std::memcpy(IfsGetDirEntry(s, e, 1), saved, 20);
    }
    EXPECT_EQ(RecTableOpen(s, 999), nullptr);
    // The restored entry must open with its old count, which shows that the refused opens did no
    // lasting harm.
    t = RecTableOpen(s, e);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 100u);
    EXPECT_EQ(RecTableClose(t, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

}  // namespace

namespace {

// Random writes and reads against a map, then close and reopen with another
// cache size: the file reads back the same whatever cache wrote it.
TEST(RecTable, RandomOperationsAgainstModel) {
    TempDir dir;
    struct Case {
        int page, size, write_cache, read_cache;
    };
    for (Case c :
         {Case{1024, 20, kIfsMinCachePages, 500}, Case{1024, 7, 500, kIfsMinCachePages},
          Case{4096, 16, kIfsMinCachePages, 16}, Case{4096, 300, 500, kIfsMinCachePages}}) {
        std::string path = dir.File("m.ifs");
        IfsConfig* wc = IfsConfigNew(c.write_cache, c.page, 0, FileDriver());
        IfsConfigSetPoison(wc, true);
        IfsStore* s = IfsCreate(path.c_str(), wc, 0);
        RecTable* t = RecTableCreate(s, c.size);
        RecTable* u = RecTableCreate(s, 12);  // a second table interleaves its pages
        // Maps a record number to the last value written there; a missing number stands for a
        // record that must read as zero.
        std::map<std::uint32_t, std::uint32_t> model, model_u;
        // A seed fixed by the case repeats the same sequence of operations on every run.
        std::mt19937 rng(c.page + c.size);
        const std::uint32_t range = 30000;
        for (int step = 0; step < 6000; ++step) {
            bool second = rng() % 4 == 0;
            RecTable* tt = second ? u : t;
            auto& m = second ? model_u : model;
            // Numbers start at 1 because 0 would append.
            std::uint32_t n = 1 + rng() % range;
            if (rng() % 2) {
                std::uint32_t v = rng();
                std::uint8_t* r = RecTableSlot(tt, n, 1);
                ASSERT_NE(r, nullptr);
                le::Put32(r, v);
                m[n] = v;
            } else if (n <= tt->count) {
                const std::uint8_t* r = RecTableSlot(tt, n, 0);
                ASSERT_NE(r, nullptr);
                // A record below the count may never have been written, only created by a write
                // further on, and then has to be zero.
                ASSERT_EQ(le::Get32(r), m.count(n) ? m[n] : 0u) << n;
            }
        }
        // The count is copied now because t is closed before the reopened table can be compared
        // with it.
        std::uint32_t et, eu, count = t->count;
        EXPECT_EQ(RecTableClose(t, &et), 0);
        EXPECT_EQ(RecTableClose(u, &eu), 0);
        ASSERT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(wc);

        IfsConfig* rc = IfsConfigNew(c.read_cache, c.page, 0, FileDriver());
        IfsConfigSetPoison(rc, true);
        s = IfsOpen(path.c_str(), rc, 0);
        ASSERT_NE(s, nullptr);
        t = RecTableOpen(s, et);
        u = RecTableOpen(s, eu);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(t->count, count);
        // Checks the whole table, gaps included, while the loop over the second table checks only
        // the records that were written.
        for (std::uint32_t n = 1; n <= t->count; ++n)
            ASSERT_EQ(le::Get32(RecTableSlot(t, n, 0)), model.count(n) ? model[n] : 0u) << n;
        for (auto [n, v] : model_u)
            ASSERT_EQ(le::Get32(RecTableSlot(u, n, 0)), v);
        EXPECT_EQ(RecTableClose(t, nullptr), 0);
        EXPECT_EQ(RecTableClose(u, nullptr), 0);
        ASSERT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(rc);
    }
}

}  // namespace
