// Services that application sessions and the segment store call in the
// command processor (compiler), the interface system and the console. They
// are defined by those layers; until they are built, a program that links a
// caller supplies them itself (the tests give doubles for exactly the calls
// they need).
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Command processor ----

// One step of the current session's command processor on the event word:
// compiles and runs what the event completes; leaves the suspend code (0:
// the session no longer waits for input) and may queue a follow-up event
// (SessQueueEvent).
void CpSessionStep();
// Pops the innermost nested frame of the command processor; false when none
// is left.
bool CpPopFrame();
// Clears the program: symbols, code and values back to a new session's.
void CpResetProgram();
// The command step's pending input mode and the command loop's mode word.
void CpSetPendingInputMode(int mode);
void CpSetLoopMode(int mode);

// Reads and runs the command lines of `input` until its end (the input
// source word is 1 meanwhile).
void CpRunCommandInput(std::FILE* input);

// ---- Interface objects ----

// Initialises an interface object's header for `level` (its operation table
// is set by the caller afterwards).
void ScrInitObject(void* object, int level);
// The top screen object, nullptr when none is open.
void* ScrTopObject();
// The screen object current now, nullptr when none.
void* ScrCurrentObject();
// Opens the screen description `screen` (a SegHandle) inside `parent`; the
// screen object, nullptr when it could not be opened. Its client size in
// pixels goes to *width, *height.
void* ScrOpen(std::uint32_t screen, void* parent, int* width, int* height);
// Closes the current screen; 1 when the current slot was below 1.
int ScrCloseCurrent();
// Copies the interface system's current-screen globals out of or into a
// block of kScreenStateBytes.
inline constexpr int kScreenStateBytes = 3688;
void ScrSaveScreenState(std::uint8_t* block);
void ScrRestoreScreenState(const std::uint8_t* block);
// Gives the keyboard focus to the window of an interface object.
void ScrFocus(void* object);

// ---- Console ----

// Defined by the console text layer (platform/console/console.h), whose
// header the runtime cannot include beside its own text window type.
void ConSetOrigin(int x, int y);
void ConSetCellSize(int width, int height);
void ConGetXY(int* column, int* row);
int ConLastKeyCode();

// Redraws the console text of the current session's window.
void ConRepaint();
// Shows or hides the caret, and puts it under a cell.
void ConShowCaret(int on);
void ConPlaceCaret(int column, int row);
// The console's character cell size in pixels.
int ConCellWidth();
int ConCellHeight();
// The console text window's last column and row (the session's text size).
void ConSetTextSize(int last_column, int last_row);
