// Window events and their routing: one handler per message of a screen
// window, which the program's window procedure calls with the window's
// canvas slot (platform/window/main_window.h, WndCalls). Each finds the
// object the event is for, calls that object's slot, moves the capture and
// the focus, and runs a positive slot result (a position in the WHEN action
// string of the object's level) through the action step.
//
// The last key, pointer and message are the window procedure's event records
// (platform/input/event_records.h): WndKeyEvent, WndKeyState,
// WndPointerEvent, WndLastMessage.
//
// Mouse events and the slot they call:
//
//   EVENT              0 LUp  1 LDown  2 LDbl  5 RUp  6 RDown  7 RDbl
//   without capture    -      2        5       -      10       13
//   with capture       4      3        6       12     11       14
//
// Slots are looked up through their object's handle again after every call
// that can run an action, since an action may close the screen.
#pragma once

#include <cstdint>
#include <span>

#include "interface/screens/screens.h"

// ---- The handlers (installed into WndCalls) ----

int ScrActivate(int slot, int active);  // 2 accepted, 1 refused
void ScrOnPaint(int slot, int zero);
// Whether a screen holds the window of the slot and paints it (installed
// into ConCalls: the console's grid is not drawn over it).
bool ScrHoldsWindow(int slot);
int ScrOnClose(int slot);  // 1 handled (the window stays), 0 default processing
void ScrOnMove(int slot);
int ScrBusyCheck(int slot);  // 1 takes input, 2 busy (beeped)
void ScrOnKey(int slot);
void ScrOnHelpKey();
void ScrOnKeyMenu();
void ScrOnMouseMove(int slot);
void ScrOnMouseButton(int slot, int event);
void ScrOnTimer(int slot);
void ScrOnUserMessage(int slot);
int ScrOnAppMessage();  // 0 a receiver took it, -1 none

// Installs the handlers above into the window procedure's hooks.
void ScrInstallWindowHandlers();

// ---- Helpers of the handlers ----

// Destroys the open popup unless it is `slot`'s screen.
void ScrClosePopup(int slot);
// The object under the pointer (WndPointerEvent) in a slot's screen or a
// container; null when none.
Control* ScrHitTest(int slot);
Control* CtlHitTest(tScreen* container);
// Offers the Alt+key in ScrShortcutChar() to the shown, enabled controls of
// a container (slot 17): 0 taken, -1 not.
int ScrOfferShortcut(tScreen* container);
// 2 when the caption's mnemonic is the shortcut character, else 1. A caption
// is [u8 mnemonic position, 1-based, 0 none][characters].
int CtlMatchShortcut(std::span<const std::uint8_t> caption);
int ScrShortcutChar();

// Opens popup menu `id` in `container` (mode 2: at the pointer) and gives
// it the capture; installed by the menus. Unset: a right release opens
// nothing.
using ScrPopupOpener = void (*)(int id, tScreen* container, int mode);
void ScrSetPopupOpener(ScrPopupOpener opener);

// ---- Hover tips ----

// Arms the tip of an object of the current screen at (x, y); cancels it.
void CtlTipArm(Control* object, int x, int y);
void CtlTipCancel();
struct CtlTipState {
    std::uint32_t object = 0;  // handle
    int x = 0, y = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // shown box
    int shown = 1;                                 // 2 shown
    int delay_mode = 2;                            // 2 long delay
    bool running_998 = false, running_997 = false, running_996 = false;
};
const CtlTipState& CtlTip();
// The tip timers' procedure (timers 998, 997, 996 on window slot 0).
void CtlTipTimer(int id);

// Clears the router's and the tips' state (tests).
void ScrEventsResetForTest();
void CtlTipResetForTest();
