// The seven-position slider (type 23): a position 0-7 kept in its bound
// variable, chosen by a press inside its band or stepped by keys (after 7
// comes 1, before 1 comes 7). Record: slider_record in control_records.h.
//
//   SLOT  WHAT
//   0     pointer enters (enabled): arms its tip and takes the capture (0);
//         no tip: -1
//   1     pointer moves while captured: leaving cancels the tip (-1)
//   2, 3  press: cancels the tip; inside the band chooses a position; 0
//   15    accepts the focus with a positive tab number
//   16    keys: Tab/Shift-Tab move the focus; Right, Down, Enter and Space
//         released step up; Left and Up step down
//   19    paint; 21/22 repaint; 23 frees its images
//
// The band: x more than Left + 5 and less than Right - 6, y more than
// Top + 4 and less than Bottom - 16. The position by the x offset from
// Left:
//
//   OFFSET   < 19  < 33  < 49  < 63  < 78  < 94  else
//   POSITION 1     2     3     4     5     6     7
#pragma once

#include <cstdint>
#include <span>

#include "interface/screens/control.h"

inline constexpr int kCtlTypeSlider = 23;
inline constexpr int kSliderPositions = 7;

struct SliderControl : Control {
    // ValueB holds the position, 0-7.
};

int CtlSliderCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlSliderTable();

// The position an x offset from the slider's left edge chooses (1-7).
int CtlSliderPositionAt(int offset);
// Whether (x, y) lies inside the band a press chooses in.
bool CtlSliderInBand(const Control* slider, int x, int y);
// The next position a step of +1 or -1 gives (wrapping inside 1-7).
int CtlSliderStep(int position, int step);
// Sets the position: repaints, stores it in the variable and gives event 1's
// position (0 none).
int CtlSliderSet(Control* slider, int position);
