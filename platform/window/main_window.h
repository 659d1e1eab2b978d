// The main program's start, its one window procedure and its message loop.
//
// WndMain registers the class "VRNwindow" that every canvas window uses
// (CS_DBLCLKS, 4 window bytes holding the window's slot, icon "PROGRAMICON",
// no class cursor, background COLOR_WINDOW + 1), creates the hidden main
// window "Pelinar" in slot 0, installs the canvas and command engines,
// starts the runtime (AppInitialize) and runs the loop until WM_QUIT.
//
// MainWndProc turns each message of a canvas window into a call of a screen
// handler (WndHooks below) with the window's slot, after it has filled the
// event records (platform/input/event_records.h), which those handlers read.
//
// The runtime's start and end and the interface system's handlers lie in
// layers above this one: the program installs them in WndCalls before it
// calls WndMain (apps/pelinar/main.cpp). A hook left empty does what lets
// the program run without that layer, as each member says.
#pragma once

#include "host/base/win_types.h"
#include "host/display/windows.h"
#include "platform/input/event_records.h"

#include <cstdint>

// The key code of each virtual key 0..135 (0: the key is ignored, 1..24 F1
// to F24, 25.. the editing keys); a key down becomes code 153 + its entry.
extern const std::uint8_t WndKeyTable[136];

// A session whose program gave way to pending window messages (run mode 4)
// posts this to the main window with its session handle in wParam; the
// messages queued before it are served first, then ContinueSession goes on
// with the program, without user input.
inline constexpr UINT kWndContinueSession = WM_APP - 16;

struct WndHooks {
    // Starts the runtime: 0 started, 1 start-up failed (already shown).
    // Empty: there is nothing to start (0).
    std::uint32_t (*AppInitialize)() = nullptr;
    // Closes the runtime at program end. Empty: nothing.
    void (*AppTerminate)() = nullptr;
    // Store EngCnv and EngCmd in their engine slots. Empty: nothing.
    void (*InstallEngCnv)() = nullptr;
    void (*InstallEngCmd)() = nullptr;

    // The screen handlers, each given the slot of the message's window.
    // Activates (flag 1) or deactivates (0) the screen: 2 accepted, 1
    // refused. Empty: accepted.
    int (*ScrActivate)(int slot, int flag) = nullptr;
    // Repaints the screen inside the update rectangle; called only inside
    // WM_PAINT (the second argument is 0). Empty: the console repaints in
    // the window it is drawn in.
    void (*ScrOnPaint)(int slot, int zero) = nullptr;
    // The close request: 1 refused, 0 closed or no screen. Empty: 0, the
    // window closes.
    int (*ScrOnClose)(int slot) = nullptr;
    void (*ScrOnMove)(int slot) = nullptr;
    // 1 when the screen takes mouse input; otherwise it beeps and gives 2.
    // Empty: 1.
    int (*ScrBusyCheck)(int slot) = nullptr;
    void (*ScrOnKey)(int slot) = nullptr;  // WndKeyEvent with WndKeyState
    void (*ScrOnHelpKey)() = nullptr;
    void (*ScrOnKeyMenu)() = nullptr;
    void (*ScrOnTimer)(int slot) = nullptr;
    void (*ScrOnMouseMove)(int slot) = nullptr;  // WndPointerEvent
    // event: 0 left up, 1 left down, 2 left double click, 5 right up, 6
    // right down, 7 right double click.
    void (*ScrOnMouseButton)(int slot, int event) = nullptr;
    void (*ScrOnUserMessage)(int slot) = nullptr;  // WndLastMessage[0..1]
    // An application message in WndLastMessage: 0 a receiver took it, -1
    // none. Empty: -1.
    int (*ScrOnAppMessage)() = nullptr;
    // Goes on with the program of the session (a handle) that posted
    // kWndContinueSession. Empty: nothing.
    void (*ContinueSession)(std::uint32_t session) = nullptr;
    // Runs the interface action at the offset of the level's action code.
    // Empty: 0.
    int (*ActionStep)(int offset, int level) = nullptr;
    // Empty handlers without a result above do nothing.
};
extern WndHooks WndCalls;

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
