#include "worker/int_queue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>

namespace worker {
namespace {

// Values as the managers store them: whole 64-bit pointers, so that a record
// keeping only 32 bits would show.
std::uintptr_t ValueOf(std::uint64_t i) {
    return static_cast<std::uintptr_t>(0x9E3779B97F4A7C15ull * (i + 1));
}

// Puts and gets for the randomized run; WORKER_QUEUE_OPERATIONS raises it.
std::uint64_t Operations() {
    const char* text = std::getenv("WORKER_QUEUE_OPERATIONS");
    const long long n = text != nullptr ? std::atoll(text) : 0;
    return n > 0 ? static_cast<std::uint64_t>(n) : 10000;
}

TEST(IntQueueTest, GetOnAnEmptyQueueLeavesTheOutputAlone) {
    IntQueuePtr queue(IntQueueCreate());
    ASSERT_NE(queue, nullptr);
    std::uintptr_t out = 777;
    EXPECT_EQ(IntQueueGet(queue.get(), &out), -1);
    EXPECT_EQ(out, 777u);
    EXPECT_EQ(IntQueueCount(queue.get()), 0u);
    EXPECT_EQ(IntQueuePages(queue.get()), 0u);
}

TEST(IntQueueTest, ValuesLeaveInTheOrderTheyCame) {
    IntQueuePtr queue(IntQueueCreate());
    for (std::uintptr_t v : {1u, 2u, 3u})
        ASSERT_EQ(IntQueuePut(queue.get(), v), 0);
    EXPECT_EQ(IntQueueCount(queue.get()), 3u);
    for (std::uintptr_t want : {1u, 2u, 3u}) {
        std::uintptr_t got = 0;
        ASSERT_EQ(IntQueueGet(queue.get(), &got), 0);
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(IntQueueCount(queue.get()), 0u);
    // Empty again: the next put is the first record once more.
    ASSERT_EQ(IntQueuePut(queue.get(), ValueOf(9)), 0);
    std::uintptr_t got = 0;
    ASSERT_EQ(IntQueueGet(queue.get(), &got), 0);
    EXPECT_EQ(got, ValueOf(9));
}

TEST(IntQueueTest, ThousandsOfRecordsOverManyPagesKeepTheirOrder) {
    IntQueuePtr queue(IntQueueCreate());
    constexpr std::uint64_t kRecords = 5000;
    for (std::uint64_t i = 0; i < kRecords; ++i)
        ASSERT_EQ(IntQueuePut(queue.get(), ValueOf(i)), 0) << i;
    EXPECT_EQ(IntQueueCount(queue.get()), kRecords);
    const std::uint32_t pages = IntQueuePages(queue.get());
    EXPECT_GT(pages, 10u);  // 4096-byte pages of 8-byte records
    for (std::uint64_t i = 0; i < kRecords; ++i) {
        std::uintptr_t got = 0;
        ASSERT_EQ(IntQueueGet(queue.get(), &got), 0) << i;
        ASSERT_EQ(got, ValueOf(i)) << i;
        // Pages are given back as they empty.
        if (i == kRecords / 2) {
            EXPECT_LT(IntQueuePages(queue.get()), pages);
        }
    }
    EXPECT_EQ(IntQueueCount(queue.get()), 0u);
    EXPECT_EQ(IntQueuePages(queue.get()), 0u);
    std::uintptr_t out = 5;
    EXPECT_EQ(IntQueueGet(queue.get(), &out), -1);
    EXPECT_EQ(out, 5u);
}

TEST(IntQueueTest, InterleavedPutsAndGetsMatchAPlainQueue) {
    IntQueuePtr queue(IntQueueCreate());
    std::deque<std::uintptr_t> model;
    std::mt19937_64 random(17);
    const std::uint64_t operations = Operations();
    std::uint64_t next = 0;
    std::uint64_t done = 0;
    while (done < operations) {
        // Runs of puts and gets, puts slightly ahead, so the queue grows over
        // several pages and also empties now and then.
        const int puts = static_cast<int>(random() % 40);
        for (int i = 0; i < puts; ++i, ++done) {
            const std::uintptr_t v = ValueOf(next++);
            ASSERT_EQ(IntQueuePut(queue.get(), v), 0);
            model.push_back(v);
        }
        const int gets = static_cast<int>(random() % 38);
        for (int i = 0; i < gets; ++i, ++done) {
            std::uintptr_t got = 1;
            if (model.empty()) {
                ASSERT_EQ(IntQueueGet(queue.get(), &got), -1);
                ASSERT_EQ(got, 1u);
                continue;
            }
            ASSERT_EQ(IntQueueGet(queue.get(), &got), 0);
            ASSERT_EQ(got, model.front()) << "after " << done << " operations";
            model.pop_front();
        }
        ASSERT_EQ(IntQueueCount(queue.get()), model.size());
    }
    while (!model.empty()) {
        std::uintptr_t got = 0;
        ASSERT_EQ(IntQueueGet(queue.get(), &got), 0);
        ASSERT_EQ(got, model.front());
        model.pop_front();
    }
    EXPECT_EQ(IntQueuePages(queue.get()), 0u);
}

}  // namespace
}  // namespace worker
