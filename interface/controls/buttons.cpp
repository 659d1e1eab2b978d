/*
 * Implements two clickable controls, the push button and the choice button, as sets of handlers
 * that share control state. A create function decodes a packed record into a control, points it at
 * a handler table built once for its kind, sets its function pointers and attaches it to the
 * parent. From then on input, timer, focus and paint work enters through the table slots. In both
 * kinds `held` means a pointer press is still in progress, while `pressed` is only the look, which
 * follows the pointer in and out during a drag. A push button's activation normally yields the
 * position of an action, with -1 for none, whereas a choice button runs its action itself. Choice
 * buttons also keep a common group value in ValueB and mark the selected member by a positive
 * TabOrder.
 */
#include "interface/controls/buttons.h"

#include <cstdlib>

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace buttons_impl {

// Used when the record gives 0 as the disabled text colour, so 0 cannot be chosen as a colour
// there.
constexpr int kPushDisabledTextDefault = 37;
constexpr int kChoiceBackgroundDefault = 40;
constexpr int kChoiceDisabledTextDefault = 42;
constexpr int kFocusOutline = 36;
constexpr int kChoiceBoxSide = 13;
// This gap and the next are both counted from the right of the box, so the focus rectangle starts
// four pixels before the caption.
constexpr int kChoiceCaptionGap = 8;
constexpr int kChoiceFocusGap = 4;

// The result 2 is the one taken as "on the control"; any other result counts as outside.
bool PointerInside(const Control* o) {
    return CtlPointOutside(o, CtlInputPointerX(), CtlInputPointerY()) == 2;
}

// A control without a screen record counts as not being on the current screen.
bool OnCurrentScreen(const Control* o) {
    const ScreenRecord* r = CtlScreenOf(o);
    return r != nullptr && r->Slot == ScreenTable().current;
}

// Goes from record to image name in two steps: the field holds a cell number, cut to 16 bits, and
// the text in that cell is turned into the name.
std::string CellName(int level, std::span<const std::uint8_t> r, RecField field) {
    return CtlImageName(CtlTextCell(level, static_cast<std::uint16_t>(RecGet(r, field))));
}

CtlFont RecordFont(const tScreen* parent, std::span<const std::uint8_t> r, RecField face,
                   RecField size, RecField style) {
    return CtlInheritFont(parent,
                          {static_cast<int>(RecGet(r, face)), static_cast<int>(RecGet(r, size)),
                           static_cast<int>(RecGet(r, style))});
}

// ---- Push button ----

PushButtonControl* AsPush(Control* o) {
    // The cast is unchecked. It holds because these handlers are installed only in the push button
    // table, which CtlPushButtonCreate gives to PushButtonControl objects.
    return static_cast<PushButtonControl*>(o);
}

void PushRepaint(PushButtonControl* b) {
    CtlRepaint(b);
}

// The outline one pixel outside the button: colour 36 while focused, else
// the parent's background (erasing it). Clipped to the parent's client area.
void PushOutline(PushButtonControl* b, bool focused) {
    const tScreen* p = b->Parent;
    const int colour =
        focused ? kFocusOutline : (p != nullptr ? p->ChildBackground : kCtlDefaultBackground);
    // PushRedraw calls this directly and not through the paint handler, so the function has to
    // open and close the drawing itself.
    CtlBeginDraw(b);
    if (p != nullptr) CnvClip(p->InnerLeft, p->InnerTop, p->InnerRight, p->InnerBottom, 3);
    DrawRectOutline(b->Left - 1, b->Top - 1, b->Right + 1, b->Bottom + 1, colour);
    CnvClip(0, 0, 0, 0, 1);
    CtlEndDraw();
}

// Draws the image for the current state, falling back to the normal one if that has no bitmap. A
// negative number means no bitmap, and if the normal one is missing too nothing is drawn.
void PushDrawImages(PushButtonControl* b) {
    const bool focused = b->FocusState == kCtlFocused;
    PushImage which =
        CtlPushImageChoice(!CtlEnabled(b), b->pressed, focused,
                           b->images[kPushImageFocused].Named(), b->hover && OnCurrentScreen(b));
    int bitmap = b->images[static_cast<std::size_t>(which)].Get();
    if (bitmap < 0) bitmap = b->images[kPushImageNormal].Get();
    if (bitmap >= 0) CnvPutBitmap(bitmap, b->Left, b->Top);
}

void PushDrawStandard(PushButtonControl* b) {
    const bool enabled = CtlEnabled(b);
    FrameInterior in;
    CtlFrameBorder(b->Left, b->Top, b->Right, b->Bottom, b->pressed ? 6 : 5, &in);
    const int fill = enabled ? b->Colours[0] : b->Colours[2];
    const int text = enabled ? b->Colours[1] : b->Colours[3];
    // A button too small to have an interior ends here, so it gets no fill, no caption and no
    // focus marks.
    if (in.width <= 0 || in.height <= 0) return;
    CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, fill);
    // Shifts the contents one pixel right and down while pressed. The size shrinks by the same
    // amount so that the far edge stays put: left 2 with width 20 covers 2 to 21, and becomes left
    // 3 with width 19, still ending at 21. This comes after the fill, which must cover the whole
    // interior.
    if (b->pressed) {
        ++in.left;
        ++in.top;
        --in.width;
        --in.height;
    }
    const std::span<const std::uint8_t> image =
        CtlBitmapCell(enabled ? b->face_bitmap : b->disabled_bitmap);
    // A caption shorter than two characters counts as none, here and in PushShortcut.
    const bool has_caption = b->caption.size() >= 2;
    int x = in.left + 1, y = in.top + 1, width = in.width - 2, height = in.height - 2;
    if (!image.empty()) {
        // The background colour belongs to the canvas and not to this button, so it is saved here
        // and put back once the image is drawn.
        const int previous = CnvBackColour();
        CnvSetBackColour(fill);
        if (has_caption) {
            const int image_width = CnvImageWidth(image.data());
            CnvDrawImage(image.data(), in.left + 2, in.top + 2, image_width,
                         CnvImageHeight(image.data()), 1);
            // The text takes what the image leaves. With in.left 2, in.width 60 and an image 16
            // wide, x is 20 and width 42, so the text box still ends at 61, the last pixel of the
            // interior.
            x = in.left + image_width + 2;
            y = in.top + 1;
            width = in.width - image_width - 2;
            height = in.height - 2;
        } else {
            // Without a caption the image is given the whole interior, where beside a caption it
            // keeps its own size.
            CnvDrawImage(image.data(), in.left, in.top, in.width, in.height, 2);
        }
        CnvSetBackColour(previous);
    }
    // An image wider than the interior leaves a width of zero or less, and the caption is then
    // skipped.
    if (has_caption && width > 0 && height > 0) {
        CtlSelectFont({b->face, b->size, b->style});
        CnvSetTextColour(text, 0);
        if (enabled)
            CnvDrawTextBlock(x, y, width, height, b->caption.c_str(), b->alignment);
        else
            CnvDrawTextEtched(x, y, width, height, b->caption.c_str(), b->alignment);
    }
    if (b->FocusState == kCtlFocused) {
        CtlFocusRect(b->Left + 3, b->Top + 3, b->Right - 3, b->Bottom - 3, b->Colours[0],
                     kFocusOutline);
        // Painting only ever adds the outline. Removing it is left to PushRedraw, because these
        // pixels lie outside the button's own box.
        PushOutline(b, true);
    }
}

void PushDrawDefault(PushButtonControl* b) {
    if (b->image_button)
        PushDrawImages(b);
    else
        PushDrawStandard(b);
}

// Only looks up the click action and returns its position, or -1 if there is none. Running it is
// up to the caller: PushPress and the handlers that return the position rely on nothing having run
// yet.
int PushActivateDefault(PushButtonControl* b) {
    const int position = CtlFindEvent(b, kWhenClicked);
    return position > 0 ? position : -1;
}

// Goes through the `draw` pointer, so a button with another drawing function paints itself with
// that; a null pointer draws nothing.
int PushPaint(Control* o) {
    PushButtonControl* b = AsPush(o);
    if (b->draw != nullptr) b->draw(b);
    return 0;
}

// Redraws the button; without the focus its outline goes.
int PushRedraw(Control* o) {
    PushButtonControl* b = AsPush(o);
    PushRepaint(b);
    // Image buttons never get an outline, so there is nothing to erase. A hidden button is left
    // out because erasing would paint over the parent where no button shows.
    if (!b->image_button && CtlShown(o) && o->FocusState != kCtlFocused) PushOutline(b, false);
    return 0;
}

// Does nothing when the state is unchanged. PushTrack calls this on every captured move during a
// press, and without the test each move would repaint the button.
void PushSetPressed(PushButtonControl* b, bool pressed) {
    if (b->pressed == pressed) return;
    b->pressed = pressed;
    PushRepaint(b);
}

void PushStartTimer(PushButtonControl* b) {
    // On the button's own window: the canvas's current window may be
    // another one by now.
    CnvSetTimer(b->Window, b->repeat_ms);
}

int PushEnter(Control* o) {
    if (!CtlEnabled(o)) return -1;
    PushButtonControl* b = AsPush(o);
    b->hover = true;
    if (!o->TipText.empty()) CtlInputTipArm(o, o->Left, o->Bottom + 2);
    if (b->image_button) PushRepaint(b);
    // With the pointer captured, moves outside the button still reach PushTrack, which is how it
    // notices that the pointer has left.
    CnvCapture(o->Window);
    return 0;
}

int PushTrack(Control* o) {
    if (!CtlEnabled(o)) return -1;
    PushButtonControl* b = AsPush(o);
    const bool inside = PointerInside(o);
    if (!inside) CtlInputTipCancel();
    // During a press the button shows pressed only while the pointer is on it, and the capture
    // stays until the release. Dragging off and back on therefore restores the press.
    if (b->held) {
        PushSetPressed(b, inside);
        return 0;
    }
    if (inside) return 0;
    // The pointer has left with no press in progress, so the hover ends and the capture taken in
    // PushEnter is given back.
    b->hover = false;
    if (b->image_button) PushRepaint(b);
    CnvReleaseCapture();
    return -1;
}

int PushPress(Control* o) {
    if (!CtlEnabled(o)) return -1;
    PushButtonControl* b = AsPush(o);
    CnvCapture(o->Window);
    // Only a button with a positive tab number takes the focus, the same rule as in the focus
    // query slot of the table.
    if (o->TabOrder > 0 && o->FocusState != kCtlFocused) CtlSetFocus(o);
    CtlInputTipCancel();
    b->held = true;
    // Cleared first so that PushSetPressed sees a change and repaints even if the button was
    // already marked as pressed.
    b->pressed = false;
    PushSetPressed(b, true);
    // An ordinary button stops here; its action waits for PushRelease.
    if (b->repeat_ms <= 0) return 0;
    // An auto-repeat button acts at the press and keeps the pointer, so that
    // its timer ticks reach it while it is held: the activation runs here.
    const int position = CtlPushButtonActivate(b);
    if (position == -1) return 0;
    // The timer starts before the action runs, since an action may close the screen. Nothing in
    // the button is touched after CtlRunAction.
    PushStartTimer(b);
    CtlRunAction(position, o->Level);
    return 0;
}

// Ends the press. Since PushTrack keeps `pressed` in step with the pointer, a release after
// dragging off finds it false and does not act.
int PushRelease(Control* o) {
    PushButtonControl* b = AsPush(o);
    b->held = false;
    CnvReleaseCapture();
    CnvKillTimer(o->Window);
    if (!b->pressed) return -1;
    b->pressed = false;
    b->hover = false;
    PushRepaint(b);
    // An auto-repeat button has already acted at the press, so acting here as well would run it
    // once too often.
    if (b->repeat_ms > 0) return -1;
    return CtlPushButtonActivate(b);
}

int PushKey(Control* o) {
    PushButtonControl* b = AsPush(o);
    const int nav = CtlInputNav();
    // Focus movement comes before the enabled test, so the keyboard can still leave a button that
    // was disabled while it had the focus.
    if (CtlFocusByNav(o, nav)) return 0;
    if (!CtlEnabled(o)) return -1;
    switch (nav) {
        case kNavSpaceDown:
            PushSetPressed(b, true);
            return 0;
        case kNavSpaceUp:
            // A space that comes up without a press on record does nothing, for example when
            // losing the focus cancelled the press in between.
            if (!b->pressed) return 0;
            PushSetPressed(b, false);
            return CtlPushButtonActivate(b);
        case kNavEnter:
            return CtlPushButtonActivate(b);
        default:
            return -1;
    }
}

int PushShortcut(Control* o) {
    if (!CtlEnabled(o)) return -1;
    PushButtonControl* b = AsPush(o);
    if (b->caption.size() < 2 || CtlInputMatchShortcut(b->caption) != 2) return -1;
    // The button is already down under the pointer. The key is taken, but the action is left to
    // that press.
    if (b->held) return 0;
    PushSetPressed(b, true);
    PushSetPressed(b, false);
    // The focus stays where it is; a field there stores what was typed
    // before the action reads it.
    CtlTellFocusOfAction();
    if (CtlFind(o->Handle) != o) return 0;
    const int position = CtlPushButtonActivate(b);
    // A missing action gives 0 and not -1, because -1 is what this handler returns for a key that
    // is not its own.
    return position > 0 ? position : 0;
}

// Each tick stops the timer and starts it again only if the button is still held and the
// activation gave something other than -1. Repeating is thus a chain of single ticks that ends by
// itself. The position is returned, not run here as PushPress does.
int PushTimer(Control* o) {
    PushButtonControl* b = AsPush(o);
    CnvKillTimer(o->Window);
    if (!b->held || b->repeat_ms <= 0) return 0;
    const int position = CtlPushButtonActivate(b);
    if (position != -1) PushStartTimer(b);
    return position;
}

// Cancels any press in progress: with `pressed` cleared, a later release will not act. It is
// cleared before PushRedraw so that the button is painted raised, and the outline is erased only
// if FocusState has already changed by now.
int PushFocusLost(Control* o) {
    PushButtonControl* b = AsPush(o);
    CnvKillTimer(o->Window);
    b->pressed = false;
    if (b->held) {
        CnvReleaseCapture();
        b->held = false;
    }
    return PushRedraw(o);
}

int PushDestroy(Control* o) {
    PushButtonControl* b = AsPush(o);
    if (b->held || b->repeat_ms > 0) CnvKillTimer(o->Window);
    for (CtlLazyImage& image : b->images)
        image.Free();
    return 0;
}

// ---- Choice button ----

ChoiceButtonControl* AsChoice(Control* o) {
    return static_cast<ChoiceButtonControl*>(o);
}

// Both the "off" and the "on" image must be named. With only one of them the button is drawn as
// box and caption.
bool ImageMode(const ChoiceButtonControl* b) {
    return b->images[kChoiceImageOff].Named() && b->images[kChoiceImageOn].Named();
}

int ChoiceDrawImages(ChoiceButtonControl* b) {
    const ChoiceImage which = CtlChoiceImageChoice(CtlChoiceSelected(b), b->pressed, !CtlEnabled(b),
                                                   b->FocusState == kCtlFocused);
    int bitmap = b->images[static_cast<std::size_t>(which)].Get();
    // A missing focused "on" image shows the plain "on" one before the
    // "off" one, so that the selected member never looks unselected.
    if (bitmap < 0 && which == kChoiceImageOnFocused) bitmap = b->images[kChoiceImageOn].Get();
    if (bitmap < 0) bitmap = b->images[kChoiceImageOff].Get();
    if (bitmap >= 0) CnvPutBitmap(bitmap, b->Left, b->Top);
    return 0;
}

int ChoicePaint(Control* o) {
    ChoiceButtonControl* b = AsChoice(o);
    if (ImageMode(b)) return ChoiceDrawImages(b);
    const bool selected = CtlChoiceSelected(b);
    const bool dim = b->pressed || !CtlEnabled(o);
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
    // The size is taken from the same bitmap in every state, so the box and the caption beside it
    // do not move when the state changes.
    const std::span<const std::uint8_t> sizing = CtlPreferenceBitmap(kPrefChoiceOffPressed);
    // Centres a box of 13 pixels, 6 being half of that rounded down. With Top 10 and Bottom 30 the
    // middle is 20, and the box runs from 14 to 26.
    const int box_top = (o->Top + o->Bottom) / 2 - 6;
    int box_width = kChoiceBoxSide, box_height = kChoiceBoxSide;
    if (!sizing.empty()) {
        box_width = CnvImageWidth(sizing.data());
        box_height = CnvImageHeight(sizing.data());
        const int pref = selected ? (dim ? kPrefChoiceOnPressed : kPrefChoiceOn)
                                  : (dim ? kPrefChoiceOffPressed : kPrefChoiceOff);
        const std::span<const std::uint8_t> image = CtlPreferenceBitmap(pref);
        if (!image.empty()) CnvDrawImage(image.data(), o->Left, box_top, box_width, box_height, 1);
    } else {
        // No bitmaps in the preferences: a sunken box, grey while pressed or
        // disabled, with a dot when selected.
        FrameInterior in;
        CtlFrameBorder(o->Left, box_top, o->Left + box_width - 1, box_top + box_height - 1, 6, &in);
        CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, dim ? 10 : 9);
        // The dot stays three pixels off each side of the interior: one running from 0 to 8 gets a
        // dot from 3 to 5.
        if (selected) CnvFillBox(in.left + 3, in.top + 3, in.right - 2, in.bottom - 2, 1);
    }
    if (b->caption.size() >= 2) {
        CtlSelectFont({b->face, b->size, b->style});
        CnvSetTextColour(CtlEnabled(o) ? o->Colours[1] : o->Colours[3], 0);
        // With Left 10 and the 13-pixel box, the caption starts at 31 and the focus rectangle at
        // 27.
        const int x = o->Left + box_width + kChoiceCaptionGap;
        CnvDrawTextBlock(x, o->Top, o->Right - x, o->CurHeight, b->caption.c_str(), 1);
    }
    if (o->FocusState == kCtlFocused)
        CtlFocusRect(o->Left + box_width + kChoiceFocusGap, o->Top, o->Right - 1, o->Bottom - 1, 39,
                     36);
    return 0;
}

// Runs the action itself, unlike PushActivateDefault, because the choice handlers do not pass an
// action position back to their caller.
int ChoiceActivateDefault(ChoiceButtonControl* b) {
    CtlRunAction(CtlFindEvent(b, kWhenClicked), b->Level);
    return 0;
}

// Members of one group: choice buttons of the same parent bound to the same
// variable (unbound ones: of the same tab-number magnitude).
bool SameGroup(const Control* a, const Control* b) {
    if (a->Type != kCtlTypeChoiceButton || b->Type != kCtlTypeChoiceButton) return false;
    if (a->Parent != b->Parent || a->BoundVar != b->BoundVar) return false;
    // Unbound buttons with tab numbers 5 and -5 belong together, as the sign only tells which one
    // is selected. For bound buttons the tab number plays no part.
    return a->BoundVar != 0 || std::abs(a->TabOrder) == std::abs(b->TabOrder);
}

// The group takes the button's value; the member that was selected gives
// its positive tab number to it and is repainted.
void GroupSelect(ChoiceButtonControl* b) {
    // ValueA is the button's own value and ValueB the group's current one. If members with values
    // 1, 2 and 3 stand at 1 and the third is chosen, all get ValueB 3, the first one's tab number
    // goes from 4 to -4 and the third's from -4 to 4. Repainting `b` is left to the caller.
    b->ValueB = b->ValueA;
    CtlWriteVariable(b->BoundVar, b->ValueB);
    if (b->Parent != nullptr) {
        for (Control* c = b->Parent->Child; c != nullptr; c = c->Next) {
            if (c == b || !SameGroup(c, b)) continue;
            // Must be read before ValueB is overwritten, because being selected is worked out from
            // ValueB.
            const bool was = CtlChoiceSelected(c);
            c->ValueB = b->ValueB;
            if (was) {
                c->TabOrder = -std::abs(c->TabOrder);
                CtlRepaint(c);
            }
        }
    }
    b->TabOrder = std::abs(b->TabOrder);
}

// Accepts null, so callers can pass a missing sibling. It goes by type and tab number magnitude
// alone and does not look at the bound variable as SameGroup does.
bool RunMember(const Control* o, const Control* c) {
    return c != nullptr && c->Type == kCtlTypeChoiceButton &&
           std::abs(c->TabOrder) == std::abs(o->TabOrder);
}

// The next or previous member of the run of group siblings around `o`.
Control* GroupNeighbour(Control* o, bool next) {
    // Walks the siblings up to `o`, keeping in `first` the start of the run that reaches it, then
    // steps to a neighbour and wraps at the ends. In a run A, B, C, next from C gives A and
    // previous from A gives C. A run of one gives `o` itself, which ChoiceMove takes as no move.
    if (o->Parent == nullptr) return nullptr;
    // The run: consecutive type-19 siblings with the same magnitude.
    Control* first = nullptr;
    Control* before = nullptr;
    Control* previous = nullptr;
    for (Control* c = o->Parent->Child; c != nullptr; c = c->Next) {
        if (c == o) {
            before = RunMember(o, previous) ? previous : nullptr;
            if (first == nullptr) first = o;
            break;
        }
        if (RunMember(o, c)) {
            if (first == nullptr || !RunMember(o, previous)) first = c;
        } else {
            // Any other control breaks the run, so members before it are forgotten.
            first = nullptr;
        }
        previous = c;
    }
    if (next) return RunMember(o, o->Next) ? o->Next : first;
    if (before != nullptr) return before;
    // `o` opens its run, so the previous member is the last one, found by walking forward to the
    // end.
    Control* last = o;
    while (RunMember(o, last->Next))
        last = last->Next;
    return last;
}

int ChoiceMove(ChoiceButtonControl* b, bool next) {
    // The cast holds because GroupNeighbour returns either `b` itself or a sibling that RunMember
    // has checked to be a choice button.
    auto* to = static_cast<ChoiceButtonControl*>(GroupNeighbour(b, next));
    if (to == nullptr || to == b) return 0;
    GroupSelect(to);
    // Set here as well because GroupSelect updates only siblings that pass SameGroup, while the
    // neighbour was found by RunMember, which does not compare bound variables.
    b->TabOrder = -std::abs(b->TabOrder);
    b->ValueB = to->ValueA;
    CtlSetFocus(to);
    CtlRepaint(b);
    CtlRepaint(to);
    if (to->activate != nullptr) to->activate(to);
    return 0;
}

void ChoiceSetPressed(ChoiceButtonControl* b, bool pressed) {
    if (b->pressed == pressed) return;
    b->pressed = pressed;
    CtlRepaint(b);
}

int ChoiceEnter(Control* o) {
    // Hovering does not change how a choice button is drawn, so the pointer is captured only when
    // there is a tip that must be cancelled on leaving.
    if (!CtlEnabled(o) || o->TipText.empty()) return -1;
    AsChoice(o)->hover = true;
    CtlInputTipArm(o, o->Left, o->Bottom + 2);
    CnvCapture(o->Window);
    return 0;
}

int ChoiceTrack(Control* o) {
    ChoiceButtonControl* b = AsChoice(o);
    if (!CtlEnabled(o)) {
        CtlInputTipCancel();
        CnvReleaseCapture();
        return -1;
    }
    const bool inside = PointerInside(o);
    if (!inside) {
        CtlInputTipCancel();
        b->hover = false;
    }
    if (b->held) ChoiceSetPressed(b, inside);
    // The capture is kept while the pointer is inside or a press is in progress, so the release
    // reaches this button even after a drag outside.
    if (inside || b->held) return 0;
    CnvReleaseCapture();
    return -1;
}

int ChoicePress(Control* o) {
    if (!CtlEnabled(o)) return -1;
    ChoiceButtonControl* b = AsChoice(o);
    // An unselected member normally has a negative tab number, so pressing it does not move the
    // focus.
    if (o->TabOrder > 0 && o->FocusState != kCtlFocused) CtlSetFocus(o);
    CnvCapture(o->Window);
    CtlInputTipCancel();
    b->held = true;
    ChoiceSetPressed(b, true);
    return 0;
}

int ChoiceRelease(Control* o) {
    ChoiceButtonControl* b = AsChoice(o);
    // Saved before the flag is cleared, so that a release which does not end a press on this
    // button cannot choose it.
    const bool was_held = b->held;
    b->held = false;
    CnvReleaseCapture();
    // The pointer goes back to the router either way: a later press
    // elsewhere must reach what it presses.
    if (was_held && PointerInside(o))
        CtlChoiceButtonChoose(b);
    else
        ChoiceSetPressed(b, false);
    return -1;
}

int ChoiceKey(Control* o) {
    if (!CtlEnabled(o)) return -1;
    ChoiceButtonControl* b = AsChoice(o);
    const int nav = CtlInputNav();
    if (CtlTabByNav(o, nav)) return -1;
    switch (nav) {
        case kNavSpaceDown:
            ChoiceSetPressed(b, true);
            return -1;
        case kNavSpaceUp:
            CtlChoiceButtonChoose(b);
            return -1;
        // Arrow keys select at once: ChoiceMove shifts both the focus and the selection, and runs
        // the new member's activation.
        case kNavRight:
        case kNavDown:
            return ChoiceMove(b, true);
        case kNavLeft:
        case kNavUp:
            return ChoiceMove(b, false);
        default:
            return -1;
    }
}

int ChoiceShortcut(Control* o) {
    ChoiceButtonControl* b = AsChoice(o);
    if (!CtlEnabled(o) || b->caption.size() < 2 || CtlInputMatchShortcut(b->caption) != 2)
        return -1;
    CtlChoiceButtonChoose(b);
    if (Control* still = CtlFind(o->Handle); still == o && o->TabOrder > 0) CtlSetFocus(o);
    return 0;
}

// Clearing `held` cancels a press in progress, so a later release will not choose the button.
int ChoiceFocusLost(Control* o) {
    ChoiceButtonControl* b = AsChoice(o);
    if (b->held) CnvReleaseCapture();
    b->held = false;
    b->pressed = false;
    CtlRepaint(o);
    return 0;
}

int ChoiceDestroy(Control* o) {
    ChoiceButtonControl* b = AsChoice(o);
    // GroupSelect copies ValueB to the siblings, so a member destroyed after the chosen one does
    // not write a stale value over it.
    CtlWriteVariable(o->BoundVar, o->ValueB);
    for (CtlLazyImage& image : b->images)
        image.Free();
    return 0;
}

int RepaintSlot(Control* o) {
    CtlRepaint(o);
    return 0;
}

}  // namespace buttons_impl

// The first state that applies wins, from disabled down to normal. A focused button without a
// focused image falls through, so it can still show the hover image.
PushImage CtlPushImageChoice(bool disabled, bool pressed, bool focused, bool focused_named,
                             bool hover_current) {
    if (disabled) return kPushImageDisabled;
    if (pressed) return kPushImagePressed;
    if (focused && focused_named) return kPushImageFocused;
    if (hover_current) return kPushImageHover;
    return kPushImageNormal;
}

ChoiceImage CtlChoiceImageChoice(bool selected, bool pressed, bool disabled, bool focused) {
    // Being pressed or disabled flips the side the image comes from, and both together flip it
    // only once. An enabled, unselected button thus shows its "on" image during the press, before
    // anything is chosen.
    const bool on = selected != (pressed || disabled);
    if (!on) {
        if (disabled) return kChoiceImageOffDisabled;
        return focused ? kChoiceImageOffFocused : kChoiceImageOff;
    }
    if (disabled) return kChoiceImageOnDisabled;
    return focused ? kChoiceImageOnFocused : kChoiceImageOn;
}

// The result is stored after `activate` returns, so that function must leave the button alive. The
// default does, as it only looks up a position.
int CtlPushButtonActivate(PushButtonControl* b) {
    b->last_result = b->activate != nullptr ? b->activate(b) : -1;
    return b->last_result;
}

// A group value of 0 means that nothing is selected, so a button whose own value is 0 can never
// show as selected.
bool CtlChoiceSelected(const Control* b) {
    return b->ValueB != 0 && b->ValueB == b->ValueA;
}

void CtlChoiceButtonChoose(ChoiceButtonControl* b) {
    b->pressed = false;
    // Choosing the selected member again only raises it; the variable is not rewritten and the
    // action does not run.
    if (CtlChoiceSelected(b)) {
        CtlRepaint(b);
        return;
    }
    buttons_impl::GroupSelect(b);
    CtlRepaint(b);
    // Last: its action may close the screen.
    if (b->activate != nullptr) b->activate(b);
}

const JmpTable& CtlPushButtonTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = buttons_impl::PushEnter;
        t[kJmpCapturedMove] = buttons_impl::PushTrack;
        t[kJmpLeftDown] = buttons_impl::PushPress;
        t[kJmpLeftDownCap] = buttons_impl::PushPress;
        t[kJmpLeftUpCap] = buttons_impl::PushRelease;
        // A double click counts as another press, so quick clicking does not lose every second
        // one.
        t[kJmpLeftDouble] = buttons_impl::PushPress;
        t[kJmpLeftDoubleCap] = buttons_impl::PushPress;
        t[kJmpFocusQuery] = [](Control* o) { return o->TabOrder < 1 ? -1 : 0; };
        t[kJmpKey] = buttons_impl::PushKey;
        t[kJmpShortcut] = buttons_impl::PushShortcut;
        t[kJmpTimer] = buttons_impl::PushTimer;
        t[kJmpPaint] = buttons_impl::PushPaint;
        t[kJmpFocusGained] = buttons_impl::PushRedraw;
        t[kJmpFocusLost] = buttons_impl::PushFocusLost;
        t[kJmpDestroy] = buttons_impl::PushDestroy;
        t[kJmpHelp] = CtlHelpSlot;
        return t;
    }();
    return table;
}

const JmpTable& CtlChoiceButtonTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = buttons_impl::ChoiceEnter;
        t[kJmpCapturedMove] = buttons_impl::ChoiceTrack;
        t[kJmpLeftDown] = buttons_impl::ChoicePress;
        t[kJmpLeftDownCap] = buttons_impl::ChoicePress;
        t[kJmpLeftUpCap] = buttons_impl::ChoiceRelease;
        // Answers 0 whatever the tab number, unlike the push button, so members with a negative
        // number are not refused.
        t[kJmpFocusQuery] = [](Control*) { return 0; };
        t[kJmpKey] = buttons_impl::ChoiceKey;
        t[kJmpShortcut] = buttons_impl::ChoiceShortcut;
        t[kJmpPaint] = buttons_impl::ChoicePaint;
        t[kJmpFocusGained] = buttons_impl::RepaintSlot;
        t[kJmpFocusLost] = buttons_impl::ChoiceFocusLost;
        t[kJmpDestroy] = buttons_impl::ChoiceDestroy;
        t[kJmpHelp] = CtlHelpSlot;
        return t;
    }();
    return table;
}

int CtlPushButtonCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace p = push_button_record;
    int result = 0;
    auto* o = CtlStartControl<PushButtonControl>(r, parent, p::kLength, &result);
    // With no control to fill in, the caller gets the result that CtlStartControl left.
    if (o == nullptr) return result;
    o->ControlJump = &CtlPushButtonTable();
    o->Flags = static_cast<std::int32_t>(RecGet(r, p::kFlags));
    CtlReadBox(o, r, p::kX, p::kY, p::kWidth, p::kHeight);
    o->alignment = static_cast<int>(RecGet(r, p::kAlignment));
    o->Colours[0] = CtlInheritBackground(parent, static_cast<std::int32_t>(RecGet(r, p::kFace)));
    o->Colours[1] = CtlInheritTextColour(static_cast<std::int32_t>(RecGet(r, p::kTextColour)));
    o->Colours[2] =
        CtlInheritBackground(parent, static_cast<std::int32_t>(RecGet(r, p::kDisabledFace)));
    const int disabled_text = static_cast<int>(RecGet(r, p::kDisabledText));
    o->Colours[3] = disabled_text != 0 ? disabled_text : buttons_impl::kPushDisabledTextDefault;
    o->face_bitmap = static_cast<std::uint16_t>(RecGet(r, p::kFaceBitmap));
    o->disabled_bitmap = static_cast<std::uint16_t>(RecGet(r, p::kDisabledBitmap));
    // The alternative bitmaps are used as a pair: a face bitmap of 0 replaces the disabled one
    // too, even if the record had set it.
    if (o->face_bitmap == 0) {
        o->face_bitmap = static_cast<std::uint16_t>(RecGet(r, p::kAltFaceBitmap));
        o->disabled_bitmap = static_cast<std::uint16_t>(RecGet(r, p::kAltDisabledBitmap));
    }
    o->third_bitmap = static_cast<std::uint16_t>(RecGet(r, p::kThirdBitmap));
    o->caption = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, p::kCaption)));
    o->repeat_ms = static_cast<int>(RecGet(r, p::kRepeat));
    o->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, p::kEnabled)));
    const CtlFont font =
        buttons_impl::RecordFont(parent, r, p::kFontFace, p::kFontSize, p::kFontStyle);
    o->face = font.face;
    o->size = font.size;
    o->style = font.style;
    // The order must match the PushImage values, since the position in this list is the index into
    // `images`.
    const RecField names[kPushImageCount] = {p::kNormalImage, p::kDisabledImage, p::kPressedImage,
                                             p::kHoverImage, p::kFocusedImage};
    for (int i = 0; i < kPushImageCount; ++i)
        o->images[static_cast<std::size_t>(i)].name = buttons_impl::CellName(o->Level, r, names[i]);
    o->image_button = o->images[kPushImageNormal].Named();
    if (o->image_button) {
        // Missing images take the normal one's name. The focused image is left unnamed on purpose,
        // because CtlPushImageChoice tests for that name before showing it.
        for (int i : {kPushImageDisabled, kPushImagePressed, kPushImageHover})
            if (!o->images[static_cast<std::size_t>(i)].Named())
                o->images[static_cast<std::size_t>(i)].name = o->images[kPushImageNormal].name;
    }
    o->text_b = static_cast<std::uint16_t>(RecGet(r, p::kTextB));
    o->text_c = static_cast<std::uint16_t>(RecGet(r, p::kTextC));
    o->TabOrder = static_cast<std::int16_t>(RecGet(r, p::kTabOrder));
    o->Focusable = static_cast<std::int32_t>(RecGet(r, p::kFocusable));
    o->TipText = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, p::kTip)));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, p::kVisible)));
    o->Action = static_cast<std::int32_t>(RecGet(r, p::kAction));
    o->draw = buttons_impl::PushDrawDefault;
    o->activate = buttons_impl::PushActivateDefault;
    CtlAttach(o, parent);
    return result;
}

int CtlChoiceButtonCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace c = choice_button_record;
    int result = 0;
    auto* o = CtlStartControl<ChoiceButtonControl>(r, parent, c::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlChoiceButtonTable();
    o->Flags = static_cast<std::int32_t>(RecGet(r, c::kFlags));
    CtlReadBox(o, r, c::kX, c::kY, c::kWidth, c::kHeight);
    const int background = static_cast<int>(RecGet(r, c::kBackground));
    o->Colours[0] = background != 0 ? background : buttons_impl::kChoiceBackgroundDefault;
    o->caption = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, c::kCaption)));
    o->BoundVar = RecGet(r, c::kVariable);
    // Narrowed to a signed 16-bit number, so a field of 65535 becomes -1 and matches a variable
    // holding -1, not one holding 65535.
    o->ValueA = static_cast<std::int16_t>(RecGet(r, c::kValueA));
    o->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, c::kEnabled)));
    const int disabled_text = static_cast<int>(RecGet(r, c::kDisabledText));
    o->Colours[3] = disabled_text != 0 ? disabled_text : buttons_impl::kChoiceDisabledTextDefault;
    o->Colours[1] = CtlInheritTextColour(static_cast<std::int32_t>(RecGet(r, c::kTextColour)));
    const CtlFont font =
        buttons_impl::RecordFont(parent, r, c::kFontFace, c::kFontSize, c::kFontStyle);
    o->face = font.face;
    o->size = font.size;
    o->style = font.style;
    o->PopupMenu = static_cast<std::int32_t>(RecGet(r, c::kPopupMenu));
    o->TabOrder = static_cast<std::int16_t>(RecGet(r, c::kTabOrder));
    o->Focusable = static_cast<std::int32_t>(RecGet(r, c::kFocusable));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, c::kVisible)));
    o->Action = static_cast<std::int32_t>(RecGet(r, c::kAction));
    o->TipText = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, c::kTip)));
    // The order must match the ChoiceImage values, which index `images`.
    const RecField names[kChoiceImageCount] = {c::kOffImage,         c::kOnImage,
                                               c::kOffFocusedImage,  c::kOnFocusedImage,
                                               c::kOffDisabledImage, c::kOnDisabledImage};
    for (int i = 0; i < kChoiceImageCount; ++i)
        o->images[static_cast<std::size_t>(i)].name = buttons_impl::CellName(o->Level, r, names[i]);
    // Only the disabled images get a substitute name here. Missing focused ones are replaced while
    // drawing, in ChoiceDrawImages.
    if (!o->images[kChoiceImageOffDisabled].Named())
        o->images[kChoiceImageOffDisabled].name = o->images[kChoiceImageOff].name;
    if (!o->images[kChoiceImageOnDisabled].Named())
        o->images[kChoiceImageOnDisabled].name = o->images[kChoiceImageOn].name;
    std::int32_t value = 0;
    // A variable that cannot be read counts as 0, which leaves the button unselected.
    o->ValueB = CtlReadVariable(o->BoundVar, &value) ? value : 0;
    // Sets up the sign rule that GroupSelect later keeps: with tab number 3 in the record, an
    // unselected member starts at -3.
    if (!CtlChoiceSelected(o)) o->TabOrder = -std::abs(o->TabOrder);
    o->activate = buttons_impl::ChoiceActivateDefault;
    CtlAttach(o, parent);
    return result;
}
