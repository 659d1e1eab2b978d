// The keyboard focus: one object at a time, asked through its slot 15, and
// remembered as the focus child of its containers.
#include "interface/screens/control.h"

// Looks at header words only; slot 15 is not asked, so an elected object can still refuse in
// CtlSetFocus.
bool CtlMayHoldFocus(const Control* o) {
    return o->Focusable == 2 && CtlShown(o) && CtlEnabled(o);
}

namespace {

void LoseFocus(Control* old) {
    // The state test stops the lost slot from running twice for one loss.
    if (old == nullptr || old->FocusState != kCtlFocused) return;
    old->FocusState = kCtlUnfocused;
    CtlCallSlotRaw(old, kJmpFocusLost);
}

// The object becomes the focus child of each ancestor in its window.
void RecordFocusChild(Control* o) {
    // Unlike the election in CtlAttach, this overwrites whatever was stored, without comparing
    // TabOrder.
    if (o->Focusable != 2 || o->Type == 0) return;
    for (tScreen* p = o->Parent; p != nullptr && p->Window == o->Window; p = p->Parent)
        p->FocusChild = o->Handle;
}

}  // namespace

void CtlTellFocusOfAction() {
    Control* old = CtlFind(CtlPointers().focus);
    if (old == nullptr) return;
    // Command carries the request just for this call, so the old value is kept to be put back.
    const std::int32_t command = old->Command;
    old->Command = 2;
    CtlCallSlot(old, kJmpUserMessage);
    // The slot's action may have freed it.
    if (Control* still = CtlFind(CtlPointers().focus); still == old) old->Command = command;
}

int CtlSetFocus(Control* object) {
    CtlPointerState& g = CtlPointers();
    Control* old = CtlFind(g.focus);
    if (object != nullptr && object == old) return -1;
    if (object == nullptr) {
        g.focus = 0;
        LoseFocus(old);
        return 0;
    }
    const bool accepted = object->ControlJump != nullptr && CtlEnabled(object) &&
                          CtlShown(object) && CtlHasSlot(object, kJmpFocusQuery) &&
                          CtlCallSlotRaw(object, kJmpFocusQuery) != -1;
    if (!accepted) {
        CtlTellFocusOfAction();
        return -1;
    }
    object->FocusState = kCtlFocused;
    // The focus reads as empty while the old object's lost slot runs, and names the new one before
    // its gained slot runs.
    g.focus = 0;
    LoseFocus(old);
    RecordFocusChild(object);
    g.focus = object->Handle;
    CtlCallSlotRaw(object, kJmpFocusGained);
    return 0;
}

// Reverses the order of CtlSetFocus: the gained slot runs first, then the lost slot, and the
// global is changed only after both. Focus children are not recorded here.
void ScrSetFocusObject(Control* object) {
    CtlPointerState& g = CtlPointers();
    Control* old = CtlFind(g.focus);
    if (object == old) return;
    if (object != nullptr) {
        object->FocusState = kCtlFocused;
        CtlCallSlotRaw(object, kJmpFocusGained);
    }
    if (old != nullptr && old->FocusState == kCtlFocused) {
        old->FocusState = kCtlUnfocused;
        CtlCallSlotRaw(old, kJmpFocusLost);
    }
    g.focus = object != nullptr ? object->Handle : 0;
}
