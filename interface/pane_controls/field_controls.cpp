/*
 * Implements the text field and the editor as one control type, each a bordered shell around a
 * text pane that does the editing. Creation runs in two steps: FieldsStart fills the control from
 * its record, then, once the border style is set, FieldsMakePane attaches it and creates the pane.
 * After that the slots check the display mode, the enabled state and the pane as needed, and
 * forward pointer, key and focus messages to the pane. The `pressed` state links press, drag,
 * release and focus handling.
 */
#include "interface/pane_controls/field_controls.h"

#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/panes/pane_manager.h"
#include "interface/panes/text_pane.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"

namespace {

constexpr int kFieldsPaneKindText = 6;
constexpr int kFieldsPaneKindEditor = 10;
constexpr int kFieldsBorderDefault = 6;
constexpr int kFieldsCursorText = 4;
constexpr int kFieldsCursorArrow = 1;
constexpr int kFieldsInputAny = 1;

FieldControl* FieldsOf(Control* o) {
    return static_cast<FieldControl*>(o);
}

bool FieldsEditable(const FieldControl* f) {
    return f->display_mode != kFieldDisplayMode;
}

// 0 accepts the focus and -1 refuses it. The enabled state is not looked at here; the press and
// key slots test it themselves.
int FieldsFocusQuery(Control* o) {
    return FieldsEditable(FieldsOf(o)) && ShellHasPane(o) ? 0 : -1;
}

int FieldsPress(Control* o) {
    FieldControl* f = FieldsOf(o);
    if (!FieldsEditable(f) || !CtlEnabled(o) || !ShellHasPane(o)) return -1;
    CnvCapture(o->Window);
    // Must be set before CtlSetFocus: FieldsFocusGained reads it and then only reloads and
    // repaints the pane, leaving the caret to PanePointerDown below.
    f->pressed = kShellHeld;
    if (o->FocusState != kCtlFocused) CtlSetFocus(o);
    PanePointerDown(o->PaneSlot);
    return 0;
}

int FieldsDrag(Control* o) {
    if (!CtlEnabled(o)) return -1;
    if (FieldsOf(o)->pressed == kShellHeld) PanePointerDrag(o->PaneSlot);
    return 0;
}

int FieldsRelease(Control* o) {
    ShellEndPress(FieldsOf(o));
    return -1;
}

int FieldsDouble(Control* o) {
    if (FieldsEditable(FieldsOf(o)) && CtlEnabled(o)) PaneSelectWord(o->PaneSlot);
    return -1;
}

// Two chances to leave by Tab: the raw navigation code first, then the code the pane hands back.
// When the first one moves the focus, the pane never sees the key and last_pane keeps its earlier
// value.
int FieldsKey(Control* o) {
    // Tab moves on even from a pane that would take it as a character.
    if (CtlTabByNav(o, CtlInputNav())) return 0;
    const bool live = CtlEnabled(o) && ShellHasPane(o);
    const int code = live ? PaneKey(o->PaneSlot) : PaneKeyExit();
    FieldsOf(o)->last_pane = code;
    CtlTabByNav(o, code);
    return 0;
}

int FieldsShortcut(Control* o) {
    ShellShortcutFocus(FieldsOf(o));
    return -1;
}

// The border is drawn on every pass. The block after it runs only when the enabled state differs
// from the one last painted, which keeps the cursor in step with it.
int FieldsPaint(Control* o) {
    FieldControl* f = FieldsOf(o);
    FrameInterior in;
    CtlFrameBorder(o->Left, o->Top, o->Right, o->Bottom, f->border, &in);
    if (f->shown_enabled != o->Enabled) {
        f->shown_enabled = o->Enabled;
        if (!CtlEnabled(o)) {
            o->CursorKind = kFieldsCursorArrow;
            // Only the border is drawn in this pass. shown_enabled is already updated, so the next
            // paint skips this block and fills the interior in the disabled colour.
            if (o->FocusState == kCtlFocused) {
                PaneFocusLost(o->PaneSlot);
                return 0;
            }
        } else if (FieldsEditable(f)) {
            // A display field keeps its arrow cursor even when it becomes enabled again.
            o->CursorKind = kFieldsCursorText;
        }
    }
    CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1,
               CtlEnabled(o) ? o->Colours[0] : o->Colours[2]);
    ShellSetPaneFont(f);
    PanePaint(o->PaneSlot);
    return 0;
}

// The inset must match the one used in FieldsMakePane, or the pane would shift against its border
// on the first move.
int FieldsMoved(Control* o) {
    ShellMovePane(o, kFieldInset);
    return 0;
}

int FieldsFocusGained(Control* o) {
    FieldControl* f = FieldsOf(o);
    if (f->pressed == kShellHeld) {
        PaneReload(o->PaneSlot);
        PanePaint(o->PaneSlot);
    } else {
        PaneFocusGained(o->PaneSlot);
    }
    return 0;
}

// Ends the press first, so a drag that arrives later no longer extends a selection in a field
// without the focus.
int FieldsFocusLost(Control* o) {
    ShellEndPress(FieldsOf(o));
    PaneFocusLost(o->PaneSlot);
    return 0;
}

// Another control refused the focus while this field holds it: a click on
// a push button outside the tab order. The field stores what was typed, so
// that the button's action, which runs next, reads it; it keeps the focus.
int FieldsUserMessage(Control* o) {
    if (o->Command == 2 && o->FocusState == kCtlFocused) {
        PaneCallSlot19(o->PaneSlot);
        PaneFocusGained(o->PaneSlot);
    }
    return 0;
}

// Returned by value, so each control type gets its own copy and the text field can add a slot
// without changing the editor.
JmpTable FieldsSlots() {
    JmpTable t{};
    t[kJmpCapturedMove] = FieldsDrag;
    t[kJmpLeftDown] = FieldsPress;
    t[kJmpLeftUpCap] = FieldsRelease;
    t[kJmpLeftDouble] = FieldsDouble;
    t[kJmpFocusQuery] = FieldsFocusQuery;
    t[kJmpKey] = FieldsKey;
    t[kJmpShortcut] = FieldsShortcut;
    t[kJmpPaint] = FieldsPaint;
    t[kJmpMoved] = FieldsMoved;
    t[kJmpFocusGained] = FieldsFocusGained;
    t[kJmpFocusLost] = FieldsFocusLost;
    t[kJmpDestroy] = ShellDestroy;
    t[kJmpHelp] = CtlHelpSlot;
    return t;
}

// The text field's and the editor's record (the editor adds its border).
FieldControl* FieldsStart(std::span<const std::uint8_t> r, tScreen* parent, int length,
                          const JmpTable* table, int* result) {
    namespace tf = text_field_record;
    // On failure the caller gets null and finds the code to return in *result.
    auto* f = CtlStartControl<FieldControl>(r, parent, length, result);
    if (f == nullptr) return nullptr;
    f->ControlJump = table;
    f->Flags = static_cast<std::int32_t>(RecGet(r, tf::kFlags));
    CtlReadBox(f, r, tf::kX, tf::kY, tf::kWidth, tf::kHeight);
    f->display_mode = static_cast<int>(RecGet(r, tf::kDisplayMode));
    ShellColours(f, r,
                 {tf::kBackground, tf::kTextColour, tf::kDisabledBackground, tf::kDisabledText,
                  tf::kHighlightBackground, tf::kHighlightText});
    // Runs after ShellColours because it replaces the colour set there. A background of 0 means
    // the container's colour only for a display field; an editable one keeps what the record gave.
    if (!FieldsEditable(f) && RecGet(r, tf::kBackground) == 0)
        f->Colours[0] = CtlInheritBackground(parent, 0);
    f->BoundVar = RecGet(r, tf::kVariable);
    f->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, tf::kEnabled)));
    f->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, tf::kVisible)));
    f->font = CtlInheritFont(parent, {static_cast<int>(RecGet(r, tf::kFontFace)),
                                      static_cast<int>(RecGet(r, tf::kFontSize)),
                                      static_cast<int>(RecGet(r, tf::kFontStyle))});
    f->fit_mode = static_cast<int>(RecGet(r, tf::kFitMode));
    f->text_style = static_cast<int>(RecGet(r, tf::kTextStyle));
    const auto input = static_cast<int>(RecGet(r, tf::kInputMode));
    f->input_mode = input != 0 ? input : kFieldsInputAny;
    f->kept = static_cast<int>(RecGet(r, tf::kKept));
    f->caption = CtlTextCell(f->Level, static_cast<std::uint16_t>(RecGet(r, tf::kCaption)));
    f->Action = static_cast<std::int32_t>(RecGet(r, tf::kAction));
    // A display field ignores the record's tab order and focusable values and takes fixed ones.
    // FieldsFocusQuery refuses it the focus in any case.
    if (FieldsEditable(f)) {
        f->TabOrder = static_cast<std::int16_t>(RecGet(r, tf::kTabOrder));
        f->Focusable = static_cast<std::int32_t>(RecGet(r, tf::kFocusable));
        f->CursorKind = CtlEnabled(f) ? kFieldsCursorText : kFieldsCursorArrow;
    } else {
        f->TabOrder = 0;
        f->Focusable = 1;
        f->CursorKind = kFieldsCursorArrow;
    }
    // Starting out equal makes the first paint skip its state change, which is fine because the
    // cursor has just been set to match.
    f->shown_enabled = f->Enabled;
    return f;
}

// The pane loses the inset on both sides: a field of 100 by 20 at (10, 10) gets a pane of 96 by 16
// at (12, 12). If no pane can be made the field stays attached without one, and the pane settings
// are skipped.
void FieldsMakePane(FieldControl* f, tScreen* parent, int kind) {
    CtlAttach(f, parent);
    f->PaneSlot =
        PaneCreate(f->Left + kFieldInset, f->Top + kFieldInset, f->CurWidth - 2 * kFieldInset,
                   f->CurHeight - 2 * kFieldInset, kind, f);
    if (f->PaneSlot < 0) return;
    ShellSetPaneFont(f);
    if (f->text_style != 0) PaneSetTextStyle(f->PaneSlot, f->text_style);
    PaneSetInputMode(f->PaneSlot, f->input_mode);
    // The fit mode is passed on for display fields only; an editable field ignores it.
    if (!FieldsEditable(f) && f->fit_mode != 0) PaneSetFitMode(f->PaneSlot, f->fit_mode);
}

}  // namespace

const JmpTable& CtlTextFieldTable() {
    static const JmpTable table = [] {
        JmpTable t = FieldsSlots();
        t[kJmpUserMessage] = FieldsUserMessage;
        return t;
    }();
    return table;
}

// Needs to be an object of its own: the editor has no user message slot, and CtlAsField recognises
// the two types by the addresses of their tables.
const JmpTable& CtlEditorTable() {
    static const JmpTable table = FieldsSlots();
    return table;
}

int CtlTextFieldCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    int result = 0;
    FieldControl* f =
        FieldsStart(r, parent, text_field_record::kLength, &CtlTextFieldTable(), &result);
    if (f == nullptr) return result;
    // An editable field gets border style 6, a display field style 1. The record of a text field
    // has no say in it.
    f->border = FieldsEditable(f) ? kFieldsBorderDefault : 1;
    FieldsMakePane(f, parent, kFieldsPaneKindText);
    return result;
}

// FieldsStart reads this record with the text field's offsets, so the two layouts must agree on
// the shared fields. Only the border is read by the editor's own offset, with 0 standing for style
// 6.
int CtlEditorCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    int result = 0;
    FieldControl* f = FieldsStart(r, parent, editor_record::kLength, &CtlEditorTable(), &result);
    if (f == nullptr) return result;
    const auto border = static_cast<int>(RecGet(r, editor_record::kBorder));
    f->border = border != 0 ? border : kFieldsBorderDefault;
    FieldsMakePane(f, parent, kFieldsPaneKindEditor);
    return result;
}

FieldControl* CtlAsField(Control* object) {
    if (object == nullptr) return nullptr;
    if (object->ControlJump != &CtlTextFieldTable() && object->ControlJump != &CtlEditorTable())
        return nullptr;
    return FieldsOf(object);
}
