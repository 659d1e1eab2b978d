// Hover tips: armed by a control when the pointer enters it, shown by timer
// 998 after a delay (1000 ms at first, 300 ms while tips follow each other),
// hidden by timer 997 after 6000 ms; timer 996 ends the quick mode 6000 ms
// after the last tip went.
#include "interface/events/events.h"

#include <algorithm>

#include "platform/canvas/canvas.h"

namespace {

constexpr UINT_PTR kTipDelay = 998, kTipDisplay = 997, kTipCoolDown = 996;
constexpr int kTipShortDelayMs = 300, kTipLongDelayMs = 1000, kTipDisplayMs = 6000,
              kTipCoolDownMs = 6000;
constexpr int kTipFont = 15, kTipFill = 23, kTipText = 24, kTipOutline = 1;

CtlTipState& Tip() {
    static CtlTipState state;
    return state;
}

void TipProc(HWND, UINT, UINT_PTR id, DWORD) {
    CtlTipTimer(static_cast<int>(id));
}

// The running flags mirror the timers and let CtlTipCancel tell a pending or visible tip from an
// idle state, so timers should be started and killed through this pair of functions.
void TipStart(UINT_PTR id, int ms) {
    CnvSetTimerEx(0, ms, id, TipProc);
    CtlTipState& t = Tip();
    if (id == kTipDelay) t.running_998 = true;
    if (id == kTipDisplay) t.running_997 = true;
    if (id == kTipCoolDown) t.running_996 = true;
}

void TipKill(UINT_PTR id) {
    CnvKillTimerEx(0, id);
    CtlTipState& t = Tip();
    if (id == kTipDelay) t.running_998 = false;
    if (id == kTipDisplay) t.running_997 = false;
    if (id == kTipCoolDown) t.running_996 = false;
}

// Does nothing unless a tip is visible. The box is erased by invalidating its area, which needs
// the object to find the window.
void TipHide() {
    CtlTipState& t = Tip();
    if (t.shown != 2) return;
    t.shown = 1;
    if (const Control* o = CtlFind(t.object))
        CnvInvalidate(o->Window, t.left, t.top, t.right, t.bottom);
}

bool TipOnCurrentScreen(const Control* o) {
    const ScreenRecord* r = CtlScreenOf(o);
    return r != nullptr && r->Slot == ScreenTable().current;
}

void TipShow() {
    CtlTipState& t = Tip();
    const Control* o = CtlFind(t.object);
    if (o == nullptr || !TipOnCurrentScreen(o)) {
        CtlTipCancel();
        return;
    }
    const Control* root = CtlFind(CtlScreenOf(o)->Root);
    if (root == nullptr || o->TipText.empty()) return;
    // The first byte of TipText is its length. The count is capped by the bytes present: a length
    // of 10 in a 6-byte text gives 5.
    const char* text = o->TipText.data() + 1;
    const int n = std::min<int>(static_cast<unsigned char>(o->TipText[0]),
                                static_cast<int>(o->TipText.size()) - 1);
    CnvBeginDraw(o->Window);
    CnvSelectFont(kTipFont, 0, 0, 0);
    const int width = CnvTextWidth(text, n) + 12;
    const int height = CnvLineHeight() + 4;
    int left = t.x, top = t.y;
    // Too wide on the right, the box is moved to end 4 pixels inside the root. With Right = 639
    // and width = 60, left becomes 576 and the box ends at 635. The lower limit keeps a very wide
    // tip from starting left of the root.
    if (left + width - 1 > root->Right)
        left = std::max(root->Right - 4 - width + 1, root->Left + 2);
    // Too low, it goes above the object with two free rows between them, but not above the root's
    // top.
    if (top + height - 1 > root->Bottom) top = std::max(o->Top - height - 2, root->Top + 2);
    t.left = left;
    t.top = top;
    t.right = left + width - 1;
    t.bottom = top + height - 1;
    CnvClip(0, 0, 0, 0, 1);
    CnvFillBox(t.left, t.top, t.right + 1, t.bottom + 1, kTipFill);
    CnvSetPen(kTipOutline);
    CnvMoveTo(t.left, t.top);
    CnvLineTo(t.right, t.top);
    CnvLineTo(t.right, t.bottom);
    CnvLineTo(t.left, t.bottom);
    CnvLineTo(t.left, t.top);
    CnvSetTextColour(kTipText, 0);
    CnvTextOut(t.left, t.top, width, height, text, n, 2);
    CnvEndDraw();
    t.shown = 2;
}

void TipForget(const Control* object) {
    CtlTipState& t = Tip();
    if (t.object == object->Handle) CtlTipCancel();
}

}  // namespace

const CtlTipState& CtlTip() {
    return Tip();
}

void CtlTipArm(Control* object, int x, int y) {
    CtlTipState& t = Tip();
    // Arming the same object again must not restart the delay. The handle also stays after a tip
    // times out, so that tip does not return until a cancel or another object intervenes.
    if (object == nullptr || !TipOnCurrentScreen(object) || t.object == object->Handle) return;
    // Installed so that freeing the armed object cancels its tip.
    CtlOnFree = TipForget;
    t.object = object->Handle;
    t.x = x;
    t.y = y;
    TipHide();
    for (UINT_PTR id : {kTipDelay, kTipDisplay, kTipCoolDown})
        TipKill(id);
    // Killing the cool-down timer above leaves delay_mode as it was, so moving on to another
    // object soon after a tip keeps the short delay.
    TipStart(kTipDelay, t.delay_mode == 2 ? kTipLongDelayMs : kTipShortDelayMs);
}

void CtlTipCancel() {
    CtlTipState& t = Tip();
    // Only a pending or visible tip starts the cool-down; repeated cancels do not extend one
    // already running.
    if (t.running_998 || t.running_997) {
        TipKill(kTipDelay);
        TipKill(kTipDisplay);
        TipStart(kTipCoolDown, kTipCoolDownMs);
    }
    TipHide();
    t.object = 0;
    t.x = t.y = 0;
}

void CtlTipTimer(int id) {
    const auto which = static_cast<UINT_PTR>(id);
    // Window timers repeat until killed, so this makes each one fire once.
    TipKill(which);
    CtlTipState& t = Tip();
    if (which == kTipDelay) {
        TipHide();
        TipShow();
        // TipShow can give up, for instance on an empty text; then neither quick mode nor the
        // display timer starts.
        if (t.shown == 2) {
            t.delay_mode = 1;
            TipStart(kTipDisplay, kTipDisplayMs);
        }
    } else if (which == kTipDisplay) {
        if (t.shown == 2) {
            TipHide();
            TipStart(kTipCoolDown, kTipCoolDownMs);
        }
    } else if (which == kTipCoolDown) {
        t.delay_mode = 2;
    }
}

void CtlTipResetForTest() {
    for (UINT_PTR id : {kTipDelay, kTipDisplay, kTipCoolDown})
        TipKill(id);
    Tip() = CtlTipState{};
}
