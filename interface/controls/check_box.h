// The check box (type 2): a value of 0 or 1 kept in its bound variable (or
// in the control alone), toggled by a click released inside it, by Space
// pressed and released, or by its caption's shortcut. Record:
// check_box_record in control_records.h.
//
//   SLOT  WHAT
//   1     pointer moves while pressed: pressed look only while inside
//   2     press (enabled only): focus, capture, pressed look; 0
//   4     release: toggles when inside; event 1's position, else -1
//   15    always accepts the focus
//   16    keys: Space down/up presses and toggles; Tab, Right, Down next
//         control; Shift-Tab, Left, Up previous
//   17    shortcut: toggles and focuses; event 1's position or 0
//   19    paint
//   21/22 focus gained / lost (a press ends)
//   23    destroy: the value written back
//   25    help: event 5
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "interface/screens/control.h"

inline constexpr int kCtlTypeCheckBox = 2;

// Interface preferences bytes of the check-box bitmaps.
inline constexpr int kPrefCheckOff = 132;
inline constexpr int kPrefCheckOn = 134;
inline constexpr int kPrefCheckOffPressed = 136;  // also disabled
inline constexpr int kPrefCheckOnPressed = 138;   // also disabled; sets the box size
// The box drawn when the preferences hold no check-box bitmaps.
inline constexpr int kCheckBoxSide = 13;

struct CheckBoxControl : Control {
    // ValueB holds the value, 0 or 1; ValueA the record's kept word.
    std::string caption;  // text record, empty none
    int text_colour = 0;
    int disabled_colour = 0;
    int face = 0, size = 0, style = 0;
    std::uint16_t on_image = 0, off_image = 0;  // text cells, 0 none
    bool pressed = false;
    bool inside = false;
};

int CtlCheckBoxCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlCheckBoxTable();

// The box drawn when the preferences hold no check-box bitmaps: sunken,
// kCheckBoxSide square at (left, top), grey while pressed or disabled, with
// a square mark when on.
void CtlDrawPlainCheck(int left, int top, bool on, bool dim);

// Flips the value, writes it to the variable, repaints; event 1's position
// (0 none).
int CtlCheckBoxToggle(CheckBoxControl* box);
