/*
 * Tests a record list with a cursor, whose records lie in slotted pages chained through
 * page-directory entries. The random tests apply each operation both to the list and to Model, a
 * plain vector with a position, and Check then walks the page chain to compare the two. Lists are
 * also closed, reopened by their directory entry and changed further. The remaining tests cover
 * page filling, cursor moves after deletes, refused sizes, damaged directory words and a looping
 * page chain.
 */
#include "foundation/storage/rec_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/slotted_page.h"
#include "foundation/tests/store_test_util.h"

namespace {

// Bytes stored in front of each record's data. They count towards the record's size on the page,
// but not in the length that RecListGet reports.
constexpr int kPrefix = 4;

// The position counts from 1, so the current record is recs[position - 1]; 0 means the cursor
// stands before the first record.
struct Model {
    std::vector<std::string> recs;  // prefix + data
    std::uint32_t position = 0;
};

std::string Current(RecList* l) {
    int len = -1;
    std::uint8_t* start = nullptr;
    std::uint8_t* data = RecListGet(l, &len, &start, 0);
    if (!data) return "<none>";
    EXPECT_EQ(data, start + l->prefix);
    return std::string(reinterpret_cast<char*>(start), len + l->prefix);
}

// Walks the page chain and checks every invariant of the list against the
// model; with `full` also every record's bytes.
void Check(RecList* l, const Model& m, bool full) {
    IfsStore* s = l->store;
    const int P = IfsPageSize(s);
    ASSERT_EQ(l->count, m.recs.size());
    ASSERT_EQ(l->position, m.position);
    // An empty list has no pages, so it must return here: the walk below would never find the
    // current page.
    if (m.recs.empty()) {
        ASSERT_EQ(l->first, 0u);
        ASSERT_EQ(l->last, 0u);
        ASSERT_EQ(Current(l), "<none>");
        return;
    }
    std::uint32_t e = l->first, prev = 0, seen = 0, before_current = 0;
    bool current_found = false;
    std::size_t index = 0;
    while (e) {
        IfsDirPage d;
        ASSERT_TRUE(IfsReadDirPage(s, e, &d));
        ASSERT_EQ(d.prev, prev);
        ASSERT_GT(d.count, 0u) << "empty page in the chain";
        // Taken before this page's count is added, so it holds the number of records in earlier
        // pages.
        if (e == l->current) {
            current_found = true;
            before_current = seen;
        }
        if (full) {
            std::uint8_t* page = IfsGetPage(s, d.page, 0);
            ASSERT_TRUE(SlotPageCheck(page, P));
            ASSERT_EQ(SlotPageCount(page, P), static_cast<int>(d.count));
            // The index runs on from page to page, while the slot number k starts again at 1 on
            // each.
            for (int k = 1; k <= static_cast<int>(d.count); ++k, ++index) {
                int len;
                std::uint8_t* r = SlotPageGet(page, P, k, &len);
                ASSERT_EQ(std::string(reinterpret_cast<char*>(r), len), m.recs[index]);
            }
        }
        seen += d.count;
        prev = e;
        e = d.next;
    }
    ASSERT_EQ(prev, l->last);
    ASSERT_EQ(seen, l->count);
    // The cursor's page must be in the chain even at position 0, where the sum below also forces
    // it to be the first page with slot 0.
    ASSERT_TRUE(current_found);
    // With 3 records in earlier pages and slot 2 on the current page, the position must be 5.
    ASSERT_EQ(before_current + static_cast<std::uint32_t>(l->slot), l->position);
    if (m.position > 0) {
        ASSERT_EQ(Current(l), m.recs[m.position - 1]);
    }
}

// Mostly short data of up to 59 bytes; one draw in eight is empty and one takes any length up to
// max, so pages both fill slowly and split or overflow under large records.
std::string RandomData(std::mt19937& rng, int max) {
    int n;
    switch (rng() % 8) {
        case 0:
            n = static_cast<int>(rng() % (max + 1));
            break;
        case 1:
            n = 0;
            break;
        default:
            n = static_cast<int>(rng() % 60);
    }
    if (n > max) n = max;
    std::string s(n, 'a');
    for (auto& ch : s)
        ch = static_cast<char>('a' + rng() % 26);
    return s;
}

// Upper case, where RandomData uses lower case, so a prefix boundary that is off by one byte shows
// in the comparison.
std::string Prefix(std::mt19937& rng) {
    std::string p(kPrefix, 0);
    for (auto& ch : p)
        ch = static_cast<char>('A' + rng() % 26);
    return p;
}

// Expects the list and the model to agree on entry and the list to have kPrefix prefix bytes. It
// returns void because the ASSERT macros need that; they leave only this function, so callers wrap
// it in ASSERT_NO_FATAL_FAILURE.
void RunModel(RecList*& l, Model& m, std::mt19937& rng, int steps) {
    IfsStore* s = l->store;
    // The limit covers the whole record, so the prefix is taken off to get the longest data.
    const int max_data = RecListMaxRecord(s) - kPrefix;
    for (int step = 0; step < steps; ++step) {
        int op = static_cast<int>(rng() % 12);
        const std::uint32_t c = static_cast<std::uint32_t>(m.recs.size());
        switch (op) {
            case 0:
            case 1:
            case 2: {  // insert behind the cursor
                std::string d = RandomData(rng, max_data);
                std::string p = Prefix(rng);
                ASSERT_EQ(RecListInsert(l, d.data(), static_cast<int>(d.size()), p.data()), 0);
                // From position 2 of 5 the new record gets index 2, which makes it record 3 and
                // the current one. At position 0 it goes to the front.
                m.recs.insert(m.recs.begin() + m.position, p + d);
                m.position += 1;
                break;
            }
            case 3: {  // a record one byte too long is refused and changes nothing
                std::string d(max_data + 1, 'z');
                ASSERT_EQ(RecListInsert(l, d.data(), static_cast<int>(d.size()), nullptr), 1);
                break;
            }
            case 4:
            case 5: {  // delete
                int rc = RecListDelete(l);
                if (m.position == 0) {
                    ASSERT_EQ(rc, 1);
                    break;
                }
                ASSERT_EQ(rc, 0);
                m.recs.erase(m.recs.begin() + (m.position - 1));
                // The position number stays and now names the successor: deleting record 3 of 5
                // leaves 3, the old record 4. Just when the last one goes does it step back, from
                // 5 to 4.
                if (m.recs.empty())
                    m.position = 0;
                else if (m.position > m.recs.size())
                    m.position = static_cast<std::uint32_t>(m.recs.size());
                break;
            }
            case 6: {  // replace, with or without a new prefix
                std::string d = RandomData(rng, max_data);
                bool with_prefix = rng() % 2;
                std::string p = Prefix(rng);
                int rc = RecListReplace(l, d.data(), static_cast<int>(d.size()),
                                        with_prefix ? p.data() : nullptr);
                if (m.position == 0) {
                    ASSERT_EQ(rc, 1);
                    break;
                }
                ASSERT_EQ(rc, 0);
                std::string& r = m.recs[m.position - 1];
                // A null prefix argument means that the old prefix bytes stay in place.
                r = (with_prefix ? p : r.substr(0, kPrefix)) + d;
                break;
            }
            case 7: {  // resize in the middle of the data
                // Resizing without a current record is not modelled; MemoryListAndDamagedEntries
                // tries it on an empty list.
                if (m.position == 0) break;
                std::string& r = m.recs[m.position - 1];
                int dlen = static_cast<int>(r.size()) - kPrefix;
                int offset = static_cast<int>(rng() % (dlen + 1));
                int change = static_cast<int>(rng() % 300) - 100;
                // A shrink removes bytes from the offset onwards and cannot pass the end of the
                // data. With 50 bytes, offset 30 and change -40, it is limited to -20.
                if (change < 0 && offset - change > dlen) change = -(dlen - offset);
                if (dlen + change > max_data) change = max_data - dlen;
                std::uint8_t* at = RecListResize(l, change, offset);
                ASSERT_NE(at, nullptr);
                // The returned address is that of the offset within the data. After growth the gap
                // is filled here, so that its bytes match the model.
                if (change > 0) {
                    std::string ins(change, '+');
                    std::memcpy(at, ins.data(), change);
                    r.insert(kPrefix + offset, ins);
                } else {
                    r.erase(kPrefix + offset, -change);
                }
                break;
            }
            case 8: {  // forward
                std::uint32_t n = 1 + rng() % 40;
                int rc = RecListForward(l, n);
                // A move is refused only if the cursor is already at the end. Otherwise it stops
                // at the last record: from 3 of 10, a step of 40 succeeds and lands on 10.
                if (m.position >= c) {
                    ASSERT_EQ(rc, 1);
                } else {
                    ASSERT_EQ(rc, 0);
                    m.position = std::min(c, m.position + n);
                }
                break;
            }
            case 9: {  // back
                std::uint32_t n = 1 + rng() % 40;
                int rc = RecListBack(l, n);
                if (m.position < 2) {
                    ASSERT_EQ(rc, 1);
                } else {
                    ASSERT_EQ(rc, 0);
                    // Compared before subtracting, since the unsigned difference would wrap for n
                    // above the position. From 5, a step of 3 gives 2, and steps of 4 or more give
                    // 1.
                    m.position = n >= m.position - 1 ? 1 : m.position - n;
                }
                break;
            }
            case 10: {  // goto
                // Skipped on an empty list, where the modulus below would be a division by zero.
                if (c == 0) break;
                std::uint32_t n = 1 + rng() % c;
                EXPECT_EQ(RecListGoto(l, n), 0);
                m.position = n;
                break;
            }
            case 11:
                if (rng() % 2) {
                    RecListBeforeFirst(l);
                    m.position = 0;
                } else {
                    // Rewinding an empty list reports 1 and leaves the position at 0.
                    ASSERT_EQ(RecListRewind(l), c == 0 ? 1 : 0);
                    if (c) m.position = 1;
                }
                break;
        }
        // Links, counts and the current record are compared after each step, all record bytes only
        // on every 25th, which keeps thousands of steps affordable.
        ASSERT_NO_FATAL_FAILURE(Check(l, m, step % 25 == 0)) << "step " << step << " op " << op;
    }
}

TEST(RecList, RandomOperationsAgainstModel) {
    TempDir dir;
    for (int page : {1024, 4096}) {
        // The same steps run with the smallest cache allowed and with larger ones, so results must
        // not depend on which pages stay in memory.
        for (int cache : {kIfsMinCachePages, 16, 500}) {
            IfsConfig* cfg = IfsConfigNew(cache, page, 0, FileDriver());
            IfsConfigSetPoison(cfg, true);
            std::string path = dir.File("l.ifs");
            IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
            RecList* l = RecListCreate(s, kPrefix);
            ASSERT_NE(l, nullptr);
            Model m;
            // A fixed seed for each combination makes a failure repeatable.
            std::mt19937 rng(page + cache);
            ASSERT_NO_FATAL_FAILURE(RunModel(l, m, rng, 3000)) << page << "/" << cache;
            std::uint32_t entry;
            EXPECT_EQ(RecListClose(l, &entry), 0);
            ASSERT_EQ(IfsClose(s, nullptr), 0);

            s = IfsOpen(path.c_str(), cfg, 0);
            ASSERT_NE(s, nullptr);
            l = RecListOpen(s, entry);
            ASSERT_NE(l, nullptr);
            // Opening a list puts the cursor on record 1, wherever it stood at the close, or on 0
            // if there are no records.
            m.position = m.recs.empty() ? 0 : 1;
            ASSERT_NO_FATAL_FAILURE(Check(l, m, true));
            // Goes on changing the reopened list, which shows that it can be modified and not just
            // read.
            ASSERT_NO_FATAL_FAILURE(RunModel(l, m, rng, 500));
            ASSERT_NO_FATAL_FAILURE(Check(l, m, true));
            EXPECT_EQ(RecListClose(l, nullptr), 0);
            ASSERT_EQ(IfsClose(s, nullptr), 0);
            IfsConfigFree(cfg);
        }
    }
}

TEST(RecList, PackedStoreListsSurviveReopen) {
    TempDir dir;
    // This configuration gives a two-level store, so the list's pages are themselves packed into
    // records of an outer level and must come back unchanged after the reopen.
    IfsConfig* cfg = IfsConfigCreate(kIfsMinCachePages, 4096);
    IfsConfigSetPoison(cfg, true);
    std::string path = dir.File("packed.ifs");
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    RecList* l = RecListCreate(s, kPrefix);
    Model m;
    std::mt19937 rng(11);
    ASSERT_NO_FATAL_FAILURE(RunModel(l, m, rng, 1500));
    std::uint32_t entry;
    EXPECT_EQ(RecListClose(l, &entry), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    s = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(s, nullptr);
    l = RecListOpen(s, entry);
    m.position = m.recs.empty() ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(Check(l, m, true));
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    ASSERT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(RecList, SequentialAppendsFillPages) {
    IfsConfig* cfg = IfsConfigNew(8, 1024, 0, FileDriver());
    // The sizes run from empty records to 1018 bytes, at which a single record fills a 1024-byte
    // page.
    for (int size : {0, 10, 100, 500, 1018}) {
        IfsStore* s = IfsCreate(nullptr, cfg, 0);
        RecList* l = RecListCreate(s, 0);
        std::string d(size, 'q');
        const int n = 300;
        // Each insert leaves the cursor on the new record, so inserting behind the cursor amounts
        // to appending.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(RecListInsert(l, d.data(), size, nullptr), 0);
        // A page spends 4 bytes on itself and 2 on each record. Size 100 gives 1020 / 102 = 10
        // records a page, so 300 records need 30 pages; the expected count below rounds up.
        int per_page = (1024 - 4) / (size + 2);
        std::uint32_t pages = 0;
        for (std::uint32_t e = l->first; e;) {
            IfsDirPage dp;
            ASSERT_TRUE(IfsReadDirPage(s, e, &dp));
            ++pages;
            e = dp.next;
        }
        EXPECT_EQ(pages, static_cast<std::uint32_t>((n + per_page - 1) / per_page)) << size;
        EXPECT_EQ(RecListClose(l, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
    }
    IfsConfigFree(cfg);
}

TEST(RecList, DeleteTransitions) {
    IfsConfig* cfg = IfsConfigNew(8, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    RecList* l = RecListCreate(s, 0);
    // Three pages: [A B] [C] [D E], built with large records.
    std::string big(400, '.');
    // Each record takes 401 bytes plus 2, so two fit in the 1020 usable bytes of a page.
    for (char ch : std::string("ABCDE")) {
        std::string r = std::string(1, ch) + big;
        ASSERT_EQ(RecListInsert(l, r.data(), static_cast<int>(r.size()), nullptr), 0);
    }
    // Sequential appends made [A B] [C D] [E]; move D behind E to get [C] alone.
    EXPECT_EQ(RecListGoto(l, 4), 0);
    ASSERT_EQ(RecListDelete(l), 0);  // D gone: cursor on E, first of the next page
    EXPECT_EQ(l->position, 4u);
    EXPECT_EQ(Current(l)[0], 'E');
    std::string d = std::string(1, 'D') + big;
    // The cursor is on E, so D goes behind it and the pages are now [A B] [C] [E D].
    ASSERT_EQ(RecListInsert(l, d.data(), static_cast<int>(d.size()), nullptr), 0);
    // Deleting the only record of a middle page moves to the next page's first.
    EXPECT_EQ(RecListGoto(l, 3), 0);
    ASSERT_EQ(Current(l)[0], 'C');
    std::uint32_t free_before = s->free_page;
    ASSERT_EQ(RecListDelete(l), 0);
    // The emptied page has been put at the head of the store's free list.
    EXPECT_NE(s->free_page, free_before);
    EXPECT_EQ(l->position, 3u);
    // The position number is unchanged, but the list is now A B E D, so 3 names E.
    EXPECT_EQ(Current(l)[0], 'E');
    // Deleting the last record of the list leaves the cursor on the new last.
    EXPECT_EQ(RecListGoto(l, l->count), 0);
    ASSERT_EQ(RecListDelete(l), 0);
    EXPECT_EQ(l->position, l->count);
    EXPECT_EQ(Current(l)[0], 'E');
    // Deleting every record frees every page; the next insert reuses them.
    while (l->count)
        ASSERT_EQ(RecListDelete(l), 0);
    EXPECT_EQ(l->first, 0u);
    EXPECT_EQ(RecListDelete(l), 1);
    std::uint32_t pages = s->page_count;
    ASSERT_EQ(RecListInsert(l, "x", 1, nullptr), 0);
    // An unchanged page count shows that the insert took a freed page instead of extending the
    // store.
    EXPECT_EQ(s->page_count, pages);
    EXPECT_EQ(l->position, 1u);
    // Cursor moves at the ends.
    EXPECT_EQ(RecListForward(l, 1), 1);
    EXPECT_EQ(RecListBack(l, 1), 1);
    RecListBeforeFirst(l);
    EXPECT_EQ(Current(l), "<none>");
    ASSERT_EQ(RecListInsert(l, "w", 1, nullptr), 0);
    // The insert already made "w" current; the rewind proves that it is also the first record.
    RecListRewind(l);
    EXPECT_EQ(Current(l), "w");
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(RecList, MemoryListAndDamagedEntries) {
    // The list comes with its own store, which the second list below shares, so
    // RecListFreeInMemory has to come last.
    RecList* l = RecListCreateInMemory(2);
    ASSERT_NE(l, nullptr);
    for (int i = 0; i < 1000; ++i) {
        std::string d = "line " + std::to_string(i);
        ASSERT_EQ(RecListInsert(l, d.data(), static_cast<int>(d.size()), nullptr), 0);
    }
    EXPECT_EQ(RecListGoto(l, 500), 0);
    int len;
    std::uint8_t* p = RecListGet(l, &len, nullptr, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), len), "line 499");
    // An empty list: resize first makes an empty record.
    RecList* e = RecListCreate(l->store, 0);
    std::uint8_t* at = RecListResize(e, 3, 0);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, "abc", 3);
    EXPECT_EQ(Current(e), "abc");
    EXPECT_EQ(RecListResize(e, 1, 4), nullptr);  // place past the data
    // INT_MIN has no positive counterpart and INT_MAX plus the present length overflows, so both
    // must be refused without doing that arithmetic.
    EXPECT_EQ(RecListResize(e, INT_MIN, 1), nullptr);
    EXPECT_EQ(RecListResize(e, INT_MAX, 1), nullptr);
    // Must be refused before any copying, as the source holds far fewer bytes than the length
    // claims.
    EXPECT_EQ(RecListInsert(e, "x", INT_MAX, nullptr), 1);
    EXPECT_EQ(Current(e), "abc");
    // Damaged directory words are refused on open.
    std::uint32_t entry;
    // Closing the list yields the directory entry number that the damage below is aimed at.
    EXPECT_EQ(RecListClose(e, &entry), 0);
    IfsStore* s = l->store;
    struct Damage {
        int word;
        std::uint32_t value;
    };
    // A count no page chain of this store could hold (each page holds at
    // most (P - 4) / 2 records) is refused too: walking record by record
    // round a looping chain would otherwise go on for billions of steps.
    for (Damage dm : {Damage{1, 5000}, Damage{2, 0x7FFFFFF0u}, Damage{3, 0}, Damage{3, 0xFFFFFFF0u},
                      Damage{4, 0}, Damage{4, 0x7FFFFFF0u}}) {
        int word = dm.word;
        std::uint8_t* d = IfsGetDirEntry(s, entry, 1);
        std::uint8_t saved[20];
        // Five words of 4 bytes are saved and put back after each case, so that each open meets
        // just one damaged word.
        std::memcpy(saved, d, 20);
        le::Put32(d + 4 * word, dm.value);
        EXPECT_EQ(RecListOpen(s, entry), nullptr) << word;
        // The entry is asked for again, so the restore does not depend on the earlier pointer
        // staying valid across RecListOpen.
        std::memcpy(IfsGetDirEntry(s, entry, 1), saved, 20);
    }
    EXPECT_EQ(RecListOpen(s, 2), nullptr);
    EXPECT_EQ(RecListOpen(s, 3), nullptr);
    RecListFreeInMemory(l);
}

// A small damaged file whose page directory claims a billion entries (its
// root page names itself at every level) and whose list's page chain loops:
// walks along the chain end after as many steps as the file has pages, with
// error 7, instead of stepping (and remembering pages) a billion times.
TEST(RecList, LoopingChainInATinyFileEndsQuickly) {
    TempDir dir;
    const int P = 1024;
    std::vector<std::uint8_t> file(3 * P, 0);
    std::uint8_t* p1 = file.data();
    // The first page is written word by word. Its last five words form directory entry 4, the list
    // opened below, with a claimed count of 200.
    for (std::uint32_t w : {kIfsMagicData, 3u, 0u,       0u,       0u, 0u, 20u, 1u,   4u, 1u, 0u,
                            16u,           2u, 1u << 30, 4194304u, 0u, 0u, 2u,  200u, 2u}) {
        le::Put32(p1, w);
        p1 += 4;
    }
    // Page 2: page-directory entries 1 and 2; word 0 (entry 1's previous)
    // doubles as the index slot naming page 2 itself.
    std::uint8_t* p2 = file.data() + P;
    le::Put32(p2, 2);
    le::Put32(p2 + 16 + 4, 2);  // entry 2: next is itself
    // One record on page 3, which agrees with the slotted page built below, so the page itself
    // gives no reason for refusal.
    le::Put16(p2 + 16 + 8, 1);
    le::Put32(p2 + 16 + 12, 3);
    // Page 3: a slotted page with one record.
    std::uint8_t* p3 = file.data() + 2 * P;
    SlotPageFormat(p3, P);
    // The insert returns the place for the 5 bytes, which the caller fills.
    std::memcpy(SlotPageInsert(p3, P, 0, 5), "hello", 5);
    std::string path = dir.File("loop.ifs");
    WriteAll(path, file);

    // Both ways of opening must end the walk, read-only and writable.
    for (int mode : {kIfsReadOnly, 0}) {
        IfsConfig* cfg = IfsConfigNew(8, P, 0, FileDriver());
        IfsStore* s = IfsOpen(path.c_str(), cfg, mode);
        ASSERT_NE(s, nullptr);
        RecList* l = RecListOpen(s, 4);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(Current(l), "hello");
        // Record 150 lies within the claimed 200, so the number alone is no ground for refusal;
        // the failure has to come from walking the loop, one record per step.
        EXPECT_NE(RecListGoto(l, 150), 0);
        EXPECT_EQ(cfg->error, kIfsErrDamaged);
        EXPECT_NE(RecListForward(l, 100), 0);
        EXPECT_NE(RecListBack(l, 100), 0);
        // The failed walks changed nothing, so the list and the store still close without an
        // error.
        EXPECT_EQ(RecListClose(l, nullptr), 0);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
    }
}

}  // namespace
