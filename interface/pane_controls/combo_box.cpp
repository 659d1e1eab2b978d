/*
 * Builds the combo box from its record and answers its messages through a jump table. The control
 * pairs an entry pane with a button it draws itself; a press can open a popup list, which is
 * remembered by handle and window in `drop`. Later presses, drags, releases and keys ask
 * CtlComboList whether that list still exists and route the input to the list's pane or to the
 * entry. A row committed in the list reloads the entry first, and only then does the select
 * callback run.
 */
#include "interface/pane_controls/combo_box.h"

#include <algorithm>

#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/panes/pane_manager.h"
#include "interface/panes/text_pane.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace {

namespace cb = combo_box_record;

constexpr int kComboEntryKind = 3;
constexpr int kComboStepKind = 4;
constexpr int kComboEntryStyle = 2;
constexpr int kComboGap = 2;
constexpr int kComboButtonUp = 7, kComboButtonDown = 8;
constexpr int kComboKeyEscape = 27;
constexpr int kComboCursorText = 4, kComboCursorArrow = 1;

ComboBoxControl* ComboOf(Control* o) {
    return static_cast<ComboBoxControl*>(o);
}

// Right is the last column of the control, hence the + 1: with Right at 99 the 16-pixel button
// covers columns 84 to 99.
int ComboButtonLeft(const Control* o) {
    return o->Right - kComboButtonWidth + 1;
}

// Expects drawing to be open already: ComboPaint calls it directly, while ComboRepaintButton wraps
// it for repaints outside the paint slot. A pressed button shows its image or arrow one pixel
// further right and down.
void ComboDrawButton(ComboBoxControl* c) {
    const int left = ComboButtonLeft(c);
    FrameInterior in;
    CtlFrameBorder(left, c->Top, c->Right, c->Bottom,
                   c->button_down ? kComboButtonDown : kComboButtonUp, &in);
    CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, 9);
    const int shift = c->button_down ? 1 : 0;
    const std::span<const std::uint8_t> image = CtlBitmapCell(c->button_image);
    if (!image.empty()) {
        CnvDrawImage(image.data(), in.left + shift, in.top + shift, in.width, in.height, 2);
        return;
    }
    // No image: a small arrow pointing down.
    const int cx = (in.left + in.right) / 2 + shift;
    const int cy = (in.top + in.bottom) / 2 - 1 + shift;
    CnvSetPen(CtlEnabled(c) ? 1 : 10);
    // Each row loses a pixel at both ends: row 0 runs from cx - 3 to cx + 4, row 3 from cx to cx +
    // 1.
    for (int i = 0; i < 4; ++i) {
        CnvMoveTo(cx - 3 + i, cy + i);
        CnvLineTo(cx + 4 - i, cy + i);
    }
}

void ComboRepaintButton(ComboBoxControl* c) {
    CtlBeginDraw(c);
    ComboDrawButton(c);
    CtlEndDraw();
}

// The reload comes before the paint so that the entry shows the newly committed value, not the old
// text.
void ComboReloadEntry(ComboBoxControl* c) {
    PaneReload(c->PaneSlot);
    CtlBeginDraw(c);
    PanePaint(c->PaneSlot);
    CtlEndDraw();
}

// The result is kept in last_slot and also returned raw. The key slot raises negative results to
// 0, so a callback's -1 does not leave ComboKey.
int ComboSelect(ComboBoxControl* c) {
    c->last_slot = c->select != nullptr ? c->select(c) : ShellEvent(c, kWhenClicked);
    return c->last_slot;
}

// The list's callbacks: a row chosen there, the list closing after a
// release, the list going while the combo holds the pointer.
int ComboListChosen(Control* combo) {
    ComboBoxControl* c = ComboOf(combo);
    ComboReloadEntry(c);
    return ComboSelect(c);
}

void ComboListClosed(Control* combo) {
    if (combo != nullptr) CtlComboClose(ComboOf(combo));
}

// Only forgets the list and the press. Nothing is destroyed here, unlike in ComboListClosed.
void ComboListReset(Control* combo) {
    ComboBoxControl* c = ComboOf(combo);
    c->drop = ComboDrop{};
    c->pressed = kShellIdle;
}

// Pointer positions are relative to the combo's window, while the list has a window of its own, so
// the point goes through screen coordinates. With x at 10, the combo's window at 200 and the
// list's at 150, the list sees 10 + 200 - 150 = 60. A result of 2 from CtlPointOutside is what
// counts as over the list.
bool ComboOverList(ComboBoxControl* c) {
    const PopupListControl* list = CtlComboList(c);
    if (list == nullptr) return false;
    int x = CtlInputPointerX(), y = CtlInputPointerY();
    int ox = 0, oy = 0, lx = 0, ly = 0;
    CnvClientToScreen(c->Window, &ox, &oy);
    CnvClientToScreen(list->Window, &lx, &ly);
    x += ox - lx;
    y += oy - ly;
    return CtlPointOutside(list, x, y) == 2;
}

// A drop height of 0 or less asks for a list that sizes itself. The callbacks tie the list back to
// this combo, so they are set as soon as it exists.
void ComboDropDown(ComboBoxControl* c) {
    const int height = c->drop_height > 0 ? c->drop_height : kPopupSelfSizing;
    PopupListControl* list = CtlComboDropDown(c, height, 0, &c->drop);
    if (list == nullptr) return;
    list->select = ComboListChosen;
    list->close = ComboListClosed;
    list->reset_owner = ComboListReset;
    // The list takes the keys from its row that is the source's current one.
    PaneFocusGained(list->PaneSlot);
}

bool ComboLive(const Control* o) {
    return CtlEnabled(o) && ShellHasPane(o);
}

// The refusals come before the capture and the focus change, so a -1 leaves the combo as it was.
int ComboPress(Control* o) {
    ComboBoxControl* c = ComboOf(o);
    if (!ComboLive(o) || o->CurWidth < kComboButtonWidth || o->CurHeight < 3) return -1;
    CnvCapture(o->Window);
    if (o->FocusState != kCtlFocused) CtlSetFocus(o);
    c->pressed = kShellHeld;
    const bool on_button = CtlInputPointerX() >= ComboButtonLeft(o);
    // With the entry style, a press left of the button only places the caret. With other styles, a
    // press there drops the list too.
    if (!on_button && c->style == kComboEntryStyle) {
        PanePointerDown(o->PaneSlot);
        return 0;
    }
    // The button is drawn down only if the pointer was on it, even where a press elsewhere also
    // opens the list.
    c->button_down = on_button;
    if (on_button) ComboRepaintButton(c);
    // The control keeps the focus while its entry pane gives it up, because keys go to the list's
    // pane as long as the list is open. An already open list is kept, not dropped a second time.
    PaneFocusLost(o->PaneSlot);
    if (CtlComboList(c) == nullptr) ComboDropDown(c);
    return 0;
}

int ComboDrag(Control* o) {
    ComboBoxControl* c = ComboOf(o);
    if (!CtlEnabled(o)) return -1;
    if (c->pressed == kShellHeld && CtlComboList(c) == nullptr && c->style == kComboEntryStyle)
        PanePointerDrag(o->PaneSlot);
    return 0;
}

// The button comes up first, whichever way the release ends. Over the list, both the pointer
// record and the canvas capture move to it, so that the list receives the pointer messages that
// follow.
int ComboRelease(Control* o) {
    ComboBoxControl* c = ComboOf(o);
    c->pressed = kShellIdle;
    if (c->button_down) {
        c->button_down = false;
        ComboRepaintButton(c);
    }
    PopupListControl* list = CtlComboList(c);
    if (list != nullptr && ComboOverList(c)) {
        // The list's pane takes the pointer from here.
        CtlPointers().capture = list->Handle;
        CnvCapture(list->Window);
        return 0;
    }
    CnvReleaseCapture();
    return -1;
}

// An open list gets the key first and the entry does not see it; each branch inside that block
// returns. Without a list the key goes to the entry pane, or to PaneKeyExit alone when the combo
// is disabled or has no pane.
int ComboKey(Control* o) {
    ComboBoxControl* c = ComboOf(o);
    if (PopupListControl* list = CtlComboList(c)) {
        if (CtlInputKey() == kComboKeyEscape) {
            CtlComboClose(c);
            PaneFocusGained(o->PaneSlot);
            return 0;
        }
        const int code = PaneKey(list->PaneSlot);
        c->last_pane = code;
        if (code == kPaneExitTab || code == kPaneExitShiftTab) {
            CtlComboClose(c);
            CtlTabByNav(o, code);
            return 0;
        }
        // The commit needs the list's pane, so it must come before CtlComboClose destroys the
        // popup; `list` must not be used after that. The callback runs last, once the entry has
        // the focus back.
        if (code == kPaneExitEnter) {
            const int chosen = PaneCommitRow(list->PaneSlot);
            CtlComboClose(c);
            PaneFocusGained(o->PaneSlot);
            return chosen == kPaneExitChanged ? std::max(ComboListChosen(o), 0) : 0;
        }
        // A moved row is committed at once, but the list stays open for further keys.
        if (code == kPaneExitChanged) {
            PaneCommitRow(list->PaneSlot);
            return std::max(ComboListChosen(o), 0);
        }
        return 0;
    }
    const int code = ComboLive(o) ? PaneKey(o->PaneSlot) : PaneKeyExit();
    c->last_pane = code;
    if (CtlTabByNav(o, code)) return 0;
    if (code == kPaneExitChanged) return std::max(ComboSelect(c), 0);
    return 0;
}

int ComboShortcut(Control* o) {
    ShellShortcutFocus(ComboOf(o));
    return -1;
}

// A disabled combo that still holds the focus gives it up and draws nothing in this pass.
int ComboPaint(Control* o) {
    ComboBoxControl* c = ComboOf(o);
    if (!CtlEnabled(o) && o->FocusState == kCtlFocused) {
        CtlSetFocus(nullptr);
        return 0;
    }
    c->shown_enabled = o->Enabled;
    o->CursorKind =
        CtlEnabled(o) && c->style == kComboEntryStyle ? kComboCursorText : kComboCursorArrow;
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1,
               CtlEnabled(o) ? o->Colours[0] : o->Colours[2]);
    ComboDrawButton(c);
    ShellSetPaneFont(c);
    PanePaint(o->PaneSlot);
    return 0;
}

// The entry gets what the button and the gap leave: a width of 100 gives 100 - 16 - 2 = 82. At 18
// or less the result is held at 1, so the pane never gets a zero or negative width.
void ComboPlacePane(ComboBoxControl* c) {
    PaneMove(c->PaneSlot, c->Left, c->Top, std::max(c->CurWidth - kComboButtonWidth - kComboGap, 1),
             c->CurHeight);
}

int ComboMoved(Control* o) {
    ComboPlacePane(ComboOf(o));
    return 0;
}

int ComboFocusLost(Control* o) {
    ComboBoxControl* c = ComboOf(o);
    c->pressed = kShellIdle;
    if (c->button_down) {
        c->button_down = false;
        ComboRepaintButton(c);
    }
    CtlComboClose(c);
    PaneFocusLost(o->PaneSlot);
    return 0;
}

// The list goes first, while the combo it refers back to still exists.
int ComboDestroy(Control* o) {
    CtlComboClose(ComboOf(o));
    return ShellDestroy(o);
}

}  // namespace

// Built once and shared by all combo boxes. Its address also marks the type, since CtlAsComboBox
// compares ControlJump with it.
const JmpTable& CtlComboBoxTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpCapturedMove] = ComboDrag;
        t[kJmpLeftDown] = ComboPress;
        t[kJmpLeftUpCap] = ComboRelease;
        t[kJmpFocusQuery] = ShellFocusQuery;
        t[kJmpKey] = ComboKey;
        t[kJmpShortcut] = ComboShortcut;
        t[kJmpPaint] = ComboPaint;
        t[kJmpMoved] = ComboMoved;
        t[kJmpFocusGained] = ShellFocusGained;
        t[kJmpFocusLost] = ComboFocusLost;
        t[kJmpDestroy] = ComboDestroy;
        t[kJmpHelp] = CtlHelpSlot;
        return t;
    }();
    return table;
}

ComboBoxControl* CtlAsComboBox(Control* object) {
    if (object == nullptr || object->ControlJump != &CtlComboBoxTable()) return nullptr;
    return ComboOf(object);
}

// Looks the list up by handle on each call instead of keeping a pointer, so a list destroyed
// elsewhere is noticed here and `drop` is emptied.
PopupListControl* CtlComboList(ComboBoxControl* c) {
    PopupListControl* list = CtlAsPopupList(CtlFind(c->drop.list));
    if (list == nullptr) c->drop = ComboDrop{};
    return list;
}

// The window is copied and `drop` emptied before ScrDestroy, so code that runs during the
// destruction no longer finds the old handle. Without an open list the call does nothing.
void CtlComboClose(ComboBoxControl* c) {
    if (CtlComboList(c) == nullptr) return;
    const int window = c->drop.window;
    c->drop = ComboDrop{};
    ScrDestroy(window);
}

// The box, style, font and input mode are read before the pane is made, because its position, kind
// and settings come from them. When CtlStartControl gives no control, its result goes straight
// back to the caller.
int CtlComboBoxCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    int result = 0;
    auto* c = CtlStartControl<ComboBoxControl>(r, parent, cb::kLength, &result);
    if (c == nullptr) return result;
    c->ControlJump = &CtlComboBoxTable();
    c->Flags = static_cast<std::int32_t>(RecGet(r, cb::kFlags));
    CtlReadBox(c, r, cb::kX, cb::kY, cb::kWidth, cb::kHeight);
    ShellColours(c, r,
                 {cb::kBackground, cb::kTextColour, cb::kDisabledBackground, cb::kDisabledText,
                  cb::kHighlightBackground, cb::kHighlightText});
    c->style = static_cast<int>(RecGet(r, cb::kStyle));
    c->BoundVar = RecGet(r, cb::kVariable);
    c->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, cb::kEnabled)));
    c->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, cb::kVisible)));
    c->font = CtlInheritFont(parent, {static_cast<int>(RecGet(r, cb::kFontFace)),
                                      static_cast<int>(RecGet(r, cb::kFontSize)),
                                      static_cast<int>(RecGet(r, cb::kFontStyle))});
    const auto mode = static_cast<int>(RecGet(r, cb::kInputMode));
    c->input_mode = mode != 0 ? mode : kTextModeAny;
    c->button_image = static_cast<std::uint16_t>(RecGet(r, cb::kButtonImage));
    c->drop_height = static_cast<std::int16_t>(RecGet(r, cb::kDropHeight));
    c->caption = CtlTextCell(c->Level, static_cast<std::uint16_t>(RecGet(r, cb::kCaption)));
    c->TabOrder = static_cast<std::int16_t>(RecGet(r, cb::kTabOrder));
    c->Focusable = static_cast<std::int32_t>(RecGet(r, cb::kFocusable));
    c->Action = static_cast<std::int32_t>(RecGet(r, cb::kAction));
    c->shown_enabled = c->Enabled;
    CtlAttach(c, parent);
    c->PaneSlot = PaneCreate(c->Left, c->Top,
                             std::max(c->CurWidth - kComboButtonWidth - kComboGap, 1), c->CurHeight,
                             c->style == kComboEntryStyle ? kComboEntryKind : kComboStepKind, c);
    // The control is already attached and stays without a pane; ComboLive then keeps presses and
    // pane keys away from it.
    if (c->PaneSlot < 0) return result;
    ShellSetPaneFont(c);
    PaneSetInputMode(c->PaneSlot, c->input_mode);
    return result;
}
