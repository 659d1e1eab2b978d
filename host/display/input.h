// Keyboard and mouse input: where it goes and the messages it becomes.
// Both displays deliver through here: the X11 display from its events,
// tests (headless) by injecting.
//
// Mouse: a message goes to the capture window when there is one, else to
// the topmost visible, enabled window under the pointer (children before
// their parent), in its client coordinates; a disabled window gets none.
// Each move first sends WM_SETCURSOR. A button press on a window whose
// top-level window is not active sends WM_MOUSEACTIVATE and, unless the
// answer is MA_NOACTIVATE(ANDEAT), activates it with WA_CLICKACTIVE; the
// ...ANDEAT answers drop the press. A second left, right or middle press
// within GetDoubleClickTime and SM_CXDOUBLECLK pixels on the same window
// becomes WM_xBUTTONDBLCLK when the window's class has CS_DBLCLKS.
//
// Keys: WM_KEYDOWN/WM_KEYUP to the focus window (the active window when
// none has the focus; WM_SYSKEYDOWN/UP while Alt is held or then, and for
// Alt and F10 themselves, the menu bar's keys), with the platform's lParam
// (repeat 1, bit 29 with Alt, bit 30 when it was down, bit 31 on release).
// The program's TranslateMessage makes the characters.
//
// Input messages are posted, so they keep their order with the other
// posted messages of the window's thread. Times are GetTickCount
// milliseconds (0: now).
#pragma once

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"

// Screen coordinates of the pointer as of the last mouse input.
BOOL GetCursorPos(POINT* point);
// Moves the pointer (as a mouse move would, without a message).
BOOL SetCursorPos(int x, int y);

namespace host {

enum class MouseButton { kLeft, kRight, kMiddle };

void DeliverMouseMove(int screen_x, int screen_y, DWORD time = 0);
void DeliverMouseButton(MouseButton button, bool down, DWORD time = 0);
void DeliverKey(UINT vk, bool down, DWORD time = 0);

// Test helpers (headless): a click is a move, a press and a release.
void InjectMouseMove(int screen_x, int screen_y, DWORD time = 0);
void InjectClick(int screen_x, int screen_y, MouseButton button = MouseButton::kLeft,
                 DWORD time = 0);
void InjectKey(UINT vk, bool down);
// A key press and release.
void InjectKeyStroke(UINT vk);
// Types a text as the key strokes of a US keyboard (Shift where needed);
// characters without a key are posted as WM_CHAR to the focus window.
void InjectText(const char* text);
// The user activates a window (as clicking its frame would) or asks to close it.
void InjectActivate(HWND hwnd);
void InjectClose(HWND hwnd);

}  // namespace host
