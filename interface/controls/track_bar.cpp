/*
 * Turns pointer input on a thumb and its track into a number in a bound variable, and paints that
 * number back as the thumb's position. A press takes the capture and decides whether a drag
 * begins, captured moves step the value, and the release treats a press that began no drag as a
 * possible click. Both ways of changing the value end in CtlTrackBarSet, which writes the
 * variable, repaints and then runs the action. The stored geometry is relative to the control's
 * box, so the handlers first take a window copy from CtlTrackBarGeometry and do their arithmetic
 * on that.
 */
#include "interface/controls/track_bar.h"

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace {

TrackBarControl* AsTrackBar(Control* o) {
    return static_cast<TrackBarControl*>(o);
}

// The thumb's last pixel, inclusive: a left of 66 and a width of 9 give 74.
int TrackThumbRight(const TrackBarGeometry& g, int value) {
    return CtlTrackThumbLeft(g, value) + g.thumb_width - 1;
}

void DrawTrackImage(std::uint16_t cell, int x, int y) {
    const std::span<const std::uint8_t> image = CtlBitmapCell(cell);
    if (image.empty()) return;
    CnvDrawImage(image.data(), x, y, CnvImageWidth(image.data()), CnvImageHeight(image.data()), 1);
}

int TrackBarPaint(Control* o) {
    TrackBarControl* bar = AsTrackBar(o);
    const TrackBarGeometry g = CtlTrackBarGeometry(bar);
    const bool enabled = CtlEnabled(o);
    std::int32_t value = 0;
    // The variable wins over the kept value, so a change made elsewhere shows at the next paint;
    // when it cannot be read, the last ValueB stays.
    if (CtlReadVariable(o->BoundVar, &value)) o->ValueB = CtlTrackClamp(g, value);
    const int thumb_left = CtlTrackThumbLeft(g, o->ValueB);
    const std::uint16_t track = enabled ? bar->track_image : bar->disabled_track;
    const std::uint16_t thumb = enabled ? bar->thumb_image : bar->disabled_thumb;
    if (!CtlBitmapCell(track).empty()) {
        DrawTrackImage(track, o->Left, o->Top);
    } else {
        // Without images: a groove along the track and a raised thumb.
        CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
        // The groove is centred on the thumb's height, not on the control's box, so the two line
        // up wherever the record puts the thumb.
        const int mid = g.thumb_top + g.thumb_height / 2;
        DrawRectTwoTone(g.track_left, mid - 1, g.track_left + g.track_length, mid + 1, 37, 38);
    }
    if (!CtlBitmapCell(thumb).empty()) {
        DrawTrackImage(thumb, thumb_left, g.thumb_top);
    } else if (g.thumb_width > 0 && g.thumb_height > 0) {
        FrameInterior in;
        CtlFrameBorder(thumb_left, g.thumb_top, thumb_left + g.thumb_width - 1,
                       g.thumb_top + g.thumb_height - 1, 5, &in);
        if (in.width > 0 && in.height > 0)
            CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, enabled ? 10 : 20);
    }
    return 0;
}

int TrackBarPress(Control* o) {
    TrackBarControl* bar = AsTrackBar(o);
    const TrackBarGeometry g = CtlTrackBarGeometry(bar);
    // Captured whether or not a drag starts: the release still has to come here to be weighed as a
    // click.
    CnvCapture(o->Window);
    const int x = CtlInputPointerX();
    const int y = CtlInputPointerY();
    const int left = CtlTrackThumbLeft(g, o->ValueB);
    bar->dragging = CtlEnabled(o) && CtlTrackStep(g) > 0 && x >= left &&
                    x <= TrackThumbRight(g, o->ValueB) && y >= g.thumb_top &&
                    y < g.thumb_top + g.thumb_height;
    return 0;
}

int TrackBarDrag(Control* o) {
    TrackBarControl* bar = AsTrackBar(o);
    if (!bar->dragging) return 0;
    // Each move starts from the value the move before it left, not from the value at the press.
    CtlTrackBarSet(bar, CtlTrackDragValue(CtlTrackBarGeometry(bar), o->ValueB, CtlInputPointerX()));
    return 0;
}

int TrackBarRelease(Control* o) {
    TrackBarControl* bar = AsTrackBar(o);
    const TrackBarGeometry g = CtlTrackBarGeometry(bar);
    CnvReleaseCapture();
    const int y = CtlInputPointerY();
    int value = 0;
    // dragging still holds the press's decision here and is cleared only afterwards, so the end of
    // a drag is not also taken as a click.
    if (!bar->dragging && CtlEnabled(o) && y >= g.thumb_top && y <= o->Bottom &&
        CtlTrackClickValue(g, CtlInputPointerX(), &value))
        CtlTrackBarSet(bar, value);
    bar->dragging = false;
    return -1;
}

}  // namespace

TrackBarGeometry CtlTrackBarGeometry(const TrackBarControl* bar) {
    // Works on a copy: adding Left and Top to the control's own geometry would shift it further at
    // each call.
    TrackBarGeometry g = bar->geometry;
    g.track_left += bar->Left;
    g.thumb_top += bar->Top;
    return g;
}

double CtlTrackStep(const TrackBarGeometry& g) {
    if (g.maximum <= g.minimum || g.track_length <= 0) return 0;
    // Kept fractional, as 100 pixels over 8 units make 12.5 each; whole pixels would leave the
    // maximum short of the track's end.
    return static_cast<double>(g.track_length) / (g.maximum - g.minimum);
}

int CtlTrackClamp(const TrackBarGeometry& g, int value) {
    // An empty range gives the minimum, which also makes the offset in CtlTrackThumbLeft 0 for an
    // inert bar.
    if (g.maximum <= g.minimum) return g.minimum;
    if (value < g.minimum) return g.minimum;
    if (value > g.maximum) return g.maximum;
    return value;
}

int CtlTrackThumbLeft(const TrackBarGeometry& g, int value) {
    const double offset = (CtlTrackClamp(g, value) - g.minimum) * CtlTrackStep(g);
    return g.track_left - g.thumb_width / 2 + static_cast<int>(offset);
}

int CtlTrackDragValue(const TrackBarGeometry& g, int value, int x) {
    const double step = CtlTrackStep(g);
    if (step <= 0) return CtlTrackClamp(g, value);
    if (x < 0) x = 0;
    // Distances are measured from the far edge of the thumb when going left and from the near one
    // when going right. With range 0 to 10, track left 20, length 100 and thumb width 9, value 5
    // puts the thumb at 66 to 74: x 90 gives 24 / 10, so 2 up to 7; x 60 gives 14 / 10, so 1 down
    // to 4.
    const int left = CtlTrackThumbLeft(g, value);
    if (x <= left)
        value -= static_cast<int>((TrackThumbRight(g, value) - x) / step);
    else
        value += static_cast<int>((x - left) / step);
    return CtlTrackClamp(g, value);
}

bool CtlTrackClickValue(const TrackBarGeometry& g, int x, int* value) {
    const double step = CtlTrackStep(g);
    if (step <= 0) return false;
    // Starting half a step early makes truncation pick the nearest unit. With range 0 to 10, track
    // left 20 and length 100, from is 15 and to is 125: x 73 gives 58 / 10, so 5; x 125 gives 11,
    // which the clamp brings back to 10.
    const double from = g.track_left - step / 2;
    const double to = g.track_left + g.track_length + step / 2;
    if (x < from || x > to) return false;
    *value = CtlTrackClamp(g, g.minimum + static_cast<int>((x - from) / step));
    return true;
}

void CtlTrackBarSet(TrackBarControl* bar, int value) {
    const TrackBarGeometry g = CtlTrackBarGeometry(bar);
    if (CtlTrackStep(g) <= 0) return;
    value = CtlTrackClamp(g, value);
    // Compared with the variable rather than ValueB, which may be out of date: if ValueB is 5 but
    // the variable has become 7, setting 5 still writes.
    std::int32_t stored = bar->ValueB;
    CtlReadVariable(bar->BoundVar, &stored);
    if (value == stored) return;
    bar->ValueB = value;
    CtlWriteVariable(bar->BoundVar, value);
    CtlRepaint(bar);
    // Last, so the action finds the new value already in the variable and on the screen.
    const int position = CtlFindEvent(bar, kWhenClicked);
    if (position > 0) CtlRunAction(position, bar->Level);
}

const JmpTable& CtlTrackBarTable() {
    static const JmpTable table = [] {
        // Built once, at the first call, and shared by all track bars; slots not set here stay
        // empty.
        JmpTable t{};
        t[kJmpCapturedMove] = TrackBarDrag;
        t[kJmpLeftDown] = TrackBarPress;
        t[kJmpLeftUpCap] = TrackBarRelease;
        t[kJmpPaint] = TrackBarPaint;
        t[kJmpDestroy] = [](Control*) { return 0; };
        return t;
    }();
    return table;
}

int CtlTrackBarCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace t = track_bar_record;
    int result = 0;
    auto* o = CtlStartControl<TrackBarControl>(r, parent, t::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlTrackBarTable();
    CtlReadBox(o, r, t::kX, t::kY, t::kWidth, t::kHeight);
    o->track_image = static_cast<std::uint16_t>(RecGet(r, t::kTrackImage));
    o->thumb_image = static_cast<std::uint16_t>(RecGet(r, t::kThumbImage));
    o->disabled_track = static_cast<std::uint16_t>(RecGet(r, t::kDisabledTrack));
    o->disabled_thumb = static_cast<std::uint16_t>(RecGet(r, t::kDisabledThumb));
    // An image cell of 0 falls back to the normal one, so painting need not look for a missing
    // disabled image.
    if (o->disabled_track == 0) o->disabled_track = o->track_image;
    if (o->disabled_thumb == 0) o->disabled_thumb = o->thumb_image;
    o->BoundVar = RecGet(r, t::kVariable);
    o->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, t::kEnabled)));
    std::int32_t value = 0;
    // Overrides whatever the record and the parent said about Enabled.
    if (!CtlReadVariable(o->BoundVar, &value)) o->Enabled = 2;  // no variable: disabled
    o->TabOrder = static_cast<std::int16_t>(RecGet(r, t::kTabOrder));
    o->Focusable = static_cast<std::int32_t>(RecGet(r, t::kFocusable));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, t::kVisible)));
    o->Action = static_cast<std::int32_t>(RecGet(r, t::kAction));
    o->Colours[0] = CtlInheritBackground(parent, 0);
    TrackBarGeometry& g = o->geometry;
    g.thumb_top = RecGetSigned(r, t::kThumbY);
    g.thumb_width = RecGetSigned(r, t::kThumbWidth);
    g.thumb_height = RecGetSigned(r, t::kThumbHeight);
    g.minimum = RecGetSigned(r, t::kMinimum);
    g.maximum = RecGetSigned(r, t::kMaximum);
    g.track_left = RecGetSigned(r, t::kTrackStart);
    g.track_length = RecGetSigned(r, t::kTrackLength);
    o->ValueB = CtlTrackClamp(g, value);
    // A variable outside the range is corrected at once: 150 with a range of 0 to 100 is written
    // back as 100. The geometry must be filled before the clamp.
    if (o->BoundVar != 0 && o->ValueB != value) CtlWriteVariable(o->BoundVar, o->ValueB);
    CtlAttach(o, parent);
    return result;
}
