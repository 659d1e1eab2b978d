// One search at a time: while the worker writes the result database, a
// second Search, re-scoring and relevance feedback are refused (two writers
// would spoil it), as are changes of the search's queries (the list's
// scores are averaged over those it started with); and a worker that is
// gone without its last word (killed) leaves the search ended, so that the
// next one can start. Enough ends a search with the addresses it has. Real
// worker, loopback web, input injected into the real program.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// A search held running: a page of the web that the search never keeps is
// held back until the test releases it.
struct Held {
    Held() {
        ServeDemoWeb(&web);
        web::Page stall;
        stall.stall = true;
        web.Add("http://gardening.test/tomatoes.html", stall);
    }
    // Search pressed, and its one worker seen waiting for the held page.
    void Start() {
        ASSERT_NO_FATAL_FAILURE(run.Search());
        ASSERT_TRUE(WaitFor([&] { return web.Stalled() == 1; }));
        worker = run.program.Children();
        ASSERT_EQ(worker.size(), 1u);
    }
    web::LoopbackWeb web;
    WithWorker run{web.port()};
    std::vector<pid_t> worker;
};

TEST(ApplicationWorker, WhileASearchRunsNothingElseWritesItsDatabase) {
    Held held;
    ASSERT_NO_FATAL_FAILURE(held.Start());
    WithWorker& run = held.run;
    Program& program = run.program;
    const std::vector<pid_t>& workers = held.worker;

    host::Picture shown;
    Click(run.main, kSearchX, kSearchY);
    EXPECT_TRUE(ProgressShows(program, run.main, "A search is running: cancel it first.", &shown));
    EXPECT_EQ(program.Children(), workers);
    const std::vector<HWND> known = OtherWindows(run.main);
    struct Refused {
        char menu, item;
    };
    // Re-scoring, feedback, a query edited, another search opened or a new
    // one made.
    for (const Refused r : {Refused{'r', 'r'}, Refused{'r', 'f'}, Refused{'s', 'q'},
                            Refused{'f', 'o'}, Refused{'f', 'n'}}) {
        SCOPED_TRACE(std::string(1, r.item));
        Click(run.main, kSearchX, kSearchY);  // another line first
        ASSERT_TRUE(
            ProgressShows(program, run.main, "A search is running: cancel it first.", &shown));
        ASSERT_NO_FATAL_FAILURE(MenuKeys(program, run.main, r.menu, r.item));
        EXPECT_TRUE(ProgressShows(program, run.main, "Wait until the search has ended.", &shown));
        EXPECT_EQ(OtherWindows(run.main), known) << "no dialog opens";
    }
    EXPECT_EQ(program.Children(), workers);

    held.web.Release();
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    EXPECT_TRUE(ProgressShows(program, run.main, "Search complete.", &shown));
    EXPECT_TRUE(Lists(program, run.main,
                      Rows(OrderedBy(LibraryDocuments(run.app.dir.path()), kFinal)), &shown));
    ExpectCleanEnd(program, run.main);
}

// Search, Enough Addresses: the addresses an engine gives from then on are
// not fetched, and the search ends with the pages of those it had.
TEST(ApplicationWorker, EnoughEndsTheSearchWithTheAddressesItHas) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    // The Orchard's second result page, held back until after Enough.
    web::Page second;
    second.body = Slurp(std::string(PEL_DEMO_DIR) + "/pages/orchard-2.html");
    second.stall = true;
    ASSERT_FALSE(second.body.empty());
    web.Add("http://search.orchard.test/find?q=%28apple+AND+pie%29&page=2", second);
    // The worker logs the commands its window takes (a log category is on
    // when the environment names it).
    struct LogWindowMessages {
        LogWindowMessages() { setenv("WIN_MSGS", "1", 1); }
        ~LogWindowMessages() { unsetenv("WIN_MSGS"); }
    } log_them;
    WithWorker run(web.port());
    Program& program = run.program;
    ASSERT_NO_FATAL_FAILURE(run.Search());
    ASSERT_TRUE(WaitFor([&] { return web.Stalled() == 1; }));
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, run.main, 's', 'e'));
    ASSERT_TRUE(ProgressShows(program, run.main,
                              "Enough addresses: the search goes on with those it has.", &shown));
    // The worker has the command before the held page comes.
    EXPECT_TRUE(WaitFor([&] {
        return Slurp(run.app.dir / "Trawlix.log").find("VT_ENOUGH_QUERIES received") !=
               std::string::npos;
    })) << Slurp(run.app.dir / "Trawlix.log");
    web.Release();
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    EXPECT_TRUE(ProgressShows(program, run.main, "Search complete.", &shown));
    // Pages only that result page lists.
    EXPECT_EQ(web.Count("http://kitchen.test/dutch-apple-pie.html"), 0);
    EXPECT_EQ(web.Count("http://history.test/orchards.html"), 0);
    EXPECT_GT(web.Count("http://recipes.test/classic-apple-pie.html"), 0);
    EXPECT_TRUE(Lists(program, run.main,
                      Rows(OrderedBy(LibraryDocuments(run.app.dir.path()), kFinal)), &shown));
    ExpectCleanEnd(program, run.main);
}

TEST(ApplicationWorker, AWorkerGoneWithoutAWordLeavesTheSearchEnded) {
    Held held;
    ASSERT_NO_FATAL_FAILURE(held.Start());
    WithWorker& run = held.run;
    Program& program = run.program;
    const std::vector<pid_t>& workers = held.worker;
    ASSERT_EQ(kill(workers[0], SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return !program.HasChildren(); }));

    // Cancel finds no worker to tell: the search has ended.
    host::Picture shown;
    Click(run.main, kCancelX, kCancelY);
    EXPECT_TRUE(ProgressShows(program, run.main, "The search ended without a word from its worker.",
                              &shown))
        << program.Errors();

    // The next search runs.
    held.web.Release();
    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    EXPECT_TRUE(ProgressShows(program, run.main, "Search complete.", &shown));
    EXPECT_TRUE(Lists(program, run.main,
                      Rows(OrderedBy(LibraryDocuments(run.app.dir.path()), kFinal)), &shown));
    ExpectCleanEnd(program, run.main);
}

}  // namespace
