// Services of the interface system's screens that the interpreter calls.
// They are defined by the interface system; until it is built, a program
// that links a caller supplies them itself (the tests give doubles for
// exactly the calls they need).
#pragma once

#include <cstdint>

// The screen object current now, nullptr when none.
void* ScrCurrentObject();
// Opens the screen description `screen` (a SegHandle) inside `parent`; the
// screen object, nullptr when it could not be opened. Its client size in
// pixels goes to *width, *height.
void* ScrOpen(std::uint32_t screen, void* parent, int* width, int* height);
// Closes the current screen; 1 when the current slot was below 1.
int ScrCloseCurrent();
// Opens the design screens.
void OpenDesignScreens();
// Opens the set selection screen of a set.
void OpenSelectSetScreen(std::uint32_t set);
// Takes a count and that many variable references from the operand stack at
// `sp` (an arena offset), rebuilds the controls that read them, and gives
// the bytes it consumed (4 x count + 4).
int ScrRebuildPatched(std::uint32_t sp);
