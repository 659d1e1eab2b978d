/*
 * Paints a scrolling list of rows, moves its current row by key or pointer, keeps scroll bars in
 * step and offers optional multiple selection. PaneInstallList fills two method tables on the
 * current pane, and handlers go through PaneCallList to paint a row or go to one, so a replaced
 * method is used by the base code too. The functions work on whichever pane PaneCurrent returns,
 * which must be set beforehand. Rows count from 1. Reading a row moves the source's current item,
 * so painting puts it back. ListEnableMarks swaps in the Marks methods, which highlight by mark
 * and not by current row.
 */
#include "interface/panes/list_pane.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/support/number_text.h"
#include "interface/controls/control_common.h"
#include "interface/controls/scroll_bars.h"
#include "interface/frames/frame_drawing.h"
#include "interface/panes/pane_source.h"
#include "interface/screens/control.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"
#include "runtime/core/packed_name.h"
#include "runtime/segments/segment_slots.h"

namespace {

// Editing keys the controls do not name.
constexpr int kListKeyEnd = 181;
constexpr int kListKeyHome = 182;
constexpr int kListKeyPageDown = 185;
constexpr int kListKeyPageUp = 186;
constexpr int kListImageDigits = 20;
constexpr int kListImageName = 20;
constexpr int kListFocusA = 7, kListFocusB = 12;
constexpr int kListCornerSide = 16;
constexpr int kListHeld = 2, kListReleased = 1;
constexpr char kListMarked = '2', kListUnmarked = '1';

// One value shared by all list panes, measured by PaneInstallList and read through
// PaneHorizontalUnit.
int& ListHorizontalUnit() {
    static int unit = 0;  // 0: not measured yet
    return unit;
}

PaneRecord* ListCur() {
    return PaneCurrent();
}
PaneListPart* ListCurPart() {
    return PaneCurrentList();
}

// With Y 10, TopRow 4 and RowHeight 15, row 6 starts at 10 + 2 * 15 = 40. Rows above TopRow give a
// position above the pane, so callers check visibility themselves.
int ListRowTop(int n) {
    return ListCur()->Y + (n - ListCurPart()->TopRow) * ListCurPart()->RowHeight;
}

bool ListRowShown(int n) {
    return n >= ListCurPart()->TopRow &&
           n <= ListCurPart()->TopRow + ListCurPart()->VisibleRows - 1;
}

// Goes through the method table, so MarksPaintRow or a derived pane's painter is used when
// installed.
void ListRepaintRow(int n) {
    PaneCallList(kListPaintRow, n);
}

void ListFetchItem(ListSource* src) {
    const std::string_view text = PaneSrcText(src);
    ListCur()->ItemText.assign(text);
    ListCur()->ItemLength = static_cast<std::int32_t>(text.size());
}

// The vertical bar follows TopRow after a key or a scroll.
void ListSyncVBar() {
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(ListCurPart()->VBar));
    // Nothing is redrawn when the bar already agrees, so this can be called after each key.
    if (bar == nullptr || bar->position == ListCurPart()->TopRow) return;
    CtlScrollSetPosition(bar, ListCurPart()->TopRow);
    PaneRepaintBar(bar->Handle);
}

// Converts pixels to bar units. With MaxTextWidth 300, unit 6, Width 200 and no indent, the range
// is 300 / 6 + 2 = 52 and the visible part 198 / 6 - 1 = 32.
void ListHorizontalRange() {
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(ListCurPart()->HBar));
    if (bar == nullptr) return;
    const int unit = PaneHorizontalUnit();
    CtlScrollSetRange(bar, static_cast<double>(ListCurPart()->MaxTextWidth) / unit + 2);
    CtlScrollSetVisible(bar, (ListCur()->Width - 2 - ListCurPart()->TextIndent) / unit - 1);
}

struct ListRowColours {
    int fill, text;
};

// An owner with Enabled 2 uses one colour pair, swapped for the highlight; otherwise the plain and
// highlighted rows have separate pairs. Without an owner both colours are kCnvNone.
ListRowColours ListColoursFor(bool highlighted) {
    const Control* owner = PaneOwner(ListCur());
    if (owner == nullptr) return {kCnvNone, kCnvNone};
    const auto& c = owner->Colours;
    if (owner->Enabled == 2)
        return highlighted ? ListRowColours{c[3], c[2]} : ListRowColours{c[2], c[3]};
    return highlighted ? ListRowColours{c[4], c[5]} : ListRowColours{c[0], c[1]};
}

// Draws the row image named by the number the row's text starts with; false
// when there is none, so that the text is written instead.
bool ListDrawRowImage(int y) {
    ListSource* images = PaneSourceOf(ListCurPart()->ImageSource);
    if (images == nullptr) return false;
    char digits[kListImageDigits + 1] = {};
    // Copies at most 20 characters into a zeroed buffer one longer, so the number parser finds a
    // terminator.
    const std::size_t n = std::min<std::size_t>(ListCur()->ItemText.size(), kListImageDigits);
    std::memcpy(digits, ListCur()->ItemText.data(), n);
    const char* at = digits;
    const int item = TextToInt(&at, 0);
    // The row's number is an item position in the image source, and that item's text is the
    // bitmap's name. This source is left on the item.
    if (PaneSrcGoto(images, item) != 0) return false;
    const std::string_view name = PaneSrcText(images);
    char key[kListImageName + 1] = {};
    const int length = static_cast<int>(std::min<std::size_t>(name.size(), kListImageName));
    std::memcpy(key, name.data(), static_cast<std::size_t>(length));
    NameCaseConvert(key, length, false);
    const SegBytes image = SegEntryData(kSelBitmaps, SegFindName(kSelBitmaps, key));
    // The header must be complete before CnvImageBytes may read it. The size it then reports is
    // checked against the bytes present, so drawing can't run past the data.
    if (image.size() < kCnvImageHeader) return false;
    const std::size_t need = CnvImageBytes(image.data());
    if (need == 0 || need > image.size()) return false;
    // The position leaves out HOffset, so a row image stays put while text scrolls sideways.
    CnvDrawImage(image.data(), ListCur()->X + 2, y, CnvImageWidth(image.data()),
                 CnvImageHeight(image.data()), 2);
    return true;
}

void ListWriteRow(ListSource* src, int n, int y) {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    PaneSrcGoto(src, n);
    ListFetchItem(src);
    if (!ListDrawRowImage(y)) {
        // HOffset is negative once scrolled right, and the width grows to match so text still ends
        // at Right. With X 10, HOffset -30, no indent and Right 109, x is -18 and width 128, and
        // -18 + 128 - 1 = 109.
        const int x = p->X + l->HOffset + l->TextIndent + 2;
        const int width = (l->Right - (p->X + l->HOffset) + 1) - 2 - l->TextIndent;
        const int written =
            CnvTextOut(x, y, width, l->RowHeight, p->ItemText.data(), p->ItemLength, p->FitMode);
        // Fewer characters written than the row holds means the text was cut off. Only then is the
        // whole width measured, and the bar's range grows when this row is the widest yet.
        if (l->HBar != 0 && written < p->ItemLength) {
            const int whole = CnvTextWidth(p->ItemText.data(), p->ItemLength);
            if (whole > l->MaxTextWidth) {
                l->MaxTextWidth = whole;
                ListHorizontalRange();
                PaneRepaintBar(l->HBar);
            }
        }
    }
    // Drawn last, since the row's fill and text would cover it.
    if (n == l->CurrentRow && l->FocusState == 2) PaneCallList(kListFocusMark, 0);
}

// PaintRow with the colours of `highlighted`; the source is left on
// `restore` (0: where it was).
void ListPaintRowAs(int n, bool highlighted, int restore) {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    // Panes narrower than 10 and rows out of view are skipped before the source is touched.
    if (p->Width < 10 || !ListRowShown(n)) return;
    ListSource* src = PaneSource();
    const int remembered = PaneSrcCurrent(src);
    const ListRowColours colours = ListColoursFor(highlighted);
    CnvSetTextColour(colours.text, colours.fill);
    const int top = ListRowTop(n);
    CnvFillBox(p->X + l->HOffset + l->TextIndent, top, l->Right + 1, top + l->RowHeight,
               colours.fill);
    // A row past the last item gets only its background, which ListKey uses to blank the slot
    // below the last row.
    if (n <= p->ItemCount) ListWriteRow(src, n, top);
    PaneSrcGoto(src, restore != 0 ? restore : remembered);
}

// ---- Base methods ----

int ListPaintRow(int n) {
    // The highlight is decided here from CurrentRow, so callers must change CurrentRow before
    // repainting the old and new rows.
    ListPaintRowAs(n, n == ListCurPart()->CurrentRow, 0);
    return 0;
}

int ListFocusMark(int) {
    const PaneListPart* l = ListCurPart();
    if (l->CurrentRow < l->TopRow || l->CurrentRow >= l->TopRow + l->VisibleRows) return 0;
    const int top = ListRowTop(l->CurrentRow);
    CtlFocusRect(ListCur()->X + l->TextIndent, top, l->Right, top + l->RowHeight - 1, kListFocusA,
                 kListFocusB);
    return 0;
}

// In an empty list any n of 1 or more comes back as 0, which is why MarksGoToRow tests for n >= 1
// before marking.
int ListClampRow(int n) {
    if (n < 1) return 1;
    return std::min(n, ListCur()->ItemCount);
}

// Scrolls so that row n shows (GoToRow's steps 3-4).
void ListScrollToRow(int n) {
    PaneListPart* l = ListCurPart();
    // FullRows is used, not VisibleRows, so a row cut off at the bottom counts as out of view and
    // is scrolled fully in.
    if (n >= l->TopRow && n < l->TopRow + l->FullRows) {
        ListRepaintRow(n);
        return;
    }
    // Scrolls no further than needed: with TopRow 1, FullRows 5 and n 8 the new top is 8 - 5 + 1 =
    // 4, showing rows 4 to 8. Treating FullRows 0 as 1 puts n itself at the top.
    l->TopRow = n < l->TopRow ? n : n - std::max(l->FullRows, 1) + 1;
    l->TopRow = std::max(l->TopRow, 1);
    PaneInvalidate();
}

int ListGoToRow(int n) {
    n = ListClampRow(n);
    PaneListPart* l = ListCurPart();
    const int old = l->CurrentRow;
    l->CurrentRow = n;
    // CurrentRow has already changed, so this repaint removes the old row's highlight.
    ListRepaintRow(old);
    ListScrollToRow(n);
    return 0;
}

int ListGoToSourceItem(int) {
    return PaneCallList(kListGoToRow, ListCur()->SourceItem);
}

int ListAutoScroll(int y) {
    PaneListPart* l = ListCurPart();
    bool scrolled = false;
    // A y of 32768 or more counts as above the pane, like one at or above Y, and scrolls up.
    if (y > ListCur()->Y && y < 32768) {
        // Stops when the last item is fully in view: with TopRow 6, FullRows 5 and 10 items, 6 + 5
        // - 1 is not below 10.
        if (l->TopRow + l->FullRows - 1 < ListCur()->ItemCount) {
            ++l->TopRow;
            scrolled = true;
        }
    } else if (l->TopRow > 1) {
        --l->TopRow;
        scrolled = true;
    }
    if (scrolled) PaneInvalidate();
    ListSyncVBar();
    return 0;
}

// Moves only the highlight. The source stays on its item until ListCommitRow runs, so dragging
// over rows doesn't change the selection yet.
int ListPointerSelect(int y) {
    const int r = PaneRowAtY(y);
    PaneListPart* l = ListCurPart();
    if (r < 1 || r == l->CurrentRow) return 0;
    const int old = l->CurrentRow;
    l->CurrentRow = r;
    ListRepaintRow(old);
    ListRepaintRow(r);
    return 0;
}

int ListCommitRow(int) {
    PaneRecord* p = ListCur();
    // SourceItem holds the last committed row, so committing the same row twice reports a change
    // only once.
    if (p->SourceItem == ListCurPart()->CurrentRow) return kPaneExitHandled;
    p->SourceItem = ListCurPart()->CurrentRow;
    PaneSrcGoto(PaneSource(), p->SourceItem);
    return kPaneExitChanged;
}

int ListHBarChanged(int bar_handle) {
    const ScrollBarControl* bar = CtlAsScrollBar(CtlFind(static_cast<std::uint32_t>(bar_handle)));
    if (bar == nullptr) return 0;
    PaneListPart* l = ListCurPart();
    // Works from the difference to the last position, so HScrollPos must be updated afterwards.
    // Moving from 3 to 5 with unit 6 lowers HOffset by 12 pixels.
    l->HOffset += (l->HScrollPos - bar->position) * PaneHorizontalUnit();
    l->HScrollPos = bar->position;
    PaneInvalidate();
    return 0;
}

int ListVBarChanged(int bar_handle) {
    const ScrollBarControl* bar = CtlAsScrollBar(CtlFind(static_cast<std::uint32_t>(bar_handle)));
    // A bar already at TopRow needs no repaint, as after ListSyncVBar has set it.
    if (bar == nullptr || bar->position == ListCurPart()->TopRow) return 0;
    ListCurPart()->TopRow = bar->position;
    PaneInvalidate();
    return 0;
}

int ListSetImageSource(int handle) {
    ListCurPart()->ImageSource = {0, static_cast<std::uint32_t>(handle)};
    return 0;
}

// ---- Multiple selection ----

PaneMarks* ListMarks() {
    return ListCurPart()->Marks.get();
}

// Takes an index from 0, where rows count from 1. The mark is kept in memory and also written as
// the first character of the matching source item, and the mark source stays on that item. Marks
// must be enabled before the call.
void ListSetMark(int i, char c) {
    PaneMarks* m = ListMarks();
    if (i < 0 || i >= m->size) return;
    m->marks[static_cast<std::size_t>(i)] = c;
    ListSource* src = PaneSourceOf(m->source);
    if (PaneSrcGoto(src, m->items[static_cast<std::size_t>(i)]) == 0) PaneSrcWriteFirst(src, c);
}

// Returns 0 when the row has no mark entry, a value that equals neither kListMarked nor
// kListUnmarked.
char ListMarkOf(int row) {
    const PaneMarks* m = ListMarks();
    if (m == nullptr || m->marks == nullptr || row < 1 || row > m->size) return 0;
    return m->marks[static_cast<std::size_t>(row - 1)];
}

void ListToggleMark(int row) {
    ListSetMark(row - 1, ListMarkOf(row) == kListMarked ? kListUnmarked : kListMarked);
}

void ListClearMarks() {
    const PaneMarks* m = ListMarks();
    for (int i = 0; i < m->size; ++i) {
        // Skipping unmarked rows avoids needless source writes and repaints.
        if (m->marks[static_cast<std::size_t>(i)] != kListMarked) continue;
        ListSetMark(i, kListUnmarked);
        ListRepaintRow(i + 1);
    }
}

// Marks the rows from the anchor to `row` (row itself left for the caller),
// repainting those that were not marked.
void ListMarkRange(int row) {
    const int anchor = ListMarks()->anchor;
    // An anchor of 0 or less means no range has been started yet.
    if (anchor <= 0) return;
    // Works in either direction: with anchor 3 and row 6, rows 3, 4 and 5 are marked here and the
    // caller marks 6.
    for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r) {
        if (r == row || ListMarkOf(r) == kListMarked) continue;
        ListSetMark(r - 1, kListMarked);
        ListRepaintRow(r);
    }
}

int MarksPaintRow(int n) {
    const PaneMarks* m = ListMarks();
    if (m == nullptr || m->items == nullptr || m->marks == nullptr) return 0;
    // The mark decides the highlight, whatever the current row is. The source is left on the
    // current row, raised to at least 1 because 0 would mean putting it back where it was.
    ListPaintRowAs(n, ListMarkOf(n) == kListMarked, std::max(ListCurPart()->CurrentRow, 1));
    return 0;
}

// Without Shift or Ctrl, the row becomes the only marked one and the new anchor. With Ctrl alone,
// the current row moves and marks stay as they are. With Shift, the range from the unchanged
// anchor is marked, after clearing the rest if Ctrl is up.
int MarksGoToRow(int n) {
    n = ListClampRow(n);
    PaneListPart* l = ListCurPart();
    const int old = l->CurrentRow;
    l->CurrentRow = n;
    if (n >= 1) {
        if (WndKeyState.ctrl == kListReleased) ListClearMarks();
        if (WndKeyState.shift != kListHeld) {
            if (WndKeyState.ctrl == kListReleased) {
                ListSetMark(n - 1, kListMarked);
                ListMarks()->anchor = n;
            }
        } else {
            ListMarkRange(n);
            ListSetMark(n - 1, kListMarked);
        }
    }
    ListRepaintRow(old);
    ListScrollToRow(n);
    return 0;
}

int MarksPointerSelect(int y) {
    const int r = PaneRowAtY(y);
    if (r < 1) return 0;
    PaneListPart* l = ListCurPart();
    if (WndKeyState.ctrl == kListReleased) ListClearMarks();
    const int old = l->CurrentRow;
    l->CurrentRow = r;
    ListRepaintRow(old);
    if (WndKeyState.shift != kListReleased) {
        ListMarkRange(r);
        ListSetMark(r - 1, kListMarked);
    } else {
        ListMarks()->anchor = r;
        // After a plain click the marks have just been cleared, so the toggle marks the row. With
        // Ctrl held nothing was cleared, and a marked row is unmarked.
        ListToggleMark(r);
    }
    ListRepaintRow(r);
    return 0;
}

// Rebuilds the table that maps rows to mark source items, reading each mark from the first
// character of its text.
int MarksReload(int v) {
    PaneRecord* p = ListCur();
    PaneMarks* m = ListMarks();
    m->items.reset();
    m->marks.reset();
    m->size = 0;
    const int count = PaneSrcCount(PaneSource());
    p->ItemCount = count;
    if (count > 0) {
        // Sized for the case where each item carries a mark; size counts the entries actually
        // filled.
        m->items.reset(new (std::nothrow) std::int32_t[static_cast<std::size_t>(count)]);
        m->marks.reset(new (std::nothrow) char[static_cast<std::size_t>(count)]);
    }
    ListSource* src = PaneSourceOf(m->source);
    if (m->items != nullptr && m->marks != nullptr) {
        for (int i = 1; i <= count; ++i) {
            if (PaneSrcGoto(src, i) != 0) continue;
            const std::string_view text = PaneSrcText(src);
            // Items without a mark character get no row. Texts starting '1', 'x' and '2' give
            // items {1, 3} and marks {'1', '2'}, so two rows.
            if (text.empty() || (text[0] != kListMarked && text[0] != kListUnmarked)) continue;
            m->items[static_cast<std::size_t>(m->size)] = i;
            m->marks[static_cast<std::size_t>(m->size)] = text[0];
            ++m->size;
        }
    }
    // Rows now match the table, and if either array could not be allocated the list is shown
    // empty.
    p->ItemCount = m->size;
    // ListReload passes 2, so a full reload starts again at the top.
    if (v == 2) ListCurPart()->TopRow = 1;
    PaneListLayout();
    return 0;
}

// Unlike ListFocusGained, this keeps CurrentRow and doesn't take it from the source.
int MarksFocusGained() {
    ListCurPart()->FocusState = 2;
    ListRepaintRow(ListCurPart()->CurrentRow);
    return 0;
}

// Method numbers start at kListFirstMethod, so that is taken off to get the table index.
void ListSetListMethod(int method, PaneListFn fn) {
    ListCurPart()->methods[static_cast<std::size_t>(method - kListFirstMethod)] = fn;
}

void ListSetPaneMethod(int method, PaneMethodFn fn) {
    ListCur()->methods[static_cast<std::size_t>(method - kPaneFirstMethod)] = fn;
}

int ListEnableMarks(int handle) {
    PaneListPart* l = ListCurPart();
    // Enabling marks again changes nothing, and the first mark source stays in use.
    if (l->Marks != nullptr) return 0;
    l->Marks.reset(new (std::nothrow) PaneMarks);
    if (l->Marks == nullptr) return 0;
    l->Marks->source = {0, static_cast<std::uint32_t>(handle)};
    ListSetListMethod(kListGoToRow, MarksGoToRow);
    ListSetListMethod(kListPaintRow, MarksPaintRow);
    ListSetListMethod(kListPointerSelect, MarksPointerSelect);
    ListSetListMethod(kListMarksCommand, MarksReload);
    ListSetPaneMethod(kPaneFocusGained, MarksFocusGained);
    // Must come after the methods are set: ListReload looks up kListMarksCommand, and that call
    // fills the mark table.
    if (PaneMethodFn reload = ListCur()->methods[kPaneReload - kPaneFirstMethod]) reload();
    return 0;
}

// ---- Pane methods ----

int ListPaint() {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    if (p->Width < 10) return 0;
    int painted = 0;
    for (int row = l->TopRow; painted < l->VisibleRows && row <= p->ItemCount; ++row, ++painted)
        ListRepaintRow(row);
    // Scrolled to the end, the partly visible slot at the bottom has no item and would keep old
    // pixels. With height 55, row height 10 and 20 items, TopRow is 16: rows 16 to 20 are painted
    // and the sixth slot is filled here.
    if (painted < l->VisibleRows && l->VisibleRows > l->FullRows) {
        const Control* owner = PaneOwner(p);
        const int colour = owner == nullptr      ? kCnvNone
                           : owner->Enabled == 2 ? owner->Colours[2]
                                                 : owner->Colours[0];
        const int top = ListRowTop(l->TopRow + painted);
        CnvFillBox(p->X + l->HOffset, top, l->Right + 1, top + l->RowHeight, colour);
    }
    const ScrollBarControl* vbar = CtlAsScrollBar(CtlFind(l->VBar));
    if (vbar != nullptr && l->HBar != 0) {
        // The corner between the two bars lies outside the pane, so clipping has to end before it
        // is filled.
        PaneClipEnd();
        CnvFillBox(l->Right + 1, l->Bottom + 1, l->Right + 1 + kListCornerSide,
                   l->Bottom + 1 + kListCornerSide, vbar->Colours[0]);
    }
    return 0;
}

// Up and Down report kPaneExitChanged when they move, while the paging keys, Home and End report
// kPaneExitHandled.
int ListKey() {
    PaneListPart* l = ListCurPart();
    const int count = ListCur()->ItemCount;
    int result = kPaneExitHandled;
    switch (WndKeyEvent.code) {
        case kKeyUp:
            if (l->CurrentRow > 1) {
                PaneCallList(kListGoToRow, l->CurrentRow - 1);
                result = kPaneExitChanged;
            }
            break;
        case kKeyDown:
            if (l->CurrentRow < count) {
                PaneCallList(kListGoToRow, l->CurrentRow + 1);
                result = kPaneExitChanged;
            }
            break;
        case kListKeyPageUp:
            // Keeps one row of overlap: from row 12 with FullRows 5 it goes to row 8. Targets
            // beyond either end are left to the go-to-row method, which clamps them.
            PaneCallList(kListGoToRow, l->CurrentRow - l->FullRows + 1);
            break;
        case kListKeyPageDown:
            PaneCallList(kListGoToRow, l->CurrentRow + l->FullRows - 1);
            break;
        case kListKeyHome:
            PaneCallList(kListGoToRow, 1);
            break;
        case kListKeyEnd:
            PaneCallList(kListGoToRow, count);
            // Blanks the partly visible slot below the last item.
            if (l->VisibleRows > l->FullRows) ListRepaintRow(count + 1);
            break;
        case kKeyLeft:
        case kKeyRight:
            break;
        case kKeyEnter:
            // Enter and Tab return at once: they move no row, so the bar needs no update.
            return kPaneExitEnter;
        case kKeyTab:
            return WndKeyState.shift == kListHeld ? kPaneExitShiftTab : kPaneExitTab;
        case kKeySpace:
            result = WndKeyState.space == kListReleased ? kPaneExitSpaceUp : kPaneExitSpaceDown;
            // Ctrl+Space toggles the current row's mark. With Shift as well, it becomes the only
            // marked row. Either way it is the new anchor.
            if (WndKeyState.space == kListHeld && WndKeyState.ctrl == kListHeld &&
                l->Marks != nullptr) {
                if (WndKeyState.shift == kListReleased) {
                    ListToggleMark(l->CurrentRow);
                } else {
                    ListClearMarks();
                    ListSetMark(l->CurrentRow - 1, kListMarked);
                }
                l->Marks->anchor = l->CurrentRow;
                ListRepaintRow(l->CurrentRow);
            } else if (l->Marks != nullptr && ListMarkOf(l->CurrentRow) != 0) {
                PaneSrcGoto(PaneSourceOf(l->Marks->source),
                            l->Marks->items[static_cast<std::size_t>(l->CurrentRow - 1)]);
            }
            break;
        default:
            result = kPaneExitUnused;
            break;
    }
    ListSyncVBar();
    return result;
}

int ListFocusGained() {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    p->SourceItem = PaneSrcCurrent(PaneSource());
    // Set before repainting, because ListWriteRow draws the focus mark only in state 2.
    l->FocusState = 2;
    if (l->CurrentRow != p->SourceItem) {
        const int old = l->CurrentRow;
        l->CurrentRow = p->SourceItem;
        ListRepaintRow(old);
        ListRepaintRow(l->CurrentRow);
    } else {
        // The row is already highlighted, so adding the focus mark is enough.
        PaneCallList(kListFocusMark, 0);
    }
    return 0;
}

int ListFocusLost() {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    // Set before the repaint, so the row is drawn again without its focus mark.
    l->FocusState = 1;
    ListRepaintRow(l->CurrentRow);
    p->SourceItem = l->CurrentRow;
    PaneSrcGoto(PaneSource(), p->SourceItem);
    return 0;
}

int ListMoved() {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    // Right and Bottom are the last pixels inside the pane: X 10 and Width 100 give 109.
    l->Right = p->X + p->Width - 1;
    l->Bottom = p->Y + p->Height - 1;
    PaneListLayout();
    return 0;
}

int ListFontChanged() {
    ListFetchItem(PaneSource());
    ListCurPart()->RowHeight = ListCur()->FontHeight + ListCurPart()->RowSpacing;
    // A new row height changes how many rows fit, so the layout is worked out again.
    return ListMoved();
}

int ListReload() {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    ListSource* src = PaneSource();
    p->ItemCount = PaneSrcCount(src);
    p->SourceItem = PaneSrcCurrent(src);
    l->CurrentRow = p->SourceItem;
    if (l->Marks != nullptr && l->methods[kListMarksCommand - kListFirstMethod] != nullptr) {
        // MarksReload sets its own item count and does the layout, so the plain layout below is
        // skipped.
        PaneCallList(kListMarksCommand, 2);
        return 0;
    }
    PaneListLayout();
    return 0;
}

int ListDestroy() {
    if (PaneListPart* l = ListCurPart()) l->Marks.reset();
    return 0;
}

}  // namespace

int PaneHorizontalUnit() {
    // Never below 1, as ListHorizontalRange divides by it even if no measurement has succeeded.
    return std::max(ListHorizontalUnit(), 1);
}

int PaneRowAtY(int y) {
    const PaneRecord* p = ListCur();
    const PaneListPart* l = ListCurPart();
    // A y above the pane is refused before dividing, since integer division rounds towards zero
    // and would take a y just above for the first row.
    if (p == nullptr || l == nullptr || l->RowHeight < 1 || y < p->Y) return -1;
    // With Y 10, RowHeight 15 and TopRow 4, y 47 gives 37 / 15 = 2 and so row 6.
    const int q = (y - p->Y) / l->RowHeight;
    if (q >= l->VisibleRows || l->TopRow + q > p->ItemCount) return -1;
    return l->TopRow + q;
}

// Needs ItemCount, Height and RowHeight to be current, so callers update those first.
void PaneListLayout() {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    if (l->RowHeight < 1) {
        l->FullRows = l->VisibleRows = 0;
        return;
    }
    l->FullRows = l->VisibleRows = p->Height / l->RowHeight;
    // With height 100, row height 15 and 20 items, 6 rows fit fully and a seventh is partly
    // visible. With only 4 items both counts drop to 4.
    if (l->FullRows <= p->ItemCount) {
        if (p->Height % l->RowHeight != 0) ++l->VisibleRows;
    } else {
        l->FullRows = l->VisibleRows = p->ItemCount;
    }
    // Pulls the top back so no space is wasted after the last item: 20 items, FullRows 6 and
    // TopRow 18 leave only 3 rows, so the top becomes 15.
    if (p->ItemCount - l->TopRow + 1 < l->FullRows) l->TopRow = p->ItemCount - l->FullRows + 1;
    l->TopRow = std::max(l->TopRow, 1);
    if (ScrollBarControl* bar = CtlAsScrollBar(CtlFind(l->VBar))) {
        CtlScrollSetRange(bar, p->ItemCount);
        CtlScrollSetVisible(bar, l->FullRows);
        CtlScrollSetPosition(bar, l->TopRow);
    }
}

void PaneInstallList() {
    PaneRecord* p = ListCur();
    PaneListPart* l = ListCurPart();
    if (p == nullptr || l == nullptr) return;
    *l = PaneListPart{};
    // The reset above drops the old methods, marks and scroll state, so the edges and all methods
    // must be set after it.
    l->Right = p->X + p->Width - 1;
    l->Bottom = p->Y + p->Height - 1;
    ListSetPaneMethod(kPaneDestroy, ListDestroy);
    ListSetPaneMethod(kPanePaint, ListPaint);
    ListSetPaneMethod(kPaneKeyMethod, ListKey);
    ListSetPaneMethod(kPaneFocusLost, ListFocusLost);
    ListSetPaneMethod(kPaneMoved, ListMoved);
    ListSetPaneMethod(kPaneFocusGained, ListFocusGained);
    ListSetPaneMethod(kPaneFontChanged, ListFontChanged);
    ListSetPaneMethod(kPaneReload, ListReload);
    ListSetListMethod(kListGoToRow, ListGoToRow);
    ListSetListMethod(kListGoToSourceItem, ListGoToSourceItem);
    ListSetListMethod(kListFocusMark, ListFocusMark);
    ListSetListMethod(kListPaintRow, ListPaintRow);
    ListSetListMethod(kListAutoScroll, ListAutoScroll);
    ListSetListMethod(kListPointerSelect, ListPointerSelect);
    ListSetListMethod(kListHBarChanged, ListHBarChanged);
    ListSetListMethod(kListCommitRow, ListCommitRow);
    ListSetListMethod(kListSetImageSource, ListSetImageSource);
    ListSetListMethod(kListSetMultiSelect, ListEnableMarks);
    ListSetListMethod(kListVBarChanged, ListVBarChanged);
    if (ListHorizontalUnit() == 0) {
        // Measured once on the main window's current font.
        CnvBeginDraw(0);
        const int average = CnvAvgCharWidth();
        CnvEndDraw();
        // An average width of 8 gives a unit of 6, and very narrow fonts give 1. If measuring
        // fails the unit stays 0, and the next install tries again.
        if (average > 0) ListHorizontalUnit() = std::max(average - 2, 1);
    }
}

// Both kinds share one installer and so start with the same methods; PaneInstallListBox calls that
// installer directly and builds on it.
void PaneInstallBaseKinds() {
    PaneSetInstaller(5, PaneInstallList);
    PaneSetInstaller(9, PaneInstallList);
}
