// The caret (the text cursor of the window with the focus) and the mouse
// cursor.
//
// There is one caret per process, owned by one window. It is drawn by the
// display over the window's picture (inverted pixels, blinking on X11),
// never into the window's surface, so painting never has to hide it. A new
// caret is hidden; ShowCaret and HideCaret count, and it shows when every
// HideCaret has been matched (and after its creation's one hide).
//
// Cursors are shapes the display shows over a window: the system's
// (LoadCursor(0, IDC_...)) and program cursors registered by name. The
// current cursor is per process; DefWindowProc's WM_SETCURSOR sets the
// class cursor of the window under the pointer when it has one.
#pragma once

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"

#include <cstdint>

using LPCSTR = const char*;

inline LPCSTR MAKEINTRESOURCE(int id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id & 0xFFFF));
}
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCSTR IDC_CROSS = MAKEINTRESOURCE(32515);
inline const LPCSTR IDC_UPARROW = MAKEINTRESOURCE(32516);
inline const LPCSTR IDC_SIZENWSE = MAKEINTRESOURCE(32642);
inline const LPCSTR IDC_SIZENESW = MAKEINTRESOURCE(32643);
inline const LPCSTR IDC_SIZEWE = MAKEINTRESOURCE(32644);
inline const LPCSTR IDC_SIZENS = MAKEINTRESOURCE(32645);
inline const LPCSTR IDC_SIZEALL = MAKEINTRESOURCE(32646);
inline const LPCSTR IDC_NO = MAKEINTRESOURCE(32648);
inline const LPCSTR IDC_HAND = MAKEINTRESOURCE(32649);
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const LPCSTR IDI_HAND = MAKEINTRESOURCE(32513);
inline const LPCSTR IDI_QUESTION = MAKEINTRESOURCE(32514);
inline const LPCSTR IDI_EXCLAMATION = MAKEINTRESOURCE(32515);
inline const LPCSTR IDI_ASTERISK = MAKEINTRESOURCE(32516);

// A caret of width x height pixels (0: one pixel) for the window; `bitmap`
// is accepted and its shape not used (the caret is a solid block). Replaces
// any other caret. FALSE with ERROR_INVALID_WINDOW_HANDLE for a bad window.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
// Destroys the caret of this process.
BOOL DestroyCaret();
// hwnd must be the caret's window (0: any). FALSE when there is no caret.
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);  // client coordinates of the caret's window
BOOL GetCaretPos(POINT* point);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT milliseconds);

// A system cursor (instance 0, an IDC_ id) or a program cursor registered
// under its name; 0 with ERROR_RESOURCE_NAME_NOT_FOUND otherwise.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
// The application icon for any request (icons are not shown here).
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
// Makes `cursor` current (0: none); returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

namespace host {

struct CaretState {
    HWND hwnd = 0;  // 0: no caret
    int width = 0;
    int height = 0;
    POINT pos{0, 0};
    bool shown = false;  // every hide matched
};
CaretState CurrentCaret();
// For DestroyWindow: the window's caret goes with it.
void DestroyCaretOf(HWND hwnd);
// Registers a program cursor: `name` loads as the system cursor `shape`.
void RegisterCursorResource(const char* name, LPCSTR shape);
// The system cursor id a cursor handle shows (32512 for the arrow).
int CursorShape(HCURSOR cursor);
// DefWindowProc's WM_SETCURSOR: sets the window's class cursor; false when
// the class has none.
bool SetClassCursor(HWND hwnd);

}  // namespace host
