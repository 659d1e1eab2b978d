// EngIpc with real child programs (the host tests' peer program, started
// without a shell), a real main window whose procedure records application
// messages, and real threads: start, wait, exit codes, ending, no zombie
// left, messages posted across processes both ways, and RunInThread with a
// thread that draws on the canvas while the interface thread does too. Also
// run under ThreadSanitizer.
//
// Operand blocks are written in reading order, the last pushed first: the
// reverse of the order in which eng_ipc.h lists them.
#include "runtime/engines/eng_ipc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/ipc/spawn.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "host/kernel/wait.h"
#include "host/tests/peer_util.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"
#include "platform/window/main_window.h"
#include "runtime/engines/eng_cnv.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"

namespace {

using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

// The state of a process in /proc: 'Z' for a zombie, 0 when it is gone.
char ProcessState(DWORD pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

class EngIpcTest : public ::testing::Test, public rtasm::EngineFixture {
  protected:
    EngIpcTest() : EngineFixture(EngIpc) {}
    static void SetUpTestSuite() { InstallCrossProcessHost(); }
    void SetUp() override {
        for (auto& w : WndLastMessage)
            w = 0;
    }
    // Op 0 of a command line: {result, handle, id}.
    struct Started {
        std::int32_t result, handle, id;
    };
    Started Start(const std::string& line, bool want_handle = true) {
        const std::uint32_t c[3] = {Cell(0), Cell(1), Cell(2)};
        Op(0,
           Operands({Word(W(c[0])), Word(W(c[2])), Word(want_handle ? W(c[1]) : 0), Text{line}}));
        return {Value(c[0]), want_handle ? Value(c[1]) : 0, Value(c[2])};
    }
    std::int32_t Wait(std::int32_t handle, std::int32_t ms) {
        const std::uint32_t c = Cell(3);
        Op(6, Operands({Word(W(c)), Word(ms), Word(handle)}));
        return Value(c);
    }

    cnvtest::CanvasWindows windows_{MainWndProc};
};

TEST_F(EngIpcTest, AStartedProgramIsWaitedForAndItsExitCodeRead) {
    const Started p = Start(rtasm::PeerProgram() + " exit 7");
    ASSERT_EQ(p.result, 0);
    EXPECT_NE(p.handle, 0);
    EXPECT_GT(p.id, 0);
    EXPECT_EQ(Wait(p.handle, -1), 0);  // -1: no limit
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(static_cast<HANDLE>(p.handle), &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(static_cast<HANDLE>(p.handle)));
    EXPECT_EQ(Wait(p.handle, 0), -1) << "a closed handle";
    EXPECT_EQ(Wait(12345, 0), -1) << "a handle that names nothing";
}

TEST_F(EngIpcTest, ARunningProgramTimesOutThenIsEnded) {
    const Started p = Start("\"" + rtasm::PeerProgram() + "\" sleep");
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(Wait(p.handle, 0), -2);
    EXPECT_EQ(Wait(p.handle, 50), -2);
    const std::uint32_t c = Cell(4);
    Op(3, Operands({Word(W(c)), Word(p.handle)}));
    EXPECT_EQ(Value(c), 1);
    EXPECT_EQ(Wait(p.handle, 0), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(static_cast<HANDLE>(p.handle), &code));
    EXPECT_EQ(code, 65535u);
    Op(3, Operands({Word(W(c)), Word(p.handle)}));
    EXPECT_EQ(Value(c), 0) << "already ended";
    Op(3, Operands({Word(0), Word(p.handle)}));  // result not wanted
    CloseHandle(static_cast<HANDLE>(p.handle));
}

TEST_F(EngIpcTest, WithoutAHandlePointerTheChildIsStillReapedAndNoResultIsNeeded) {
    const Started p = Start(rtasm::PeerProgram() + " exit 0", false);
    ASSERT_EQ(p.result, 0);
    ASSERT_GT(p.id, 0);
    char state = 'R';
    for (int i = 0; i < 1000 && (state = ProcessState(static_cast<DWORD>(p.id))) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(state, 0) << "the child is left as a zombie (state " << state << ")";

    // Result pointer 0: the program starts, its handle and id come back.
    const std::uint32_t h = Cell(1), id = Cell(2);
    Op(0, Operands({Word(0), Word(W(id)), Word(W(h)), Text{rtasm::PeerProgram() + " exit 3"}}));
    ASSERT_NE(Value(h), 0);
    EXPECT_GT(Value(id), 0);
    EXPECT_EQ(Wait(Value(h), -1), 0);
    CloseHandle(static_cast<HANDLE>(Value(h)));
}

TEST_F(EngIpcTest, TheCommandLineIsSplitWithoutAShell) {
    peer::TempDir dir;
    const std::string fifo = dir / "args";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Started p = Start(rtasm::PeerProgram() + " record-args " + fifo +
                            " \"http://x/?a=1&b=2\" \"a b;echo x\" $HOME `id`");
    ASSERT_EQ(p.result, 0);
    const std::string got = peer::ReadFifo(fifo);
    EXPECT_EQ(got, std::string("http://x/?a=1&b=2\0a b;echo x\0$HOME\0`id`\0", 40));
    EXPECT_EQ(Wait(p.handle, -1), 0);
    CloseHandle(static_cast<HANDLE>(p.handle));

    // No such program: the system's code, both outputs 0.
    const Started missing = Start(dir / "no-such-program");
    EXPECT_EQ(missing.result, static_cast<std::int32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing.handle, 0);
    EXPECT_EQ(missing.id, 0);
    EXPECT_NE(Start("").result, 0);
}

TEST_F(EngIpcTest, MessagesCrossProcessesBothWays) {
    // The main window, and what another process posts to it.
    const std::uint32_t c = Cell(0);
    Op(1, Operands({Word(W(c))}));
    const auto main = static_cast<HWND>(Value(c));
    ASSERT_EQ(main, windows_.main());
    const Started p = Start(rtasm::PeerProgram() + " post " + std::to_string(main) + " 3");
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(Wait(p.handle, -1), 0);
    CloseHandle(static_cast<HANDLE>(p.handle));
    for (int i = 0; i < 1000 && WndLastMessage[0] != WM_APP + 1017; ++i) {
        cnvtest::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::int32_t expected[5] = {0, WM_APP + 1017, 3, 0, 0};
    for (int part = 0; part <= 4; ++part) {
        Op(2, Operands({Word(part), Word(W(c))}));
        EXPECT_EQ(Value(c), expected[part]) << "part " << part;
    }

    // A window of another process closed by a posted WM_CLOSE.
    peer::TempDir dir;
    const std::string fifo = dir / "window";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Started w = Start(rtasm::PeerProgram() + " window " + fifo);
    ASSERT_EQ(w.result, 0);
    const std::string hwnd = peer::ReadFifo(fifo);  // the peer writes each line alone
    Op(4, Operands({Word(std::atoi(hwnd.c_str())), Word(0), Word(0), Word(WM_CLOSE), Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    if (Value(c) == 1) {
        EXPECT_EQ(peer::ReadFifo(fifo), "destroyed\n");
    }
    Op(3, Operands({Word(0), Word(w.handle)}));
    EXPECT_EQ(Wait(w.handle, -1), 0);
    CloseHandle(static_cast<HANDLE>(w.handle));
    // Its process gone, the window takes nothing.
    Op(4, Operands({Word(std::atoi(hwnd.c_str())), Word(0), Word(0), Word(WM_APP), Word(W(c))}));
    EXPECT_EQ(Value(c), 0);

    // Without its main window: 0.
    DestroyWindow(main);
    Op(1, Operands({Word(W(c))}));
    EXPECT_EQ(Value(c), 0);
}

TEST_F(EngIpcTest, TheOperandWalkerAndItsErrors) {
    const auto c = W(Cell(0));
    std::uint32_t sp = Operands({Text{"ignored"}});
    EXPECT_EQ(EngIpc(5, sp), sp + 12);
    sp = Operands({Word(1), Word(2)});
    EXPECT_EQ(EngIpc(7, sp), sp);
    EXPECT_EQ(EngIpc(255, sp), sp);
    EXPECT_EQ(rt_->error, 0);

    // Short stacks: error 530, nothing done.
    sp = Operands({Word(c), Word(c), Word(c)});  // op 0 without its text
    EngIpc(0, sp);
    EXPECT_EQ(rt_->error, kErrStackOverrun);
    rt_->error = 0;
    sp = Operands({Word(c)});
    EngIpc(2, sp);
    EXPECT_EQ(rt_->error, kErrStackOverrun);
    rt_->error = 0;

    // A bad address: error 529 and no program started.
    const std::uint32_t id = Cell(1);
    EXPECT_EQ(EngIpc(0, Operands({Word(-4), Word(W(id)), Word(0),
                                  Text{rtasm::PeerProgram() + " exit 0"}})),
              rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadAddress);
    EXPECT_EQ(Value(id), -99) << "nothing started";
    rt_->error = 0;
    EXPECT_EQ(EngIpc(1, Operands({Word(0)})), rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadAddress);
}

// ---- StartProcess ----------------------------------------------------------

// The peer blocks opening a FIFO for writing until the test reads it: while
// it does, StartProcess waits unless told not to.
TEST(StartProcess, WaitsForTheProgramUnlessToldNotTo) {
    peer::TempDir dir;
    const std::string fifo = dir / "args";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peer = rtasm::PeerProgram();
    const std::string args = "record-args " + fifo + " \"a b\" $HOME;echo";

    auto no_wait =
        std::async(std::launch::async, [&] { return StartProcess(peer.c_str(), args.c_str(), 1); });
    const bool returned = no_wait.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "waited for a program started without waiting";
    EXPECT_EQ(peer::ReadFifo(fifo), std::string("a b\0$HOME;echo\0", 15)) << "no shell";
    EXPECT_EQ(no_wait.get(), 0);

    auto waiting =
        std::async(std::launch::async, [&] { return StartProcess(peer.c_str(), args.c_str(), 0); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "returned while the program still ran";
    EXPECT_EQ(peer::ReadFifo(fifo), std::string("a b\0$HOME;echo\0", 15));
    EXPECT_EQ(waiting.get(), 0);

    // A program that fails still ran: 0; the command alone runs too.
    EXPECT_EQ(StartProcess(peer.c_str(), "exit 7", 0), 0);
    EXPECT_EQ(StartProcess(peer.c_str(), nullptr, 0), 0);
}

TEST(StartProcess, ALineOverTheLimitOrNoProgramIsRefused) {
    peer::TempDir dir;
    const std::string file = dir / "args";
    const std::string peer = rtasm::PeerProgram();
    const std::string head = "record-args " + file + " ";
    // The whole line, command and blank included, at the limit and one over.
    for (const std::size_t length : {kStartProcessLineMax, kStartProcessLineMax + 1}) {
        SCOPED_TRACE(length);
        std::ofstream(file, std::ios::trunc).flush();
        const std::string args = head + std::string(length - peer.size() - 1 - head.size(), 'x');
        const int started = StartProcess(peer.c_str(), args.c_str(), 0);
        std::ifstream in(file, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        if (length <= kStartProcessLineMax) {
            EXPECT_EQ(started, 0);
            EXPECT_EQ(written.size(), args.size() - head.size() + 1) << "the argument and its NUL";
        } else {
            EXPECT_EQ(started, 1);
            EXPECT_EQ(written, "") << "nothing started";
        }
    }
    EXPECT_EQ(StartProcess((dir / "no-such-program").c_str(), "exit 0", 0), 1);
    EXPECT_EQ(StartProcess(nullptr, "exit 0", 0), 1);
    EXPECT_EQ(StartProcess("", "exit 0", 1), 1);
}

// ---- RunInThread -----------------------------------------------------------

struct Call {
    std::uintptr_t a = 0, b = 0;
    std::thread::id thread;
};
std::promise<Call>* g_call = nullptr;

void TwoArguments(std::uintptr_t a, std::uintptr_t b) {
    g_call->set_value({a, b, std::this_thread::get_id()});
}

// Starts the thread from a frame that is gone when the thread runs on.
__attribute__((noinline)) int StartFromAFrame(std::uintptr_t a, std::uintptr_t b) {
    volatile std::uintptr_t local[8] = {a, b};
    return RunInThread(TwoArguments, local[0], local[1]);
}

__attribute__((noinline)) void Scribble() {
    volatile std::uintptr_t junk[256];
    for (auto& j : junk)
        j = 0xDEADBEEF;
}

std::atomic<int> g_counted{0};
void Count() {
    g_counted.fetch_add(1);
}
void Five(ThdArg a, ThdArg b, ThdArg c, ThdArg d, ThdArg e) {
    g_counted.fetch_add(static_cast<int>(a + b + c + d + e));
}

TEST(RunInThread, TheArgumentsAreTheThreadsOwnOnceItReturns) {
    std::promise<Call> call;
    g_call = &call;
    const std::uintptr_t big = ~std::uintptr_t{0} - 5;  // a pointer's width
    EXPECT_EQ(StartFromAFrame(big, 42), 0);
    Scribble();
    auto got = call.get_future();
    ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const Call seen = got.get();
    EXPECT_EQ(seen.a, big);
    EXPECT_EQ(seen.b, 42u);
    EXPECT_NE(seen.thread, std::this_thread::get_id());

    g_counted = 0;
    EXPECT_EQ(RunInThread(Count, 0), 0);
    EXPECT_EQ(RunInThread(Five, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(RunInThread(Count, 6), 0) << "a count above 5 calls nothing";
    for (int i = 0; i < 3000 && g_counted.load() != 16; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_counted.load(), 16);
}

// A thread started by RunInThread draws frames in one window while the
// interface thread draws in another and serves its messages.
int Frames() {
    const char* v = std::getenv("PELINAR_CANVAS_FRAMES");
    const int n = v != nullptr ? std::atoi(v) : 0;
    return n > 0 ? n : 100;
}

void DrawFrames(ThdArg slot, ThdArg frames, ThdArg done) {
    for (int i = 0; i < static_cast<int>(frames); ++i) {
        CnvBeginDraw(static_cast<int>(slot));
        CnvFillRect(0, 0, 16, 8, i % 2 == 0 ? 11 : 12);
        CnvFillRect(4, 2, 8, 4, 13);
        CnvEndDraw();
    }
    SetEvent(static_cast<HANDLE>(done));
}

class CanvasThread : public ::testing::Test {
  protected:
    cnvtest::CanvasWindows windows_;
};

TEST_F(CanvasThread, AThreadDrawsOnTheCanvasWhileTheInterfaceThreadDoes) {
    ASSERT_EQ(CnvOpenWindow(0, 0, 16, 8, 0, 0), 1);
    ASSERT_EQ(CnvOpenWindow(0, 0, 16, 8, 0, 0), 2);
    cnvtest::Drain();
    const HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const int frames = Frames();
    ASSERT_EQ(RunInThread(DrawFrames, 1, static_cast<ThdArg>(frames), done), 0);
    for (int i = 0; i < frames; ++i) {
        CnvBeginDraw(2);
        CnvFillRect(0, 0, 16, 8, i % 2 == 0 ? 14 : 15);
        CnvEndDraw();
        cnvtest::Drain();
    }
    while (MsgWaitForMultipleObjects(1, &done, FALSE, 30000, QS_ALLINPUT) != WAIT_OBJECT_0) {
        cnvtest::Drain();
    }
    CloseHandle(done);
    cnvtest::Drain();
    // Each window shows its own last frame, whole.
    const std::uint32_t thread_last = cnvtest::Pixel(1, 0, 0);
    EXPECT_EQ(cnvtest::Pixel(1, 15, 7), thread_last);
    EXPECT_NE(cnvtest::Pixel(1, 5, 3), thread_last);
    const std::uint32_t main_last = cnvtest::Pixel(2, 0, 0);
    EXPECT_EQ(cnvtest::Pixel(2, 15, 7), main_last);
    EXPECT_EQ(cnvtest::Pixel(2, 5, 3), main_last);
    EXPECT_NE(main_last, thread_last);
}

}  // namespace
