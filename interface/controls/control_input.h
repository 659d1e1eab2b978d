// What the event router left for the control slots it calls: the last key
// and the key states, the pointer, the user message and the shortcut being
// offered. A seam between the controls and the router's globals.
#pragma once

#include <cstdint>

struct Control;

// What the router leaves for the slots it calls.
struct CtlInputState {
    int key = 0;          // the last key code
    int shift_state = 0;  // 2 held, 1 released
    int space_state = 0;
    int pointer_x = 0;  // window coordinates of the last pointer message
    int pointer_y = 0;
    std::uint32_t message = 0;  // the message offered to receivers
    std::uint32_t param_a = 0;
    std::uint32_t param_b = 0;
    int shortcut = 0;  // the Alt+key character offered, upper-cased
};
CtlInputState& CtlInput();

int CtlInputKey();
int CtlInputShiftState();
int CtlInputSpaceState();
int CtlInputPointerX();
int CtlInputPointerY();
// The navigation code of the last key.
int CtlInputNav();
// The message being offered to receivers and its two parameters.
std::uint32_t CtlInputMessage();
std::uint32_t CtlInputParamA();
std::uint32_t CtlInputParamB();
// 2 when the caption's mnemonic is the shortcut being offered, else 1.
int CtlInputMatchShortcut(const char* caption);
// Arms the hover tip of an object at (x, y); cancels it.
void CtlInputTipArm(Control* object, int x, int y);
void CtlInputTipCancel();
