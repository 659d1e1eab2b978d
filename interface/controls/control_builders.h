// The objects the interface makes itself, from one scratch record laid out
// like the records of a screen description and handed to the ordinary
// constructors: container templates (a scrolled area, a popup screen) and
// the scroll bars of a container. The pane-side builders (a control wrapped
// in a scrolled container, the popup list) are in panes/pane_builders.h.
//
// Scratch record, 60 bytes (u16 little-endian):
//
//   OFFSET  USE
//   0       record type: 255 container, 7 popup list, 25/27 h/v scroll bar
//   1       scroll bars: style (the bar's Flags)
//   3..9    x, y, width, height
//   11, 13  scroll bars: the two arrow bitmaps
//   15..23  scroll bars: step, visible amount, range (u32 each, at 15, 19, 23)
//   21, 22  containers: horizontal / vertical bar wanted (2), as the
//           container reads its description (screens.h)
//   23, 24  containers: first colour (default the parent's colour 0), border
//           style (default 1)
//   27, 28  containers: 1, 1 (27 is 2 for a popup screen of mode 7)
//   29, 30  the parent's colours 2 and 3
//   33..38  the parent's font: 33 weight, 35 face, 36 height, 38 weight
//   45, 47, 50  containers: 1, the screen mode (default 1), 2
//   31      scroll bars: 2 (shown)
#pragma once

#include <array>
#include <cstdint>

#include "interface/controls/scroll_bars.h"
#include "interface/screens/screens.h"

inline constexpr int kBuilderRecordBytes = 60;
inline constexpr int kBuilderPopupMode = 6;

// Bar flags of a scrolled container: bit 2 a vertical bar, bit 1 a
// horizontal one.
inline constexpr int kBuilderVBar = 2;
inline constexpr int kBuilderHBar = 1;

// The scratch record (module state).
std::array<std::uint8_t, kBuilderRecordBytes>& CtlBuilderRecord();

// Clears the scratch record and fills the container template: the
// defaults, and the parent's colours and font when a parent is given (a
// control's own container when it is no container). The rectangle, bars,
// first colour, border and mode are the caller's.
void CtlBuilderContainer(const Control* parent, int x, int y, int width, int height, int bars,
                         int first_colour, int border, int mode);
// The scratch record as a container description with no objects.
ScrDescription CtlBuilderDescription(int level);

// Scroll bars (type 25 horizontal with "lfarrow"/"rgarrow", 27 vertical with
// "uparrow"/"dnarrow" from the bitmap table; a missing one is 0): first,
// second and third are the step, visible amount and range. A horizontal bar
// goes into the parent when it is a container, else into the parent's
// container, and keeps the parent as its owner; both keep `value`. Null when
// nothing was made.
ScrollBarControl* CtlMakeHScrollBar(Control* parent, int style, int x, int y, int width, int height,
                                    int first, int second, int third, int value);
ScrollBarControl* CtlMakeVScrollBar(Control* parent, int style, int x, int y, int width, int height,
                                    int first, int second, int third, int value);

// A folder control's page: a container at the rectangle (relative to
// `parent`) in the parent's screen and Level, with the bars of `bars`
// (kBuilderVBar, kBuilderHBar) and border style `style`, built with the
// container flags `container_flags`. The page takes the pending Id (the
// folder control's name) as it is attached and hands it on to the next
// object attached; its own Id is 0. Null when nothing was made.
tScreen* CtlMakeFolderPage(tScreen* parent, int x, int y, int width, int height,
                           std::int32_t container_flags, int bars, int style);

// A screen of its own (a popup, mode 2, 6 or 7) at the rectangle, owned by
// the screen of `window_slot`, from a container template of that screen's
// root; its window slot, -1 when no screen lives in the slot or it failed.
int ScrCreatePopup(int x, int y, int width, int height, int window_slot, int mode,
                   int first_colour);
