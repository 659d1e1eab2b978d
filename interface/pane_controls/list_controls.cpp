/*
 * Implements the list box, the list view and the tree view as shells over row panes. ListsStart
 * reads the fields their records have in common; the two lists then get a scrolled container and a
 * pane from ListsMakePane, while the tree draws its own border and makes its pane directly. In the
 * lists a press selects a row and the release commits it and raises the chosen event. The tree
 * raises its event on a double click or Enter instead, so its release only ends the press.
 */
#include "interface/pane_controls/list_controls.h"

#include <algorithm>

#include "interface/controls/control_builders.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/panes/pane_builders.h"
#include "interface/panes/pane_manager.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace {

constexpr int kListsPaneKindBox = 1;
constexpr int kListsPaneKindView = 9;
constexpr int kListsPaneKindTree = 12;
constexpr int kListsAreaBorder = 1;
constexpr int kListsTreeBorder = 6;
constexpr int kListsTreeInset = 2;

ListShellControl* ListsOf(Control* o) {
    return static_cast<ListShellControl*>(o);
}

// Enabled with a pane: the shells that take the pointer.
bool ListsLive(const Control* o) {
    return CtlEnabled(o) && ShellHasPane(o);
}

// Selecting on the press and committing on the release lets the user drag to another row before
// the choice counts.
int ListsPress(Control* o) {
    if (!ListsLive(o)) return -1;
    ListShellControl* l = ListsOf(o);
    if (o->FocusState != kCtlFocused) CtlSetFocus(o);
    CnvCapture(o->Window);
    PanePointerSelect(o->PaneSlot, CtlInputPointerY());
    l->pressed = kShellHeld;
    return 0;
}

// Uses the same top and bottom limits as ListsTimer. Without a held press the move is still
// answered with 0, and only a disabled list returns -1.
int ListsDrag(Control* o) {
    if (!CtlEnabled(o)) return -1;
    ListShellControl* l = ListsOf(o);
    if (l->pressed == kShellHeld) ShellDragRows(l, o->Top, o->Bottom);
    return 0;
}

int ListsTimer(Control* o) {
    return ShellScrollTick(ListsOf(o), o->Top, o->Bottom);
}

// Commits the pane's current row: the chosen event's position when a row
// was chosen and there is an action, else -1.
int ListsCommit(ListShellControl* l) {
    // The commit happens even without an action; what is left out then is the event.
    l->last_pane = PaneCommitRow(l->PaneSlot);
    if (l->last_pane != kPaneExitChanged || l->Action == 0) return -1;
    return ShellEvent(l, l->chosen_event);
}

// `held` is read before ShellEndPress ends the press. A release that did not start with a press in
// this list, or one in a disabled list, commits nothing.
int ListsRelease(Control* o) {
    ListShellControl* l = ListsOf(o);
    const bool held = l->pressed == kShellHeld;
    ShellEndPress(l);
    if (!CtlEnabled(o) || !held) return -1;
    l->last_slot = ListsCommit(l);
    return l->last_slot;
}

// Tab is tried before the live test, so the focus can move on from a disabled list too. Enter
// commits the row and raises the chosen event, while the space code raises the click event without
// a commit. Negative results become 0, so the slot always answers 0 or more.
int ListsKey(Control* o) {
    ListShellControl* l = ListsOf(o);
    const bool live = ListsLive(o);
    const int code = live ? PaneKey(o->PaneSlot) : PaneKeyExit();
    l->last_pane = code;
    if (CtlTabByNav(o, code)) return 0;
    if (!live) return 0;
    if (code == kPaneExitEnter) return std::max(ListsCommit(l), 0);
    if (code == kPaneExitSpaceUp && o->Action != 0) return std::max(ShellEvent(o, kWhenClicked), 0);
    return 0;
}

int ListsShortcut(Control* o) {
    ShellShortcutFocus(ListsOf(o));
    return -1;
}

// Fills the whole box because the list draws no border itself; the border style goes to the scroll
// area around it. The font is set before the pane paints its rows.
int ListsPaint(Control* o) {
    ListShellControl* l = ListsOf(o);
    l->shown_enabled = o->Enabled;
    ShellSetPaneFont(l);
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1,
               CtlEnabled(o) ? o->Colours[0] : o->Colours[2]);
    PanePaint(o->PaneSlot);
    return 0;
}

// ---- Tree view ----

int TreePress(Control* o) {
    if (!ListsLive(o)) return -1;
    if (o->FocusState != kCtlFocused) CtlSetFocus(o);
    CnvCapture(o->Window);
    ListsOf(o)->pressed = kShellHeld;
    PanePointerSelect(o->PaneSlot, CtlInputPointerY());
    return 0;
}

int TreeRelease(Control* o) {
    ShellEndPress(ListsOf(o));
    return -1;
}

// The row is committed first, so the event's action already finds it chosen. The event follows
// whatever code the commit returned.
int TreeDouble(Control* o) {
    if (!ListsLive(o)) return -1;
    ListsOf(o)->last_pane = PaneCommitRow(o->PaneSlot);
    return ShellEvent(o, kWhenClicked);
}

// Unlike ListsKey, Enter raises the click event here without committing a row first, and the space
// code has no effect of its own.
int TreeKey(Control* o) {
    const bool live = ListsLive(o);
    const int code = live ? PaneKey(o->PaneSlot) : PaneKeyExit();
    ListsOf(o)->last_pane = code;
    if (CtlTabByNav(o, code)) return 0;
    if (live && code == kPaneExitEnter) return std::max(ShellEvent(o, kWhenClicked), 0);
    return 0;
}

// The frame comes first because it yields the interior to fill; filling the full box afterwards
// would paint over the border.
int TreePaint(Control* o) {
    ListShellControl* l = ListsOf(o);
    l->shown_enabled = o->Enabled;
    ShellSetPaneFont(l);
    FrameInterior in;
    CtlFrameBorder(o->Left, o->Top, o->Right, o->Bottom, kListsTreeBorder, &in);
    CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1,
               CtlEnabled(o) ? o->Colours[0] : o->Colours[2]);
    PanePaint(o->PaneSlot);
    return 0;
}

// The same inset as in CtlTreeViewCreate, so that the pane stays inside the border after a move.
int TreeMoved(Control* o) {
    ShellMovePane(o, kListsTreeInset);
    return 0;
}

// The slots the three controls share. Returned by value, so each table adds its own entries to a
// separate copy.
JmpTable ListsCommonTable() {
    JmpTable t{};
    t[kJmpFocusQuery] = ShellFocusQuery;
    t[kJmpFocusGained] = ShellFocusGained;
    t[kJmpFocusLost] = ShellFocusLost;
    t[kJmpDestroy] = ShellDestroy;
    t[kJmpHelp] = CtlHelpSlot;
    return t;
}

JmpTable ListsBoxSlots() {
    JmpTable t = ListsCommonTable();
    t[kJmpCapturedMove] = ListsDrag;
    t[kJmpLeftDown] = ListsPress;
    t[kJmpLeftUpCap] = ListsRelease;
    t[kJmpKey] = ListsKey;
    t[kJmpTimer] = ListsTimer;
    t[kJmpPaint] = ListsPaint;
    t[kJmpMoved] = ShellMoved;
    return t;
}

// The fields the three read alike: the list box's offsets serve all.
template <class T = ListShellControl>
T* ListsStart(std::span<const std::uint8_t> r, tScreen* parent, int length, const JmpTable* table,
              int* result) {
    namespace lb = list_box_record;
    // T decides which object is made: the tree needs TreeViewControl, which also holds its node
    // images. Null means the caller should return *result.
    auto* o = CtlStartControl<T>(r, parent, length, result);
    if (o == nullptr) return nullptr;
    o->ControlJump = table;
    o->Flags = static_cast<std::int32_t>(RecGet(r, lb::kFlags));
    CtlReadBox(o, r, lb::kX, lb::kY, lb::kWidth, lb::kHeight);
    ShellColours(o, r,
                 {lb::kBackground, lb::kTextColour, lb::kDisabledBackground, lb::kDisabledText,
                  lb::kHighlightBackground, lb::kHighlightText});
    o->BoundVar = RecGet(r, lb::kVariable);
    o->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, lb::kEnabled)));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, lb::kVisible)));
    o->font = CtlInheritFont(parent, {static_cast<int>(RecGet(r, lb::kFontFace)),
                                      static_cast<int>(RecGet(r, lb::kFontSize)),
                                      static_cast<int>(RecGet(r, lb::kFontStyle))});
    o->PopupMenu = static_cast<std::int32_t>(RecGet(r, lb::kPopupMenu));
    o->TabOrder = static_cast<std::int16_t>(RecGet(r, lb::kTabOrder));
    o->Focusable = static_cast<std::int32_t>(RecGet(r, lb::kFocusable));
    o->Action = static_cast<std::int32_t>(RecGet(r, lb::kAction));
    o->CursorKind = 1;
    o->shown_enabled = o->Enabled;
    return o;
}

// Wraps the list in its scrolled container and makes its pane there.
void ListsMakePane(ListShellControl* o, std::span<const std::uint8_t> r, tScreen* parent,
                   int kind) {
    namespace lb = list_box_record;
    CtlAttach(o, parent);
    // Only a record value of 2 asks for a bar here: 2 for vertical and 0 for horizontal gives
    // kBuilderVBar alone.
    const int bars = (RecGet(r, lb::kVScroll) == 2 ? kBuilderVBar : 0) |
                     (RecGet(r, lb::kHScroll) == 2 ? kBuilderHBar : 0);
    // If no area is made, the list goes on without a container and `area` is left unset.
    if (tScreen* area = CtlMakeScrollArea(o, parent, kListsAreaBorder, bars, o->Colours[0])) {
        o->area = area->Handle;
        // The container is a screen of its own, so the list's hidden state is passed to it;
        // otherwise an empty frame could show around a hidden list.
        if (o->Visible != kCtlShown) CtlSetState(area, 1, o->Visible);
    }
    // The box is read only now, after the scroll area has been made, so any change that made to
    // the list's position or size reaches the pane.
    o->PaneSlot = PaneCreate(o->Left, o->Top, o->CurWidth, o->CurHeight, kind, o);
    if (o->PaneSlot < 0) return;
    ShellSetPaneFont(o);
    PaneAttachVBar(o->PaneSlot);
    PaneAttachHBar(o->PaneSlot);
    std::int32_t marks = 0;
    // The record names a variable, not the value itself. Multiple selection is turned on only if
    // the variable can be read and holds something other than 0.
    if (CtlReadVariable(RecGet(r, lb::kSelection), &marks) && marks != 0)
        PaneSetMultiSelect(o->PaneSlot, static_cast<std::uint32_t>(marks));
}

}  // namespace

const JmpTable& CtlListBoxTable() {
    static const JmpTable table = ListsBoxSlots();
    return table;
}

// Differs from the list box table by the shortcut slot, which goes with the caption only the list
// view reads. It must stay a separate object because CtlAsListShell tells the types by table
// address.
const JmpTable& CtlListViewTable() {
    static const JmpTable table = [] {
        JmpTable t = ListsBoxSlots();
        t[kJmpShortcut] = ListsShortcut;
        return t;
    }();
    return table;
}

// Has no captured move, timer or shortcut slot, so dragging in a tree neither moves the selection
// nor scrolls the rows.
const JmpTable& CtlTreeViewTable() {
    static const JmpTable table = [] {
        JmpTable t = ListsCommonTable();
        t[kJmpLeftDown] = TreePress;
        t[kJmpLeftUpCap] = TreeRelease;
        t[kJmpLeftDouble] = TreeDouble;
        t[kJmpKey] = TreeKey;
        t[kJmpPaint] = TreePaint;
        t[kJmpMoved] = TreeMoved;
        return t;
    }();
    return table;
}

// Anything other than an open or closed top node gets the leaf image.
std::span<const std::uint8_t> TreeViewControl::PaneNodeImageOf(PaneNodeImage which) const {
    switch (which) {
        case PaneNodeImage::kTopOpen:
            return CtlBitmapCell(open_image);
        case PaneNodeImage::kTopClosed:
            return CtlBitmapCell(closed_image);
        default:
            return CtlBitmapCell(leaf_image);
    }
}

ListShellControl* CtlAsListShell(Control* object) {
    if (object == nullptr) return nullptr;
    const JmpTable* t = object->ControlJump;
    if (t != &CtlListBoxTable() && t != &CtlListViewTable() && t != &CtlTreeViewTable())
        return nullptr;
    return ListsOf(object);
}

int CtlListBoxCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    int result = 0;
    ListShellControl* o =
        ListsStart(r, parent, list_box_record::kLength, &CtlListBoxTable(), &result);
    if (o != nullptr) ListsMakePane(o, r, parent, kListsPaneKindBox);
    return result;
}

int CtlListViewCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace lv = list_view_record;
    int result = 0;
    ListShellControl* o = ListsStart(r, parent, lv::kLength, &CtlListViewTable(), &result);
    if (o == nullptr) return result;
    o->caption = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, lv::kCaption)));
    const auto event = static_cast<int>(RecGet(r, lv::kChosenEvent));
    // 0 in the record stands for the click event. ListsCommit later raises the number kept here.
    o->chosen_event = event != 0 ? event : kWhenClicked;
    ListsMakePane(o, r, parent, kListsPaneKindView);
    std::int32_t images = 0;
    // Comes after ListsMakePane because the image source belongs to the pane; without a pane the
    // variable is not even read.
    if (o->PaneSlot >= 0 && CtlReadVariable(RecGet(r, lv::kImages), &images) && images != 0)
        PaneSetImageSource(o->PaneSlot, static_cast<std::uint32_t>(images));
    return result;
}

int CtlTreeViewCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace tv = tree_view_record;
    int result = 0;
    auto* o = ListsStart<TreeViewControl>(r, parent, tv::kLength, &CtlTreeViewTable(), &result);
    if (o == nullptr) return result;
    // The images are stored before the pane exists, so they are in place if it asks for them
    // through PaneNodeImageOf while it is made or loaded.
    o->open_image = static_cast<std::uint16_t>(RecGet(r, tv::kOpenImage));
    o->closed_image = static_cast<std::uint16_t>(RecGet(r, tv::kClosedImage));
    o->leaf_image = static_cast<std::uint16_t>(RecGet(r, tv::kLeafImage));
    CtlAttach(o, parent);
    // The inset is taken off both sides: a tree of 120 by 80 gets a pane of 116 by 76. There is no
    // scroll area here, unlike with the two lists.
    o->PaneSlot = PaneCreate(o->Left + kListsTreeInset, o->Top + kListsTreeInset,
                             o->CurWidth - 2 * kListsTreeInset, o->CurHeight - 2 * kListsTreeInset,
                             kListsPaneKindTree, o);
    if (o->PaneSlot < 0) return result;
    ShellSetPaneFont(o);
    // The outline's visible nodes.
    PaneReload(o->PaneSlot);
    return result;
}
