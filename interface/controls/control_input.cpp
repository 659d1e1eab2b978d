#include "interface/controls/control_input.h"

#include "interface/controls/control_common.h"

CtlInputState& CtlInput() {
    static CtlInputState state;
    return state;
}

int CtlInputKey() {
    return CtlInput().key;
}
int CtlInputShiftState() {
    return CtlInput().shift_state;
}
int CtlInputSpaceState() {
    return CtlInput().space_state;
}
int CtlInputPointerX() {
    return CtlInput().pointer_x;
}
int CtlInputPointerY() {
    return CtlInput().pointer_y;
}
int CtlInputNav() {
    return CtlNavCode(CtlInputKey(), CtlInputShiftState(), CtlInputSpaceState());
}
std::uint32_t CtlInputMessage() {
    return CtlInput().message;
}
std::uint32_t CtlInputParamA() {
    return CtlInput().param_a;
}
std::uint32_t CtlInputParamB() {
    return CtlInput().param_b;
}

int CtlInputMatchShortcut(const char* caption) {
    // Byte 1 is the 1-based position of the mnemonic among the characters
    // behind it; byte 0 counts them (plus one).
    const int n = static_cast<unsigned char>(caption[0]) - 1;
    const int at = static_cast<unsigned char>(caption[1]);
    if (at < 1 || at > n) return 1;
    int c = static_cast<unsigned char>(caption[1 + at]);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c == CtlInput().shortcut ? 2 : 1;
}

void CtlInputTipArm(Control*, int, int) {}
void CtlInputTipCancel() {}
