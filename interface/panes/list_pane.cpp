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

constexpr int kListKeyDown = 180;
constexpr int kListKeyEnd = 181;
constexpr int kListKeyHome = 182;
constexpr int kListKeyLeft = 184;
constexpr int kListKeyPageDown = 185;
constexpr int kListKeyPageUp = 186;
constexpr int kListKeyRight = 187;
constexpr int kListKeyUp = 188;
constexpr int kListKeySpace = 189;
constexpr int kListKeyTab = 9;
constexpr int kListKeyEnter = 13;
constexpr int kListImageDigits = 20;
constexpr int kListImageName = 20;
constexpr int kListFocusA = 7, kListFocusB = 12;
constexpr int kListCornerSide = 16;
constexpr int kKeyHeld = 2, kKeyUp = 1;
constexpr char kMarked = '2', kUnmarked = '1';

int& HorizontalUnit() {
    static int unit = 0;  // 0: not measured yet
    return unit;
}

PaneRecord* P() {
    return PaneCurrent();
}
PaneListPart* L() {
    return PaneCurrentList();
}

int RowTop(int n) {
    return P()->Y + (n - L()->TopRow) * L()->RowHeight;
}

bool RowShown(int n) {
    return n >= L()->TopRow && n <= L()->TopRow + L()->VisibleRows - 1;
}

void RepaintRow(int n) {
    PaneCallList(kListPaintRow, n);
}

void FetchItem(ListSource* src) {
    const std::string_view text = PaneSrcText(src);
    P()->ItemText.assign(text);
    P()->ItemLength = static_cast<std::int32_t>(text.size());
}

// The vertical bar follows TopRow after a key or a scroll.
void SyncVBar() {
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(L()->VBar));
    if (bar == nullptr || bar->position == L()->TopRow) return;
    CtlScrollSetPosition(bar, L()->TopRow);
    PaneRepaintBar(bar->Handle);
}

void HorizontalRange() {
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(L()->HBar));
    if (bar == nullptr) return;
    const int unit = PaneHorizontalUnit();
    CtlScrollSetRange(bar, static_cast<double>(L()->MaxTextWidth) / unit + 2);
    CtlScrollSetVisible(bar, (P()->Width - 2 - L()->TextIndent) / unit - 1);
}

struct RowColours {
    int fill, text;
};

RowColours ColoursFor(bool highlighted) {
    const Control* owner = PaneOwner(P());
    if (owner == nullptr) return {kCnvNone, kCnvNone};
    const auto& c = owner->Colours;
    if (owner->Enabled == 2) return highlighted ? RowColours{c[3], c[2]} : RowColours{c[2], c[3]};
    return highlighted ? RowColours{c[4], c[5]} : RowColours{c[0], c[1]};
}

// Draws the row image named by the number the row's text starts with; false
// when there is none, so that the text is written instead.
bool DrawRowImage(int y) {
    ListSource* images = PaneSourceOf(L()->ImageSource);
    if (images == nullptr) return false;
    char digits[kListImageDigits + 1] = {};
    const std::size_t n = std::min<std::size_t>(P()->ItemText.size(), kListImageDigits);
    std::memcpy(digits, P()->ItemText.data(), n);
    const char* at = digits;
    const int item = TextToInt(&at, 0);
    if (PaneSrcGoto(images, item) != 0) return false;
    const std::string_view name = PaneSrcText(images);
    char key[kListImageName + 1] = {};
    const int length = static_cast<int>(std::min<std::size_t>(name.size(), kListImageName));
    std::memcpy(key, name.data(), static_cast<std::size_t>(length));
    NameCaseConvert(key, length, false);
    const SegBytes image = SegEntryData(kSelBitmaps, SegFindName(kSelBitmaps, key));
    if (image.size() < kCnvImageHeader) return false;
    const std::size_t need = CnvImageBytes(image.data());
    if (need == 0 || need > image.size()) return false;
    CnvDrawImage(image.data(), P()->X + 2, y, CnvImageWidth(image.data()),
                 CnvImageHeight(image.data()), 2);
    return true;
}

void WriteRow(ListSource* src, int n, int y) {
    PaneRecord* p = P();
    PaneListPart* l = L();
    PaneSrcGoto(src, n);
    FetchItem(src);
    if (!DrawRowImage(y)) {
        const int x = p->X + l->HOffset + l->TextIndent + 2;
        const int width = (l->Right - (p->X + l->HOffset) + 1) - 2 - l->TextIndent;
        const int written =
            CnvTextOut(x, y, width, l->RowHeight, p->ItemText.data(), p->ItemLength, p->FitMode);
        if (l->HBar != 0 && written < p->ItemLength) {
            const int whole = CnvTextWidth(p->ItemText.data(), p->ItemLength);
            if (whole > l->MaxTextWidth) {
                l->MaxTextWidth = whole;
                HorizontalRange();
                PaneRepaintBar(l->HBar);
            }
        }
    }
    if (n == l->CurrentRow && l->FocusState == 2) PaneCallList(kListFocusMark, 0);
}

// PaintRow with the colours of `highlighted`; the source is left on
// `restore` (0: where it was).
void PaintRowAs(int n, bool highlighted, int restore) {
    PaneRecord* p = P();
    PaneListPart* l = L();
    if (p->Width < 10 || !RowShown(n)) return;
    ListSource* src = PaneSource();
    const int remembered = PaneSrcCurrent(src);
    const RowColours colours = ColoursFor(highlighted);
    CnvSetTextColour(colours.text, colours.fill);
    const int top = RowTop(n);
    CnvFillBox(p->X + l->HOffset + l->TextIndent, top, l->Right + 1, top + l->RowHeight,
               colours.fill);
    if (n <= p->ItemCount) WriteRow(src, n, top);
    PaneSrcGoto(src, restore != 0 ? restore : remembered);
}

// ---- Base methods ----

int ListPaintRow(int n) {
    PaintRowAs(n, n == L()->CurrentRow, 0);
    return 0;
}

int ListFocusMark(int) {
    const PaneListPart* l = L();
    if (l->CurrentRow < l->TopRow || l->CurrentRow >= l->TopRow + l->VisibleRows) return 0;
    const int top = RowTop(l->CurrentRow);
    CtlFocusRect(P()->X + l->TextIndent, top, l->Right, top + l->RowHeight - 1, kListFocusA,
                 kListFocusB);
    return 0;
}

int ClampRow(int n) {
    if (n < 1) return 1;
    return std::min(n, P()->ItemCount);
}

// Scrolls so that row n shows (GoToRow's steps 3-4).
void ScrollToRow(int n) {
    PaneListPart* l = L();
    if (n >= l->TopRow && n < l->TopRow + l->FullRows) {
        RepaintRow(n);
        return;
    }
    l->TopRow = n < l->TopRow ? n : n - std::max(l->FullRows, 1) + 1;
    l->TopRow = std::max(l->TopRow, 1);
    PaneInvalidate();
}

int ListGoToRow(int n) {
    n = ClampRow(n);
    PaneListPart* l = L();
    const int old = l->CurrentRow;
    l->CurrentRow = n;
    RepaintRow(old);
    ScrollToRow(n);
    return 0;
}

int ListGoToSourceItem(int) {
    return PaneCallList(kListGoToRow, P()->SourceItem);
}

int ListAutoScroll(int y) {
    PaneListPart* l = L();
    bool scrolled = false;
    if (y > P()->Y && y < 32768) {
        if (l->TopRow + l->FullRows - 1 < P()->ItemCount) {
            ++l->TopRow;
            scrolled = true;
        }
    } else if (l->TopRow > 1) {
        --l->TopRow;
        scrolled = true;
    }
    if (scrolled) PaneInvalidate();
    SyncVBar();
    return 0;
}

int ListPointerSelect(int y) {
    const int r = PaneRowAtY(y);
    PaneListPart* l = L();
    if (r < 1 || r == l->CurrentRow) return 0;
    const int old = l->CurrentRow;
    l->CurrentRow = r;
    RepaintRow(old);
    RepaintRow(r);
    return 0;
}

int ListCommitRow(int) {
    PaneRecord* p = P();
    if (p->SourceItem == L()->CurrentRow) return kPaneExitHandled;
    p->SourceItem = L()->CurrentRow;
    PaneSrcGoto(PaneSource(), p->SourceItem);
    return kPaneExitChanged;
}

int ListHBarChanged(int bar_handle) {
    const ScrollBarControl* bar = CtlAsScrollBar(CtlFind(static_cast<std::uint32_t>(bar_handle)));
    if (bar == nullptr) return 0;
    PaneListPart* l = L();
    l->HOffset += (l->HScrollPos - bar->position) * PaneHorizontalUnit();
    l->HScrollPos = bar->position;
    PaneInvalidate();
    return 0;
}

int ListVBarChanged(int bar_handle) {
    const ScrollBarControl* bar = CtlAsScrollBar(CtlFind(static_cast<std::uint32_t>(bar_handle)));
    if (bar == nullptr || bar->position == L()->TopRow) return 0;
    L()->TopRow = bar->position;
    PaneInvalidate();
    return 0;
}

int ListSetImageSource(int handle) {
    L()->ImageSource = {0, static_cast<std::uint32_t>(handle)};
    return 0;
}

// ---- Multiple selection ----

PaneMarks* Marks() {
    return L()->Marks.get();
}

void SetMark(int i, char c) {
    PaneMarks* m = Marks();
    if (i < 0 || i >= m->size) return;
    m->marks[static_cast<std::size_t>(i)] = c;
    ListSource* src = PaneSourceOf(m->source);
    if (PaneSrcGoto(src, m->items[static_cast<std::size_t>(i)]) == 0) PaneSrcWriteFirst(src, c);
}

char MarkOf(int row) {
    const PaneMarks* m = Marks();
    if (m == nullptr || m->marks == nullptr || row < 1 || row > m->size) return 0;
    return m->marks[static_cast<std::size_t>(row - 1)];
}

void ToggleMark(int row) {
    SetMark(row - 1, MarkOf(row) == kMarked ? kUnmarked : kMarked);
}

void ClearMarks() {
    const PaneMarks* m = Marks();
    for (int i = 0; i < m->size; ++i) {
        if (m->marks[static_cast<std::size_t>(i)] != kMarked) continue;
        SetMark(i, kUnmarked);
        RepaintRow(i + 1);
    }
}

// Marks the rows from the anchor to `row` (row itself left for the caller),
// repainting those that were not marked.
void MarkRange(int row) {
    const int anchor = Marks()->anchor;
    if (anchor <= 0) return;
    for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r) {
        if (r == row || MarkOf(r) == kMarked) continue;
        SetMark(r - 1, kMarked);
        RepaintRow(r);
    }
}

int MarksPaintRow(int n) {
    const PaneMarks* m = Marks();
    if (m == nullptr || m->items == nullptr || m->marks == nullptr) return 0;
    PaintRowAs(n, MarkOf(n) == kMarked, std::max(L()->CurrentRow, 1));
    return 0;
}

int MarksGoToRow(int n) {
    n = ClampRow(n);
    PaneListPart* l = L();
    const int old = l->CurrentRow;
    l->CurrentRow = n;
    if (n >= 1) {
        if (WndKeyState.ctrl == kKeyUp) ClearMarks();
        if (WndKeyState.shift != kKeyHeld) {
            if (WndKeyState.ctrl == kKeyUp) {
                SetMark(n - 1, kMarked);
                Marks()->anchor = n;
            }
        } else {
            MarkRange(n);
            SetMark(n - 1, kMarked);
        }
    }
    RepaintRow(old);
    ScrollToRow(n);
    return 0;
}

int MarksPointerSelect(int y) {
    const int r = PaneRowAtY(y);
    if (r < 1) return 0;
    PaneListPart* l = L();
    if (WndKeyState.ctrl == kKeyUp) ClearMarks();
    const int old = l->CurrentRow;
    l->CurrentRow = r;
    RepaintRow(old);
    if (WndKeyState.shift != kKeyUp) {
        MarkRange(r);
        SetMark(r - 1, kMarked);
    } else {
        Marks()->anchor = r;
        ToggleMark(r);
    }
    RepaintRow(r);
    return 0;
}

int MarksReload(int v) {
    PaneRecord* p = P();
    PaneMarks* m = Marks();
    m->items.reset();
    m->marks.reset();
    m->size = 0;
    const int count = PaneSrcCount(PaneSource());
    p->ItemCount = count;
    if (count > 0) {
        m->items.reset(new (std::nothrow) std::int32_t[static_cast<std::size_t>(count)]);
        m->marks.reset(new (std::nothrow) char[static_cast<std::size_t>(count)]);
    }
    ListSource* src = PaneSourceOf(m->source);
    if (m->items != nullptr && m->marks != nullptr) {
        for (int i = 1; i <= count; ++i) {
            if (PaneSrcGoto(src, i) != 0) continue;
            const std::string_view text = PaneSrcText(src);
            if (text.empty() || (text[0] != kMarked && text[0] != kUnmarked)) continue;
            m->items[static_cast<std::size_t>(m->size)] = i;
            m->marks[static_cast<std::size_t>(m->size)] = text[0];
            ++m->size;
        }
    }
    p->ItemCount = m->size;
    if (v == 2) L()->TopRow = 1;
    PaneListLayout();
    return 0;
}

int MarksFocusGained() {
    L()->FocusState = 2;
    RepaintRow(L()->CurrentRow);
    return 0;
}

void SetListMethod(int method, PaneListFn fn) {
    L()->methods[static_cast<std::size_t>(method - kListFirstMethod)] = fn;
}

void SetPaneMethod(int method, PaneMethodFn fn) {
    P()->methods[static_cast<std::size_t>(method - kPaneFirstMethod)] = fn;
}

int ListEnableMarks(int handle) {
    PaneListPart* l = L();
    if (l->Marks != nullptr) return 0;
    l->Marks.reset(new (std::nothrow) PaneMarks);
    if (l->Marks == nullptr) return 0;
    l->Marks->source = {0, static_cast<std::uint32_t>(handle)};
    SetListMethod(kListGoToRow, MarksGoToRow);
    SetListMethod(kListPaintRow, MarksPaintRow);
    SetListMethod(kListPointerSelect, MarksPointerSelect);
    SetListMethod(kListMarksCommand, MarksReload);
    SetPaneMethod(kPaneFocusGained, MarksFocusGained);
    if (PaneMethodFn reload = P()->methods[kPaneReload - kPaneFirstMethod]) reload();
    return 0;
}

// ---- Pane methods ----

int ListPaint() {
    PaneRecord* p = P();
    PaneListPart* l = L();
    if (p->Width < 10) return 0;
    int painted = 0;
    for (int row = l->TopRow; painted < l->VisibleRows && row <= p->ItemCount; ++row, ++painted)
        RepaintRow(row);
    if (painted < l->VisibleRows && l->VisibleRows > l->FullRows) {
        const Control* owner = PaneOwner(p);
        const int colour = owner == nullptr      ? kCnvNone
                           : owner->Enabled == 2 ? owner->Colours[2]
                                                 : owner->Colours[0];
        const int top = RowTop(l->TopRow + painted);
        CnvFillBox(p->X + l->HOffset, top, l->Right + 1, top + l->RowHeight, colour);
    }
    const ScrollBarControl* vbar = CtlAsScrollBar(CtlFind(l->VBar));
    if (vbar != nullptr && l->HBar != 0) {
        PaneClipEnd();
        CnvFillBox(l->Right + 1, l->Bottom + 1, l->Right + 1 + kListCornerSide,
                   l->Bottom + 1 + kListCornerSide, vbar->Colours[0]);
    }
    return 0;
}

int ListKey() {
    PaneListPart* l = L();
    const int count = P()->ItemCount;
    int result = kPaneExitHandled;
    switch (WndKeyEvent.code) {
        case kListKeyUp:
            if (l->CurrentRow > 1) {
                PaneCallList(kListGoToRow, l->CurrentRow - 1);
                result = kPaneExitChanged;
            }
            break;
        case kListKeyDown:
            if (l->CurrentRow < count) {
                PaneCallList(kListGoToRow, l->CurrentRow + 1);
                result = kPaneExitChanged;
            }
            break;
        case kListKeyPageUp:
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
            if (l->VisibleRows > l->FullRows) RepaintRow(count + 1);
            break;
        case kListKeyLeft:
        case kListKeyRight:
            break;
        case kListKeyEnter:
            return kPaneExitEnter;
        case kListKeyTab:
            return WndKeyState.shift == kKeyHeld ? kPaneExitShiftTab : kPaneExitTab;
        case kListKeySpace:
            result = WndKeyState.space == kKeyUp ? kPaneExitSpaceUp : kPaneExitSpaceDown;
            if (WndKeyState.space == kKeyHeld && WndKeyState.ctrl == kKeyHeld &&
                l->Marks != nullptr) {
                if (WndKeyState.shift == kKeyUp) {
                    ToggleMark(l->CurrentRow);
                } else {
                    ClearMarks();
                    SetMark(l->CurrentRow - 1, kMarked);
                }
                l->Marks->anchor = l->CurrentRow;
                RepaintRow(l->CurrentRow);
            } else if (l->Marks != nullptr && MarkOf(l->CurrentRow) != 0) {
                PaneSrcGoto(PaneSourceOf(l->Marks->source),
                            l->Marks->items[static_cast<std::size_t>(l->CurrentRow - 1)]);
            }
            break;
        default:
            result = kPaneExitUnused;
            break;
    }
    SyncVBar();
    return result;
}

int ListFocusGained() {
    PaneRecord* p = P();
    PaneListPart* l = L();
    p->SourceItem = PaneSrcCurrent(PaneSource());
    l->FocusState = 2;
    if (l->CurrentRow != p->SourceItem) {
        const int old = l->CurrentRow;
        l->CurrentRow = p->SourceItem;
        RepaintRow(old);
        RepaintRow(l->CurrentRow);
    } else {
        PaneCallList(kListFocusMark, 0);
    }
    return 0;
}

int ListFocusLost() {
    PaneRecord* p = P();
    PaneListPart* l = L();
    l->FocusState = 1;
    RepaintRow(l->CurrentRow);
    p->SourceItem = l->CurrentRow;
    PaneSrcGoto(PaneSource(), p->SourceItem);
    return 0;
}

int ListMoved() {
    PaneRecord* p = P();
    PaneListPart* l = L();
    l->Right = p->X + p->Width - 1;
    l->Bottom = p->Y + p->Height - 1;
    PaneListLayout();
    return 0;
}

int ListFontChanged() {
    FetchItem(PaneSource());
    L()->RowHeight = P()->FontHeight + L()->RowSpacing;
    return ListMoved();
}

int ListReload() {
    PaneRecord* p = P();
    PaneListPart* l = L();
    ListSource* src = PaneSource();
    p->ItemCount = PaneSrcCount(src);
    p->SourceItem = PaneSrcCurrent(src);
    l->CurrentRow = p->SourceItem;
    if (l->Marks != nullptr && l->methods[kListMarksCommand - kListFirstMethod] != nullptr) {
        PaneCallList(kListMarksCommand, 2);
        return 0;
    }
    PaneListLayout();
    return 0;
}

int ListDestroy() {
    if (PaneListPart* l = L()) l->Marks.reset();
    return 0;
}

}  // namespace

int PaneHorizontalUnit() {
    return std::max(HorizontalUnit(), 1);
}

int PaneRowAtY(int y) {
    const PaneRecord* p = P();
    const PaneListPart* l = L();
    if (p == nullptr || l == nullptr || l->RowHeight < 1 || y < p->Y) return -1;
    const int q = (y - p->Y) / l->RowHeight;
    if (q >= l->VisibleRows || l->TopRow + q > p->ItemCount) return -1;
    return l->TopRow + q;
}

void PaneListLayout() {
    PaneRecord* p = P();
    PaneListPart* l = L();
    if (l->RowHeight < 1) {
        l->FullRows = l->VisibleRows = 0;
        return;
    }
    l->FullRows = l->VisibleRows = p->Height / l->RowHeight;
    if (l->FullRows <= p->ItemCount) {
        if (p->Height % l->RowHeight != 0) ++l->VisibleRows;
    } else {
        l->FullRows = l->VisibleRows = p->ItemCount;
    }
    if (p->ItemCount - l->TopRow + 1 < l->FullRows) l->TopRow = p->ItemCount - l->FullRows + 1;
    l->TopRow = std::max(l->TopRow, 1);
    if (ScrollBarControl* bar = CtlAsScrollBar(CtlFind(l->VBar))) {
        CtlScrollSetRange(bar, p->ItemCount);
        CtlScrollSetVisible(bar, l->FullRows);
        CtlScrollSetPosition(bar, l->TopRow);
    }
}

void PaneInstallList() {
    PaneRecord* p = P();
    PaneListPart* l = L();
    if (p == nullptr || l == nullptr) return;
    *l = PaneListPart{};
    l->Right = p->X + p->Width - 1;
    l->Bottom = p->Y + p->Height - 1;
    SetPaneMethod(kPaneDestroy, ListDestroy);
    SetPaneMethod(kPanePaint, ListPaint);
    SetPaneMethod(kPaneKeyMethod, ListKey);
    SetPaneMethod(kPaneFocusLost, ListFocusLost);
    SetPaneMethod(kPaneMoved, ListMoved);
    SetPaneMethod(kPaneFocusGained, ListFocusGained);
    SetPaneMethod(kPaneFontChanged, ListFontChanged);
    SetPaneMethod(kPaneReload, ListReload);
    SetListMethod(kListGoToRow, ListGoToRow);
    SetListMethod(kListGoToSourceItem, ListGoToSourceItem);
    SetListMethod(kListFocusMark, ListFocusMark);
    SetListMethod(kListPaintRow, ListPaintRow);
    SetListMethod(kListAutoScroll, ListAutoScroll);
    SetListMethod(kListPointerSelect, ListPointerSelect);
    SetListMethod(kListHBarChanged, ListHBarChanged);
    SetListMethod(kListCommitRow, ListCommitRow);
    SetListMethod(kListSetImageSource, ListSetImageSource);
    SetListMethod(kListSetMultiSelect, ListEnableMarks);
    SetListMethod(kListVBarChanged, ListVBarChanged);
    if (HorizontalUnit() == 0) {
        // Measured once on the main window's current font.
        CnvBeginDraw(0);
        const int average = CnvAvgCharWidth();
        CnvEndDraw();
        if (average > 0) HorizontalUnit() = std::max(average - 2, 1);
    }
}

void PaneInstallBaseKinds() {
    PaneSetInstaller(5, PaneInstallList);
    PaneSetInstaller(9, PaneInstallList);
}
