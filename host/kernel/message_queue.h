// Per-thread message queues.
//
// A thread gets its queue the first time it calls GetMessage, PeekMessage,
// WaitMessage or MsgWaitForMultipleObjects, or creates a window; before that,
// PostThreadMessage to it fails with ERROR_INVALID_THREAD_ID. Posted messages
// come out first in, first out. A message sent from another thread
// (SendMessage) is served by the owner whenever it looks at its queue.
// WM_PAINT (paint.h) and timer messages are made up only when no posted
// message waits, paint first, and PostQuitMessage's WM_QUIT comes after
// every message posted before it.
// There is no cap on a queue: a post fails only when memory runs out
// (ERROR_NOT_ENOUGH_QUOTA).
#pragma once

#include "host/base/win_types.h"
#include "host/kernel/message.h"

// Posts to thread `thread_id`'s queue from any thread. FALSE with
// ERROR_INVALID_THREAD_ID when that thread has no queue (or has ended).
BOOL PostThreadMessage(DWORD thread_id, UINT msg, WPARAM wParam, LPARAM lParam);

// Waits for a message of the calling thread within the filter (hwnd: 0 any,
// a window, or kThreadMessagesOnly (-1) for thread messages; min..max: the
// message range, 0..0 all) and removes it. Serves sent messages meanwhile.
// Returns 1, 0 for WM_QUIT, or -1 (bad window filter or null msg).
BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max);

// As GetMessage without waiting: TRUE when a message was found (removed with
// PM_REMOVE, left with PM_NOREMOVE), FALSE when none.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove);

// Waits until the calling thread's queue receives a new message (serving sent
// messages meanwhile). TRUE.
BOOL WaitMessage();

// Asks the calling thread's loop to end: GetMessage returns 0 with WM_QUIT
// (wParam = exit_code) once the messages posted before it are taken.
void PostQuitMessage(int exit_code);

// For WM_KEYDOWN (WM_SYSKEYDOWN) of a key that types a character, posts
// WM_CHAR (WM_SYSCHAR) with that character and the key message's lParam to
// its window (0: to the thread), taken before any message already waiting.
// The characters are those of a US keyboard: letters (upper case with
// exactly one of Shift and Caps Lock, Control + letter 1..26), digits
// (Shift: ")!@#$%^&*("), the punctuation keys VK_OEM_1..VK_OEM_7 (plain and
// shifted), space, VK_RETURN '\r', VK_BACK 8, VK_TAB '\t',
// VK_ESCAPE 27; with Control only letters, VK_BACK (127), VK_RETURN ('\n')
// and space type. Returns TRUE for the four key messages, FALSE otherwise.
BOOL TranslateMessage(const MSG* msg);

// The state of virtual key `vk` as of the key messages the calling thread has
// taken from its queue (GetMessage, PeekMessage with PM_REMOVE): negative
// while it is down; bit 0 set while toggled (each press flips it, as Caps
// Lock).
SHORT GetKeyState(int vk);

// Calls the window procedure of msg->hwnd (or, for WM_TIMER with a timer
// procedure, that live timer's procedure) and returns its result; 0 for a
// thread message or a window that is not one of this process (then
// ERROR_INVALID_WINDOW_HANDLE). A window of another thread gets the message
// on its own thread, as with SendMessage.
LRESULT DispatchMessage(const MSG* msg);
