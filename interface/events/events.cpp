/*
 * Routes window messages, by canvas slot, to controls of the screen in that slot. The pointer
 * state from CtlPointers carries capture, hover and focus as handles between messages, and the
 * screen table says which screen is current and whether a popup is open. A button event first
 * looks for a captured object and only without one hit-tests the control tree, so the order of
 * capture, popup closing and slot call matters throughout. Slot results come back as numbers that
 * decide whether the capture is released and which action is run. ScrInstallWindowHandlers
 * connects these functions to the window procedure.
 */
#include "interface/events/events.h"

#include <array>

#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/input/event_records.h"
#include "platform/text_windows/text_windows.h"
#include "platform/window/main_window.h"

namespace {

struct EventsState {
    // Code of the last Alt+key that the menu bar did not take. It stays set after the offer ends,
    // so it means something only while ScrOfferShortcut runs.
    int shortcut_char = 0;  // ShortcutChar
    ScrPopupOpener popup_opener = nullptr;
};

EventsState& Events() {
    static EventsState state;
    return state;
}

constexpr int kNoSlot = -1;
// Indexed by the mouse event number. The kNoSlot entries (0, 3 and 5) make ScrOnMouseButton return
// early when nothing is captured, so a release without a capture reaches no control.
constexpr std::array<int, 8> kFreeSlot{kNoSlot,    kJmpLeftDown, kJmpLeftDouble, kNoSlot,
                                       kJmpEvent4, kNoSlot,      kJmpRightDown,  kJmpRightDouble};
// Same index as kFreeSlot, but with no gaps: a captured object can be offered all eight events,
// releases included.
constexpr std::array<int, 8> kCapturedSlot{kJmpLeftUpCap,    kJmpLeftDownCap,   kJmpLeftDoubleCap,
                                           kJmpEvent3Cap,    kJmpEvent4Cap,     kJmpRightUpCap,
                                           kJmpRightDownCap, kJmpRightDoubleCap};
constexpr int kEventLeftDown = 1;
constexpr int kEventRightUp = 5;

// The handle and the window's own capture are set as a pair. Changing one alone would send pointer
// messages to a window whose object is no longer the one looked up.
void EvtTakeCapture(Control* o) {
    CtlPointers().capture = o->Handle;
    CnvCapture(o->Window);
}

void EvtReleaseCapture() {
    CtlPointers().capture = 0;
    CnvReleaseCapture();
}

// The result 2 is the one that means the point is inside.
bool EvtContains(const Control* o, int x, int y) {
    return CtlPointOutside(o, x, y) == 2;
}

bool EvtHittable(const Control* o) {
    return CtlShown(o) && CtlEnabled(o) && !(o->Flags & kCtlFlagNoHit);
}

// A right release opens the popup menu of the nearest object that has one.
void EvtOpenPopup(int slot) {
    ScrPopupOpener open = Events().popup_opener;
    if (open == nullptr) return;
    // Walks outward from the hit object, so a control without a menu falls back to its
    // container's. With a menu on a container, the popup opens in that container; with one on a
    // plain control, it opens in the control's parent.
    for (Control* o = ScrHitTest(slot); o != nullptr; o = o->Parent) {
        if (o->PopupMenu == 0) continue;
        tScreen* container = CtlAsContainer(o);
        open(o->PopupMenu, container != nullptr ? container : o->Parent, 2);
        return;
    }
}

// A window's root is its client area: it takes the new size itself, its
// client rectangles with it, and its children follow by their own moves.
void EvtResizeRoot(tScreen* root, int dx, int dy) {
    // Left and Top stay fixed, so a change in size moves only the far edges. A client area going
    // from 640 to 700 wide arrives as dx = 60 and adds 60 to the widths and the right edges.
    root->Width += dx;
    root->Height += dy;
    root->CurWidth += dx;
    root->CurHeight += dy;
    root->Right += dx;
    root->Bottom += dy;
    root->OuterRight += dx;
    root->InnerRight += dx;
    root->OuterBottom += dy;
    root->InnerBottom += dy;
    CtlCallSlotRaw(root, kJmpMoved);
    for (Control* child = root->Child; child != nullptr; child = child->Next)
        if (child->OnMove != nullptr) CtlShiftTree(child, dx, dy);
}

}  // namespace

// ---- Activation, paint, close, move, busy ----

int ScrActivate(int slot, int active) {
    // Returns 1 when the change is refused. Deactivating closes a popup other than this slot's
    // own, then clears the current screen, capture and focus. Activating first deactivates the old
    // screen through a recursive call. A slot without a record is accepted with nothing changed.
    ScreenRecord* r = ScrRecord(slot);
    if (r == nullptr) return 2;
    ScreenTableState& t = ScreenTable();
    if (active == 0) {
        if (t.popup != slot) ScrClosePopup(slot);
        if (t.current != slot) return 2;
        // A modal screen takes activation back and stays in t.current, which is how the nested
        // call below learns of the refusal.
        if (r->Style & kScrStyleModal) {
            CnvActivate(slot);
            return 1;
        }
        t.current = -1;
        CtlPointers().capture = 0;
        CtlSetFocus(nullptr);
        CnvReleaseCapture();
        return 2;
    }
    if (t.current == slot) return 2;
    if (r->Kind == 2 || r->Kind == 6) return 1;
    if (t.current >= 0) {
        ScrActivate(t.current, 0);
        // Tests t.current, not the nested result: an old screen that gave way has set it to -1,
        // and one still there blocks the new screen.
        if (t.current >= 0) return 1;
    }
    t.current = slot;
    CnvSetActiveScreen(slot);
    if (tScreen* root = ScrRoot(slot)) CtlSetFocus(CtlFind(root->FocusChild));
    return 2;
}

bool ScrHoldsWindow(int slot) {
    const ScreenRecord* r = ScrRecord(slot);
    return r != nullptr && ScrRoot(slot) != nullptr && r->Kind != 2;
}

void ScrOnPaint(int slot, int) {
    ScreenRecord* r = ScrRecord(slot);
    tScreen* root = ScrRoot(slot);
    // Past this test both r and root are known to be non-null, so the code below uses them
    // unchecked.
    if (!ScrHoldsWindow(slot)) {
        // The console draws itself in its window while no screen holds it.
        if (r == nullptr && slot == ConWindowSlot()) {
            ConRepaint();
            return;
        }
        CnvBeginDraw(slot);
        CnvEndDraw();
        return;
    }
    CtlPointerState& g = CtlPointers();
    // The update rectangle is shared state for the duration of the paint. It must be read before
    // drawing begins and is zeroed at the end, so later code does not see a stale area.
    CnvUpdateRect(slot, &g.update_left, &g.update_top, &g.update_right, &g.update_bottom);
    if (r->PaintMode == 2) {
        const int bitmap = CnvBeginBuffered(slot);
        CtlPaintTree(root);
        CnvEndBuffered(bitmap);
    } else {
        CnvBeginDraw(slot);
        CtlPaintTree(root);
        CnvEndDraw();
    }
    g.update_left = g.update_top = g.update_right = g.update_bottom = 0;
}

// A close action found in the root's action string replaces the default: it runs, the screen is
// not destroyed here, and 1 keeps the window. With no action, or none for closing, the screen is
// destroyed and 0 is returned.
int ScrOnClose(int slot) {
    tScreen* root = ScrRoot(slot);
    if (root == nullptr) return 0;
    CnvSetCursor(2);
    if (root->Action != 0) {
        const std::uint32_t at =
            ActionFind(static_cast<std::uint32_t>(root->Action), root->Level, kWhenClose);
        if (at > 0) {
            WndActionStep(static_cast<int>(at), root->Level);
            return 1;
        }
    }
    ScrDestroy(slot);
    return 0;
}

// Serves moves and resizes alike. The popup is closed and the origin refreshed in both cases; a
// pure move ends at the zero-difference test, before any layout work.
void ScrOnMove(int slot) {
    ScreenRecord* r = ScrRecord(slot);
    if (r == nullptr) return;
    ScrClosePopup(slot);
    // The client point (0, 0) is converted in place, so both fields must be zeroed first or the
    // old origin would be added in.
    r->OriginX = r->OriginY = 0;
    CnvClientToScreen(slot, &r->OriginX, &r->OriginY);
    int width = 0, height = 0;
    if (CnvClientSize(slot, &width, &height) == 0) return;
    const int dx = width - r->ClientWidth;
    const int dy = height - r->ClientHeight;
    if (dx == 0 && dy == 0) return;
    // The window grows by the same amount as its client area, which keeps the difference between
    // the two sizes constant.
    r->WindowWidth += dx;
    r->WindowHeight += dy;
    r->ClientWidth = width;
    r->ClientHeight = height;
    if (tScreen* root = ScrRoot(slot)) {
        EvtResizeRoot(root, dx, dy);
        CnvInvalidate(slot, root->Left, root->Top, root->Right, root->Bottom);
    }
}

int ScrBusyCheck(int slot) {
    const ScreenRecord* r = ScrRecord(slot);
    if (r == nullptr || r->ModalChild == nullptr) return 1;
    CnvBeep();
    return 2;
}

// ---- Keys ----

int ScrShortcutChar() {
    return Events().shortcut_char;
}

// Example: the bytes 1, 'o', 'k' select 'o', which is folded to 'O' and matches a shortcut
// character of 'O'. Only a to z are folded, and only on the caption side. A position of 0 or past
// the end gives 1.
int CtlMatchShortcut(std::span<const std::uint8_t> caption) {
    if (caption.empty()) return 1;
    const std::size_t at = caption[0];
    if (at == 0 || at >= caption.size()) return 1;
    int c = caption[at];
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c == Events().shortcut_char ? 2 : 1;
}

// Depth-first in sibling order, stopping at the first control whose slot returns 1 or more. A
// hidden or disabled container is skipped before the recursion, so its contents are not offered
// the key either.
int ScrOfferShortcut(tScreen* container) {
    if (container == nullptr) return -1;
    const ScreenRecord* screen = CtlScreenOf(container);
    if (screen == nullptr || CtlFind(screen->Root) == nullptr) return -1;
    for (Control* c = container->Child; c != nullptr; c = c->Next) {
        if (!CtlShown(c) || !CtlEnabled(c)) continue;
        if (tScreen* inside = CtlAsContainer(c)) {
            if (ScrOfferShortcut(inside) == 0) return 0;
        } else if (CtlHasSlot(c, kJmpShortcut)) {
            if (CtlCallSlot(c, kJmpShortcut) >= 1) return 0;
        }
    }
    return -1;
}

void ScrOnKey(int slot) {
    if (slot < 0) return;
    if (WndKeyState.alt == 2) {
        ScreenRecord* r = ScrRecord(slot);
        if (r == nullptr) return;
        if (Control* bar = CtlFind(r->MenuBar); bar != nullptr && CtlHasSlot(bar, kJmpShortcut)) {
            // The menu bar goes first, and here 0 means taken, the reverse of the controls' slots.
            // The shortcut character is stored only afterwards, so during this call it still holds
            // the earlier key.
            if (CtlCallSlot(bar, kJmpShortcut) == 0) return;
        }
        Events().shortcut_char = WndKeyEvent.code;
        ScrOfferShortcut(ScrRoot(slot));
        return;
    }
    // Reached only without Alt; an Alt+key that nobody takes is dropped and does not reach the
    // focus object.
    CtlCallSlot(CtlFocusObject(), kJmpKey);
}

void ScrOnHelpKey() {
    Control* focus = CtlFocusObject();
    if (focus == nullptr || focus->OnHelp == nullptr) return;
    // Read first, so that nothing is taken from the object once OnHelp has run.
    const int level = focus->Level;
    CtlRunAction(focus->OnHelp(focus), level);
}

void ScrOnKeyMenu() {
    const ScreenRecord* r = ScrRecord(ScreenTable().current);
    if (r != nullptr) CtlCallSlot(CtlFind(r->MenuBar), kJmpAppMessage);
}

// ---- The pointer ----

Control* CtlHitTest(tScreen* c) {
    if (c == nullptr || !EvtHittable(c)) return nullptr;
    const int x = WndPointerEvent.x, y = WndPointerEvent.y;
    if (!EvtContains(c, x, y)) return nullptr;
    // The band belongs to the container itself. With Left = 10 and a width of 2, x = 10 and 11 are
    // in the band and 12 is not.
    const int b = c->BorderWidth;
    if (b > 0 && (x < c->Left + b || x > c->Right - b || y < c->Top + b || y > c->Bottom - b))
        return c;
    // Scroll bars are tested before the children, so a child reaching under a bar cannot take its
    // clicks.
    for (std::uint32_t bar : {c->VScroll, c->HScroll}) {
        Control* o = CtlFind(bar);
        if (o != nullptr && CtlShown(o) && CtlEnabled(o) && EvtContains(o, x, y)) return o;
    }
    // The first match in sibling order wins. A container that is missed returns null and the
    // search goes on; if no child matches, the container itself is the answer.
    for (Control* child = c->Child; child != nullptr; child = child->Next) {
        if (tScreen* inside = CtlAsContainer(child)) {
            if (Control* found = CtlHitTest(inside)) return found;
        } else if (EvtHittable(child) && EvtContains(child, x, y)) {
            return child;
        }
    }
    return c;
}

Control* ScrHitTest(int slot) {
    return CtlHitTest(ScrRoot(slot));
}

void ScrOnMouseMove(int slot) {
    CtlPointerState& g = CtlPointers();
    if (Control* captured = CtlFind(g.capture)) {
        const std::uint32_t handle = captured->Handle;
        // The slot may have moved the capture to another object, so it is released only if it
        // still belongs to this one.
        if (CtlCallSlot(captured, kJmpCapturedMove) != 0 && g.capture == handle)
            EvtReleaseCapture();
        return;
    }
    Control* o = ScrHitTest(slot);
    if (o == nullptr) {
        g.hover = 0;
        CnvSetCursor(1);
        return;
    }
    CnvSetCursor(o->CursorKind);
    g.hover = o->Handle;
    // A result of 0 from the enter slot asks for the capture. The object is looked up again
    // through the hover handle because the call may have destroyed it.
    if (CtlHasSlot(o, kJmpEnter) && CtlCallSlotRaw(o, kJmpEnter) == 0) {
        if (Control* still = CtlFind(g.hover)) EvtTakeCapture(still);
    }
}

void ScrOnMouseButton(int slot, int event) {
    if (ScrRecord(slot) == nullptr || event < 0 || event > 7) return;
    // Runs before the capture is read, so a capture taken by the opener is already the one that
    // handles this release.
    if (event == kEventRightUp) EvtOpenPopup(slot);
    CtlPointerState& g = CtlPointers();
    if (Control* captured = CtlFind(g.capture)) {
        if (event == kEventLeftDown) ScrClosePopup(slot);
        const int s = kCapturedSlot[static_cast<std::size_t>(event)];
        const std::uint32_t handle = captured->Handle;
        // Handle and level are copied before the slot call, since the object may be gone when they
        // are needed.
        const int level = captured->Level;
        // A captured object without this slot counts as 0, which keeps the capture.
        const int result = CtlHasSlot(captured, s) ? CtlCallSlotRaw(captured, s) : 0;
        if (result != 0 && g.capture == handle) EvtReleaseCapture();
        if (result == kCtlReleaseAndStop) return;
        // A left press moves the focus only if the object kept its capture through the call.
        if (event == kEventLeftDown && g.capture == handle) {
            Control* still = CtlFind(handle);
            if (still != nullptr && g.focus != handle) CtlSetFocus(still);
        }
        CtlRunAction(result, level);
        return;
    }
    const int s = kFreeSlot[static_cast<std::size_t>(event)];
    if (s == kNoSlot) return;
    Control* o = ScrHitTest(slot);
    if (o == nullptr || !CtlHasSlot(o, s)) {
        ScrClosePopup(slot);
        return;
    }
    const std::uint32_t handle = o->Handle;
    const int level = o->Level;
    // The capture is set before the slot runs, so a slot returning 0 keeps it and receives the
    // following moves and the release. A nonzero result gives it back below.
    EvtTakeCapture(o);
    if (event == kEventLeftDown) ScrClosePopup(slot);
    Control* still = CtlFind(handle);
    if (still == nullptr) return;
    const int result = CtlCallSlotRaw(still, s);
    if (result != 0 && g.capture == handle) EvtReleaseCapture();
    CtlRunAction(result, level);
}

// ---- Timer and messages ----

void ScrOnTimer(int slot) {
    // Ticks for a screen that is not current are ignored; the others go to the captured object,
    // not the focus.
    if (slot != ScreenTable().current) return;
    CtlCallSlot(CtlCaptureObject(), kJmpTimer);
}

void ScrOnUserMessage(int slot) {
    const ScreenRecord* r = ScrRecord(slot);
    if (r != nullptr) CtlCallSlot(CtlFind(r->UserMessageObject), kJmpUserMessage);
}

int ScrOnAppMessage() {
    tScreen* root = ScrRoot(0);
    if (root == nullptr) return -1;
    for (Control* c = root->Child; c != nullptr; c = c->Next) {
        if (c->Type != kCtlTypeReceiver || !CtlHasSlot(c, kJmpAppMessage)) continue;
        const int level = c->Level;
        const int result = CtlCallSlotRaw(c, kJmpAppMessage);
        // A negative result passes the message on to the next receiver; 0 or more ends the search,
        // and the result is run as an action.
        if (result < 0) continue;
        CtlRunAction(result, level);
        return 0;
    }
    return -1;
}

void ScrClosePopup(int slot) {
    ScreenTableState& t = ScreenTable();
    if (t.popup <= 0 || t.popup == slot) return;
    const int popup = t.popup;
    // Cleared before the destroy, so a nested call made while the popup goes down finds none open
    // and does not destroy it twice.
    t.popup = -1;
    ScrDestroy(popup);
}

void ScrSetPopupOpener(ScrPopupOpener opener) {
    Events().popup_opener = opener;
}

void ScrInstallWindowHandlers() {
    WndCalls.ScrActivate = ScrActivate;
    WndCalls.ScrOnPaint = ScrOnPaint;
    WndCalls.ScrOnClose = ScrOnClose;
    WndCalls.ScrOnMove = ScrOnMove;
    WndCalls.ScrBusyCheck = ScrBusyCheck;
    WndCalls.ScrOnKey = ScrOnKey;
    WndCalls.ScrOnHelpKey = ScrOnHelpKey;
    WndCalls.ScrOnKeyMenu = ScrOnKeyMenu;
    WndCalls.ScrOnTimer = ScrOnTimer;
    WndCalls.ScrOnMouseMove = ScrOnMouseMove;
    WndCalls.ScrOnMouseButton = ScrOnMouseButton;
    WndCalls.ScrOnUserMessage = ScrOnUserMessage;
    WndCalls.ScrOnAppMessage = ScrOnAppMessage;
}

// The popup opener is dropped too, so a test that needs menus must install it again. The screen
// table and pointer state are left alone.
void ScrEventsResetForTest() {
    Events() = EventsState{};
    CtlTipResetForTest();
}
