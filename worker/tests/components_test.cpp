// The four pipeline components as threads: start and stop, a second one
// refused, and the records that travel in their messages freed exactly once
// wherever they are when the components stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/logging.h"
#include "foundation/net/conversation.h"
#include "foundation/net/loopback_web.h"
#include "host/ipc/cross_process.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/tests/temp_dir.h"
#include "worker/executive.h"
#include "worker/fetch.h"
#include "worker/final_results_processor.h"
#include "worker/messages.h"
#include "worker/page_processing_manager.h"
#include "worker/query_results_processor.h"
#include "worker/search_engines_manager.h"
#include "worker/tests/worker_test_util.h"
#include "worker/worker_app.h"

namespace worker {
namespace {

struct ComponentCase {
    const char* start_event;
    int (*start)();
    void (*stop)();
    BOOL (*tell)(UINT, WPARAM, LPARAM);
    bool (*idle)();
    const char* exists;    // logged when the name is held
    const char* verified;  // logged once it runs (null: none)
    const char* tell_failed;
};

const ComponentCase kComponents[] = {
    {"SearchEnginesManager", &StartSearchEnginesManager, &StopSearchEnginesManager, &TellSem,
     &IsSemIdle, "SearchEnginesManager singleton event already exists.",
     "SEM message queue has been verified.", "PostThreadMessage error 5a4 in TellSem."},
    {"VTQueryResultsProcessorStarted", &StartQueryResultsProcessor, &StopQueryResultsProcessor,
     &TellQrp, &IsQrpIdle, "The Query Results Processor startup event should not exist already.",
     "QRP message queue has been created.", "PostThreadMessage error 5a4 in TellQrp."},
    {"PageProcessingManager", &StartPageProcessingManager, &StopPageProcessingManager, &TellPpm,
     &IsPpmIdle, "PageProcessingManager singleton event already exists.",
     "PPM message queue has been verified.", "PostThreadMessage error 5a4 in TellPpm."},
    {"VTFinalResultsProcessorStarted", &StartFinalResultsProcessor, &StopFinalResultsProcessor,
     &TellFrp, &IsFrpIdle, "The Final Results Processor startup event should not exist already.",
     nullptr, "PostThreadMessage error 5a4 in TellFrp."},
};

class ComponentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        log_ = dir_.File("components.log");
        ASSERT_EQ(LogStart(log_.c_str()), 1);
        for (const char* category : {"ERROR", "GENERAL", "general"})
            LogEnableCategory(category);
        SetOwnWindow(own_.hwnd());
        ASSERT_EQ(InitExecutive(), 1);
        ConManInit();
        // Every address waits at the web until the test lets it go.
        ASSERT_TRUE(web_.listening());
        web::Page stall;
        stall.stall = true;
        web_.SetFallback(stall);
    }
    void TearDown() override {
        web_.Release();
        StopAllThreads();
        ConManShutdown();
        ExecutiveTerm();
        SetOwnWindow(0);
        LogStop();
    }
    std::string Url(const std::string& path) const { return web_.Origin() + path; }
    std::vector<std::string> Log() {
        StopAllThreads();
        LogStop();
        return wtest::LogLines(log_);
    }

    testfs::TempDir dir_{"wcomp"};
    wtest::RecorderWindow own_;
    std::string log_;
    web::LoopbackWeb web_;
};

TEST_F(ComponentsTest, EachStartsTakesMessagesAndStops) {
    for (const ComponentCase& c : kComponents) {
        // Not running: a post fails with the thread error, and is logged.
        EXPECT_FALSE(c.tell(VT_VERIFY_QUEUE, 0, 0)) << c.start_event;
        ASSERT_EQ(c.start(), 1) << c.start_event;
        EXPECT_TRUE(c.idle()) << c.start_event;
        EXPECT_TRUE(c.tell(VT_VERIFY_QUEUE, 0, 0)) << c.start_event;
        c.stop();
        c.stop();  // harmless once stopped
        EXPECT_FALSE(c.tell(VT_VERIFY_QUEUE, 0, 0)) << c.start_event;
        // The name is free again: the next job's component starts.
        ASSERT_EQ(c.start(), 1) << c.start_event;
        c.stop();
    }
    const std::vector<std::string> log = Log();
    for (const ComponentCase& c : kComponents) {
        EXPECT_EQ(wtest::CountLines(log, c.tell_failed), 2) << c.start_event;
        if (c.verified != nullptr) {
            EXPECT_GE(wtest::CountLines(log, c.verified), 3) << c.verified;
        }
    }
    wtest::ExpectLineCounts(log, {
                                     {"Message=32781, wParam=0, lParam=0", 8},
                                     {"Search Engines Manager terminated normally.", 2},
                                     {"Page Processing Manager terminated normally.", 2},
                                     {"QueryResultsProcessor received a WM_QUIT message.", 2},
                                     {"FRP received a shutdown message.", 2},
                                 });
}

TEST_F(ComponentsTest, ASecondComponentOfAKindIsRefused) {
    for (const ComponentCase& c : kComponents) {
        // Another holder of the start event's name: this process here, or
        // another worker.
        const HANDLE held = CreateEvent(nullptr, TRUE, FALSE, c.start_event);
        ASSERT_NE(held, 0u);
        EXPECT_EQ(c.start(), 0) << c.start_event;
        EXPECT_FALSE(c.tell(VT_VERIFY_QUEUE, 0, 0));
        c.stop();
        CloseHandle(held);
        ASSERT_EQ(c.start(), 1) << c.start_event;
    }
    ASSERT_EQ(StartAllThreads(), 0);  // all four run already
    StopAllThreads();
    ASSERT_EQ(StartAllThreads(), 1);
    const std::vector<std::string> log = Log();
    // Each refused once in the loop; the first also by the second start of
    // all four, which stops there.
    for (const ComponentCase& c : kComponents)
        EXPECT_EQ(wtest::CountLines(log, c.exists), c.start == kComponents[0].start ? 2 : 1)
            << c.exists;
    EXPECT_EQ(wtest::CountLines(log, "StartSearchEnginesManager failed"), 1);
    EXPECT_EQ(wtest::CountLines(log, "StartQueryResultsProcessor failed"), 0);
}

// Every kind of record, many of each, posted while the components run and
// then stopped at once: some are served, some wait in a thread queue, some
// in an internal queue. Each is freed once (AddressSanitizer and its leak
// check watch both).
TEST_F(ComponentsTest, RecordsInFlightAreFreedOnceWhenTheComponentsStop) {
    constexpr int kEach = 500;
    ASSERT_EQ(StartAllThreads(), 1);
    for (int i = 0; i < kEach; ++i) {
        QueryRequest query;
        std::snprintf(query.url, sizeof query.url, "%s/?q=%d", web_.Origin().c_str(), i);
        query.engine_number = 2;
        ASSERT_EQ(ReqASearchQuery(query), 1);
        ASSERT_EQ(ReqPageProcessing(query.url, "", i % 100, 2, i), 1);
        UrlBatch batch;
        for (int u = 0; u < kUrlBatchSize; ++u)
            batch.urls.push_back(Url("/site/" + std::to_string(i) + "/" + std::to_string(u)));
        ASSERT_EQ(ReqQrpProcessUrls(batch, kUrlsResult), 1);
        auto page = std::make_unique<PageRequest>();
        page->url = query.url;
        page->page.reset(static_cast<char*>(std::malloc(64)));
        std::strcpy(page->page.get(), "HTTP/1.0 200 OK\r\n\r\n<title>x</title>");
        ASSERT_EQ(ReqFinalResult(page), 1);
        ASSERT_EQ(page, nullptr);
        ASSERT_EQ(ReqUrlFromEngine(query.url, 3), 1);
    }
    // Waiting work keeps the first and third stage busy: their first fetches
    // wait at the web.
    EXPECT_FALSE(IsSemIdle());
    EXPECT_FALSE(IsPpmIdle());
    ASSERT_TRUE(wtest::PumpUntil([&] { return web_.Stalled() == 2; }));
    web_.Release();
    StopAllThreads();
    // Stopped: the posts fail and every record stays with (and is freed by)
    // its sender.
    EXPECT_EQ(ReqASearchQuery(QueryRequest{}), 0);
    EXPECT_EQ(ReqPageProcessing("http://a.test/", "", 1, 1, 1), 0);
    UrlBatch batch;
    batch.urls = {"http://a.test/"};
    EXPECT_NE(ReqQrpProcessUrls(batch, kUrlsResult), 1);
    auto page = std::make_unique<PageRequest>();
    EXPECT_NE(ReqFinalResult(page), 1);
    EXPECT_NE(page, nullptr);
    EXPECT_EQ(ReqUrlFromEngine("http://a.test/", 3), 0);
    // Nothing is left over: the components start again empty and idle.
    ASSERT_EQ(StartAllThreads(), 1);
    EXPECT_TRUE(IsSemIdle() && IsQrpIdle() && IsPpmIdle() && IsFrpIdle());
}

TEST_F(ComponentsTest, ACancelDropsTheWaitingWork) {
    ASSERT_EQ(StartAllThreads(), 1);
    QueryRequest query;
    std::snprintf(query.url, sizeof query.url, "%s/query", web_.Origin().c_str());
    query.engine_number = 2;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(ReqASearchQuery(query), 1);
        ASSERT_EQ(ReqPageProcessing(Url("/page").c_str(), "", 1, 2, i), 1);
    }
    ASSERT_TRUE(wtest::PumpUntil([&] { return web_.Stalled() == 2; }));
    for (BOOL (*tell)(UINT, WPARAM, LPARAM) : {&TellSem, &TellQrp, &TellPpm, &TellFrp})
        ASSERT_TRUE(tell(VT_CANCEL_SEARCH, 0, 0));
    // As the Executive does: the fetches under way are woken.
    ConManCloseAll();
    bool idle = false;
    for (int i = 0; i < 10000 && !idle; ++i) {
        // Both questions every time: each clears its component's mark.
        const bool sem = IsSemIdle();
        const bool ppm = IsPpmIdle();
        idle = sem && ppm;
        if (!idle) Sleep(1);
    }
    EXPECT_TRUE(idle);
    const std::vector<std::string> log = Log();
    EXPECT_EQ(wtest::CountLines(log, "SEM received a cancel search message."), 1);
    // Only the two fetches under way reached the web.
    EXPECT_EQ(web_.Log().size(), 2u);
}

// A fetch that found the search active just before a cancel opens its
// connection after the cancel closed every conversation: it is called off
// before its request is sent, not left waiting on its server.
TEST_F(ComponentsTest, AFetchConnectingAfterACancelIsCalledOff) {
    CancelForShutDown();
    HttpSettings settings = WorkerHttpSettings();
    settings.recv_timeout = 2;  // where a fetch not called off would end
    settings.retries = 0;
    const std::string url = Url("/page");
    const HttpRequest http = WorkerHttpRequest(url.c_str(), 0, -1, nullptr, "");
    char* page = nullptr;
    int length = 0;
    EXPECT_EQ(ReqWebPageEx(http, settings, &page, &length, &SearchFetchProgress, nullptr),
              HTTP_SEND_FAILED);
    EXPECT_EQ(page, nullptr);
    EXPECT_TRUE(web_.Log().empty());
}

}  // namespace
}  // namespace worker
