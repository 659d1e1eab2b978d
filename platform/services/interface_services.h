// Services of the interface system that the main window calls: the screen
// handlers, the action step and the command engine's installation. They are
// defined by the interface layer; until it is built, a program that links a
// caller supplies them itself (the tests give their own handlers).
//
// Each handler gets the window slot of the message's window where it takes
// one; the event records of main_window.h hold the rest of the message.
#pragma once

// Activates (flag 1) or deactivates (0) the screen of the slot: 2 accepted,
// 1 refused.
int ScrActivate(int slot, int flag);
// Repaints the screen inside the update rectangle; called only inside
// WM_PAINT (the second argument is 0).
void ScrOnPaint(int slot, int zero);
// The close request of the screen: 1 refused, 0 closed or no screen.
int ScrOnClose(int slot);
void ScrOnMove(int slot);
// 1 when the screen takes mouse input; otherwise it beeps and gives 2.
int ScrBusyCheck(int slot);
void ScrOnKey(int slot);  // WndKeyEvent with WndKeyState
void ScrOnHelpKey();
void ScrOnKeyMenu();
void ScrOnTimer(int slot);
void ScrOnMouseMove(int slot);  // WndPointerEvent
// event: 0 left up, 1 left down, 2 left double click, 5 right up, 6 right
// down, 7 right double click.
void ScrOnMouseButton(int slot, int event);
void ScrOnUserMessage(int slot);  // WndLastMessage[0..1]
// An application message in WndLastMessage: 0 a receiver took it, -1 none.
int ScrOnAppMessage();
// Runs the interface action at the offset of the level's action code.
int ActionStep(int offset, int level);
// Stores EngCmd in its engine slot.
void InstallEngCmd();
