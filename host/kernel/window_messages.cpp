/*
 * Routes messages to windows by where the window lives. Handles of other processes go to the
 * registered hooks, called without the kernel lock. For windows of this process, SendMessage calls
 * the procedure directly on the owner thread, or else queues a shared SentMessage and waits until
 * it is answered. While waiting it serves messages sent to itself, so two threads that send to
 * each other do not block for good. PostMessage queues without waiting for an answer.
 */
#include "host/kernel/window_messages.h"

#include "host/kernel/clock.h"
#include "host/kernel/kernel_hooks.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/message.h"
#include "host/kernel/thread_queue.h"
#include "host/kernel/thread_state.h"
#include "host/kernel/window_table.h"

#include <atomic>
#include <new>

namespace host {
namespace {

std::atomic<BOOL (*)(HWND, UINT, WPARAM, LPARAM)> g_foreign_post{nullptr};
std::atomic<BOOL (*)(HWND)> g_foreign_is_window{nullptr};
std::atomic<LRESULT (*)(HWND, UINT, WPARAM, LPARAM)> g_foreign_send{nullptr};

}  // namespace

// A null hook is allowed: IsWindow then says FALSE, and SendMessage and PostMessage fail with
// ERROR_INVALID_WINDOW_HANDLE.
void SetForeignWindowHooks(const ForeignWindowHooks& hooks) {
    g_foreign_post.store(hooks.post);
    g_foreign_is_window.store(hooks.is_window);
    g_foreign_send.store(hooks.send);
}

}  // namespace host

BOOL IsWindow(HWND hwnd) {
    if (host::IsForeignWindow(hwnd)) {
        // Loaded once, so the pointer tested is the pointer called even if the hooks change
        // meanwhile.
        auto hook = host::g_foreign_is_window.load();
        return hook != nullptr && hook(hwnd) != FALSE ? TRUE : FALSE;
    }
    auto lock = host::LockKernel();
    return host::FindWindowLocked(hwnd) != nullptr ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (host::IsForeignWindow(hwnd)) {
        auto hook = host::g_foreign_send.load();
        if (hook == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return hook(hwnd, msg, wParam, lParam);
    }
    host::ThreadState& me = host::CurrentThreadState();
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->owner == me.id) {
        // Copied before unlocking, since `w` may be gone once the lock is open. The procedure must
        // run unlocked because it may itself send or post, which takes the lock again.
        WNDPROC proc = w->proc;
        lock.unlock();
        return proc(hwnd, msg, wParam, lParam);
    }
    host::ThreadState* owner = host::FindThreadStateLocked(w->owner);
    std::shared_ptr<host::SentMessage> sent;
    try {
        if (owner == nullptr || !owner->queue) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        host::EnsureQueueLocked(me);  // to serve what is sent to us meanwhile
        sent = std::make_shared<host::SentMessage>();
        sent->hwnd = hwnd;
        sent->message = msg;
        sent->wParam = wParam;
        sent->lParam = lParam;
        sent->sender = &me;
        owner->queue->sent.push_back(sent);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    owner->queue->new_bits |= QS_SENDMESSAGE;
    owner->wait.cv.notify_all();
    // Should this thread end while it waits (a procedure it serves meanwhile
    // calls ExitThread), the message left behind no longer names it, so its
    // answer never reaches the ended thread's record.
    struct ForgetSender {
        host::SentMessage& sent;
        std::unique_lock<std::mutex>& lock;
        // Declared after `lock` and `sent`, the guard is destroyed before both. The lock may be
        // open when an exception comes out of a served procedure, and `sender` must change only
        // under it.
        ~ForgetSender() {
            if (!lock.owns_lock()) lock.lock();
            sent.sender = nullptr;
        }
    } forget{*sent, lock};
    while (!sent->done) {
        // `done` is tested again after each served message, as the answer may have come while the
        // lock was open; sleeping straight away could miss its wake-up.
        if (host::ServeSentMessage(me, lock)) continue;
        me.wait.cv.wait(lock);
    }
    return sent->result;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == 0) return host::PostToCurrentThread(msg, wParam, lParam) ? TRUE : FALSE;
    if (host::IsForeignWindow(hwnd)) {
        auto hook = host::g_foreign_post.load();
        if (hook == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return hook(hwnd, msg, wParam, lParam);
    }
    DWORD tick = GetTickCount();
    auto lock = host::LockKernel();
    DWORD owner = host::WindowOwnerLocked(hwnd);
    if (owner == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return host::PostToWindowOwnerLocked(owner, MSG{hwnd, msg, wParam, lParam, tick, POINT{0, 0}})
               ? TRUE
               : FALSE;
}
