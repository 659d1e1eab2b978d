#include "host/kernel/message_queue.h"

#include "host/kernel/clock.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/thread_queue.h"
#include "host/kernel/thread_state.h"
#include "host/kernel/timers.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_table.h"

#include <cassert>
#include <new>

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Kernel lock held: the WM_PAINT of one of thread `tid`'s windows that
// passes the filter (hwnd filter and range as in PeekMessage). The message
// stays until its window is validated.
bool TakePaintMessageLocked(DWORD tid, HWND hwnd_filter, UINT min, UINT max, MSG* out) {
    if (hwnd_filter == kThreadMessagesOnly) return false;
    if (!((min == 0 && max == 0) || (WM_PAINT >= min && WM_PAINT <= max))) return false;
    const HWND hwnd = WindowNeedingPaintLocked(tid, hwnd_filter);
    if (hwnd == 0) return false;
    *out = MSG{hwnd, WM_PAINT, 0, 0, 0, POINT{0, 0}};
    return true;
}

// Keeps the thread's key state as it takes its key messages.
void NoteKey(ThreadState& me, const MSG& msg) {
    const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    if (!down && msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP) return;
    BYTE& key = me.keys[msg.wParam & 0xFF];
    if (down) {
        if ((key & kKeyDown) == 0) key ^= kKeyToggled;  // a press, not a repeat
        key |= kKeyDown;
    } else {
        key = static_cast<BYTE>(key & ~kKeyDown);
    }
}

// The character that key `vk` types with the thread's modifier keys, or -1.
int KeyCharacter(const ThreadState& me, UINT vk) {
    const bool shift = (me.keys[VK_SHIFT] & kKeyDown) != 0;
    const bool control = (me.keys[VK_CONTROL] & kKeyDown) != 0;
    const bool caps = (me.keys[VK_CAPITAL] & kKeyToggled) != 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (control) return static_cast<int>(vk - 'A' + 1);
        return static_cast<int>(shift != caps ? vk : vk - 'A' + 'a');
    }
    switch (vk) {
        case VK_SPACE:
            return ' ';
        case VK_RETURN:
            return control ? '\n' : '\r';
        case VK_BACK:
            return control ? 0x7F : 0x08;
        default:
            break;
    }
    if (control) return -1;
    if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
    // The punctuation keys of a US keyboard: plain and shifted.
    static constexpr struct {
        UINT vk;
        char plain;
        char shifted;
    } kPunctuation[] = {
        {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
        {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
        {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},
    };
    for (const auto& p : kPunctuation) {
        if (p.vk == vk) return shift ? p.shifted : p.plain;
    }
    if (vk == VK_TAB) return '\t';
    if (vk == VK_ESCAPE) return 0x1B;
    return -1;
}

// Puts `msg` before every message waiting in the calling thread's queue when
// it is for this thread or one of its windows; else posts it to the window.
void PostFirst(const MSG& msg) {
    ThreadState& me = CurrentThreadState();
    {
        auto lock = LockKernel();
        if (msg.hwnd == 0 || WindowOwnerLocked(msg.hwnd) == me.id) {
            try {
                EnsureQueueLocked(me).posted.push_front(msg);
            } catch (const std::bad_alloc&) {
                SetLastError(ERROR_NOT_ENOUGH_QUOTA);
                return;
            }
            me.queue->new_bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
            return;
        }
    }
    PostMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// Looks for a message as Get/PeekMessage do: sent messages are served first,
// then posted ones in order, then WM_QUIT, then timers. Returns 1 (found),
// 0 (none, no wait), -1 (bad filter).
int Look(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove_flags, bool wait) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const bool remove = (remove_flags & PM_REMOVE) != 0;
    ThreadState& me = CurrentThreadState();
    auto lock = LockKernel();
    try {
        EnsureQueueLocked(me);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    for (;;) {
        if (hwnd != 0 && hwnd != kThreadMessagesOnly && WindowOwnerLocked(hwnd) == 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        if (!me.queue) return -1;  // the thread's end ran meanwhile
        if (ServeSentMessage(me, lock)) continue;
        MessageQueue& q = *me.queue;
        q.new_bits = 0;
        const auto looked = Clock::now();  // timers due by now are taken below or filtered out
        q.last_look = looked;
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (PassesFilter(it->hwnd, it->message, hwnd, min, max)) {
                *msg = *it;
                if (remove) {
                    q.posted.erase(it);
                    NoteKey(me, *msg);
                }
                return 1;
            }
        }
        if (q.quit && (hwnd == 0 || hwnd == kThreadMessagesOnly) &&
            PassesFilter(0, WM_QUIT, 0, min, max)) {
            *msg =
                MSG{0, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, GetTickCount(), POINT{0, 0}};
            if (remove) q.quit = false;
            return 1;
        }
        if (TakePaintMessageLocked(me.id, hwnd, min, max, msg)) {
            msg->time = GetTickCount();
            return 1;
        }
        if (TakeTimerMessageLocked(me.id, hwnd, min, max, remove, msg)) return 1;
        if (!wait) return 0;
        Clock::time_point due;
        if (NextTimerDueLocked(me.id, looked, &due)) {
            me.wait.cv.wait_until(lock, due);
        } else {
            me.wait.cv.wait(lock);
        }
    }
}

}  // namespace

}  // namespace host

BOOL PostThreadMessage(DWORD thread_id, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD tick = GetTickCount();
    auto lock = host::LockKernel();
    host::ThreadState* thread = host::FindThreadStateLocked(thread_id);
    if (thread == nullptr || !thread->queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return host::PostToThreadLocked(*thread, MSG{0, msg, wParam, lParam, tick, POINT{0, 0}})
               ? TRUE
               : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max) {
    int r = host::Look(msg, hwnd, min, max, PM_REMOVE, true);
    if (r < 0) return -1;
    return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    return host::Look(msg, hwnd, min, max, remove, false) == 1 ? TRUE : FALSE;
}

BOOL WaitMessage() {
    host::ThreadState& me = host::CurrentThreadState();
    auto lock = host::LockKernel();
    try {
        host::EnsureQueueLocked(me);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    constexpr DWORD kNews = QS_ALLINPUT & ~QS_SENDMESSAGE;
    for (;;) {
        if (host::ServeSentMessage(me, lock)) continue;
        if (!me.queue) return FALSE;
        const auto checked = std::chrono::steady_clock::now();
        if (host::PendingInputLocked(me, kNews) != 0 || me.queue->quit) return TRUE;
        std::chrono::steady_clock::time_point due;
        if (host::NextTimerDueLocked(me.id, checked, &due)) {
            me.wait.cv.wait_until(lock, due);
        } else {
            me.wait.cv.wait(lock);
        }
    }
}

void PostQuitMessage(int exit_code) {
    host::ThreadState& me = host::CurrentThreadState();
    auto lock = host::LockKernel();
    try {
        host::EnsureQueueLocked(me);
    } catch (const std::bad_alloc&) {
        return;
    }
    me.queue->quit = true;
    me.queue->quit_code = exit_code;
    me.queue->new_bits |= QS_POSTMESSAGE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr) return FALSE;
    const bool system = msg->message == WM_SYSKEYDOWN;
    if (msg->message != WM_KEYDOWN && !system) {
        return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP ? TRUE : FALSE;
    }
    const int ch = host::KeyCharacter(host::CurrentThreadState(), static_cast<UINT>(msg->wParam));
    if (ch >= 0) {
        host::PostFirst(MSG{msg->hwnd, system ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch),
                            msg->lParam, GetTickCount(), POINT{0, 0}});
    }
    return TRUE;
}

SHORT GetKeyState(int vk) {
    if (vk < 0 || vk > 0xFF) return 0;
    const BYTE key = host::CurrentThreadState().keys[static_cast<std::size_t>(vk)];
    return static_cast<SHORT>(((key & host::kKeyDown) != 0 ? 0xFF80 : 0) |
                              (key & host::kKeyToggled));
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        TIMERPROC proc;
        DWORD me = host::CurrentThreadState().id;
        {
            auto lock = host::LockKernel();
            proc = host::FindTimerProcLocked(me, msg->hwnd, msg->wParam);
        }
        // Only a live timer's own procedure is called, never an address
        // that merely came in a message.
        if (proc != nullptr && reinterpret_cast<LPARAM>(proc) == msg->lParam) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        }
        return 0;
    }
    if (msg->hwnd == 0) return 0;
    {
        auto lock = host::LockKernel();
        if (host::WindowOwnerLocked(msg->hwnd) == 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    // SendMessage calls the procedure directly for our own windows and hands
    // a message for another thread's window to that thread, so a procedure
    // never runs on a thread that does not own its window.
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
