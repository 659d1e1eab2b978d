/*
 * Checks a page that packs records of varying length. It starts with 16-bit little-endian words,
 * the record count and then the boundaries, while the record bytes fill the page from its end
 * downward. Fixed examples compare exact bytes, and longer runs compare the page with a simpler
 * model: a list of strings, or the same moves made one record at a time. Insert and a growing
 * resize only make room and return its address, so the tests copy the bytes in themselves. Damaged
 * pages and bad arguments must be refused, and several tests also check that a refusal changes
 * nothing.
 */
#include "foundation/storage/slotted_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/base/byte_order.h"

namespace {

// Offset 0 holds the count. Offset 2k holds the end of record k, which is also the start of record
// k - 1 when k is above 1.
int Word(const std::vector<std::uint8_t>& p, int off) {
    return le::GetS16(p.data() + off);
}

std::string Rec(std::vector<std::uint8_t>& p, int k) {
    int len = -1;
    std::uint8_t* r = SlotPageGet(p.data(), static_cast<int>(p.size()), k, &len);
    if (!r) return "<none>";
    return std::string(reinterpret_cast<char*>(r), len);
}

// The position i is the number of records that stay in front of the new one, and -1 appends. A
// failed ASSERT here leaves only this helper; the calling test runs on.
void Put(std::vector<std::uint8_t>& p, int i, const std::string& s) {
    std::uint8_t* r =
        SlotPageInsert(p.data(), static_cast<int>(p.size()), i, static_cast<int>(s.size()));
    ASSERT_NE(r, nullptr);
    std::memcpy(r, s.data(), s.size());
}

// Layout after each step must be exact: records contiguous from P downward.
void ExpectLayout(std::vector<std::uint8_t>& p, const std::vector<std::string>& model) {
    // For "AB" and "CDE" in 64 bytes the boundaries are 64, 62 and 59. The words take 2 * 2 + 4 =
    // 8 bytes, which leaves 59 - 8 = 51 free.
    const int P = static_cast<int>(p.size());
    ASSERT_TRUE(SlotPageCheck(p.data(), P));
    ASSERT_EQ(Word(p, 0), static_cast<int>(model.size()));
    int end = P;
    for (std::size_t k = 1; k <= model.size(); ++k) {
        ASSERT_EQ(Word(p, 2 * static_cast<int>(k)), end) << "boundary " << k;
        end -= static_cast<int>(model[k - 1].size());
        ASSERT_EQ(Rec(p, static_cast<int>(k)), model[k - 1]);
    }
    // There is one boundary more than there are records: the last one is the start of the lowest
    // record, where free space ends.
    ASSERT_EQ(Word(p, 2 * static_cast<int>(model.size()) + 2), end);
    ASSERT_EQ(SlotPageFree(p.data(), P, false), end - (2 * static_cast<int>(model.size()) + 4));
}

TEST(SlotPage, GoldenBytesAfterInsertsDeletesResizeAndSplit) {
    std::vector<std::uint8_t> p(64, 0xEE);
    SlotPageFormat(p.data(), 64);
    Put(p, -1, "AB");
    Put(p, -1, "CDE");
    Put(p, 0, "F");  // becomes record 1
    // count 3, boundaries 64, 63, 61, 58; records F | AB | CDE from the end down.
    std::vector<std::uint8_t> expect_head = {3, 0, 64, 0, 63, 0, 61, 0, 58, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 10), expect_head);
    EXPECT_EQ(std::string(p.begin() + 58, p.end()), "CDEABF");

    // Grow record 2 by two bytes in its middle.
    std::uint8_t* at = SlotPageResize(p.data(), 64, 2, 1, 2);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, "xy", 2);
    EXPECT_EQ(std::string(p.begin() + 56, p.end()), "CDEAxyBF");
    // Record 1 keeps its place. The start of record 2 goes from 61 to 59 and that of record 3 from
    // 58 to 56.
    EXPECT_EQ(Word(p, 6), 59);
    EXPECT_EQ(Word(p, 8), 56);

    // Record 2 is now 4 bytes long, so "CDE" slides up by 4 to lie against "F" again. The result
    // is 0 because records remain.
    EXPECT_EQ(SlotPageDelete(p.data(), 64, 2), 0);
    EXPECT_EQ(Word(p, 0), 2);
    EXPECT_EQ(std::string(p.begin() + 60, p.end()), "CDEF");
    EXPECT_EQ(Rec(p, 1), "F");
    EXPECT_EQ(Rec(p, 2), "CDE");

    std::vector<std::uint8_t> q(64, 0x11);
    // One record stays and the rest go to q, which was never formatted: the split has to write its
    // header too.
    ASSERT_EQ(SlotPageSplit(p.data(), q.data(), 64, 1), 0);
    EXPECT_EQ(Word(q, 0), 1);
    EXPECT_EQ(Word(q, 2), 64);
    EXPECT_EQ(Word(q, 4), 61);
    EXPECT_EQ(std::string(q.begin() + 61, q.end()), "CDE");
    EXPECT_EQ(Word(p, 0), 1);
    EXPECT_EQ(Rec(p, 1), "F");
}

TEST(SlotPage, CapacityAndEdgeCases) {
    std::vector<std::uint8_t> p(1024);
    SlotPageFormat(p.data(), 1024);
    // An empty page uses 4 bytes, the count and the first boundary. A new record needs 2 more for
    // its own boundary, so 1024 - 6 = 1018 is the longest that fits.
    EXPECT_EQ(SlotPageInsert(p.data(), 1024, -1, 1019), nullptr);
    EXPECT_NE(SlotPageInsert(p.data(), 1024, -1, 1018), nullptr);
    // With true the answer is the room for a new record, its boundary already taken off. The gap
    // is 0 here, and the result stays at 0 rather than going to -2.
    EXPECT_EQ(SlotPageFree(p.data(), 1024, true), 0);
    // 1 instead of 0 reports that the page is now empty.
    EXPECT_EQ(SlotPageDelete(p.data(), 1024, 1), 1);
    EXPECT_EQ(Word(p, 0), 0);
    EXPECT_EQ(SlotPageFree(p.data(), 1024, false), 1020);

    // Insert positions renumber; i = -1 appends.
    std::vector<std::string> model;
    for (const char* s : {"one", "two", "three"}) {
        Put(p, -1, s);
        model.push_back(s);
    }
    Put(p, -1, "four");
    model.push_back("four");
    Put(p, 0, "zero");
    model.insert(model.begin(), "zero");
    ExpectLayout(p, model);

    // Resizing the lowest record at place 0 moves nothing but its boundary:
    // boundary 6 (the start of record 5, at offset 12) is the only word that
    // changes; the free space (marked, so that a stray move shows) and every
    // record keep their bytes.
    const int low = Word(p, 12);
    // The words for five records end at 2 * 5 + 4 = 14, so the marked area is exactly the free
    // space.
    std::fill(p.begin() + 14, p.begin() + low, 0xA5);
    std::vector<std::uint8_t> before = p;
    // The five records take 4 + 3 + 3 + 5 + 4 = 19 bytes, so low is 1005. Room opened at place 0
    // begins at the new start, 1002.
    ASSERT_EQ(SlotPageResize(p.data(), 1024, 5, 0, 3), p.data() + low - 3);
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + 12, before.begin()));
    EXPECT_TRUE(std::equal(p.begin() + 14, p.end(), before.begin() + 14));
    EXPECT_EQ(Word(p, 12), low - 3);

    // Splitting 5 records with i < 0 keeps 2 and moves 3.
    std::vector<std::uint8_t> q(1024);
    ASSERT_EQ(SlotPageSplit(p.data(), q.data(), 1024, -1), 0);
    EXPECT_EQ(Word(p, 0), 2);
    EXPECT_EQ(Word(q, 0), 3);
    EXPECT_EQ(Rec(q, 1), "two");
}

TEST(SlotPage, BadIndexesAndDamagedPagesAreRefused) {
    std::vector<std::uint8_t> p(256);
    SlotPageFormat(p.data(), 256);
    Put(p, -1, "abc");
    int len;
    struct Case {
        const char* what;
        bool refused;
    };
    // The calls run while the list is being built, one after another on the same page, so a
    // refusal that changed the page would disturb the later cases and the final look at "abc".
    // INT_MIN cannot be negated in an int, and adding to INT_MAX overflows, so the limits must be
    // tested without doing either.
    std::vector<Case> cases = {
        {"get 0", SlotPageGet(p.data(), 256, 0, &len) == nullptr},
        {"get 2", SlotPageGet(p.data(), 256, 2, &len) == nullptr},
        {"insert at 5", SlotPageInsert(p.data(), 256, 5, 1) == nullptr},
        {"insert negative length", SlotPageInsert(p.data(), 256, 0, -1) == nullptr},
        {"resize place past end", SlotPageResize(p.data(), 256, 1, 4, 1) == nullptr},
        {"shrink past end", SlotPageResize(p.data(), 256, 1, 2, -2) == nullptr},
        {"shrink by the most negative int",
         SlotPageResize(p.data(), 256, 1, 1, INT_MIN) == nullptr},
        {"grow by the largest int", SlotPageResize(p.data(), 256, 1, 1, INT_MAX) == nullptr},
        {"insert the largest int", SlotPageInsert(p.data(), 256, 0, INT_MAX) == nullptr},
        {"delete 0", SlotPageDelete(p.data(), 256, 0) == -1},
        {"split past count",
         SlotPageSplit(p.data(), std::vector<std::uint8_t>(256).data(), 256, 2) == -1},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.refused) << c.what;
    EXPECT_EQ(Rec(p, 1), "abc");

    // Damaged headers: wrong first boundary, huge count, boundary beyond P.
    struct Damage {
        int offset;
        std::uint16_t value;
    };
    // The first boundary must equal the page size, 256. A count of 200 would need 404 bytes of
    // words, and 0x8000 is negative as a signed word. For the start of record 1, 2 lies inside the
    // words and 300 beyond the page.
    for (Damage d :
         {Damage{2, 300}, Damage{0, 200}, Damage{0, 0x8000}, Damage{4, 2}, Damage{4, 300}}) {
        std::vector<std::uint8_t> bad = p;
        le::Put16(bad.data() + d.offset, d.value);
        EXPECT_EQ(SlotPageGet(bad.data(), 256, 1, &len), nullptr) << d.offset;
        EXPECT_EQ(SlotPageInsert(bad.data(), 256, -1, 1), nullptr);
        EXPECT_FALSE(SlotPageCheck(bad.data(), 256));
    }
}

// A boundary inside the page out of order (the header words sane): every
// call on a record it bounds refuses, and none reaches outside the page.
TEST(SlotPage, OutOfOrderBoundaryIsRefused) {
    // The correct value is 256 - 5 - 6 = 245. The words end at 10, so 2 and 9 fall among them; 300
    // is past the page, and 0xFFFF reads as -1 when signed.
    for (std::uint16_t bad : {2, 9, 300, 0xFFFF}) {
        std::vector<std::uint8_t> made(256);
        SlotPageFormat(made.data(), 256);
        for (const char* r : {"first", "second", "third"})
            Put(made, -1, r);
        le::Put16(made.data() + 6, bad);  // boundary 3: start of record 2, end of record 3
        // Each call works on a fresh copy of the page. Pages of a fixed size:
        // copying one vector over another here makes GCC 12 at -O3 warn of
        // a write past the end (-Wstringop-overflow) that cannot happen.
        std::array<std::uint8_t, 256> p;
        std::memcpy(p.data(), made.data(), p.size());
        std::array<std::uint8_t, 256> q = p;
        // Position 2 lies between records 2 and 3, right at the damaged boundary.
        EXPECT_EQ(SlotPageInsert(q.data(), 256, 2, 1), nullptr) << bad;
        for (int k : {2, 3}) {
            q = p;
            EXPECT_EQ(SlotPageResize(q.data(), 256, k, 0, 1), nullptr) << bad << " " << k;
            q = p;
            EXPECT_EQ(SlotPageDelete(q.data(), 256, k), -1) << bad << " " << k;
            EXPECT_EQ(q, p);
        }
        EXPECT_FALSE(SlotPageCheck(p.data(), 256));
    }
}

// Moving n records at once leaves both pages, free space included, as n
// single moves do: records of every length (none, longer than the rest
// together), free space of random bytes, every n.
TEST(SlotPage, MovesOfManyRecordsEqualSingleMoves) {
    // A fixed seed, so a failing round comes up again on the next run.
    std::mt19937 rng(11);
    const int P = 512;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> from(P), to(P);
        for (auto* page : {&from, &to}) {
            for (auto& b : *page)
                b = static_cast<std::uint8_t>(rng());
            SlotPageFormat(page->data(), P);
            const int records = static_cast<int>(rng() % 12);
            for (int k = 0; k < records; ++k) {
                // Mostly short records, with some of up to 119 bytes, so that some target pages
                // have too little room for a move. The next line turns about one in eight into an
                // empty record.
                int n = static_cast<int>(rng() % 4 == 0 ? rng() % 120 : rng() % 24);
                if (rng() % 8 == 0) n = 0;
                std::uint8_t* r = SlotPageInsert(page->data(), P, -1, n);
                if (!r) break;
                for (int i = 0; i < n; ++i)
                    r[i] = static_cast<std::uint8_t>(rng());
            }
        }
        const int c = SlotPageCount(from.data(), P);
        for (bool last : {false, true}) {
            for (int n = 0; n <= c; ++n) {
                // The first pair takes the single moves and the second the one call under test,
                // both from the same starting pages.
                std::vector<std::uint8_t> f1 = from, t1 = to, f2 = from, t2 = to;
                // Moving no record, or all of them, counts as a refusal: the source must keep at
                // least one.
                bool fits = n >= 1 && n < c;
                for (int i = 0; i < n && fits; ++i) {
                    // From the end, the record to take is the current last one, and it goes to the
                    // front of the target. Of five records, 5 moves and then 4 is put before it,
                    // so their order holds. From the start it is record 1 each time, appended.
                    const int k = last ? c - i : 1;
                    int len;
                    const std::uint8_t* r = SlotPageGet(f1.data(), P, k, &len);
                    std::uint8_t* at = SlotPageInsert(t1.data(), P, last ? 0 : -1, len);
                    fits = at != nullptr;
                    if (!fits) break;
                    std::memcpy(at, r, static_cast<std::size_t>(len));
                    // Deleted only after the copy, because r points into this page and a delete
                    // moves the bytes of other records.
                    ASSERT_EQ(SlotPageDelete(f1.data(), P, k), 0);
                }
                const int rc = last ? SlotPageMoveLast(f2.data(), t2.data(), P, n)
                                    : SlotPageMoveFirst(f2.data(), t2.data(), P, n);
                SCOPED_TRACE("round " + std::to_string(round) + " n " + std::to_string(n) +
                             (last ? " last" : " first"));
                // The single moves may have shifted some records before room ran out. The call for
                // n records must instead move all or nothing, so its pages are compared with the
                // originals.
                if (!fits) {
                    EXPECT_EQ(rc, -1);
                    EXPECT_EQ(f2, from);
                    EXPECT_EQ(t2, to);
                    continue;
                }
                ASSERT_EQ(rc, 0);
                EXPECT_EQ(f2, f1);
                EXPECT_EQ(t2, t1);
            }
        }
    }
    // Out of order, or one page: refused, both unchanged.
    std::vector<std::uint8_t> p(P), q(P);
    SlotPageFormat(p.data(), P);
    SlotPageFormat(q.data(), P);
    for (const char* r : {"first", "second", "third"})
        Put(p, -1, r);
    EXPECT_EQ(SlotPageMoveFirst(p.data(), p.data(), P, 1), -1);
    // This word is the start of record 2, properly 501. At 20 it lies inside the page but below
    // record 3, which starts at 496. Moving record 1 must be refused as well, though its own two
    // boundaries are intact.
    le::Put16(p.data() + 6, 20);
    const std::vector<std::uint8_t> bad = p, empty = q;
    EXPECT_EQ(SlotPageMoveFirst(p.data(), q.data(), P, 1), -1);
    EXPECT_EQ(SlotPageMoveLast(p.data(), q.data(), P, 1), -1);
    EXPECT_EQ(p, bad);
    EXPECT_EQ(q, empty);
}

TEST(SlotPage, RandomOperationsKeepExactLayout) {
    std::mt19937 rng(7);
    // The small page fills after a few records and exercises the refusals; the large one holds
    // longer lists.
    for (int P : {128, 1024}) {
        std::vector<std::uint8_t> p(P), q(P);
        SlotPageFormat(p.data(), P);
        std::vector<std::string> model;
        for (int step = 0; step < 3000; ++step) {
            int op = static_cast<int>(rng() % 4);
            int c = static_cast<int>(model.size());
            // An empty page has nothing to delete, resize or split, so the step becomes an insert
            // whatever was drawn.
            if (op == 0 || c == 0) {
                int n = static_cast<int>(rng() % 40);
                int i = static_cast<int>(rng() % (c + 1));
                std::string s(n, static_cast<char>('a' + rng() % 26));
                std::uint8_t* r = SlotPageInsert(p.data(), P, i, n);
                // Measured after the call, so it is meaningful only when the insert was refused
                // and the page is as before.
                bool fits = SlotPageFree(p.data(), P, true) >= n;
                if (!r) {
                    ASSERT_FALSE(fits);
                    continue;
                }
                std::memcpy(r, s.data(), n);
                model.insert(model.begin() + i, s);
            } else if (op == 1) {
                int k = 1 + static_cast<int>(rng() % c);
                ASSERT_EQ(SlotPageDelete(p.data(), P, k), c == 1 ? 1 : 0);
                model.erase(model.begin() + (k - 1));
            } else if (op == 2) {
                int k = 1 + static_cast<int>(rng() % c);
                std::string& s = model[k - 1];
                int place = static_cast<int>(rng() % (s.size() + 1));
                int change = static_cast<int>(rng() % 21) - 10;
                // A shrink removes bytes from place onward and must end within the record. At
                // place 3 of 5 bytes, a change of -4 would reach 7, so it becomes a resize by 0.
                if (change < 0 && place - change > static_cast<int>(s.size())) change = 0;
                std::uint8_t* at = SlotPageResize(p.data(), P, k, place, change);
                if (!at) {
                    // Only growth beyond the free bytes may be refused. No boundary is added,
                    // hence false, the plain gap.
                    ASSERT_GT(change, SlotPageFree(p.data(), P, false));
                    continue;
                }
                if (change > 0) {
                    std::string ins(change, '#');
                    std::memcpy(at, ins.data(), change);
                    s.insert(place, ins);
                } else {
                    s.erase(place, -change);
                }
            } else {
                int i = static_cast<int>(rng() % (c + 1));
                // The split point runs from 0 to c, so either page may end up empty. q still holds
                // the previous split and must be overwritten.
                ASSERT_EQ(SlotPageSplit(p.data(), q.data(), P, i), 0);
                std::vector<std::string> moved(model.begin() + i, model.end());
                model.resize(i);
                ExpectLayout(q, moved);
                // Move them back to keep the model in one page.
                for (std::size_t j = 0; j < moved.size(); ++j)
                    Put(p, -1, moved[j]);
                model.insert(model.end(), moved.begin(), moved.end());
            }
            ExpectLayout(p, model);
        }
    }
}

}  // namespace
