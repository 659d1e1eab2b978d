// The pipeline's stages in this process, started as the worker starts them,
// against a web on 127.0.0.1 served by the test, with a window of the test
// as the client: the engine query threads, the URL extraction's limits and
// redirects, the URL index, the page threads' fetches and checks, and the
// final results' titles and verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/logging.h"
#include "foundation/net/conversation.h"
#include "foundation/net/loopback_web.h"
#include "host/files/status_texts.h"
#include "host/ipc/cross_process.h"
#include "host/tests/temp_dir.h"
#include "worker/app_args.h"
#include "worker/executive.h"
#include "worker/final_results_processor.h"
#include "worker/messages.h"
#include "worker/page_processing_manager.h"
#include "worker/query_results_processor.h"
#include "worker/search_engines_manager.h"
#include "worker/tests/worker_test_util.h"
#include "worker/worker_app.h"

namespace worker {
namespace {

using wtest::Received;

// The text matters only for links that an engine's next_texts should match, such as "Next"; other
// links keep the default and count as results.
std::string Anchor(const std::string& url, const std::string& text = "link") {
    return "<a href=\"" + url + "\">" + text + "</a>\n";
}

// A port of 127.0.0.1 that nothing listens on now.
int ClosedPort() {
    // The web lives just long enough to be given a port, and the number is returned as the object
    // goes away.
    web::LoopbackWeb gone;
    return gone.port();
}

// Runs the worker's components inside the test process. Begin and End enclose one job and may be
// repeated within a test, while the web's request log and the windows' received messages live as
// long as the fixture. A test with several jobs must therefore clear the messages or remember
// where the log stood.
class PipelineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        ASSERT_TRUE(web_.listening());
        ASSERT_EQ(LogStart("pipeline.log"), 1);
        for (const char* category : {"ERROR", "LOGPAGEREJECTS", "general", "URL_EXTRACTING"})
            LogEnableCategory(category);
        ConManInit();
    }
    // End comes first so that a test which returned early from a failed ASSERT still has its
    // threads stopped before the connections and the log they use are shut down.
    void TearDown() override {
        End();
        ConManShutdown();
        LogStop();
    }

    // A job asking engine 2 ("Web") at the test's web directly.
    wtest::JobOptions Job(const std::string& action_path = "/s?q=%QUERY_STRING%") {
        wtest::JobOptions job;
        job.queries = {"apple"};
        // The number behind the bar switches an engine on or off, so only "Web" is asked by
        // default. Notices name engines by position from 1: Local is 1 and Web is 2.
        job.engine_list = {"Local|0", "Web|1"};
        job.engines = {wtest::Engine("Local", "local=pages/result.%QUERY_STRING%"),
                       wtest::Engine("Web", web_.Origin() + action_path)};
        return job;
    }
    // Starts the worker's pieces on job as its start-up does (no window:
    // the Executive's posts reach own_).
    void Begin(const wtest::JobOptions& job) {
        // The steps depend on each other: the job file must exist before the specs are read, and
        // the command line must be split before the client window and the file name are taken from
        // it. The own window is set before the Executive and the threads start, so that none of
        // their posts lack a target.
        wtest::WriteJob(".", "job", job);
        SplitCommandLine(("trawlix  job.spc  " + std::to_string(client_.hwnd())).c_str());
        ASSERT_EQ(InitClientWindow(), client_.hwnd());
        GetUserSpecFileName();
        ASSERT_NE(InitUserSpecs(), nullptr);
        SetOwnWindow(own_.hwnd());
        ASSERT_EQ(InitExecutive(), 1);
        ASSERT_EQ(CreateConnectionSemaphore(), 1);
        ASSERT_EQ(StartAllThreads(), 1);
        // Set last, so End takes down only a job that started completely.
        begun_ = true;
    }
    void End() {
        // Makes End harmless when called twice: tests call it themselves and TearDown calls it
        // again.
        if (!begun_) return;
        begun_ = false;
        // Work is cancelled and the web released before the threads are stopped. The semaphore,
        // the Executive and the specs go only after that, since running threads may still use
        // them.
        CancelForShutDown();
        web_.Release();
        StopAllThreads();
        CloseConnectionSemaphore();
        ExecutiveTerm();
        FreeUserSpecs();
        FreeAppArgs();
        InitClientWindow();
        SetOwnWindow(0);
    }

    std::vector<Received>& received() { return client_.received(); }
    // Counts exact matches of all three values since the list was last cleared, so a wait for "==
    // 1" also depends on no earlier job having left the same notice behind.
    int Count(UINT msg, WPARAM w, LPARAM l) {
        return static_cast<int>(
            std::count(received().begin(), received().end(), Received{msg, w, l}));
    }
    bool PumpUntil(const std::function<bool()>& done) { return wtest::PumpUntil(done); }
    // Pumps until the component pipeline is idle twice in a row.
    bool PumpUntilIdle() {
        int idle = 0;
        return wtest::PumpUntil([&] {
            // The plain & asks all four components on each pass, without stopping at the first
            // busy one.
            const bool now = IsFrpIdle() & IsPpmIdle() & IsQrpIdle() & IsSemIdle();
            // Work can move from one component to another while they are being asked in turn, so a
            // single idle pass proves little. A busy pass starts the count again: idle, busy,
            // idle, idle counts 1, 0, 1, 2.
            idle = now ? idle + 1 : 0;
            return idle >= 2;
        });
    }
    // The numbers a notice carries, in order, for one message.
    std::vector<LPARAM> LParams(UINT msg, WPARAM w) {
        // Keeps the order of arrival, which turns the status notices of one URL into its history,
        // for example 1, 3, 1, 5.
        std::vector<LPARAM> out;
        for (const Received& r : received())
            if (r.msg == msg && r.wParam == w) out.push_back(r.lParam);
        return out;
    }
    testfs::WorkDir dir_{"wpipe"};
    web::LoopbackWeb web_;
    wtest::RecorderWindow client_;
    // Stands in for the worker's own window and catches what the Executive posts to it, such as
    // VT_MICROSEARCH_COMPLETE. It is separate from client_ so the two streams can be checked
    // apart.
    wtest::RecorderWindow own_;
    bool begun_ = false;
};

TEST_F(PipelineTest, EngineQueryThreadsAreAsManyAsQueriesUpToMaxConnections) {
    struct Case {
        int queries;
        const char* connections;
        int threads;
    };
    // The thread count is the smaller of the two numbers: 2 queries under 8 connections give 2, 20
    // under 8 give 8, and 3 under 1 give 1.
    for (const Case& c : {Case{2, "MaxConnections|8", 2}, Case{20, "MaxConnections|8", 8},
                          Case{3, "MaxConnections|1", 1}}) {
        wtest::JobOptions job = Job();
        job.queries.clear();
        // Each query gets one more x than the last, which makes them all distinct.
        for (int i = 1; i <= c.queries; ++i)
            job.queries.push_back("apple" + std::string(static_cast<std::size_t>(i), 'x'));
        job.network_values = {"NetworkTimeout|20", c.connections};
        Begin(job);
        EXPECT_EQ(GetQueryCount(), c.queries);
        EXPECT_EQ(SemWorkerCount(), c.threads) << c.queries;
        // Page threads follow the connection limit and not the number of queries: the first case
        // has 2 query threads but still 8 page threads. Only the last case, with one connection,
        // has a single one.
        EXPECT_EQ(PpmWorkerCount(), c.threads == 1 ? 1 : 8);
        End();
    }
}

TEST_F(PipelineTest, APersistentQueryToNoServerIsTriedThenGivenUp) {
    wtest::JobOptions job = Job();
    job.engines[1].action =
        "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/s?q=%QUERY_STRING%";
    // Persistence is the total number of attempts, so 3 means two retries.
    job.limit_values = {"DownloadPageLimit|200", "Persistence|3"};
    Begin(job);
    StartSearch();
    ASSERT_TRUE(PumpUntil([&] { return Count(VT_NOTIFY_QUERY_CANCELLED, 2, 1) == 1; }));
    ASSERT_TRUE(PumpUntilIdle());
    std::vector<UINT> story;
    for (const Received& r : received())
        story.push_back(r.msg);
    // The whole list is compared, so this also proves that no results or done notice is sent.
    // Three requests have a retry between them, and the cancellation takes the place of a third
    // retry.
    EXPECT_EQ(story, (std::vector<UINT>{VT_NOTIFY_REQUEST_SENT, VT_NOTIFY_QUERY_RETRY,
                                        VT_NOTIFY_REQUEST_SENT, VT_NOTIFY_QUERY_RETRY,
                                        VT_NOTIFY_REQUEST_SENT, VT_NOTIFY_QUERY_CANCELLED}));
}

TEST_F(PipelineTest, EngineOneReadsALocalPageFile) {
    wtest::JobOptions job = Job();
    // Swaps the default, so only the local engine is asked and its notices carry engine number 1.
    job.engine_list = {"Local|1", "Web|0"};
    std::filesystem::create_directories("pages");
    // The file read is pages/result.htm: the query text "apple" does not appear in its name,
    // although the engine's action ends in %QUERY_STRING%.
    wtest::WriteText("pages/result.htm",
                     Anchor(web_.Origin() + "/one.html") + Anchor(web_.Origin() + "/two.html"));
    Begin(job);
    StartSearch();
    ASSERT_TRUE(PumpUntil([&] { return Count(VT_NOTIFY_QUERY_DONE, 1, 1) == 1; }));
    ASSERT_TRUE(PumpUntilIdle());
    std::vector<std::string> urls;
    for (const Received& r : received()) {
        if (r.msg != VT_NOTIFY_RESULT_URL) continue;
        char text[kStatusTextBytes];
        // The notice's wParam is not the URL but the number of a status text; GetStatus fetches
        // the text and returns a positive value when there is one.
        ASSERT_GT(GetStatus(static_cast<LONG>(r.wParam), text), 0);
        urls.push_back(text);
    }
    EXPECT_EQ(urls,
              (std::vector<std::string>{web_.Origin() + "/one.html", web_.Origin() + "/two.html"}));
    EXPECT_EQ(Count(VT_NOTIFY_REQUEST_SENT, 1, 1), 1);
    EXPECT_EQ(Count(VT_NOTIFY_RESULTS_RECEIVED, 1, 1), 1);
    End();
    // Without the file the query is given up.
    std::filesystem::remove("pages/result.htm");
    // The first job's notices outlive End and would otherwise be counted with those of the second.
    received().clear();
    Begin(job);
    StartSearch();
    // A missing file still counts as a request sent, but the query then ends as cancelled, with no
    // results received.
    ASSERT_TRUE(PumpUntil([&] { return Count(VT_NOTIFY_QUERY_CANCELLED, 1, 1) == 1; }));
    EXPECT_EQ(Count(VT_NOTIFY_REQUEST_SENT, 1, 1), 1);
    EXPECT_EQ(Count(VT_NOTIFY_RESULTS_RECEIVED, 1, 1), 0);
}

TEST_F(PipelineTest, ThePageLimitEndsTheScanAndTheQuery) {
    std::string page;
    // The "Next" link stands behind all 25 results, so a scan that ends at the limit never reaches
    // it. That is how the limit of 20 also keeps the second page from being asked for.
    for (int i = 1; i <= 25; ++i)
        page += Anchor(web_.Origin() + "/doc" + std::to_string(i) + ".html");
    page += Anchor("/s?q=apple&p=2", "Next");
    web_.AddHtml(web_.Origin() + "/s?q=apple", page);
    web_.AddHtml(web_.Origin() + "/s?q=apple&p=2", "");
    struct Case {
        const char* limit;
        int results;
        bool next_asked;
    };
    for (const Case& c :
         {Case{"DownloadPageLimit|20", 20, false}, Case{"DownloadPageLimit|0", 25, true},
          Case{"DownloadPageLimit|5000", 25, true}}) {
        SCOPED_TRACE(c.limit);
        wtest::JobOptions job = Job();
        job.engines[1].next_texts = {"Next"};
        job.limit_values = {c.limit};
        received().clear();
        // The web's log keeps growing over the cases, so only entries from this position on belong
        // to the current one.
        const std::size_t asked_before = web_.Log().size();
        Begin(job);
        StartSearch();
        // One done notice is expected whether or not a next page was asked for, since the query
        // ends only with its last page.
        ASSERT_TRUE(PumpUntil([&] { return Count(VT_NOTIFY_QUERY_DONE, 2, 1) == 1; }));
        ASSERT_TRUE(PumpUntilIdle());
        // In page order, one number each.
        std::vector<LPARAM> numbers;
        for (const Received& r : received())
            if (r.msg == VT_NOTIFY_RESULT_URL) numbers.push_back(r.lParam);
        // The URL numbers must be exactly 1 to n in the order of the links. They start at 1 again
        // with each Begin.
        std::vector<LPARAM> want(static_cast<std::size_t>(c.results));
        for (std::size_t i = 0; i < want.size(); ++i)
            want[i] = static_cast<LPARAM>(i + 1);
        EXPECT_EQ(numbers, want);
        EXPECT_EQ(Count(VT_NOTIFY_ADDITIONAL_PAGES, 2, 1), c.next_asked ? 1 : 0);
        int next = 0;
        const std::vector<web::Request> log = web_.Log();
        for (std::size_t i = asked_before; i < log.size(); ++i)
            next += log[i].url == web_.Origin() + "/s?q=apple&p=2" ? 1 : 0;
        EXPECT_EQ(next, c.next_asked ? 1 : 0);
        End();
    }
}

// After one next page, three next pages share the limit of 20 afresh: each
// may send 20 / (3 - 1) = 10 results and asks for no further page.
TEST_F(PipelineTest, APageLimitIsSplitOverSeveralNextPages) {
    const std::string search = web_.Origin() + "/s?q=apple";
    // Each link names the page that lists it and its place there, as in /r2-7.html, so the results
    // can be traced back to their page below.
    const auto results = [&](int page, int n) {
        std::string links;
        for (int i = 1; i <= n; ++i)
            links += Anchor(web_.Origin() + "/r" + std::to_string(page) + "-" + std::to_string(i) +
                            ".html");
        return links;
    };
    web_.AddHtml(search, results(0, 5) + Anchor("/s?q=apple&p=1", "Next"));
    std::string nexts = results(1, 2);
    for (int p = 2; p <= 4; ++p)
        nexts += Anchor("/s?q=apple&p=" + std::to_string(p), "Next");
    web_.AddHtml(search + "&p=1", nexts);
    web_.AddHtml(search + "&p=2", results(2, 15));
    // The "Next" link comes before the results here, so it is certainly scanned. That
    // /s?q=apple&p=9 is not requested is therefore due to the split and not to an early end of the
    // scan.
    web_.AddHtml(search + "&p=3", Anchor("/s?q=apple&p=9", "Next") + results(3, 3));
    web_.AddHtml(search + "&p=4", results(4, 15));
    wtest::JobOptions job = Job();
    job.engines[1].next_texts = {"Next"};
    job.limit_values = {"DownloadPageLimit|20"};
    Begin(job);
    StartSearch();
    // The first two pages lead on to others, and the last three each end a chain with a done
    // notice of their own.
    ASSERT_TRUE(PumpUntil([&] { return Count(VT_NOTIFY_QUERY_DONE, 2, 1) == 3; }));
    ASSERT_TRUE(PumpUntilIdle());
    std::map<std::string, int> sent;  // results by the page that listed them
    for (const Received& r : received()) {
        if (r.msg != VT_NOTIFY_RESULT_URL) continue;
        char text[kStatusTextBytes];
        ASSERT_GT(GetStatus(static_cast<LONG>(r.wParam), text), 0);
        const std::string url = text;
        // Cuts the URL at the dash, so /r2-7.html is counted under /r2.
        ++sent[url.substr(0, url.find('-'))];
        // std::stoi stops at the dot and reads 7 from "7.html". A bound of 10 on the place shows
        // that the first ten links were sent, not just some ten of the fifteen.
        EXPECT_LE(std::stoi(url.substr(url.find('-') + 1)), 10) << url;
    }
    const std::string r = web_.Origin() + "/r";
    // The sum is 5 + 2 + 10 + 3 + 10 = 30, more than 20, because the limit is not a total for the
    // whole query.
    EXPECT_EQ(sent, (std::map<std::string, int>{
                        {r + "0", 5}, {r + "1", 2}, {r + "2", 10}, {r + "3", 3}, {r + "4", 10}}));
    EXPECT_EQ(Count(VT_NOTIFY_ADDITIONAL_PAGES, 2, 1), 2);
    EXPECT_EQ(web_.Count(search + "&p=9"), 0);
}

TEST_F(PipelineTest, AResultPageFollowsFiveRedirectsAndNoMore) {
    web_.AddRedirect(web_.Origin() + "/s?q=apple", "/r1");
    // The chain runs from /r1 to /r7, longer than will be followed, so it is the worker that ends
    // it and not the web.
    for (int i = 1; i <= 6; ++i)
        web_.AddRedirect(web_.Origin() + "/r" + std::to_string(i), "/r" + std::to_string(i + 1));
    Begin(Job());
    StartSearch();
    ASSERT_TRUE(PumpUntil([&] { return Count(VT_NOTIFY_QUERY_DONE, 2, 1) == 1; }));
    ASSERT_TRUE(PumpUntilIdle());
    std::vector<std::string> asked;
    for (const web::Request& r : web_.Log())
        asked.push_back(r.url.substr(web_.Origin().size()));
    // The first request and five redirects make six. The answer from /r5 points to /r6, which is
    // never asked for.
    EXPECT_EQ(asked, (std::vector<std::string>{"/s?q=apple", "/r1", "/r2", "/r3", "/r4", "/r5"}));
    // Each redirect answer counts as results received, so there are six, and the query ends as
    // done and not as cancelled.
    EXPECT_EQ(Count(VT_NOTIFY_RESULTS_RECEIVED, 2, 1), 6);
}

TEST_F(PipelineTest, TheUrlIndexNumbersEachUrlOnce) {
    Begin(Job());
    const std::string shared = web_.Origin() + "/shared.html";
    const std::string filtered = web_.Origin() + "/filtered.html";
    // Three engines report the same URL. The first report gives it number 1, and the other two
    // bring only duplicate notices with that number.
    for (int engine : {2, 3, 4}) {
        UrlBatch batch;
        batch.engine_number = engine;
        batch.query_number = 1;
        batch.urls = {shared};
        ASSERT_EQ(ReqQrpProcessUrls(batch, kUrlsResult), 1);
    }
    UrlBatch f;
    f.engine_number = 2;
    f.urls = {filtered};
    // The same URL is sent twice as filtered and once as a result. These three batches bring two
    // notices, one filtered and one duplicate.
    ASSERT_EQ(ReqQrpProcessUrls(f, kUrlsFiltered), 1);
    ASSERT_EQ(ReqQrpProcessUrls(f, kUrlsFiltered), 1);
    ASSERT_EQ(ReqQrpProcessUrls(f, kUrlsResult), 1);
    ASSERT_EQ(ReqQrpProcessUrls(UrlBatch{}, kUrlsResult), 1);  // an empty batch changes nothing
    ASSERT_TRUE(PumpUntilIdle());
    wtest::PumpAppMessages();
    std::vector<Received> index;
    for (const Received& r : received())
        if (r.msg == VT_NOTIFY_RESULT_URL || r.msg == VT_NOTIFY_FILTERED_URL ||
            r.msg == VT_NOTIFY_DUPLICATE_URL)
            index.push_back(r);
    // Three notices for the shared URL and two for the filtered one; the empty batch adds none.
    ASSERT_EQ(index.size(), 5u);
    EXPECT_EQ(index[0].msg, VT_NOTIFY_RESULT_URL);
    // Result and filtered notices carry the URL's number in lParam, while a duplicate notice
    // carries it in wParam with lParam 0.
    EXPECT_EQ(index[0].lParam, 1);
    EXPECT_EQ(index[1], (Received{VT_NOTIFY_DUPLICATE_URL, 1, 0}));
    EXPECT_EQ(index[2], (Received{VT_NOTIFY_DUPLICATE_URL, 1, 0}));
    EXPECT_EQ(index[3].msg, VT_NOTIFY_FILTERED_URL);
    EXPECT_EQ(index[3].lParam, 2);
    EXPECT_EQ(index[4], (Received{VT_NOTIFY_DUPLICATE_URL, 2, 0}));
    EXPECT_EQ(web_.Count(shared), 1);
    // A URL first seen as filtered stays unfetched even when it comes in later as a result.
    EXPECT_EQ(web_.Count(filtered), 0);
    // After "enough", no result URL goes to the processor.
    ExecutiveHandleMessage(VT_ENOUGH_QUERIES, 0, 0);
    UrlBatch late;
    late.urls = {web_.Origin() + "/late.html"};
    EXPECT_EQ(ReqQrpProcessUrls(late, kUrlsResult), 0);
}

TEST_F(PipelineTest, PageThreadsRetryFollowOneRedirectAndAskAsTheSettingsSay) {
    wtest::JobOptions job = Job();
    // Two attempts in all for a page that cannot be reached.
    job.limit_values = {"DownloadPageLimit|200", "Persistence|2"};
    job.application_values = {"SearchSpeed|1"};
    job.filter_values = {"DateChoice|3", "BegDate|12/09/1996"};
    web_.AddRedirect(web_.Origin() + "/moved.html", "/new.html");
    web_.AddHtml(web_.Origin() + "/new.html", "<title>New</title>");
    Begin(job);
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.html";
    // The last argument is the URL's number, which the status notices carry in wParam: 7 is the
    // unreachable page and 8 the redirected one.
    ASSERT_EQ(ReqPageProcessing(nowhere.c_str(), "", 1, 2, 7), 1);
    ASSERT_EQ(ReqPageProcessing((web_.Origin() + "/moved.html").c_str(), "", 1, 2, 8), 1);
    ASSERT_TRUE(PumpUntil([&] {
        return (Count(VT_NOTIFY_PAGE_STATUS, 7, 5) == 1) &&
               (Count(VT_NOTIFY_PAGE_STATUS, 8, 4) == 1);
    }));
    // Two attempts, each opened by a 1: the first failure gives 3 because a try is left, and the
    // second gives 5 and ends the page.
    EXPECT_EQ(LParams(VT_NOTIFY_PAGE_STATUS, 7), (std::vector<LPARAM>{1, 3, 1, 5}));
    EXPECT_EQ(LParams(VT_NOTIFY_PAGE_STATUS, 8), (std::vector<LPARAM>{1, 2, 4}));
    std::vector<std::string> targets;
    for (const Received& r : received()) {
        if (r.msg != VT_NOTIFY_RESULT_URL) continue;
        // The redirect's target is announced under the number of the original URL, so 8 keeps its
        // number and gets a new address.
        EXPECT_EQ(r.lParam, 8);
        char text[kStatusTextBytes];
        EXPECT_GE(GetStatus(static_cast<LONG>(r.wParam), text), 0);
        targets.push_back(text);
    }
    EXPECT_EQ(targets, (std::vector<std::string>{web_.Origin() + "/new.html"}));
    const std::vector<web::Request> log = web_.Log();
    // One request for /moved.html and one for /new.html. The tries at the closed port never reach
    // this web.
    ASSERT_EQ(log.size(), 2u);
    for (const web::Request& r : log) {
        EXPECT_EQ(r.method, "HEAD");
        // Both requests, the redirected one included, carry the headers that come from the job's
        // settings.
        EXPECT_NE(r.Header("If-Modified-Since"), "");
        EXPECT_EQ(r.Header("User-Agent"), "Pelinar/1.00");
    }
    EXPECT_EQ(log[1].url, web_.Origin() + "/new.html");
}

TEST_F(PipelineTest, PageChecksInTheirOrder) {
    struct Case {
        const char* filters;
        std::string page;
        int reason;
        Received notice;  // msg 0: none
    };
    const std::string pad(5000, 'x');
    // The status line and blank line take 19 bytes, and 19 + 2981 = 3000.
    const std::string small = "HTTP/1.0 200 OK\r\n\r\n" + std::string(2981, 'x');  // 3000 bytes
    // Sizes are set in units of 1024 bytes. The minimum of 4 is 4096, so 3000 is too small and the
    // 5000 byte padding is enough. A maximum of 0 sets no limit, while 8 is 8192, which 9019 and
    // 9026 exceed. A status that cannot be read is reported as 0, and 204 passes in spite of its
    // two blanks.
    const Case cases[] = {
        {"MaxPageSize|0", small, kPageTooSmall, {VT_NOTIFY_PAGE_SIZE, 9, 3000}},
        {"MaxPageSize|0",
         "HTTP/1.0 404 Not Found\r\n\r\n" + pad,
         kPageBadStatus,
         {VT_NOTIFY_PAGE_HTTP_STATUS, 9, 404}},
        {"MaxPageSize|0",
         "HTTP/1.0 Strange\r\n\r\n" + pad,
         kPageBadStatus,
         {VT_NOTIFY_PAGE_HTTP_STATUS, 9, 0}},
        {"MaxPageSize|0", "HTTP/1.1  204 No Content\r\n\r\n" + pad, kPageOk, {0, 0, 0}},
        {"MaxPageSize|0", "HTTP/1.0 200 OK\r\n\r\n" + std::string(100000, 'x'), kPageOk, {0, 0, 0}},
        {"MaxPageSize|8",
         "HTTP/1.0 200 OK\r\n\r\n" + std::string(9000, 'x'),
         kPageTooLarge,
         {VT_NOTIFY_PAGE_SIZE, 9, 9019}},
        {"MaxPageSize|8",
         "HTTP/1.0 404 Not Found\r\n\r\n" + std::string(9000, 'x'),
         kPageTooLarge,
         {VT_NOTIFY_PAGE_SIZE, 9, 9026}},  // size before status
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.substr(0, 30));
        wtest::JobOptions job = Job();
        job.filter_values = {"MinPageSize|4", c.filters};
        Begin(job);
        // Cleared after Begin, so the comparison below sees only what the check itself sends.
        received().clear();
        // Starts at a value outside the expected reasons, so a check that left it unset would
        // fail.
        int reason = -1;
        EXPECT_EQ(CheckPageHeader("http://x.test/", c.page.c_str(), 9,
                                  static_cast<std::int64_t>(c.page.size()), &reason),
                  c.reason == kPageOk);
        EXPECT_EQ(reason, c.reason);
        wtest::PumpAppMessages();
        if (c.notice.msg == 0) {
            EXPECT_TRUE(received().empty());
        } else {
            EXPECT_EQ(received(), (std::vector<Received>{c.notice}));
        }
        End();
    }
    int reason = -1;
    // Runs after the last End, so a null page must be refused without a job's settings at hand.
    EXPECT_FALSE(CheckPageHeader("http://x.test/", nullptr, 9, 0, &reason));
    EXPECT_EQ(reason, kPageEmpty);
}

// A page is as long as the fetch reports it, the NUL behind the response
// counted: with MinPageSize 1 and MaxPageSize 2, pages of 1024 and 2048
// pass and pages of 1023 and 2049 are refused, and the client hears those
// lengths. (Each page's URL number is its length.)
TEST_F(PipelineTest, PageSizeLimitsCountTheNulBehindTheResponse) {
    const int lengths[] = {1023, 1024, 2048, 2049};
    wtest::JobOptions job = Job();
    job.filter_values = {"MinPageSize|1", "MaxPageSize|2"};
    for (int length : lengths) {
        std::string body;
        // Pads until the response and its NUL together have the wanted length: for 1024 the
        // response itself is 1023 bytes long.
        while (wtest::HtmlResponse(body).size() + 1 < static_cast<std::size_t>(length))
            body += 'x';
        web_.AddHtml(web_.Origin() + "/p" + std::to_string(length), body);
    }
    Begin(job);
    for (int length : lengths) {
        const std::string url = web_.Origin() + "/p" + std::to_string(length);
        ASSERT_EQ(ReqPageProcessing(url.c_str(), "", 1, 2, length), 1);
    }
    ASSERT_TRUE(PumpUntil([&] {
        // The refused pages reach this status too: size is judged after the fetch, so it cannot be
        // used to tell which pages passed.
        return std::all_of(std::begin(lengths), std::end(lengths), [&](int n) {
            return Count(VT_NOTIFY_PAGE_STATUS, static_cast<WPARAM>(n), kPageFetched) == 1;
        });
    }));
    ASSERT_TRUE(PumpUntilIdle());
    std::vector<std::string> lines;  // the page lines of the pages that passed
    for (const Received& r : received()) {
        char text[kStatusTextBytes];
        if (r.msg == VT_NOTIFY_FINAL_RESULT && r.lParam == kFinalPageLine &&
            GetResult(static_cast<LONG>(r.wParam), text) > 0)
            lines.push_back(text);
    }
    // Page threads finish in no fixed order, so both lists are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    // The bodies are plain x without markup, which is why the title is the placeholder.
    EXPECT_EQ(lines, (std::vector<std::string>{" \t1024\t<No Title>\t1024 ",
                                               " \t2048\t<No Title>\t2048 "}));
    std::vector<Received> sizes;
    for (const Received& r : received())
        if (r.msg == VT_NOTIFY_PAGE_SIZE) sizes.push_back(r);
    std::sort(sizes.begin(), sizes.end(),
              [](const Received& a, const Received& b) { return a.wParam < b.wParam; });
    // Both limits are inclusive: 1024 and 2048 pass, and one byte less or more is refused.
    EXPECT_EQ(sizes, (std::vector<Received>{{VT_NOTIFY_PAGE_SIZE, 1023, 1023},
                                            {VT_NOTIFY_PAGE_SIZE, 2049, 2049}}));
}

// Takes each verdict through a job of its own and compares every effect: the notice to the client,
// the stop message to the worker's window, the end reason, the accepted count and the line in the
// reject file.
TEST_F(PipelineTest, VerdictsGiveTheirNoticesRejectLinesAndEnds) {
    struct Case {
        int verdict;
        LPARAM notice;       // 0: none
        const char* reason;  // null: no line
        bool stops;          // VT_MICROSEARCH_COMPLETE
        int end_reason;
    };
    // A positive verdict accepts the page, and -5 to -8 are limits that stop the search, though
    // only -6 and -8 set an end reason. -1 passes without notice or line, and the unknown -9
    // leaves a line but no notice. The reasons must match the file character for character.
    const Case cases[] = {
        {57, kFinalAccepted, nullptr, false, kEndNone},
        {0, kFinalRejected, "page was rejected by MicroSearch", false, kEndNone},
        {-1, 0, nullptr, false, kEndNone},
        {-2, kFinalExcludeWord, "page contained exclude word", false, kEndNone},
        {-5, kFinalDatabaseSize, "database size limit exceeded", true, kEndNone},
        {-6, kFinalDocumentCount, "document count exceeded", true, kEndDocumentCount},
        {-7, kFinalWordCount, "word countj exceeded", true, kEndNone},
        {-8, kFinalMemory, "database size limit exceeded", true, kEndDatabaseSize},
        {-9, 0, "invalid rejection code", false, kEndNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        Begin(Job());
        received().clear();
        // The worker's window is cleared as well, since the stop messages of earlier cases would
        // spoil the count.
        own_.received().clear();
        ActOnVerdict(c.verdict, "http://x.test/page.html", 41);
        wtest::PumpAppMessages();
        if (c.notice == 0) {
            EXPECT_TRUE(received().empty());
        } else {
            EXPECT_EQ(received(), (std::vector<Received>{{VT_NOTIFY_FINAL_RESULT, 41, c.notice}}));
        }
        EXPECT_EQ(wtest::CountOf(own_.received(), VT_MICROSEARCH_COMPLETE), c.stops ? 1 : 0);
        EXPECT_EQ(IsResultDatabaseFull(), c.stops);
        EXPECT_EQ(GetJobEndReason(), c.end_reason);
        EXPECT_EQ(GetAcceptedPageCount(), c.verdict > 0 ? 1 : 0);
        // VT_MICROSEARCH_COMPLETE must be posted once per job, however many limits are reached
        // afterwards.
        if (c.stops) {
            // A second limit stops nothing more.
            ActOnVerdict(-6, "http://x.test/again.html", 42);
            wtest::PumpAppMessages();
            EXPECT_EQ(wtest::CountOf(own_.received(), VT_MICROSEARCH_COMPLETE), 1);
        }
        End();
        // The log is stopped before the reject file is read, and started again because the next
        // case and TearDown expect it running. Removing the file in between keeps each case's
        // lines apart.
        LogStop();
        const std::string rejects = wtest::ReadText("RejectedUrls.txt");
        std::remove("RejectedUrls.txt");
        LogStart("pipeline.log");
        const std::string line =
            c.reason != nullptr
                ? std::string("http://x.test/page.html rejected because ") + c.reason + ".\n"
                : "";
        // After a stop the second verdict may have added its own line, so only the start of the
        // file is compared. In the other cases the file must hold this line and nothing else, or
        // be empty when no reason is given.
        EXPECT_EQ(rejects.substr(0, line.size()), line);
        if (!c.stops) {
            EXPECT_EQ(rejects, line);
        }
    }
}

// Needs neither the fixture nor a running job: the title comes from the page text and its length
// alone.
TEST(PageTitle, TitleTable) {
    struct Case {
        std::string page;
        std::string title;
    };
    // The first six words take 31 characters; with a blank and the 32 letter word that makes
    // exactly 64, the maximum. The next word no longer fits and is dropped whole.
    const std::string long_title =
        "<title>Thirty two letters in each word abcdefghijklmnopqrstuvwxyzabcdef "
        "secondwordisalsoverylongindeedyes more</title>";
    // Runs of white space shrink to one blank and punctuation is set apart by blanks. Without a
    // title tag the text of the body is used, but an empty title tag gives the placeholder and not
    // the body. In the case of 31 and 33 characters the blank between them makes 65, so the second
    // word is left out.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n<html><head><title>Big Red Dog</title></head>", "Big Red Dog"},
        {"<TITLE lang=en>  Big\n\tRed   Dog </TITLE><body>more</body>", "Big Red Dog"},
        {"no markup at all", "<No Title>"},
        {"<html><body><p>First words</p> outside <b>tags</b></body>", "First words outside tags"},
        {"<title></title><p>ignored</p>", "<No Title>"},
        {"<title>Fruit, apples: red!</title>", "Fruit , apples : red !"},
        {long_title, "Thirty two letters in each word abcdefghijklmnopqrstuvwxyzabcdef"},
        // 31 and 33 characters reach 64 without the blank between them.
        {"<title>" + std::string(31, 'a') + " " + std::string(33, 'b') + "</title>",
         std::string(31, 'a')},
        // Runs of at most 63 characters: the second would pass 64.
        {"<title>" + std::string(70, 'a') + " tail</title>", std::string(63, 'a')},
    };
    for (const Case& c : cases) {
        std::string title;
        EXPECT_EQ(
            ExtractPageTitle(c.page.c_str(), &title, static_cast<std::int64_t>(c.page.size())), 0);
        EXPECT_EQ(title, c.title) << c.page;
        EXPECT_LE(title.size(), kPageTitleMax);
    }
    // Starts with other text to show that a failed call overwrites it with the placeholder and
    // does not leave it as it was.
    std::string title = "x";
    EXPECT_EQ(ExtractPageTitle(nullptr, &title, 10), -1);
    EXPECT_EQ(title, "<No Title>");
    // A length of 0 fails even though the text holds a title: the length passed in decides, not
    // the terminating NUL.
    EXPECT_EQ(ExtractPageTitle("<title>a</title>", &title, 0), -1);
}

}  // namespace
}  // namespace worker
