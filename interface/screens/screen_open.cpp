// Opening screens in windows or inside other screens, and destroying them.
#include "interface/screens/screens.h"

#include <algorithm>

#include "host/base/byte_order.h"
#include "platform/canvas/canvas.h"
#include "runtime/segments/segment_slots.h"

namespace {

// Window style bits by screen kind.
std::int32_t ScrStyleOfKind(int kind) {
    switch (kind) {
        case 2:
        case 6:
            return 2;
        case 3:
            return 16;
        case 7:
            return 1;
        // Kinds 0, 1, 4 and 5 end up here. The value 32 is also the Style a new record starts
        // with, which the main window keeps because ScrCreateWindow sets a style only for a screen
        // with a parent.
        default:
            return 32;
    }
}

// These kinds get a window of their own even when opened inside a parent; ScrOpenEx builds the
// others as a group in the parent's container, if there is one.
bool ScrWindowedKind(int kind) {
    return kind == 3 || kind == 4 || kind == 5;
}

// Does nothing for a record without a parent. ModalChild is cleared along with the link, or the
// parent would go on refusing input for a screen that is gone.
void ScrUnlinkChild(ScreenRecord* r) {
    ScreenRecord* parent = r->ParentScreen;
    if (parent == nullptr) return;
    if (parent->ModalChild == r) parent->ModalChild = nullptr;
    // Walking the address of the link rather than the record lets the first child and a later one
    // be taken out the same way.
    ScreenRecord** link = &parent->FirstChild;
    while (*link != nullptr && *link != r)
        link = &(*link)->NextSibling;
    if (*link == r) *link = r->NextSibling;
    r->NextSibling = nullptr;
    r->ParentScreen = nullptr;
}

// Frees a slot's record with its child screens and its tree; the window is
// closed (and slot 0's end ends the loop) only when `close_window`.
void ScrFreeSlot(int slot, bool close_window) {
    ScreenTableState& t = ScreenTable();
    ScreenRecord* r = ScrRecord(slot);
    if (r == nullptr) return;
    // Each round takes one child out of the chain, so it ends.
    while (r->FirstChild != nullptr) {
        ScreenRecord* child = r->FirstChild;
        // A child is freed through its slot when the table still holds that very record there;
        // otherwise it is merely unlinked. The recursion passes true, so child windows close even
        // if this slot's window stays.
        if (ScrRecord(child->Slot) == child && child->Slot != slot)
            ScrFreeSlot(child->Slot, true);
        else
            ScrUnlinkChild(child);
    }
    ScrUnlinkChild(r);
    if (t.current == slot) t.current = -1;
    if (t.popup == slot) t.popup = -1;
    // The record leaves the table before its tree is freed, so a nested call for the same slot
    // finds nothing and returns. `owned` keeps it alive until the tree, whose root points back to
    // it, has been freed.
    std::unique_ptr<ScreenRecord> owned = std::move(t.records[static_cast<std::size_t>(slot)]);
    CtlFreeTree(CtlFind(owned->Root), false);
    owned.reset();
    if (!close_window) return;
    if (slot == 0)
        CnvQuit();
    else
        CnvCloseWindow(slot);
}

}  // namespace

ScreenRecord* ScrCreateWindow(const ScrDescription& d, ScreenRecord* parent, std::int32_t flags,
                              int level) {
    auto owned = std::unique_ptr<ScreenRecord>(new (std::nothrow) ScreenRecord);
    if (!owned) return nullptr;
    ScreenRecord* r = owned.get();
    const SegBytes caption = GUIitext(level, static_cast<std::uint16_t>(d.U16(kDescCaption)));
    if (!caption.empty()) {
        // The first byte is the text's length, cut to the bytes that follow: a length of 10 in a
        // 6-byte cell gives 5 characters.
        const std::size_t n = std::min<std::size_t>(caption[0], caption.size() - 1);
        r->Caption.assign(reinterpret_cast<const char*>(caption.data() + 1), n);
    }
    r->Kind = d.U8(kDescKind);
    r->WordA = d.U8(kDescWordA);
    r->WordB = d.U8(kDescWordB);
    r->WindowWidth = d.S16(kDescWidth);
    r->WindowHeight = d.S16(kDescHeight);
    int work_width = 0, work_height = 0;
    CnvWorkAreaSize(&work_width, &work_height);
    int x = d.S16(kDescX), y = d.S16(kDescY);
    int width = r->WindowWidth, height = r->WindowHeight;
    // A size of zero or less is taken off the space right of x: with a work area 1024 wide, x 100
    // and width -20 the window is 1024 - 100 - 20 = 904 wide. A negative x counts as 0 here.
    if (width <= 0) width += work_width - std::max(x, 0);
    if (height <= 0) height += work_height - std::max(y, 0);
    // Centring needs the final size, so it comes after the step above: x -1 and width 400 on 1024
    // give 312.
    if (x < 0) x = (work_width - width) / 2;
    if (y < 0) y = (work_height - height) / 2;

    ScreenTableState& t = ScreenTable();
    int slot = 0;
    if (parent != nullptr) {
        r->Style = ScrStyleOfKind(r->Kind);
        const bool modal = d.U8(kDescModal) == 2;
        if (modal) r->Style |= kScrStyleModal;
        slot = CnvOpenWindow(x, y, width, height, parent->Slot, r->Style);
        if (slot < 1) return nullptr;
        // The canvas picks the slot number. One beyond the table or already taken is given back
        // before the record is linked to the parent, so dropping `owned` leaves no pointer to it
        // behind.
        if (slot >= kScreenSlots || t.records[static_cast<std::size_t>(slot)]) {
            CnvCloseWindow(slot);
            return nullptr;
        }
        if (modal) parent->ModalChild = r;
        r->OwnerSlot = r->Kind == 6 ? parent->Slot : slot;
        r->ParentScreen = parent;
        r->NextSibling = parent->FirstChild;
        parent->FirstChild = r;
    } else {
        // The main window takes the screen: a screen it held before goes
        // first, without ending the program.
        ScrFreeSlot(0, false);
        CnvMoveWindow(0, x, y, width, height);
        r->OwnerSlot = 0;
    }
    r->Slot = slot;
    // From here the table owns the record and `r` stays valid. It has to be in place before the
    // root is built, since the failure path below frees it through ScrFreeSlot, which also undoes
    // the links to the parent.
    t.records[static_cast<std::size_t>(slot)] = std::move(owned);
    CnvSetTitle(slot, r->Caption.c_str());
    CnvClientSize(slot, &r->ClientWidth, &r->ClientHeight);
    r->OriginX = r->OriginY = 0;
    CnvClientToScreen(slot, &r->OriginX, &r->OriginY);
    tScreen* root = CtlContainerCreate(d, r, nullptr, flags, level);
    if (root == nullptr) {
        // For slot 0 the window is left open, because closing it would end the program; the screen
        // it held before is already gone by then.
        ScrFreeSlot(slot, slot != 0);
        return nullptr;
    }
    // CtlScreenOf climbs to the root and reads this field, so objects find their screen record
    // through it.
    root->Screen = r;
    root->Window = slot;
    r->Root = root->Handle;
    return r;
}

tScreen* ScrOpenEx(std::uint32_t screen, std::int32_t flags, Control* parent) {
    const int level = static_cast<int>(screen / kSegHandleSpan);
    ScrDescription d;
    if (screen == 0 || !ScrReadDescription(SegEntryData(kSelScreens, screen), level, &d))
        return nullptr;
    d.handle = screen;
    // The id is handed to the builder through shared state and cleared before returning on success
    // and failure alike. CtlCreateFromRecord sets it back to 0 too, so it does not outlast the
    // building of a child with a constructor.
    CtlSetPendingId(static_cast<std::int32_t>(screen));
    tScreen* host = CtlAsContainer(parent);
    // A parent that is no container stands for the container it lies in.
    if (host == nullptr && parent != nullptr) host = parent->Parent;
    ScreenRecord* parent_screen = host != nullptr ? CtlScreenOf(host) : nullptr;
    const int kind = d.U8(kDescKind);
    tScreen* root = nullptr;
    if (ScrWindowedKind(kind) || host == nullptr) {
        ScreenRecord* r =
            ScrCreateWindow(d, host != nullptr ? parent_screen : nullptr, flags | 2, level);
        root = r != nullptr ? CtlFindContainer(r->Root) : nullptr;
        if (root != nullptr) {
            ScreenTable().current = r->Slot;
            CtlSetFocus(CtlFind(root->FocusChild));
            CnvShow(r->Slot, 2);
            ScrRedraw(r->Slot);
        }
    } else {
        root = CtlContainerCreate(d, parent_screen, host, flags, level);
    }
    CtlSetPendingId(0);
    return root;
}

tScreen* ScrOpen(std::uint32_t screen, Control* parent) {
    return ScrOpenEx(screen, 0, parent);
}

void ScrDestroy(int slot) {
    if (ScrRecord(slot) == nullptr) return;
    ScrFreeSlot(slot, true);
}

int ScrCloseCurrent() {
    // Remembered first, because destroying the screen sets the current slot to -1. The result is 1
    // for slot 0 as well as for -1.
    const int was = ScreenTable().current;
    if (ScrRecord(was) != nullptr)
        ScrDestroy(was);
    else
        CnvCloseWindow(-1);
    return was < 1 ? 1 : 0;
}

Control* ScrCurrentObject() {
    return ScrRoot(ScreenTable().current);
}

Control* ScrTopObject() {
    return ScrRoot(0);
}

void ScrRedraw(int slot) {
    tScreen* root = ScrRoot(slot);
    if (root == nullptr || !CtlShown(root)) return;
    CnvBeginDraw(slot);
    CtlPaintTree(root);
    CnvEndDraw();
}

void ScrInvalidateClipped(int slot, int left, int top, int right, int bottom) {
    const tScreen* root = ScrRoot(slot);
    if (root == nullptr) return;
    left = std::max(left, root->InnerLeft);
    top = std::max(top, root->InnerTop);
    right = std::min(right, root->InnerRight);
    bottom = std::min(bottom, root->InnerBottom);
    // Edges are inclusive, so a rectangle one unit wide still passes. With an inner right edge of
    // 319, a left of 330 leaves nothing to repaint.
    if (right < left || bottom < top) return;
    CnvInvalidate(slot, left, top, right, bottom);
}

namespace {

// Marks a block that holds a saved state.
constexpr std::uint32_t kScrStateMark = 0x53435253;

}  // namespace

// Writes six little-endian 32-bit values, 24 bytes in all. A slot of -1 is stored as 0xFFFFFFFF
// and read back signed. Objects are stored as handles, so the restore can look up whether they
// still exist.
void ScrSaveScreenState(std::uint8_t* block) {
    const ScreenTableState& t = ScreenTable();
    const CtlPointerState& g = CtlPointers();
    le::Put32(block, kScrStateMark);
    le::Put32(block + 4, static_cast<std::uint32_t>(t.current));
    le::Put32(block + 8, static_cast<std::uint32_t>(t.popup));
    le::Put32(block + 12, g.focus);
    le::Put32(block + 16, g.capture);
    le::Put32(block + 20, g.hover);
}

void ScrRestoreScreenState(const std::uint8_t* block) {
    if (le::Get32(block) != kScrStateMark) return;
    ScreenTableState& t = ScreenTable();
    CtlPointerState& g = CtlPointers();
    // Slots and objects closed meanwhile are none.
    const int current = le::GetS32(block + 4);
    const int popup = le::GetS32(block + 8);
    t.current = ScrRecord(current) != nullptr ? current : -1;
    t.popup = ScrRecord(popup) != nullptr ? popup : -1;
    g.focus = CtlFind(le::Get32(block + 12)) != nullptr ? le::Get32(block + 12) : 0;
    g.capture = CtlFind(le::Get32(block + 16)) != nullptr ? le::Get32(block + 16) : 0;
    g.hover = CtlFind(le::Get32(block + 20)) != nullptr ? le::Get32(block + 20) : 0;
}

void ScrResetForTest() {
    ScreenTableState& t = ScreenTable();
    for (int slot = kScreenSlots - 1; slot >= 0; --slot)
        ScrFreeSlot(slot, false);
    // ScrFreeSlot clears these only when it frees an occupied slot, so a number that names an
    // empty slot has to be reset here.
    t.current = -1;
    t.popup = -1;
}
