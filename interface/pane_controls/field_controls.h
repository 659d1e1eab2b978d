// The text field (type 8, pane kind 6) and the editor (16, kind 10):
// shells over a text pane two pixels inside their border. Records:
// text_field_record and editor_record in control_records.h.
//
// Text field and editor:
//
//   SLOT  WHAT
//   15    the focus only when editable (display mode not 2) with a pane
//   2     press (editable, enabled, with a pane; else -1): the capture, the
//         focus, the pane places its caret; 0
//   1     captured move (disabled: -1): while pressed the pane extends the
//         selection; 0
//   4     release: the capture ends; -1
//   5     double click (editable, enabled): the pane selects the word; -1
//   16    keys to the pane (disabled or without a pane: the navigation
//         code); Tab/Shift-Tab move the focus; 0
//   17    a caption whose mnemonic matches gives the focus; -1
//   19    the border; the cursor follows the enabled state (4 enabled, 1
//         disabled: a focused pane loses the focus, nothing more drawn);
//         the pane
//   21    after a press the pane reloads and repaints, else gains the focus
//   22    a held capture ends, the pane loses the focus
//   20, 23, 25  as the list box; 26 (text field): a refused focus move
//               while it holds the focus gives it back to the pane
//
// A text field in display mode 2 shows its text only: its background
// defaults to its container's, it leaves the tab order and its pane takes
// the record's fit mode.
#pragma once

#include <cstdint>
#include <span>

#include "interface/pane_controls/pane_controls.h"

inline constexpr int kCtlTypeTextField = 8;
inline constexpr int kCtlTypeEditor = 16;
inline constexpr int kFieldDisplayMode = 2;
inline constexpr int kFieldInset = 2;

struct FieldControl : PaneShellControl {
    int display_mode = 0;
    int border = 0;      // border style
    int input_mode = 1;  // 1 any text, 2 integer, 3 decimal
    int text_style = 0;
    int fit_mode = 0;
    int kept = 0;  // the byte the text field keeps
};

int CtlTextFieldCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlEditorCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlTextFieldTable();
const JmpTable& CtlEditorTable();
// Null unless the object is a text field or an editor.
FieldControl* CtlAsField(Control* object);
