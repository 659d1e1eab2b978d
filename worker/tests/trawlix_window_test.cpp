// The worker window of the real worker program, run as a child process with
// a window of this test as its client: its status text painted (pictures
// asked for with WM_HOST_SAVE_PICTURE, compared with fixtures drawn in the
// built-in font), its menu commands posted as WM_COMMAND, the test fetches
// answered by a server of this test on 127.0.0.1 and their input dialog
// answered from a file (PELINAR_DIALOG_ANSWERS), and the window shown and
// hidden on a real X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/net/http_date.h"
#include "foundation/net/loopback_web.h"
#include "foundation/tests/loopback_server.h"
#include "host/display/menus.h"
#include "host/display/png_image.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/wait.h"
#include "host/tests/picture_fixtures.h"
#include "host/tests/temp_dir.h"
#include "host/tests/xvfb.h"
#include "worker/messages.h"
#include "worker/tests/worker_test_util.h"
#include "worker/worker_window.h"

namespace worker {
namespace {

using wtest::Received;

constexpr DWORD kWaitMs = 30000;  // far beyond any run; only a hung worker meets it

class TrawlixWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        ASSERT_FALSE(dir_.path().empty());
        unsetenv("DISPLAY");
        setenv("PELINAR_TIMER_SCALE", "0.002", 1);
        setenv("PELINAR_FONT", "builtin", 1);
        setenv("PELINAR_PICTURE_DIR", Dir("pictures").c_str(), 1);
        setenv("PELINAR_DIALOG_ANSWERS", dir_.File("answers.txt").c_str(), 1);
        for (const char* category : {"WIN_MSGS", "EXEC_MSGS", "general"})
            setenv(category, "on", 1);
        wtest::NoSleepAtChildExit();
        ASSERT_TRUE(web_.listening());
        web::Page stall;
        stall.stall = true;
        web_.SetFallback(stall);
    }
    void TearDown() override {
        for (const char* name :
             {"PELINAR_PICTURE_DIR", "PELINAR_DIALOG_ANSWERS", kTestPagePortVariable, "DISPLAY"})
            unsetenv(name);
    }

    // A job whose engine query waits at this test's web until the test
    // ends, so that its search runs until a command ends it.
    wtest::JobOptions Job() const {
        wtest::JobOptions job;
        job.engines[1].action =
            "http://127.0.0.1:" + std::to_string(web_.port()) + "/search?q=%QUERY_STRING%";
        return job;
    }
    // The notices without those of the engine queries, which come as the
    // query threads happen to run.
    static std::vector<Received> WithoutQueries(const std::vector<Received>& got) {
        std::vector<Received> out;
        for (const Received& r : got)
            if (r.msg < VT_NOTIFY_REQUEST_SENT || r.msg > VT_NOTIFY_QUERY_DONE) out.push_back(r);
        return out;
    }

    std::string Dir(const std::string& name) {
        const std::string dir = dir_.File(name);
        std::filesystem::create_directories(dir);
        return dir;
    }

    // Starts the worker on the job in dir, this test's window its client,
    // its standard error (message boxes, dialogs) into a file, and waits for
    // its search to start; its window.
    HWND Start(const std::string& dir) {
        std::string line =
            std::string(TRAWLIX_PATH) + "  job.spc  " + std::to_string(client_.hwnd());
        const int saved = dup(2);
        const int err = open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(err, 0);
        dup2(err, 2);
        const BOOL started = CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                                           nullptr, dir.c_str(), nullptr, &pi_);
        dup2(saved, 2);
        close(saved);
        close(err);
        EXPECT_TRUE(started) << line;
        EXPECT_TRUE(WaitFor(VT_NOTIFY_SEARCH_STARTING));
        const auto& got = client_.received();
        if (got.empty() || got[0].msg != VT_NOTIFY_WORKER_WINDOW) return 0;
        return static_cast<HWND>(got[0].wParam);
    }
    std::string ErrPath() { return dir_.File("stderr.txt"); }
    // How many input dialogs the worker has shown and answered.
    int DialogsShown() {
        const std::string text = wtest::ReadText(ErrPath());
        int n = 0;
        for (std::size_t at = 0; (at = text.find("Dialog [InputBox]\n", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    }

    // Serves this thread's messages until done() or kWaitMs.
    static bool PumpUntil(const std::function<bool()>& done, DWORD ms = kWaitMs) {
        return wtest::PumpUntil(done, ms);
    }
    bool WaitFor(UINT msg) {
        return PumpUntil([&] { return wtest::CountOf(client_.received(), msg) > 0; });
    }

    // Waits for the worker to end after its last notification; the
    // notifications it sent.
    std::vector<Received> Finish() {
        EXPECT_TRUE(WaitFor(VT_NOTIFY_TERMINATING));
        EXPECT_EQ(WaitForSingleObject(pi_.hProcess, kWaitMs), WAIT_OBJECT_0);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
        pi_ = {};
        return client_.received();
    }

    // Posts the menu command as choosing it would.
    static void Command(HWND window, int id) {
        ASSERT_TRUE(PostMessage(window, WM_COMMAND, static_cast<WPARAM>(id), 0)) << id;
    }

    // The window's picture, painted and written by the worker on request.
    host::Picture Picture(HWND window) { return TakePicture(window, AskPicture(window)); }
    WPARAM AskPicture(HWND window) {
        const WPARAM number = ++pictures_;
        EXPECT_TRUE(PostMessage(window, host::WM_HOST_SAVE_PICTURE, number, 0));
        return number;
    }
    host::Picture TakePicture(HWND window, WPARAM number) {
        const std::string path = host::RequestedPicturePath(dir_.File("pictures"), window, number);
        host::Picture p;
        EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(path); })) << path;
        EXPECT_EQ(host::ReadPng(path, &p), host::PngError::kNone) << path;
        return p;
    }

    void WriteAnswers(const std::string& text) { wtest::WriteText(dir_.File("answers.txt"), text); }

    static std::vector<std::string> Log(const std::string& dir) {
        return wtest::LogLines(dir + "/Trawlix.log");
    }

    testfs::TempDir dir_{"wtrawlixwin"};
    wtest::RecorderWindow client_;
    PROCESS_INFORMATION pi_{};
    WPARAM pictures_ = 0;
    web::LoopbackWeb web_;
};

// Expects the lines in this order in the log.
void ExpectInOrder(const std::vector<std::string>& log, const std::vector<std::string>& lines) {
    int at = 0;
    for (const std::string& line : lines) {
        const int found = wtest::FindLine(log, line, at);
        EXPECT_GE(found, 0) << line;
        if (found >= 0) at = found + 1;
    }
}

// The bounding box of the pixels that are not white.
RECT InkBox(const host::Picture& p) {
    RECT box{p.width, p.height, 0, 0};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.pixels[static_cast<std::size_t>(y) * p.width + x] != 0xFFFFFF) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

void ExpectFixture(const host::Picture& got, const std::string& name) {
    const std::string path = std::string(PEL_WORKER_FIXTURES) + "/" + name + ".png";
    if (testpic::UpdatingFixtures()) {
        EXPECT_EQ(host::WritePng(path, got), host::PngError::kNone) << path;
        return;
    }
    host::Picture want;
    ASSERT_EQ(host::ReadPng(path, &want), host::PngError::kNone) << path;
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    if (got.pixels != want.pixels) {
        host::WritePng(name + ".drawn.png", got);
        ADD_FAILURE() << name << " differs from its fixture; drawn: " << name << ".drawn.png";
    }
}

TEST(TrawlixWindow, IsMadeHiddenWithItsTitlePlaceAndClassMenu) {
    const HWND window = CreateMainWindow(0);
    ASSERT_NE(window, 0u);
    char title[32] = "";
    GetWindowText(window, title, sizeof title);
    EXPECT_STREQ(title, "TRAWLIX");
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 150);
    EXPECT_FALSE(IsWindowVisible(window));
    std::vector<host::MenuItem> bar;
    ASSERT_TRUE(host::MenuItems(GetMenu(window), &bar));
    // Each pop-up as "text id" per item, "-" for a separator.
    auto listing = [](const host::MenuItem& popup) {
        std::vector<std::string> out{popup.text};
        for (const host::MenuItem& item : popup.popup)
            out.push_back(
                (item.flags & MF_SEPARATOR) != 0 ? "-" : item.text + " " + std::to_string(item.id));
        return out;
    };
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(listing(bar[0]),
              (std::vector<std::string>{"&File", "&About Trawlix... 1", "-", "Log File &Off 4",
                                        "&Log File On 3", "Log Pages On 5", "-", "E&xit 6"}));
    EXPECT_EQ(listing(bar[1]),
              (std::vector<std::string>{"&Test", "&Start Search 11", "&Cancel Search 10",
                                        "&Enough Query Results 12", "-", "Test&1 20", "Test&2 30",
                                        "-", "&Get A Page With Get 100",
                                        "Get A Page &With Post 110", "Get A Page With &Head 120"}));
    DestroyWindow(window);
    DestroyMainWindowClass(0);
    // What the window left queued (its VT_START_SEARCH, the quit) is dropped.
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    }
}

TEST_F(TrawlixWindowTest, TheHiddenWindowPaintsItsStatusTextInItsMiddle) {
    // A test page that is answered only once `release` is set: while the
    // window thread waits for it, what this test posts queues up behind.
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    auto let_go = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    };
    testnet::LoopbackServer held([&](testnet::ws::SOCKET conn, int) {
        testnet::ReadRequest(conn);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return release; });
        testnet::SendAll(conn, "HTTP/1.0 200 OK\r\n\r\nheld");
        EXPECT_EQ(testnet::ws::closesocket(conn), 0);
    });
    struct LetGo {
        std::function<void()> fn;
        ~LetGo() { fn(); }
    } let_go_at_end{let_go};
    setenv(kTestPagePortVariable, std::to_string(held.port()).c_str(), 1);
    const std::string dir = Dir("run");
    wtest::WriteJob(dir, "job", Job());
    const HWND window = Start(dir);
    ASSERT_NE(window, 0u);
    const host::Picture searching = Picture(window);
    // The job's end: the status changes before the Executive ends the
    // worker, and a picture asked for right after shows it. Both wait
    // behind the test fetch until the worker's listener has queued them
    // (it answers IsWindow after what came before).
    Command(window, kCmdTest1);
    ASSERT_TRUE(PumpUntil([&] { return held.connections() == 1; }));
    ASSERT_TRUE(PostMessage(window, VT_QUERY_JOB_COMPLETE, 0, 0));
    const WPARAM number = AskPicture(window);
    EXPECT_TRUE(IsWindow(window));
    let_go();
    const host::Picture complete = TakePicture(window, number);
    const std::vector<Received> got = Finish();
    EXPECT_EQ(got.back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    struct Case {
        const host::Picture* picture;
        const char* fixture;
        int characters;  // of the status text, 8 pixels each in the built-in font
    };
    for (const Case& c : {Case{&searching, "trawlix_window_starting_search", 16},
                          Case{&complete, "trawlix_window_job_complete", 19}}) {
        SCOPED_TRACE(c.fixture);
        const host::Picture& p = *c.picture;
        ASSERT_EQ(p.width, 400);
        ASSERT_EQ(p.height, 150);
        // One line of text on white, centred both ways to the pixel.
        const RECT ink = InkBox(p);
        ASSERT_LT(ink.left, ink.right);
        EXPECT_LE(ink.right - ink.left, c.characters * 8);
        EXPECT_LE(ink.bottom - ink.top, 16);
        const int text_left = (400 - c.characters * 8) / 2;
        EXPECT_GE(ink.left, text_left);
        EXPECT_LE(ink.right, text_left + c.characters * 8);
        EXPECT_GE(ink.top, (150 - 16) / 2);
        EXPECT_LE(ink.bottom, (150 - 16) / 2 + 16);
        ExpectFixture(p, c.fixture);
    }
    EXPECT_NE(searching.pixels, complete.pixels);
}

TEST_F(TrawlixWindowTest, ExitEndsTheWorkerNormallyWithCodeOne) {
    const std::string dir = Dir("run");
    wtest::WriteJob(dir, "job", Job());
    const HWND window = Start(dir);
    Command(window, kCmdExit);
    const std::vector<Received> got = WithoutQueries(Finish());
    EXPECT_EQ(got, (std::vector<Received>{{VT_NOTIFY_WORKER_WINDOW, window, 0},
                                          {VT_NOTIFY_SEARCH_STARTING, 0, 0},
                                          {VT_NOTIFY_TERMINATING, 1, 0}}));
    EXPECT_FALSE(IsWindow(window));
    const std::vector<std::string> log = Log(dir);
    ExpectInOrder(log, {"WM_CLOSE received.", "WM_DESTROY received.",
                        "Terminating Trawlix with a termination code of 1"});
    EXPECT_EQ(log.back(), "Terminating Trawlix with a termination code of 1");
}

TEST_F(TrawlixWindowTest, StartCancelAndEnoughReachTheExecutive) {
    const std::string dir = Dir("run");
    wtest::WriteJob(dir, "job", Job());
    const HWND window = Start(dir);
    Command(window, kCmdStartSearch);
    ASSERT_TRUE(PumpUntil(
        [&] { return wtest::CountOf(client_.received(), VT_NOTIFY_SEARCH_STARTING) == 2; }));
    Command(window, kCmdEnoughQueries);
    Command(window, kCmdCancelSearch);
    // The cancel ends the job once the components are idle.
    const std::vector<Received> got = WithoutQueries(Finish());
    EXPECT_EQ(got, (std::vector<Received>{{VT_NOTIFY_WORKER_WINDOW, window, 0},
                                          {VT_NOTIFY_SEARCH_STARTING, 0, 0},
                                          {VT_NOTIFY_SEARCH_STARTING, 0, 0},
                                          {VT_NOTIFY_JOB_COMPLETE, 0, 0},
                                          {VT_NOTIFY_TERMINATING, 1, 0}}));
    const std::vector<std::string> log = Log(dir);
    EXPECT_EQ(wtest::CountLines(log, "Query strings sent OK"), 2);
    ExpectInOrder(log, {"VT_INT_STARTING_SEARCH received.", "VT_INT_STARTING_SEARCH received.",
                        "VT_ENOUGH_QUERIES received",
                        "VT_CANCEL_SEARCH received, cancelling search", "Query Job Complete"});
}

TEST_F(TrawlixWindowTest, LogCommandsShowAndHideAndTheAboutBox) {
    const std::string dir = Dir("run");
    wtest::WriteJob(dir, "job", Job());
    const HWND window = Start(dir);
    Command(window, kCmdLogOff);
    ASSERT_TRUE(PostMessage(window, VT_PROGRESS_REQ, 0, 0));  // not logged
    Command(window, kCmdLogOn);
    ASSERT_TRUE(PostMessage(window, VT_PROGRESS_REQ, 0, 0));
    Command(window, kCmdLogPages);
    ASSERT_TRUE(PostMessage(window, VT_SHOW_YOURSELF, 0, 0));
    ASSERT_TRUE(PostMessage(window, VT_HIDE_YOURSELF, 0, 0));
    Command(window, kCmdAbout);
    Command(window, 77);  // no such command: nothing but a repaint
    Command(window, kCmdExit);
    EXPECT_EQ(Finish().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    const std::vector<std::string> log = Log(dir);
    wtest::ExpectLineCounts(log, {{"Logging turned off via menu.", 0},
                                  {"VT_PROGRESS_REQ received", 1},
                                  {"Logging turned on via menu.", 1},
                                  {"Page logging turned on via menu.", 1}});
    ExpectInOrder(log, {"Logging turned on via menu.", "VT_PROGRESS_REQ received",
                        "Page logging turned on via menu.", "VT_SHOW_YOURSELF received",
                        "VT_HIDE_YOURSELF received", "WM_CLOSE received."});
    const std::string err_text = wtest::ReadText(ErrPath());
    EXPECT_NE(err_text.find("MessageBox [TRAWLIX] Trawlix - Internet Search Engine Processor -> 1"),
              std::string::npos)
        << err_text;
}

// A server on 127.0.0.1 that records each request and answers it with a
// page that names the request's number.
// With hold_search, an engine query ("/search?q=") is held until the
// server goes.
struct PageServer {
    ~PageServer() {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool hold_search = false;
    bool ending = false;
    std::vector<std::string> requests;  // but the held ones
    std::vector<int> indexes;           // their connections' numbers
    testnet::LoopbackServer server{[this](testnet::ws::SOCKET conn, int index) {
        const std::string request = testnet::ReadRequest(conn);
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (hold_search && request.find("/search?q=") != std::string::npos) {
                changed.wait(lock, [&] { return ending; });
                EXPECT_EQ(testnet::ws::closesocket(conn), 0);
                return;
            }
            requests.push_back(request);
            indexes.push_back(index);
        }
        const bool head = request.rfind("HEAD ", 0) == 0;
        testnet::SendAll(conn, "HTTP/1.0 200 OK\r\nX-Page: " + std::to_string(index) +
                                   "\r\nContent-Type: text/html\r\n\r\n" +
                                   (head ? "" : "<html>page " + std::to_string(index) + "</html>"));
        EXPECT_EQ(testnet::ws::closesocket(conn), 0);
    }};
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
};

std::string RequestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

bool HasHeader(const std::string& request, const std::string& header) {
    return request.find("\r\n" + header + "\r\n") != std::string::npos;
}

std::string IfModifiedSince(const char* date) {
    std::time_t t = -1;
    EXPECT_EQ(ParseSlashDate(date, &t), 0);
    char text[64];
    EXPECT_GT(FormatHttpTime(t, text, sizeof text), 0);
    return std::string("If-Modified-Since: ") + text;
}

TEST_F(TrawlixWindowTest, TestFetchesGetTheirPageFromThisMachineAndLogTheResponse) {
    PageServer pages;
    const std::string here = "127.0.0.1:" + std::to_string(pages.server.port());
    setenv(kTestPagePortVariable, std::to_string(pages.server.port()).c_str(), 1);
    WriteAnswers("ok " + here + "/get?x=1\n" +          // Get: "http://" need not be typed
                 "ok http://" + here + "/post?a=b\n" +  // Post
                 "ok " + here + "/head\n" +             // Head
                 "cancel " + here + "/never\n");        // Get, cancelled
    // The last Get finds no answer left: OK on the empty default text.
    const std::string dir = Dir("run");
    wtest::WriteJob(dir, "job", Job());
    const HWND window = Start(dir);
    Command(window, kCmdTest1);
    Command(window, kCmdTest2);
    // A dialog runs its own message loop: each next command is posted once
    // the dialog's answer waits in the queue, so that it comes after it.
    int dialogs = 0;
    for (int id : {kCmdGetPage, kCmdPostPage, kCmdHeadPage, kCmdGetPage, kCmdGetPage}) {
        Command(window, id);
        ++dialogs;
        ASSERT_TRUE(PumpUntil([&] { return DialogsShown() == dialogs; })) << id;
    }
    Command(window, kCmdExit);
    EXPECT_EQ(Finish().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));

    const std::vector<std::string> requests = pages.Requests();
    ASSERT_EQ(requests.size(), 5u);
    struct Want {
        const char* line;
        const char* since;  // If-Modified-Since date, or null for none
    };
    const Want want[] = {{"GET /trawlix_test_page.html HTTP/1.0", "12/09/1996"},
                         {"GET /trawlix_test_page.html HTTP/1.0", "12/11/1996"},
                         {"GET /get?x=1 HTTP/1.0", nullptr},
                         {"POST /post HTTP/1.0", nullptr},
                         {"HEAD /head HTTP/1.0", nullptr}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& r = requests[i];
        EXPECT_EQ(RequestLine(r), want[i].line);
        for (const char* header :
             {"Accept: text/*", "Accept-Language: en", "User-Agent: Pelinar/1.00"})
            EXPECT_TRUE(HasHeader(r, header)) << header << "\n" << r;
        EXPECT_TRUE(HasHeader(r, "Host: " + here)) << r;
        if (want[i].since != nullptr) {
            EXPECT_TRUE(HasHeader(r, IfModifiedSince(want[i].since))) << r;
        } else {
            EXPECT_EQ(r.find("If-Modified-Since"), std::string::npos) << r;
        }
    }
    EXPECT_EQ(requests[3].substr(requests[3].size() - 5), "\r\na=b");

    // Each response is in the log, whole and in order; nothing else was fetched.
    const std::string log = wtest::ReadText(dir + "/Trawlix.log");
    std::size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::string page = "HTTP/1.0 200 OK\r\nX-Page: " + std::to_string(i) +
                                 "\r\nContent-Type: text/html\r\n\r\n" +
                                 (i == 4 ? "" : "<html>page " + std::to_string(i) + "</html>");
        const std::size_t found = log.find(page, at);
        ASSERT_NE(found, std::string::npos) << log;
        at = found + page.size();
    }
    EXPECT_EQ(log.find("X-Page: 5"), std::string::npos);
}

TEST_F(TrawlixWindowTest, GetGoesThroughTheProxyOfTheSpecification) {
    PageServer proxy;
    WriteAnswers("ok www.example.com/via?p=1\n");
    const std::string dir = Dir("run");
    {
        std::lock_guard<std::mutex> lock(proxy.mutex);
        proxy.hold_search = true;  // the engine query goes through the proxy too
    }
    wtest::JobOptions job = Job();
    job.network_values = {"NetworkTimeout|20", "MaxConnections|4", "UseProxy|1",
                          "PortNumber|" + std::to_string(proxy.server.port())};
    wtest::WriteJob(dir, "job", job);
    std::string spc = wtest::ReadText(dir + "/job.spc");
    const std::string strings = "[Network Strings]\n";
    spc.insert(spc.find(strings) + strings.size(), "ProxyServer|127.0.0.1\n");
    wtest::WriteText(dir + "/job.spc", spc);
    const HWND window = Start(dir);
    Command(window, kCmdGetPage);
    ASSERT_TRUE(PumpUntil([&] { return DialogsShown() == 1; }));
    Command(window, kCmdExit);
    Finish();
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(RequestLine(requests[0]), "GET http://www.example.com/via?p=1 HTTP/1.0");
    EXPECT_NE(wtest::ReadText(dir + "/Trawlix.log")
                  .find("<html>page " + std::to_string(proxy.indexes[0]) + "</html>"),
              std::string::npos);
}

TEST_F(TrawlixWindowTest, ATestPagePortThatIsNotAPortFetchesNothing) {
    for (const char* port : {"http", "65536"}) {
        SCOPED_TRACE(port);
        PageServer pages;
        setenv(kTestPagePortVariable, port, 1);
        const std::string dir = Dir(std::string("run") + port);
        wtest::WriteJob(dir, "job", Job());
        client_.received().clear();
        const HWND window = Start(dir);
        Command(window, kCmdTest1);
        Command(window, kCmdExit);
        Finish();
        EXPECT_EQ(pages.server.connections(), 0);
        EXPECT_GE(wtest::FindLine(Log(dir),
                                  std::string(kTestPagePortVariable) + " is not a port: " + port),
                  0);
    }
}

// Screenshots of the X window named "TRAWLIX" (xwd, which fails while the
// window is not mapped) until `want(shot)` or five seconds have passed.
bool ScreenUntil(const std::string& display,
                 const std::function<bool(bool, const host::Picture&)>& want) {
    const std::string file = "trawlix_shot_" + std::to_string(getpid()) + ".xwd";
    const std::string command =
        "xwd -silent -display " + display + " -name TRAWLIX -out " + file + " 2>/dev/null";
    bool done = false;
    for (int attempt = 0; attempt < 50 && !done; ++attempt) {
        if (attempt > 0) usleep(100000);
        host::Picture shot;
        const bool shown = std::system(command.c_str()) == 0 && xvfb::ReadXwd(file, &shot);
        done = want(shown, shot);
    }
    std::remove(file.c_str());
    return done;
}

TEST_F(TrawlixWindowTest, OnAnXServerItIsARealWindowShownAndHiddenByItsClient) {
    xvfb::Server server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start (./setup installs it)";
    setenv("DISPLAY", server.display.c_str(), 1);  // for the worker; this test is headless
    const std::string dir = Dir("run");
    wtest::WriteJob(dir, "job", Job());
    const HWND window = Start(dir);
    auto hidden = [](bool shown, const host::Picture&) { return !shown; };
    EXPECT_TRUE(ScreenUntil(server.display, hidden));
    ASSERT_TRUE(PostMessage(window, VT_SHOW_YOURSELF, 0, 0));
    const host::Picture picture = Picture(window);
    // Shown: the menu bar, then exactly the window's picture.
    constexpr int kBar = 19;
    host::Picture last;
    EXPECT_TRUE(ScreenUntil(
        server.display,
        [&](bool shown, const host::Picture& shot) {
            last = shot;
            if (!shown || shot.width != picture.width || shot.height != picture.height + kBar)
                return false;
            return std::equal(picture.pixels.begin(), picture.pixels.end(),
                              shot.pixels.begin() + static_cast<std::ptrdiff_t>(kBar) * shot.width);
        }))
        << last.width << " x " << last.height;
    // The bar above shows the class menu's titles: more than its background.
    if (last.height > kBar) {
        const auto bar_end = last.pixels.begin() + static_cast<std::ptrdiff_t>(kBar) * last.width;
        EXPECT_NE(std::count(last.pixels.begin(), bar_end, last.pixels[0]),
                  bar_end - last.pixels.begin());
    }
    ExpectFixture(picture, "trawlix_window_starting_search");
    ASSERT_TRUE(PostMessage(window, VT_HIDE_YOURSELF, 0, 0));
    EXPECT_TRUE(ScreenUntil(server.display, hidden));
    Command(window, kCmdExit);
    EXPECT_EQ(Finish().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
}

}  // namespace
}  // namespace worker
