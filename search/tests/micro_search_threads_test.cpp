// The micro search from several threads: one indexes pages, one notes URLs
// from other engines, one finishes the search part-way; every call is
// serialised, and calls after the finish do nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/base/byte_order.h"
#include "search/micro/micro_search.h"
#include "search/micro/page_indexer.h"
#include "search/scoring/query_parser.h"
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

// A function run on the query handles holds the micro search's lock: a
// close from another thread waits until it returns, so the handles it was
// given stay open while it reads them.
TEST(MicroSearchThreads, QueryHandlesStayOpenWhileAFunctionRunsOnThem) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 10;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"cat"}), nullptr), 0);
    ASSERT_GT(RunMicroSearch("http://a/1", "t", 2, "cat", 3), 0);
    FinishMicroSearch();
    ASSERT_EQ(OpenQueryDatabase("db"), 0);

    std::promise<void> inside;
    std::atomic<bool> closing{false};
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        EXPECT_TRUE(WithQueryDatabase([&](QueryDatabase& qd) {
            inside.set_value();
            while (!closing.load())
                std::this_thread::yield();
            // The closer is on its way; give it time to reach the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(closed.load());
            EXPECT_EQ(KeySetKeyText(qd.url_set.get(), 1), "http://a/1");
        }));
    });
    inside.get_future().wait();
    std::thread closer([&] {
        closing.store(true);
        CloseQueryDatabase();
        closed.store(true);
    });
    reader.join();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_FALSE(WithQueryDatabase([](QueryDatabase&) {}));
}

// What relevance feedback's collection does inside set-up: it opens the
// database whose documents the user marked through the micro search's query
// handles, asks which documents are deleted, and reads their pages' words.
int CollectFromOld(std::vector<std::vector<std::string>>* blocks) {
    if (OpenQueryDatabase("old") != 0) {
        CloseQueryDatabase();
        return 1354;
    }
    std::vector<std::string> words;
    for (std::uint32_t n = 1; n <= 3; ++n) {
        if (IsUrlDeleted(static_cast<std::int32_t>(n)) != 0) continue;
        std::string text;
        bool found = false;
        WithQueryDatabase([&](QueryDatabase& qd) {
            std::string url;
            if (!KeySetKeyText(qd.url_set.get(), n, &url)) return;
            const std::uint8_t* prefix =
                KeySetFind(qd.url_set.get(), url.data(), static_cast<int>(url.size()), 0, nullptr);
            text.assign(le::Get32(prefix + 4), '\0');
            EXPECT_NE(IfsReadBytes(qd.ifs.get(), text.data(), le::Get32(prefix),
                                   static_cast<int>(text.size())),
                      0u);
            found = true;
        });
        if (!found) break;
        ScanPageWords(
            text, false,
            [&](std::string_view w) {
                words.emplace_back(w);
                return true;
            },
            nullptr);
    }
    CloseQueryDatabase();
    blocks->push_back(std::move(words));
    return 0;
}

// Runs fn on a thread of its own; a call that has not returned within a
// minute is deadlocked, and the test program ends there.
template <class Fn>
auto WithinAMinute(Fn fn) {
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fprintf(stderr, "deadlocked: the call did not return\n");
        std::_Exit(1);
    }
    return done.get();
}

// Set-up with RelevanceFeedback 1 runs the feedback collection, which calls
// OpenQueryDatabase and IsUrlDeleted; the re-run goes the same way. Neither
// waits on the micro search's own lock, and another thread's calls go on
// meanwhile.
TEST(MicroSearchThreads, FeedbackCollectionInsideSetUpAndReRun) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 10;
    z.terms = 60;
    ASSERT_EQ(VtdCreate("old.vtd", z), 0);
    ASSERT_EQ(InitializeMicroSearchWith("old", QueryInput({"owl or moth"}), nullptr), 0);
    ASSERT_GT(RunMicroSearch("http://o/1", "t", 2, "owl moth", 8), 0);
    ASSERT_GT(RunMicroSearch("http://o/2", "t", 2, "moth bat", 8), 0);
    FinishMicroSearch();
    ASSERT_EQ(VtdCreate("new.vtd", z), 0);
    ASSERT_EQ(VtdCreate("again.vtd", z), 0);
    SetFeedbackTermCollector(CollectFromOld);

    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop.load()) {
            IsUrlDeleted(1);
            RunMicroSearch("http://x/", "t", 2, "owl", 3);
            std::this_thread::yield();
        }
    });
    MicroSearchInput in = QueryInput({"ignored"});
    in.query.relevance_feedback = 1;
    std::int32_t method = 0;
    EXPECT_EQ(WithinAMinute([&] { return InitializeMicroSearchWith("new", in, &method); }), 0);
    EXPECT_EQ(method, kVsmMethod);
    WithMicroSearchDatabase([](ResultDatabase& db) {
        EXPECT_EQ(db.terms.texts, (std::vector<std::string>{"owl", "moth", "bat"}));
        EXPECT_EQ(db.query->cube.expressions[0],
                  (std::vector<std::int32_t>{1, 2, kOpOr, 2, kOpOr, 3, kOpOr, 0}));
    });
    FinishMicroSearch();
    // The re-run indexes the old pages under the feedback query.
    EXPECT_EQ(WithinAMinute([&] { return RerunMicroSearchWith("old", "again", in); }), 0);
    stop.store(true);
    other.join();
    SetFeedbackTermCollector(nullptr);
    DbReader db("again.vtd");
    EXPECT_EQ(db.Word("doccount", 1), 2);
    EXPECT_EQ(db.Text("termsfound", 3), "bat");
    EXPECT_GT(db.Word("vsmmethod", 2), 0);
}

}  // namespace
}  // namespace search
