/*
 * Turns list panes into usable controls. A popup opens in stages: CtlComboDropDown reads the
 * combo's source and position, CtlOpenPopupList makes the screen and fills a record, and
 * CtlPopupListCreate builds the list control and its pane from that record. After that the jump
 * table's handlers pass pointer, paint and destroy events to the pane through its slot number, and
 * a release hands the choice to the combo's callbacks. The combo is kept as a handle and looked up
 * again at each use. CtlMakeScrollArea is separate: it moves an existing control into a new
 * container and links that container's bars to the control's pane.
 */
#include "interface/panes/pane_builders.h"

#include <algorithm>

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/controls/control_records.h"
#include "interface/controls/scroll_bars.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/pane_source.h"
#include "platform/canvas/canvas.h"

namespace {

constexpr int kPopupColourDefaults[4] = {31, 32, 21, 22};
constexpr int kComboDropPaneKind = 5;
constexpr int kComboDropFrame = 2;

// The cast is unchecked. It holds for the handlers below because they are reached through the
// popup list's own jump table; for a control of unknown type use CtlAsPopupList.
PopupListControl* PopupOf(Control* o) {
    return static_cast<PopupListControl*>(o);
}

bool PopupPointerInside(const Control* o) {
    return CtlPointOutside(o, CtlInputPointerX(), CtlInputPointerY()) == 2;
}

int PopupEnter(Control* o) {
    PopupOf(o)->inside = 2;
    PanePointerSelect(o->PaneSlot, CtlInputPointerY());
    return -1;
}

int PopupMove(Control* o) {
    // Outside the list only the flag changes, so the last row the pointer touched stays current.
    PopupOf(o)->inside = PopupPointerInside(o) ? 2 : 1;
    if (PopupOf(o)->inside == 2) PanePointerSelect(o->PaneSlot, CtlInputPointerY());
    return 0;
}

int PopupPress(Control* o) {
    // With the capture held, the release reaches PopupRelease even when the pointer has left the
    // window.
    CnvCapture(o->Window);
    return 0;
}

int PopupRelease(Control* o) {
    PopupListControl* list = PopupOf(o);
    CnvReleaseCapture();
    int result = -1;
    // Looked up before the callbacks run; null when the combo no longer exists, in which case the
    // row is still committed but select is not called.
    Control* combo = CtlFind(list->combo);
    bool on_row = false;
    if (PopupPointerInside(o) && PaneAt(o->PaneSlot) != nullptr) {
        // PaneRowAtY works on the current pane, so this one must be selected first. The PaneAt
        // test above comes before it because PaneSelect does not check the slot number.
        PaneSelect(o->PaneSlot);
        on_row = PaneRowAtY(CtlInputPointerY()) >= 1;
    }
    if (on_row) {
        // The commit comes before select, so the callback already sees what the commit did.
        PaneCommitRow(o->PaneSlot);
        if (combo != nullptr && list->select != nullptr) result = list->select(combo);
    }
    // The close callback may destroy the popup with this list.
    if (list->close != nullptr) list->close(combo);
    // The result was saved in a local, so nothing is read from the list after close.
    return result;
}

int PopupPaint(Control* o) {
    PanePaint(o->PaneSlot);
    return -1;
}

int PopupDestroy(Control* o) {
    PopupListControl* list = PopupOf(o);
    Control* combo = CtlFind(list->combo);
    // The reset runs only if the combo itself holds the capture, and before the pane is destroyed.
    if (combo != nullptr && CtlCaptureObject() == combo && list->reset_owner != nullptr)
        list->reset_owner(combo);
    PaneDestroy(o->PaneSlot);
    // PaneAt gives null for -1, so a later call with this slot does nothing.
    o->PaneSlot = -1;
    return 0;
}

// A popup container at most 10 pixels high: the list takes its rows'
// height, kept inside the work area, and the window follows.
void PopupFitRows(PopupListControl* list, tScreen* parent) {
    // Works on the container's current height; a higher one keeps the height it was opened with.
    if (parent == nullptr || parent->CurHeight > kPopupSelfSizing) return;
    int height = PaneContentHeight(list->PaneSlot) + 4;
    int x = 0, y = 0, work_width = 0, work_height = 0;
    CnvWindowPos(parent->Window, &x, &y);
    CnvWorkAreaSize(&work_width, &work_height);
    // The lower edge stays in the work area and the height never falls below 1. With 6 rows of 16
    // the wanted height is 100; at y 700 in a work area 768 high it becomes 68, and at y 800 the
    // difference is negative and gives 1.
    height = std::max(1, std::min(height, work_height - y));
    CnvPlaceWindow(parent->Window, x, y, parent->CurWidth, height, 2);
    list->Height = list->CurHeight = height;
    list->Bottom = list->Top + height - 1;
    // PaneMove reads 0 as "leave as it is", so only the height changes here, and the pane's moved
    // method runs with it.
    PaneMove(list->PaneSlot, 0, 0, 0, height);
}

}  // namespace

const JmpTable& CtlPopupListTable() {
    // Built once, at the first call. Its address also serves as the type mark that CtlAsPopupList
    // compares, so there must be just one table.
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = PopupEnter;
        t[kJmpCapturedMove] = PopupMove;
        t[kJmpLeftDown] = PopupPress;
        t[kJmpLeftUpCap] = PopupRelease;
        t[kJmpPaint] = PopupPaint;
        t[kJmpDestroy] = PopupDestroy;
        return t;
    }();
    return table;
}

PopupListControl* CtlAsPopupList(Control* object) {
    if (object == nullptr || object->ControlJump != &CtlPopupListTable()) return nullptr;
    return PopupOf(object);
}

int CtlPopupListCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace pl = popup_list_record;
    int result = 0;
    auto* list = CtlStartControl<PopupListControl>(r, parent, pl::kLength, &result);
    if (list == nullptr) return result;
    list->ControlJump = &CtlPopupListTable();
    if (parent != nullptr) ScreenTable().popup = parent->Window;
    CtlReadBox(list, r, pl::kX, pl::kY, pl::kWidth, pl::kHeight);
    const RecField colours[4] = {pl::kColour0, pl::kColour1, pl::kColour4, pl::kColour5};
    const int at[4] = {0, 1, 4, 5};
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<std::int32_t>(RecGet(r, colours[i]));
        // The index i counts the four record fields, while at[i] is the place in the control's
        // colours: i = 3 fills Colours[5].
        list->Colours[static_cast<std::size_t>(at[i])] = c != 0 ? c : kPopupColourDefaults[i];
    }
    list->Focusable = 1;
    list->TabOrder = 0;
    // Attached before the pane is made, because pane creation takes its font from the owner's
    // Parent and PaneAttachVBar looks for the bar there.
    CtlAttach(list, parent);
    PaneSourceRef source{RecGet(r, pl::kSourceVariable), 0};
    // A source variable wins over a fixed handle; the handle is read only when no variable is
    // given.
    if (source.variable == 0) source.handle = RecGet(r, pl::kSource);
    list->PaneSlot = PaneCreateWithSource(list->Left, list->Top, list->CurWidth, list->CurHeight,
                                          static_cast<int>(RecGet(r, pl::kPaneKind)), list, source);
    // The list is already attached at this point, so a failed pane still leaves a list control,
    // with a negative PaneSlot.
    if (list->PaneSlot < 0) return result;
    if (parent != nullptr) {
        PaneAttachVBar(list->PaneSlot);
        PaneSetFont(list->PaneSlot, parent->FontFace, parent->FontSize, parent->FontStyle);
    }
    // Comes last because the height depends on the pane's row count and row height, which the font
    // change may have altered.
    PopupFitRows(list, parent);
    return result;
}

tScreen* CtlMakeScrollArea(Control* control, tScreen* parent, int style, int flags,
                           int first_colour) {
    if (control == nullptr || parent == nullptr) return nullptr;
    // The container takes the control's own rectangle, so this must run before that rectangle is
    // zeroed below. Until the area exists the control is not touched.
    CtlBuilderContainer(parent, control->X, control->Y, control->Width, control->Height, flags,
                        first_colour, style, 0);
    tScreen* area = CtlContainerCreate(CtlBuilderDescription(parent->Level), parent->Screen, parent,
                                       0, parent->Level);
    if (area == nullptr) return nullptr;
    area->Id = 0;
    // The control keeps its name inside the area, where EngCmd finds it.
    const std::int32_t id = control->Id;
    CtlDetach(control);
    control->X = control->Y = control->Width = control->Height = 0;
    CtlAttach(control, area);
    control->Id = id;
    // A handle that finds no scroll bar is skipped, so the area may have one bar, both or neither.
    for (std::uint32_t handle : {area->VScroll, area->HScroll})
        if (ScrollBarControl* bar = CtlAsScrollBar(CtlFind(handle))) bar->owner = control->Handle;
    // Must follow CtlAttach: the attach calls find the bars through the control's Parent, which is
    // now the area.
    if (PaneAt(control->PaneSlot) != nullptr) {
        PaneAttachVBar(control->PaneSlot);
        PaneAttachHBar(control->PaneSlot);
        PaneMove(control->PaneSlot, control->Left, control->Top, control->CurWidth,
                 control->CurHeight);
    }
    return area;
}

PopupListControl* CtlOpenPopupList(Control* parent, int x, int y, int width, int height,
                                   const int colours[4], std::uint32_t source, int style,
                                   int frame) {
    ScreenRecord* owner = CtlScreenOf(parent);
    if (parent == nullptr || owner == nullptr) return nullptr;
    CtlBuilderContainer(parent, x, y, width, height, kBuilderVBar, colours[0], frame,
                        kBuilderPopupMode);
    ScreenRecord* screen =
        ScrCreateWindow(CtlBuilderDescription(parent->Level), owner, 0, parent->Level);
    tScreen* root = screen != nullptr ? CtlFindContainer(screen->Root) : nullptr;
    if (root == nullptr) return nullptr;
    namespace pl = popup_list_record;
    std::array<std::uint8_t, kBuilderRecordBytes>& r = CtlBuilderRecord();
    // The builder record is shared scratch space, so old bytes are cleared. The source variable
    // stays 0, which makes the constructor use the handle put in below.
    r.fill(0);
    r[0] = kCtlTypePopupList;
    const std::span<std::uint8_t> rec(r);
    RecPut(rec, pl::kColour0, static_cast<std::uint32_t>(colours[0]));
    RecPut(rec, pl::kColour1, static_cast<std::uint32_t>(colours[1]));
    RecPut(rec, pl::kColour4, static_cast<std::uint32_t>(colours[2]));
    RecPut(rec, pl::kColour5, static_cast<std::uint32_t>(colours[3]));
    RecPut(rec, pl::kSource, source);
    RecPut(rec, pl::kPaneKind, static_cast<std::uint32_t>(style));
    RecPut(rec, pl::kKept, 2);
    // The constructor returns a length, not the control, so success is judged by whether the root
    // has gained a new last child.
    const Control* last = root->LastChild;
    CtlPopupListCreate(std::span<const std::uint8_t>(rec).first(pl::kLength), root);
    if (root->LastChild == last) return nullptr;
    return CtlAsPopupList(root->LastChild);
}

PopupListControl* CtlComboDropDown(Control* combo, int drop_height, std::int32_t combo_word,
                                   ComboDrop* drop) {
    std::int32_t source = 0;
    // The source is checked before any window is opened, so a combo without a usable list leaves
    // no empty popup behind.
    if (combo == nullptr || drop == nullptr || combo->BoundVar == 0 ||
        !CtlReadVariable(combo->BoundVar, &source) ||
        PaneSrcFind(static_cast<std::uint32_t>(source)) == nullptr)
        return nullptr;
    int x = 0, y = 0;
    CnvClientToScreen(combo->Window, &x, &y);
    const int colours[4] = {combo->Colours[0], combo->Colours[1], combo->Colours[4],
                            combo->Colours[5]};
    // The combo's rectangle is relative to its window, so the window's screen origin is added.
    // With an origin of (200, 100), Left 10 and Bottom 39 the popup opens at (210, 140), one pixel
    // below the combo.
    PopupListControl* list = CtlOpenPopupList(
        combo, x + combo->Left, y + combo->Bottom + 1, combo->CurWidth, drop_height, colours,
        static_cast<std::uint32_t>(source), kComboDropPaneKind, kComboDropFrame);
    if (list == nullptr) return nullptr;
    list->combo = combo->Handle;
    list->combo_word = combo_word;
    drop->list = list->Handle;
    drop->window = list->Window;
    drop->pane = list->PaneSlot;
    ScrRedraw(list->Window);
    return list;
}
