/*
 * Builds, paints and operates the slider control. CtlSliderCreate fills the object from its
 * record, and the shared jump table then routes pointer, key, paint and focus slots to the local
 * functions. The bound variable is the master copy of the position: painting and key steps read it
 * again through SliderReadPosition, so a change made elsewhere shows at the next paint. ValueB is
 * the working copy, and holds the choice alone when no variable can be read. A new position must
 * therefore be written to the variable before the repaint.
 */
#include "interface/controls/slider.h"

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace {

// Exclusive upper limits, in pixels from Left, of positions 1 to 6; they must stay ascending
// because CtlSliderPositionAt takes the first match.
constexpr int kSliderThresholds[kSliderPositions - 1] = {19, 33, 49, 63, 78, 94};

// The position from the variable: outside 0-7 it is 0, stored back.
int SliderReadPosition(Control* o) {
    std::int32_t value = 0;
    if (CtlReadVariable(o->BoundVar, &value)) {
        if (value < 0 || value > kSliderPositions) {
            value = 0;
            CtlWriteVariable(o->BoundVar, 0);
        }
        o->ValueB = value;
    }
    // Also covers a slider whose variable could not be read, where ValueB is whatever was kept
    // before.
    if (o->ValueB < 0 || o->ValueB > kSliderPositions) o->ValueB = 0;
    return o->ValueB;
}

// Without its images the slider draws a groove with a knob at the
// position's threshold (position 0: at the left end).
int SliderPaint(Control* o) {
    const int position = SliderReadPosition(o);
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
    const int groove = o->Top + o->CurHeight / 2;
    DrawRectTwoTone(o->Left + 5, groove - 1, o->Right - 6, groove + 1, 37, 38);
    // The knob starts 6 pixels before the position's upper limit: position 3 gives 49 - 6 = 43.
    // Position 7 has no limit and uses 100. The cap at CurWidth - 10 keeps the 8-pixel knob inside
    // a narrow box: at width 90, position 7 lands at 80.
    const int offset =
        position == 0 ? 6
                      : (position < kSliderPositions ? kSliderThresholds[position - 1] - 6 : 100);
    const int knob = o->Left + (offset < o->CurWidth - 10 ? offset : o->CurWidth - 10);
    CtlFrameBorder(knob, o->Top + 2, knob + 8, o->Bottom - 2, 5);
    CnvFillBox(knob + 2, o->Top + 4, knob + 7, o->Bottom - 3, 10);
    if (o->FocusState == kCtlFocused) CtlFocusRect(o->Left, o->Top, o->Right, o->Bottom, 1, 9);
    return 0;
}

// The capture is taken only for the tip, so that SliderTrack still receives moves once the pointer
// is outside.
int SliderEnter(Control* o) {
    if (!CtlEnabled(o) || o->TipText.empty()) return -1;
    CtlInputTipArm(o, o->Left, o->Bottom + 2);
    CnvCapture(o->Window);
    return 0;
}

int SliderTrack(Control* o) {
    if (!o->TipText.empty() && CtlPointOutside(o, CtlInputPointerX(), CtlInputPointerY()) != 2) {
        CtlInputTipCancel();
        CnvReleaseCapture();
        return -1;
    }
    return 0;
}

int SliderPress(Control* o) {
    const int x = CtlInputPointerX();
    const int y = CtlInputPointerY();
    CtlInputTipCancel();
    if (!CtlEnabled(o) || !CtlSliderInBand(o, x, y)) return 0;
    o->ValueB = CtlSliderPositionAt(x - o->Left);
    // Stored before the paint, which reads the variable; without one the
    // choice is only shown.
    const bool stored = CtlWriteVariable(o->BoundVar, o->ValueB);
    CtlRepaint(o);
    if (!stored) return 0;
    // A press runs the click action itself and returns 0, whereas a key returns the event position
    // to its caller.
    const int position = CtlFindEvent(o, kWhenClicked);
    if (position > 0) CtlRunAction(position, o->Level);
    return 0;
}

int SliderKey(Control* o) {
    const int nav = CtlInputNav();
    if (CtlTabByNav(o, nav)) return 0;
    int step = 0;
    switch (nav) {
        case kNavRight:
        case kNavDown:
        case kNavEnter:
        case kNavSpaceUp:
            step = 1;
            break;
        case kNavLeft:
        case kNavUp:
            step = -1;
            break;
        default:
            return 0;
    }
    if (!CtlEnabled(o)) return 0;
    // Steps from the variable's present value, not from the last one painted.
    return CtlSliderSet(o, CtlSliderStep(SliderReadPosition(o), step));
}

int SliderRepaint(Control* o) {
    CtlRepaint(o);
    return 0;
}

}  // namespace

// The limits are exclusive: offset 18 gives 1, offset 19 gives 2, and 94 or more gives 7.
int CtlSliderPositionAt(int offset) {
    for (int i = 0; i < kSliderPositions - 1; ++i)
        if (offset < kSliderThresholds[i]) return i + 1;
    return kSliderPositions;
}

bool CtlSliderInBand(const Control* o, int x, int y) {
    return x > o->Left + 5 && x < o->Right - 6 && y > o->Top + 4 && y < o->Bottom - 16;
}

// Wraps at both ends: 7 + 1 gives 1 and 1 - 1 gives 7. The unset position 0 steps up to 1 or down
// to 7.
int CtlSliderStep(int position, int step) {
    int next = position + step;
    if (next > kSliderPositions) next = 1;
    if (next < 1) next = kSliderPositions;
    return next;
}

int CtlSliderSet(Control* o, int position) {
    o->ValueB = position;
    CtlWriteVariable(o->BoundVar, position);
    CtlRepaint(o);
    return CtlFindEvent(o, kWhenClicked);
}

const JmpTable& CtlSliderTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = SliderEnter;
        t[kJmpCapturedMove] = SliderTrack;
        t[kJmpLeftDown] = SliderPress;
        // A press can arrive while the tip's capture is held, so both press slots lead to the same
        // handler.
        t[kJmpLeftDownCap] = SliderPress;
        t[kJmpFocusQuery] = [](Control* o) { return o->TabOrder > 0 ? 0 : -1; };
        t[kJmpKey] = SliderKey;
        t[kJmpPaint] = SliderPaint;
        t[kJmpFocusGained] = SliderRepaint;
        t[kJmpFocusLost] = SliderRepaint;
        t[kJmpDestroy] = [](Control*) { return 0; };
        return t;
    }();
    return table;
}

int CtlSliderCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace s = slider_record;
    int result = 0;
    auto* o = CtlStartControl<SliderControl>(r, parent, s::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlSliderTable();
    CtlReadBox(o, r, s::kX, s::kY, s::kWidth, s::kHeight);
    o->BoundVar = RecGet(r, s::kVariable);
    o->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, s::kEnabled)));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, s::kVisible)));
    o->Action = static_cast<std::int32_t>(RecGet(r, s::kAction));
    o->TipText = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, s::kTip)));
    o->TabOrder = static_cast<std::int16_t>(RecGet(r, s::kTabOrder));
    o->Focusable = static_cast<std::int32_t>(RecGet(r, s::kFocusable));
    o->Colours[0] = CtlInheritBackground(parent, 0);
    // Needs BoundVar; an out-of-range variable is reset here, before the first paint.
    SliderReadPosition(o);
    CtlAttach(o, parent);
    return result;
}
