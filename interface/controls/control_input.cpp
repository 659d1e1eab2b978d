/*
 * Gives control slots the current contents of the window procedure's event records. Nothing is
 * copied or kept here, so a value holds only until those records change. CtlInputNav combines the
 * key, Shift and Space states through CtlNavCode, and the tip functions pass straight on to the
 * event router.
 */
#include "interface/controls/control_input.h"

#include "interface/controls/control_common.h"
#include "interface/events/events.h"
#include "platform/input/event_records.h"

int CtlInputKey() {
    return WndKeyEvent.code;
}
int CtlInputShiftState() {
    return WndKeyState.shift;
}
int CtlInputSpaceState() {
    return WndKeyState.space;
}
int CtlInputPointerX() {
    return WndPointerEvent.x;
}
int CtlInputPointerY() {
    return WndPointerEvent.y;
}
int CtlInputNav() {
    return CtlNavCode(CtlInputKey(), CtlInputShiftState(), CtlInputSpaceState());
}
std::uint32_t CtlInputMessage() {
    return WndLastMessage[0];
}
std::uint32_t CtlInputParamA() {
    return WndLastMessage[1];
}
std::uint32_t CtlInputParamB() {
    return WndLastMessage[2];
}

int CtlInputMatchShortcut(const std::string& caption) {
    // The router reads the caption from its mnemonic byte, behind the length.
    if (caption.size() < 2) return 1;
    // A caption record of 6 bytes is passed on as 5.
    return CtlMatchShortcut(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(caption.data()) + 1, caption.size() - 1));
}

void CtlInputTipArm(Control* object, int x, int y) {
    CtlTipArm(object, x, y);
}
void CtlInputTipCancel() {
    CtlTipCancel();
}
