// The action step: runs one instruction of a WHEN list (the instruction
// codes and their operands are laid out in interface/screens/when_list.h and
// compiler/defs/def_segment.h).
//
//   CODE  EFFECT
//   0     open the screen (u16 handle) inside the current screen
//   1     open the current session's command screen
//   2     end the message loop
//   3     type the name of procedure (u32 symbol index) into the command
//         session: fed at the session's own level, sent to the current
//         session from level 0, nothing from another level
//   4     run the text as a command line
//   5, 6  close the current screen
//   7     feed the text to the current session as keys
//   9     open the design screens
//   10    n >= 256: n becomes the session's event word, which is pumped;
//         below 256: SelectPlatformPreferences(n)
//   29    open a new application session "main"
//   other nothing
//
// An instruction whose operands pass the end of the action string does
// nothing.
#pragma once

#include <cstdint>

// Runs the instruction at `position` of `level`'s action string; 0.
int ActionStep(int position, int level);

// Makes the interface preferences named for the platform the current ones
// (which 0: "windowsnt", 1: "windows95") when the loaded definitions hold
// such an object with data, and repaints screen 0; any other `which`, or no
// such object, changes nothing. 0.
int SelectPlatformPreferences(int which);
// The position of the instruction for `event` in the object's WHEN list, 0
// when it has none.
struct Control;
std::uint32_t ActionFire(const Control* object, int event);
