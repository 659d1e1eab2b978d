// The item chooser and the menu runner of text-mode menus: a highlight moved
// over the items of a menu by keys and mouse clicks, one key a call, and the
// walk through a tree of such menus (sub-menus and the way back). Both wait
// for every key with a resume code and keep their place in the session's
// ChooserState (jobs/core/jobs_state.h): a call with the SuspendCode 0
// starts afresh, a call with it still set takes the event word as the next
// key. Events: the event word / 256 is the key code, its low byte the
// character of code 1.
//
// Layout block (the chooser's input):
//
//   BYTE      CONTENT
//   0         N, the item count of a positioned layout; 0 a grid
//   1-4       grid: column offset, row offset, item width, items a row P
//   1..4N     positioned: N records {column, row, width, state}, relative to
//             the window; state 2 an item that cannot be chosen
//   4N+1,+2   the back link of a menu: parent menu + 1 (0 none), its item
//   8+4N..    hot keys: {item (0 ends), key, help, kind (1 a sub-menu),
//             value, L, L coded lines describing the item}
//
// Every read of the block stops at its end: a damaged block chooses
// nothing it does not hold.
//
// Menu tree: words of the symbol table. Menu 1 starts at the tree's first
// word, menu m >= 2 at that word + word m + 4 of the run-state record. A
// menu: word 0 W, W words of title part ([u8 line count][coded lines]),
// then its layout block. Run-state record: word 2 the current menu, word 3
// the current item, word m + 4 the start of menu m.
//
// Keys of the chooser: 1 a character (mode 3: "1234567890!@#$%^&*()" choose
// items 1-20; mode 1: a hot key chooses its item; modes 0 and 2: the
// character is queued again and the current item is chosen), 2/3 next and
// previous item, 16 Enter, 17 End (0), 18 Escape (error 30), 19 help (error
// 31, the topic in the I/O status), 20/21 up and down, 22 item 1, 61 a
// click and 62 a double click at the mouse cell (the I/O status word:
// column + 256 x row), 71-75 that error, 31 and above in mode 3 item
// code - 30.
#pragma once

#include <cstdint>
#include <span>

#include "platform/console/cell_types.h"

inline constexpr int kSuspendChooser = 23;
inline constexpr int kSuspendMenuRun = 26;
inline constexpr int kSuspendMenuValues = 27;
inline constexpr int kErrMenuEnded = 1;
inline constexpr int kErrEscape = 30;
inline constexpr int kErrHelpKey = 31;

// Chooser modes.
inline constexpr int kChoosePlain = 0;
inline constexpr int kChooseHotKey = 1;
inline constexpr int kChooseNumbered = 3;

// The item under the cell (column, row) of the screen, 0 none: positioned,
// the first choosable item on that row whose span holds the column; grid,
// items in order, P a row.
int EntItemAt(const TwnWindow& window, std::span<const std::uint8_t> layout, int n, int column,
              int row);

// The chooser over `n` items (`n` is read from a positioned layout's byte
// 0). On a fresh call *choice is the item before the one highlighted first
// (0, or N or more: item 1). When it returns without waiting, *choice is
// the item chosen, in mode 1 the hot-key entry's value (negated for a
// sub-menu), or 0 (End, Escape, help, events 71-75: then the error word).
// While it waits: SuspendCode 23. Enter puts the highlight's cell into the
// window's cursor.
void EntChooseItem(std::span<const std::uint8_t> layout, int n, int* choice, int mode,
                   TwnWindow& window, const TwnWindow* description);

// The menu runner over the menu tree at symbol index `tree` with the
// run-state record `state` (0 none: menu 1 item 1, key-numbered, the
// window cleared at the end; else the recorded menu and item, hot keys).
// Gives the value chosen, 0 when none (the error word says why; error 1
// when the caller raised EntEndOnEmpty and End was pressed at the top).
// While it waits: SuspendCode 26. Errors 30, 31, 71-75 as the chooser's;
// 529 a menu that lies outside the symbol table.
std::int32_t EntReadValues(TwnWindow& window, const TwnWindow* description, std::uint32_t tree,
                           std::uint32_t state);
// Raised before a run (the MENU statement's continuation asks for it): End
// at a menu without a back link ends the run with error 1 instead of
// waiting on.
void EntEndOnEmpty(bool on);

// The interpreter's menu run (ExecutorHooks::EntReadValues, opcode 136;
// the language's function MENURUN(menu, window, description)): `menu` the
// PackedName of a DEFINE MENU, `window` and `description` those
// of DEFINE WINDOWs (0: the menu's popup windows when it has them, else the
// screen's text window and no description). The windows are opened for the
// run and the cells under them put back after it. SuspendCode 27 while it
// waits; error 232 for a name that is not defined.
std::int32_t EntRunMenu(std::int32_t menu, std::int32_t window, std::int32_t description,
                        std::int32_t none);
