// The window procedure's event records: the last key, pointer and
// application message, which MainWndProc (platform/window/main_window.h)
// fills before it calls a screen handler, and which the handlers, the
// console's key translation and EngIpc read. Written and read only on the
// interface thread.
#pragma once

#include <cstdint>

// The modifier states at the last key: 1 up (the value before any press),
// 2 held. Alt is 2 only during the handler call of a character typed with
// Alt. They start at 1 as here, not at 0: handlers test for 2.
struct WndKeyStateRecord {
    std::int32_t alt = 1;
    std::int32_t ctrl = 1;
    std::int32_t shift = 1;
    std::int32_t space = 1;
};
extern WndKeyStateRecord WndKeyState;

// The last key: a character (WM_CHAR), a system character + 31 (without
// Alt; up to 286, so a table indexed by it needs a bound), the upper-cased
// character with Alt, or 153 + a WndKeyTable code (154..189) for a key down.
// The repeat count is the low 8 bits of the message's lParam.
struct WndKeyEventRecord {
    std::int32_t code = 0;
    std::int32_t repeat = 0;
};
extern WndKeyEventRecord WndKeyEvent;

// The last mouse message: client coordinates (negative left of or above the
// client area) and the slot of the window that got it.
struct WndPointerEventRecord {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t slot = 0;
};
extern WndPointerEventRecord WndPointerEvent;

// The last application message 1025..49151: its number, wParam, lParam
// (low 32 bits); for WM_USER the first two words hold wParam and lParam.
extern std::uint32_t WndLastMessage[3];
