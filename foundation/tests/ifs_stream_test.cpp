/*
 * Exercises byte streams kept in the pages of a single-file store: what reads return, how seeks
 * move, and which pages and directory words end up in the file. A typical test writes through a
 * stream handle, closes it to get its directory entry number, closes the store, then opens the
 * stream again by that number or examines the raw file. A stream stays one run of consecutive
 * pages while the store's next page is free for it, and otherwise moves to a page table. Stream,
 * key-set and record-table handles are closed before the store they came from.
 */
#include "foundation/storage/ifs_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_table.h"
#include "foundation/tests/store_test_util.h"

namespace {

// The bytes depend only on n and seed, so a failing run repeats exactly and different seeds give
// streams content that can be told apart.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// A single-level file store with 4096-byte pages.
struct Fixture {
    // Member order matters: path is initialised from dir, and dir is destroyed last, after the
    // destructor body has closed the store file inside it.
    TempDir dir;
    std::string path = dir.File("s.ifs");
    IfsConfig* cfg = IfsConfigNew(16, 4096, 0, FileDriver());
    IfsStore* store = nullptr;

    Fixture() {
        // Set before the store is created, so that the store runs with it from its first page on.
        IfsConfigSetPoison(cfg, true);
        store = IfsCreate(path.c_str(), cfg, 0);
    }
    // Closing first means later checks see what reached the file. Callers close their stream and
    // table handles beforehand, since those belong to the old store, and take new ones from the
    // new f.store. The config is kept across the reopen.
    void Reopen(int mode = 0) {
        ASSERT_EQ(IfsClose(store, nullptr), 0);
        store = IfsOpen(path.c_str(), cfg, mode);
        ASSERT_NE(store, nullptr);
    }
    // Tests that close the store themselves and may leave early set store to null, which skips the
    // second close here. The config is freed last because the store was opened with it.
    ~Fixture() {
        if (store) {
            EXPECT_EQ(IfsClose(store, nullptr), 0);
        }
        IfsConfigFree(cfg);
    }
    // Copies the five 32-bit words of directory entry e. For a stream they are the bytes used in
    // its last page, the table's record size (0 without a table), the first page or the table
    // root, the page count, and the table's span.
    std::vector<std::uint32_t> Entry(std::uint32_t e) {
        const std::uint8_t* p = IfsGetDirEntry(store, e, 0);
        return Words(std::vector<std::uint8_t>(p, p + 20), 0, 5);
    }
};

TEST(IfsStream, DirectoryEntryIsByteExact) {
    Fixture f;
    IfsStream* st = IfsStreamCreate(f.store);
    ASSERT_NE(st, nullptr);
    // Kept because the handle is gone after the close, while the file checks below still need to
    // know where the data starts.
    const std::uint32_t first = st->first;
    EXPECT_EQ(first, f.store->page_count);  // appended at once
    EXPECT_EQ(IfsStreamLength(st), 0);
    auto data = Pattern(5000, 1);
    EXPECT_EQ(IfsStreamWrite(st, data.data(), 5000), 5000);
    // 5000 bytes are one full page of 4096 plus 904, so the length is always (pages - 1) * 4096 +
    // used.
    EXPECT_EQ(st->pages, 2u);
    EXPECT_EQ(st->used, 904u);
    std::uint32_t entry = IfsStreamClose(st);
    EXPECT_EQ(entry, 4u);
    f.Reopen();

    // Entry 4 lies at offset 60 of page 1 of the file.
    ASSERT_EQ(IfsClose(f.store, nullptr), 0);
    // Page p starts at file offset (p - 1) * 4096, as pages count from 1. Entries are 20 bytes and
    // also count from 1, so entry 4 starts at (4 - 1) * 20 = 60.
    auto bytes = ReadAll(f.path);
    EXPECT_EQ(Words(bytes, 60, 5), (std::vector<std::uint32_t>{904, 0, first, 2, 0}));
    EXPECT_EQ(std::memcmp(bytes.data() + (first - 1) * 4096, data.data(), 4096), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + first * 4096, data.data() + 4096, 904), 0);
    f.store = IfsOpen(f.path.c_str(), f.cfg, 0);
    ASSERT_NE(f.store, nullptr);

    // The entry number alone is enough to find the stream again, and a newly opened stream reads
    // from position 0.
    st = IfsStreamOpen(f.store, 4);
    ASSERT_NE(st, nullptr);
    std::vector<std::uint8_t> back(5000);
    EXPECT_EQ(IfsStreamRead(st, back.data(), 5000), 5000);
    EXPECT_EQ(back, data);
    IfsStreamClose(st);
}

TEST(IfsStream, SeekOrigins) {
    Fixture f;
    IfsStream* st = IfsStreamCreate(f.store);
    auto data = Pattern(10000, 2);
    ASSERT_EQ(IfsStreamWrite(st, data.data(), 10000), 10000);
    // Origin 0 counts from the start and 1 from the current position. Origin 2 counts backwards
    // from the end, so offset 10 on 10000 bytes gives 9990 and offset 10001 is refused. The case
    // with origin -7 expects the same as origin 2: 10000 - 10000 = 0.
    struct Case {
        int origin;
        std::int64_t offset;
        std::int64_t start;  // position before the seek
        std::int64_t want;   // -1: refused, position unchanged
    };
    const Case cases[] = {
        {0, 0, 500, 0},       {0, 4096, 0, 4096},    {0, 9999, 0, 9999},   {1, 0, 1234, 1234},
        {1, 100, 1234, 1334}, {1, -234, 1234, 1000}, {1, -1235, 1234, -1}, {2, 0, 0, 10000},
        {2, 10, 0, 9990},     {-7, 10000, 50, 0},    {2, 10001, 50, -1},   {0, -1, 50, -1},
        {0, 20000, 0, 20000},  // past the end: allowed, reads give nothing
    };
    for (const Case& c : cases) {
        // Puts the stream at a known position, because the previous case left it wherever its seek
        // and one-byte read ended.
        EXPECT_GE(IfsStreamSeek(st, 0, c.start, 0), 0);
        std::int64_t got = IfsStreamSeek(st, c.origin, c.offset, 0);
        EXPECT_EQ(got, c.want) << c.origin << " " << c.offset;
        // A relative seek by 0 reports the position without moving it, which shows that a refused
        // seek left it at c.start.
        std::int64_t now = IfsStreamSeek(st, 1, 0, 0);
        EXPECT_EQ(now, c.want < 0 ? c.start : c.want);
        // Only positions inside the 10000 bytes have a byte to compare; 10000 itself is the end,
        // where a read gives nothing.
        if (c.want >= 0 && c.want < 10000) {
            std::uint8_t b = 0;
            EXPECT_EQ(IfsStreamRead(st, &b, 1), 1);
            EXPECT_EQ(b, data[static_cast<std::size_t>(c.want)]);
        }
    }
    IfsStreamClose(st);
}

TEST(IfsStream, SeekToEndOfFullLastPageStartsANewPage) {
    Fixture f;
    IfsStream* st = IfsStreamCreate(f.store);
    auto data = Pattern(8192, 3);
    // Exactly two full pages, so used is 4096 rather than 0 in a third page. That is the one state
    // in which the end position lies in no existing page.
    ASSERT_EQ(IfsStreamWrite(st, data.data(), 8192), 8192);
    EXPECT_EQ(st->pages, 2u);
    EXPECT_EQ(st->used, 4096u);
    // For reading the end is reported without growing.
    const std::uint32_t store_pages = f.store->page_count;
    EXPECT_EQ(IfsStreamSeek(st, 2, 0, 0), 8192);
    EXPECT_EQ(st->pages, 2u);
    EXPECT_EQ(f.store->page_count, store_pages);
    // For writing the new page is added first.
    EXPECT_EQ(IfsStreamSeek(st, 2, 0, 1), 8192);
    EXPECT_EQ(st->pages, 3u);
    EXPECT_EQ(st->used, 0u);
    // The added page is empty, so the length stays (3 - 1) * 4096 + 0 = 8192 although the page
    // count has grown.
    EXPECT_EQ(IfsStreamLength(st), 8192);
    ASSERT_EQ(IfsStreamWrite(st, "xyz", 3), 3);
    EXPECT_EQ(st->used, 3u);
    IfsStreamClose(st);
    f.Reopen();
    // Word 0 is the used count and word 3 the page count, so the page added by the seek was saved
    // along with the three bytes.
    EXPECT_EQ(f.Entry(4)[0], 3u);
    EXPECT_EQ(f.Entry(4)[3], 3u);
}

TEST(IfsStream, ReadsStopAtTheLengthAndNeverAddPages) {
    Fixture f;
    IfsStream* st = IfsStreamCreate(f.store);
    ASSERT_EQ(IfsStreamWrite(st, "hello", 5), 5);
    const std::uint32_t store_pages = f.store->page_count;
    // The 0xEE filler makes the check below meaningful: zeros after the third byte can only come
    // from the read, which clears the part of the buffer it has no data for.
    std::vector<std::uint8_t> buf(9000, 0xEE);
    EXPECT_GE(IfsStreamSeek(st, 0, 2, 0), 0);
    EXPECT_EQ(IfsStreamRead(st, buf.data(), 9000), 3);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), "llo");
    for (std::size_t i = 3; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0) << i;
    // The position moves by the 3 bytes delivered, 2 + 3 = 5, not by the 9000 asked for.
    EXPECT_EQ(IfsStreamSeek(st, 1, 0, 0), 5);
    EXPECT_GE(IfsStreamSeek(st, 0, 50000, 0), 0);
    EXPECT_EQ(IfsStreamRead(st, buf.data(), 100), 0);
    EXPECT_EQ(f.store->page_count, store_pages);
    EXPECT_EQ(st->pages, 1u);
    // A write past the end fills the gap with zeros.
    EXPECT_GE(IfsStreamSeek(st, 0, 6000, 1), 0);
    ASSERT_EQ(IfsStreamWrite(st, "!", 1), 1);
    EXPECT_EQ(IfsStreamLength(st), 6001);
    EXPECT_GE(IfsStreamSeek(st, 0, 0, 0), 0);
    EXPECT_EQ(IfsStreamRead(st, buf.data(), 6001), 6001);
    EXPECT_EQ(buf[4], 'o');
    for (int i = 5; i < 6000; ++i)
        ASSERT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[6000], '!');
    IfsStreamClose(st);
}

// Two streams grow in turns while key-set inserts take pages in between:
// neither may write into a page that another object owns.
TEST(IfsStream, StreamsGrowingInTurnsKeepTheirNeighboursIntact) {
    for (int page_size : {4096, 1024}) {
        TempDir dir;
        std::string path = dir.File("two.ifs");
        // With 1024-byte pages the store is also made two-level (packed).
        IfsConfig* cfg =
            page_size == 4096 ? IfsConfigNew(8, 4096, 0, FileDriver()) : IfsConfigCreate(8, 4096);
        IfsConfigSetPoison(cfg, true);
        IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        IfsStream* a = IfsStreamCreate(s);
        IfsStream* b = IfsStreamCreate(s);
        KeySet* ks = KeySetCreate(s, 1, 0, 0);
        ASSERT_TRUE(a && b && ks);
        std::vector<std::uint8_t> wa, wb;
        std::mt19937 rng(7);
        for (int round = 0; round < 60; ++round) {
            // Sizes vary from 700 to 3699 bytes here and from 300 to 2299 for the other stream, so
            // page boundaries fall at different points in each round. Seeds 100 to 159 and 200 to
            // 259 never meet, so bytes landing in the wrong stream would differ from the expected
            // ones.
            auto ca = Pattern(700 + rng() % 3000, 100 + round);
            auto cb = Pattern(300 + rng() % 2000, 200 + round);
            ASSERT_EQ(IfsStreamWrite(a, ca.data(), static_cast<int>(ca.size())),
                      static_cast<int>(ca.size()));
            wa.insert(wa.end(), ca.begin(), ca.end());
            // Each key is 47 to 49 bytes long, so the 1200 inserts carry over 56 KB of key text.
            // The key set therefore has to keep taking pages while both streams grow.
            for (int k = 0; k < 20; ++k) {
                std::string key =
                    "key-" + std::to_string(round) + "-" + std::to_string(k) + std::string(40, 'x');
                ASSERT_NE(KeySetAdd(ks, key.data(), static_cast<int>(key.size()), nullptr), 0u);
            }
            ASSERT_EQ(IfsStreamWrite(b, cb.data(), static_cast<int>(cb.size())),
                      static_cast<int>(cb.size()));
            wb.insert(wb.end(), cb.begin(), cb.end());
        }
        // Both outgrew their neighbours and moved to page tables.
        EXPECT_NE(a->table, nullptr);
        EXPECT_NE(b->table, nullptr);
        // The entry numbers are the only link to the three objects once their handles and the
        // store are closed.
        std::uint32_t ea = IfsStreamClose(a), eb = IfsStreamClose(b), ek = 0;
        EXPECT_EQ(KeySetClose(ks, &ek), 0);
        ASSERT_EQ(IfsClose(s, nullptr), 0);

        // Read-only is enough for the checks, and shows that opening and reading streams and key
        // sets needs no write access.
        s = IfsOpen(path.c_str(), cfg, kIfsReadOnly);
        ASSERT_NE(s, nullptr);
        for (auto [e, want] : {std::pair{ea, &wa}, std::pair{eb, &wb}}) {
            IfsStream* st = IfsStreamOpen(s, e);
            ASSERT_NE(st, nullptr);
            EXPECT_EQ(IfsStreamLength(st), static_cast<std::int64_t>(want->size()));
            std::vector<std::uint8_t> back(want->size());
            EXPECT_EQ(IfsStreamRead(st, back.data(), static_cast<int>(back.size())),
                      static_cast<int>(back.size()));
            // Comparing inside EXPECT_TRUE keeps a failure message to the entry and page size
            // instead of printing whole vectors.
            EXPECT_TRUE(back == *want) << "entry " << e << " page size " << page_size;
            IfsStreamClose(st);
        }
        ks = KeySetOpen(s, ek);
        ASSERT_NE(ks, nullptr);
        for (int round = 0; round < 60; ++round)
            for (int k = 0; k < 20; ++k) {
                // Must build the key exactly as the insert loop does, or the lookup fails for a
                // key that was stored under another spelling.
                std::string key =
                    "key-" + std::to_string(round) + "-" + std::to_string(k) + std::string(40, 'x');
                ASSERT_NE(KeySetFind(ks, key.data(), static_cast<int>(key.size()), 0, nullptr),
                          nullptr)
                    << key;
            }
        EXPECT_EQ(KeySetClose(ks, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        // The config goes after the store that uses it, and before the next turn of the loop makes
        // its own.
        IfsConfigFree(cfg);
    }
}

// Random seeks, writes and reads on three streams against byte models, with
// record-table growth taking pages in between and the store reopened from
// time to time.
TEST(IfsStream, ModelOfRandomWritesSurvivesReopen) {
    Fixture f;
    std::vector<std::uint32_t> entries;
    std::vector<std::vector<std::uint8_t>> models(3);
    // The streams are created empty and closed at once, so that every later handle comes from
    // IfsStreamOpen with a saved entry number.
    for (int k = 0; k < 3; ++k) {
        IfsStream* st = IfsStreamCreate(f.store);
        ASSERT_NE(st, nullptr);
        entries.push_back(IfsStreamClose(st));
    }
    RecTable* other = RecTableCreate(f.store, 64);
    ASSERT_NE(other, nullptr);
    std::uint32_t other_entry = other->entry;
    std::mt19937 rng(31);
    std::vector<IfsStream*> open(3, nullptr);
    for (int k = 0; k < 3; ++k)
        open[static_cast<std::size_t>(k)] =
            IfsStreamOpen(f.store, entries[static_cast<std::size_t>(k)]);
    for (int round = 0; round < 400; ++round) {
        const std::size_t k = rng() % 3;
        IfsStream* st = open[k];
        std::vector<std::uint8_t>& m = models[k];
        // Of the eight values, 0 to 3 write, 4 and 5 read, 6 grows the record table, and 7 closes
        // and reopens everything.
        const int op = static_cast<int>(rng() % 8);
        if (op < 4) {
            // The start may lie up to 2999 bytes past the end, which leaves a gap. An empty model
            // starts at 0.
            std::int64_t at = m.empty() ? 0 : static_cast<std::int64_t>(rng() % (m.size() + 3000));
            auto data = Pattern(1 + rng() % 6000, static_cast<unsigned>(round));
            ASSERT_EQ(IfsStreamSeek(st, 0, at, 1), at);
            ASSERT_EQ(IfsStreamWrite(st, data.data(), static_cast<int>(data.size())),
                      static_cast<int>(data.size()));
            // Growing the model with zeros mirrors the stream's gap filling: with 100 bytes
            // present, 50 bytes written at 1000 give 1050 bytes, of which 100 to 999 are zero. A
            // write inside the present length must not shrink the model.
            if (m.size() < static_cast<std::size_t>(at) + data.size())
                m.resize(static_cast<std::size_t>(at) + data.size(), 0);
            std::copy(data.begin(), data.end(), m.begin() + at);
        } else if (op < 6) {
            std::int64_t at = static_cast<std::int64_t>(rng() % (m.size() + 100));
            int n = static_cast<int>(rng() % 9000);
            std::vector<std::uint8_t> got(static_cast<std::size_t>(n), 0xEE);
            EXPECT_GE(IfsStreamSeek(st, 0, at, 0), 0);
            // The read is cut at the length and never negative: with 5000 bytes, 300 asked for at
            // 4900 give 100, and at 5050 the difference of -50 becomes 0.
            int want = static_cast<int>(std::max<std::int64_t>(
                0, std::min<std::int64_t>(n, static_cast<std::int64_t>(m.size()) - at)));
            ASSERT_EQ(IfsStreamRead(st, got.data(), n), want);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(got[static_cast<std::size_t>(i)],
                          i < want ? m[static_cast<std::size_t>(at + i)] : 0)
                    << "stream " << k << " byte " << at + i;
        } else if (op < 7) {
            // Another object takes pages.
            for (int i = 0; i < 40; ++i)
                ASSERT_NE(RecTableSlot(other, 0, 1), nullptr);
        } else {
            // All handles go before the store is closed. From here on st is stale, which is why
            // the length check after the branches uses open[k].
            for (auto& s : open)
                IfsStreamClose(s);
            EXPECT_EQ(RecTableClose(other, nullptr), 0);
            f.Reopen();
            for (int j = 0; j < 3; ++j)
                open[static_cast<std::size_t>(j)] =
                    IfsStreamOpen(f.store, entries[static_cast<std::size_t>(j)]);
            other = RecTableOpen(f.store, other_entry);
            ASSERT_NE(other, nullptr);
        }
        ASSERT_EQ(IfsStreamLength(open[k]), static_cast<std::int64_t>(models[k].size()));
    }
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<std::uint8_t> back(models[k].size());
        EXPECT_GE(IfsStreamSeek(open[k], 0, 0, 0), 0);
        ASSERT_EQ(IfsStreamRead(open[k], back.data(), static_cast<int>(back.size())),
                  static_cast<int>(back.size()));
        EXPECT_TRUE(back == models[k]) << "stream " << k;
        IfsStreamClose(open[k]);
    }
    EXPECT_EQ(RecTableClose(other, nullptr), 0);
}

// A stream whose next page is taken moves to a page table on its own entry:
// {used, 4, table root, pages, span}, the table a record table of 4-byte page
// numbers whose pages, like the stream's new ones, come from the store's end
// in the order they are needed.
TEST(IfsStream, PageTableLayoutIsByteExact) {
    Fixture f;
    const int P = 4096;
    auto data = Pattern(1025 * P + 10, 12);
    // Page 1 holds the directory, so the first stream gets page 2.
    IfsStream* a = IfsStreamCreate(f.store);  // page 2
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->first, 2u);
    // Fills page 2 exactly. The stream is still consecutive at this point, and the next byte needs
    // a second page, which b takes first.
    ASSERT_EQ(IfsStreamWrite(a, data.data(), P), P);
    IfsStream* b = IfsStreamCreate(f.store);  // page 3, behind a's last page
    ASSERT_NE(b, nullptr);
    // a's second page: the table's root takes page 4, the stream page 5; its
    // third page is page 6.
    ASSERT_EQ(IfsStreamWrite(a, data.data() + P, P + 904), P + 904);
    ASSERT_NE(a->table, nullptr);
    // With a table there is no single first page any more; the page numbers come from the table.
    EXPECT_EQ(a->first, 0u);
    std::uint32_t ea = IfsStreamClose(a);
    std::uint32_t eb = IfsStreamClose(b);
    ASSERT_EQ(ea, 4u);
    ASSERT_EQ(eb, 5u);
    ASSERT_EQ(IfsClose(f.store, nullptr), 0);
    // Keeps the Fixture from closing the store a second time if an ASSERT below ends the test
    // early.
    f.store = nullptr;
    auto bytes = ReadAll(f.path);
    ASSERT_EQ(bytes.size(), 6u * P);
    // Captures bytes by reference, so after the second ReadAll it reads the grown file.
    auto page_words = [&](std::uint32_t page, int n) {
        return Words(bytes, static_cast<std::size_t>(page - 1) * P, n);
    };
    // In order: 904 bytes used in the last page, 4-byte records, root at page 4, 3 stream pages,
    // and a span of 1, as each root word names one stream page. Stream b stays in the plain form,
    // with one empty page and no table.
    EXPECT_EQ(Words(bytes, 60, 5), (std::vector<std::uint32_t>{904, 4, 4, 3, 1}));
    EXPECT_EQ(Words(bytes, 80, 5), (std::vector<std::uint32_t>{0, 0, 3, 1, 0}));
    std::vector<std::uint32_t> root(1024, 0);
    root[0] = 2;
    root[1] = 5;
    root[2] = 6;
    EXPECT_EQ(page_words(4, 1024), root);
    EXPECT_EQ(std::memcmp(bytes.data() + 1 * P, data.data(), P), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 4 * P, data.data() + P, P), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 5 * P, data.data() + 2 * P, 904), 0);

    // Grown to 1026 pages the table needs a second level: its new root (page
    // 1029) holds the old root (page 4) in word 0 and the next data page
    // (page 1030) in word 1; the span becomes 1024. Stream pages 4..1024 are
    // pages 7..1027, stream page 1025 is page 1028 and page 1026 is 1031.
    f.store = IfsOpen(f.path.c_str(), f.cfg, 0);
    ASSERT_NE(f.store, nullptr);
    a = IfsStreamOpen(f.store, ea);
    ASSERT_NE(a, nullptr);
    const std::int64_t at = 2 * P + 904;
    // The end is at 2 * 4096 + 904 = 9096, inside a partly filled page, so this seek adds no page
    // and the write first fills that one.
    ASSERT_EQ(IfsStreamSeek(a, 2, 0, 1), at);
    const int rest = static_cast<int>(static_cast<std::int64_t>(data.size()) - at);
    ASSERT_EQ(IfsStreamWrite(a, data.data() + at, rest), rest);
    EXPECT_EQ(a->pages, 1026u);
    EXPECT_EQ(a->used, 10u);
    IfsStreamClose(a);
    ASSERT_EQ(IfsClose(f.store, nullptr), 0);
    f.store = nullptr;
    bytes = ReadAll(f.path);
    // The 1031 pages are the directory, one for b, 1026 for a, and three for a's table: the old
    // root, the new root and the second data page.
    ASSERT_EQ(bytes.size(), 1031u * P);
    EXPECT_EQ(Words(bytes, 60, 5), (std::vector<std::uint32_t>{10, 4, 1029, 1026, 1024}));
    std::vector<std::uint32_t> want(1026);
    want[0] = 2;
    want[1] = 5;
    want[2] = 6;
    // Indexes 3 to 1023 run on without a break, for example index 1023 at page 7 + 1020 = 1027.
    for (std::uint32_t i = 3; i < 1024; ++i)
        want[i] = 7 + (i - 3);
    want[1024] = 1028;
    want[1025] = 1031;
    root.assign(1024, 0);
    root[0] = 4;
    root[1] = 1030;
    EXPECT_EQ(page_words(1029, 1024), root);
    EXPECT_EQ(page_words(4, 1024), std::vector<std::uint32_t>(want.begin(), want.begin() + 1024));
    std::vector<std::uint32_t> second(1024, 0);
    second[0] = want[1024];
    second[1] = want[1025];
    EXPECT_EQ(page_words(1030, 1024), second);
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The last stream page holds only 10 bytes of data, so only those are compared.
        const std::size_t n = i + 1 < want.size() ? P : 10;
        ASSERT_EQ(std::memcmp(bytes.data() + static_cast<std::size_t>(want[i] - 1) * P,
                              data.data() + i * P, n),
                  0)
            << "stream page " << i;
    }
}

TEST(IfsStream, ConsecutiveStreamAtTheStoreEndStaysConsecutive) {
    Fixture f;
    IfsStream* st = IfsStreamCreate(f.store);
    auto data = Pattern(50000, 9);
    // 50000 bytes are 12 full pages and 848 bytes, hence 13 pages. Nothing else takes a page
    // meanwhile, so each new one directly follows the last and no table is made.
    ASSERT_EQ(IfsStreamWrite(st, data.data(), 50000), 50000);
    EXPECT_EQ(st->table, nullptr);
    EXPECT_EQ(st->pages, 13u);
    IfsStreamClose(st);
}

TEST(IfsStream, DamagedEntriesAreRefused) {
    Fixture f;
    IfsStream* st = IfsStreamCreate(f.store);
    ASSERT_EQ(IfsStreamWrite(st, "abc", 3), 3);
    IfsStreamClose(st);
    // Used as a first page together with a count of 2, this gives a run whose second page lies
    // just past the end of the store.
    const std::uint32_t pages = f.store->page_count;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> words;
    };
    const Case cases[] = {
        {"used above the page size", {4097, 0, 2, 1, 0}},
        {"no pages", {0, 0, 2, 0, 0}},
        {"first page 0", {0, 0, 0, 1, 0}},
        {"pages past the store's end", {0, 0, pages, 2, 0}},
        {"odd table record size", {0, 8, 0, 1, 1}},
        {"table count and pages differ", {0, 4, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // The entry is fetched for writing, and all five words are replaced, so no case inherits
        // values from the one before.
        std::uint8_t* e = IfsGetDirEntry(f.store, 4, 1);
        for (int i = 0; i < 5; ++i)
            le::Put32(e + 4 * i, c.words[static_cast<std::size_t>(i)]);
        // Cleared so that the error code checked below must come from this open and not from the
        // previous case.
        f.cfg->error = 0;
        EXPECT_EQ(IfsStreamOpen(f.store, 4), nullptr) << c.what;
        EXPECT_EQ(f.cfg->error, kIfsErrDamaged) << c.what;
    }
    // Entry 99 was never created, and entry 2 comes before 4, the first entry that a stream gets.
    EXPECT_EQ(IfsStreamOpen(f.store, 99), nullptr);
    EXPECT_EQ(IfsStreamOpen(f.store, 2), nullptr);
}

TEST(IfsStream, DamagedPageTableNumberFailsTheRead) {
    Fixture f;
    IfsStream* a = IfsStreamCreate(f.store);
    // Takes the page behind a's first one, which forces a into a page table when it needs a second
    // page.
    IfsStream* b = IfsStreamCreate(f.store);
    auto data = Pattern(9000, 4);
    ASSERT_EQ(IfsStreamWrite(a, data.data(), 9000), 9000);  // a moves to a table
    ASSERT_NE(a->table, nullptr);
    std::uint32_t ea = IfsStreamClose(a);
    IfsStreamClose(b);
    // Page index 1 of a: point it past the store's end.
    {
        // The entry of a stream with a table also opens as a record table of page numbers. Slots
        // count from 1, so slot 2 is page index 1. The stream is closed meanwhile, so its next
        // open sees the changed number.
        RecTable* t = RecTableOpen(f.store, ea);
        ASSERT_NE(t, nullptr);
        le::Put32(RecTableSlot(t, 2, 1), f.store->page_count + 50);
        EXPECT_EQ(RecTableClose(t, nullptr), 0);
    }
    a = IfsStreamOpen(f.store, ea);
    ASSERT_NE(a, nullptr);
    std::vector<std::uint8_t> buf(9000);
    // The open and the first 4096 bytes succeed because they need only page index 0; the bad
    // number is found when the next read reaches page index 1.
    EXPECT_EQ(IfsStreamRead(a, buf.data(), 4096), 4096);
    EXPECT_EQ(IfsStreamRead(a, buf.data(), 100), -1);
    EXPECT_EQ(f.cfg->error, kIfsErrDamaged);
    IfsStreamClose(a);
}

TEST(IfsStream, ReadOnlyStoreRefusesGrowth) {
    Fixture f;
    IfsStream* st = IfsStreamCreate(f.store);
    ASSERT_EQ(IfsStreamWrite(st, "abcd", 4), 4);
    IfsStreamClose(st);
    f.Reopen(kIfsReadOnly);
    st = IfsStreamOpen(f.store, 4);
    ASSERT_NE(st, nullptr);
    // Two bytes at position 0 would fit in the existing page, so the refusal covers overwriting as
    // well as growth. The read below shows that the content is unchanged.
    EXPECT_EQ(IfsStreamWrite(st, "zz", 2), -1);
    EXPECT_GE(IfsStreamSeek(st, 0, 0, 0), 0);
    char b[4];
    EXPECT_EQ(IfsStreamRead(st, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), "abcd");
    IfsStreamClose(st);
    EXPECT_EQ(IfsStreamCreate(f.store), nullptr);
}

}  // namespace
