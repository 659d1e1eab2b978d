// The canvas's caret, mouse cursors, message boxes and beep.
#include "host/dialogs/message_box.h"
#include "host/display/caret.h"
#include "host/display/system_metrics.h"
#include "platform/canvas/canvas_state.h"

#include <mutex>

using cnv::DrawState;
using cnv::Guard;
using cnv::Lock;
using cnv::State;

namespace {

// The caret's size by mode 2, 3, 4 (width x height).
constexpr struct { int width, height; } kCaretShapes[] = {{12, 1}, {12, 8}, {1, 12}};

// The cursor of a cursor number: a system cursor or one of the program's.
HCURSOR LoadCursorNumber(int n, HINSTANCE instance) {
    static const LPCSTR kSystem[] = {IDC_WAIT,   IDC_ARROW,    IDC_IBEAM,    IDC_SIZENS,
                                     IDC_SIZEWE, IDC_SIZENWSE, IDC_SIZENESW, IDC_CROSS};  // 2..9
    // The program's own cursors (10..14) and the shapes they show.
    static const struct {
        const char* name;
        LPCSTR shape;
    } kProgram[] = {{"IDC_SplitH", IDC_SIZEWE},
                    {"IDC_SplitHR", IDC_SIZEWE},
                    {"IDC_SplitHL", IDC_SIZEWE},
                    {"IDC_SplitV", IDC_SIZENS},
                    {"IDC_PopupMenu", IDC_ARROW}};
    // Registration runs once per process, on the first request for a cursor number of either kind,
    // so the names exist before LoadCursor asks for them.
    static std::once_flag registered;
    std::call_once(registered, [] {
        for (const auto& c : kProgram)
            host::RegisterCursorResource(c.name, c.shape);
    });
    HCURSOR cursor = 0;
    // The table starts at number 2: n = 5 takes kSystem[3], IDC_SIZENS.
    if (n >= 2 && n <= 9) cursor = LoadCursor(0, kSystem[n - 2]);
    if (n >= 10 && n <= 14) cursor = LoadCursor(instance, kProgram[n - 10].name);
    // Numbers outside 2..14 and cursors that fail to load end up as the arrow.
    return cursor != 0 ? cursor : LoadCursor(0, IDC_ARROW);
}

}  // namespace

void CnvCaret(int mode) {
    Guard g(Lock());
    DrawState& d = State().draw;
    const HWND hwnd = cnv::CurrentWindow();
    if (hwnd == 0) return;
    switch (mode) {
        case 1:
        case 6:
            // Windows counts hides, so two hides would need two shows. Hiding only a caret marked
            // as shown keeps the count at one, and a single mode 5 call brings it back.
            if (d.caret == 1 && HideCaret(hwnd)) d.caret = 0;
            break;
        case 2:
        case 3:
        case 4: {
            // The old caret goes first because the size is fixed at creation; mode 3, for example,
            // takes kCaretShapes[1], 12 x 8. A new caret starts hidden, hence the ShowCaret below.
            DestroyCaret();
            const auto& shape = kCaretShapes[mode - 2];
            if (CreateCaret(hwnd, 0, shape.width, shape.height)) {
                ShowCaret(hwnd);
                d.caret = 1;
            } else {
                d.caret = -1;
            }
            State().console_caret = 2;
            break;
        }
        case 5:
            if (d.caret == 0 && ShowCaret(hwnd)) d.caret = 1;
            break;
        case 7:
            DestroyCaret();
            d.caret = -1;
            State().console_caret = 1;
            break;
        default:
            break;
    }
}

int CnvCaretState() {
    Guard g(Lock());
    return State().draw.caret;
}

void CnvSetCaretPos(int x, int y) {
    Guard g(Lock());
    const HWND hwnd = cnv::CurrentWindow();
    if (hwnd == 0) return;
    // The hide and the show cancel out in the system's count, so a caret hidden by mode 1 stays
    // hidden and d.caret needs no change.
    HideCaret(hwnd);
    SetCaretPos(x, y);
    ShowCaret(hwnd);
}

int ConCaretMode() {
    Guard g(Lock());
    return State().console_caret;
}

void CnvSetCursor(int n) {
    Guard g(Lock());
    DrawState& d = State().draw;
    // The same number is not enough to skip the work: the cursor on screen may have been changed
    // elsewhere, so it is compared with the handle set last.
    if (n == d.cursor && d.cursor_handle != 0 && GetCursor() == d.cursor_handle) return;
    d.cursor_handle = LoadCursorNumber(n, State().instance);
    SetCursor(d.cursor_handle);
    d.cursor = n;
}

int CnvCursorNumber() {
    Guard g(Lock());
    return State().draw.cursor;
}

int CnvMessageBox(const char* caption, const char* text, int severity) {
    HWND owner;
    {
        // The lock is taken only to read the owner. The box waits for the user, and this
        // function's hold must not last that long.
        Guard g(Lock());
        owner = cnv::CurrentWindow();
    }
    const UINT icon = severity == 0   ? MB_ICONINFORMATION
                      : severity == 1 ? MB_ICONEXCLAMATION
                                      : MB_ICONSTOP;
    return MessageBox(owner, text != nullptr ? text : "", caption != nullptr ? caption : "",
                      MB_OK | icon);
}

void CnvBeep() {
    MessageBeep(MB_OK);
}
