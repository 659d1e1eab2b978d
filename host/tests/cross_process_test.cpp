/*
 * Checks window messages, window handles and named objects between this program and children
 * started as host_peer.exe. The fixture sets up a namespace and a temporary directory, starts the
 * children and ends them. Children report back through FIFOs, which the tests read before taking
 * the next step. RecordingProc collects the messages that reach a window here. Some children are
 * killed by signal, to see what is left when a process dies without cleaning up.
 */
#include "host/ipc/cross_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/display/windows.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "host/kernel/wait.h"
#include "host/tests/peer_util.h"

namespace {

struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// Global because a window procedure has no parameter for test data; a test clears it before
// starting its child.
std::vector<Received> g_received;

// Keeps what arrives from WM_APP upward. The burst uses WM_APP + 1001 to 1016, so 1017 can mark
// its end; it is recorded too and then makes GetMessage return 0.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= WM_APP) {
        g_received.push_back({msg, wParam, lParam});
        if (msg == WM_APP + 1017) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class CrossProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // One namespace for the whole test program: the listener keeps the
        // one it started under.
        setenv("PELINAR_HOST_NAMESPACE", ("peltest-" + std::to_string(getpid())).c_str(), 1);
        // Has to follow the setting of the variable, which is read when the listener starts. The
        // process id in the name keeps test programs running at the same time apart.
        ASSERT_TRUE(InstallCrossProcessHost());
    }

    std::string Fifo(const std::string& name) {
        const std::string path = dir_.File(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }

    // The line is built in a string of its own because CreateProcess takes a writable buffer. A
    // failed start is reported but does not stop the test, and returns a zeroed structure.
    PROCESS_INFORMATION Start(const std::string& args) {
        std::string line = "host_peer.exe " + args;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, nullptr, &pi));
        return pi;
    }

    // Also used for children that are already dead, so the result of TerminateProcess is not
    // checked. Both handles are closed, and the caller must not use them again.
    static void End(PROCESS_INFORMATION& pi) {
        TerminateProcess(pi.hProcess, 65535);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }

    peer::TempDir dir_;
};

TEST_F(CrossProcessTest, NoticesFromAChildArriveInOrderWithTheirValues) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &RecordingProc;
    wc.lpszClassName = "RECORDER";
    RegisterClass(&wc);
    const HWND hwnd = CreateWindow("RECORDER", "client", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(hwnd, 0u);
    g_received.clear();
    constexpr int kCount = 5000;  // a burst well past any socket queue
    // The child gets the window handle as a decimal number on its command line.
    PROCESS_INFORMATION pi = Start("post " + std::to_string(hwnd) + " " + std::to_string(kCount));
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    // The loop above ends on the child's last notice, which may come before the child exits, so
    // its exit code has to wait for this.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    // Starts at 1 so that a failed query does not pass for exit code 0.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    // One more than the burst, for the closing notice. It is fatal because the loop below indexes
    // by kCount.
    ASSERT_EQ(g_received.size(), static_cast<std::size_t>(kCount + 1));
    for (int i = 0; i < kCount; ++i) {
        const Received& r = g_received[static_cast<std::size_t>(i)];
        ASSERT_EQ(r.msg, WM_APP + 1001 + static_cast<UINT>(i % 16)) << i;
        // The product wraps at 32 bits, so the values are spread over the full range: i = 2 gives
        // 5308871522 - 4294967296 = 1013904226.
        ASSERT_EQ(r.wParam, static_cast<WPARAM>(static_cast<std::uint32_t>(i) * 2654435761u)) << i;
        // Negative from i = 1 on (i = 3 gives -21), so a lost sign would show.
        ASSERT_EQ(r.lParam, -static_cast<LPARAM>(i) * 7) << i;
    }
    // The closing notice carries the number of notices sent.
    EXPECT_EQ(g_received.back().wParam, static_cast<WPARAM>(kCount));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DestroyWindow(hwnd);
}

TEST_F(CrossProcessTest, IsWindowFollowsAChildWindowThroughItsLife) {
    const std::string fifo = Fifo("window");
    PROCESS_INFORMATION pi = Start("window " + fifo);
    std::string first = peer::ReadFifo(fifo);
    // Text that is not a number yields 0, which the next check catches.
    const HWND hwnd = static_cast<HWND>(std::strtoul(first.c_str(), nullptr, 10));
    ASSERT_NE(hwnd, 0u);
    // A window handle carries the low 22 bits of its process id, so the id is masked the same way
    // before comparing.
    EXPECT_EQ(host::WindowHandleProcessId(hwnd), pi.dwProcessId & 0x3FFFFFu);
    EXPECT_TRUE(IsWindow(hwnd));
    // A serial the child never used is not a window, though the process lives.
    const HWND other = host::MakeWindowHandle(host::WindowHandleProcessId(hwnd), 400);
    EXPECT_FALSE(IsWindow(other));

    // Closed from here: the child destroys it and says so.
    ASSERT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(peer::ReadFifo(fifo), "destroyed\n");
    // The child process has not been ended yet, so this answer depends on the window and not on
    // the process.
    EXPECT_FALSE(IsWindow(hwnd));

    // Once the process is gone, posts fail at once with the window error.
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 65535));
    // Nothing waits for the process here: the handle must stop counting as a window as soon as
    // TerminateProcess has returned.
    EXPECT_FALSE(IsWindow(hwnd));
    // Clears the last error so that an older one cannot satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(PostMessage(hwnd, WM_APP + 502, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(CrossProcessTest, WindowOfAProcessKilledBySignalIsGone) {
    const std::string fifo = Fifo("window");
    PROCESS_INFORMATION pi = Start("window " + fifo);
    const HWND hwnd = static_cast<HWND>(std::strtoul(peer::ReadFifo(fifo).c_str(), nullptr, 10));
    ASSERT_TRUE(IsWindow(hwnd));
    // SIGKILL cannot be caught, so the child has no chance to announce that its window is gone.
    // kill may return before the process has ended, hence the wait that follows.
    ASSERT_EQ(kill(static_cast<pid_t>(pi.dwProcessId), SIGKILL), 0);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_APP + 501, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// Runs the same story for events and mutexes: a child makes the name, others find it taken, the
// child is killed, and this process can then make it afresh.
TEST_F(CrossProcessTest, NamedObjectsAreUniqueAcrossProcessesWhileTheirHolderLives) {
    for (const std::string kind : {"event", "mutex"}) {
        SCOPED_TRACE(kind);
        const std::string name = "trawlix_app_" + kind;
        auto create = [&] {
            return kind == "mutex" ? CreateMutex(nullptr, FALSE, name.c_str())
                                   : CreateEvent(nullptr, TRUE, TRUE, name.c_str());
        };
        // A first process holds the name; a second sees it as existing.
        const std::string f1 = Fifo(kind + "1"), f2 = Fifo(kind + "2"), f3 = Fifo(kind + "3");
        PROCESS_INFORMATION holder = Start("named " + kind + " " + name + " " + f1);
        EXPECT_EQ(peer::ReadFifo(f1), "fresh\n");
        PROCESS_INFORMATION second = Start("named " + kind + " " + name + " " + f2);
        EXPECT_EQ(peer::ReadFifo(f2), "exists\n");
        // Creating succeeds whether or not the name exists; only the last error tells the two
        // apart, so it has to start at 0.
        SetLastError(0);
        HANDLE here = create();
        ASSERT_NE(here, 0u);
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        CloseHandle(here);

        // The holder dies without any clean-up; the name is free again (the
        // second process never held it).
        ASSERT_EQ(kill(static_cast<pid_t>(holder.dwProcessId), SIGKILL), 0);
        // The name is expected to be free only after the holder has really ended.
        ASSERT_EQ(WaitForSingleObject(holder.hProcess, INFINITE), WAIT_OBJECT_0);
        SetLastError(0);
        here = create();
        ASSERT_NE(here, 0u);
        EXPECT_EQ(GetLastError(), 0u);

        // Now this process holds it, and a third process sees that.
        PROCESS_INFORMATION third = Start("named " + kind + " " + name + " " + f3);
        EXPECT_EQ(peer::ReadFifo(f3), "exists\n");
        CloseHandle(here);
        // Goes over pointers, so that End works on these structures and not on copies.
        for (PROCESS_INFORMATION* pi : {&holder, &second, &third})
            End(*pi);
    }
}

TEST_F(CrossProcessTest, LongNamesStayDistinct) {
    // The names made from this differ only in their 301st character, so a scheme that cut them
    // short would take them for one.
    const std::string base(300, 'n');
    SetLastError(0);
    const HANDLE a = CreateEvent(nullptr, TRUE, FALSE, (base + "a").c_str());
    EXPECT_EQ(GetLastError(), 0u);
    const std::string fifo = Fifo("long");
    PROCESS_INFORMATION same = Start("named event " + base + "a " + fifo);
    // The handle a is still open here, which keeps the first name taken while both children look.
    EXPECT_EQ(peer::ReadFifo(fifo), "exists\n");
    const std::string fifo2 = Fifo("long2");
    PROCESS_INFORMATION other = Start("named event " + base + "b " + fifo2);
    EXPECT_EQ(peer::ReadFifo(fifo2), "fresh\n");
    CloseHandle(a);
    End(same);
    End(other);
}

}  // namespace
