// Kind 1: the list box's rows behind a check-box column.
#include <algorithm>
#include <memory>
#include <new>

#include "interface/controls/check_box.h"
#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/list_panes_derived.h"
#include "interface/panes/pane_source.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"

namespace {

constexpr int kBoxImageInset = 2;
constexpr int kBoxReleased = 1;
constexpr char kBoxChecked = '1', kBoxUnchecked = '0';

// Keeps the list's own methods, saved before BoxPaintRow, BoxPaint, BoxKey and BoxCommit replaced
// them. Those four call through these pointers for the part of the work they don't do themselves.
struct ListBoxPart : PaneExtension {
    PaneSourceRef check_source;
    // Both check states are drawn at the size of the unchecked bitmap. Without that bitmap these
    // stay 0, and BoxDrawCheck then draws no image.
    int check_height = 0, check_width = 0;
    PaneListFn base_paint_row = nullptr;
    PaneMethodFn base_paint = nullptr;
    PaneMethodFn base_key = nullptr;
    PaneListFn base_commit = nullptr;
};

// The check state of the row being drawn: -1 none, 0 unchecked, 1 checked.
int& BoxCheckState() {
    static int state = -1;
    return state;
}

// The Box methods use the result without a null test, so they may run only while the current pane
// carries a ListBoxPart.
ListBoxPart* BoxPart() {
    PaneRecord* p = PaneCurrent();
    return p != nullptr ? dynamic_cast<ListBoxPart*>(p->extension.get()) : nullptr;
}

// Row n's check state from the check source: -1 when there is none.
int BoxReadCheck(int n) {
    ListSource* checks = PaneSourceOf(BoxPart()->check_source);
    if (checks == nullptr || n > PaneCurrent()->ItemCount) return -1;
    // Reading a row moves the source's current item, so it is noted here and put back before
    // returning.
    const int remembered = PaneSrcCurrent(checks);
    int state = -1;
    if (PaneSrcGoto(checks, n) == 0) {
        const std::string_view text = PaneSrcText(checks);
        if (!text.empty() && text[0] == kBoxChecked) state = 1;
        if (!text.empty() && text[0] == kBoxUnchecked) state = 0;
    }
    PaneSrcGoto(checks, remembered);
    return state;
}

void BoxDrawCheck(int n) {
    const PaneRecord* p = PaneCurrent();
    const PaneListPart* l = PaneCurrentList();
    // With TopRow 3 and VisibleRows 5, rows 3 to 7 pass.
    if (n < l->TopRow || n > l->TopRow + l->VisibleRows - 1) return;
    const int top = p->Y + (n - l->TopRow) * l->RowHeight;
    const Control* owner = PaneOwner(p);
    // The column is cleared before the state is read, so a row with no state shows an empty column
    // instead of an earlier check.
    CnvFillRect(p->X, top, l->TextIndent, l->RowHeight,
                owner != nullptr ? owner->Colours[0] : kCnvNone);
    BoxCheckState() = BoxReadCheck(n);
    if (BoxCheckState() < 0) return;
    const std::span<const std::uint8_t> image =
        CtlPreferenceBitmap(BoxCheckState() == 1 ? kPrefCheckOn : kPrefCheckOff);
    // Without bitmaps the check box control's own box, so that a check
    // always shows.
    if (image.empty() && CtlPreferenceBitmap(kPrefCheckOff).empty()) {
        if (l->RowHeight >= kCheckBoxSide)
            CtlDrawPlainCheck(p->X + kBoxImageInset, top + (l->RowHeight - kCheckBoxSide) / 2,
                              BoxCheckState() == 1, false);
        return;
    }
    const ListBoxPart* part = BoxPart();
    // Cuts the image at the pane's lower edge: with Bottom 99 and top 90, at most 10 lines are
    // drawn.
    const int height = std::min(part->check_height, l->Bottom - top + 1);
    if (image.empty() || height < 1) return;
    PaneDrawImage(image, p->X + kBoxImageInset, top, part->check_width, height, 1);
}

// Flips row n's check in its item and redraws the row.
void BoxToggle(int n) {
    ListSource* checks = PaneSourceOf(BoxPart()->check_source);
    if (checks == nullptr) return;
    const int remembered = PaneSrcCurrent(checks);
    if (PaneSrcGoto(checks, n) == 0) {
        const std::string_view text = PaneSrcText(checks);
        const bool checked = !text.empty() && text[0] == kBoxChecked;
        // The first character alone is rewritten. Text that is empty or starts with anything but
        // '1' counts as unchecked and so becomes checked.
        if (PaneSrcWriteFirst(checks, checked ? kBoxUnchecked : kBoxChecked))
            BoxCheckState() = checked ? 0 : 1;
    }
    PaneSrcGoto(checks, remembered);
    // The repaint reads the check again from the source, so it shows what was really stored even
    // if the write failed.
    PaneCallList(kListPaintRow, n);
}

// The base row goes first: text scrolled sideways starts left of its usual place and can run into
// the check column, which BoxDrawCheck then paints over.
int BoxPaintRow(int n) {
    BoxPart()->base_paint_row(n);
    BoxDrawCheck(n);
    return 0;
}

// The base paint reaches BoxPaintRow through the method table, so the checks are drawn along with
// the rows.
int BoxPaint() {
    BoxPart()->base_paint();
    BoxCheckState() = -1;
    return 0;
}

int BoxKey() {
    if (WndKeyEvent.code != kKeySpace) return BoxPart()->base_key();
    // Toggling waits for the release, so holding the space bar down doesn't flip the check
    // repeatedly.
    if (WndKeyState.space != kBoxReleased) return kPaneExitSpaceDown;
    BoxToggle(PaneCurrentList()->CurrentRow);
    return kPaneExitSpaceUp;
}

// A click within the check column toggles the current row, and only that reports kPaneExitChanged.
// The base commit still moves the source when the row differs, but its result is dropped.
int BoxCommit(int) {
    const PaneRecord* p = PaneCurrent();
    const Control* owner = PaneOwner(p);
    int result = kPaneExitHandled;
    const int x = CtlInputPointerX();
    if (owner != nullptr && CtlScreenOf(owner) != nullptr && x >= p->X &&
        x <= p->X + kPaneCheckColumn) {
        BoxToggle(PaneCurrentList()->CurrentRow);
        result = kPaneExitChanged;
    }
    if (p->SourceItem != PaneCurrentList()->CurrentRow) BoxPart()->base_commit(0);
    return result;
}

// Sits in the kListSetMultiSelect slot, so for this kind the handle names the check source and
// does not turn on marks.
int BoxSetCheckSource(int handle) {
    BoxPart()->check_source = {0, static_cast<std::uint32_t>(handle)};
    return 0;
}

}  // namespace

void PaneDrawImage(std::span<const std::uint8_t> image, int x, int y, int width, int height,
                   int mode) {
    if (image.empty()) return;
    // The background colour is canvas-wide state, so it is restored for whatever draws next.
    const int previous = CnvBackColour();
    CnvSetBackColour(kCnvNone);
    CnvDrawImage(image.data(), x, y, width, height, mode);
    CnvSetBackColour(previous);
}

void PaneInstallListBox() {
    // Must come first: it resets the list part and fills in the base methods that are saved below.
    PaneInstallList();
    PaneRecord* p = PaneCurrent();
    PaneListPart* l = PaneCurrentList();
    if (p == nullptr || l == nullptr) return;
    auto part = std::unique_ptr<ListBoxPart>(new (std::nothrow) ListBoxPart);
    // If memory runs out, the pane stays a working plain list without checks.
    if (!part) return;
    const std::span<const std::uint8_t> unchecked = CtlPreferenceBitmap(kPrefCheckOff);
    if (!unchecked.empty()) {
        part->check_height = CnvImageHeight(unchecked.data());
        part->check_width = CnvImageWidth(unchecked.data());
    }
    auto& list = l->methods;
    auto& pane = p->methods;
    // Saved before the slots are overwritten; in the other order BoxPaintRow would call itself
    // without end.
    part->base_paint_row = list[kListPaintRow - kListFirstMethod];
    part->base_commit = list[kListCommitRow - kListFirstMethod];
    part->base_paint = pane[kPanePaint - kPaneFirstMethod];
    part->base_key = pane[kPaneKeyMethod - kPaneFirstMethod];
    p->extension = std::move(part);
    pane[kPanePaint - kPaneFirstMethod] = BoxPaint;
    pane[kPaneKeyMethod - kPaneFirstMethod] = BoxKey;
    list[kListPaintRow - kListFirstMethod] = BoxPaintRow;
    list[kListCommitRow - kListFirstMethod] = BoxCommit;
    list[kListSetMultiSelect - kListFirstMethod] = BoxSetCheckSource;
    l->TopRow = 1;
    l->CurrentRow = 1;
    // Reserves the check column: the base row painter starts its fill and text after this indent.
    l->TextIndent = kPaneCheckColumn;
    BoxCheckState() = -1;
}
