/*
 * Keeps the panes in a fixed table of slots and runs their methods. An installer registered for a
 * kind fills in a new pane's methods; the calls below then select a slot, look up the method and
 * run it, mostly inside a drawing bracket on the owner's window. Methods take no pane argument:
 * they work on the current pane, so selecting must come first, and the selection stays after the
 * call. A missing method counts as "not supported" and is skipped. Owners, sources and bars are
 * held as handles or variables and looked up at each use, so each lookup can come back empty.
 */
#include "interface/panes/pane_manager.h"

#include <new>

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/controls/scroll_bars.h"
#include "interface/panes/pane_source.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"

namespace {

// The shared state behind each call. current and list point into a record owned by table, so they
// must be cleared when that record goes. installers has one extra place so that a kind from 1 up
// is its own index. active is the pane that last took a key, the pointer or the focus, -1 for
// none; it is independent of the current slot.
struct PaneManagerState {
    std::array<std::unique_ptr<PaneRecord>, kPaneSlots> table;
    std::array<void (*)(), kPaneKinds + 1> installers{};
    PaneRecord* current = nullptr;
    PaneListPart* list = nullptr;
    int slot = -1;
    int active = -1;
};

PaneManagerState& PaneState() {
    // Created at the first call, so installers can be registered at any point of the program's
    // start.
    static PaneManagerState state;
    return state;
}

// Method numbers start at kPaneFirstMethod, not 0, and are not checked here; pass only the named
// constants.
PaneMethodFn PaneMethodAt(const PaneRecord* p, int method) {
    return p->methods[static_cast<std::size_t>(method - kPaneFirstMethod)];
}

PaneListFn PaneListMethodAt(const PaneListPart* l, int method) {
    return l->methods[static_cast<std::size_t>(method - kListFirstMethod)];
}

// Selects the slot when it holds a pane; null otherwise.
PaneRecord* PaneSelected(int slot) {
    // An empty slot leaves the earlier selection in place. The former pane is not selected again
    // afterwards, so a method that calls into another slot must select its own again.
    PaneRecord* p = PaneAt(slot);
    if (p != nullptr) PaneSelect(slot);
    return p;
}

// As PaneSelected, and the pane must have its source.
PaneRecord* PaneWithSource(int slot) {
    PaneRecord* p = PaneSelected(slot);
    // PaneSource reads the current pane, so it is right only after PaneSelected. When the source
    // is missing the result is null, yet the slot remains selected.
    return p != nullptr && PaneSource() != nullptr ? p : nullptr;
}

// A drawing bracket on the owner's window around a method: the pane's font
// and, when asked, the pane's clip.
class PaneBracket {
  public:
    PaneBracket(bool font, bool clip) : clip_(clip) {
        const PaneRecord* p = PaneCurrent();
        const Control* owner = PaneOwner(p);
        // Without an owner there is no window to draw on; the bracket then does nothing, but the
        // method still runs.
        drawing_ = owner != nullptr;
        if (!drawing_) return;
        CnvBeginDraw(owner->Window);
        if (font) CtlSelectFont({p->FontFace, p->FontHeight, p->FontWeight});
        if (clip_) PaneClipBegin();
    }
    ~PaneBracket() {
        // Undoes the steps in reverse. PaneClipEnd takes the owner from the pane current now, so
        // the method should leave the same pane selected as it found.
        if (!drawing_) return;
        if (clip_) PaneClipEnd();
        CnvEndDraw();
    }
    PaneBracket(const PaneBracket&) = delete;
    PaneBracket& operator=(const PaneBracket&) = delete;

  private:
    bool clip_;
    bool drawing_ = false;
};

int PaneCallBracketed(PaneMethodFn fn, bool font, bool clip) {
    // The bracket lives until the method's result has been taken, so all of the method's drawing
    // falls inside it.
    PaneBracket bracket(font, clip);
    return fn();
}

int PaneCallListBracketed(PaneListFn fn, int argument, bool font, bool clip) {
    PaneBracket bracket(font, clip);
    return fn(argument);
}

// Call it after the pane's bracket has closed, since the bars lie outside the pane's clip. A bar
// that was not attached finds no control and is skipped.
void PaneRepaintBars(const PaneRecord* p) {
    if (!p->list_family) return;
    for (std::uint32_t bar : {p->list.VBar, p->list.HBar})
        if (ScrollBarControl* b = CtlAsScrollBar(CtlFind(bar))) CtlScrollBarRepaint(b);
}

// The bars' change callbacks: the pane the bar keeps becomes current.
int PaneBarChanged(ScrollBarControl* bar, int method) {
    PaneRecord* p = PaneAt(bar->pane_slot);
    if (p == nullptr || !p->list_family) return 0;
    // A bar can move while another pane is current, so its own pane is selected first. The method
    // is then called without a drawing bracket and gets the bar's handle as its argument.
    PaneSelect(bar->pane_slot);
    PaneCallList(method, static_cast<int>(bar->Handle), 0);
    return 0;
}

int PaneHBarCallback(ScrollBarControl* bar) {
    return PaneBarChanged(bar, kListHBarChanged);
}

int PaneVBarCallback(ScrollBarControl* bar) {
    return PaneBarChanged(bar, kListVBarChanged);
}

// Links both ways: the pane keeps the bar's handle for repainting, and the bar keeps the slot and
// a callback for reporting changes. The bar comes from the container around the owner, so the
// owner must already sit in it.
void PaneAttachBar(int slot, bool vertical) {
    PaneRecord* p = PaneSelected(slot);
    if (p == nullptr || !p->list_family) return;
    const Control* owner = PaneOwner(p);
    if (owner == nullptr || owner->Parent == nullptr) return;
    ScrollBarControl* bar =
        CtlAsScrollBar(CtlFind(vertical ? owner->Parent->VScroll : owner->Parent->HScroll));
    if (bar == nullptr) return;
    (vertical ? p->list.VBar : p->list.HBar) = bar->Handle;
    bar->pane_slot = slot;
    bar->callback = vertical ? PaneVBarCallback : PaneHBarCallback;
}

}  // namespace

ListSource* PaneSourceOf(const PaneSourceRef& ref) {
    std::uint32_t handle = ref.handle;
    // A variable is read afresh at each call, so storing another handle in it switches the pane's
    // source at once. If it cannot be read the result is null; the fixed handle is not tried
    // instead.
    if (ref.variable != 0) {
        std::int32_t value = 0;
        if (!CtlReadVariable(ref.variable, &value)) return nullptr;
        handle = static_cast<std::uint32_t>(value);
    }
    return handle != 0 ? PaneSrcFind(handle) : nullptr;
}

// Decides whether a pane's list part is used at all. The answer is stored at creation, and the
// list calls do nothing for kinds outside this set.
bool PaneKindIsList(int kind) {
    switch (kind) {
        case 1:
        case 5:
        case 7:
        case 8:
        case 9:
        case 11:
        case 12:
            return true;
        default:
            return false;
    }
}

void PaneSetInstaller(int kind, void (*installer)()) {
    // Other kinds are ignored. A change affects only panes created later, as the installer runs
    // once per pane.
    if (kind >= 1 && kind <= kPaneKinds)
        PaneState().installers[static_cast<std::size_t>(kind)] = installer;
}

PaneRecord* PaneCurrent() {
    return PaneState().current;
}

PaneListPart* PaneCurrentList() {
    return PaneState().list;
}

int PaneCurrentSlot() {
    return PaneState().slot;
}

int PaneActive() {
    return PaneState().active;
}

// The checked way into the table: -1, a number past the end and an empty slot all give null.
PaneRecord* PaneAt(int slot) {
    if (slot < 0 || slot >= kPaneSlots) return nullptr;
    return PaneState().table[static_cast<std::size_t>(slot)].get();
}

// Does not check the range, so pass only a slot from 0 to kPaneSlots - 1. An empty slot leaves no
// current pane.
void PaneSelect(int slot) {
    PaneManagerState& s = PaneState();
    PaneRecord* p = s.table[static_cast<std::size_t>(slot)].get();
    s.current = p;
    // Null for a pane outside the list family, which is how PaneCallList knows to give its
    // fallback.
    s.list = p != nullptr && p->list_family ? &p->list : nullptr;
    s.slot = slot;
}

Control* PaneOwner(const PaneRecord* pane) {
    return pane != nullptr ? CtlFind(pane->Owner) : nullptr;
}

ListSource* PaneSource() {
    const PaneRecord* p = PaneCurrent();
    return p != nullptr ? PaneSourceOf(p->Source) : nullptr;
}

int PaneCreate(int x, int y, int width, int height, int kind, Control* owner) {
    PaneSourceRef source;
    // The owner's variable is taken only if it names a source now. Otherwise the pane is created
    // without one, and calls that go through PaneWithSource do nothing.
    if (owner != nullptr && owner->BoundVar != 0 && PaneSourceOf({owner->BoundVar, 0}) != nullptr)
        source.variable = owner->BoundVar;
    return PaneCreateWithSource(x, y, width, height, kind, owner, source);
}

int PaneCreateWithSource(int x, int y, int width, int height, int kind, Control* owner,
                         PaneSourceRef source) {
    if (kind < 1 || kind > kPaneKinds) return -1;
    PaneManagerState& s = PaneState();
    int slot = 0;
    // Takes the lowest free slot, so the number of a destroyed pane is used again.
    while (slot < kPaneSlots && s.table[static_cast<std::size_t>(slot)] != nullptr)
        ++slot;
    if (slot == kPaneSlots) return -1;
    auto owned = std::unique_ptr<PaneRecord>(new (std::nothrow) PaneRecord);
    if (!owned) return -1;
    PaneRecord* p = owned.get();
    s.table[static_cast<std::size_t>(slot)] = std::move(owned);
    p->Kind = kind;
    p->list_family = PaneKindIsList(kind);
    // Installers work on the current pane, so the record has to be in the table and selected
    // before install runs.
    PaneSelect(slot);
    p->X = x;
    p->Y = y;
    p->Width = width;
    p->Height = height;
    p->Owner = owner != nullptr ? owner->Handle : 0;
    if (owner != nullptr && owner->Parent != nullptr) {
        p->FontFace = owner->Parent->FontFace;
        p->FontHeight = owner->Parent->FontSize;
        p->FontWeight = owner->Parent->FontStyle;
    }
    p->Source = source;
    // Kind 12 is left out because its source is a tree cursor, whose rows are not counted as list
    // items.
    if (ListSource* src = PaneSourceOf(source); src != nullptr && kind != 12) {
        p->SourceItem = PaneSrcCurrent(src);
        p->ItemCount = PaneSrcCount(src);
    }
    // Runs last, when place, font and source are set for the installer to read.
    if (void (*install)() = s.installers[static_cast<std::size_t>(kind)]) install();
    return slot;
}

void PaneDestroy(int slot) {
    PaneRecord* p = PaneSelected(slot);
    if (p == nullptr) return;
    PaneManagerState& s = PaneState();
    // Needs no source, so a pane can still clean up after its list has gone. Only the clip is set,
    // not the font.
    if (PaneMethodFn destroy = PaneMethodAt(p, kPaneDestroy))
        PaneCallBracketed(destroy, false, true);
    if (s.active == slot) s.active = -1;
    s.table[static_cast<std::size_t>(slot)].reset();
    // Both pointed into the record just freed. No pane is current after this, so a caller that
    // goes on must select one.
    s.current = nullptr;
    s.list = nullptr;
}

void PanePaint(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr) return;
    PaneMethodFn paint = PaneMethodAt(p, kPanePaint);
    // An empty size is refused because the clip's far edge is X + Width - 1, which would fall
    // before X.
    if (paint == nullptr || p->Width <= 0 || p->Height <= 0) return;
    PaneCallBracketed(paint, true, true);
}

void PaneCallSlot19(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr) return;
    const Control* owner = PaneOwner(p);
    PaneMethodFn store = PaneMethodAt(p, kPaneStore);
    // Storing makes sense only with an owner bound to a variable; otherwise the method is not
    // called.
    if (owner == nullptr || owner->BoundVar == 0 || store == nullptr) return;
    PaneCallBracketed(store, true, true);
}

int PaneKey(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr) return kPaneExitUnused;
    PaneMethodFn key = PaneMethodAt(p, kPaneKeyMethod);
    if (key == nullptr) return kPaneExitUnused;
    // Set before the method runs, so that the method already sees its own slot in PaneActive.
    PaneState().active = slot;
    return PaneCallBracketed(key, true, true);
}

void PanePointerDown(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr) return;
    PaneMethodFn press = PaneMethodAt(p, kPanePointer);
    if (press == nullptr) return;
    PaneState().active = slot;
    PaneCallBracketed(press, true, true);
}

void PaneFocusGained(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr) return;
    PaneMethodFn gained = PaneMethodAt(p, kPaneFocusGained);
    if (gained == nullptr) return;
    PaneState().active = slot;
    PaneCallBracketed(gained, true, true);
}

void PaneFocusLost(int slot) {
    PaneRecord* p = PaneSelected(slot);
    if (p == nullptr) return;
    // Cleared even when the source is missing; only the pane's own method depends on the source.
    PaneState().active = -1;
    PaneMethodFn lost = PaneMethodAt(p, kPaneFocusLost);
    if (lost != nullptr && PaneSource() != nullptr) PaneCallBracketed(lost, true, true);
}

void PaneMove(int slot, int x, int y, int width, int height) {
    PaneRecord* p = PaneSelected(slot);
    if (p == nullptr) return;
    // 0 means "keep", so PaneMove(slot, 0, 0, 0, 80) changes the height alone, and 0 cannot be
    // given as a new coordinate. The values are stored even without a source; just the moved
    // method is skipped.
    if (x != 0) p->X = x;
    if (y != 0) p->Y = y;
    if (width != 0) p->Width = width;
    if (height != 0) p->Height = height;
    PaneMethodFn moved = PaneMethodAt(p, kPaneMoved);
    if (moved != nullptr && PaneSource() != nullptr) PaneCallBracketed(moved, true, true);
}

void PaneSetFont(int slot, int face, int height, int weight) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr) return;
    if (face > 0) p->FontFace = face;
    if (height > 0) p->FontHeight = height;
    if (weight > 0) p->FontWeight = weight;
    PaneMethodFn changed = PaneMethodAt(p, kPaneFontChanged);
    if (changed == nullptr) return;
    const Control* owner = PaneOwner(p);
    if (owner == nullptr) return;
    // The bracket is written out here because the line height must be measured between selecting
    // the font and running the method.
    CnvBeginDraw(owner->Window);
    CtlSelectFont({p->FontFace, p->FontHeight, p->FontWeight});
    // From here on FontHeight is the measured line height, not the number asked for: a request of
    // 12 whose lines measure 15 leaves 15, and later brackets select the font with that.
    p->FontHeight = CnvLineHeight();
    PaneClipBegin();
    changed();
    PaneClipEnd();
    CnvEndDraw();
}

void PaneReload(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr) return;
    PaneMethodFn reload = PaneMethodAt(p, kPaneReload);
    if (reload == nullptr) return;
    PaneCallBracketed(reload, true, true);
    // Done after the bracket has closed, when the pane's clip no longer cuts the bars off.
    PaneRepaintBars(p);
}

void PaneListCommand(int slot, int value) {
    PaneRecord* p = PaneWithSource(slot);
    // Until a marks source is set the command has nothing to work on and is dropped.
    if (p == nullptr || !p->list_family || p->list.Marks == nullptr) return;
    PaneListFn command = PaneListMethodAt(&p->list, kListMarksCommand);
    if (command == nullptr) return;
    PaneCallListBracketed(command, value, true, true);
    PaneRepaintBars(p);
}

void PanePaintRow(int slot, int row) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr || !p->list_family) return;
    PaneListFn paint = PaneListMethodAt(&p->list, kListPaintRow);
    if (paint != nullptr) PaneCallListBracketed(paint, row, true, true);
}

void PaneAutoScroll(int slot, int y) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr || !p->list_family) return;
    PaneListFn scroll = PaneListMethodAt(&p->list, kListAutoScroll);
    if (scroll != nullptr) PaneCallListBracketed(scroll, y, true, true);
}

void PanePointerSelect(int slot, int y) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr || !p->list_family) return;
    PaneListFn select = PaneListMethodAt(&p->list, kListPointerSelect);
    if (select == nullptr) return;
    // Just moving over a popup list is enough to make its pane active, as a press or a key would.
    PaneState().active = slot;
    PaneCallListBracketed(select, y, true, true);
}

int PaneCommitRow(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr || !p->list_family) return kPaneExitHandled;
    PaneListFn commit = PaneListMethodAt(&p->list, kListCommitRow);
    // A pane that cannot commit reports the key as handled, the same answer as for an empty slot
    // or a missing source.
    if (commit == nullptr) return kPaneExitHandled;
    return PaneCallListBracketed(commit, 0, true, true);
}

void PaneCallListSlot62(int slot) {
    PaneRecord* p = PaneSelected(slot);
    // Kind 12 only, and called without a drawing bracket or a check for the source.
    if (p != nullptr && p->Kind == 12 && p->list.Reposition != nullptr) p->list.Reposition(0);
}

namespace {
void PaneSetListSource(int slot, int method, std::uint32_t handle) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr || !p->list_family) return;
    PaneListFn set = PaneListMethodAt(&p->list, method);
    // The method takes an int, so the handle travels as one and has to be cast back there. The
    // font is selected, but no clip is set.
    if (set != nullptr) PaneCallListBracketed(set, static_cast<int>(handle), true, false);
}
}  // namespace

void PaneSetImageSource(int slot, std::uint32_t handle) {
    PaneSetListSource(slot, kListSetImageSource, handle);
}

void PaneSetMultiSelect(int slot, std::uint32_t handle) {
    PaneSetListSource(slot, kListSetMultiSelect, handle);
}

void PaneAttachHBar(int slot) {
    PaneAttachBar(slot, false);
}

void PaneAttachVBar(int slot) {
    PaneAttachBar(slot, true);
}

void PaneSetFitMode(int slot, int mode) {
    // Only stored: nothing is laid out or painted again, and the selection does not change.
    if (PaneRecord* p = PaneAt(slot)) p->FitMode = mode;
}

void PaneShift(int slot, int dy) {
    PaneRecord* p = PaneSelected(slot);
    if (p == nullptr) return;
    p->Y += dy;
    if (p->list_family)
        p->list.Bottom += dy;
    else if (PaneState().active == slot)
        PanePaint(slot);
}

int PaneContentHeight(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr || !p->list_family) return 0;
    // The height of all rows, shown or not: 12 rows of 16 give 192. PopupFitRows sizes a popup by
    // it.
    return p->ItemCount * p->list.RowHeight;
}

int PaneSourceMoved(int slot) {
    PaneRecord* p = PaneWithSource(slot);
    if (p == nullptr) return kPaneExitHandled;
    // Compares the source's position with the one the pane last noted. SourceItem is not updated
    // here, so the answer stays "changed" until something else notes the new position.
    return PaneSrcCurrent(PaneSource()) == p->SourceItem ? kPaneExitHandled : kPaneExitChanged;
}

int PaneHitY(int slot) {
    const PaneRecord* p = PaneAt(slot);
    if (p == nullptr) return -1;
    const int y = CtlInputPointerY();
    // Tests the height only, not x. With Y 40 and Height 20, y 40 to 59 gives 0 and 60 gives -1.
    return y >= p->Y && y <= p->Y + p->Height - 1 ? 0 : -1;
}

int PaneKeyExit() {
    // The same table as the controls' navigation codes.
    return CtlInputNav();
}

void PaneClipBegin() {
    const PaneRecord* p = PaneCurrent();
    const Control* owner = PaneOwner(p);
    if (owner == nullptr) return;
    // Edges are inclusive: X 10 with Width 100 ends at 109.
    CtlSetClip(owner, p->X + p->Width - 1, p->Y + p->Height - 1);
}

void PaneClipEnd() {
    const Control* owner = PaneOwner(PaneCurrent());
    if (owner == nullptr || owner->Parent == nullptr) return;
    const tScreen* c = owner->Parent;
    // Sets the container's inner rectangle rather than whatever clip was in force before, so
    // brackets with a clip do not nest.
    CnvClip(c->InnerLeft, c->InnerTop, c->InnerRight, c->InnerBottom, 3);
}

int PaneCallBracketed(PaneMethodFn fn, bool clip) {
    // The three-argument call goes to the helper above, not back to this function. The font is
    // always selected; a null method gives 0.
    return fn != nullptr ? PaneCallBracketed(fn, true, clip) : 0;
}

int PaneCallList(int method, int argument, int fallback) {
    const PaneListPart* l = PaneCurrentList();
    // The lookup does not check the number, so it is checked here. No bracket is opened: a method
    // that draws needs the caller's.
    if (l == nullptr || method < kListFirstMethod || method >= kListFirstMethod + kListMethodCount)
        return fallback;
    PaneListFn fn = PaneListMethodAt(l, method);
    return fn != nullptr ? fn(argument) : fallback;
}

void PaneInvalidate() {
    const PaneRecord* p = PaneCurrent();
    const Control* owner = PaneOwner(p);
    if (owner == nullptr) return;
    ScrInvalidateClipped(owner->Window, p->X, p->Y, p->X + p->Width - 1, p->Y + p->Height - 1);
}

void PaneRepaintBar(std::uint32_t bar) {
    ScrollBarControl* b = CtlAsScrollBar(CtlFind(bar));
    if (b == nullptr) return;
    // For use inside a pane's bracket: the pane's clip would hide the bar, so it is lifted for the
    // repaint and set again after it. A missing bar returns earlier and leaves the clip alone.
    CnvClip(0, 0, 0, 0, 1);
    CtlScrollBarRepaint(b);
    PaneClipBegin();
}

void PaneResetForTest() {
    PaneManagerState& s = PaneState();
    for (int slot = 0; slot < kPaneSlots; ++slot)
        PaneDestroy(slot);
    s.current = nullptr;
    s.list = nullptr;
    s.slot = -1;
    s.active = -1;
}
