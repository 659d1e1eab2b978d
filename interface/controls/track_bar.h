// The track bar (type 20): a value between a minimum and a maximum kept in
// its bound variable, shown as a thumb on a track; dragged, or set by a
// click on the track. Record: track_bar_record in control_records.h.
//
//   SLOT  WHAT
//   1     pointer moves while dragging: the value follows
//   2     press: capture; on the thumb (enabled) dragging starts; 0
//   4     release: a click on the track (not dragging) sets the value; -1
//   19    paint (the disabled images when disabled)
//   23    destroy
//
// step = track length / (maximum - minimum) pixels per unit; the thumb's
// left = track left - thumb width / 2 + (value - minimum) x step, truncated
// toward zero. A track bar whose maximum is not above its minimum, or whose
// track has no length, has no step: it is inert (shown, never changed).
#pragma once

#include <cstdint>
#include <span>

#include "interface/screens/control.h"

inline constexpr int kCtlTypeTrackBar = 20;

struct TrackBarGeometry {
    int track_left = 0;    // window x where the track starts
    int track_length = 0;  // pixels
    int thumb_top = 0;
    int thumb_width = 0;
    int thumb_height = 0;
    int minimum = 0;
    int maximum = 0;
};

// Pixels per unit; 0 when the bar is inert.
double CtlTrackStep(const TrackBarGeometry& g);
int CtlTrackClamp(const TrackBarGeometry& g, int value);
int CtlTrackThumbLeft(const TrackBarGeometry& g, int value);
// The value a drag to pointer x gives from `value`.
int CtlTrackDragValue(const TrackBarGeometry& g, int value, int x);
// The value a click at x on the track gives; false when x is off the track
// (the track and half a step beyond either end) or the bar is inert.
bool CtlTrackClickValue(const TrackBarGeometry& g, int x, int* value);

struct TrackBarControl : Control {
    // ValueB holds the value.
    TrackBarGeometry geometry;  // relative: track_left and thumb_top from Left and Top
    std::uint16_t track_image = 0, thumb_image = 0;
    std::uint16_t disabled_track = 0, disabled_thumb = 0;
    bool dragging = false;
};

int CtlTrackBarCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlTrackBarTable();
// The geometry in window coordinates, as the bar lies now.
TrackBarGeometry CtlTrackBarGeometry(const TrackBarControl* bar);
// Sets the value (clamped): when it differs from the variable's, writes
// it, repaints and runs event 1 at once. Inert bars change nothing.
void CtlTrackBarSet(TrackBarControl* bar, int value);
