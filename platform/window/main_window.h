// The main program's start, its one window procedure and its message loop.
//
// WndMain registers the class "VRNwindow" that every canvas window uses
// (CS_DBLCLKS, 4 window bytes holding the window's slot, icon "PROGRAMICON",
// no class cursor, background COLOR_WINDOW + 1), creates the hidden main
// window "Pelinar" in slot 0, installs the canvas and command engines,
// starts the runtime (AppInitialize) and runs the loop until WM_QUIT.
//
// MainWndProc turns each message of a canvas window into a call of a screen
// handler (interface_services.h) with the window's slot, after it has filled
// the event records below, which those handlers read. The records are
// written and read only on the interface thread.
#pragma once

#include "host/base/win_types.h"
#include "host/display/windows.h"

#include <cstdint>

// The key code of each virtual key 0..135 (0: the key is ignored, 1..24 F1
// to F24, 25.. the editing keys); a key down becomes code 153 + its entry.
extern const std::uint8_t WndKeyTable[136];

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

// The single-instance mutex that the single-instance check keeps (0: none);
// WndExit closes it.
extern HANDLE SysInstanceMutex;

// The program entry: 0 after the loop ended; 1 when the class or the main
// window cannot be made, or the runtime refused to start (then neither the
// loop nor WndExit runs).
int WndMain(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show);
// Installs EngCnv and EngCmd, loads the system colours and starts the
// runtime: 1 ready (cursor 1 set), 0 the runtime refused.
int WndInit();
// GetMessage, TranslateMessage, DispatchMessage until WM_QUIT; the last
// GetMessage result (0 after WM_QUIT).
int WndMessageLoop();
// Closes the single-instance mutex, then the runtime.
void WndExit();
// The window procedure of class "VRNwindow".
LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Hands a WHEN action's position to the interface's action step.
int WndActionStep(int offset, int level);
