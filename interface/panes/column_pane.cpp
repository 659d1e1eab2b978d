// Kind 11: the multi-column list's rows, each painted across the column
// panes of the owner.
#include <algorithm>
#include <memory>
#include <new>

#include "interface/controls/scroll_bars.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/list_panes_derived.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"

namespace {

constexpr int kColumnsFocused = 2;
constexpr int kColumnsDisabled = 2;
// A mark is the character '2', not the number 2.
constexpr char kColumnsMarked = '2';

// Keeps the list methods that the column versions replace, so that those can still call them. The
// base pair is filled at installation, the marks pair only once multiple selection is enabled.
struct ColumnsPart : PaneExtension {
    PaneMethodFn base_reload = nullptr;
    PaneListFn base_enable_marks = nullptr;
    PaneListFn marks_paint_row = nullptr;  // the base marks versions, once enabled
    PaneListFn marks_command = nullptr;
};

ColumnsPart* ColsPart() {
    PaneRecord* p = PaneCurrent();
    return p != nullptr ? dynamic_cast<ColumnsPart*>(p->extension.get()) : nullptr;
}

PaneColumnOwner* ColsOwner() {
    return dynamic_cast<PaneColumnOwner*>(PaneOwner(PaneCurrent()));
}

// Calls fn(area, column pane, column) with each column pane of a column of
// width above 0 made current in turn; the area is current again after.
template <class Fn>
void ColsEach(Fn fn) {
    PaneColumnOwner* owner = ColsOwner();
    PaneRecord* area = PaneCurrent();
    if (owner == nullptr || area == nullptr) return;
    // The slot is remembered because PaneSelect changes the current pane for everything called
    // from fn, and the caller goes on working with the area afterwards.
    const int slot = PaneCurrentSlot();
    for (int i = 0; i < owner->PaneColumnCount(); ++i) {
        const PaneColumn column = owner->PaneColumnAt(i);
        PaneRecord* pane = PaneAt(column.pane);
        // Skipping the area itself matters: its paint method is the one that walks the columns, so
        // painting it as a column would recurse.
        if (column.width <= 0 || pane == nullptr || pane == area || !pane->list_family) continue;
        PaneSelect(column.pane);
        fn(*area, *pane, column);
    }
    PaneSelect(slot);
}

void ColsPaintRowAs(int n, bool highlighted) {
    const PaneRecord* p = PaneCurrent();
    const PaneListPart* l = PaneCurrentList();
    if (n >= l->TopRow && n <= l->TopRow + l->VisibleRows - 1) {
        // With Y 10, TopRow 3 and RowHeight 16, row 5 starts at 10 + 2 * 16 = 42. If Bottom is 50,
        // its height is cut to 50 - 42 + 1 = 9.
        const int top = p->Y + (n - l->TopRow) * l->RowHeight;
        const int height = std::min(l->RowHeight, l->Bottom - top + 1);
        const Control* owner = PaneOwner(p);
        int fill = kCnvNone;
        if (owner != nullptr) {
            const bool disabled = owner->Enabled == kColumnsDisabled;
            // Highlighted rows take colour 4, or 3 when disabled; plain rows take 0, or 2 when
            // disabled.
            fill = owner->Colours[highlighted ? (disabled ? 3 : 4) : (disabled ? 2 : 0)];
        }
        CnvFillRect(p->X, top, p->Width, height, fill);
        ColsEach([n](const PaneRecord& area, PaneRecord& pane, const PaneColumn& column) {
            // The column pane takes over the area's vertical layout and item state before it
            // paints, so row n means the same item at the same height in both. Its own X and Width
            // stay as they are.
            pane.Y = area.Y;
            pane.list.FullRows = area.list.FullRows;
            pane.list.VisibleRows = area.list.VisibleRows;
            pane.list.CurrentRow = area.list.CurrentRow;
            pane.list.TopRow = area.list.TopRow;
            pane.list.RowHeight = area.list.RowHeight;
            pane.ItemCount = area.ItemCount;
            pane.SourceItem = area.SourceItem;
            PaneListFn paint = pane.list.methods[kListPaintRow - kListFirstMethod];
            if (paint != nullptr && column.shown >= 1 && pane.Width >= kPaneColumnMinWidth)
                paint(n);
        });
    }
    // The focus mark comes after the columns, which would otherwise paint over it.
    if (l->FocusState == kColumnsFocused && n == l->CurrentRow) PaneCallList(kListFocusMark, 0);
}

int ColsPaintRow(int n) {
    ColsPaintRowAs(n, n == PaneCurrentList()->CurrentRow);
    return 0;
}

// With marks enabled the highlight follows the marks and no longer the current row. Rows count
// from 1 and marks from 0, so row 1 reads marks[0]; a row beyond the marks' size is plain.
int ColsMarksPaintRow(int n) {
    const PaneMarks* m = PaneCurrentList()->Marks.get();
    const bool marked = m != nullptr && m->marks != nullptr && n >= 1 && n <= m->size &&
                        m->marks[static_cast<std::size_t>(n - 1)] == kColumnsMarked;
    ColsPaintRowAs(n, marked);
    return 0;
}

int ColsPaint() {
    const PaneRecord* p = PaneCurrent();
    PaneListPart* l = PaneCurrentList();
    // Stops at the last item or after VisibleRows rows: TopRow 8 with 5 visible rows and 10 items
    // paints rows 8, 9 and 10.
    for (int row = l->TopRow, painted = 0; painted < l->VisibleRows && row <= p->ItemCount;
         ++row, ++painted)
        PaneCallList(kListPaintRow, row);
    if (ScrollBarControl* v = CtlAsScrollBar(CtlFind(l->VBar))) {
        CtlScrollSetRange(v, p->ItemCount);
        PaneRepaintBar(v->Handle);
    }
    ScrollBarControl* h = CtlAsScrollBar(CtlFind(l->HBar));
    const PaneColumnOwner* owner = ColsOwner();
    // MaxTextWidth here holds the total column width last given to the bar, so the bar is set and
    // repainted only when that width changes.
    if (h != nullptr && owner != nullptr && l->MaxTextWidth != owner->PaneColumnsWidth()) {
        l->MaxTextWidth = owner->PaneColumnsWidth();
        CtlScrollSetRange(h, l->MaxTextWidth);
        PaneRepaintBar(h->Handle);
    }
    return 0;
}

int ColsReload() {
    // The base reload runs first because the columns below copy the item count and source item it
    // leaves in the area.
    ColsPart()->base_reload();
    // Forgets the remembered width, so the next paint compares afresh and sets the horizontal
    // bar's range.
    PaneCurrentList()->MaxTextWidth = 1;
    ColsEach([](const PaneRecord& area, PaneRecord& pane, const PaneColumn& column) {
        pane.ItemCount = area.ItemCount;
        pane.SourceItem = area.SourceItem;
        // PaneListLayout takes no pane argument; it relies on ColsEach having made the column pane
        // current.
        if (column.shown > 0) PaneListLayout();
    });
    return 0;
}

int ColsHBarChanged(int bar_handle) {
    const ScrollBarControl* bar = CtlAsScrollBar(CtlFind(static_cast<std::uint32_t>(bar_handle)));
    PaneListPart* l = PaneCurrentList();
    if (bar == nullptr || bar->position == l->HScrollPos) return 0;
    l->HScrollPos = bar->position;
    Control* owner = PaneOwner(PaneCurrent());
    // Bar positions count from 1 and columns from 0: position 3 makes column 2 the first. The
    // owner must know this before its moved slot runs and its rectangle is invalidated.
    if (PaneColumnOwner* columns = ColsOwner()) columns->PaneSetFirstColumn(bar->position - 1);
    if (owner != nullptr) {
        CtlCallSlot(owner, kJmpMoved);
        ScrInvalidateClipped(owner->Window, owner->Left, owner->Top, owner->Right, owner->Bottom);
    }
    return 0;
}

// The columns paint their rows by the area's marks.
void ColsShareMarks() {
    const ColumnsPart* part = ColsPart();
    ColsEach([part](const PaneRecord& area, PaneRecord& pane, const PaneColumn&) {
        // Area and columns point to one set of marks. The columns get the saved base painter,
        // since ColsMarksPaintRow is the area's method and would walk the columns again.
        pane.list.Marks = area.list.Marks;
        pane.list.methods[kListPaintRow - kListFirstMethod] = part->marks_paint_row;
    });
}

int ColsMarksCommand(int value) {
    if (ColsPart()->marks_command != nullptr) ColsPart()->marks_command(value);
    // Shared again after the command, so the columns follow even if the area's Marks pointer was
    // replaced.
    ColsShareMarks();
    return 0;
}

int ColsEnableMarks(int handle) {
    ColumnsPart* part = ColsPart();
    PaneListPart* l = PaneCurrentList();
    // A second run could save the column versions as the base ones, and ColsMarksCommand would
    // then call itself.
    if (l->Marks != nullptr) return 0;
    part->base_enable_marks(handle);
    // Without marks the area keeps its ordinary row painting and nothing is replaced.
    if (l->Marks == nullptr) return 0;
    // These slots are read only after base_enable_marks has run, so they hold the marks versions
    // it leaves there; then the column versions take their place.
    part->marks_paint_row = l->methods[kListPaintRow - kListFirstMethod];
    part->marks_command = l->methods[kListMarksCommand - kListFirstMethod];
    l->methods[kListPaintRow - kListFirstMethod] = ColsMarksPaintRow;
    l->methods[kListMarksCommand - kListFirstMethod] = ColsMarksCommand;
    ColsShareMarks();
    return 0;
}

}  // namespace

void PaneInstallColumns() {
    // The list methods must be in place first: two of them are saved below and several
    // overwritten. If the allocation then fails, the pane remains a plain list.
    PaneInstallList();
    PaneRecord* p = PaneCurrent();
    PaneListPart* l = PaneCurrentList();
    if (p == nullptr || l == nullptr) return;
    auto part = std::unique_ptr<ColumnsPart>(new (std::nothrow) ColumnsPart);
    if (!part) return;
    auto& list = l->methods;
    auto& pane = p->methods;
    part->base_reload = pane[kPaneReload - kPaneFirstMethod];
    part->base_enable_marks = list[kListSetMultiSelect - kListFirstMethod];
    // The move empties part, so both base methods have to be saved before it.
    p->extension = std::move(part);
    pane[kPanePaint - kPaneFirstMethod] = ColsPaint;
    pane[kPaneReload - kPaneFirstMethod] = ColsReload;
    list[kListPaintRow - kListFirstMethod] = ColsPaintRow;
    list[kListHBarChanged - kListFirstMethod] = ColsHBarChanged;
    list[kListSetMultiSelect - kListFirstMethod] = ColsEnableMarks;
}
