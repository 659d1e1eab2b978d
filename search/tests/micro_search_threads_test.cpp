// The micro search from several threads: one indexes pages, one notes URLs
// from other engines, one finishes the search part-way; every call is
// serialised, and calls after the finish do nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "search/micro/micro_search.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

TEST(MicroSearchThreads, FinishWhileAnotherThreadIndexes) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 400;
    z.terms = 400;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"cat"}), nullptr), 0);

    std::atomic<int> indexed{0};
    std::vector<std::string> stored;  // URLs with a positive score, in order
    std::thread indexer([&] {
        for (int i = 1; i < 390; ++i) {
            const std::string url = "http://site/" + std::to_string(i);
            const std::string page = "cat word" + std::to_string(i % 7 == 0 ? 0 : i);
            if (RunMicroSearch(url.c_str(), "t", 2, page.data(), std::ssize(page)) > 0) {
                stored.push_back(url);
            }
            indexed.fetch_add(1);
        }
    });
    std::thread noter([&] {
        for (int i = 1; i < 200; ++i)
            NoteUrlFromEngine(("http://site/" + std::to_string(i)).c_str(), 3);
    });
    std::thread finisher([&] {
        while (indexed.load() < 20)
            std::this_thread::yield();
        FinishMicroSearch();
    });
    indexer.join();
    noter.join();
    finisher.join();
    EXPECT_FALSE(MicroSearchIsOpen());
    ASSERT_GE(stored.size(), 20u);

    DbReader db("db.vtd");
    ASSERT_TRUE(db.Ok());
    const auto n = static_cast<std::int32_t>(stored.size());
    EXPECT_EQ(db.Word("doccount", 1), n);
    for (std::int32_t d = 1; d <= n; ++d)
        ASSERT_EQ(db.Text("urlname", d), stored[static_cast<std::size_t>(d - 1)]) << d;
    EXPECT_EQ(db.Text("urlname", n + 1), "");
    EXPECT_EQ(db.Word("totalcount", 1, 0), n);  // "cat" once per stored page
}

TEST(MicroSearchThreads, SetUpAndCloseRaceWithIndexing) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 50;
    z.terms = 100;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    std::atomic<bool> done{false};
    std::thread indexer([&] {
        int i = 0;
        while (!done.load()) {
            const std::string url = "http://x/" + std::to_string(++i);
            RunMicroSearch(url.c_str(), "t", 2, "cat", 3);
            NoteUrlFromEngine(url.c_str(), 2);
        }
    });
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"cat"}), nullptr), 0);
        if (round % 2 == 0) {
            FinishMicroSearch();
        } else {
            CloseMicroSearchDatabase();
        }
    }
    done.store(true);
    indexer.join();
    EXPECT_FALSE(MicroSearchIsOpen());
}

}  // namespace
}  // namespace search
