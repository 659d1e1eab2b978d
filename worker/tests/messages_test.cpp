// Notifications to the client: what a client window in another process
// receives from each sender, and what the worker logs when there is no
// client or the client has gone.
#include "worker/messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/log/logging.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/wait.h"
#include "host/tests/temp_dir.h"
#include "worker/app_args.h"
#include "worker/tests/worker_test_util.h"
#include "worker/worker_app.h"

namespace worker {
namespace {

// One row of the table that all three tests run: a call that posts one notification, the text a
// live client must record for it, and the extra log line expected when the post fails. The same
// rows serve a live client, no client and a terminated one, so a new notification is covered by
// adding a row.
struct Sender {
    const char* name;
    std::function<int()> send;
    std::string line;     // what the client records: "message wParam lParam"
    const char* failure;  // the sender's own log line when the post fails, or null
};

// The report is compared as text, so this must match the client's format exactly. Signed
// parameters keep a negative lParam readable: JobComplete's line ends in " 7 -1".
std::string Line(UINT msg, long long w, long long l) {
    return std::to_string(msg) + " " + std::to_string(w) + " " + std::to_string(l);
}

// Every sender with arguments, in the order the test sends them; the
// terminating notification comes last.
std::vector<Sender> Senders(HWND worker_window) {
    // The first lambda copies worker_window, because the rows are called after this function has
    // returned. In each row wParam and lParam differ, so a sender that swapped them would fail.
    // The Terminating row expects 8, which is not an argument here but the code SetUp stores.
    return {
        {"WorkerWindow", [=] { return TellClientWorkerWindow(worker_window); },
         Line(VT_NOTIFY_WORKER_WINDOW, worker_window, 0), nullptr},
        {"SearchStarting", [] { return TellClientSearchStarting(); },
         Line(VT_NOTIFY_SEARCH_STARTING, 0, 0), nullptr},
        {"JobComplete", [] { return TellClientJobComplete(7, -1); },
         Line(VT_NOTIFY_JOB_COMPLETE, 7, -1), nullptr},
        {"RequestSent", [] { return TellClientRequestSent(3, 12); },
         Line(VT_NOTIFY_REQUEST_SENT, 3, 12),
         "Could not tell client request was sent to search engine."},
        {"ResultsReceived", [] { return TellClientResultsReceived(3, 12); },
         Line(VT_NOTIFY_RESULTS_RECEIVED, 3, 12),
         "Could not tell client request results were received."},
        {"ResultUrl", [] { return TellClientResultUrl(41, 9); }, Line(VT_NOTIFY_RESULT_URL, 41, 9),
         "Failed to send URL from search results message to client. 41, 9"},
        {"AdditionalPages", [] { return TellClientAdditionalPages(4, 1); },
         Line(VT_NOTIFY_ADDITIONAL_PAGES, 4, 1),
         "Could not tell client request results were received."},
        {"QueryRetry", [] { return TellClientQueryRetry(5, 2); }, Line(VT_NOTIFY_QUERY_RETRY, 5, 2),
         "Could not tell client we are retrying a query."},
        {"QueryCancelled", [] { return TellClientQueryCancelled(5, 2); },
         Line(VT_NOTIFY_QUERY_CANCELLED, 5, 2), "Could not tell client a query was cancelled."},
        {"QueryDone", [] { return TellClientQueryDone(6, 99); }, Line(VT_NOTIFY_QUERY_DONE, 6, 99),
         "Could not tell client one query was done."},
        {"PageStatus", [] { return TellClient(VT_NOTIFY_PAGE_STATUS, 9, 4); },
         Line(VT_NOTIFY_PAGE_STATUS, 9, 4), nullptr},
        {"PageSize", [] { return TellClient(VT_NOTIFY_PAGE_SIZE, 9, 3000); },
         Line(VT_NOTIFY_PAGE_SIZE, 9, 3000), nullptr},
        {"PageHttpStatus", [] { return TellClient(VT_NOTIFY_PAGE_HTTP_STATUS, 9, 404); },
         Line(VT_NOTIFY_PAGE_HTTP_STATUS, 9, 404), nullptr},
        {"FilteredUrl", [] { return TellClientFilteredUrl(42, 10); },
         Line(VT_NOTIFY_FILTERED_URL, 42, 10),
         "Failed to send URL in filtered domain message to client. 42, 10"},
        {"FinalResult", [] { return TellClientFinalResult(77, 5); },
         Line(VT_NOTIFY_FINAL_RESULT, 77, 5), nullptr},
        {"DuplicateUrl", [] { return TellClientDuplicateUrl(11); },
         Line(VT_NOTIFY_DUPLICATE_URL, 11, 0),
         "Failed to send duplicate URL message to client. 11"},
        {"Terminating", [] { return TellClientTerminating(); }, Line(VT_NOTIFY_TERMINATING, 8, 0),
         nullptr},
    };
}

class MessagesTest : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        wtest::UseOwnNamespace();
        wtest::NoSleepAtChildExit();
        ASSERT_TRUE(InstallCrossProcessHost());
        ASSERT_FALSE(dir_.path().empty());
        log_ = dir_.File("worker.log");
        ASSERT_EQ(LogStart(log_.c_str()), 1);
        LogEnableCategory("ERROR");
        // The Terminating row expects this number as its wParam, so the two must change together.
        SetTerminationCode(8);
    }
    // The client window, arguments and termination code belong to the process, not to the fixture,
    // so they are put back for the next test. Parsing a command line without a window number
    // before InitClientWindow makes it forget the client.
    void TearDown() override {
        LogStop();
        SplitCommandLine("trawlix");
        InitClientWindow();
        FreeAppArgs();
        SetTerminationCode(0);
    }

    // Starts the client process; its window's handle.
    HWND StartClient(PROCESS_INFORMATION* pi) {
        // A FIFO makes the start-up synchronous: reading it blocks until the child opens it and
        // ends when the child closes it, so no polling is needed for the window to exist.
        const std::string fifo = dir_.File("hwnd");
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // CreateProcess takes a writable command line, hence a std::string passed through data()
        // and not a literal.
        std::string line = std::string(CLIENT_PEER_PATH) + " " + fifo + " " + Report();
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, nullptr, pi));
        const std::string text = wtest::ReadText(fifo);
        // Text that is not a number becomes 0, which the callers assert against. They also own
        // both handles in pi and must close them.
        return static_cast<HWND>(std::strtoul(text.c_str(), nullptr, 10));
    }
    std::string Report() const { return dir_.File("report"); }

    testfs::TempDir dir_{"wmsg"};
    // Kept as a member because the tests read the file back after they have stopped the log.
    std::string log_;
};

TEST_F(MessagesTest, AClientInAnotherProcessReceivesEachNotificationAsSent) {
    PROCESS_INFORMATION pi{};
    const HWND client = StartClient(&pi);
    ASSERT_NE(client, 0u);
    // The client's handle travels as decimal text in the field after the job file, and
    // InitClientWindow must turn it back into the same value.
    SplitCommandLine(("trawlix  job.spc  " + std::to_string(client)).c_str());
    ASSERT_EQ(InitClientWindow(), client);
    // Made from this process's own id and a number, so no real window is needed: the handle is
    // just the value carried in wParam.
    const HWND worker_window = host::MakeWindowHandle(host::OwnWindowProcessId(), 17);
    std::string want;
    for (const Sender& s : Senders(worker_window)) {
        EXPECT_EQ(s.send(), 1) << s.name;
        want += s.line + "\n";
    }
    // The report is read only after the client process has ended, so it is complete. The wait is
    // limited to 20 seconds in case the last notification never arrives.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeProcess cannot pass for a clean exit.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(wtest::ReadText(Report()), want);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // TearDown stops the log again; here it must be stopped before its lines are read. Successful
    // posts are expected to log nothing.
    LogStop();
    EXPECT_EQ(wtest::LogLines(log_), std::vector<std::string>{});
}

// With no window number on the command line the client handle is 0. Each sender must then return 0
// quietly, even those whose row has a failure line.
TEST_F(MessagesTest, WithoutAClientNothingIsPostedOrLogged) {
    SplitCommandLine("trawlix  job.spc");
    ASSERT_EQ(InitClientWindow(), 0u);
    for (const Sender& s : Senders(1))
        EXPECT_EQ(s.send(), 0) << s.name;
    LogStop();
    EXPECT_EQ(wtest::LogLines(log_), std::vector<std::string>{});
}

TEST_F(MessagesTest, AClientThatWentAwayGivesTheLogLines) {
    PROCESS_INFORMATION pi{};
    const HWND client = StartClient(&pi);
    ASSERT_NE(client, 0u);
    SplitCommandLine(("trawlix  job.spc  " + std::to_string(client)).c_str());
    ASSERT_EQ(InitClientWindow(), client);
    // The worker keeps the handle it read at start-up, so from here on it names a window whose
    // process is gone.
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 65535));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::vector<std::string> want;
    // A failed post logs the general line first, with Win32's error 1400 for an invalid window
    // handle, and then the sender's own line if it has one. ResultUrl therefore gives two lines
    // and SearchStarting one.
    for (const Sender& s : Senders(1)) {
        EXPECT_EQ(s.send(), 0) << s.name;
        want.push_back("Problem posting to the client's window. Error: 1400");
        if (s.failure != nullptr) want.push_back(s.failure);
    }
    LogStop();
    EXPECT_EQ(wtest::LogLines(log_), want);
}

}  // namespace
}  // namespace worker
