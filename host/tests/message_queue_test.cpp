// Per-thread message queues and timers, on real threads.
#include "host/kernel/message_queue.h"
#include "host/display/windows.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/timers.h"
#include "host/kernel/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Two different numbers, so that a filter on one passes over the other. Both lie well above
// WM_USER + 10, the top of the range that must come up empty in PeekHonoursRangesAndNoRemove.
constexpr UINT kWork = WM_APP + 7;
constexpr UINT kOther = WM_APP + 9;

// A thread that makes its queue, then signals `ready` and runs `body`.
struct QueueThread {
    // Manual reset: once set it stays set, whether the constructor starts waiting before or after
    // the signal.
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Stored before `ready` is signalled, so it is valid as soon as the constructor returns.
    std::atomic<DWORD> id{0};
    std::thread thread;

    template <class F>
    explicit QueueThread(F body) {
        // Started in the constructor's body, when `ready` and `id` already exist. The thread keeps
        // `this`, so the object must stay where it is until the join. `body` is copied, but
        // whatever it captures by reference must outlive the thread.
        thread = std::thread([this, body] {
            MSG msg;
            PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);  // makes the queue
            id = GetCurrentThreadId();
            SetEvent(ready);
            body();
        });
        // Posting to a thread without a queue fails, so the constructor returns only when the
        // queue is there and callers can post at once.
        WaitForSingleObject(ready, INFINITE);
    }
    ~QueueThread() {
        // A test may have joined already, to read results the thread wrote. The handle is closed
        // after the join because the thread uses it.
        if (thread.joinable()) thread.join();
        CloseHandle(ready);
    }
};

// Four senders post 500 messages each to one receiver, with the sender's number in wParam and its
// running count in lParam. Posts of different senders may interleave freely, so the order is
// checked separately for each sender.
TEST(MessageQueue, PostsArriveInOrderPerSender) {
    constexpr int kSenders = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<LPARAM>> seen(kSenders);
    QueueThread receiver([&] {
        MSG msg;
        int got = 0;
        // Ends by count, after 4 * 500 = 2000 messages, so no WM_QUIT is needed. A lost post would
        // leave the receiver blocked here.
        while (got < kSenders * kEach && GetMessage(&msg, 0, 0, 0) > 0) {
            ASSERT_EQ(msg.message, kWork);
            seen[msg.wParam].push_back(msg.lParam);
            ++got;
        }
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                ASSERT_TRUE(PostThreadMessage(receiver.id, kWork, s, i));
            }
        });
    }
    for (auto& t : senders)
        t.join();
    // The receiver fills `seen` without a lock, so it may be read only after this join.
    receiver.thread.join();
    for (int s = 0; s < kSenders; ++s) {
        ASSERT_EQ(seen[s].size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(seen[s][i], i);
    }
}

TEST(MessageQueue, PostToAThreadWithoutAQueueFailsUntilItHasOne) {
    // `go` holds the thread back before its first message call, so the first post below is sure to
    // find no queue; `has_queue` then reports that the queue exists. Without both events the
    // result would depend on timing.
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE has_queue = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE handles[2] = {go, has_queue};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* h = static_cast<HANDLE*>(p);
            WaitForSingleObject(h[0], INFINITE);
            MSG msg;
            PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
            SetEvent(h[1]);
            // Blocks until the post of 77 arrives; its wParam becomes the exit code, which proves
            // to the test that the message got through.
            GetMessage(&msg, 0, 0, 0);
            return static_cast<DWORD>(msg.wParam);
        },
        handles, 0, &id);
    ASSERT_NE(t, 0u);
    // Cleared so that the error read next can only come from the failed post.
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessage(id, kWork, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    // An id that belongs to no thread gives the same error as a thread without a queue.
    EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0, kWork, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    SetEvent(go);
    WaitForSingleObject(has_queue, INFINITE);
    EXPECT_TRUE(PostThreadMessage(id, kWork, 77, 0));
    // The wait makes the exit code final and guarantees that the last post below meets a thread
    // that has ended.
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 77u);
    // Once the thread has ended its queue is gone.
    EXPECT_FALSE(PostThreadMessage(id, kWork, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    CloseHandle(t);
    CloseHandle(go);
    CloseHandle(has_queue);
}

TEST(MessageQueue, QuitEndsGetMessageAfterTheMessagesPostedBeforeIt) {
    std::vector<UINT> got;
    int result = 99;
    // A separate thread starts with an empty queue and keeps the quit away from the thread that
    // runs the other tests.
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            PostMessage(0, kWork + i, 0, 0);
        PostQuitMessage(5);
        MSG msg;
        int r;
        while ((r = GetMessage(&msg, 0, 0, 0)) > 0)
            got.push_back(msg.message);
        // GetMessage returns 0 for WM_QUIT but still fills in `msg`, with the exit code in wParam.
        // `result` starts at 99, so the 0 checked below must have come from here.
        result = r;
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 5u);
        // The quit is taken once.
        EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(got, (std::vector<UINT>{kWork, kWork + 1, kWork + 2}));
}

TEST(MessageQueue, PeekHonoursRangesAndNoRemove) {
    // A post to window 0 goes to the calling thread's own queue, so this thread is both sender and
    // receiver. The wParams 1, 2 and 3 mark the order of posting; taking 2 through a filter must
    // leave 1 and 3 in order.
    std::thread([] {
        PostMessage(0, kWork, 1, 0);
        PostMessage(0, kOther, 2, 0);
        PostMessage(0, kWork, 3, 0);
        MSG msg;
        // Only the range asked for, oldest first, left in place with PM_NOREMOVE.
        ASSERT_TRUE(PeekMessage(&msg, 0, kOther, kOther, PM_NOREMOVE));
        EXPECT_EQ(msg.wParam, 2u);
        ASSERT_TRUE(PeekMessage(&msg, 0, kOther, kOther, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 2u);
        EXPECT_FALSE(PeekMessage(&msg, 0, kOther, kOther, PM_REMOVE));
        EXPECT_FALSE(PeekMessage(&msg, 0, WM_USER, WM_USER + 10, PM_REMOVE));
        // Looks only at messages without a window. The zero range lets any number through, so the
        // oldest one left, 1, is taken.
        ASSERT_TRUE(PeekMessage(&msg, kThreadMessagesOnly, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 1u);
        ASSERT_TRUE(GetMessage(&msg, 0, kWork, kWork));
        EXPECT_EQ(msg.wParam, 3u);
        EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        // A filter naming a window that does not exist is an error.
        EXPECT_EQ(GetMessage(&msg, 0x12345, 0, 0), -1);
        // Failure is -1, which is not zero, so a loop has to test for > 0 to stop on errors as
        // well as on WM_QUIT.
        EXPECT_EQ(GetMessage(nullptr, 0, 0, 0), -1);
    }).join();
}

TEST(MessageQueue, MsgWaitWakesOnAPostAndOnAnEvent) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE posted_seen = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> first{0}, second{0};
    QueueThread waiter([&] {
        // With one handle, WAIT_OBJECT_0 stands for the event and WAIT_OBJECT_0 + 1, one past the
        // handles, for message input.
        first = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
        MSG msg;
        // Taking the message leaves the queue empty, so only the event can end the second wait.
        EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, kWork);
        SetEvent(posted_seen);
        second = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
    });
    PostThreadMessage(waiter.id, kWork, 0, 0);
    // The event is set only after the first wait has returned; set earlier, it could end that wait
    // in place of the post.
    WaitForSingleObject(posted_seen, INFINITE);
    SetEvent(event);
    waiter.thread.join();
    EXPECT_EQ(first.load(), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(second.load(), WAIT_OBJECT_0);
    CloseHandle(event);
    CloseHandle(posted_seen);
}

TEST(MessageQueue, MsgWaitCountsOnlyInputThatArrivedSinceTheLastLook) {
    std::thread([] {
        PostMessage(0, kWork, 0, 0);
        // A timeout of 0 turns the wait into a poll. With no handles, input is reported as
        // WAIT_OBJECT_0 + 0.
        EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
        // Not of the kinds asked for.
        EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_KEY), WAIT_TIMEOUT);
        MSG msg;
        EXPECT_FALSE(PeekMessage(&msg, 0, kOther, kOther, PM_REMOVE));  // a look that took nothing
        // The message still waits, but it is no longer new.
        EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
        // Being no longer new affects only the waits: the message can still be taken.
        EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    }).join();
}

TEST(MessageQueue, WaitMessageReturnsOnANewPost) {
    std::atomic<bool> woke{false};
    QueueThread waiter([&] {
        EXPECT_TRUE(WaitMessage());
        woke = true;
        MSG msg;
        EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, kWork);
    });
    // It does not matter whether the post comes before or after the call to WaitMessage: the
    // thread's only earlier look was the one that made its queue, so the message counts as new
    // either way.
    EXPECT_TRUE(PostThreadMessage(waiter.id, kWork, 0, 0));
    waiter.thread.join();
    EXPECT_TRUE(woke);
}

std::atomic<int> g_proc_ticks{0};
// Runs inside DispatchMessage on the thread that set the timer. A timer without a window passes 0
// as `hwnd`.
void CountingTimerProc(HWND hwnd, UINT msg, UINT_PTR, DWORD) {
    EXPECT_EQ(hwnd, 0u);
    EXPECT_EQ(msg, WM_TIMER);
    ++g_proc_ticks;
}

TEST(Timers, ThreadTimerFiresThroughDispatchRepeatsAndStops) {
    std::thread([] {
        g_proc_ticks = 0;
        // No window and an id of 0: the timer is known by the returned id, which its messages
        // carry in wParam and KillTimer needs.
        UINT_PTR id = SetTimer(0, 0, 2, CountingTimerProc);
        ASSERT_NE(id, 0u);
        MSG msg;
        // Receiving a tick does not count it; the count rises only when DispatchMessage calls the
        // procedure, so three rounds are needed.
        while (g_proc_ticks < 3) {
            ASSERT_GT(GetMessage(&msg, 0, 0, 0), 0);
            ASSERT_EQ(msg.message, WM_TIMER);
            EXPECT_EQ(msg.wParam, id);
            DispatchMessage(&msg);
        }
        EXPECT_TRUE(KillTimer(0, id));
        EXPECT_FALSE(KillTimer(0, id));
        // A message made up before the kill no longer reaches the procedure.
        MSG stale{0, WM_TIMER, id, reinterpret_cast<LPARAM>(&CountingTimerProc), 0, {0, 0}};
        DispatchMessage(&stale);
        EXPECT_EQ(g_proc_ticks.load(), 3);
        // Nothing more comes: no tick within 25 periods, and none waiting after.
        EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_TIMER), WAIT_TIMEOUT);
        EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) << msg.message;
    }).join();
}

TEST(Timers, PostedMessagesGoFirstAndTicksDoNotPileUp) {
    std::thread([] {
        // A long period, so that a loaded machine pausing between the last two
        // looks below cannot make the next tick due already.
        UINT_PTR id = SetTimer(0, 0, 1000, nullptr);
        ASSERT_NE(id, 0u);
        // Periods end at about 1000, 2000 and 3000 ms, and the next near 4000, which leaves some
        // 900 ms for the looks that follow.
        Sleep(3100);  // several periods pass while nobody looks
        PostMessage(0, kWork, 1, 0);
        PostMessage(0, kWork, 2, 0);
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, kWork);
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, kWork);
        // The tick is older than both posts yet comes after them. Looking with PM_NOREMOVE must
        // not use it up: the next call still finds it.
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, WM_TIMER);
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.wParam, id);
        // One tick for all the periods missed.
        EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        KillTimer(0, id);
    }).join();
}

TEST(Timers, AreDeliveredOnlyToTheThreadThatSetThem) {
    // Manual reset, so the other thread sees it even if it is busy with messages when the event is
    // set.
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> other_timer_messages{0};
    QueueThread other([&] {
        MSG msg;
        while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            // Empties the queue before waiting again, because messages already looked at would not
            // wake the next wait.
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER) ++other_timer_messages;
            }
        }
    });
    std::thread([&] {
        UINT_PTR id = SetTimer(0, 0, 1, nullptr);
        MSG msg;
        for (int i = 0; i < 5; ++i) {
            ASSERT_GT(GetMessage(&msg, 0, 0, 0), 0);
            EXPECT_EQ(msg.wParam, id);
        }
        // Another thread cannot kill it.
        std::thread([&] { EXPECT_FALSE(KillTimer(0, id)); }).join();
        KillTimer(0, id);
    }).join();
    // Set after the five ticks and the kill, so the other thread was listening all the while and a
    // stray tick would have been counted.
    SetEvent(done);
    other.thread.join();
    EXPECT_EQ(other_timer_messages.load(), 0);
    CloseHandle(done);
}

TEST(Timers, MsgWaitWakesForATimer) {
    std::thread([] {
        UINT_PTR id = SetTimer(0, 0, 5, nullptr);
        EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER), WAIT_OBJECT_0);
        MSG msg;
        // The wait only reports that a tick is due; this call delivers it as a message.
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_TIMER);
        KillTimer(0, id);
    }).join();
}

// Messages as (number, wParam), in the order posted or received.
using Messages = std::vector<std::pair<UINT, WPARAM>>;

// What the keyboard test window's procedure received, per thread.
thread_local Messages* t_typed = nullptr;

// Records nothing while `t_typed` is null, which is so during the creation and destruction of the
// window. The pointer is per thread, so each loop writes only to its own list.
LRESULT TypedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (t_typed != nullptr && (msg == WM_CHAR || msg == WM_SYSCHAR || msg == kWork))
        t_typed->emplace_back(msg, wParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Posts `posts` to a window of a fresh thread (fresh key state), runs them
// through GetMessage, TranslateMessage and DispatchMessage, and returns the
// character messages and kWork that the window's procedure received.
Messages TypeThroughALoop(const Messages& posts) {
    // Registers the class once for the whole process, since registering the same name again would
    // fail; later calls reuse the stored result.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = TypedProc;
        wc.lpszClassName = "HostKeyboardWindow";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    constexpr LPARAM kKeyData = 0x001E0001;  // scan code and repeat count, passed on as they are
    Messages typed;
    std::thread([&] {
        const HWND hwnd = CreateWindow("HostKeyboardWindow", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        ASSERT_NE(hwnd, 0u);
        t_typed = &typed;
        for (const auto& [message, wParam] : posts)
            ASSERT_TRUE(PostMessage(hwnd, message, wParam, kKeyData));
        // Marks the end of the input. Characters go ahead of messages that already wait, so even
        // the character of the last key is dispatched before the loop meets this one.
        ASSERT_TRUE(PostMessage(hwnd, kOther, 0, 0));
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0) > 0 && msg.message != kOther) {
            const bool key = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP ||
                             msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP;
            // True for each key message, even one that types nothing, such as Shift or a key-up;
            // false for the others, including the characters made here.
            EXPECT_EQ(TranslateMessage(&msg), key ? TRUE : FALSE) << msg.message;
            if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
                // A character takes over the window and lParam of the key it came from.
                EXPECT_EQ(msg.hwnd, hwnd);
                EXPECT_EQ(msg.lParam, kKeyData);
            }
            DispatchMessage(&msg);
        }
        // `typed` belongs to the caller, so the pointer is dropped before the thread ends.
        t_typed = nullptr;
        DestroyWindow(hwnd);
    }).join();
    return typed;
}

TEST(Keyboard, TranslateMessageTypesTheCharacterOfEachKey) {
    constexpr UINT D = WM_KEYDOWN, U = WM_KEYUP, SD = WM_SYSKEYDOWN, SU = WM_SYSKEYUP;
    constexpr UINT C = WM_CHAR, SC = WM_SYSCHAR;
    struct Case {
        const char* name;
        Messages posts;
        Messages typed;
    };
    // Caps Lock, traced: the first press turns it on, so Q types 'Q', and with Shift held W types
    // 'w'. The next two key-downs have no key-up between them and count as one press, which turns
    // it off, so E types 'e'. With Control, C types 3, its place in the alphabet, while '1' types
    // nothing. In the last case 'a' overtakes kWork, which was already waiting when the key was
    // translated.
    const Case cases[] = {
        {"letters are lower case", {{D, 'A'}, {U, 'A'}, {D, 'Z'}, {U, 'Z'}}, {{C, 'a'}, {C, 'z'}}},
        {"shift while held",
         {{D, VK_SHIFT}, {D, 'A'}, {D, '1'}, {D, '0'}, {U, VK_SHIFT}, {D, 'B'}, {D, '1'}},
         {{C, 'A'}, {C, '!'}, {C, ')'}, {C, 'b'}, {C, '1'}}},
        {"digits, space and the control keys",
         {{D, '0'},
          {D, '9'},
          {D, VK_SPACE},
          {D, VK_RETURN},
          {D, VK_BACK},
          {D, VK_TAB},
          {D, VK_ESCAPE}},
         {{C, '0'}, {C, '9'}, {C, ' '}, {C, '\r'}, {C, 8}, {C, '\t'}, {C, 27}}},
        {"caps lock flips per press, not per repeat",
         {{D, VK_CAPITAL},
          {U, VK_CAPITAL},
          {D, 'Q'},
          {D, VK_SHIFT},
          {D, 'W'},
          {U, VK_SHIFT},
          {D, VK_CAPITAL},
          {D, VK_CAPITAL},
          {U, VK_CAPITAL},
          {D, 'E'}},
         {{C, 'Q'}, {C, 'w'}, {C, 'e'}}},
        {"keys that type nothing",
         {{D, VK_SHIFT}, {U, VK_SHIFT}, {D, VK_F1}, {U, VK_F1}, {D, VK_CONTROL}, {D, VK_TAB}},
         {}},
        {"with alt: system characters",
         {{SD, VK_MENU}, {SD, 'F'}, {SU, 'F'}, {SD, '7'}, {SU, VK_MENU}, {D, 'F'}},
         {{SC, 'f'}, {SC, '7'}, {C, 'f'}}},
        {"with control",
         {{D, VK_CONTROL},
          {D, 'C'},
          {D, VK_BACK},
          {D, VK_RETURN},
          {D, '1'},
          {U, VK_CONTROL},
          {D, 'C'}},
         {{C, 3}, {C, 0x7F}, {C, '\n'}, {C, 'c'}}},
        {"the character comes before what already waits",
         {{D, 'A'}, {kWork, 5}, {D, 'B'}},
         {{C, 'a'}, {kWork, 5}, {C, 'b'}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypeThroughALoop(c.posts), c.typed) << c.name;
}

TEST(Keyboard, KeyStateFollowsTheKeyMessagesTheThreadTakes) {
    std::thread([] {
        MSG msg;
        ASSERT_TRUE(PostMessage(0, WM_KEYDOWN, VK_SHIFT, 0));
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
        // GetKeyState is negative while a key is down; bit 0 is the toggle, flipped by each press.
        EXPECT_GE(GetKeyState(VK_SHIFT), 0);  // seen but not taken
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_LT(GetKeyState(VK_SHIFT), 0);
        std::thread([] { EXPECT_GE(GetKeyState(VK_SHIFT), 0); }).join();  // per thread

        // A thread message's character goes to the thread, and is not itself translated.
        ASSERT_TRUE(PostMessage(0, WM_KEYDOWN, 'X', 7));
        ASSERT_GT(GetMessage(&msg, 0, 0, 0), 0);
        EXPECT_TRUE(TranslateMessage(&msg));
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, 0u);
        EXPECT_EQ(msg.message, WM_CHAR);
        // Shift is still down from the message taken above, so the letter is upper case.
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>('X'));
        EXPECT_EQ(msg.lParam, 7);
        EXPECT_FALSE(TranslateMessage(&msg));
        EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));

        ASSERT_TRUE(PostMessage(0, WM_KEYUP, VK_SHIFT, 0));
        ASSERT_TRUE(PostMessage(0, WM_KEYDOWN, VK_CAPITAL, 0));
        ASSERT_TRUE(PostMessage(0, WM_KEYUP, VK_CAPITAL, 0));
        // The state changes only as messages are taken, so all three must be read before the
        // checks.
        for (int i = 0; i < 3; ++i)
            ASSERT_GT(GetMessage(&msg, 0, 0, 0), 0);
        EXPECT_EQ(GetKeyState(VK_SHIFT), 1);    // up; its one press flipped the toggle
        EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);  // up, toggled on
        ASSERT_TRUE(PostMessage(0, WM_KEYDOWN, VK_CAPITAL, 0));
        ASSERT_GT(GetMessage(&msg, 0, 0, 0), 0);
        // As a SHORT this is -128: negative for down, with bit 0 clear because the second press
        // flipped the toggle back.
        EXPECT_EQ(GetKeyState(VK_CAPITAL), static_cast<SHORT>(0xFF80));  // down, toggled off

        // Key codes run from 0 to 255; just outside, on either side, the state reads as 0.
        EXPECT_EQ(GetKeyState(-1), 0);
        EXPECT_EQ(GetKeyState(256), 0);
        EXPECT_FALSE(TranslateMessage(nullptr));
    }).join();
}

}  // namespace
