// The per-thread state of the support and string libraries, and the
// critical sections, with several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/support/critical_section.h"
#include "foundation/support/number_text.h"
#include "foundation/support/string_lib.h"
#include "foundation/support/temp_pool.h"

namespace {
// Runs eight threads at once against the temporary pool, the number-to-text buffer and a critical
// section. The workers make no test assertions: they count mismatches in an atomic or raise a
// guarded counter, and the main thread checks the totals after joining them.
constexpr int kThreads = 8;
}

TEST(TempPoolThreads, EachThreadHasItsOwnPool) {
    std::vector<std::uintptr_t> base(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &base, &failures] {
            TempAlloc(8191);
            // Each thread writes only its own element, and the main thread reads them after the
            // joins, so no lock is needed.
            base[t] = reinterpret_cast<std::uintptr_t>(TempAlloc(8191));  // the area's start
            const char mark = static_cast<char>('A' + t);
            for (int round = 0; round < 2000; ++round) {
                // Fill a few results, then check every one is still intact:
                // only this thread's own later requests may overwrite them.
                std::string_view kept[4];
                for (int k = 0; k < 4; ++k) {
                    // Lengths run from 50 to 949. Four results with their NULs take at most 3800
                    // bytes, so a wrap among them cannot reach an earlier one of the same round.
                    const std::string text(static_cast<std::size_t>(50 + (round + k) % 900), mark);
                    kept[k] = StrSubstr(text, 1, static_cast<int>(text.size()));
                }
                for (const auto& r : kept) {
                    // The mark differs per thread, so a byte written by another thread shows up as
                    // a foreign letter.
                    if (r.data() == nullptr || r.data()[r.size()] != '\0' ||
                        r.find_first_not_of(mark) != std::string_view::npos)
                        ++failures;
                }
                const std::string id = IntToText(t);  // copied: the next call reuses the buffer
                char* p = StrConcat(id.c_str(), IntToText(round));
                const std::string expected = std::to_string(t) + std::to_string(round);
                if (p == nullptr || expected != p) ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kThreads; ++i) {
        for (int j = i + 1; j < kThreads; ++j) {
            // The addresses are unsigned, so the smaller is subtracted from the larger; a distance
            // of at least the pool size means that the two areas do not overlap.
            const std::uintptr_t lo = base[i] < base[j] ? base[i] : base[j];
            const std::uintptr_t hi = base[i] < base[j] ? base[j] : base[i];
            EXPECT_GE(hi - lo, kTempPoolSize) << "pools of threads " << i << " and " << j;
        }
    }
}

TEST(IntToTextThreads, BufferIsPerThread) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 20000; ++i) {
                // Threads work in separate ranges, thread 3 from 3000000 to 3019999, so text left
                // by another thread cannot match.
                const int v = t * 1000000 + i;
                const char* text = IntToText(v);
                if (std::to_string(v) != text) ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(CriticalSection, RecursiveAndExclusive) {
    SysCriticalSection* cs = nullptr;
    ASSERT_EQ(SysCsCreate(&cs), 0);
    ASSERT_NE(cs, nullptr);
    long counter = 0;  // guarded only by cs
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([cs, &counter] {
            for (int i = 0; i < 5000; ++i) {
                SysCsEnter(cs);
                SysCsEnter(cs);  // the holder may enter again
                ++counter;
                SysCsLeave(cs);
                // Still inside the section: two enters need two leaves. If the first leave
                // released it, this increment could race and the total fall short.
                ++counter;
                SysCsLeave(cs);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Two increments per pass: 2 x 8 x 5000 = 80000.
    EXPECT_EQ(counter, 2L * kThreads * 5000);
    SysCsDelete(&cs);
    EXPECT_EQ(cs, nullptr);
    SysCsDelete(&cs);  // a cleared holder: nothing
    SysCsEnter(nullptr);
    SysCsLeave(nullptr);
    EXPECT_EQ(SysCsCreate(nullptr), -1);
}
