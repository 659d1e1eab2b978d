// What the event router left for the control slots it calls: the last key
// and the key states, the pointer, the application message and the
// shortcut being offered (the window procedure's event records), and the
// hover tip.
#pragma once

#include <cstdint>
#include <string>

struct Control;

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
// 2 when the caption's mnemonic is the shortcut being offered, else 1; the
// caption is a text record (length byte, mnemonic position, characters).
int CtlInputMatchShortcut(const std::string& caption);
// Arms the hover tip of an object at (x, y); cancels it.
void CtlInputTipArm(Control* object, int x, int y);
void CtlInputTipCancel();
