// What the controls that own a pane share (list box, list view, tree view,
// multi-column list, text field, editor, combo box): the shell's state
// words, the colour defaults, and the slots that only forward to the pane.
// The pane does the real selecting, editing and scrolling
// (interface/panes/pane_manager.h); the shell keeps focus and capture,
// paints its background and turns pane results into WHEN events.
//
// A shell without a pane (PaneSlot -1: the pane table was full) is inert:
// it refuses the focus, ignores the mouse and paints only its background.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "interface/controls/control_common.h"
#include "interface/screens/control.h"

inline constexpr int kShellAutoScrollMs = 100;
inline constexpr int kShellHeld = 2, kShellIdle = 1;

struct PaneShellControl : Control {
    int pressed = kShellIdle;      // 2 while the button is down on it
    int auto_scroll = kShellIdle;  // 2 while the 100 ms timer runs
    int last_pane = 0;             // the last pane result
    int last_slot = 0;             // the last slot result
    CtlFont font;
    std::int32_t shown_enabled = 1;  // Enabled as last painted
    std::string caption;             // text record with its mnemonic, empty none
};

// Colours 0-5 of the shell from the record's bytes; a 0 takes 31, 32, 41,
// 42, 21, 22 (background, text, disabled background and text, current-row
// background and text).
void ShellColours(Control* o, std::span<const std::uint8_t> record, const RecField (&fields)[6]);

// Whether its pane is there.
bool ShellHasPane(const Control* o);
// Slot 15: the focus only with a pane.
int ShellFocusQuery(Control* o);
// Slot 20: the pane takes the control's rectangle (less `inset` on each side).
void ShellMovePane(Control* o, int inset);
int ShellMoved(Control* o);
// Slot 21: the pane gains the focus.
int ShellFocusGained(Control* o);
// Releases a held capture and stops the auto-scroll timer.
void ShellEndPress(PaneShellControl* o);
// The rows run from y `top` to `bottom`. A drag with the button held:
// inside them the row under the pointer becomes current (the auto-scroll
// timer stops); outside, the 100 ms timer starts unless it runs.
void ShellDragRows(PaneShellControl* o, int top, int bottom);
// The timer's tick: it stops; disabled -1; with the pointer outside the
// rows while the button is held the pane scrolls one row toward it and the
// timer starts again; 0.
int ShellScrollTick(PaneShellControl* o, int top, int bottom);
// Slot 22: ShellEndPress, and the pane loses the focus (shown only).
int ShellFocusLost(Control* o);
// Slot 23: the timer stops and the pane goes.
int ShellDestroy(Control* o);
// Selects the shell's font into the pane.
void ShellSetPaneFont(PaneShellControl* o);
// A caption whose mnemonic is the shortcut offered: the focus, or, held
// already, the pane hears it has it. Whether it matched.
bool ShellShortcutFocus(PaneShellControl* o);
// The position of WHEN event `event`, -1 when there is none.
int ShellEvent(Control* o, int event);
