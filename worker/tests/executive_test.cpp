// The Executive on the calling thread with the real pipeline components
// running: the idle rule tick by tick, cancels, the job's end, and the
// messages it does not know.
#include "worker/executive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/logging.h"
#include "foundation/net/conversation.h"
#include "foundation/net/loopback_web.h"
#include "host/ipc/cross_process.h"
#include "host/kernel/sync.h"
#include "host/tests/temp_dir.h"
#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"
#include "worker/app_args.h"
#include "worker/final_results_processor.h"
#include "worker/messages.h"
#include "worker/page_processing_manager.h"
#include "worker/query_results_processor.h"
#include "worker/search_engines_manager.h"
#include "worker/tests/worker_test_util.h"
#include "worker/worker_app.h"

namespace worker {
namespace {

class ExecutiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        log_ = dir_.File("exec.log");
        ASSERT_EQ(LogStart(log_.c_str()), 1);
        for (const char* category : {"ERROR", "WIN_MSGS", "EXEC_MSGS", "GENERAL", "general"})
            LogEnableCategory(category);
        SetOwnWindow(own_.hwnd());
        ASSERT_EQ(InitExecutive(), 1);
        ConManInit();
        // Addresses not added wait at the web until the test ends.
        ASSERT_TRUE(web_.listening());
        web::Page stall;
        stall.stall = true;
        web_.SetFallback(stall);
        ASSERT_EQ(StartAllThreads(), 1);
    }
    void TearDown() override {
        web_.Release();
        StopAllThreads();
        ConManShutdown();
        ExecutiveTerm();
        SetOwnWindow(0);
        FreeAppArgs();
        InitClientWindow();
        LogStop();
    }

    // One tick of the idle timer; the count of idle ticks in a row after it.
    static int Tick() {
        IdleTimerProc(0, WM_TIMER, IdleTimerId(), 0);
        return GetIdleCycleCount();
    }
    // Ticks until two ticks in a row are idle: work that moved on between
    // the questions of one tick is seen by the next, so the components have
    // drained by then.
    static bool TickUntilSettled() {
        for (int i = 0; i < 10000; ++i) {
            if (Tick() >= 2) return true;
            Sleep(1);
        }
        return false;
    }
    // Ticks until the components have drained and one tick is idle.
    static bool TickUntilIdle() {
        for (int i = 0; i < 10000; ++i) {
            if (Tick() > 0) return true;
            Sleep(1);
        }
        return false;
    }
    int OwnReceived(UINT msg) {
        wtest::PumpAppMessages();
        return wtest::CountOf(own_.received(), msg);
    }
    std::vector<std::string> Log() {
        StopAllThreads();  // their last lines are written
        LogStop();
        return wtest::LogLines(log_);
    }

    // Work that waits in its component until the search is cancelled keeps
    // the job from ending; the cancel drops it and the job ends by idleness.
    void HeldWorkEndsOnlyAfterCancel(const std::function<int()>& submit) {
        ExecutiveHandleMessage(VT_WATCH_FOR_IDLENESS, 0, 0);
        ASSERT_EQ(Tick(), 1);
        ASSERT_EQ(submit(), 1);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(Tick(), 0) << i;
            Sleep(1);
        }
        ExecutiveHandleMessage(VT_CANCEL_SEARCH, 0, 0);
        ASSERT_TRUE(TickUntilIdle());
        while (GetIdleCycleCount() < kIdleTicksToComplete)
            Tick();
        EXPECT_EQ(OwnReceived(VT_QUERY_JOB_COMPLETE), 1);
    }

    // A query of engine 2 for an address of the web.
    QueryRequest Query(const std::string& path) const {
        QueryRequest query;
        std::snprintf(query.url, sizeof query.url, "%s%s", web_.Origin().c_str(), path.c_str());
        query.engine_number = 2;
        return query;
    }
    std::string Url(const std::string& path) const { return web_.Origin() + path; }

    testfs::WorkDir dir_{"wexec"};
    wtest::RecorderWindow own_;
    std::string log_;
    web::LoopbackWeb web_;
};

TEST_F(ExecutiveTest, ThreeIdleTicksInARowCompleteTheJobOnce) {
    EXPECT_FALSE(IsWatchingForIdleness());
    EXPECT_EQ(Tick(), 0);  // nothing counts before the watching starts
    EXPECT_EQ(Tick(), 0);
    ExecutiveHandleMessage(VT_WATCH_FOR_IDLENESS, 0, 0);
    EXPECT_TRUE(IsWatchingForIdleness());
    EXPECT_EQ(Tick(), 1);
    EXPECT_EQ(Tick(), 2);
    EXPECT_EQ(OwnReceived(VT_QUERY_JOB_COMPLETE), 0);
    EXPECT_EQ(Tick(), 3);
    EXPECT_EQ(OwnReceived(VT_QUERY_JOB_COMPLETE), 1);
    EXPECT_EQ(Tick(), 4);  // later idle ticks never post again
    EXPECT_EQ(Tick(), 5);
    EXPECT_EQ(OwnReceived(VT_QUERY_JOB_COMPLETE), 1);
    // A tick of another timer is not the idle timer's.
    IdleTimerProc(0, WM_TIMER, IdleTimerId() + 1, 0);
    EXPECT_EQ(GetIdleCycleCount(), 5);
    const std::vector<std::string> log = Log();
    EXPECT_GE(wtest::FindLine(log, "VT_WATCH_FOR_IDLENESS received"), 0);
    for (int i = 1; i <= 5; ++i) {
        const std::string line =
            "All threads have been idle for " + std::to_string(i) + " cycle(s)";
        EXPECT_EQ(wtest::CountLines(log, line), 1) << line;
    }
}

TEST_F(ExecutiveTest, WorkThatAComponentFinishesStartsTheCountAgain) {
    ExecutiveHandleMessage(VT_WATCH_FOR_IDLENESS, 0, 0);
    web_.AddHtml(Url("/1"), "<title>one</title>");
    web_.AddHtml(Url("/2"), "<title>two</title>");
    struct Busy {
        const char* name;
        std::function<int()> submit;
    };
    const Busy cases[] = {
        {"QueryResultsProcessor",
         [&] {
             UrlBatch batch;
             batch.urls = {Url("/1"), Url("/2")};
             return ReqQrpProcessUrls(batch, kUrlsResult);
         }},
        {"FinalResultsProcessor",
         [] {
             auto request = std::make_unique<PageRequest>();
             request->url = "http://a.test/page";
             const int posted = ReqFinalResult(request);
             return posted == 1 && request == nullptr ? 1 : 0;
         }},
    };
    for (const Busy& c : cases) {
        ASSERT_TRUE(TickUntilSettled()) << c.name;
        ASSERT_EQ(GetIdleCycleCount(), 2) << c.name;
        ASSERT_EQ(c.submit(), 1) << c.name;
        EXPECT_EQ(Tick(), 0) << c.name;  // the work was waiting, under way or just done
    }
    ASSERT_TRUE(TickUntilIdle());
    EXPECT_EQ(OwnReceived(VT_QUERY_JOB_COMPLETE), 0);
}

TEST_F(ExecutiveTest, QueriesWaitingInTheSearchEnginesManagerHoldTheJobOpen) {
    HeldWorkEndsOnlyAfterCancel([&] { return ReqASearchQuery(Query("/query")); });
}

TEST_F(ExecutiveTest, PagesWaitingInThePageProcessingManagerHoldTheJobOpen) {
    HeldWorkEndsOnlyAfterCancel([&] { return ReqPageProcessing(Url("/p").c_str(), "", 1, 2, 3); });
}

TEST_F(ExecutiveTest, AfterACancelNoComponentTakesNewWork) {
    EXPECT_TRUE(IsSearchActive());
    ExecutiveHandleMessage(VT_CANCEL_SEARCH, 0, 0);
    EXPECT_FALSE(IsSearchActive());
    EXPECT_EQ(OwnReceived(VT_WATCH_FOR_IDLENESS), 1);
    EXPECT_EQ(ReqASearchQuery(QueryRequest{}), 0);
    EXPECT_EQ(ReqPageProcessing("http://a.test/", "", 1, 1, 1), 0);
    UrlBatch batch;
    batch.urls = {"http://a.test/"};
    EXPECT_EQ(ReqQrpProcessUrls(batch, kUrlsResult), 0);
    auto request = std::make_unique<PageRequest>();
    EXPECT_EQ(ReqFinalResult(request), 0);
    EXPECT_NE(request, nullptr);                          // still the caller's
    EXPECT_EQ(ReqUrlFromEngine("http://a.test/", 2), 1);  // nothing sent, nothing to do
}

TEST_F(ExecutiveTest, CancelsRepeatTheirPostsAndTheMicroSearchFinishesOnce) {
    const search::VtdSizes sizes;
    ASSERT_EQ(search::VtdCreate("job.vtd", sizes), 0);
    search::MicroSearchInput input;
    input.query.query_strings = {"apple"};
    input.selected_engines = {0, 1};
    ASSERT_EQ(search::InitializeMicroSearchWith("job.vtd", input, nullptr), 0);
    const int ends = GetMicroSearchEndCount();

    ExecutiveHandleMessage(VT_MICROSEARCH_COMPLETE, 0, 0);
    EXPECT_FALSE(search::MicroSearchIsOpen());
    EXPECT_EQ(GetMicroSearchEndCount(), ends + 1);
    // Open again: no later end of this job finishes it a second time.
    ASSERT_EQ(search::InitializeMicroSearchWith("job.vtd", input, nullptr), 0);
    ExecutiveHandleMessage(VT_MICROSEARCH_COMPLETE, 0, 0);
    ExecutiveHandleMessage(VT_CANCEL_SEARCH, 0, 0);
    ExecutiveHandleMessage(VT_CANCEL_SEARCH, 0, 0);
    ExecutiveHandleMessage(VT_TERMINATE, 0, 0);
    EXPECT_TRUE(search::MicroSearchIsOpen());
    EXPECT_EQ(GetMicroSearchEndCount(), ends + 3);
    search::CloseMicroSearchDatabase();

    EXPECT_FALSE(IsSearchActive());
    EXPECT_EQ(OwnReceived(VT_WATCH_FOR_IDLENESS), 2);
    EXPECT_EQ(OwnReceived(WM_CLOSE), 1);
    const std::vector<std::string> log = Log();
    wtest::ExpectLineCounts(log, {
                                     {"VT_MICROSEARCH_COMPLETE received.", 2},
                                     {"VT_CANCEL_SEARCH received, cancelling search", 2},
                                     {"VT_TERMINATE received", 1},
                                     // Each of the four cancels reached the
                                     // components that listen for it.
                                     {"SEM received a cancel search message.", 4},
                                     {"QueryResultsProcessor received a Cancel Search message.", 4},
                                     {"FRP received a Cancel Search message.", 4},
                                 });
}

TEST_F(ExecutiveTest, TheJobsEndGoesToTheClientWithItsReason) {
    wtest::RecorderWindow client;
    SplitCommandLine(("trawlix  job.spc  " + std::to_string(client.hwnd())).c_str());
    ASSERT_EQ(InitClientWindow(), client.hwnd());
    ExecutiveHandleMessage(VT_INT_STARTING_SEARCH, 0, 0);
    SetJobEndReason(kEndDatabaseSize);
    SetJobEndCode(2);
    ExecutiveHandleMessage(VT_QUERY_JOB_COMPLETE, 0, 0);
    wtest::PumpAppMessages();
    EXPECT_EQ(client.received(), (std::vector<wtest::Received>{
                                     {VT_NOTIFY_SEARCH_STARTING, 0, 0},
                                     {VT_NOTIFY_JOB_COMPLETE, kEndDatabaseSize, 2},
                                 }));
    EXPECT_EQ(OwnReceived(VT_TERMINATE), 1);
    EXPECT_EQ(GetStatusText(), "Query Job Complete!");
    const std::vector<std::string> log = Log();
    const int starting = wtest::FindLine(log, "VT_INT_STARTING_SEARCH received.");
    EXPECT_GE(starting, 0);
    EXPECT_GT(wtest::FindLine(log, "Query Job Complete", starting), starting);
}

TEST_F(ExecutiveTest, WithoutQueriesTheJobEndsAtOnceWithReasonSix) {
    StartSearch();  // no user specification: nothing to send
    EXPECT_EQ(GetJobEndReason(), kEndNoQueries);
    EXPECT_EQ(GetJobEndCode(), 0);
    EXPECT_EQ(OwnReceived(VT_QUERY_JOB_COMPLETE), 1);
    EXPECT_EQ(OwnReceived(VT_INT_STARTING_SEARCH), 0);
    EXPECT_GE(wtest::FindLine(Log(), "No valid queries to send."), 0);
}

TEST_F(ExecutiveTest, OtherMessagesAreOnlyLogged) {
    ExecutiveHandleMessage(VT_PROGRESS_REQ, 0, 0);
    ExecutiveHandleMessage(WM_APP + 999, 0, 0);
    ExecutiveHandleMessage(VT_SHOW_YOURSELF, 0, 0);  // a window matter, not the Executive's
    EXPECT_FALSE(EnoughQueriesRequested());
    ExecutiveHandleMessage(VT_ENOUGH_QUERIES, 0, 0);
    EXPECT_TRUE(EnoughQueriesRequested());
    EXPECT_TRUE(IsSearchActive());
    UrlBatch batch;
    batch.urls = {"http://a.test/"};
    EXPECT_EQ(ReqQrpProcessUrls(batch, kUrlsResult), 0);  // no result URLs after "enough"
    web_.AddHtml(Url("/q"), "<html></html>");
    EXPECT_EQ(ReqASearchQuery(Query("/q")), 1);  // queries still go
    EXPECT_EQ(OwnReceived(VT_QUERY_JOB_COMPLETE) + OwnReceived(WM_CLOSE), 0);
    const std::vector<std::string> log = Log();
    wtest::ExpectLineCounts(log, {
                                     {"VT_PROGRESS_REQ received", 1},
                                     {"Invalid message in Executive", 2},
                                     {"VT_ENOUGH_QUERIES received", 1},
                                 });
}

}  // namespace
}  // namespace worker
