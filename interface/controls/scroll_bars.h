// The horizontal and vertical scroll bars of scrolled containers and panes,
// and the word fitting of the HTML view. Bars are never named in a screen
// description: the builders (control_builders.h) make them from a record
// (scroll_bar_record in control_records.h) and the bar becomes its parent
// container's HScroll or VScroll.
//
//   SLOT  WHAT
//   1     captured move: a drag moves the thumb; leaving a pressed part
//         stops its repeat
//   2, 5  press: the owner takes the focus; on the thumb a drag starts; on
//         an arrow or a page area one step at once, then the timer (0)
//   4     release: timer and capture end, the pressed part is drawn up (-1)
//   18    timer: another step while the pointer stays on the pressed part
//   19    paint
//   22    focus lost: timer and a drag's capture end
//
// Geometry along the bar (x for horizontal, y for vertical): the track runs
// from the first edge + the arrow size to the last edge - the arrow size;
// the thumb is (length - 2 x arrow) x visible / range - 2 long (the whole
// track less 2 when visible >= range), at least 8; pixels per unit = free
// track / (range - visible). Position runs from 1 to range - visible + 1.
// A range not above the visible amount pins the position to 1 and makes the
// thumb immovable (no division by a zero or negative span).
#pragma once

#include <cstdint>
#include <span>

#include "interface/screens/control.h"

inline constexpr int kCtlTypeHScrollBar = 25;
inline constexpr int kCtlTypeVScrollBar = 27;
inline constexpr int kScrollArrow = 16;
inline constexpr int kScrollRepeatMs = 50;
inline constexpr int kScrollBarColour = 40;
inline constexpr int kScrollMinThumb = 8;

// The part of a bar under a point.
enum ScrollPart : int {
    kScrollNone = 0,
    kScrollFirstArrow = 1,
    kScrollSecondArrow = 2,
    kScrollPageBack = 3,
    kScrollPageForward = 4,
    kScrollThumb = 5,
};

struct ScrollBarControl;
// Called after every change of the position; -1 stops an auto-repeat.
using ScrollCallback = int (*)(ScrollBarControl* bar);

// The computed layout of a bar, in window coordinates along its axis.
struct ScrollGeometry {
    int track_start = 0, track_end = 0;
    int thumb_start = 0, thumb_length = 0;
    double pixels_per_unit = 0;  // 0: the thumb cannot move
    int max_position = 1;
};

struct ScrollBarControl : Control {
    bool vertical = false;
    int arrow = kScrollArrow;
    int step = 1;
    int position = 1;
    int repeat_ms = kScrollRepeatMs;
    int visible_amount = 1;
    double range = 1.0;
    ScrollGeometry geometry;
    int pressed = kScrollNone;  // the arrow or page part held down
    int timer_period = 0;       // ms of the repeat timer running, 0 none
    bool dragging = false;
    int drag_thumb = 0, drag_pointer = 0, drag_position = 1;
    std::uint32_t owner = 0;  // the control or container it scrolls (handle)
    int pane_slot = -1;       // the pane that keeps it (PaneAttachHBar/VBar)
    ScrollCallback callback = nullptr;
    int last_result = 0;
    std::uint16_t first_image = 0, second_image = 0;  // arrow bitmap cells
    std::int32_t value = 0;                           // kept for the builder's caller
};

// Constructors (record type byte first): the bar is attached to `parent`
// and stored as its horizontal or vertical bar. The length read (34), 0 for
// a short record.
int CtlHScrollBarCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlVScrollBarCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlScrollBarTable();
ScrollBarControl* CtlAsScrollBar(Control* object);  // null unless a bar

// The layout for the bar as it lies now (also stored in bar->geometry);
// clamps the position into 1 .. max.
ScrollGeometry CtlScrollLayout(ScrollBarControl* bar);
ScrollPart CtlScrollPartAt(const ScrollBarControl* bar, int x, int y);
// Setters used by the owners; none repaints (CtlScrollBarRepaint does).
void CtlScrollSetRange(ScrollBarControl* bar, double range);
void CtlScrollSetVisible(ScrollBarControl* bar, int visible);
void CtlScrollSetPosition(ScrollBarControl* bar, int position);
void CtlScrollBarRepaint(ScrollBarControl* bar);

// The characters of `text` that fit `width` pixels in the current font,
// breaking after blanks: all when the whole text fits, else the count up to
// the last word that still fits (the whole count when the last word fits).
int CtlFitChars(const char* text, int length, int width);
