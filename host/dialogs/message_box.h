// Message boxes. On a display a box is a modal dialog (dialogs.h) captioned
// with its caption: its text above its buttons, the default one focused,
// answered by the pointer or the keyboard (Enter, Space, Tab, a button's
// letter; Escape and closing answer Cancel, or OK in a box of OK alone, and
// do nothing in a box without either). Headless, a box is written to
// standard error and answered with its default button. A test can script
// the answers (then nothing is shown) and read back the boxes shown.
#pragma once

#include <string>
#include <vector>

#include "host/base/win_types.h"
#include "host/dialogs/dialogs.h"  // IDOK, ..., the answers

// Button sets (low 4 bits of the type), default button, icons.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x0000;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_TASKMODAL = 0x2000;

// Shows a box, owned by the owner's top-level window: the next scripted
// answer, else the user's, else (headless, or when no dialog can be made)
// the default button of `type` (MB_DEFBUTTONn; the first button when the box
// has no n-th), logged as "MessageBox [caption] text -> answer" on standard
// error. Thread-safe.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
inline int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    return MessageBox(owner, text, caption, type);
}

struct ShownMessageBox {
    std::string caption;
    std::string text;
    UINT type;
    int answer;
};

// Test hooks: queue answers for the next boxes (consumed in order), and take
// the record of the boxes shown since the last call.
void ScriptMessageBoxAnswers(const std::vector<int>& answers);
std::vector<ShownMessageBox> TakeShownMessageBoxes();
