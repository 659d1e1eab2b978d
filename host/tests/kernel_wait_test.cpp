// Handles, events, mutexes, semaphores and the wait functions, on real threads.
#include "host/draw/gdi_objects.h"
#include "host/kernel/kernel_hooks.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits until `done` holds, yielding; the checks themselves never depend on time.
template <class F>
void SpinUntil(F done) {
    // There is no time limit, so a wake-up that never comes shows as a hung test.
    while (!done())
        std::this_thread::yield();
}

TEST(Handles, StaleWrongKindAndForeignHandlesFailCleanly) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, 0u);
    HANDLE sem = CreateSemaphore(nullptr, 1, 1, nullptr);
    ASSERT_NE(sem, 0u);

    // Clearing the code first proves that the refused call below set it.
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));  // wrong kind
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(sem));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    ASSERT_TRUE(CloseHandle(event));
    // The closed handle stays dead even after its slot is reused.
    std::vector<HANDLE> more;
    // Fifty new events make it likely that the closed event's slot is taken again, so that the old
    // value is tried against a live object.
    for (int i = 0; i < 50; ++i)
        more.push_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    for (HANDLE bad : {event, HANDLE{0}, INVALID_HANDLE_VALUE, HANDLE{0x12345678}, HANDLE{1}}) {
        // A made-up value could happen to equal one of the new handles, and the checks below would
        // then act on a live event.
        if (std::find(more.begin(), more.end(), bad) != more.end()) continue;
        SetLastError(0);
        EXPECT_FALSE(SetEvent(bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CloseHandle(bad)) << bad;
    }
    for (HANDLE h : more)
        EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(CloseHandle(sem));
    EXPECT_FALSE(CloseHandle(sem));
}

TEST(Handles, KernelAndDrawingHandlesNeverNameEachOther) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, 0u);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    ASSERT_NE(pen, 0u);
    SetLastError(0);
    // Each side is given the other's handle, both for use and for destruction. The refused
    // CloseHandle and DeleteObject calls must leave their targets alive, which the checks after
    // them confirm.
    EXPECT_FALSE(SetEvent(pen));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(pen, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(pen));
    EXPECT_FALSE(DeleteObject(event));
    EXPECT_EQ(GetObjectType(event), 0u);
    // Both are untouched.
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(DeleteObject(pen));
}

TEST(Events, AutomaticResetReleasesExactlyOneWaiterPerSet) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    constexpr int kWaiters = 6;
    std::atomic<int> woken{0};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            ++started;
            EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
            ++woken;
        });
    }
    // A counted thread may not have reached its wait yet. That does no harm, since an
    // automatic-reset event stays set until a wait takes it.
    SpinUntil([&] { return started == kWaiters; });
    for (int set = 1; set <= kWaiters; ++set) {
        // The next set has to wait until the last one was taken. Setting an event that is already
        // set has no further effect, so two quick sets could release one waiter and leave another
        // asleep for good.
        ASSERT_TRUE(SetEvent(event));
        SpinUntil([&] { return woken == set; });
        // The set was consumed by that one waiter: the event is clear again.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_EQ(woken.load(), set);
    }
    for (auto& t : threads)
        t.join();
    CloseHandle(event);
}

TEST(Events, ManualResetReleasesAllWaitersAndStaysSet) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i) {
        threads.emplace_back([&] {
            EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
            ++woken;
        });
    }
    // No need to wait for the threads to start: a manual-reset event stays set, so a thread that
    // arrives late passes as well.
    SetEvent(event);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken.load(), 5);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Events, NamesAreUniqueWithinTheProcess) {
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "kernel-test-name");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // These arguments ask for an automatic-reset event that starts set, the opposite of the first
    // create on both counts, so the waits below can tell whose arguments took effect.
    HANDLE b = CreateEvent(nullptr, FALSE, TRUE, "kernel-test-name");
    ASSERT_NE(b, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(a, b);
    // Same object: the second create's arguments were ignored.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);

    HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, "kernel-test-name");
    EXPECT_NE(opened, 0u);
    // Names are shared by all kinds of object tried here: a mutex cannot take the name of a live
    // event, and the failure is reported as an invalid handle, not as an existing name.
    EXPECT_EQ(CreateMutex(nullptr, FALSE, "kernel-test-name"), 0u);  // another kind's name
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(opened);
    // The name is free again once its last handle closed.
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "kernel-test-name"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The failed open just left ERROR_FILE_NOT_FOUND behind, so the next check also shows that a
    // fresh create resets the code to ERROR_SUCCESS.
    HANDLE again = CreateEvent(nullptr, TRUE, FALSE, "kernel-test-name");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

TEST(Semaphores, CreationLimits) {
    // The rule is a maximum of at least 1 and an initial count from 0 to that maximum. 4/3 breaks
    // it by one, while 3/3 and 0/1 sit just inside.
    struct Case {
        LONG initial, maximum;
        bool ok;
    } cases[] = {{0, 0, false}, {0, -1, false}, {-1, 3, false},       {4, 3, false},
                 {0, 1, true},  {3, 3, true},   {0, 0x7FFFFFFF, true}};
    for (const Case& c : cases) {
        HANDLE h = CreateSemaphore(nullptr, c.initial, c.maximum, nullptr);
        EXPECT_EQ(h != 0, c.ok) << c.initial << "/" << c.maximum;
        if (h == 0) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        } else {
            CloseHandle(h);
        }
    }
}

TEST(Semaphores, ReleasePastTheMaximumFailsAndChangesNothing) {
    HANDLE sem = CreateSemaphore(nullptr, 1, 3, nullptr);
    LONG previous = -5;
    // The count is 1 of 3, so adding 3 would make 4. The release is refused whole, not cut down to
    // the 2 that fit, and the caller's variable keeps its -5.
    EXPECT_FALSE(ReleaseSemaphore(sem, 3, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -5);
    // Adding 2 reaches the maximum exactly, and the count reported is the one before the release.
    // One more is then refused, and draining finds 3.
    EXPECT_TRUE(ReleaseSemaphore(sem, 2, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(sem, 1, nullptr));
    int taken = 0;
    while (WaitForSingleObject(sem, 0) == WAIT_OBJECT_0)
        ++taken;
    EXPECT_EQ(taken, 3);
    CloseHandle(sem);
}

TEST(Semaphores, SlotsHeldNeverExceedTheMaximum) {
    constexpr LONG kMax = 3;
    HANDLE sem = CreateSemaphore(nullptr, kMax, kMax, nullptr);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 300; ++round) {
                ASSERT_EQ(WaitForSingleObject(sem, INFINITE), WAIT_OBJECT_0);
                // Counted only after the wait succeeds, so the number inside cannot exceed the
                // slots really held.
                int now = ++inside;
                int seen = most.load();
                // Raises the recorded peak to this thread's value. A failed exchange reloads the
                // current peak into seen, so the loop ends once the peak is at least as high,
                // whichever thread put it there.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                // This must come before the release. The other way round, a thread taking the
                // freed slot could be counted beside this one and show 4 inside with only 3 slots
                // held.
                --inside;
                ASSERT_TRUE(ReleaseSemaphore(sem, 1, nullptr));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_LE(most.load(), kMax);
    // With all threads done the full count must be back, so draining without blocking yields
    // exactly the maximum.
    int left = 0;
    while (WaitForSingleObject(sem, 0) == WAIT_OBJECT_0)
        ++left;
    EXPECT_EQ(left, kMax);
    CloseHandle(sem);
}

TEST(Semaphores, RacingReleasesNeverPassTheMaximum) {
    constexpr LONG kMax = 5;
    HANDLE sem = CreateSemaphore(nullptr, 0, kMax, nullptr);
    std::atomic<long> accepted{0};
    std::atomic<long> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 2000; ++round) {
                // Threads 0 and 3 take one at a time without blocking, while the other four
                // release two at a time. Steps of two against a maximum of 5 make refusals likely:
                // a release fits at a count of 3 but not at 4.
                if (i % 3 == 0) {
                    if (WaitForSingleObject(sem, 0) == WAIT_OBJECT_0) ++taken;
                    continue;
                }
                LONG before = -1;
                if (ReleaseSemaphore(sem, 2, &before)) {
                    EXPECT_LE(before + 2, kMax);
                    accepted += 2;
                } else {
                    // The last error belongs to the calling thread, so releases failing elsewhere
                    // cannot disturb this check.
                    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // The semaphore started at 0, so what can still be drained is what was released less what was
    // taken: 10 accepted and 7 taken must leave 3.
    long left = 0;
    while (WaitForSingleObject(sem, 0) == WAIT_OBJECT_0)
        ++left;
    EXPECT_LE(left, kMax);
    EXPECT_EQ(left, accepted - taken);  // nothing lost, nothing made up
    CloseHandle(sem);
}

TEST(Mutexes, RecursiveOwnershipAndRelease) {
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
    ASSERT_NE(m, 0u);
    // Created as owned and now taken once more, the mutex needs two releases before another thread
    // can have it.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // again, recursively
    std::atomic<DWORD> other_result{0};
    // Each helper thread is joined at once, so the steps run strictly one after another and the
    // plain checks between them have no race.
    std::thread([&] {
        other_result = WaitForSingleObject(m, 0);
        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
    EXPECT_EQ(other_result.load(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] { other_result = WaitForSingleObject(m, 0); }).join();
    EXPECT_EQ(other_result.load(), WAIT_TIMEOUT);  // still held once
    EXPECT_TRUE(ReleaseMutex(m));
    // The two holds are used up, so a third release fails just as it does for a thread that never
    // held the mutex.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    // Free now; a thread that ends holding it leaves it abandoned.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
    // An abandoned result still hands over ownership, which is why the release after it succeeds.
    // The thread that ended was a plain std::thread, so the host notices the end of threads it did
    // not create.
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(Waits, WaitAllTakesEverythingAtOnce) {
    HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE sem = CreateSemaphore(nullptr, 0, 1, nullptr);
    HANDLE all[] = {a, b, sem};
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(a);
    SetEvent(b);
    // Two of three signalled: a wait-all takes none of them.
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    // This check itself consumes the event, so it has to be set again for the wait that follows.
    // The other event is still set from before.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    SetEvent(a);

    std::atomic<DWORD> result{WAIT_FAILED};
    // The waiter may start before or after the release below. Either way it can return only when
    // all three are signalled together.
    std::thread waiter([&] { result = WaitForMultipleObjects(3, all, TRUE, INFINITE); });
    ReleaseSemaphore(sem, 1, nullptr);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    // One successful wait-all has cleared both events and taken the semaphore's single count.
    for (HANDLE h : all)
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

    // Wait-any reports the lowest signalled index.
    SetEvent(b);
    // Set in the reverse of array order, so the result shows that the index decides and not which
    // was signalled first. Each wait takes one event: index 0, then 1, then nothing.
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
    // A non-zero timeout goes through a wait that really blocks, where the zero ones only poll.
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 20), WAIT_TIMEOUT);

    // The same handle twice is refused for a wait-all.
    HANDLE twice[] = {a, a};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(0, all, FALSE, 0), WAIT_FAILED);
    // The array holds three handles, so the count has to be refused before the entries are read.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, all, FALSE, 0), WAIT_FAILED);
    // One bad handle fails the whole call, even for a wait-any whose first handle is good.
    HANDLE with_bad[] = {a, 0x7777};
    EXPECT_EQ(WaitForMultipleObjects(2, with_bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    for (HANDLE h : all)
        CloseHandle(h);
}

TEST(Waits, LongTimeoutEndsWhenSignalledFromAnotherThread) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([&] { SetEvent(event); });
    // Five minutes is only an upper bound. The wait ends at the signal, and a set that comes
    // before the wait is kept by the event.
    EXPECT_EQ(WaitForSingleObject(event, 300000), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
}

// A kind of waitable object made outside the kernel, as a process object is.
class Latch : public host::KernelObject {
  public:
    Latch() : KernelObject(host::ObjectKind::kOther) {}
    // The thread id is ignored, so the latch looks the same to whichever thread waits. Once open
    // it stays open, as nothing here clears it.
    bool IsSignalledFor(DWORD) const override { return open; }
    // Records the moment so that the test can tell the closing of the last handle from the end of
    // the object, which its own shared_ptr keeps alive.
    bool OnLastHandleClosed() override {
        closed = true;
        return true;
    }
    bool open = false;  // kernel lock
    // Atomic because the test reads it without taking the kernel lock.
    std::atomic<bool> closed{false};
};

TEST(Waits, NewKindsOfObjectsJoinTheOneWaitMechanism) {
    auto latch = std::make_shared<Latch>();
    HANDLE h = host::AddHandle(latch);
    ASSERT_NE(h, 0u);
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[] = {event, h};
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(SetEvent(h));  // not an event
    // The state changes under the kernel lock and the wake-up follows before the lock is dropped,
    // so a waiter cannot check the old state and then miss the wake. The event is never set, so
    // only index 1 can end the wait.
    std::thread watcher([&] {
        auto lock = host::LockKernel();
        latch->open = true;
        host::WakeWaiters(*latch);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    watcher.join();
    EXPECT_FALSE(latch->closed);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(latch->closed);
    CloseHandle(event);
}

// The hooks are free functions with no context argument, so what they see is kept in statics.
// There is no lock, as the test using them makes its calls from one thread.
struct HookLog {
    static inline std::vector<std::string> claims;
    static inline std::vector<std::string> releases;
};

// The name picks the outcome. A name held elsewhere still yields a handle, with
// ERROR_ALREADY_EXISTS. For a refusal the hook sets the last error itself, and the failed create
// passes that code on to its caller.
host::NameClaim ClaimHook(host::ObjectKind, std::string_view name) {
    HookLog::claims.emplace_back(name);
    if (name == "held-elsewhere") return host::NameClaim::kHeldElsewhere;
    if (name == "refused") {
        SetLastError(ERROR_ACCESS_DENIED);
        return host::NameClaim::kFailed;
    }
    return host::NameClaim::kClaimed;
}

void ReleaseHook(host::ObjectKind, std::string_view name) {
    HookLog::releases.emplace_back(name);
}

TEST(NamedObjects, ClaimHookSeesNewNamesAndReleaseHookTheLastClose) {
    host::SetNamedObjectHooks({ClaimHook, ReleaseHook});
    HookLog::claims.clear();
    HookLog::releases.clear();

    HANDLE m1 = CreateMutex(nullptr, TRUE, "claimed-here");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE m2 = CreateMutex(nullptr, FALSE, "claimed-here");  // known locally: no hook call
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE other = CreateEvent(nullptr, TRUE, FALSE, "held-elsewhere");
    EXPECT_NE(other, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, "refused"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(HookLog::claims,
              (std::vector<std::string>{"claimed-here", "held-elsewhere", "refused"}));

    // The second handle still keeps the object and its name alive, so no release may be reported
    // yet.
    CloseHandle(m1);
    EXPECT_TRUE(HookLog::releases.empty());
    // Ownership was taken when the first handle was made, but it belongs to the object, so it can
    // be given up through the second.
    ReleaseMutex(m2);
    CloseHandle(m2);
    CloseHandle(other);  // never claimed here: nothing to release
    EXPECT_EQ(HookLog::releases, (std::vector<std::string>{"claimed-here"}));
    // The hooks are global to the process, so they are removed before other tests create named
    // objects.
    host::SetNamedObjectHooks({});
}

// A claim hook that, like one across processes, sees only claims: a second
// claim of a name before its release would look like another process.
std::mutex g_claim_lock;
// Guarded by the lock above, and never more than 1, since a claim made while one is held is turned
// away.
int g_claims_held = 0;
std::atomic<int> g_double_claims{0};
host::NameClaim CountingClaim(host::ObjectKind, std::string_view) {
    std::lock_guard<std::mutex> lock(g_claim_lock);
    if (g_claims_held > 0) {
        ++g_double_claims;
        return host::NameClaim::kHeldElsewhere;
    }
    ++g_claims_held;
    return host::NameClaim::kClaimed;
}
void CountingRelease(host::ObjectKind, std::string_view) {
    std::lock_guard<std::mutex> lock(g_claim_lock);
    --g_claims_held;
}

// Three threads create and close one name 2000 times each, so a last close often meets a new
// create. The release for the old object must reach the hook before the claim for the new one. A
// claim reported as held elsewhere still gives a handle, so the double-claim counter is what
// exposes a wrong order.
TEST(NamedObjects, ACloseRacingACreateLetsItsClaimGoFirst) {
    host::SetNamedObjectHooks({CountingClaim, CountingRelease});
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([] {
            for (int n = 0; n < 2000; ++n) {
                HANDLE h = CreateEvent(nullptr, TRUE, FALSE, "racing-name");
                ASSERT_NE(h, 0u);
                CloseHandle(h);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    host::SetNamedObjectHooks({});
    EXPECT_EQ(g_double_claims.load(), 0);
    EXPECT_EQ(g_claims_held, 0);
}

// Holds the thread at the gate so that its running state can be examined first. The parameter
// points at a variable of the test, which must outlive the thread. ExitThread does not return, so
// no return statement follows.
DWORD ExitWithCode(void* param) {
    auto* gate = static_cast<HANDLE*>(param);
    WaitForSingleObject(*gate, INFINITE);
    ExitThread(42);
}

unsigned ReturnCode(void*) {
    return 7;
}

TEST(Threads, HandlesAreSignalledAtTheEndAndKeepTheExitCode) {
    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, ExitWithCode, &gate, 0, &id);
    ASSERT_NE(t, 0u);
    EXPECT_GT(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    // An event handle is refused, although it is a valid kernel handle.
    EXPECT_FALSE(GetExitCodeThread(gate, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    unsigned crt_id = 0;
    auto t2 = static_cast<HANDLE>(_beginthreadex(nullptr, 0, ReturnCode, nullptr, 0, &crt_id));
    ASSERT_NE(t2, 0u);
    EXPECT_NE(crt_id, id);
    HANDLE both[] = {t, t2};
    // The first thread was already waited for, but a finished thread stays signalled, so it can be
    // waited for again.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t2, &code));
    EXPECT_EQ(code, 7u);
    // Starting a thread suspended is not supported, and the call reports that by returning 0.
    EXPECT_EQ(CreateThread(nullptr, 0, ExitWithCode, &gate, CREATE_SUSPENDED, nullptr), 0u);
    CloseHandle(t);
    CloseHandle(t2);
    CloseHandle(gate);
}

TEST(Threads, ExitThreadUnwindsTheStack) {
    // Its destructor is the witness: it runs only if ending the thread unwinds the stack frame
    // that holds it.
    struct Flag {
        std::atomic<bool>* set;
        ~Flag() { *set = true; }
    };
    // Static, so that the lambda below can use it without a capture. A lambda with captures would
    // not convert to the plain function pointer a thread start needs.
    static std::atomic<bool> unwound{false};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            Flag flag{&unwound};
            ExitThread(3);
        },
        nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(unwound);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 3u);
    CloseHandle(t);
    // A thread the host did not start ends too.
    std::atomic<bool> after{false};
    // An exception leaving a std::thread's function would end the whole process, so this also
    // shows that ExitThread ends just the thread, without running the line after it.
    std::thread([&] {
        ExitThread(0);
        after = true;
    }).join();
    EXPECT_FALSE(after);
}

TEST(Threads, IdsAreStablePerThreadAndDistinct) {
    DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(mine, GetCurrentThreadId());
    DWORD a = 0, b = 0;
    // The first thread is gone before the second starts, so the last check also requires that an
    // ended thread's id is not given straight to the next one.
    std::thread([&] { a = GetCurrentThreadId(); }).join();
    std::thread([&] { b = GetCurrentThreadId(); }).join();
    EXPECT_GT(a, 0u);
    EXPECT_NE(a, mine);
    EXPECT_NE(a, b);
}

TEST(Sync, CriticalSectionIsRecursiveAndExclusive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The owner gets in a second time, which is why two leaves are needed before another thread
    // can enter.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    BOOL other = TRUE;
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other = TryEnterCriticalSection(&cs);
        // The thread that entered must also leave, and the section has to be free before it is
        // deleted.
        if (other) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other);
    DeleteCriticalSection(&cs);
}

TEST(Sync, InterlockedCountersUnderContention) {
    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            // Each round adds 1 on balance, so 4 threads of 10000 rounds give 40000; a lost update
            // would change the total.
            for (int n = 0; n < 10000; ++n) {
                InterlockedIncrement(&counter);
                InterlockedIncrement(&counter);
                InterlockedDecrement(&counter);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(InterlockedExchange(&counter, 5), 40000);
    // Both calls return the value found, 5. Only the second expects that value, so only it stores
    // 9.
    EXPECT_EQ(InterlockedCompareExchange(&counter, 9, 4), 5);  // no match: unchanged
    EXPECT_EQ(InterlockedCompareExchange(&counter, 9, 5), 5);
    EXPECT_EQ(counter, 9);
}

}  // namespace
