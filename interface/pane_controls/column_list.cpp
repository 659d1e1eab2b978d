/*
 * Builds a list control from a bounds-checked screen record and supplies its handlers through one
 * jump table. Pointer, key and focus handlers share the state in ColumnListControl: a press sets
 * resizing or held_header, moves act on it, and a release or focus loss clears it. header_bottom
 * splits the control, with captions painted here above it and the rows left to the panes below.
 * CtlColumnLayout turns widths and first_shown into pixel ranges, which painting and hit tests
 * then read, so it must run after a change to either.
 */
#include "interface/pane_controls/column_list.h"

#include <algorithm>

#include "host/base/byte_order.h"
#include "interface/controls/control_builders.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/panes/pane_builders.h"
#include "interface/panes/pane_manager.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace {

namespace mc = multi_column_record;

constexpr int kColumnsRowKind = 11;
constexpr int kColumnsCellKind = 9;
constexpr int kColumnsHeaderBorder = 5;
constexpr int kColumnsHeaderInset = 2;
constexpr int kColumnsHeaderTextDefault = 32;
constexpr int kColumnsHeaderFaceDefault = 40;
constexpr int kColumnsTipDx = 25;
constexpr int kColumnsAreaPlain = 1, kColumnsAreaSingle = 2;
constexpr int kColumnsArrow = 1;

ColumnListControl* ColumnsOf(Control* o) {
    return static_cast<ColumnListControl*>(o);
}

// Tests y alone; callers that care about x go on to CtlColumnDividerAt or CtlColumnAt, which give
// -1 when no column is there.
bool ColumnsInHeader(const ColumnListControl* l, int y) {
    return y >= l->Top && y <= l->header_bottom;
}

bool ColumnsInside(const Control* o) {
    return CtlPointOutside(o, CtlInputPointerX(), CtlInputPointerY()) == 2;
}

// Runs a WHEN event of the list at `start` at once; whether there was one.
bool ColumnsRunEvent(const Control* o, int start, int event) {
    // A start of 0 means that no WHEN list is attached, so nothing is looked up.
    if (start <= 0) return false;
    const auto at =
        static_cast<int>(ActionFind(static_cast<std::uint32_t>(start), o->Level, event));
    if (at <= 0) return false;
    CtlRunAction(at, o->Level);
    return true;
}

// ---- Header ----

void ColumnsPaintHeader(ColumnListControl* l) {
    // Opens no drawing of its own: ColumnsRepaintHeader brackets the call with CtlBeginDraw and
    // CtlEndDraw, and a new caller needs a drawing open too.
    CtlSelectFont(l->font);
    const int bottom = l->header_bottom;
    // x is the first pixel right of the last cell painted. Skipped columns leave it alone, so the
    // final fill covers just the strip no caption cell has covered.
    int x = l->Left;
    for (const ListColumn& c : l->columns) {
        if (c.shown == 0 || c.width <= 0 || c.left > l->Right) continue;
        FrameInterior in;
        CtlFrameBorder(c.left, l->Top, c.right, bottom, kColumnsHeaderBorder, &in);
        CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, l->header_background);
        // The first two bytes are the length and the mnemonic position, so a shorter string holds
        // no caption to draw.
        if (c.caption.size() >= 2) {
            // The interior edges are inclusive, hence the + 1, and the inset comes off both sides:
            // edges 10 and 59 give 50 pixels, less 4, so 46 for the text.
            const int width = in.right - in.left + 1 - 2 * kColumnsHeaderInset;
            const int alignment = c.alignment >= 1 && c.alignment <= 3 ? c.alignment : 1;
            if (CtlEnabled(l)) {
                CnvSetTextColour(l->header_text, 0);
                CnvDrawTextBlock(in.left + kColumnsHeaderInset, in.top, width, in.height,
                                 c.caption.c_str(), alignment);
            } else {
                CnvDrawTextEtched(in.left + kColumnsHeaderInset, in.top, width, in.height,
                                  c.caption.c_str(), alignment);
            }
        }
        x = c.right + 1;
    }
    if (x <= l->Right) CnvFillBox(x, l->Top, l->Right + 1, bottom + 1, l->header_background);
}

void ColumnsRepaintHeader(ColumnListControl* l) {
    CtlBeginDraw(l);
    // The clip ends at header_bottom, so repainting captions leaves the rows below untouched.
    CtlSetClip(l, l->Right, l->header_bottom);
    ColumnsPaintHeader(l);
    CtlEndDraw();
}

// ---- The resize line ----

void ColumnsFreeStrip(ColumnListControl* l) {
    // Handle 0 counts as a real bitmap; only negative values mean none. strip_x is reset as well,
    // because without the saved pixels there is nothing to put back.
    if (l->strip_bitmap >= 0) CnvFreeBitmap(l->strip_bitmap);
    l->strip_bitmap = -1;
    l->strip_x = -1;
}

// The bitmap is as tall as the control, so it is made again whenever the control moves or changes
// size. With no height there is none, and ColumnsShowLine then draws nothing.
void ColumnsMakeStrip(ColumnListControl* l) {
    ColumnsFreeStrip(l);
    if (l->CurHeight <= 0) return;
    CnvBeginDraw(l->Window);
    l->strip_bitmap = CnvNewBitmap(1, l->CurHeight);
    CnvEndDraw();
}

// Puts back what the line covered.
void ColumnsHideLine(ColumnListControl* l) {
    if (l->strip_x < 0 || l->strip_bitmap < 0) return;
    CtlBeginDraw(l);
    CnvPutBitmap(l->strip_bitmap, l->strip_x, l->Top);
    CtlEndDraw();
    l->strip_x = -1;
}

// The pixels are grabbed before the line is drawn over them. A line already showing must be hidden
// first, or its saved pixels would be overwritten and it would stay on the screen.
void ColumnsShowLine(ColumnListControl* l, int x) {
    if (l->strip_bitmap < 0) return;
    CtlBeginDraw(l);
    CnvGrabBitmap(l->strip_bitmap, x, l->Top);
    CnvSetPen(kColumnStripColour);
    CnvMoveTo(x, l->Top);
    CnvLineTo(x, l->Bottom + 1);
    CtlEndDraw();
    l->strip_x = x;
}

int ColumnsLineX(const ColumnListControl* l) {
    const ListColumn& c = l->columns[static_cast<std::size_t>(l->resizing)];
    // The inner max keeps the upper bound from falling below c.left, which std::clamp requires.
    // With c.left 120 and Right 300, a pointer at 90 gives 120 and one at 350 gives 300.
    return std::clamp(CtlInputPointerX(), c.left, std::max(c.left, l->Right));
}

// ---- Slots ----

void ColumnsHoverCursor(ColumnListControl* l) {
    const int x = CtlInputPointerX(), y = CtlInputPointerY();
    int cursor = l->CursorKind;
    if (ColumnsInHeader(l, y)) {
        const int divider = CtlColumnDividerAt(l, x);
        if (divider >= 0)
            cursor = l->columns[static_cast<std::size_t>(divider)].right >= l->Right
                         ? kColumnCursorResizeEdge
                         : kColumnCursorResize;
        // Tested before in_header is set, so the tip is armed on the move that enters the header
        // and not again while the pointer stays there.
        if (!l->in_header) CtlInputTipArm(l, l->Left + kColumnsTipDx, l->header_bottom + 2);
        l->in_header = true;
    } else {
        l->in_header = false;
    }
    CnvSetCursor(cursor);
}

int ColumnsEnter(Control* o) {
    if (ScreenTable().current != o->Window || !CtlEnabled(o)) return -1;
    ColumnsHoverCursor(ColumnsOf(o));
    return 0;
}

int ColumnsMove(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    // The order matters: a resize also has pressed set to kShellHeld, so it must be handled before
    // the row drag.
    if (l->resizing >= 0) {
        ColumnsHideLine(l);
        ColumnsShowLine(l, ColumnsLineX(l));
        return 0;
    }
    if (l->pressed == kShellHeld) {
        if (!CtlEnabled(o)) return -1;
        // A press that began on a header cell must not turn into a row selection when the pointer
        // slides down over the rows.
        if (l->held_header < 0) ShellDragRows(l, l->header_bottom + 1, o->Bottom);
        return 0;
    }
    if (!ColumnsInside(o) || !CtlEnabled(o)) {
        // Clearing in_header lets the next entry into the header arm the tip again.
        l->in_header = false;
        CtlInputTipCancel();
        CnvSetCursor(kColumnsArrow);
        return -1;
    }
    ColumnsHoverCursor(l);
    return 0;
}

int ColumnsTimer(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    // While a header cell is held the rows must not scroll, so the timer is stopped instead of
    // being passed on to ShellScrollTick.
    if (l->held_header >= 0) {
        CnvKillTimer(o->Window);
        l->auto_scroll = kShellIdle;
        return 0;
    }
    return ShellScrollTick(l, l->header_bottom + 1, o->Bottom);
}

int ColumnsPress(Control* o) {
    if (!CtlEnabled(o) || !ShellHasPane(o)) return -1;
    ColumnListControl* l = ColumnsOf(o);
    CtlInputTipCancel();
    if (o->FocusState != kCtlFocused) CtlSetFocus(o);
    CnvCapture(o->Window);
    // Set before the branches because ColumnsRelease ignores a release without it, whichever part
    // was pressed.
    l->pressed = kShellHeld;
    const int x = CtlInputPointerX(), y = CtlInputPointerY();
    if (ColumnsInHeader(l, y)) {
        // Dividers are tried first, since the grip pixels also belong to the cell. A resize
        // returns at once and leaves held_header at -1, so its release cannot run a header event.
        l->resizing = CtlColumnDividerAt(l, x);
        if (l->resizing >= 0) {
            ColumnsShowLine(l, ColumnsLineX(l));
            return 0;
        }
        l->held_header = CtlColumnAt(l, x);
        return 0;
    }
    PanePointerSelect(o->PaneSlot, y);
    return 0;
}

int ColumnsRelease(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    // The line is erased and the press state copied and cleared before any early return, so a
    // release outside or on a disabled control still ends the resize, without changing the width.
    ColumnsHideLine(l);
    const int resized = l->resizing;
    const int header = l->held_header;
    const bool held = l->pressed == kShellHeld;
    l->resizing = l->held_header = -1;
    ShellEndPress(l);
    if (!held || !CtlEnabled(o)) return -1;
    if (!ColumnsInside(o)) {
        CnvSetCursor(kColumnsArrow);
        return -1;
    }
    const int x = CtlInputPointerX(), y = CtlInputPointerY();
    if (resized >= 0) {
        ListColumn& c = l->columns[static_cast<std::size_t>(resized)];
        // The pointer's column becomes the first pixel after the cell: left 100 and x 180 give
        // width 80, covering 100 to 179. Left of the cell the width stops at 0, and the hit tests
        // then skip the column.
        c.width = std::max(x - c.left, 0);
        CtlColumnLayout(l);
        CtlRepaint(o);
        return 0;
    }
    if (ColumnsInHeader(l, y)) {
        const int column = CtlColumnAt(l, x);
        ColumnsRepaintHeader(l);
        // The release must be on the cell that was pressed. A press on the rows or between cells
        // leaves header at -1, so releasing it over a caption runs nothing.
        if (column >= 0 && column == header)
            ColumnsRunEvent(o, l->columns[static_cast<std::size_t>(column)].header_action,
                            kWhenClicked);
        return 0;
    }
    l->last_pane = PaneCommitRow(o->PaneSlot);
    ColumnsRunEvent(o, o->Action, kWhenClose);
    return 0;
}

int ColumnsKey(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    const bool live = CtlEnabled(o) && ShellHasPane(o);
    // Without a usable pane the key goes to PaneKeyExit, and its code can still move the focus by
    // Tab below.
    const int code = live ? PaneKey(o->PaneSlot) : PaneKeyExit();
    l->last_pane = code;
    if (CtlTabByNav(o, code)) return 0;
    if (live && code == kPaneExitSpaceUp) ColumnsRunEvent(o, o->Action, kWhenClicked);
    return 0;
}

int ColumnsShortcut(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    for (const ListColumn& c : l->columns) {
        // Only the width is checked, not shown, so a column scrolled off to the left still answers
        // to its mnemonic.
        if (c.width <= 0 || c.caption.size() < 2 || CtlInputMatchShortcut(c.caption) != 2) continue;
        ColumnsRunEvent(o, c.header_action, kWhenClicked);
        // The first match wins, and the loop ends without touching the columns after the event has
        // run.
        break;
    }
    return -1;
}

int ColumnsPaint(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    l->shown_enabled = o->Enabled;
    ShellSetPaneFont(l);
    // The column panes need the font as well as the row pane, because each row is painted through
    // them.
    for (const ListColumn& c : l->columns)
        PaneSetFont(c.pane, l->font.face, l->font.size, l->font.style);
    // Starts below the header, and comes before PanePaint so that the rows are drawn over the
    // background.
    CnvFillBox(o->Left, l->header_bottom + 1, o->Right + 1, o->Bottom + 1,
               CtlEnabled(o) ? o->Colours[0] : o->Colours[2]);
    ColumnsPaintHeader(l);
    PanePaint(o->PaneSlot);
    return 0;
}

int ColumnsMoved(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    CtlColumnLayout(l);
    ColumnsMakeStrip(l);
    return 0;
}

void ColumnsShift(Control* o, int axis, int delta) {
    CtlShiftDefault(o, axis, delta);
    // header_bottom and the pane tops are window y positions, so they follow a vertical shift by
    // the same delta and have nothing to do for the other axis.
    if (axis != 1) return;
    ColumnListControl* l = ColumnsOf(o);
    l->header_bottom += delta;
    PaneShift(o->PaneSlot, delta);
    for (const ListColumn& c : l->columns)
        PaneShift(c.pane, delta);
}

int ColumnsFocusLost(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    // Must come before the state is dropped. The resize is abandoned with the width unchanged, and
    // a held caption runs no event later.
    ColumnsHideLine(l);
    l->resizing = l->held_header = -1;
    return ShellFocusLost(o);
}

int ColumnsDestroy(Control* o) {
    ColumnListControl* l = ColumnsOf(o);
    ColumnsFreeStrip(l);
    // The column panes are this control's own, so they go here, before the shared teardown in
    // ShellDestroy.
    for (ListColumn& c : l->columns) {
        PaneDestroy(c.pane);
        c.pane = -1;
    }
    return ShellDestroy(o);
}

int ColumnsHelp(Control* o) {
    ColumnsRunEvent(o, o->Action, kWhenHelp);
    return -1;
}

// The column block at 41: false when it passes the record or its columns
// pass the block.
bool ColumnsRead(std::span<const std::uint8_t> r, std::vector<ListColumn>* out, int* length) {
    // The record must reach through the count byte before the block length and the count are read.
    if (r.size() < static_cast<std::size_t>(mc::kColumnCount.offset) + 1) return false;
    const int block = static_cast<int>(RecGet(r, mc::kBlockLength));
    *length = mc::kFixedLength + block;
    if (block < 2 || r.size() < static_cast<std::size_t>(*length)) return false;
    // The block length counts from its own first byte, so end is one past the last byte a column
    // may use.
    const std::size_t end = mc::kBlockLength.offset + static_cast<std::size_t>(block);
    std::size_t at = mc::kColumnCount.offset + 1;
    const int count = static_cast<int>(RecGet(r, mc::kColumnCount));
    for (int i = 0; i < count; ++i) {
        if (at >= end) return false;
        // The length byte counts the mnemonic byte and the characters but not itself. For a
        // three-letter caption it is 4, text is 5, and the tail starts 5 bytes on.
        const std::size_t text = std::size_t{r[at]} + 1;
        const std::size_t tail = at + text;
        if (r[at] < 1 || tail + mc::kColumnTail > end) return false;
        ListColumn c;
        c.caption.assign(reinterpret_cast<const char*>(&r[at]), text);
        // Read as signed, so 0xFFFF becomes -1; the layout gives such a column no pixels.
        c.width = static_cast<std::int16_t>(le::Get16(&r[tail]));
        c.alignment = r[tail + 2];
        c.source = le::Get32(&r[tail + 3]);
        c.bitmaps = le::Get32(&r[tail + 7]);
        c.header_action = le::Get16(&r[tail + 11]);
        out->push_back(std::move(c));
        at = tail + mc::kColumnTail;
    }
    return true;
}

int ColumnsHeaderHeight(const ColumnListControl* l) {
    CnvBeginDraw(l->Window);
    // The height depends on the font, so l->font must be set before this is called. A line of 16
    // gives a header of 20.
    CtlSelectFont(l->font);
    const int line = CnvLineHeight();
    CnvEndDraw();
    return line + 2 * kColumnsHeaderInset;
}

}  // namespace

const JmpTable& CtlColumnListTable() {
    // One table serves all lists, and CtlAsColumnList recognises a list by this table's address,
    // so it must stay a single object.
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = ColumnsEnter;
        t[kJmpCapturedMove] = ColumnsMove;
        // The hover keeps the pointer: presses come captured.
        t[kJmpLeftDownCap] = ColumnsPress;
        t[kJmpLeftUpCap] = ColumnsRelease;
        t[kJmpLeftDoubleCap] = ColumnsPress;
        t[kJmpFocusQuery] = ShellFocusQuery;
        t[kJmpKey] = ColumnsKey;
        t[kJmpShortcut] = ColumnsShortcut;
        t[kJmpTimer] = ColumnsTimer;
        t[kJmpPaint] = ColumnsPaint;
        t[kJmpMoved] = ColumnsMoved;
        t[kJmpFocusGained] = ShellFocusGained;
        t[kJmpFocusLost] = ColumnsFocusLost;
        t[kJmpDestroy] = ColumnsDestroy;
        t[kJmpHelp] = ColumnsHelp;
        return t;
    }();
    return table;
}

int ColumnListControl::PaneColumnCount() const {
    return static_cast<int>(columns.size());
}

PaneColumn ColumnListControl::PaneColumnAt(int index) const {
    if (index < 0 || index >= PaneColumnCount()) return {0, 0, -1};
    const ListColumn& c = columns[static_cast<std::size_t>(index)];
    return {c.width, c.shown, c.pane};
}

int ColumnListControl::PaneColumnsWidth() const {
    return total_width;
}

void ColumnListControl::PaneSetFirstColumn(int column) {
    // The inner max keeps the range valid for a list without columns, where first_shown becomes 0.
    first_shown = std::clamp(column, 0, std::max(PaneColumnCount() - 1, 0));
    CtlColumnLayout(this);
}

ColumnListControl* CtlAsColumnList(Control* object) {
    if (object == nullptr || object->ControlJump != &CtlColumnListTable()) return nullptr;
    return ColumnsOf(object);
}

int CtlColumnDividerAt(const ColumnListControl* l, int x) {
    for (std::size_t i = 0; i < l->columns.size(); ++i) {
        const ListColumn& c = l->columns[i];
        if (c.shown == 0 || c.width <= 0) continue;
        // The grip lies inside the cell, ending on its right edge: with right 199, x from 194 to
        // 199 hits.
        if (x <= c.right && x > c.right - kColumnGrip) return static_cast<int>(i);
    }
    return -1;
}

int CtlColumnAt(const ColumnListControl* l, int x) {
    for (std::size_t i = 0; i < l->columns.size(); ++i) {
        const ListColumn& c = l->columns[i];
        if (c.shown != 0 && c.width > 0 && x >= c.left && x <= c.right) return static_cast<int>(i);
    }
    return -1;
}

// Widths 80, 0 and 50 from Left 10 give 10 to 89, an empty range, and 90 to 139. With first_shown
// 1 the last becomes 10 to 59, while total_width stays 130 because scrolled-out columns still
// count.
void CtlColumnLayout(ColumnListControl* l) {
    int x = l->Left;
    l->total_width = 0;
    const int top = l->header_bottom + 1;
    const int height = l->Bottom - l->header_bottom;
    for (std::size_t i = 0; i < l->columns.size(); ++i) {
        ListColumn& c = l->columns[i];
        l->total_width += std::max(c.width, 0);
        c.shown = static_cast<int>(i) >= l->first_shown ? 1 : 0;
        if (c.shown == 0 || c.width <= 0) {
            // An empty range, right one less than left, at the place where the next visible column
            // starts.
            c.left = x;
            c.right = x - 1;
            continue;
        }
        c.left = x;
        c.right = x + c.width - 1;
        x += c.width;
        if (c.pane >= 0 && height > 0) PaneMove(c.pane, c.left, top, c.width, height);
    }
    if (height > 0) PaneMove(l->PaneSlot, l->Left, top, l->CurWidth, height);
}

int CtlColumnListCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    std::vector<ListColumn> columns;
    int length = 0;
    // The columns are parsed before the control is made, so a malformed record returns 0 with
    // nothing to undo.
    if (!ColumnsRead(r, &columns, &length)) return 0;
    int result = 0;
    auto* l = CtlStartControl<ColumnListControl>(r, parent, length, &result);
    if (l == nullptr) return result;
    l->ControlJump = &CtlColumnListTable();
    l->columns = std::move(columns);
    const auto style = static_cast<int>(RecGet(r, mc::kStyle));
    CtlReadBox(l, r, mc::kX, mc::kY, mc::kWidth, mc::kHeight);
    ShellColours(l, r,
                 {mc::kBackground, mc::kTextColour, mc::kDisabledBackground, mc::kDisabledText,
                  mc::kHighlightBackground, mc::kHighlightText});
    const auto header_text = static_cast<int>(RecGet(r, mc::kHeaderText));
    const auto header_face = static_cast<int>(RecGet(r, mc::kHeaderBackground));
    // A colour of 0 in the record selects the default, so colour 0 itself cannot be asked for.
    l->header_text = header_text != 0 ? header_text : kColumnsHeaderTextDefault;
    l->header_background = header_face != 0 ? header_face : kColumnsHeaderFaceDefault;
    // Either the style bit or the separate field is enough to disable; the tab stop and the scroll
    // bars are combined in the same way.
    const bool disabled = (style & mc::kStyleDisabled) != 0 || RecGet(r, mc::kDisable) == 2;
    l->Enabled = CtlInheritEnabled(parent, disabled ? 2 : 1);
    l->Visible =
        CtlInheritVisible(parent, (style & mc::kStyleHidden) != 0 ? kCtlHidden : kCtlShown);
    l->TabOrder = static_cast<std::int32_t>(RecGet(r, mc::kTabOrder));
    l->Focusable = (style & mc::kStyleTabStop) != 0 || RecGet(r, mc::kTabStop) == 2 ? 2 : 1;
    l->Action = static_cast<std::int32_t>(RecGet(r, mc::kAction));
    l->PopupMenu = static_cast<std::int32_t>(RecGet(r, mc::kPopupMenu));
    l->selection = RecGet(r, mc::kSelection);
    l->font = CtlInheritFont(parent, {0, static_cast<int>(RecGet(r, mc::kFontSize)), 0});
    l->caption = CtlTextCell(l->Level, static_cast<std::uint16_t>(RecGet(r, mc::kShortcut)));
    l->CursorKind = kColumnsArrow;
    l->shown_enabled = l->Enabled;
    CtlAttach(l, parent);
    const int bars =
        (RecGet(r, mc::kVScroll) == 2 || (style & mc::kStyleVScroll) ? kBuilderVBar : 0) |
        (RecGet(r, mc::kHScroll) == 2 || (style & mc::kStyleHScroll) ? kBuilderHBar : 0);
    const int border =
        (style & mc::kStyleSingleBorder) != 0 ? kColumnsAreaSingle : kColumnsAreaPlain;
    if (tScreen* area = CtlMakeScrollArea(l, parent, border, bars, l->Colours[0])) {
        l->area = area->Handle;
        // The area is a control of its own, so a list that starts out not shown has to pass that
        // state on.
        if (l->Visible != kCtlShown) CtlSetState(area, 1, l->Visible);
    }
    l->OnShift = ColumnsShift;
    // Needs the box and the font set above. Top 50 and a height of 20 give 69, so the panes begin
    // at 70.
    l->header_bottom = l->Top + ColumnsHeaderHeight(l) - 1;
    const int top = l->header_bottom + 1;
    const int height = std::max(l->Bottom - l->header_bottom, 0);
    const PaneSourceRef rows{l->columns.empty() ? 0 : l->columns.front().source, 0};
    l->PaneSlot = PaneCreateWithSource(l->Left, top, l->CurWidth, height, kColumnsRowKind, l, rows);
    // The panes all start at the left edge; CtlColumnLayout below moves those of visible columns
    // into place.
    for (ListColumn& c : l->columns)
        c.pane = PaneCreateWithSource(l->Left, top, std::max(c.width, 0), height, kColumnsCellKind,
                                      l, {c.source, 0});
    CtlColumnLayout(l);
    ColumnsMakeStrip(l);
    // Without a row pane the control still exists and is returned, but there is nothing to attach
    // bars or marks to.
    if (l->PaneSlot < 0) return result;
    ShellSetPaneFont(l);
    for (const ListColumn& c : l->columns)
        PaneSetFont(c.pane, l->font.face, l->font.size, l->font.style);
    PaneAttachVBar(l->PaneSlot);
    PaneAttachHBar(l->PaneSlot);
    std::int32_t marks = 0;
    // Multiple selection is switched on only when the variable can be read and names a marks
    // source; otherwise the list stays as created.
    if (CtlReadVariable(l->selection, &marks) && marks != 0)
        PaneSetMultiSelect(l->PaneSlot, static_cast<std::uint32_t>(marks));
    return result;
}
