/*
 * Keeps a two-state value in step with a bound variable and turns mouse, keyboard and shortcut
 * input into flips of it. CtlCheckBoxCreate fills the control from its record and attaches it, and
 * from then on the slots of the jump table drive it. Release, Space and the shortcut all end in
 * CtlCheckBoxToggle, which reads the variable, flips the value, writes it back and asks for a
 * repaint. The pressed flag carries an unfinished press from one slot to the next, and losing the
 * focus cancels it.
 */
#include "interface/controls/check_box.h"

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace {

// Text colour of a disabled box whose record gives 0.
constexpr int kCheckDisabledDefault = 42;
// Pixels from the box to the caption; the focus rectangle starts kCheckFocusGap after the box, so
// 4 pixels before the text.
constexpr int kCheckCaptionGap = 8;
constexpr int kCheckFocusGap = 4;

// The cast is unchecked: it holds because these handlers sit in the table that CtlCheckBoxCreate
// gives to a CheckBoxControl.
CheckBoxControl* AsCheckBox(Control* o) {
    return static_cast<CheckBoxControl*>(o);
}

// The value from the bound variable (a box without one keeps its own).
void CheckBoxReadValue(CheckBoxControl* box) {
    // Any non-zero variable counts as on, so 5 is read as 1. When the read fails, ValueB is left
    // alone.
    std::int32_t value = 0;
    if (CtlReadVariable(box->BoundVar, &value)) box->ValueB = value != 0 ? 1 : 0;
}

// Reads the variable before drawing, so a change made elsewhere shows at the next paint.
int CheckBoxPaint(Control* o) {
    CheckBoxControl* box = AsCheckBox(o);
    CheckBoxReadValue(box);
    const bool on = box->ValueB == 1;
    const bool dim = box->pressed || !CtlEnabled(o);
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
    // This one bitmap decides between bitmaps and the plain box, and its size is used for all four
    // states. If it exists but the bitmap for the current state does not, no box is drawn.
    const std::span<const std::uint8_t> sizing = CtlPreferenceBitmap(kPrefCheckOnPressed);
    int box_width = kCheckBoxSide;
    int box_height = kCheckBoxSide;
    // Centres the 13-pixel plain box: with Top 10 and Bottom 30 the middle is 20, and the box
    // covers rows 14 to 26.
    const int box_top = (o->Top + o->Bottom) / 2 - 6;
    if (!sizing.empty()) {
        box_width = CnvImageWidth(sizing.data());
        box_height = CnvImageHeight(sizing.data());
        const int pref = on ? (dim ? kPrefCheckOnPressed : kPrefCheckOn)
                            : (dim ? kPrefCheckOffPressed : kPrefCheckOff);
        const std::span<const std::uint8_t> image = CtlPreferenceBitmap(pref);
        if (!image.empty()) CnvDrawImage(image.data(), o->Left, box_top, box_width, box_height, 1);
    } else {
        CtlDrawPlainCheck(o->Left, box_top, on, dim);
    }
    // A caption under two characters counts as none, here and in CheckBoxShortcut. The focus
    // rectangle goes with the caption, so such a box shows no focus mark.
    if (box->caption.size() >= 2) {
        CtlSelectFont({box->face, box->size, box->style});
        CnvSetTextColour(CtlEnabled(o) ? box->text_colour : box->disabled_colour, 0);
        const int x = o->Left + box_width + kCheckCaptionGap;
        CnvDrawTextBlock(x, o->Top, o->Right - x, o->CurHeight, box->caption.c_str(), 1);
        if (o->FocusState == kCtlFocused)
            CtlFocusRect(o->Left + box_width + kCheckFocusGap, o->Top, o->Right - 1, o->Bottom - 1,
                         39, 36);
    }
    return 0;
}

// The focus moves before the capture is taken, because a control losing the focus may release the
// capture, as CheckBoxFocusLost does for a pressed box.
int CheckBoxPress(Control* o) {
    if (!CtlEnabled(o)) return -1;
    CheckBoxControl* box = AsCheckBox(o);
    if (o->FocusState != kCtlFocused) CtlSetFocus(o);
    CnvCapture(o->Window);
    box->pressed = true;
    box->inside = true;
    CtlRepaint(o);
    return 0;
}

// Repaints only when the pointer crosses the edge, not on every move. A result of 2 from
// CtlPointOutside means the pointer is inside.
int CheckBoxTrack(Control* o) {
    CheckBoxControl* box = AsCheckBox(o);
    if (!box->pressed) return 0;
    const bool inside = CtlPointOutside(o, CtlInputPointerX(), CtlInputPointerY()) == 2;
    if (inside != box->inside) {
        box->inside = inside;
        CtlRepaint(o);
    }
    return 0;
}

int CheckBoxRelease(Control* o) {
    CheckBoxControl* box = AsCheckBox(o);
    CnvReleaseCapture();
    // Decided before the flags are cleared, since it depends on pressed. The flags must then be
    // cleared before the toggle, so that its repaint no longer shows a pressed box.
    const bool toggle =
        box->pressed && CtlPointOutside(o, CtlInputPointerX(), CtlInputPointerY()) == 2;
    box->pressed = false;
    box->inside = false;
    if (!toggle) {
        CtlRepaint(o);
        return -1;
    }
    const int position = CtlCheckBoxToggle(box);
    // A toggle without a click event gives 0, which becomes -1 here; the Space and shortcut paths
    // return the 0 as it is.
    return position > 0 ? position : -1;
}

int CheckBoxKey(Control* o) {
    if (!CtlEnabled(o)) return -1;
    CheckBoxControl* box = AsCheckBox(o);
    const int nav = CtlInputNav();
    if (CtlFocusByNav(o, nav)) return 0;
    switch (nav) {
        case kNavSpaceDown:
            box->pressed = true;
            CtlRepaint(o);
            return 0;
        case kNavSpaceUp:
            // Space released without a press pending, for example after the focus moved here with
            // the key down, does nothing. The mouse uses the same flag, so a box held by both
            // toggles once.
            if (!box->pressed) return 0;
            box->pressed = false;
            return CtlCheckBoxToggle(box);
        default:
            return 0;
    }
}

int CheckBoxShortcut(Control* o) {
    CheckBoxControl* box = AsCheckBox(o);
    if (box->caption.size() < 2 || CtlInputMatchShortcut(box->caption) != 2) return -1;
    const int position = CtlCheckBoxToggle(box);
    if (o->FocusState != kCtlFocused) CtlSetFocus(o);
    return position;
}

// Cancels a press without toggling: a later release finds pressed false. The capture is released
// only for a press of this box, since otherwise it could belong to another control.
int CheckBoxFocusLost(Control* o) {
    CheckBoxControl* box = AsCheckBox(o);
    if (box->pressed) CnvReleaseCapture();
    box->pressed = false;
    box->inside = false;
    CtlRepaint(o);
    return 0;
}

// Writes ValueB as last read or toggled; the variable is not read again first.
int CheckBoxDestroy(Control* o) {
    CtlWriteVariable(o->BoundVar, o->ValueB);
    return 0;
}

}  // namespace

const JmpTable& CtlCheckBoxTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpCapturedMove] = CheckBoxTrack;
        t[kJmpLeftDown] = CheckBoxPress;
        t[kJmpLeftUpCap] = CheckBoxRelease;
        t[kJmpFocusQuery] = [](Control*) { return 0; };
        t[kJmpKey] = CheckBoxKey;
        t[kJmpShortcut] = CheckBoxShortcut;
        t[kJmpPaint] = CheckBoxPaint;
        t[kJmpFocusGained] = [](Control* o) {
            CtlRepaint(o);
            return 0;
        };
        t[kJmpFocusLost] = CheckBoxFocusLost;
        t[kJmpDestroy] = CheckBoxDestroy;
        t[kJmpHelp] = CtlHelpSlot;
        return t;
    }();
    return table;
}

// Flips what the variable holds now, not what was last painted: a variable set to 5 elsewhere
// reads as 1 and becomes 0. The write must come before the repaint, because painting reads the
// variable again and would bring the old value back.
int CtlCheckBoxToggle(CheckBoxControl* box) {
    CheckBoxReadValue(box);
    box->ValueB = box->ValueB == 1 ? 0 : 1;
    CtlWriteVariable(box->BoundVar, box->ValueB);
    CtlRepaint(box);
    return CtlFindEvent(box, kWhenClicked);
}

int CtlCheckBoxCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace c = check_box_record;
    int result = 0;
    auto* o = CtlStartControl<CheckBoxControl>(r, parent, c::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlCheckBoxTable();
    o->Flags = static_cast<std::int32_t>(RecGet(r, c::kFlags));
    CtlReadBox(o, r, c::kX, c::kY, c::kWidth, c::kHeight);
    o->Colours[0] =
        CtlInheritBackground(parent, static_cast<std::int32_t>(RecGet(r, c::kBackground)));
    o->caption = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, c::kCaption)));
    o->BoundVar = RecGet(r, c::kVariable);
    o->ValueA = static_cast<std::int32_t>(RecGet(r, c::kValueA));
    o->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, c::kEnabled)));
    const int disabled = static_cast<int>(RecGet(r, c::kDisabledText));
    o->disabled_colour = disabled != 0 ? disabled : kCheckDisabledDefault;
    o->text_colour = CtlInheritTextColour(static_cast<std::int32_t>(RecGet(r, c::kTextColour)));
    const CtlFont font = CtlInheritFont(parent, {static_cast<int>(RecGet(r, c::kFontFace)),
                                                 static_cast<int>(RecGet(r, c::kFontSize)),
                                                 static_cast<int>(RecGet(r, c::kFontStyle))});
    o->face = font.face;
    o->size = font.size;
    o->style = font.style;
    o->Colours[1] = o->text_colour;
    o->Colours[3] = o->disabled_colour;
    o->PopupMenu = static_cast<std::int32_t>(RecGet(r, c::kPopupMenu));
    o->TabOrder = static_cast<std::int16_t>(RecGet(r, c::kTabOrder));
    o->Focusable = static_cast<std::int32_t>(RecGet(r, c::kFocusable));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, c::kVisible)));
    o->Action = static_cast<std::int32_t>(RecGet(r, c::kAction));
    o->on_image = static_cast<std::uint16_t>(RecGet(r, c::kOnImage));
    o->off_image = static_cast<std::uint16_t>(RecGet(r, c::kOffImage));
    // Loads the starting value before the control is attached; attaching comes last, when all
    // fields are set.
    CheckBoxReadValue(o);
    CtlAttach(o, parent);
    return result;
}

void CtlDrawPlainCheck(int left, int top, bool on, bool dim) {
    FrameInterior in;
    CtlFrameBorder(left, top, left + kCheckBoxSide - 1, top + kCheckBoxSide - 1, 6, &in);
    CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, dim ? 10 : 9);
    // The mark stays two pixels inside the interior on each side: an interior from 2 to 10 gets a
    // mark from 4 to 8.
    if (on) CnvFillBox(in.left + 2, in.top + 2, in.right - 1, in.bottom - 1, 1);
}
