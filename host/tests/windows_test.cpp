// Windows of the process: creation, procedures, sent and posted messages,
// window words, window timers, destruction and other processes' handles.
#include "host/display/windows.h"
#include "host/kernel/kernel_hooks.h"
#include "host/kernel/last_error.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/timers.h"
#include "host/kernel/wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kPing = WM_APP + 1;
constexpr UINT kAsk = WM_APP + 2;
constexpr UINT kCreatedParam = WM_APP + 3;

// What a window procedure saw, per thread of the test.
thread_local std::vector<UINT>* t_log = nullptr;

// Records messages only on a thread that has set t_log, so windows on helper threads leave a
// test's log alone. kPing answers with the id of the thread the procedure runs on, and kAsk with
// twice wParam, which lets a sender check whose answer it got.
LRESULT LogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (t_log != nullptr) t_log->push_back(msg);
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
            if (cs->lpCreateParams != nullptr) {
                SetWindowLongPtr(hwnd, GWLP_USERDATA,
                                 reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            }
            // An answer of -1 to WM_CREATE makes CreateWindow fail, so a test gets a refused
            // window just by titling it "refuse".
            return std::string(cs->lpszName) == "refuse" ? -1 : 0;
        }
        case kAsk:
            return static_cast<LRESULT>(wParam * 2);
        case kPing:
            return static_cast<LRESULT>(GetCurrentThreadId());
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// The static is initialised once per process, even when several threads arrive together, so the
// class is registered a single time and later calls only look at the stored result.
void RegisterOnce() {
    static bool done = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = LogProc;
        // Room for two 32-bit window words, at offsets 0 and 4.
        wc.cbWndExtra = 8;
        wc.lpszClassName = "HostTestWindow";
        return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(done);
}

HWND MakeWindow(const char* title = "test", void* param = nullptr) {
    // The class name is written in lower case on purpose: lookup ignores case. The window starts
    // hidden, as WS_VISIBLE is not given.
    return CreateWindow("hosttestwindow", title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0,
                        param);
}

TEST(Windows, ClassesAreRegisteredOnceAndChecked) {
    RegisterOnce();
    WNDCLASS wc{};
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = "HOSTTESTWINDOW";  // names ignore case
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    wc.lpszClassName = "BadExtra";
    // A negative size is refused for the class itself, so "BadExtra" is not registered.
    wc.cbWndExtra = -4;
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    WNDCLASSEX ex{};
    ex.cbSize = sizeof ex;
    ex.lpfnWndProc = LogProc;
    ex.lpszClassName = "HostTestEx";
    EXPECT_NE(RegisterClassEx(&ex), 0);
    EXPECT_EQ(CreateWindow("NoSuchClass", "x", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_TRUE(UnregisterClass("HostTestEx", 0));
    EXPECT_FALSE(UnregisterClass("HostTestEx", 0));
}

TEST(Windows, CreationAndDestructionSendTheirMessagesInOrder) {
    RegisterOnce();
    std::vector<UINT> log;
    // Logging goes to a local vector from here on; the pointer must be cleared before the test
    // returns, or later windows on this thread would write to a dead object.
    t_log = &log;
    int cookie = 5;
    HWND hwnd = MakeWindow("test", &cookie);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(log, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&cookie));
    EXPECT_TRUE(IsWindow(hwnd));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));

    log.clear();
    // Left in the queue on purpose. Closing is sent and so overtakes it, and the post is still
    // there when its window is gone.
    EXPECT_TRUE(PostMessage(hwnd, kPing, 0, 0));
    SendMessage(hwnd, WM_CLOSE, 0, 0);  // DefWindowProc destroys it
    EXPECT_EQ(log, (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    // Clears the old error, so the code checked next can only come from the failed post.
    SetLastError(0);
    EXPECT_FALSE(PostMessage(hwnd, kPing, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessage(hwnd, kPing, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(hwnd));
    // The post made before the destruction reaches nobody.
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(&msg), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    log.clear();
    // A refused window has already received WM_CREATE, so it also gets WM_DESTROY and WM_NCDESTROY
    // and can release what it set up.
    EXPECT_EQ(MakeWindow("refuse"), 0u);  // WM_CREATE said -1
    EXPECT_EQ(log, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    t_log = nullptr;
}

TEST(Windows, HandlesCarryTheProcessAndAreNotReusedAtOnce) {
    RegisterOnce();
    std::vector<HWND> seen;
    for (int i = 0; i < 40; ++i) {
        HWND h = MakeWindow();
        ASSERT_NE(h, 0u);
        EXPECT_LT(h, 0x80000000u);  // positive as a signed 32-bit number
        EXPECT_EQ(host::WindowHandleProcessId(h), static_cast<DWORD>(getpid()));
        // Each window is destroyed before the next is made, so handing out the freed handle at
        // once would show up here as a repeat. A stale handle would then name a stranger's window.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), h), seen.end());
        seen.push_back(h);
        DestroyWindow(h);
        EXPECT_FALSE(IsWindow(h));
    }
}

TEST(Windows, WindowWordsAndState) {
    RegisterOnce();
    HWND hwnd = MakeWindow();
    // Returns the previous value, which is 0 in a new window; the later write of 99 therefore
    // returns 1234.
    EXPECT_EQ(SetWindowLong(hwnd, 0, 1234), 0);
    EXPECT_EQ(SetWindowLong(hwnd, 4, -7), 0);
    EXPECT_EQ(GetWindowLong(hwnd, 0), 1234);
    EXPECT_EQ(GetWindowLong(hwnd, 4), -7);
    EXPECT_EQ(SetWindowLong(hwnd, 0, 99), 1234);
    // The class has 8 extra bytes and a value takes 4, so the last usable offset is 4. At 5 the
    // value would end at byte 9, 8 starts past the end, and -100 is no known index. Since 0 is
    // also a valid value, the last error is what marks the failure.
    for (int bad : {5, 8, 40000, -100}) {
        SetLastError(0);
        EXPECT_EQ(GetWindowLong(hwnd, bad), 0) << bad;
        EXPECT_EQ(GetLastError(), host::kErrorInvalidIndex) << bad;
    }
    SetWindowLong(hwnd, GWL_USERDATA, 42);
    EXPECT_EQ(GetWindowLong(hwnd, GWL_USERDATA), 42);
    EXPECT_EQ(GetWindowLong(hwnd, GWL_STYLE), static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&LogProc));

    std::vector<UINT> log;
    t_log = &log;
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // The result is the visibility before the call, not success: false for the first showing, true
    // for the repeat and true again for the hiding.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOW));  // no change: no message
    EXPECT_TRUE(UpdateWindow(hwnd));
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // Showing places, activates and focuses it; the update paints (and
    // erases) it; hiding takes it all back, the last window of the process
    // deactivating the application.
    EXPECT_EQ(log, (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                      WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
                                      WM_PAINT, WM_ERASEBKGND, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING,
                                      WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE,
                                      WM_ACTIVATEAPP, WM_KILLFOCUS}));
    // Logging stops before the window is destroyed, as only the showing and hiding are compared.
    t_log = nullptr;
    DestroyWindow(hwnd);
    EXPECT_EQ(GetWindowLong(hwnd, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(UpdateWindow(hwnd));
}

// A thread that owns a window and runs a message loop until WM_QUIT.
struct WindowThread {
    // Made before the constructor body starts the thread that sets it. It is a manual-reset event,
    // so it stays set once the window exists.
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> hwnd{0};
    std::atomic<DWORD> id{0};
    std::thread thread;

    WindowThread() {
        RegisterOnce();
        thread = std::thread([this] {
            // Created on the new thread because a window belongs to the thread that creates it,
            // and only that thread's loop can serve it. Handle and id are both stored before the
            // event is set, so they are valid once the constructor returns.
            hwnd = MakeWindow();
            id = GetCurrentThreadId();
            SetEvent(ready);
            MSG msg;
            while (GetMessage(&msg, 0, 0, 0) > 0)
                DispatchMessage(&msg);
            // Only the owner thread may destroy a window, so this happens here after the loop and
            // not in the destructor.
            DestroyWindow(hwnd);
        });
        WaitForSingleObject(ready, INFINITE);
    }
    void Quit() {
        // Goes to the thread and not to the window. GetMessage then returns 0, which ends the
        // loop.
        PostThreadMessage(id, WM_QUIT, 0, 0);
        thread.join();
    }
    ~WindowThread() {
        // A test may call Quit itself to see what happens afterwards; the thread is then no longer
        // joinable and must not be joined twice.
        if (thread.joinable()) Quit();
        CloseHandle(ready);
    }
};

TEST(Windows, SendFromAnotherThreadRunsOnTheOwnerThread) {
    WindowThread owner;
    EXPECT_EQ(static_cast<DWORD>(SendMessage(owner.hwnd, kPing, 0, 0)), owner.id.load());
    EXPECT_EQ(SendMessage(owner.hwnd, kAsk, 21, 0), 42);
    // Many senders at once each get their own answer.
    std::vector<std::thread> senders;
    std::atomic<int> right{0};
    for (int s = 0; s < 4; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < 50; ++i) {
                // The questions differ between threads, 0 to 49 for the first and 100 to 149 for
                // the second, so an answer given to the wrong sender can't match. 4 * 50 right
                // answers make 200.
                if (SendMessage(owner.hwnd, kAsk, s * 100 + i, 0) == (s * 100 + i) * 2) ++right;
            }
        });
    }
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(right.load(), 200);
    // Dispatching another thread's window message runs it on the owner thread.
    MSG msg{owner.hwnd, kPing, 0, 0, 0, {0, 0}};
    EXPECT_EQ(static_cast<DWORD>(DispatchMessage(&msg)), owner.id.load());
    owner.Quit();
    // Quit has joined the thread, so the window is already destroyed and the send returns 0
    // instead of waiting.
    EXPECT_EQ(SendMessage(owner.hwnd, kPing, 0, 0), 0);
}

// Two windows on two threads whose procedures send to each other.
std::atomic<HWND> g_peer_of_a{0};
std::atomic<HWND> g_peer_of_b{0};
LRESULT CrossProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kAsk) {
        // wParam counts down; each hop asks the other window.
        if (wParam == 0) return 1;
        // The two variables hold the two windows themselves. Whichever one equals hwnd, the other
        // is asked.
        HWND peer = g_peer_of_a == hwnd ? g_peer_of_b.load() : g_peer_of_a.load();
        // Adds one per hop: starting with wParam 9 there are nine forwarding calls and a last one
        // that returns 1, so the first sender gets 10.
        return 1 + SendMessage(peer, kAsk, wParam - 1, 0);
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(Windows, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    WNDCLASS wc{};
    wc.lpfnWndProc = CrossProc;
    wc.lpszClassName = "HostCross";
    static bool registered = RegisterClass(&wc) != 0;
    ASSERT_TRUE(registered);
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> a{0}, b{0};
    std::atomic<LRESULT> from_a{0}, from_b{0};
    // Runs on each of the two threads: makes its window, waits until the other exists and both are
    // published, then sends into the other while the other does the same. Each thread must
    // therefore serve incoming sends while it waits for its own answer.
    auto run = [&](std::atomic<HWND>& mine, std::atomic<HWND>& theirs,
                   std::atomic<LRESULT>& result) {
        mine = CreateWindow("HostCross", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        while (theirs == 0)
            std::this_thread::yield();
        WaitForSingleObject(ready, INFINITE);
        result = SendMessage(theirs, kAsk, 9, 0);
        // Keep serving the other side until both are done.
        while (MsgWaitForMultipleObjects(1, &finished, FALSE, INFINITE, QS_ALLINPUT) !=
               WAIT_OBJECT_0) {
            // The side that finishes first still has to answer hops of the other side's chain. If
            // it stopped serving messages here, the other SendMessage would not return.
            MSG msg;
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
        }
        DestroyWindow(mine);
    };
    std::thread ta([&] { run(a, b, from_a); });
    std::thread tb([&] { run(b, a, from_b); });
    while (a == 0 || b == 0)
        std::this_thread::yield();
    // Stored before ready is set, so no procedure sees an empty peer when the first kAsk arrives.
    g_peer_of_a = a.load();
    g_peer_of_b = b.load();
    SetEvent(ready);
    // 0 serves as "not finished", which works because a complete chain returns 10.
    while (from_a == 0 || from_b == 0)
        std::this_thread::yield();
    SetEvent(finished);
    ta.join();
    tb.join();
    EXPECT_EQ(from_a.load(), 10);
    EXPECT_EQ(from_b.load(), 10);
    CloseHandle(ready);
    CloseHandle(finished);
}

// Registers class `name` with `proc` unless a test ran before registered it.
bool EnsureClass(const char* name, WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    // An existing class of that name counts as success without a look at its procedure, so one
    // name must go with one procedure throughout.
    return RegisterClass(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A procedure that ends its thread while serving a message sent from
// another thread: the sender gets 0 instead of waiting for ever.
constexpr UINT kEndThread = WM_APP + 4;
LRESULT EndingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // ExitThread does not return, so the message gets no answer from this procedure. wParam
    // becomes the thread's exit code.
    if (msg == kEndThread) ExitThread(static_cast<DWORD>(wParam));
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Publishes its window through param, for which the test waits, and then serves messages. It
// returns 1 only if the loop ends normally, so the exit code 7 expected by the test shows that the
// thread ended inside the procedure.
DWORD EndingThreadMain(void* param) {
    auto* out = static_cast<std::atomic<HWND>*>(param);
    *out = CreateWindow("HostEnding", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    return 1;
}

TEST(Windows, SenderIsAnsweredWhenTheServingThreadEndsInTheProcedure) {
    ASSERT_TRUE(EnsureClass("HostEnding", EndingProc));
    std::atomic<HWND> hwnd{0};
    HANDLE thread = CreateThread(nullptr, 0, EndingThreadMain, &hwnd, 0, nullptr);
    ASSERT_NE(thread, 0u);
    while (hwnd == 0)
        std::this_thread::yield();
    EXPECT_EQ(SendMessage(hwnd, kEndThread, 7, 0), 0);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    // The thread had no chance to destroy its window; the window must go with the thread.
    EXPECT_FALSE(IsWindow(hwnd));
    CloseHandle(thread);
}

// A thread that ends while it waits in SendMessage (inside a procedure it
// serves meanwhile) leaves its message behind; the thread that serves that
// message later must not touch the ended thread's record.
constexpr UINT kRelay = WM_APP + 5;
std::atomic<HWND> g_ending_window{0};
std::thread* g_ending_thread = nullptr;
// Runs on the test's own thread while the sender waits for kRelay. Sending kEndThread to the
// sender's window makes that waiting thread serve it and end inside its SendMessage. After the
// join, the answer 5 belongs to a message whose sender no longer exists.
LRESULT RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kRelay) {
        // Ends the sender's thread while it waits for this very answer.
        EXPECT_EQ(SendMessage(g_ending_window, kEndThread, 9, 0), 0);
        g_ending_thread->join();  // its storage is gone now
        // Ends the test's message loop, which otherwise has nothing to stop it.
        PostQuitMessage(0);
        return 5;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(Windows, AnswerToASenderWhoseThreadEndedWhileWaitingGoesNowhere) {
    ASSERT_TRUE(EnsureClass("HostEnding", EndingProc));
    ASSERT_TRUE(EnsureClass("HostRelay", RelayProc));
    const HWND relay = CreateWindow("HostRelay", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
    ASSERT_NE(relay, 0u);
    g_ending_window = 0;
    std::thread sender([relay] {
        // Created on this thread, so that kEndThread runs here while the send below is waiting.
        // The line after that send is reached only if the thread survived it.
        g_ending_window = CreateWindow("HostEnding", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        SendMessage(relay, kRelay, 0, 0);
        ADD_FAILURE() << "the thread did not end";
    });
    // Set in time although the thread is already running: RelayProc belongs to a window of this
    // thread and can't run before the GetMessage loop below.
    g_ending_thread = &sender;
    while (g_ending_window == 0)
        std::this_thread::yield();
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    EXPECT_FALSE(IsWindow(g_ending_window));
    EXPECT_TRUE(DestroyWindow(relay));
}

TEST(Windows, PostsReachTheOwnerThreadFromAnyThread) {
    std::vector<UINT> got;
    RegisterOnce();
    HWND hwnd = MakeWindow();
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i) {
        // Posting does not wait for the owner, so these threads can finish and be joined before a
        // single message is taken. Their order is not fixed, hence only the count is checked.
        posters.emplace_back([&, i] { EXPECT_TRUE(PostMessage(hwnd, kPing, i, 0)); });
    }
    for (auto& t : posters)
        t.join();
    MSG msg;
    int count = 0;
    while (PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE)) {
        EXPECT_EQ(msg.hwnd, hwnd);
        EXPECT_EQ(msg.message, kPing);
        ++count;
    }
    EXPECT_EQ(count, 3);
    DestroyWindow(hwnd);
}

TEST(Windows, OnlyTheOwnerThreadDestroysAndAnEndedThreadsWindowsGo) {
    WindowThread owner;
    EXPECT_FALSE(DestroyWindow(owner.hwnd));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(owner.hwnd));
    HWND left_behind = 0;
    // Ends its thread without destroying the window. The handle must then be dead for IsWindow and
    // for posts alike.
    std::thread([&] {
        left_behind = MakeWindow();
        EXPECT_TRUE(IsWindow(left_behind));
    }).join();
    EXPECT_FALSE(IsWindow(left_behind));
    EXPECT_FALSE(PostMessage(left_behind, kPing, 0, 0));
}

std::atomic<int> g_window_ticks{0};
LRESULT TimerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        EXPECT_EQ(wParam, 17u);
        // Stops the timer from inside its own message at the third tick. The test then waits 30
        // ms, many times the 1 ms period, to see that none follows.
        if (++g_window_ticks == 3) KillTimer(hwnd, 17);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(Windows, WindowTimersReachTheProcedureAndDieWithTheWindow) {
    WNDCLASS wc{};
    wc.lpfnWndProc = TimerWindowProc;
    wc.lpszClassName = "HostTimerWindow";
    ASSERT_NE(RegisterClass(&wc), 0);
    // A thread of its own gives the test a message queue that holds nothing from earlier tests.
    std::thread([] {
        HWND hwnd = CreateWindow("HostTimerWindow", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        EXPECT_EQ(SetTimer(hwnd, 17, 1, nullptr), 17u);
        MSG msg;
        while (g_window_ticks < 3 && GetMessage(&msg, 0, 0, 0) > 0)
            DispatchMessage(&msg);
        EXPECT_EQ(g_window_ticks.load(), 3);
        // Killed by the procedure: no further tick comes.
        EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_TIMER), WAIT_TIMEOUT);
        EXPECT_EQ(SetTimer(hwnd, 18, 1, nullptr), 18u);
        // A timer can't be set on a window from a thread that doesn't own it.
        std::thread([&] { EXPECT_EQ(SetTimer(hwnd, 19, 1, nullptr), 0u); }).join();
        DestroyWindow(hwnd);
        // Destroying the window removed timer 18, so there is nothing left to stop.
        EXPECT_FALSE(KillTimer(hwnd, 18));  // went with the window
        EXPECT_EQ(SetTimer(hwnd, 20, 1, nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }).join();
}

std::vector<HWND> g_foreign_posts;
BOOL ForeignPost(HWND hwnd, UINT, WPARAM, LPARAM) {
    g_foreign_posts.push_back(hwnd);
    return TRUE;
}
BOOL ForeignIsWindow(HWND hwnd) {
    return (hwnd >> 22) == 3 ? TRUE : FALSE;
}

TEST(Windows, OtherProcessesWindowsGoThroughTheHooks) {
    // Masked to the 22 bits a handle has for the process id. One more than our own id, so it is
    // sure to differ from it.
    DWORD other_pid = (static_cast<DWORD>(getpid()) + 1) & 0x3FFFFF;
    HWND foreign = host::MakeWindowHandle(other_pid, 3);
    SetLastError(0);
    EXPECT_FALSE(PostMessage(foreign, kPing, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(IsWindow(foreign));
    EXPECT_EQ(SendMessage(foreign, kPing, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // The first two hooks serve posts and IsWindow; the third is left empty, so sending to the
    // foreign window still returns 0.
    host::SetForeignWindowHooks({ForeignPost, ForeignIsWindow, nullptr});
    EXPECT_TRUE(PostMessage(foreign, kPing, 0, 0));
    EXPECT_EQ(g_foreign_posts, std::vector<HWND>{foreign});
    EXPECT_TRUE(IsWindow(foreign));
    EXPECT_FALSE(IsWindow(host::MakeWindowHandle(other_pid, 4)));
    EXPECT_EQ(SendMessage(foreign, kPing, 0, 0), 0);  // no send hook
    // Malformed handles are never taken for another process's windows.
    for (HWND bad : {HWND{0xFFFF}, HWND{0x80000000u} | foreign, HWND{0xFFFFFFFFu}}) {
        EXPECT_FALSE(PostMessage(bad, kPing, 0, 0)) << bad;
        EXPECT_FALSE(IsWindow(bad)) << bad;
    }
    EXPECT_EQ(g_foreign_posts.size(), 1u);
    // The hooks are shared by the whole process, so they are cleared for later tests; the foreign
    // handle is then unknown again.
    host::SetForeignWindowHooks({});
    EXPECT_FALSE(IsWindow(foreign));
}

}  // namespace
