/*
 * Runs modal dialogs from a template: a popup and its controls are created, the owner is disabled,
 * and a message loop runs until EndDialog marks the dialog as ended. Controls paint themselves,
 * and buttons report clicks as WM_COMMAND, which the dialog's window procedure passes to the
 * caller's procedure. Keys go through the dialog's own handling of Tab, Enter, Escape and button
 * letters before they are dispatched. When headless, a scripted answer or a line of a file is
 * injected as keyboard input before the loop starts. The texts of finished dialogs are kept for
 * tests to collect, under the same mutex as the script.
 */
#include "host/dialogs/dialogs.h"

#include "host/base/ascii.h"
#include "host/display/caret.h"
#include "host/display/device_context.h"
#include "host/display/display.h"
#include "host/display/focus.h"
#include "host/display/input.h"
#include "host/display/paint.h"
#include "host/display/system_metrics.h"
#include "host/display/text.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/draw/font_faces.h"
#include "host/draw/gdi_objects.h"
#include "host/kernel/last_error.h"
#include "host/kernel/message_queue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

namespace host {
namespace {

constexpr const char* kDialogClass = "HostDialog";
constexpr const char* kEditClass = "HostEdit";
constexpr const char* kStaticClass = "HostStatic";
constexpr const char* kButtonClass = "HostButton";

// State of one running dialog. It is a local of DialogBoxIndirectParam, reached through the
// window's GWLP_USERDATA, so the window must be destroyed before that function returns.
struct DialogState {
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    // Enter sends this id when no button has the focus. It stays IDOK unless a control with the
    // BS_DEFPUSHBUTTON bit replaces it, and the last such control wins.
    int default_id = IDOK;
    HWND focus = 0;  // the control that had the focus when the dialog lost it
};

// Guards the three variables below. Hold it only for short copies, not while messages are being
// handled.
std::mutex g_script_mutex;
std::deque<DialogAnswer> g_script;
std::vector<ShownDialog> g_shown;
std::size_t g_file_answers_used = 0;  // lines of PELINAR_DIALOG_ANSWERS taken

// Script mutex held: the next answer of the PELINAR_DIALOG_ANSWERS file.
bool NextFileAnswerLocked(DialogAnswer* answer) {
    const char* path = std::getenv("PELINAR_DIALOG_ANSWERS");
    if (path == nullptr || *path == '\0') return false;
    // The file is opened afresh for each answer and read past the lines already used: with 2 used,
    // three lines are read and the third is kept. If there is no such line the count stays as it
    // is, so a line appended later can still be taken.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (std::size_t i = 0; i <= g_file_answers_used; ++i)
        if (!std::getline(in, line)) return false;
    ++g_file_answers_used;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "ok some text" gives the word "ok", the text "some text" and the Enter key. "cancel" gives
    // Escape and keeps its text, while another word gives Escape with no text.
    const std::size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    answer->text = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    answer->key = word == "ok" ? VK_RETURN : VK_ESCAPE;
    if (word != "ok" && word != "cancel") answer->text.clear();
    return true;
}

// Null until the pointer has been stored, which is why DialogProc checks it for messages that
// arrive during creation.
DialogState* StateOf(HWND dialog) {
    return reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
}

std::string TextOf(HWND hwnd) {
    // One byte more than the length leaves room for the terminator, and the resize then cuts the
    // string to what was really copied.
    std::string text(static_cast<std::size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
    text.resize(
        static_cast<std::size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The system font's average width and height: the dialog units' bases.
SIZE BaseUnits() {
    LOGFONT f{};
    GetObject(GetStockObject(SYSTEM_FONT), sizeof f, &f);
    auto face = ResolveFontFace(f);
    return SIZE{face->average_width, face->ascent + face->descent};
}

void FillBackground(HDC dc, const RECT& r, int colour) {
    // FillRect takes a system colour index plus one in place of a brush, so that index 0 is not
    // mistaken for a null handle.
    FillRect(dc, &r, static_cast<HBRUSH>(static_cast<std::uintptr_t>(colour + 1)));
}

void Frame(HDC dc, const RECT& r, COLORREF colour, int thickness) {
    HBRUSH b = CreateSolidBrush(colour);
    // Each pass draws a ring one pixel wide, i pixels further in. A thickness of 2 gives rings at
    // insets 0 and 1, so the frame grows inwards and stays within the rectangle.
    for (int i = 0; i < thickness; ++i) {
        const RECT sides[4] = {{r.left + i, r.top + i, r.right - i, r.top + i + 1},
                               {r.left + i, r.bottom - i - 1, r.right - i, r.bottom - i},
                               {r.left + i, r.top + i, r.left + i + 1, r.bottom - i},
                               {r.right - i - 1, r.top + i, r.right - i, r.bottom - i}};
        for (const RECT& s : sides)
            FillRect(dc, &s, b);
    }
    DeleteObject(b);
}

// Paints a control: its client area filled with a system colour, then
// `draw` with the context and the area.
template <class Fn>
void PaintControl(HWND hwnd, int colour, Fn draw) {
    PAINTSTRUCT ps;
    // BeginPaint also validates the update region. Without the BeginPaint and EndPaint pair,
    // WM_PAINT would keep coming back.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillBackground(dc, r, colour);
    SetBkMode(dc, TRANSPARENT);
    draw(dc, r);
    EndPaint(hwnd, &ps);
}

// The edit caret's character index lives in window word 0.
int CaretIndex(HWND hwnd) {
    return GetWindowLong(hwnd, 0);
}

// A single-line entry field. The window text is the only copy of the content and is read again for
// each message, so changes made from outside through WM_SETTEXT need no syncing.
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::string text;
    int at;
    auto update = [&](const std::string& t, int caret) {
        SetWindowText(hwnd, t.c_str());
        // Stored after the text, because the WM_SETTEXT case moves the caret to the end. The clamp
        // lets callers pass at - 1 or at + 1 unchecked: Left at index 0 asks for -1 and stays at
        // 0.
        SetWindowLong(hwnd, 0, std::clamp(caret, 0, static_cast<int>(t.size())));
        InvalidateRect(hwnd, nullptr, TRUE);
    };
    switch (msg) {
        case WM_CHAR:
            text = TextOf(hwnd);
            at = std::min(CaretIndex(hwnd), static_cast<int>(text.size()));
            // Character 8 erases the one before the caret: "abc" with the caret at 2 becomes "ac"
            // with the caret at 1. At index 0 nothing happens.
            if (wParam == 8) {
                if (at > 0) update(text.erase(static_cast<std::size_t>(at - 1), 1), at - 1);
            } else if (wParam >= 32 && wParam != 127 && text.size() < 32767) {
                // Control characters and 127 were filtered out above, and text stops growing at
                // 32767 characters. Typing x into "abc" at index 1 gives "axbc" with the caret at
                // 2.
                text.insert(static_cast<std::size_t>(at), 1, static_cast<char>(wParam));
                update(text, at + 1);
            }
            return 0;
        case WM_KEYDOWN:
            text = TextOf(hwnd);
            at = std::min(CaretIndex(hwnd), static_cast<int>(text.size()));
            switch (wParam) {
                case VK_LEFT:
                    update(text, at - 1);
                    break;
                case VK_RIGHT:
                    update(text, at + 1);
                    break;
                case VK_HOME:
                    update(text, 0);
                    break;
                case VK_END:
                    update(text, static_cast<int>(text.size()));
                    break;
                case VK_DELETE:
                    // Erases the character after the caret, so the index stays the same; at the
                    // end of the text there is nothing to erase.
                    if (at < static_cast<int>(text.size()))
                        update(text.erase(static_cast<std::size_t>(at), 1), at);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_SETTEXT:
            DefWindowProc(hwnd, msg, wParam, lParam);
            // New text puts the caret behind its last character, so typing continues after a value
            // set with SetDlgItemText.
            SetWindowLong(hwnd, 0, GetWindowTextLength(hwnd));
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            return 0;
        case WM_SETFOCUS: {
            RECT r;
            GetClientRect(hwnd, &r);
            // The caret exists only while the field has the focus. It gets its place in the next
            // WM_PAINT, hence the invalidation below.
            CreateCaret(hwnd, 0, 1, r.bottom - 4);
            ShowCaret(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case WM_KILLFOCUS:
            DestroyCaret();
            return 0;
        case WM_PAINT: {
            int caret_x = 0;
            PaintControl(hwnd, COLOR_WINDOW, [&](HDC dc, const RECT& r) {
                Frame(dc, r, GetSysColor(COLOR_BTNSHADOW), 1);
                text = TextOf(hwnd);
                at = std::min(CaretIndex(hwnd), static_cast<int>(text.size()));
                SIZE before;
                // Measures only the text before the caret, which gives the caret's pixel offset
                // and decides the scrolling.
                GetTextExtentPoint32(dc, text.c_str(), at, &before);
                // Scrolled so that the caret stays inside the field.
                const int room = r.right - 6;
                // In a field 100 wide, room is 94. With 120 pixels before the caret the shift is
                // 26, the text starts at -23 and the caret lands at 97. Shorter text is not
                // shifted and starts at 3.
                const int shift = before.cx > room ? before.cx - room : 0;
                RECT inside{2, 1, r.right - 2, r.bottom - 1};
                ExtTextOut(dc, 3 - shift, (r.bottom - before.cy) / 2, ETO_CLIPPED, &inside,
                           text.c_str(), static_cast<UINT>(text.size()), nullptr);
                caret_x = 3 - shift + before.cx;
            });
            // The offset worked out while drawing is used after painting has ended, and only with
            // the focus, since another window may hold the caret otherwise.
            if (GetFocus() == hwnd) SetCaretPos(caret_x, 2);
            return 0;
        }
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PaintControl(hwnd, COLOR_BTNFACE, [&](HDC dc, const RECT& r) {
            const std::string text = TextOf(hwnd);
            // DrawText takes a rectangle it may change, so it gets a copy of the const one.
            RECT box = r;
            DrawText(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_WORDBREAK);
        });
        return 0;
    }
    if (msg == WM_SETTEXT) {
        DefWindowProc(hwnd, msg, wParam, lParam);
        // The default handling only has to store the text; the repaint is asked for here so that
        // the new label shows.
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Click(HWND button) {
    // The low word carries the control's id and the high word BN_CLICKED. The message is sent, not
    // posted, so the dialog's procedure has already run, and may have called EndDialog, when this
    // returns.
    SendMessage(GetParent(button), WM_COMMAND,
                MAKEWPARAM(GetWindowLong(button, GWL_ID), BN_CLICKED), static_cast<LPARAM>(button));
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONUP:
            Click(hwnd);
            return 0;
        case WM_KEYUP:
            // Space presses on release. Enter is not handled here, because DialogKey takes it on
            // key down.
            if (wParam == VK_SPACE) Click(hwnd);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The frame's thickness depends on the focus, so gaining or losing it needs a repaint.
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_PAINT: {
            PaintControl(hwnd, COLOR_BTNFACE, [&](HDC dc, const RECT& r) {
                const bool strong =
                    (GetWindowLong(hwnd, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0 || GetFocus() == hwnd;
                Frame(dc, r, GetSysColor(COLOR_WINDOWFRAME), strong ? 2 : 1);
                std::string text = TextOf(hwnd);
                // The marks are removed only from the drawn copy: "&Yes" is shown as "Yes".
                text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
                RECT box = r;
                DrawText(dc, text.c_str(), static_cast<int>(text.size()), &box,
                         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            });
            return 0;
        }
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Painting and closing are dealt with before the caller's procedure is asked. Other messages go to
// that procedure first, and a nonzero result stops further handling.
LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogState* state = StateOf(hwnd);
    if (msg == WM_PAINT) {
        PaintControl(hwnd, COLOR_BTNFACE, [](HDC, const RECT&) {});
        return 0;
    }
    if (msg == WM_CLOSE) {
        // Closing is turned into a Cancel command. The window is not destroyed here, so the dialog
        // goes on until the caller's procedure calls EndDialog.
        if (state != nullptr) state->proc(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    if (state != nullptr && state->proc(hwnd, msg, wParam, lParam) != 0) return TRUE;
    // Back from another window, the keys go where they went before.
    if (msg == WM_ACTIVATE && state != nullptr) {
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            // A focus outside this dialog is stored as 0, so a later activation does not try to
            // restore it.
            state->focus = IsChild(hwnd, focus) ? focus : 0;
        } else if (state->focus != 0 && IsChild(hwnd, state->focus)) {
            // Returns before DefWindowProc, whose handling of activation would give the focus to
            // the dialog window itself.
            SetFocus(state->focus);
            return 0;
        }
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterClasses() {
    // The static's initializer runs once per process, even when several threads open their first
    // dialog together.
    static const bool done = [] {
        const struct {
            const char* name;
            WNDPROC proc;
            int extra;
            HCURSOR cursor;
        } classes[] = {{kDialogClass, DialogProc, 0, LoadCursor(0, IDC_ARROW)},
                       {kEditClass, EditProc, 4, LoadCursor(0, IDC_IBEAM)},
                       {kStaticClass, StaticProc, 0, LoadCursor(0, IDC_ARROW)},
                       {kButtonClass, ButtonProc, 0, LoadCursor(0, IDC_ARROW)}};
        for (const auto& c : classes) {
            WNDCLASS wc{};
            wc.lpfnWndProc = c.proc;
            wc.cbWndExtra = c.extra;
            wc.hCursor = c.cursor;
            wc.lpszClassName = c.name;
            RegisterClass(&wc);
        }
        return true;
    }();
    (void)done;
}

// The dialog's controls that take the focus, in template order.
std::vector<HWND> TabStops(HWND dialog, const DialogTemplate& t) {
    std::vector<HWND> out;
    for (const DialogControl& c : t.controls)
        if ((c.style & WS_TABSTOP) != 0 || c.kind == DialogControl::Kind::kButton)
            if (HWND h = GetDlgItem(dialog, c.id)) out.push_back(h);
    return out;
}

// The kind of the template's control `hwnd`, or none.
bool IsKind(HWND dialog, const DialogTemplate& t, HWND hwnd, DialogControl::Kind kind) {
    for (const DialogControl& c : t.controls)
        if (c.kind == kind && GetDlgItem(dialog, c.id) == hwnd) return true;
    return false;
}

// The button whose text marks `letter` with '&', or 0.
HWND MnemonicButton(HWND dialog, const DialogTemplate& t, int letter) {
    for (const DialogControl& c : t.controls) {
        if (c.kind != DialogControl::Kind::kButton) continue;
        // Only the first mark in a text counts, and case is ignored: "&Yes" answers to y and Y. A
        // mark at the very end names no letter.
        const std::size_t at = c.text.find('&');
        if (at != std::string::npos && at + 1 < c.text.size() &&
            ascii::Lower(c.text[at + 1]) == ascii::Lower(static_cast<char>(letter)))
            return GetDlgItem(dialog, c.id);
    }
    return 0;
}

// Keys the dialog itself takes: true when handled. Enter presses the
// focused button, or else the default one; a button's letter presses it,
// with Alt or, unless an entry field has the focus, alone.
bool DialogKey(HWND dialog, const DialogTemplate& t, const MSG& msg) {
    if (msg.message == WM_SYSCHAR ||
        (msg.message == WM_CHAR && !IsKind(dialog, t, GetFocus(), DialogControl::Kind::kEdit))) {
        const HWND button = MnemonicButton(dialog, t, static_cast<int>(msg.wParam & 0xFF));
        // An Alt letter without a button is swallowed, while a plain character goes on to the
        // control with the focus.
        if (button == 0) return msg.message == WM_SYSCHAR;
        // The focus moves before the click, so a command handler that asks for it finds the
        // button.
        SetFocus(button);
        Click(button);
        return true;
    }
    if (msg.message != WM_KEYDOWN) return false;
    DialogState* state = StateOf(dialog);
    switch (msg.wParam) {
        case VK_TAB: {
            const auto stops = TabStops(dialog, t);
            if (stops.empty()) return true;
            auto it = std::find(stops.begin(), stops.end(), GetFocus());
            const bool back = GetKeyState(VK_SHIFT) < 0;
            // A focus outside the list counts as index 0, so Tab then goes to the second stop if
            // there is one.
            std::size_t i = it == stops.end() ? 0 : static_cast<std::size_t>(it - stops.begin());
            // Wraps both ways. With three stops, going back from index 0 gives (0 + 3 - 1) % 3 =
            // 2; adding the size first keeps the unsigned value from dropping below zero.
            i = back ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
            SetFocus(stops[i]);
            return true;
        }
        case VK_RETURN: {
            const HWND focus = GetFocus();
            if (IsKind(dialog, t, focus, DialogControl::Kind::kButton)) {
                Click(focus);
            } else {
                // Calls the caller's procedure directly, with 0 where a real click passes the
                // button's handle, so a handler must go by the id.
                state->proc(dialog, WM_COMMAND, MAKEWPARAM(state->default_id, BN_CLICKED), 0);
            }
            return true;
        }
        case VK_ESCAPE:
            state->proc(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        default:
            return false;
    }
}

}  // namespace

void ScriptDialogAnswers(const std::vector<DialogAnswer>& answers) {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    // Replaces answers still waiting instead of adding to them.
    g_script.assign(answers.begin(), answers.end());
}

SIZE DialogBaseUnits() {
    return BaseUnits();
}

std::vector<ShownDialog> TakeShownDialogs() {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    // Empties the list as it is returned, so each shown dialog is handed out once.
    return std::exchange(g_shown, {});
}

}  // namespace host

// Returns the value given to EndDialog, -1 when the dialog cannot be created, or 0 when its loop
// stops before EndDialog was called.
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const host::DialogTemplate* t, HWND owner,
                               DLGPROC proc, LPARAM param) {
    if (t == nullptr || proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    host::RegisterClasses();
    const SIZE base = host::BaseUnits();
    // Template units are quarters of the average character width across and eighths of its height
    // down, rounded down: with a width of 7, 50 units make 350 / 4 = 87 pixels.
    auto px = [&](int units) { return units * base.cx / 4; };
    auto py = [&](int units) { return units * base.cy / 8; };
    const int width = px(t->cx), height = py(t->cy);
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // Without an owner the dialog is centred on the work area itself.
    RECT around = work;
    if (owner != 0) GetWindowRect(owner, &around);
    // Centred on the owner, but wholly on the work area, where its caption
    // and controls can be reached; one larger than that keeps its top-left.
    const auto place = [](LONG from, LONG to, int size, LONG lowest, LONG highest) {
        // For an owner from 100 to 500 and a size of 200 this is (100 + 500 - 200) / 2 = 200. The
        // upper limit is applied before the lower one, so a size of 1000 on a work area from 0 to
        // 800 ends at 0, not at -200.
        const long long centred = (static_cast<long long>(from) + to - size) / 2;
        return static_cast<int>(
            std::max<long long>(lowest, std::min<long long>(centred, highest - size)));
    };
    const int x = place(around.left, around.right, width, work.left, work.right);
    const int y = place(around.top, around.bottom, height, work.top, work.bottom);
    host::DialogState state{proc};
    HWND dialog = CreateWindowEx(0, host::kDialogClass, t->caption.c_str(),
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width, height, owner, 0,
                                 instance, nullptr);
    if (dialog == 0) return -1;
    // Stored before the controls are made and before WM_INITDIALOG, so the caller's procedure can
    // already call EndDialog from there.
    SetWindowLongPtr(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    HWND first_stop = 0;
    for (const host::DialogControl& c : t->controls) {
        const char* cls = c.kind == host::DialogControl::Kind::kEdit     ? host::kEditClass
                          : c.kind == host::DialogControl::Kind::kStatic ? host::kStaticClass
                                                                         : host::kButtonClass;
        HWND h = CreateWindowEx(0, cls, c.text.c_str(), WS_CHILD | WS_VISIBLE | c.style, px(c.x),
                                py(c.y), px(c.cx), py(c.cy), dialog, static_cast<HMENU>(c.id),
                                instance, nullptr);
        if (h == 0) {
            DestroyWindow(dialog);
            return -1;
        }
        if ((c.style & BS_DEFPUSHBUTTON) != 0) state.default_id = c.id;
        // Only WS_TABSTOP counts here, so a button without it can be reached with Tab but does not
        // get the first focus.
        if (first_stop == 0 && (c.style & WS_TABSTOP) != 0) first_stop = h;
    }
    // An owner that was already disabled is left alone now and at the end, so this dialog does not
    // enable a window that something else had disabled.
    const bool owner_enabled = owner != 0 && IsWindowEnabled(owner);
    if (owner_enabled) EnableWindow(owner, FALSE);
    // FALSE: the procedure put the focus where it wants it.
    const bool focus_first = proc(dialog, WM_INITDIALOG, first_stop, param) != 0;
    // Remembered before the dialog is shown, because showing and activating it can move the focus
    // away from the procedure's choice.
    const HWND chosen = GetFocus();
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (focus_first && first_stop != 0) {
        SetFocus(first_stop);
    } else if (chosen != 0 && IsChild(dialog, chosen)) {
        SetFocus(chosen);
    }
    host::CurrentDisplay().RaiseWindow(dialog);  // the keyboard's on a display
    if (host::Headless()) {
        host::DialogAnswer answer;
        {
            // The lock covers only the choice of the answer and is released before any input is
            // injected. Answers from the script come before those of the file, and with neither
            // the answer keeps its default values.
            std::lock_guard<std::mutex> lock(host::g_script_mutex);
            if (!host::g_script.empty()) {
                answer = host::g_script.front();
                host::g_script.pop_front();
            } else {
                host::NextFileAnswerLocked(&answer);
            }
        }
        // The text is typed before the key, so it is in the focused control by the time Enter or
        // Escape ends the input.
        host::InjectText(answer.text.c_str());
        host::InjectKeyStroke(answer.key);
        // Once the answer waits in the queue: whatever another process
        // posts after seeing this line comes after the dialog.
        std::fprintf(stderr, "Dialog [%s]\n", t->caption.c_str());
    }
    MSG msg;
    bool quit = false;
    int quit_code = 0;
    // WM_INITDIALOG may already have ended the dialog, in which case the loop does not run at all.
    while (!state.ended) {
        const BOOL got = GetMessage(&msg, 0, 0, 0);
        if (got <= 0) {
            // Zero means WM_QUIT was taken from the queue, and its code is kept to be posted again
            // below. A negative result is an error and only ends the loop.
            quit = got == 0;
            quit_code = static_cast<int>(msg.wParam);
            break;
        }
        // Messages for other windows of this thread are still dispatched, so the disabled owner
        // goes on painting.
        const bool ours = msg.hwnd == dialog || IsChild(dialog, msg.hwnd);
        // Keys typed ahead were sent where the focus was then: each goes to
        // the control that has the focus when it is read.
        if (ours && msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR) {
            const HWND focus = GetFocus();
            if (focus == dialog || IsChild(dialog, focus)) msg.hwnd = focus;
        }
        // Runs before TranslateMessage, so a key the dialog takes, such as Tab or Enter, does not
        // also turn into a character for the edit control.
        if (ours && host::DialogKey(dialog, *t, msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    {
        // The texts are read while the controls still exist, in template order, each cut to 1023
        // characters. A dialog stopped by WM_QUIT is recorded with the result 0.
        host::ShownDialog shown{t->caption, {}, state.ended ? state.result : 0};
        for (const host::DialogControl& c : t->controls) {
            char buffer[1024];
            GetDlgItemText(dialog, c.id, buffer, sizeof buffer);
            shown.texts.push_back(buffer);
        }
        std::lock_guard<std::mutex> lock(host::g_script_mutex);
        host::g_shown.push_back(std::move(shown));
    }
    // The owner is enabled before the dialog goes away. With the owner still disabled, the system
    // could activate some other window instead.
    if (owner_enabled) EnableWindow(owner, TRUE);
    DestroyWindow(dialog);
    // The owner may have been destroyed while the dialog ran, so its handle is checked again.
    if (owner != 0 && IsWindow(owner)) SetActiveWindow(owner);
    if (quit) PostQuitMessage(quit_code);  // the loop that runs the dialog's owner ends too
    return state.ended ? state.result : 0;
}

// Only marks the dialog as ended. The window stays until the loop sees the flag, so the caller's
// procedure may still use its controls after this call, and a second call before then replaces the
// result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    host::DialogState* state = IsWindow(dialog) ? host::StateOf(dialog) : nullptr;
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    PostMessage(dialog, WM_NULL, 0, 0);  // wakes the dialog's loop
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    // Looks at direct children only, and the first one with the id wins when ids repeat.
    for (HWND h = GetWindow(dialog, GW_CHILD); h != 0; h = GetWindow(h, GW_HWNDNEXT))
        if (GetWindowLong(h, GWL_ID) == id) return h;
    return 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    HWND h = GetDlgItem(dialog, id);
    if (h == 0) return FALSE;
    // Sent as WM_SETTEXT, so the control's own procedure stores the text and repaints. A null text
    // clears the control.
    SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
    return TRUE;
}

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    // Terminated before the lookup, so the caller has an empty string even when no control has the
    // id. The result is 0 both then and for an empty text.
    buffer[0] = '\0';
    HWND h = GetDlgItem(dialog, id);
    return h == 0 ? 0 : static_cast<UINT>(GetWindowText(h, buffer, size));
}
