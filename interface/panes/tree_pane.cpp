// Kind 12: the tree view's outline of the visible nodes of a tree cursor.
#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/controls/scroll_bars.h"
#include "interface/frames/frame_drawing.h"
#include "interface/lists/tree_cursor.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/list_panes_derived.h"
#include "interface/panes/pane_source.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"

namespace {

// Shows a tree as a list of rows, one for each visible node, and turns keys and pointer clicks
// into a new current row or an opened or closed node. Installation builds a plain list pane first
// and then puts the methods here in place of some of its own. No table of rows is kept: a row
// number becomes a node by moving the source's single cursor, so counting, painting and hit
// testing all disturb it, and the paint methods bring it back to the current row. Opening or
// closing a node changes the row count, so the nodes are counted again before layout and repaint.
constexpr int kTreeTextBytesShown = 255;
constexpr int kTreeTextPad = 4;
constexpr int kTreeFitLeftCut = 4;
constexpr int kTreeRowPad = 2;
constexpr int kTreeFocused = 2, kTreeUnfocused = 1;
constexpr int kTreeHeld = 2;
constexpr int kTreeImageMode = 2;
constexpr int kTreePaneKind = 12;

// Hangs on the pane record as its extension and is found again by a dynamic cast, so a pane
// holding another kind of extension yields null instead of a wrongly typed part.
struct TreePart : PaneExtension {
    int indent = kPaneTreeIndent;
    int widest = 0;  // the widest row in pixels
    int offset = 0;  // horizontal offset
    PaneListFn reposition = nullptr;
    // Set by TreePointerSelect and used up by TreeCommit, so that one click toggles a node at most
    // once.
    bool image_hit = false;  // the last pointer select fell on a node image
};

TreePart* TreePartOf(PaneRecord* p) {
    return p != nullptr ? dynamic_cast<TreePart*>(p->extension.get()) : nullptr;
}

TreePart* TreeExt() {
    return TreePartOf(PaneCurrent());
}

// The kind is checked before the static cast; a missing source or one of another kind gives null,
// which callers must test before they touch the cursor.
OutlineSource* TreeOutline() {
    ListSource* source = PaneSource();
    return source != nullptr && source->kind() == kLsrcOutline ? static_cast<OutlineSource*>(source)
                                                               : nullptr;
}

// The images belong to the owner control. An owner that is absent or does not implement
// PaneTreeOwner gives an empty span, which the callers take as "no image" and leave no room for.
std::span<const std::uint8_t> TreeImage(PaneNodeImage which) {
    const auto* owner = dynamic_cast<const PaneTreeOwner*>(PaneOwner(PaneCurrent()));
    return owner != nullptr ? owner->PaneNodeImageOf(which) : std::span<const std::uint8_t>();
}

// The node image of the cursor's node, at `level`.
std::span<const std::uint8_t> TreeNodeImage(TreeCursor& cursor, int level) {
    // Only top-level nodes show whether they are open; from level 2 down the same image serves
    // both states.
    if (level > 1) return TreeImage(PaneNodeImage::kDeeper);
    return TreeImage(cursor.expanded() ? PaneNodeImage::kTopOpen : PaneNodeImage::kTopClosed);
}

// Returns a view, not a copy, so it has to be used before the source's text changes. Measuring and
// drawing both go through this cut, which keeps the widths in step with what is painted.
std::string_view TreeNodeText(OutlineSource* outline) {
    const std::string_view text = outline->ItemText();
    return text.substr(0, std::min<std::size_t>(text.size(), kTreeTextBytesShown));
}

int TreeTextWidth(std::string_view text) {
    return CnvTextWidth(text.data(), static_cast<int>(text.size()));
}

// ItemCount := the visible nodes; the widest row is measured on the way.
void TreeCount() {
    OutlineSource* outline = TreeOutline();
    PaneRecord* p = PaneCurrent();
    TreePart* part = TreeExt();
    if (outline == nullptr || part == nullptr) return;
    TreeCursor& cursor = outline->cursor();
    int count = 0, widest = 0;
    // A non-zero result from Reset skips the walk, and the count and width then stay 0, as for an
    // empty tree.
    if (cursor.Reset() == 0) {
        while (cursor.Next(true) == 0) {
            ++count;
            const int level = cursor.Level();
            int width =
                TreeTextWidth(TreeNodeText(outline)) + kTreeTextPad + part->indent * (level - 1);
            const std::span<const std::uint8_t> image = TreeNodeImage(cursor, level);
            // The same sum as the x position in TreePaintRowAt, so the two must change together.
            // With an indent of 16, a node at level 3 with 60 pixels of text takes 60 + 4 + 32 =
            // 96, and a 12 pixel image adds 12 + 16 - 2 = 26, giving 122.
            if (!image.empty()) width += CnvImageWidth(image.data()) + part->indent - kTreeRowPad;
            widest = std::max(widest, width);
        }
    }
    outline->Forget();
    p->ItemCount = count;
    part->widest = widest;
    // Kept at 1 or more even when there are no nodes.
    PaneCurrentList()->MaxTextWidth = std::max(widest, 1);
}

// Zero means the cursor stands on row n; without an outline source the answer is -1, so callers
// need only one test.
int TreeMoveTo(int n) {
    OutlineSource* outline = TreeOutline();
    return outline != nullptr ? outline->MoveToRow(n) : -1;
}

int TreeRowTop(int n) {
    // Rows count from 1 and TopRow sits at the pane's Y: with Y 100, TopRow 3 and 18 pixel rows,
    // row 5 starts at 100 + 2 * 18 = 136.
    return PaneCurrent()->Y + (n - PaneCurrentList()->TopRow) * PaneCurrentList()->RowHeight;
}

// Goes through the list's method table and so reaches TreePaintRow, which also puts the cursor
// back on the current row.
void TreeRepaintRow(int n) {
    PaneCallList(kListPaintRow, n);
}

void TreeSyncVBar() {
    PaneListPart* l = PaneCurrentList();
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(l->VBar));
    // The bar is touched only when its position differs from TopRow, which spares a repaint on
    // each key that does not scroll.
    if (bar == nullptr || bar->position == l->TopRow) return;
    CtlScrollSetPosition(bar, l->TopRow);
    PaneRepaintBar(bar->Handle);
}

// ---- Methods ----

// Paints row n (n < 1: the current row without the focus colours); -1 when
// its node cannot be reached. The cursor is left on row n.
int TreePaintRowAt(int n) {
    PaneRecord* p = PaneCurrent();
    PaneListPart* l = PaneCurrentList();
    TreePart* part = TreeExt();
    OutlineSource* outline = TreeOutline();
    const bool for_itself = n >= 1;
    if (!for_itself) n = l->CurrentRow;
    // The upper bound lets through one row beyond the full ones, for a row cut off at the bottom:
    // with TopRow 1 and FullRows 10, row 11 is painted and row 12 is not. A row outside the window
    // returns 0, not -1, so it does not count as a failure.
    if (part == nullptr || outline == nullptr || n < l->TopRow || n > l->TopRow + l->FullRows)
        return 0;
    const Control* owner = PaneOwner(p);
    if (owner == nullptr) return 0;
    const auto& colours = owner->Colours;
    const bool disabled = !CtlEnabled(owner);
    const int top = TreeRowTop(n);
    // The background is cleared before the node is looked up, so a row whose node cannot be
    // reached is left blank instead of showing old text.
    CnvFillRect(p->X, top, p->Width, l->RowHeight, colours[disabled ? 2 : 0]);
    if (TreeMoveTo(n) != 0) return -1;
    TreeCursor& cursor = outline->cursor();
    const std::string_view text = TreeNodeText(outline);
    const int level = cursor.Level();
    int x = p->X + part->indent * (level - 1) - part->offset;
    const std::span<const std::uint8_t> image = TreeNodeImage(cursor, level);
    if (!image.empty()) {
        const int w = CnvImageWidth(image.data());
        PaneDrawImage(image, x, top, w, CnvImageHeight(image.data()), kTreeImageMode);
        x += w + part->indent - kTreeRowPad;
    }
    // Right is the last usable pixel, hence the + 1. With Right 199 and x 150 there are 50 pixels
    // left, so a text of 80 + 4 is limited to 50 and the focus bar does not follow the full text
    // width.
    const int width = std::min(TreeTextWidth(text) + kTreeTextPad, l->Right - x + 1);
    const bool current = n == l->CurrentRow;
    const bool focused = for_itself && l->FocusState == kTreeFocused;
    if (current && focused && !disabled) {
        CnvFillBox(x - kTreeRowPad, top, x + width + 1, top + l->RowHeight, colours[4]);
        CnvSetTextColour(colours[5], colours[4]);
    } else {
        CnvSetTextColour(colours[disabled ? 3 : 1], colours[disabled ? 2 : 0]);
    }
    CnvTextOut(x, top + 1, l->Right - x + 1, l->RowHeight, text.data(),
               static_cast<int>(text.size()), kTreeFitLeftCut);
    if (current) {
        const int a = disabled ? 2 : focused ? 7 : 15;
        const int b = disabled ? 2 : focused ? 12 : 15;
        CtlFocusRect(x - kTreeRowPad, top, x + width, top + l->RowHeight - 1, a, b);
    }
    return 0;
}

// The cursor goes back to the current row's node, for the owner to read.
int TreeReposition(int) {
    if (OutlineSource* outline = TreeOutline())
        outline->MoveToRow(std::max(PaneCurrentList()->CurrentRow, 1));
    return 0;
}

// TreePaintRowAt leaves the cursor on the row it drew; without the step back the owner would read
// that row's node in place of the current one.
int TreePaintRow(int n) {
    const int result = TreePaintRowAt(n);
    TreeReposition(0);
    return result;
}

int TreePaint() {
    PaneListPart* l = PaneCurrentList();
    l->TopRow = std::max(l->TopRow, 1);
    // Stops at the last item even if more rows would fit, and at the first node that cannot be
    // reached. The rows use TreePaintRowAt directly, so the cursor is put back once after the loop
    // and not after each row.
    for (int row = l->TopRow; row < l->TopRow + l->VisibleRows && row <= PaneCurrent()->ItemCount;
         ++row)
        if (TreePaintRowAt(row) < 0) break;
    TreeReposition(0);
    return 0;
}

// Row n becomes current (Up and Down).
void TreeMoveRow(int n) {
    PaneRecord* p = PaneCurrent();
    PaneListPart* l = PaneCurrentList();
    const int old = l->CurrentRow;
    // Changed before the old row is repainted, because painting compares with CurrentRow to decide
    // on the focus bar; the other way round the old row would keep its bar.
    l->CurrentRow = n;
    p->SourceItem = n;
    TreeRepaintRow(old);
    if (n >= l->TopRow && n < l->TopRow + l->FullRows) {
        TreeRepaintRow(n);
        return;
    }
    // Scrolls just far enough: a row above the window becomes the top one, a row below becomes the
    // last full one. With 10 full rows and TopRow 1, moving to row 11 gives TopRow 11 - 10 + 1 =
    // 2.
    l->TopRow = std::max(n < l->TopRow ? n : n - std::max(l->FullRows, 1) + 1, 1);
    PaneInvalidate();
}

// Home, End, Page Up and Page Down: the old row is repainted first, then
// either the new row or the whole pane.
void TreePageKey(int key) {
    const int count = PaneCurrent()->ItemCount;
    PaneListPart* l = PaneCurrentList();
    // A pane lower than a row pages by one.
    const int old = l->CurrentRow, old_top = l->TopRow, full = std::max(l->FullRows, 1);
    bool whole = false;
    switch (key) {
        case kPaneKeyHome:
            l->CurrentRow = 1;
            whole = old_top != 1;
            l->TopRow = 1;
            break;
        case kPaneKeyEnd:
            l->CurrentRow = count;
            // The last item lands on the last full row: 50 items and 10 full rows give TopRow 41.
            // A list that fits keeps its TopRow.
            if (count > full) l->TopRow = count - full + 1;
            whole = old_top + full - 1 < count;
            break;
        case kPaneKeyPageUp:
            // From the last full row the first press only jumps to the top of the window, without
            // scrolling.
            if (old == old_top + full - 1) {
                l->CurrentRow = old_top;
            } else if (old - full >= 1) {
                // One row of the old page stays in view: with 10 full rows, row 25 at the top
                // leads to row 16 as the new top, and row 25 becomes the last full row.
                l->CurrentRow = old - (full - 1);
                l->TopRow = l->CurrentRow;
                whole = true;
            } else if (old_top != 1) {
                l->CurrentRow = l->TopRow = 1;
                whole = true;
            } else {
                l->CurrentRow = 1;
            }
            break;
        default:  // Page Down
            if (count < full) {
                l->CurrentRow = count;
            } else if (old == old_top) {
                l->CurrentRow = old_top + full - 1;
            } else if (count > old + full) {
                // The old row becomes the top one: with 10 full rows and 50 items, row 10 moves to
                // TopRow 10 and the current row becomes 19. Near the end the branch below goes to
                // the last item instead.
                l->TopRow = old;
                l->CurrentRow = old + full - 1;
                whole = true;
            } else {
                l->CurrentRow = count;
                if (count > old_top + full) {
                    l->TopRow = count - full + 1;
                    whole = true;
                }
            }
            break;
    }
    // TopRow may already have changed, so the old row is drawn at its new place, or not at all if
    // it has left the window; the invalidation that follows a scroll covers both cases.
    TreeRepaintRow(old);
    if (whole)
        PaneInvalidate();
    else
        TreeRepaintRow(l->CurrentRow);
}

// Opens or closes the current node: 1, or 2 for a node without children.
int TreeToggle() {
    PaneRecord* p = PaneCurrent();
    PaneListPart* l = PaneCurrentList();
    OutlineSource* outline = TreeOutline();
    if (outline == nullptr) return kPaneExitHandled;
    p->SourceItem = l->CurrentRow;
    if (outline->MoveToRow(l->CurrentRow) != 0) return kPaneExitHandled;
    TreeCursor& cursor = outline->cursor();
    // A node without children is left unchanged, and the Enter code lets the caller tell it from a
    // node that was toggled.
    if (!cursor.HasChildren()) return kPaneExitEnter;
    cursor.SetExpanded(!cursor.expanded());
    // The count has to be fresh before painting, since TreePaint stops at ItemCount. CurrentRow is
    // left alone: children appear or vanish below their parent, so the parent keeps its row
    // number.
    TreeCount();
    PaneListLayout();
    PaneRepaintBar(l->VBar);
    PaneInvalidate();
    return kPaneExitHandled;
}

int TreeKey() {
    PaneListPart* l = PaneCurrentList();
    const int count = PaneCurrent()->ItemCount;
    int result = kPaneExitChanged;
    switch (WndKeyEvent.code) {
        case kKeyTab:
            return WndKeyState.shift == kTreeHeld ? kPaneExitShiftTab : kPaneExitTab;
        case kKeyEnter:
            result = TreeToggle();
            break;
        case kKeyUp:
        case kKeyDown: {
            const int n = l->CurrentRow + (WndKeyEvent.code == kKeyUp ? -1 : 1);
            // At either end, or in an empty tree, the key is taken but reported as handled and not
            // as a change.
            if (n < 1 || n > count) {
                result = kPaneExitHandled;
                break;
            }
            TreeMoveRow(n);
            TreeReposition(0);
            break;
        }
        case kPaneKeyHome:
        case kPaneKeyEnd:
        case kPaneKeyPageUp:
        case kPaneKeyPageDown:
            if (count < 1) {
                result = kPaneExitHandled;
                break;
            }
            TreePageKey(WndKeyEvent.code);
            TreeReposition(0);
            break;
        default:
            return kPaneExitUnused;
    }
    TreeSyncVBar();
    return result;
}

// Moves only the highlight and notes whether the image was hit; SourceItem keeps its old value so
// that TreeCommit can tell whether the row really changed.
int TreePointerSelect(int y) {
    const int r = PaneRowAtY(y);
    PaneListPart* l = PaneCurrentList();
    TreePart* part = TreeExt();
    OutlineSource* outline = TreeOutline();
    if (r < 1 || part == nullptr || outline == nullptr) return 0;
    part->image_hit = false;
    if (outline->MoveToRow(r) == 0) {
        TreeCursor& cursor = outline->cursor();
        const int level = cursor.Level();
        const std::span<const std::uint8_t> image = TreeNodeImage(cursor, level);
        const int left = PaneCurrent()->X + part->indent * (level - 1) - part->offset;
        const int x = CtlInputPointerX();
        // Tested even when the row is already current, so a click on its image can still toggle
        // it. The range is half open: an image 16 wide at 40 takes x from 40 to 55.
        part->image_hit = !image.empty() && x >= left && x < left + CnvImageWidth(image.data());
    }
    if (r == l->CurrentRow) return 0;
    const int old = l->CurrentRow;
    l->CurrentRow = r;
    TreeRepaintRow(old);
    TreeRepaintRow(r);
    return 0;
}

// A toggle that reports "handled" ends the click there. For a click beside the image, a new row is
// stored in SourceItem, the cursor is moved to it and a change is reported; the same row again
// reports only "handled".
int TreeCommit(int) {
    PaneRecord* p = PaneCurrent();
    TreePart* part = TreeExt();
    if (part != nullptr && part->image_hit) {
        part->image_hit = false;
        if (TreeToggle() == kPaneExitHandled) return kPaneExitHandled;
    }
    if (p->SourceItem == PaneCurrentList()->CurrentRow) return kPaneExitHandled;
    p->SourceItem = PaneCurrentList()->CurrentRow;
    TreeReposition(0);
    return kPaneExitChanged;
}

int TreeFocusLost() {
    PaneListPart* l = PaneCurrentList();
    // Set before the repaint, which reads it: the current row then loses its filled bar but keeps
    // its outline.
    l->FocusState = kTreeUnfocused;
    TreeMoveTo(l->CurrentRow);
    TreeRepaintRow(l->CurrentRow);
    return 0;
}

int TreeFocusGained() {
    PaneCurrentList()->FocusState = kTreeFocused;
    TreeRepaintRow(PaneCurrentList()->CurrentRow);
    return 0;
}

int TreeFontChanged() {
    PaneRecord* p = PaneCurrent();
    PaneListPart* l = PaneCurrentList();
    // A row height already set is kept and the font height is limited to it. Otherwise the tallest
    // of the font and the node images decides: a 16 pixel font with a 20 pixel image gives 20 + 2
    // = 22.
    if (l->RowHeight > 0) {
        p->FontHeight = std::min(p->FontHeight, l->RowHeight);
    } else {
        int tallest = p->FontHeight;
        for (PaneNodeImage which :
             {PaneNodeImage::kTopOpen, PaneNodeImage::kTopClosed, PaneNodeImage::kDeeper}) {
            const std::span<const std::uint8_t> image = TreeImage(which);
            if (!image.empty()) tallest = std::max(tallest, CnvImageHeight(image.data()));
        }
        l->RowHeight = tallest + kTreeRowPad;
    }
    // Runs the pane's own "moved" method after the row height is settled, if it has one.
    if (PaneMethodFn moved = p->methods[kPaneMoved - kPaneFirstMethod]) moved();
    return 0;
}

int TreeReload() {
    TreeCount();
    // The tree may have shrunk under the current row.
    PaneListPart* l = PaneCurrentList();
    // The lower bound is 0 for an empty tree and 1 otherwise, which keeps it from exceeding the
    // upper bound, as std::clamp requires. With 3 rows left, current row 7 becomes 3; with none it
    // becomes 0.
    l->CurrentRow =
        std::clamp(l->CurrentRow, std::min(PaneCurrent()->ItemCount, 1), PaneCurrent()->ItemCount);
    PaneListLayout();
    return 0;
}

}  // namespace

void PaneInstallTree() {
    // Has to come first: it supplies the list part and the methods that are replaced or cleared
    // below. If memory for the tree part runs out, the pane stays a plain list pane.
    PaneInstallList();
    PaneRecord* p = PaneCurrent();
    PaneListPart* l = PaneCurrentList();
    if (p == nullptr || l == nullptr) return;
    auto part = std::unique_ptr<TreePart>(new (std::nothrow) TreePart);
    if (!part) return;
    part->reposition = TreeReposition;
    // The pane manager's PaneCallListSlot62 calls it.
    l->Reposition = TreeReposition;
    // Ownership passes to the pane here; the methods set below look the part up through the
    // extension.
    p->extension = std::move(part);
    auto& pane = p->methods;
    pane[kPanePaint - kPaneFirstMethod] = TreePaint;
    pane[kPaneKeyMethod - kPaneFirstMethod] = TreeKey;
    pane[kPaneFocusLost - kPaneFirstMethod] = TreeFocusLost;
    pane[kPaneFocusGained - kPaneFirstMethod] = TreeFocusGained;
    pane[kPaneFontChanged - kPaneFirstMethod] = TreeFontChanged;
    pane[kPaneReload - kPaneFirstMethod] = TreeReload;
    auto& list = l->methods;
    list[kListPaintRow - kListFirstMethod] = TreePaintRow;
    list[kListPointerSelect - kListFirstMethod] = TreePointerSelect;
    list[kListCommitRow - kListFirstMethod] = TreeCommit;
    // Cleared so that the plain list's versions, which PaneInstallList may have set, do not run on
    // a tree.
    for (int cleared : {kListGoToSourceItem, kListFocusMark, kListAutoScroll, kListSetImageSource,
                        kListSetMultiSelect})
        list[static_cast<std::size_t>(cleared - kListFirstMethod)] = nullptr;
    p->SourceItem = 1;
    l->CurrentRow = 1;
    if (ListSource* source = PaneSource()) p->ItemCount = source->Count(0);
}

// Only records the installers by kind number; each one runs later on a pane just created, so this
// has to be called before panes of these kinds are made.
void PaneInstallDerivedKinds() {
    PaneSetInstaller(1, PaneInstallListBox);
    PaneSetInstaller(11, PaneInstallColumns);
    PaneSetInstaller(12, PaneInstallTree);
}
