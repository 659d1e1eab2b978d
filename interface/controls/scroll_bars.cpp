/*
 * Runs a screen's horizontal and vertical scroll bars as one control type, a flag choosing the
 * axis, and adds a helper that measures how much text fits a width. CtlScrollLayout clamps the
 * 1-based position and derives the geometry that painting, hit tests and dragging read, so a
 * change of position, range or visible amount has to pass through it first. A press either starts
 * a thumb drag or steps at once and then repeats, the timer being armed anew for each repeat while
 * the pointer stays on the pressed part. Changes made by the user end in the bar's callback; the
 * setters call none.
 */
#include "interface/controls/scroll_bars.h"

#include <algorithm>

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/controls/control_records.h"
#include "interface/frames/frame_drawing.h"
#include "platform/canvas/canvas.h"

namespace {

constexpr int kScrollFirstDelayFactor = 4;
constexpr int kScrollThumbFill = 10;
constexpr int kScrollPressedFill = 36;
constexpr int kScrollArrowInk = 1;

// The cast checks nothing, so o must be a scroll bar. The handlers get one through the table of
// this control; other code goes through CtlAsScrollBar, which tests first.
ScrollBarControl* ScrollOf(Control* o) {
    return static_cast<ScrollBarControl*>(o);
}

// The bar's extent along its axis and across it.
int ScrollAlongStart(const ScrollBarControl* b) {
    return b->vertical ? b->Top : b->Left;
}
int ScrollAlongLength(const ScrollBarControl* b) {
    return b->vertical ? b->CurHeight : b->CurWidth;
}
int ScrollAlongOf(const ScrollBarControl* b, int x, int y) {
    return b->vertical ? y : x;
}
int ScrollPointerAlong(const ScrollBarControl* b) {
    return ScrollAlongOf(b, CtlInputPointerX(), CtlInputPointerY());
}

// The rectangle of a stretch [from, to] along the axis, full width across.
void ScrollStretchBox(const ScrollBarControl* b, int from, int to, int* l, int* t, int* r,
                      int* bo) {
    // The edges given back are inclusive, which is why callers add 1 to the right and bottom for
    // CnvFillBox and for an image's size.
    if (b->vertical) {
        *l = b->Left;
        *r = b->Right;
        *t = from;
        *bo = to;
    } else {
        *l = from;
        *r = to;
        *t = b->Top;
        *bo = b->Bottom;
    }
}

void ScrollDrawArrow(ScrollBarControl* b, ScrollPart part) {
    const ScrollGeometry& g = b->geometry;
    const bool first = part == kScrollFirstArrow;
    // For a bar at 0 with length 132 and arrow 16, the first arrow covers 0 to 15 and the second
    // 115 to 131, since track_end is itself the second arrow's first pixel.
    const int from = first ? ScrollAlongStart(b) : g.track_end;
    const int to = first ? g.track_start - 1 : ScrollAlongStart(b) + ScrollAlongLength(b) - 1;
    if (to < from) return;
    int l, t, r, bo;
    ScrollStretchBox(b, from, to, &l, &t, &r, &bo);
    const std::span<const std::uint8_t> image =
        CtlBitmapCell(first ? b->first_image : b->second_image);
    // An image replaces frame and triangle alike, so a bar with images shows no pressed look on
    // its arrows.
    if (!image.empty()) {
        CnvDrawImage(image.data(), l, t, r - l + 1, bo - t + 1, 2);
        return;
    }
    FrameInterior in;
    CtlFrameBorder(l, t, r, bo, b->pressed == part ? 6 : 5, &in);
    if (in.width <= 0 || in.height <= 0) return;
    CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, b->Colours[0]);
    // A small triangle pointing away from the track.
    const int cx = (in.left + in.right) / 2, cy = (in.top + in.bottom) / 2;
    CnvSetPen(kScrollArrowInk);
    // i is the half width of each stroke: the tip at i = 0 lies 2 before the centre for the first
    // arrow (1 after it for the second), and the strokes widen to i = 3 on the track's side.
    for (int i = 0; i < 4; ++i) {
        const int d = first ? i - 2 : 1 - i;  // tip first
        if (b->vertical) {
            CnvMoveTo(cx - i, cy + d);
            CnvLineTo(cx + i + 1, cy + d);
        } else {
            CnvMoveTo(cx + d, cy - i);
            CnvLineTo(cx + d, cy + i + 1);
        }
    }
}

// Paints in layers: the whole track, then the pressed stretch beside the thumb, then the thumb.
// The track fill has to come first because it covers the old thumb and any earlier pressed
// stretch.
void ScrollDrawTrack(ScrollBarControl* b) {
    const ScrollGeometry& g = b->geometry;
    int l, t, r, bo;
    if (g.track_end > g.track_start) {
        ScrollStretchBox(b, g.track_start, g.track_end - 1, &l, &t, &r, &bo);
        CnvFillBox(l, t, r + 1, bo + 1, b->Colours[0]);
    }
    if (g.thumb_length > 0) {
        if (b->pressed == kScrollPageBack && g.thumb_start > g.track_start) {
            ScrollStretchBox(b, g.track_start, g.thumb_start - 1, &l, &t, &r, &bo);
            CnvFillBox(l, t, r + 1, bo + 1, kScrollPressedFill);
        }
        const int thumb_end = g.thumb_start + g.thumb_length - 1;
        if (b->pressed == kScrollPageForward && thumb_end + 1 < g.track_end) {
            ScrollStretchBox(b, thumb_end + 1, g.track_end - 1, &l, &t, &r, &bo);
            CnvFillBox(l, t, r + 1, bo + 1, kScrollPressedFill);
        }
        ScrollStretchBox(b, g.thumb_start, thumb_end, &l, &t, &r, &bo);
        FrameInterior in;
        CtlFrameBorder(l, t, r, bo, 5, &in);
        if (in.width > 0 && in.height > 0)
            CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, kScrollThumbFill);
    }
}

int ScrollPaint(Control* o) {
    ScrollBarControl* b = ScrollOf(o);
    if (!CtlShown(o) || o->CurWidth < 1 || o->CurHeight < 1) return 0;
    // The drawing below reads only the stored geometry, so it is brought up to date with the bar's
    // present size and values first.
    CtlScrollLayout(b);
    ScrollDrawTrack(b);
    ScrollDrawArrow(b, kScrollFirstArrow);
    ScrollDrawArrow(b, kScrollSecondArrow);
    return 0;
}

// Only a bar that set the window's timer stops it.
void ScrollStopTimer(ScrollBarControl* b) {
    // timer_period doubles as the mark that this bar holds the window's timer. Callers that go on
    // using the bar zero it after this call, not before, or the timer would keep running.
    if (b->timer_period != 0) CnvKillTimer(b->Window);
}

// Calls the callback after a change of the position.
void ScrollChanged(ScrollBarControl* b) {
    b->last_result = b->callback != nullptr ? b->callback(b) : 0;
}

// One step of the pressed part; false when nothing moved.
bool ScrollStepPressed(ScrollBarControl* b) {
    int delta = 0;
    switch (b->pressed) {
        case kScrollFirstArrow:
            delta = -b->step;
            break;
        case kScrollSecondArrow:
            delta = b->step;
            break;
        case kScrollPageBack:
            delta = -b->visible_amount;
            break;
        case kScrollPageForward:
            delta = b->visible_amount;
            break;
        default:
            return false;
    }
    const int before = b->position;
    b->position = before + delta;
    // The layout clamps the new position, so comparing afterwards tells whether the bar really
    // moved. A page back of 25 from position 3 gives -22, which becomes 1 and counts as a move;
    // from 1 it comes back to 1, with no repaint and no callback.
    CtlScrollLayout(b);
    if (b->position == before) return false;
    CtlScrollBarRepaint(b);
    ScrollChanged(b);
    return true;
}

int ScrollPress(Control* o) {
    ScrollBarControl* b = ScrollOf(o);
    // A container that owns a bar holds no focus of its own.
    if (Control* owner = CtlFind(b->owner);
        owner != nullptr && owner != CtlFocusObject() && CtlMayHoldFocus(owner))
        CtlSetFocus(owner);
    // With the capture held, moves and the release reach the bar even when the pointer has left
    // it; ScrollRelease gives it back.
    CnvCapture(o->Window);
    CtlScrollLayout(b);
    const ScrollPart part = CtlScrollPartAt(b, CtlInputPointerX(), CtlInputPointerY());
    b->dragging = false;
    b->pressed = kScrollNone;
    if (part == kScrollThumb) {
        // The scale is 0 when everything is visible or no thumb fits. There is then nothing to
        // drag, and the press on the thumb does nothing more.
        if (b->geometry.pixels_per_unit > 0) {
            b->dragging = true;
            b->drag_thumb = b->geometry.thumb_start;
            b->drag_pointer = ScrollPointerAlong(b);
            // Kept because turning a position into pixels and back loses fractions: with 77 free
            // pixels for 75 units, position 11 draws the thumb 10 pixels along, and 10 pixels read
            // back as position 10. The drag returns to this value when the thumb is back at its
            // start or the pointer strays too far.
            b->drag_position = b->position;
        }
        return 0;
    }
    if (part == kScrollNone) return 0;
    // Set before the repaint and the step, since the one draws the pressed part from it and the
    // other takes its direction from it.
    b->pressed = part;
    CtlScrollBarRepaint(b);
    ScrollStepPressed(b);
    // The first step has just been made; the wait before the second is longer, so that a short
    // click moves once. A repeat_ms of 50 waits 200 here and 50 between later steps.
    b->timer_period = b->repeat_ms * kScrollFirstDelayFactor;
    CnvSetTimer(o->Window, b->timer_period);
    return 0;
}

// Also runs at the end of a thumb drag, where no part is pressed; the flag then saves a needless
// repaint.
void ScrollEndPress(ScrollBarControl* b) {
    ScrollStopTimer(b);
    b->timer_period = 0;
    const bool redraw = b->pressed != kScrollNone;
    b->pressed = kScrollNone;
    if (redraw) CtlScrollBarRepaint(b);
}

int ScrollTimer(Control* o) {
    ScrollBarControl* b = ScrollOf(o);
    ScrollStopTimer(b);
    b->timer_period = 0;
    if (b->pressed == kScrollNone) return 0;
    CtlScrollLayout(b);
    // Paging moves the thumb towards the pointer. Once the thumb lies under it the part there is
    // no longer the pressed one, and the repeat ends instead of running past the pointer.
    if (CtlScrollPartAt(b, CtlInputPointerX(), CtlInputPointerY()) != b->pressed) {
        ScrollEndPress(b);
        return 0;
    }
    ScrollStepPressed(b);
    // A callback result of -1 stops the repeat by leaving the timer unset; the part stays pressed
    // until the pointer leaves it or the button is released.
    if (b->last_result == -1) return 0;
    b->timer_period = b->repeat_ms;
    CnvSetTimer(o->Window, b->timer_period);
    return 0;
}

// The position for a thumb start while dragging.
int ScrollPositionOfThumb(const ScrollBarControl* b, int thumb) {
    const ScrollGeometry& g = b->geometry;
    if (g.pixels_per_unit <= 0 || thumb <= g.track_start + 1) return 1;
    // The far end is matched by pixel because the division rounds down: with a track from 16 to
    // 115, a thumb of 23 and 77 pixels for 75 units, the last thumb start 92 would come out as 74
    // instead of 76.
    if (thumb >= g.track_end - g.thumb_length) return g.max_position;
    // Measured from where position 1 draws its thumb, so that a thumb
    // dragged nowhere keeps its position.
    const int p = static_cast<int>((thumb - g.track_start - 1) / g.pixels_per_unit) + 1;
    return std::min(std::max(p, 1), g.max_position);
}

void ScrollSetByDrag(ScrollBarControl* b, int position) {
    // Many pointer moves fall within one unit; these cause neither a repaint nor a callback.
    if (position == b->position) return;
    b->position = position;
    CtlScrollLayout(b);
    CtlScrollBarRepaint(b);
    ScrollChanged(b);
}

int ScrollMove(Control* o) {
    ScrollBarControl* b = ScrollOf(o);
    const int x = CtlInputPointerX(), y = CtlInputPointerY();
    if (b->dragging) {
        const int along = ScrollAlongOf(b, x, y);
        const int across = b->vertical ? x : y;
        const int thickness = b->vertical ? o->CurWidth : o->CurHeight;
        const int first = b->vertical ? o->Top : o->Left;
        const int last = b->vertical ? o->Bottom : o->Right;
        const int lo = b->vertical ? o->Left : o->Top;
        const int hi = b->vertical ? o->Right : o->Bottom;
        // The pointer may stray one arrow length past either end and one thickness to either side.
        // For a vertical bar from x 100 to 115, 16 wide, that is x 84 to 131. Beyond it the
        // position goes back to the one at the press, but the drag stays on and resumes when the
        // pointer returns.
        const bool inside = along >= first - b->arrow && along <= last + b->arrow &&
                            across >= lo - thickness && across <= hi + thickness;
        if (!inside) {
            ScrollSetByDrag(b, b->drag_position);
            return 0;
        }
        const ScrollGeometry& g = b->geometry;
        // Measured from the thumb and pointer at the press, not from the last move, so rounding
        // does not add up during a long drag.
        int thumb = b->drag_thumb + along - b->drag_pointer;
        thumb = std::max(thumb, g.track_start + 1);
        thumb = std::min(thumb, g.track_end - g.thumb_length);
        // A thumb back where it was pressed keeps the position it had.
        ScrollSetByDrag(
            b, thumb == b->drag_thumb ? b->drag_position : ScrollPositionOfThumb(b, thumb));
        return 0;
    }
    if (b->pressed != kScrollNone) {
        CtlScrollLayout(b);
        if (CtlScrollPartAt(b, x, y) != b->pressed) ScrollEndPress(b);
    }
    return 0;
}

int ScrollRelease(Control* o) {
    ScrollBarControl* b = ScrollOf(o);
    ScrollEndPress(b);
    CnvReleaseCapture();
    b->dragging = false;
    return -1;
}

int ScrollFocusLost(Control* o) {
    ScrollBarControl* b = ScrollOf(o);
    ScrollStopTimer(b);
    b->timer_period = 0;
    if (b->dragging) {
        b->dragging = false;
        CnvReleaseCapture();
    }
    return 0;
}

int ScrollCreate(std::span<const std::uint8_t> r, tScreen* parent, bool vertical) {
    namespace s = scroll_bar_record;
    int result = 0;
    auto* b = CtlStartControl<ScrollBarControl>(r, parent, s::kLength, &result);
    if (b == nullptr) return result;
    b->ControlJump = &CtlScrollBarTable();
    b->vertical = vertical;
    b->Flags = static_cast<std::int32_t>(RecGet(r, s::kFlags));
    CtlReadBox(b, r, s::kX, s::kY, s::kWidth, s::kHeight);
    b->first_image = static_cast<std::uint16_t>(RecGet(r, s::kFirstImage));
    b->second_image = static_cast<std::uint16_t>(RecGet(r, s::kSecondImage));
    // The minimum of 1 keeps the arrows and pages moving in their own direction; the layout
    // divides by the range, so that must not be 0 either.
    b->step = std::max(1, RecGetSigned(r, s::kStep));
    b->visible_amount = std::max(1, RecGetSigned(r, s::kVisibleAmount));
    b->range = std::max(1, RecGetSigned(r, s::kRange));
    b->BoundVar = RecGet(r, s::kVariable);
    b->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, s::kVisible)));
    b->Enabled = CtlInheritEnabled(parent, 1);
    b->TabOrder = 0;
    b->Focusable = 1;
    b->Colours[0] = kScrollBarColour;
    // Only a recorded height of 0 is replaced; a height given by the record stands.
    if (vertical && b->Height == 0 && parent != nullptr && parent->HScrollWanted == 2)
        b->Height = -kScrollArrow;
    CtlAttach(b, parent);
    // The parent holds the bar by handle, one for each direction, so a later bar of the same
    // direction takes the earlier one's place there.
    if (parent != nullptr) (vertical ? parent->VScroll : parent->HScroll) = b->Handle;
    CtlScrollLayout(b);
    return result;
}

}  // namespace

const JmpTable& CtlScrollBarTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpCapturedMove] = ScrollMove;
        t[kJmpLeftDown] = ScrollPress;
        t[kJmpLeftUpCap] = ScrollRelease;
        // A double click counts as another press, so quick clicking on an arrow loses no steps.
        t[kJmpLeftDouble] = ScrollPress;
        t[kJmpTimer] = ScrollTimer;
        t[kJmpPaint] = ScrollPaint;
        t[kJmpFocusLost] = ScrollFocusLost;
        t[kJmpDestroy] = [](Control* o) {
            ScrollStopTimer(ScrollOf(o));
            return 0;
        };
        return t;
    }();
    return table;
}

// The address of the single shared table serves as the type mark, for both directions. Null and
// other controls give null.
ScrollBarControl* CtlAsScrollBar(Control* object) {
    if (object == nullptr || object->ControlJump != &CtlScrollBarTable()) return nullptr;
    return ScrollOf(object);
}

int CtlHScrollBarCreate(std::span<const std::uint8_t> record, tScreen* parent) {
    return ScrollCreate(record, parent, false);
}

int CtlVScrollBarCreate(std::span<const std::uint8_t> record, tScreen* parent) {
    return ScrollCreate(record, parent, true);
}

// Besides returning the geometry it stores it in the bar and corrects the bar's own visible
// amount, range and position, so callers must read the position again afterwards. It neither
// repaints nor calls the callback.
ScrollGeometry CtlScrollLayout(ScrollBarControl* b) {
    ScrollGeometry g;
    const int length = ScrollAlongLength(b);
    const int start = ScrollAlongStart(b);
    b->visible_amount = std::max(b->visible_amount, 1);
    b->range = std::max(b->range, 1.0);
    g.track_start = start + b->arrow;
    g.track_end = start + length - 1 - b->arrow;
    const int room = length - 2 * b->arrow;
    const double visible = b->visible_amount;
    // The thumb takes the visible share of the room, less a pixel at each end. Length 132 with
    // arrow 16 leaves 100; 25 visible of 100 gives 25 - 2 = 23, if kScrollMinThumb is no larger.
    int thumb = visible < b->range ? static_cast<int>(room * visible / b->range) - 2 : room - 2;
    thumb = std::max(thumb, kScrollMinThumb);
    int free = room - thumb;
    // When even the smallest thumb does not fit, the bar has none and the scale becomes 0, but the
    // arrows still step because max_position is worked out regardless.
    if (free < 0) free = thumb = 0;
    g.thumb_length = thumb;
    // Only a range larger than the visible amount scrolls at all.
    if (b->range > visible) {
        // Continuing the example, 77 free pixels serve 75 units, and the last position is 76, the
        // one that shows units 76 to 100.
        g.pixels_per_unit = free / (b->range - visible);
        g.max_position = std::max(1, static_cast<int>(b->range - visible) + 1);
    } else {
        g.pixels_per_unit = 0;
        g.max_position = 1;
    }
    if (b->position <= 1) {
        b->position = 1;
        g.thumb_start = g.track_start + 1;
    } else if (b->position >= g.max_position) {
        b->position = g.max_position;
        g.thumb_start = g.max_position == 1 ? g.track_start + 1 : g.track_end - thumb;
    } else {
        g.thumb_start = g.track_start + 1 + static_cast<int>((b->position - 1) * g.pixels_per_unit);
    }
    b->geometry = g;
    return g;
}

// Only the coordinate along the axis counts: a point beside the bar belongs to the part level with
// it, and a point past an end to that end's arrow. It reads the stored geometry, so
// CtlScrollLayout must have run since the last change.
ScrollPart CtlScrollPartAt(const ScrollBarControl* b, int x, int y) {
    const ScrollGeometry& g = b->geometry;
    const int p = ScrollAlongOf(b, x, y);
    if (p <= g.track_start) return kScrollFirstArrow;
    if (p >= g.track_end) return kScrollSecondArrow;
    if (g.thumb_length > 0 && p >= g.thumb_start && p < g.thumb_start + g.thumb_length)
        return kScrollThumb;
    return p < g.thumb_start ? kScrollPageBack : kScrollPageForward;
}

// A smaller range can pull the position back: with 25 visible, position 76 of 100 becomes 26 when
// the range drops to 50. The caller repaints.
void CtlScrollSetRange(ScrollBarControl* bar, double range) {
    bar->range = std::max(range, 1.0);
    CtlScrollLayout(bar);
}

void CtlScrollSetVisible(ScrollBarControl* bar, int visible) {
    bar->visible_amount = std::max(visible, 1);
    CtlScrollLayout(bar);
}

// Out-of-range values are clamped by the layout. The bar is not redrawn and its callback not
// called, so a callback may set the position without calling itself again.
void CtlScrollSetPosition(ScrollBarControl* bar, int position) {
    bar->position = position;
    CtlScrollLayout(bar);
}

void CtlScrollBarRepaint(ScrollBarControl* bar) {
    CtlRepaint(bar);
}

// Returns how many leading characters stay narrower than width, broken after whole words. If "one
// two three" is too wide but "one two " fits, the result is 8. A first word that is too wide gives
// 0, so a caller that wraps lines must deal with that itself or it makes no progress.
int CtlFitChars(const char* text, int length, int width) {
    if (text == nullptr || length <= 0) return 0;
    if (CnvTextWidth(text, length) < width) return length;
    int fitted = 0;
    int at = 0;
    while (at < length) {
        int end = at;
        while (end < length && text[end] != ' ')
            ++end;
        // This also moves past a blank that stands where a word should start, so a run of blanks
        // cannot hold up the loop.
        if (end < length) ++end;  // the blank belongs to its word
        if (CnvTextWidth(text, end) >= width) return fitted;
        fitted = at = end;
    }
    return fitted;
}
