// Small modal dialogs built from a dialog template of the host's own: a
// caption and a list of controls (entry fields, static texts, push
// buttons) placed in dialog units (a quarter of the system font's average
// character width across, an eighth of its height down).
//
// DialogBoxIndirectParam makes the dialog window and its controls, sends
// WM_INITDIALOG to the dialog procedure, disables the owner, and runs the
// message loop until EndDialog. It is operated by keyboard: Tab and
// Shift+Tab move between the controls that take the focus, Enter presses
// the focused button or else the default one (IDOK), Space the focused
// button, a button's '&' letter that button (with Alt, or alone while no
// entry field has the focus), Escape and closing the window press Cancel
// (WM_COMMAND IDCANCEL to the procedure); an entry field edits its text
// with characters, Backspace, Delete, Left, Right, Home and End; the mouse
// presses buttons. WM_INITDIALOG answers TRUE to focus the first control
// that takes the focus, FALSE when the procedure set the focus itself.
//
// Headless (display.h), each dialog is written to standard error and
// answered by script: the next scripted answer types its text into the
// field with the focus and presses its key; without a script the default
// button is pressed. Either way it goes through the keyboard path above.
//
// A test that runs a program as a child process scripts it through a file
// named by the environment variable PELINAR_DIALOG_ANSWERS, read when a
// dialog finds the in-process script empty: one answer per line, taken in
// order, "ok <text>" (typed, then Enter) or "cancel <text>" (then Escape);
// a line of any other form presses Cancel. The file may grow while the
// program runs; once its lines are used up, the default button is pressed.
#pragma once

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"

#include <cstdint>
#include <string>
#include <vector>

using INT_PTR = std::intptr_t;
using LPCSTR = const char*;
using DLGPROC = INT_PTR (*)(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Control styles the template uses.
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr WORD BN_CLICKED = 0;

// The ids of the buttons that answer a dialog or a message box
// (message_box.h).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace host {

struct DialogControl {
    enum class Kind { kEdit, kStatic, kButton };
    Kind kind;
    int id;
    int x, y, cx, cy;  // dialog units
    std::string text;
    DWORD style;  // WS_TABSTOP, WS_GROUP, ES_AUTOHSCROLL, BS_DEFPUSHBUTTON
};

struct DialogTemplate {
    std::string caption;
    DWORD style = 0;
    // Dialog units. The dialog is centred on its owner (or the work area)
    // and kept wholly on the work area; a larger one sits at its top-left.
    int x = 0, y = 0, cx = 0, cy = 0;
    std::vector<DialogControl> controls;
};

// A scripted answer: `text` typed into the focused field, then `key`
// (VK_RETURN: the default button; VK_ESCAPE: Cancel).
struct DialogAnswer {
    std::string text;
    UINT key = 0x0D;
};
void ScriptDialogAnswers(const std::vector<DialogAnswer>& answers);

struct ShownDialog {
    std::string caption;
    std::vector<std::string> texts;  // every control's text when it ended
    INT_PTR result;
};
std::vector<ShownDialog> TakeShownDialogs();

// The pixels of 4 dialog units across and 8 down.
SIZE DialogBaseUnits();

}  // namespace host

// Runs the dialog; the value given to EndDialog, or -1 when it cannot be
// made (a bad template or procedure).
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const host::DialogTemplate* dialog, HWND owner,
                               DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
// Copies at most size - 1 characters and a NUL; the length copied.
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
