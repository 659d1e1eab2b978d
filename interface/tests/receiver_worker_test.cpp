// Message receivers on the main screen fed by the real worker: the worker
// program runs as a child process with the program's main window as its
// client, its query held at a web of this test on 127.0.0.1, and its
// notifications pumped through the program's own window procedure. Each
// receiver's WHEN list (event 1: end the loop) runs once per notification
// of its number, with the parameters the worker sent kept in the receiver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/net/loopback_web.h"
#include "host/files/status_texts.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/wait.h"
#include "host/tests/temp_dir.h"
#include "interface/actions/action_step.h"
#include "interface/controls/static_controls.h"
#include "interface/events/events.h"
#include "interface/tests/control_screens.h"
#include "worker/messages.h"
#include "worker/tests/worker_test_util.h"

namespace {

using ctltest::Record;

constexpr DWORD kReceiverWaitMs = 60000;  // only a hung worker meets it

// One run of a receiver's WHEN list: which receiver, and the parameters it
// held when its action ran.
struct Fired {
    UINT message;
    std::uint32_t param_a;
    std::uint32_t param_b;
    bool ended = false;  // the action asked the loop to end
    bool operator==(const Fired& o) const {
        return message == o.message && param_a == o.param_a && param_b == o.param_b;
    }
};
void PrintTo(const Fired& f, std::ostream* os) {
    *os << "{" << f.message - WM_APP << ", " << f.param_a << ", " << f.param_b << "}";
}

class ReceiverWorkerTest : public ctltest::ControlScreens {
  protected:
    ReceiverWorkerTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        ASSERT_FALSE(dir_.path().empty());
        ControlScreens::SetUp();
        ScrEventsResetForTest();
        WndCalls.ScrOnAppMessage = ScrOnAppMessage;
        // The real step runs every action; the test notes each run first.
        WndCalls.ActionStep = NotedStep;
        Noted().clear();
        Receivers().clear();
        setenv("PELINAR_TIMER_SCALE", "0.002", 1);
        setenv("PELINAR_STATUS_DIR", dir_.path().c_str(), 1);
        wtest::NoSleepAtChildExit();
        ASSERT_TRUE(web_.listening());
        web::Page stall;
        stall.stall = true;
        web_.SetFallback(stall);  // the query waits at the web until the cancel
    }
    void TearDown() override {
        web_.Release();
        ScrEventsResetForTest();
        WndCalls.ScrOnAppMessage = nullptr;
        Receivers().clear();
        ControlScreens::TearDown();
    }

    // Each receiver's action position and its object.
    struct Waiting {
        int position;
        const ReceiverControl* receiver;
    };
    static std::vector<Waiting>& Receivers() {
        static std::vector<Waiting> list;
        return list;
    }
    static std::vector<Fired>& Noted() {
        static std::vector<Fired> list;
        return list;
    }
    static int NotedStep(int position, int level) {
        Fired* noted = nullptr;
        for (const Waiting& w : Receivers())
            if (w.position == position) {
                Noted().push_back({w.receiver->message, w.receiver->param_a, w.receiver->param_b});
                noted = &Noted().back();
            }
        const int result = ActionStep(position, level);
        // Requests to end the loop are one flag: taken here, one per run.
        MSG msg;
        const bool ended = PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
        if (noted != nullptr) noted->ended = ended;
        return result;
    }

    // Serves every message of this thread until done() or the wait ends.
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiverWaitMs);
        for (;;) {
            MSG msg;
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }

    // Opens the main screen with one receiver (event 1 ends the loop) per
    // notification number, in that order, and one more for the first
    // number, which is never asked.
    tScreen* OpenReceivers(const std::vector<UINT>& numbers) {
        namespace r = receiver_record;
        std::vector<int> actions;
        for (std::size_t i = 0; i <= numbers.size(); ++i)
            actions.push_back(seg_.AddActions({1, 2, 0}));
        std::vector<scrtest::Object> objects;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            objects.push_back(
                {static_cast<int>(i + 1),
                 Record(kCtlTypeReceiver, r::kLength,
                        {{r::kMessage, static_cast<int>(numbers[i])}, {r::kAction, actions[i]}})});
        objects.push_back(
            {static_cast<int>(numbers.size() + 1),
             Record(kCtlTypeReceiver, r::kLength,
                    {{r::kMessage, static_cast<int>(numbers[0])}, {r::kAction, actions.back()}})});
        seg_.AddScreen("main",
                       scrtest::Description({.width = 200, .height = 100, .kind = 4}, objects));
        seg_.Build();
        tScreen* root = Open(seg_, 0);
        if (root == nullptr) return nullptr;
        for (std::size_t i = 0; i <= numbers.size(); ++i)
            Receivers().push_back(
                {actions[i] + 1, ChildAt<ReceiverControl>(root, static_cast<int>(i))});
        return root;
    }

    // Starts the worker on the job in the test's folder, the main window its
    // client.
    PROCESS_INFORMATION Start(const wtest::JobOptions& job) {
        const std::string dir = dir_.path();
        wtest::WriteJob(dir, "job", job);
        const HWND main = CnvWindowOf(0);
        std::string line =
            std::string(TRAWLIX_PATH) + "  job.spc  " + std::to_string(static_cast<DWORD>(main));
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  dir.c_str(), nullptr, &pi))
            << line;
        return pi;
    }
    // Waits for the worker to end; anything it sent last is served.
    static void Finish(PROCESS_INFORMATION& pi) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, kReceiverWaitMs), WAIT_OBJECT_0);
        DWORD code = 12345;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        PumpUntil([] { return true; });
    }

    static int CountOf(UINT message) {
        int n = 0;
        for (const Fired& f : Noted())
            n += f.message == message ? 1 : 0;
        return n;
    }

    testfs::TempDir dir_{"recvworker"};
    web::LoopbackWeb web_;
    scrtest::Segment seg_;
};

TEST_F(ReceiverWorkerTest, TheWorkersNotificationsRunTheirReceiversActions) {
    using namespace worker;
    tScreen* root =
        OpenReceivers({VT_NOTIFY_WORKER_WINDOW, VT_NOTIFY_SEARCH_STARTING, VT_NOTIFY_REQUEST_SENT,
                       VT_NOTIFY_QUERY_CANCELLED, VT_NOTIFY_JOB_COMPLETE, VT_NOTIFY_TERMINATING});
    ASSERT_NE(root, nullptr);
    wtest::JobOptions job;
    wtest::UseProxy(&job, web_.port());

    PROCESS_INFORMATION pi = Start(job);
    // The query is held at the web: the worker's window, which the first
    // notification named, is told to cancel.
    ASSERT_TRUE(
        PumpUntil([&] { return web_.Stalled() == 1 && CountOf(VT_NOTIFY_REQUEST_SENT) == 1; }));
    ASSERT_FALSE(Noted().empty());
    ASSERT_EQ(Noted().front().message, VT_NOTIFY_WORKER_WINDOW);
    const HWND window = static_cast<HWND>(Noted().front().param_a);
    EXPECT_TRUE(IsWindow(window));
    ASSERT_TRUE(PostMessage(window, VT_CANCEL_SEARCH, 0, 0));
    EXPECT_TRUE(PumpUntil([&] { return CountOf(VT_NOTIFY_TERMINATING) > 0; }));
    Finish(pi);

    // Once each, in the order the worker sent them (the middle three come
    // from its threads in either order), the parameters kept.
    const std::vector<Fired>& fired = Noted();
    ASSERT_EQ(fired.size(), 6u) << ::testing::PrintToString(fired);
    EXPECT_EQ(fired[0], (Fired{VT_NOTIFY_WORKER_WINDOW, static_cast<std::uint32_t>(window), 0}));
    std::vector<Fired> middle(fired.begin() + 1, fired.begin() + 4);
    std::sort(middle.begin(), middle.end(),
              [](const Fired& a, const Fired& b) { return a.message < b.message; });
    EXPECT_EQ(middle, (std::vector<Fired>{{VT_NOTIFY_SEARCH_STARTING, 0, 0},
                                          {VT_NOTIFY_REQUEST_SENT, 2, 1},
                                          {VT_NOTIFY_QUERY_CANCELLED, 2, 1}}));
    EXPECT_EQ(fired[4], (Fired{VT_NOTIFY_JOB_COMPLETE, 0, 0}));
    EXPECT_EQ(fired[5], (Fired{VT_NOTIFY_TERMINATING, 1, 0}));
    // Every run was the real action: it asked the loop to end.
    for (const Fired& f : fired)
        EXPECT_TRUE(f.ended) << f.message - WM_APP;
    // The second receiver of the first number was never asked.
    EXPECT_EQ(Receivers().back().receiver->param_a, 0u);
}

// A search whose engine lists three documents, two of them refused by
// their HTTP status: each result URL's receiver keeps the status record
// naming the URL and its number, and each refused page's status reaches its
// receiver with that number.
TEST_F(ReceiverWorkerTest, EachFetchedPageReachesItsReceiverWithItsNumberAndStatus) {
    using namespace worker;
    tScreen* root =
        OpenReceivers({VT_NOTIFY_RESULT_URL, VT_NOTIFY_PAGE_HTTP_STATUS, VT_NOTIFY_TERMINATING});
    ASSERT_NE(root, nullptr);
    const std::string docs = "http://docs.test/";
    const std::vector<std::pair<std::string, int>> pages = {
        {docs + "one.html", 200}, {docs + "gone.html", 404}, {docs + "moved.html", 410}};
    std::string list = "<html><body>";
    for (const auto& [url, status] : pages) {
        web::Page page;
        page.status = status;
        page.body = "<html><head><title>Doc</title></head><body>apple</body></html>";
        web_.Add(url, page);
        list += "<a href=\"" + url + "\">Doc</a>\n";
    }
    web_.AddHtml("http://alpha.test/search?q=apple", list + "</body></html>");
    wtest::JobOptions job;
    job.queries = {"apple"};
    job.engines[1].action = "http://alpha.test/search?q=%QUERY_STRING%";
    wtest::UseProxy(&job, web_.port());

    PROCESS_INFORMATION pi = Start(job);
    EXPECT_TRUE(PumpUntil([&] { return CountOf(VT_NOTIFY_TERMINATING) > 0; }));
    Finish(pi);

    // The URL numbers by the status texts of the result URLs.
    std::map<std::string, std::uint32_t> numbers;
    std::set<std::pair<std::uint32_t, std::uint32_t>> statuses;
    for (const Fired& f : Noted()) {
        if (f.message == VT_NOTIFY_RESULT_URL) {
            char text[kStatusTextBytes];
            ASSERT_GE(GetStatus(static_cast<LONG>(f.param_a), text), 0) << f.param_a;
            EXPECT_TRUE(numbers.emplace(text, f.param_b).second) << text;
        } else if (f.message == VT_NOTIFY_PAGE_HTTP_STATUS) {
            EXPECT_TRUE(statuses.emplace(f.param_a, f.param_b).second) << f.param_a;
        }
    }
    ASSERT_EQ(numbers.size(), pages.size()) << ::testing::PrintToString(Noted());
    std::set<std::pair<std::uint32_t, std::uint32_t>> want;
    for (const auto& [url, status] : pages) {
        ASSERT_EQ(numbers.count(url), 1u) << url;
        if (status != 200) want.emplace(numbers[url], static_cast<std::uint32_t>(status));
    }
    EXPECT_EQ(statuses, want);
    EXPECT_EQ(CountOf(VT_NOTIFY_TERMINATING), 1);
    for (const Fired& f : Noted())
        EXPECT_TRUE(f.ended) << f.message - WM_APP;
}

}  // namespace
