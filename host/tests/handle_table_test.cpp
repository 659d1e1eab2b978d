/*
 * Checks a table that stores values under 32-bit handles and refuses stale or foreign ones. The
 * tests read a handle as three fields: the slot number in the low 16 bits, counted from 1, the
 * generation in the next 8, and the kind from bit 24 up with the sign bit clear. A removed entry's
 * slot is used again, and the generation then tells the old handle from the new one. Add returns
 * zero when the table is full.
 */
#include "host/base/handle_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using host::HandleKind;
using host::HandleTable;

TEST(HandleTable, HandlesNameTheirValuesAndCarryTheirKind) {
    HandleTable<std::string> t(HandleKind::kTreeStore);
    std::uint32_t a = t.Add("a");
    std::uint32_t b = t.Add("b");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(*t.Find(a), "a");
    EXPECT_EQ(*t.Find(b), "b");
    EXPECT_EQ(a >> 24, static_cast<std::uint32_t>(HandleKind::kTreeStore));
    EXPECT_EQ(a >> 31, 0u);
    EXPECT_EQ(t.size(), 2u);
}

TEST(HandleTable, EveryMisuseIsRefused) {
    HandleTable<int> t(HandleKind::kConversation);
    HandleTable<int> other(HandleKind::kTreeStore);
    std::uint32_t live = t.Add(1);
    std::uint32_t freed = t.Add(2);
    ASSERT_TRUE(t.Remove(freed).has_value());
    std::uint32_t foreign = other.Add(3);

    struct Case {
        const char* what;
        std::uint32_t handle;
    };
    // Several of these differ from the live handle in one field. The live and foreign handles each
    // came from their table's first Add, so both name slot 1 and the kind has to tell them apart.
    // 0x00FF names slot 255 when two slots have been used, and the XOR flips two generation bits
    // while slot and kind stay right.
    const Case cases[] = {
        {"zero", 0},
        {"freed", freed},
        {"another table's handle", foreign},
        {"slot never used", (live & 0xFFFF0000u) | 0x00FFu},
        {"slot number zero", live & 0xFFFF0000u},
        {"wrong generation", live ^ 0x00030000u},
        {"sign bit set", live | 0x80000000u},
        {"small integer", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.Find(c.handle), nullptr) << c.what;
        EXPECT_FALSE(t.Remove(c.handle).has_value()) << c.what;
    }
    EXPECT_EQ(*t.Find(live), 1);  // nothing above disturbed the live entry
    EXPECT_EQ(t.size(), 1u);
}

TEST(HandleTable, AReusedSlotRefusesItsOldHandle) {
    // Room for one entry forces the second Add into the slot just freed.
    HandleTable<int> t(HandleKind::kTreeStore, 1);
    std::uint32_t first = t.Add(10);
    ASSERT_TRUE(t.Remove(first));
    std::uint32_t second = t.Add(20);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(first & 0xFFFF, second & 0xFFFF);  // same slot
    EXPECT_EQ(t.Find(first), nullptr);
    EXPECT_EQ(*t.Find(second), 20);
}

TEST(HandleTable, FreedSlotsAreReusedOldestFirst) {
    HandleTable<int> t(HandleKind::kTreeStore);
    std::vector<std::uint32_t> h;
    for (int i = 0; i < 4; ++i)
        h.push_back(t.Add(i));
    t.Remove(h[2]);
    t.Remove(h[0]);
    // Slot 3 was freed before slot 1, so the order is 3, 1, then 5. Taking the newest or the
    // lowest free slot first would give 1 here.
    EXPECT_EQ(t.Add(7) & 0xFFFF, h[2] & 0xFFFF);
    EXPECT_EQ(t.Add(8) & 0xFFFF, h[0] & 0xFFFF);
    EXPECT_EQ(t.Add(9) & 0xFFFF, 5u);  // a new slot once none is free
}

TEST(HandleTable, ReuseStaysOldestFirstThroughLongRunsOfAddsAndRemoves) {
    // The free slots against a plain queue of them, over many turns in
    // which the table grows, shrinks and grows again.
    HandleTable<int> t(HandleKind::kTreeStore, 64);
    std::deque<std::uint32_t> freed;  // slot numbers, oldest first
    std::vector<std::uint32_t> live;
    std::uint32_t state = 12345;
    // The fixed seed makes each run repeat the same turns. Callers drop the low 16 bits, which
    // repeat soonest in this kind of generator.
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    std::uint32_t grown = 0;
    for (int turn = 0; turn < 5000; ++turn) {
        // Phases of 500 turns alternate between 60% and 40% adds. A phase shifts the size by about
        // 100 on average, more than the 64 entries allowed, so the run reaches both the full and
        // the empty table.
        const bool add = live.empty() || (next() >> 16) % 100 < (turn / 500 % 2 == 0 ? 60u : 40u);
        if (add) {
            const std::uint32_t h = t.Add(turn);
            // A refused Add is right only with 64 live entries and no free slot; the model is then
            // left as it was.
            if (h == 0) {
                ASSERT_EQ(t.size(), 64u);
                ASSERT_TRUE(freed.empty());
                continue;
            }
            std::uint32_t want;
            if (!freed.empty()) {
                want = freed.front();
                freed.pop_front();
            } else {
                want = ++grown;
            }
            ASSERT_EQ(h & 0xFFFF, want) << turn;
            live.push_back(h);
        } else {
            const std::size_t i = (next() >> 16) % live.size();
            ASSERT_TRUE(t.Remove(live[i]).has_value());
            freed.push_back(live[i] & 0xFFFF);
            live.erase(live.begin() + static_cast<long>(i));
        }
        ASSERT_EQ(t.size(), live.size());
    }
    for (std::uint32_t h : live)
        EXPECT_NE(t.Find(h), nullptr);
}

TEST(HandleTable, AFullTableGivesZeroAndTakesAgainAfterARemove) {
    HandleTable<int> t(HandleKind::kTreeStore, 3);
    std::uint32_t a = t.Add(1);
    t.Add(2);
    t.Add(3);
    EXPECT_EQ(t.Add(4), 0u);
    t.Remove(a);
    EXPECT_NE(t.Add(5), 0u);
}

TEST(HandleTable, GenerationsWrapWithoutEverGivingZero) {
    HandleTable<int> t(HandleKind::kTreeStore, 1);
    std::uint32_t first = t.Add(0);
    std::uint32_t h = first;
    // 300 reuses of one slot exceed the 256 values of eight bits, so the generation has to wrap,
    // and it must skip 0 when it does.
    for (int i = 1; i <= 300; ++i) {
        t.Remove(h);
        h = t.Add(i);
        ASSERT_NE(h, 0u);
        ASSERT_NE((h >> 16) & 0xFF, 0u) << i;
        ASSERT_EQ(*t.Find(h), i);
    }
}

TEST(HandleTable, OwnsMoveOnlyValuesAndGivesThemBack) {
    HandleTable<std::unique_ptr<std::string>> t(HandleKind::kTreeStore);
    std::uint32_t h = t.Add(std::make_unique<std::string>("store"));
    ASSERT_NE(t.Find(h), nullptr);
    EXPECT_EQ(**t.Find(h), "store");
    // A unique_ptr cannot be copied, so the value has to be moved out to the caller.
    std::optional<std::unique_ptr<std::string>> back = t.Remove(h);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(**back, "store");
    EXPECT_EQ(t.size(), 0u);
}

TEST(HandleTable, ForEachVisitsLiveEntriesInSlotOrder) {
    HandleTable<int> t(HandleKind::kTreeStore);
    std::uint32_t a = t.Add(1);
    std::uint32_t b = t.Add(2);
    std::uint32_t c = t.Add(3);
    t.Remove(b);
    std::vector<std::pair<std::uint32_t, int>> seen;
    t.ForEach([&](std::uint32_t h, int v) { seen.emplace_back(h, v); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(a, 1));
    EXPECT_EQ(seen[1], std::make_pair(c, 3));
}

}  // namespace
