// The combo box (type 7): an entry pane (kind 3 for style 2, else the
// stepping kind 4) left of a 16-pixel drop-down button; the list of its
// source drops down under it (CtlComboDropDown). Record: combo_box_record
// in control_records.h.
//
//   SLOT  WHAT
//   2     press (enabled, with a pane, at least as wide as its button and 3
//         high; else -1): the capture and the focus; on the button (or
//         anywhere for style 1) the button goes down, the entry loses the
//         focus and the list drops down; else the entry places its caret
//   1     captured move: an entry press extends its selection
//   4     release: the button comes up; over the open list the list's pane
//         takes the capture (0); else the capture ends (-1)
//   16    keys: to the open list's pane (a row moved commits it into the
//         entry and calls the select callback; Enter commits and closes the
//         list; Escape closes it), else to the entry (a chosen entry calls
//         the select callback); Tab/Shift-Tab move the focus
//   17    a caption whose mnemonic matches focuses it; -1
//   19    fills colour 0 (2 disabled), the button and the entry; a focused
//         but disabled combo gives up the focus instead
//   22    the button comes up, the list closes, the entry loses the focus
//   15, 20, 21, 23, 25  as the list box
//
// The select callback (default: WHEN event 1 of its action) gives the
// slot's result.
#pragma once

#include <cstdint>
#include <span>

#include "interface/pane_controls/pane_controls.h"
#include "interface/panes/pane_builders.h"

inline constexpr int kCtlTypeComboBox = 7;
inline constexpr int kComboButtonWidth = 16;

struct ComboBoxControl : PaneShellControl {
    int style = 0;
    int drop_height = 0;  // pixels, 0: as high as its rows
    int input_mode = 1;
    std::uint16_t button_image = 0;
    bool button_down = false;
    ComboDrop drop;                           // the open list
    int (*select)(Control* combo) = nullptr;  // null: event 1
};

int CtlComboBoxCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlComboBoxTable();
ComboBoxControl* CtlAsComboBox(Control* object);
// The open list, null when none is.
PopupListControl* CtlComboList(ComboBoxControl* combo);
// Closes the open list (its popup screen goes).
void CtlComboClose(ComboBoxControl* combo);
