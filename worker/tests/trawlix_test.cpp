// The real worker program run as a child process, with a window of this
// test as its client: start-up failures, the client's commands, the job's
// end by idleness, by time limit and without queries, and its files. Its
// timers run 500 times faster (PELINAR_TIMER_SCALE).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/net/loopback_web.h"
#include "host/display/windows.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/sync.h"
#include "host/kernel/wait.h"
#include "host/tests/temp_dir.h"
#include "search/bridge/worker_control.h"
#include "worker/messages.h"
#include "worker/tests/worker_test_util.h"

namespace worker {
namespace {

using wtest::Received;

// Each test writes a job into a directory of its own, starts the worker there through client_, and
// pumps messages until the expected notices have come. It then checks three things against each
// other: the notices received, the worker's log, and the files left in the directory.
class TrawlixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_TRUE(web_.listening());
        // Every engine query waits at the web until the test ends it, so a
        // job runs until a command, a limit or the test ends it.
        web::Page stall;
        // The fallback page answers any address that has no page of its own, so the jobs need no
        // page set up for their engines.
        stall.stall = true;
        web_.SetFallback(stall);
        // For the workers: 1000 ms idle ticks take 2 ms, a minute 120 ms;
        // the Executive's and window's lines are logged.
        setenv("PELINAR_TIMER_SCALE", "0.002", 1);
        // Set here for the workers to inherit. The tests look for these lines in the log, such as
        // "VT_PROGRESS_REQ received", and would miss them without the categories.
        for (const char* category : {"WIN_MSGS", "EXEC_MSGS", "general"})
            setenv(category, "on", 1);
        wtest::NoSleepAtChildExit();
    }

    // The fixture and its temporary directory are new for each test, so several tests can use the
    // name "run". Two workers within one test need different names, as each directory holds one
    // Trawlix.log.
    std::string Dir(const std::string& name) {
        const std::string dir = dir_.File(name);
        std::filesystem::create_directories(dir);
        return dir;
    }
    // A job whose queries go to the stalling web.
    wtest::JobOptions Job() const {
        wtest::JobOptions job;
        wtest::UseProxy(&job, web_.port());
        return job;
    }
    std::string Client() const { return client_.Hwnd(); }
    PROCESS_INFORMATION Start(const std::string& dir, const std::string& args) {
        return client_.Start(dir, args);
    }
    std::vector<Received>& received() { return client_.received(); }
    bool Got(UINT msg) { return client_.Got(msg); }
    bool WaitFor(UINT msg) { return client_.WaitFor(msg); }
    // Pass false for client when the worker was not given this test's window and so has no one to
    // send its notices to.
    DWORD Finish(PROCESS_INFORMATION& pi, bool client = true) { return client_.Finish(pi, client); }
    HWND WorkerWindow() { return client_.WorkerWindow(); }
    // Waits until the worker's query is held at the web.
    bool WaitForStalledQuery() {
        // Both are needed: the web sees the request and the worker's notice comes as a message,
        // and either may be first. A test that went on after one of them could find the other
        // missing or out of place.
        return wtest::PumpUntil([&] { return web_.Stalled() == 1 && Got(VT_NOTIFY_REQUEST_SENT); });
    }
    // The notices between the first and the last ones, which come from
    // several threads: in order of their numbers.
    std::vector<Received> Middle(std::size_t last_kept = 1) {
        // Leaves out the first notice and the last last_kept ones, so received() must hold at
        // least 1 + last_kept. Six notices with last_kept 2 give three. Expected lists have to be
        // written in order of message number, and a test that cares about the order in time must
        // look at received() itself.
        std::vector<Received> middle(received().begin() + 1,
                                     received().end() - static_cast<long>(last_kept));
        std::sort(middle.begin(), middle.end(),
                  [](const Received& a, const Received& b) { return a.msg < b.msg; });
        return middle;
    }

    static std::vector<std::string> Log(const std::string& dir) {
        return wtest::LogLines(dir + "/Trawlix.log");
    }
    static std::string Terminating(int code) {
        return "Terminating Trawlix with a termination code of " + std::to_string(code);
    }

    // Members are destroyed in reverse order: the client goes first, then the web, and the
    // directory last, when nothing here uses it any more.
    testfs::TempDir dir_{"wtrawlix"};
    web::LoopbackWeb web_;
    wtest::WorkerClient client_{TRAWLIX_PATH};
};

// The query of the default job (engine 2, query 1) as the client hears of it.
const Received kSent{VT_NOTIFY_REQUEST_SENT, 2, 1};
// A query held at the web gives this when the job is cancelled or the worker terminated; it
// carries the same engine and query numbers as kSent.
const Received kGivenUp{VT_NOTIFY_QUERY_CANCELLED, 2, 1};

// Each case spoils one thing the start-up needs. The worker's exit status is 0 all the same: the
// failure's code is told in the terminating notice and in the last line of the log.
TEST_F(TrawlixTest, EachStartUpFailureEndsWithItsCodeAndLogLine) {
    struct Case {
        const char* name;
        wtest::JobOptions job;
        bool spec;               // write the user specification
        const char* held_event;  // a component's start event held by this test
        int code;
        std::vector<std::string> lines;  // in this order
    };
    wtest::JobOptions no_engines;
    no_engines.engine_list = {};
    wtest::JobOptions no_connections;
    no_connections.network_values = {"NetworkTimeout|20", "MaxConnections|0"};
    wtest::JobOptions connections_absent;
    connections_absent.network_values = {"NetworkTimeout|20"};
    wtest::JobOptions no_database;
    no_database.make_vtd = false;
    // The last four cases hold the start event of one component, which then refuses to start as a
    // second instance. Their lines show the order of starting, and that components already running
    // are ended again: when the final processor fails, both the Search Engines Manager and the
    // Page Processing Manager report a normal end, while a failing engines manager leaves none to
    // end.
    const Case cases[] = {
        {"missing specification",
         {},
         false,
         nullptr,
         5,
         {"Failed to initialize the user specifications data."}},
        {"no engines",
         no_engines,
         true,
         nullptr,
         5,
         {"Failed to create engine query strings while initializing user specs.",
          "Failed to initialize the user specifications data."}},
        {"MaxConnections 0",
         no_connections,
         true,
         nullptr,
         3,
         {"Failed to initialize the communications system."}},
        {"MaxConnections absent",
         connections_absent,
         true,
         nullptr,
         3,
         {"Failed to initialize the communications system."}},
        {"no result database",
         no_database,
         true,
         nullptr,
         7,
         {"MicroSearch initialization failed with error 1002."}},
        {"second engines manager",
         {},
         true,
         "SearchEnginesManager",
         4,
         {"SearchEnginesManager singleton event already exists.",
          "StartSearchEnginesManager failed", "Failure starting extra threads."}},
        {"second results processor",
         {},
         true,
         "VTQueryResultsProcessorStarted",
         4,
         {"The Query Results Processor startup event should not exist already.",
          "StartQueryResultsProcessor failed", "Failure starting extra threads.",
          "Search Engines Manager terminated normally."}},
        {"second page manager",
         {},
         true,
         "PageProcessingManager",
         4,
         {"PageProcessingManager singleton event already exists.",
          "StartPageProcessingManager failed", "Failure starting extra threads.",
          "Search Engines Manager terminated normally."}},
        {"second final processor",
         {},
         true,
         "VTFinalResultsProcessorStarted",
         4,
         {"The Final Results Processor startup event should not exist already.",
          "StartFinalResultsProcessor failed", "Failure starting extra threads.",
          "Search Engines Manager terminated normally.",
          "Page Processing Manager terminated normally."}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = Dir("case" + std::to_string(n++));
        wtest::WriteJob(dir, "job", c.job);
        if (!c.spec) std::filesystem::remove(dir + "/job.spc");
        // Creating the event first makes the worker find the name in use. The value 0 stands for a
        // case that holds nothing.
        const HANDLE held = c.held_event ? CreateEvent(nullptr, TRUE, FALSE, c.held_event) : 0;
        // The cases share one client window, so notices of the case before must go.
        received().clear();
        // The command line names job.txt, but the worker reads job.spc: it puts its own extension
        // in place of the one given.
        PROCESS_INFORMATION pi = Start(dir, "job.txt  " + Client());
        EXPECT_EQ(Finish(pi), 0u);
        // The event must be let go before the next case. Were SearchEnginesManager still held, the
        // results processor's case would fail one component too early.
        if (held != 0) CloseHandle(held);
        // A failed start-up sends the terminating notification alone.
        EXPECT_EQ(received(),
                  (std::vector<Received>{{VT_NOTIFY_TERMINATING, static_cast<WPARAM>(c.code), 0}}));
        const std::vector<std::string> log = Log(dir);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "Trawlix version 2.12 has started.");
        int at = 0;
        for (const std::string& line : c.lines) {
            // Each search begins at the line found before, which is what makes the order count.
            // FindLine gives -1 for a line that is not there.
            at = wtest::FindLine(log, line, at);
            EXPECT_GE(at, 0) << line;
        }
        EXPECT_EQ(log.back(), Terminating(c.code));
    }
}

TEST_F(TrawlixTest, ASecondWorkerEndsWithCodeSixBeforeReadingItsSpecification) {
    const std::string first_dir = Dir("first");
    const std::string second_dir = Dir("second");
    wtest::WriteJob(first_dir, "job", Job());
    wtest::WriteJob(second_dir, "job", Job());
    PROCESS_INFORMATION first = Start(first_dir, "job.spc  " + Client());
    ASSERT_TRUE(WaitFor(VT_NOTIFY_SEARCH_STARTING));
    // The first worker has to be held at its query before the second starts, so that it is sure to
    // be running still when the second looks for it.
    ASSERT_TRUE(WaitForStalledQuery());
    // Read while the window notice of the first worker is the only one received.
    const HWND window = WorkerWindow();
    PROCESS_INFORMATION second = Start(second_dir, "job.spc  " + Client());
    EXPECT_EQ(Finish(second), 0u);
    ASSERT_TRUE(PostMessage(window, VT_TERMINATE, 0, 0));
    // Both workers report to the same window, so the end of the first is the second terminating
    // notice: code 6 came from the second worker, code 1 follows from the first.
    EXPECT_TRUE(
        wtest::PumpUntil([&] { return wtest::CountOf(received(), VT_NOTIFY_TERMINATING) == 2; }));
    EXPECT_EQ(Finish(first), 0u);
    EXPECT_EQ(received().front(), (Received{VT_NOTIFY_WORKER_WINDOW, window, 0}));
    EXPECT_EQ(received().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    // The second worker's only notice comes while the first waits for its query.
    EXPECT_EQ(Middle(), (std::vector<Received>{
                            {VT_NOTIFY_SEARCH_STARTING, 0, 0},
                            {VT_NOTIFY_TERMINATING, 6, 0},
                            kSent,
                            kGivenUp,
                        }));
    // Middle has sorted the notices by number, so their order in time is checked here on the list
    // as received.
    EXPECT_LT(
        std::find(received().begin(), received().end(), (Received{VT_NOTIFY_TERMINATING, 6, 0})),
        std::find(received().begin(), received().end(), kGivenUp));
    const std::vector<std::string> log = Log(second_dir);
    EXPECT_EQ(log.back(), Terminating(6));
    // Neither line may appear: the second worker gives up before it gets as far as its
    // specification.
    EXPECT_EQ(wtest::FindLine(log, "Creating GlobalPageGroup"), -1);
    EXPECT_EQ(wtest::FindLine(log, "Using job.spc for user spec file."), -1);
    EXPECT_EQ(Log(first_dir).back(), Terminating(1));
}

TEST_F(TrawlixTest, TheClientsCommandsReachTheExecutive) {
    const std::string dir = Dir("run");
    wtest::WriteJob(dir, "job", Job());
    // Stands for the rejects of an earlier search; the worker must remove the file even though
    // this run rejects nothing.
    wtest::WriteText(dir + "/RejectedUrls.txt", "left from the last run\n");
    PROCESS_INFORMATION pi = Start(dir, "job.txt  " + Client());
    ASSERT_TRUE(WaitFor(VT_NOTIFY_SEARCH_STARTING));
    ASSERT_TRUE(WaitForStalledQuery());
    const HWND window = WorkerWindow();
    EXPECT_TRUE(IsWindow(window));
    // Posted messages are handled in the order they were posted, so the log can be checked in that
    // order below. VT_TERMINATE has to be last, since it ends the window that takes the others.
    // None of the first four brings a notice of its own, as the exact list in Middle shows.
    for (UINT command :
         {VT_PROGRESS_REQ, VT_SHOW_YOURSELF, VT_HIDE_YOURSELF, VT_ENOUGH_QUERIES, VT_TERMINATE})
        ASSERT_TRUE(PostMessage(window, command, 0, 0)) << command;
    EXPECT_EQ(Finish(pi), 0u);
    EXPECT_FALSE(IsWindow(window));
    // Terminated while its query waited: the query is given up.
    EXPECT_EQ(received().front(), (Received{VT_NOTIFY_WORKER_WINDOW, window, 0}));
    EXPECT_EQ(received().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    EXPECT_EQ(Middle(),
              (std::vector<Received>{{VT_NOTIFY_SEARCH_STARTING, 0, 0}, kSent, kGivenUp}));
    const std::vector<std::string> log = Log(dir);
    int at = 0;
    for (const char* line :
         {"Trawlix version 2.12 has started.", "Using job.spc for user spec file.",
          "WM_CREATE received", "Query strings sent OK", "VT_INT_STARTING_SEARCH received.",
          "VT_PROGRESS_REQ received", "VT_SHOW_YOURSELF received", "VT_HIDE_YOURSELF received",
          "VT_ENOUGH_QUERIES received", "VT_TERMINATE received", "WM_CLOSE received.",
          "WM_DESTROY received."}) {
        at = wtest::FindLine(log, line, at);
        EXPECT_GE(at, 0) << line;
    }
    EXPECT_EQ(log.back(), Terminating(1));
    // Terminating is not completing: the worker stops without this line and without
    // VT_NOTIFY_JOB_COMPLETE. A cancelled job, in the next test, gives both.
    EXPECT_EQ(wtest::FindLine(log, "Query Job Complete"), -1);
    // The result database of job.spc, and no rejects left from before.
    EXPECT_TRUE(std::filesystem::exists(dir + "/job.ifs"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/RejectedUrls.txt"));
}

TEST_F(TrawlixTest, ACancelEndsTheJobOnceTheComponentsAreIdle) {
    const std::string dir = Dir("run");
    wtest::WriteJob(dir, "job", Job());
    PROCESS_INFORMATION pi = Start(dir, "job.spc  " + Client());
    ASSERT_TRUE(WaitFor(VT_NOTIFY_SEARCH_STARTING));
    const HWND window = WorkerWindow();
    // The query waits at its engine: nothing ends the job until the cancel.
    ASSERT_TRUE(WaitForStalledQuery());
    // At a scaled tick of 2 ms this is time for about 50 idle ticks, while 3 idle cycles are
    // enough to end a job. A waiting query must therefore count as work.
    wtest::PumpFor(100);
    EXPECT_FALSE(Got(VT_NOTIFY_JOB_COMPLETE));
    ASSERT_TRUE(PostMessage(window, VT_CANCEL_SEARCH, 0, 0));
    // The second cancel is logged like the first but changes nothing: the notices stay at six,
    // with a single cancelled query and a single completion.
    ASSERT_TRUE(PostMessage(window, VT_CANCEL_SEARCH, 0, 0));
    EXPECT_EQ(Finish(pi), 0u);
    ASSERT_EQ(received().size(), 6u);
    EXPECT_EQ(received().front(), (Received{VT_NOTIFY_WORKER_WINDOW, window, 0}));
    EXPECT_EQ(Middle(2),
              (std::vector<Received>{{VT_NOTIFY_SEARCH_STARTING, 0, 0}, kSent, kGivenUp}));
    // The first parameter is the reason for the end: 0 after a client's cancel, 3 after the time
    // limit, 6 when there was nothing to ask.
    EXPECT_EQ(received()[4], (Received{VT_NOTIFY_JOB_COMPLETE, 0, 0}));
    EXPECT_EQ(received()[5], (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    const std::vector<std::string> log = Log(dir);
    EXPECT_EQ(wtest::CountLines(log, "VT_CANCEL_SEARCH received, cancelling search"), 2);
    const int idle = wtest::FindLine(log, "All threads have been idle for 3 cycle(s)");
    // The job ends in steps: the cancel, then three idle cycles, then completion. Searching from
    // the idle line keeps an earlier line from passing for the completion.
    EXPECT_GT(idle, wtest::FindLine(log, "VT_CANCEL_SEARCH received, cancelling search"));
    EXPECT_GT(wtest::FindLine(log, "Query Job Complete", idle), idle);
    EXPECT_EQ(log.back(), Terminating(1));
}

TEST_F(TrawlixTest, TheTimeLimitCancelsTheJob) {
    const std::string dir = Dir("run");
    wtest::JobOptions job = Job();
    // One minute, which the timer scale makes 120 ms. The test sends no command itself, so only
    // the limit can end the job.
    job.limit_values = {"DownloadTimeLimit|1", "DownloadPageLimit|200"};
    wtest::WriteJob(dir, "job", job);
    PROCESS_INFORMATION pi = Start(dir, "job.spc  " + Client());
    EXPECT_EQ(Finish(pi), 0u);
    // The limit may come before the query reached a query thread (then it is
    // dropped unsent), after the thread took it but before it went out (then
    // it is given up unsent), or while it waits at the web (then it is sent
    // and given up).
    ASSERT_GE(received().size(), 4u);
    const Received starting{VT_NOTIFY_SEARCH_STARTING, 0, 0};
    const std::vector<Received> middle = Middle(2);
    const std::vector<std::vector<Received>> ways = {
        {starting}, {starting, kGivenUp}, {starting, kSent, kGivenUp}};
    EXPECT_NE(std::find(ways.begin(), ways.end(), middle), ways.end())
        << ::testing::PrintToString(middle);
    EXPECT_EQ(received()[received().size() - 2], (Received{VT_NOTIFY_JOB_COMPLETE, 3, 0}));
    EXPECT_EQ(received().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    const std::vector<std::string> log = Log(dir);
    // The test posted no cancel, so this line shows that the time limit goes through the same
    // command as the client's cancel.
    const int cancel = wtest::FindLine(log, "VT_CANCEL_SEARCH received, cancelling search");
    EXPECT_GE(cancel, 0);
    EXPECT_GT(wtest::FindLine(log, "Query Job Complete", cancel), cancel);
}

TEST_F(TrawlixTest, ATimeLimitAbsentOrNotPositiveSetsNone) {
    // The empty string stands for a specification without the value; it also tells the directories
    // of the three runs apart.
    for (const char* limit : {"", "DownloadTimeLimit|0", "DownloadTimeLimit|-2"}) {
        SCOPED_TRACE(limit);
        const std::string dir = Dir(std::string("run") + limit);
        wtest::JobOptions job = Job();
        job.limit_values = {"DownloadPageLimit|200"};
        if (*limit != '\0') job.limit_values.push_back(limit);
        wtest::WriteJob(dir, "job", job);
        received().clear();
        PROCESS_INFORMATION pi = Start(dir, "job.spc  " + Client());
        ASSERT_TRUE(WaitFor(VT_NOTIFY_SEARCH_STARTING));
        ASSERT_TRUE(wtest::PumpUntil([&] { return Got(VT_NOTIFY_REQUEST_SENT); }));
        // Long enough to catch a wrong reading of each value: a limit of one minute would end the
        // job after 120 ms, and -2 taken as 2 after 240 ms.
        wtest::PumpFor(250);  // two scaled minutes
        EXPECT_FALSE(Got(VT_NOTIFY_JOB_COMPLETE));
        // Ended by VT_TERMINATE and not by a cancel, which would bring the very completion notice
        // that must stay away.
        ASSERT_TRUE(PostMessage(WorkerWindow(), VT_TERMINATE, 0, 0));
        EXPECT_EQ(Finish(pi), 0u);
        EXPECT_EQ(received().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
        EXPECT_FALSE(Got(VT_NOTIFY_JOB_COMPLETE));
    }
}

TEST_F(TrawlixTest, WithoutQueriesTheJobEndsWithReasonSix) {
    const std::string dir = Dir("run");
    wtest::JobOptions job;
    // With nothing to ask the job needs no proxy and ends by itself. VT_NOTIFY_SEARCH_STARTING
    // does not come, which leaves three notices.
    job.queries = {};
    wtest::WriteJob(dir, "job", job);
    PROCESS_INFORMATION pi = Start(dir, "job.spc  " + Client());
    EXPECT_EQ(Finish(pi), 0u);
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[0].msg, VT_NOTIFY_WORKER_WINDOW);
    EXPECT_EQ(received()[1], (Received{VT_NOTIFY_JOB_COMPLETE, 6, 0}));
    EXPECT_EQ(received()[2], (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    const std::vector<std::string> log = Log(dir);
    EXPECT_GE(wtest::FindLine(log, "No valid queries to send."), 0);
    EXPECT_EQ(log.back(), Terminating(1));
}

// A query the micro search refuses (two words without an operator, a
// phrase of one word, a word beginning with a digit), alone or beside a
// valid one: no engine is asked, the job ends with reason 6, and the result
// database of an earlier search stays.
TEST_F(TrawlixTest, AQueryTheMicroSearchRefusesEndsTheJobWithReasonSix) {
    struct Case {
        std::vector<std::string> queries;
        std::string log;
    };
    // Queries are numbered from 1 in the log. In the second case the first query is valid, and yet
    // the whole job is refused because of the second.
    const Case cases[] = {
        {{"cherry pie"}, "Query 1 is not valid: error 114."},
        {{"red and apple", "\"cherry\""}, "Query 2 is not valid: error 116."},
        {{"red and 42apples"}, "Query 1 is not valid: error 1206."},  // a word no page holds
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queries.back());
        const std::string dir = Dir("run" + std::to_string(n++));
        // The job points at the test's web although nothing should be asked: an engine query would
        // then show up in web_.Log(), which must stay empty through all the cases.
        wtest::JobOptions job = Job();
        job.queries = c.queries;
        wtest::WriteJob(dir, "job", job);
        // A marker in place of a real page store: if the worker made or emptied the file before
        // checking the queries, the text would be gone.
        wtest::WriteText(dir + "/job.ifs", "an earlier search");
        received().clear();
        PROCESS_INFORMATION pi = Start(dir, "job.spc  " + Client());
        EXPECT_EQ(Finish(pi), 0u);
        ASSERT_EQ(received().size(), 3u);
        EXPECT_EQ(received()[0].msg, VT_NOTIFY_WORKER_WINDOW);
        EXPECT_EQ(received()[1], (Received{VT_NOTIFY_JOB_COMPLETE, 6, 0}));
        EXPECT_EQ(received()[2], (Received{VT_NOTIFY_TERMINATING, 1, 0}));
        EXPECT_TRUE(web_.Log().empty());
        EXPECT_EQ(wtest::ReadText(dir + "/job.ifs"), "an earlier search");
        const std::vector<std::string> log = Log(dir);
        const int refused = wtest::FindLine(log, c.log);
        EXPECT_GE(refused, 0);
        EXPECT_GT(wtest::FindLine(log, "No valid queries to send.", refused), refused);
        EXPECT_EQ(log.back(), Terminating(1));
    }
}

// With QueryFormat 1 the same words are a query: joined, they are asked.
TEST_F(TrawlixTest, InQueryFormatOneWordsWithoutAnOperatorAreAsked) {
    const std::string dir = Dir("run");
    wtest::JobOptions job = Job();
    job.queries = {"cherry pie"};
    // This value is all that differs from the refused "cherry pie" job above.
    job.application_values = {"QueryFormat|1"};
    wtest::WriteJob(dir, "job", job);
    PROCESS_INFORMATION pi = Start(dir, "job.spc  " + Client());
    ASSERT_TRUE(WaitFor(VT_NOTIFY_SEARCH_STARTING));
    ASSERT_TRUE(WaitForStalledQuery());
    ASSERT_TRUE(PostMessage(WorkerWindow(), VT_TERMINATE, 0, 0));
    EXPECT_EQ(Finish(pi), 0u);
    ASSERT_EQ(web_.Log().size(), 1u);
    // The blank between the words is sent as a plus sign. The request goes through the proxy, so
    // the web logs the full address with the engine's host.
    EXPECT_EQ(web_.Log()[0].url, "http://alpha.test/search?q=cherry+pie&n=10");
}

TEST_F(TrawlixTest, WithoutAClientWindowNothingIsSent) {
    // A well-formed handle that belongs to this process but to no window. The other cases give no
    // handle, a zero, and a word that is not a number.
    const HWND never_made = host::MakeWindowHandle(host::OwnWindowProcessId(), 400);
    const std::string cases[] = {"job.spc", "job.spc  0", "job.spc  window",
                                 "job.spc  " + std::to_string(never_made)};
    int n = 0;
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const std::string dir = Dir("run" + std::to_string(n++));
        wtest::JobOptions job;
        // Without a window the worker can be sent no command, so a job held at a query would have
        // no way to be ended from here.
        job.queries = {};  // the job ends by itself
        wtest::WriteJob(dir, "job", job);
        received().clear();
        PROCESS_INFORMATION pi = Start(dir, args);
        EXPECT_EQ(Finish(pi, false), 0u);
        // Gives a notice still on its way the time to arrive; without it the empty list would
        // prove little.
        wtest::PumpFor(50);
        EXPECT_TRUE(received().empty());
        EXPECT_EQ(Log(dir).back(), Terminating(1));
    }
}

TEST_F(TrawlixTest, TheSpecificationFileNameFromTheCommandLine) {
    struct Case {
        std::string args;
        std::string stem;  // of the specification and result database used
    };
    // One stem serves both files: "results.dat" leads to results.spc and results.ifs. The double
    // quotes keep a name with a blank in one piece, and the extension given is replaced in each
    // case.
    const Case cases[] = {
        {"\"my job.txt\"  " + Client(), "my job"},  // a quoted name with a blank
        {"", "macrospec"},                          // none given
        {"results.dat", "results"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string dir = Dir("run" + std::to_string(n++));
        wtest::JobOptions job;
        job.queries = {};
        wtest::WriteJob(dir, c.stem, job);
        received().clear();
        PROCESS_INFORMATION pi = Start(dir, c.args);
        // The client's handle appears in the first case only, so that is the one run in which
        // notices can be expected.
        EXPECT_EQ(Finish(pi, c.args.find(Client()) != std::string::npos), 0u);
        const std::vector<std::string> log = Log(dir);
        EXPECT_GE(wtest::FindLine(log, "Using " + c.stem + ".spc for user spec file."), 0);
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + c.stem + ".ifs"));
        EXPECT_EQ(log.back(), Terminating(1));
    }
}

// The application's own start: the name, with blanks and backslashes (the
// host's path separator), reaches the worker whole, and so does the window.
TEST_F(TrawlixTest, StartWorkerHandsOverANameWithBlanksAndBackslashes) {
    const std::string dir = Dir("run");
    std::filesystem::create_directories(dir + "/my jobs");
    wtest::JobOptions job;
    job.queries = {};  // the job ends by itself
    wtest::WriteJob(dir + "/my jobs", "job 1", job);
    // The worker runs in dir, not beside its specification, so the engine's file must be there as
    // well.
    std::filesystem::copy_file(dir + "/my jobs/engine2.une", dir + "/engine2.une");
    // Copied into a string because the setenv below may make the pointer from getenv invalid.
    const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    const std::string program = TRAWLIX_PATH;
    // StartWorker is given no path to the program, so the program's directory goes to the front of
    // PATH, where it is found before any other of that name.
    setenv("PATH", (program.substr(0, program.rfind('/')) + ":" + path).c_str(), 1);
    const std::filesystem::path cwd = std::filesystem::current_path();
    // StartWorker takes no directory either: the worker inherits this process's current one. That
    // and PATH are put back right after the start and before the first ASSERT, so a failed start
    // does not leave them changed for the tests that follow.
    std::filesystem::current_path(dir);
    PROCESS_INFORMATION pi{};
    pi.hProcess = search::StartWorker("my jobs\\job 1.txt", std::stoul(Client()));
    std::filesystem::current_path(cwd);
    setenv("PATH", path.c_str(), 1);
    ASSERT_NE(pi.hProcess, 0u);
    EXPECT_EQ(Finish(pi), 0u);
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[0].msg, VT_NOTIFY_WORKER_WINDOW);
    EXPECT_EQ(received()[1], (Received{VT_NOTIFY_JOB_COMPLETE, 6, 0}));
    const std::vector<std::string> log = Log(dir);
    // The log shows the name as it was handed over, backslash and blanks included, with only the
    // extension changed. The page store in "my jobs" shows that the backslash was taken as a
    // separator and not as part of a file name.
    EXPECT_GE(wtest::FindLine(log, "Using my jobs\\job 1.spc for user spec file."), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/my jobs/job 1.ifs"));
    EXPECT_EQ(log.back(), Terminating(1));
}

}  // namespace
}  // namespace worker
