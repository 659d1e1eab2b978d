// The list chooser and the pick lists: a list of items in a text window,
// fetched one at a time through an item callback, scrolled, one chosen or
// several marked; and the lists the interpreter's operations show (files
// matching a pattern, the lines of a text file, the members of a set, the
// names of the program's symbols). Each waits for every key with a resume
// code and keeps its place in the session's ChooserState
// (jobs/core/jobs_state.h): a call with the SuspendCode 0 starts afresh, a
// call with it still set takes the event word as the next key.
//
// Item callback (source, n): n < 0 starts the walk and gives the item
// count (0 an empty list); n > 0 positions it on item n; n = 0 puts the
// current item's text into the line buffer (line, line_length) and gives
// the attribute to show it in (0 the window's text attribute).
//
// List modes: negative every item written to the output (no window); 0
// view; 1 choose one; 2 mark several ("X" in the first column).
//
// Keys: 7 Delete and 8 Insert unmark and mark (mode 2), 16 Enter, 17 End
// (result 0), 18 Escape (error 30), 20/21 up and down, 22 Home, 23/24 a
// page back and on, 61 and 63 mark and unmark the item on the clicked row
// (mode 2; the mouse cell in the I/O status word: column + 256 x row).
// A key that cannot act beeps. A view-only list that fits its window ends
// on any key.
//
// EntPickList (a workspace block): byte 0 = 0, u16 item count at bytes
// 1-2, then the items as coded lines of indent 0: n, 0, the n bytes, n
// again; an empty line the byte 0.
#pragma once

#include <cstdint>
#include <span>

#include "platform/console/cell_types.h"

inline constexpr int kSuspendList = 29;
inline constexpr int kSuspendPickFile = 34;
inline constexpr int kSuspendPickLine = 35;
inline constexpr int kSuspendPickMembers = 36;
inline constexpr int kErrNoFileMatch = 2;
inline constexpr int kErrFileListRoom = 505;
inline constexpr int kErrLineListRoom = 506;
inline constexpr int kErrTextFileOpen = 755;
inline constexpr int kPickTextMembers = 110;
inline constexpr int kPickTextSymbols = 111;

using EntItemCallback = int (*)(std::int32_t source, int n);

// The list loop. `title` (a counted text: length byte, then the bytes; null
// none) on the window's first row. `marks` one byte an item (mode 2),
// `position` the two bytes {top item, highlight row} (mode 1, may be
// null). Gives the item chosen (modes 1, 2) or, for a view, the current
// one; 0 when ended without one. While it waits: SuspendCode 29.
int EntInteractionLoop(const TwnWindow& window, int mode, std::int32_t source,
                       const std::uint8_t* title, std::span<std::uint8_t> marks,
                       std::uint8_t* position, EntItemCallback callback);

// The item callback over the EntPickList at arena offset `source`.
int EntPickListItem(std::int32_t source, int n);

// The file choice (ExecutorHooks::EntPickFile): the chosen path is left in
// the line buffer. Errors 505, 2 (no match), 1 (none chosen), 30.
// SuspendCode 34 while it waits.
void EntPickFile(const char* pattern, int length);
// The view of a text file's lines (ExecutorHooks::EntPickFromFile); the
// line buffer is left empty. A line longer than 511 bytes is shown as
// several. Errors 755, 506, 30. SuspendCode 35 while it waits.
void EntPickFromFile(const char* name, int length);
// The members of a set (ExecutorHooks::EntPickSetMembers): kind 0 written
// to the output, 1 viewed, 2 one chosen, 3 the subset's members marked, 4
// the set's members marked from the subset; 2-4 rewrite the subset (word
// 3's member list). Errors 1 (none chosen), 30. SuspendCode 36.
void EntPickSetMembers(std::uint32_t set, int kind);
// The names of symbols (ExecutorHooks::EntPickSymbol); the operand bytes
// at `sp` it consumed. Kinds 0 and 2 write the names, 1 and 3 view them,
// 4 chooses one into a target symbol. SuspendCode 29.
int EntPickSymbol(std::uint32_t sp, int kind, std::uint32_t code_position);
