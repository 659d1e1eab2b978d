/*
 * Answers a message box from a queue of scripted answers, else from a modal dialog, else with the
 * default button, and records the box with its answer. The type's low bits select a row of
 * buttons, from which the default and the Escape answer are derived, and the dialog is sized from
 * the measured text. Threads share the script and the record under one mutex, while a thread-local
 * pointer leads the dialog procedure to the box its thread is showing.
 */
#include "host/dialogs/message_box.h"

#include "host/dialogs/dialogs.h"
#include "host/display/device_context.h"
#include "host/display/display.h"
#include "host/display/focus.h"
#include "host/display/system_metrics.h"
#include "host/display/text.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::mutex g_mutex;
std::deque<int> g_script;
std::vector<ShownMessageBox> g_shown;

struct ButtonSet {
    int count;
    int ids[3];  // left to right
};

const ButtonSet& ButtonsOf(UINT type) {
    static const ButtonSet kSets[6] = {
        {1, {IDOK}},                        // MB_OK
        {2, {IDOK, IDCANCEL}},              // MB_OKCANCEL
        {3, {IDABORT, IDRETRY, IDIGNORE}},  // MB_ABORTRETRYIGNORE
        {3, {IDYES, IDNO, IDCANCEL}},       // MB_YESNOCANCEL
        {2, {IDYES, IDNO}},                 // MB_YESNO
        {2, {IDRETRY, IDCANCEL}},           // MB_RETRYCANCEL
    };
    // The icon and default-button bits are masked off; 6 to 15 have no row and get that of MB_OK.
    const UINT set = type & 0xF;
    return kSets[set <= 5 ? set : 0];
}

// The default button: MB_DEFBUTTONn, or the first when the box has no n-th.
int DefaultButton(UINT type) {
    const ButtonSet& set = ButtonsOf(type);
    // 0x0104 is MB_YESNO with its second button: n is 1, giving IDNO. 0x0204 gives n 2, beyond the
    // two buttons, so IDYES.
    const int n = static_cast<int>((type >> 8) & 0xF);
    return set.ids[n < set.count ? n : 0];
}

const char* Label(int id) {
    switch (id) {
        case IDCANCEL:
            return "Cancel";
        case IDABORT:
            return "&Abort";
        case IDRETRY:
            return "&Retry";
        case IDIGNORE:
            return "&Ignore";
        case IDYES:
            return "&Yes";
        case IDNO:
            return "&No";
        default:
            return "OK";
    }
}

// What Escape and closing the box answer: Cancel where the box has it, OK
// for a box of OK alone; 0 for the boxes that must be scripted.
int EscapeAnswer(UINT type) {
    const ButtonSet& set = ButtonsOf(type);
    if (set.count == 1) return IDOK;
    return std::find(set.ids, set.ids + set.count, IDCANCEL) != set.ids + set.count ? IDCANCEL : 0;
}

constexpr int kTextId = 0xFFFF;

// The box being shown on this thread (boxes nest: one may open while
// another waits).
struct Box {
    int focus;
    int escape;
};
thread_local Box* t_box = nullptr;

INT_PTR BoxProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SetFocus(GetDlgItem(dialog, t_box->focus));
        // FALSE keeps the focus just set; TRUE would move it to the first button, whatever the
        // default is.
        return FALSE;
    }
    if (msg != WM_COMMAND) return FALSE;
    int id = LOWORD(wParam);
    // Escape sends IDCANCEL even when the box has no Cancel button. A box of OK alone then answers
    // IDOK, while for Yes and No the id becomes 0 and the box stays open.
    if (id == IDCANCEL && GetDlgItem(dialog, IDCANCEL) == 0) id = t_box->escape;
    if (id != 0) EndDialog(dialog, id);
    return TRUE;
}

HWND TopLevelWindowOf(HWND hwnd) {
    // Climbs out of child windows, so that the dialog disables the whole window and not just one
    // control in it; a window that no longer exists gives 0, no owner.
    while (hwnd != 0 && IsWindow(hwnd) && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) != 0)
        hwnd = GetParent(hwnd);
    return hwnd != 0 && IsWindow(hwnd) ? hwnd : 0;
}

// The box as a modal dialog: the text (wrapped at two thirds of the work
// area, at most 480 pixels) above a centred row of buttons. Its answer, or
// 0 when the dialog could not be made.
int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    const SIZE base = host::DialogBaseUnits();
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // A work area 600 pixels wide gives 400, one of 1920 is capped at 480, and an empty one still
    // gets 100. DrawText then only measures, because of DT_CALCRECT.
    RECT extent{0, 0, std::clamp(static_cast<int>(work.right - work.left) * 2 / 3, 100, 480), 0};
    if (HDC dc = CreateCompatibleDC(0)) {
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &extent,
                 DT_CALCRECT | DT_WORDBREAK);
        DeleteDC(dc);
    }
    // Rounds up, so the control is not narrower than the measured text: with base.cx 8, 101 pixels
    // become 51 units, which cover 102 pixels.
    const auto units_x = [&](long px) {
        return static_cast<int>((px * 4 + base.cx - 1) / base.cx);
    };
    const auto units_y = [&](long px) {
        return static_cast<int>((px * 8 + base.cy - 1) / base.cy);
    };
    constexpr int kMargin = 10, kButtonWidth = 50, kButtonHeight = 14, kGap = 6;
    const int text_width = units_x(std::max<long>(extent.right, 1));
    const int text_height = units_y(std::max<long>(extent.bottom, base.cy));
    const ButtonSet& set = ButtonsOf(type);
    // Three buttons take 3 * 50 + 2 * 6 = 162 units. A narrower text leaves the box at that width;
    // under a wider one the row is centred.
    const int row = set.count * kButtonWidth + (set.count - 1) * kGap;
    const int inside = std::max(text_width, row);
    using Kind = host::DialogControl::Kind;
    host::DialogTemplate t;
    t.caption = caption;
    t.cx = inside + 2 * kMargin;
    t.cy = 3 * kMargin + text_height + kButtonHeight;
    t.controls.push_back(
        {Kind::kStatic, kTextId, kMargin, kMargin, text_width, text_height, text, 0});
    const int def = DefaultButton(type);
    for (int i = 0; i < set.count; ++i) {
        const int id = set.ids[i];
        t.controls.push_back({Kind::kButton, id,
                              kMargin + (inside - row) / 2 + i * (kButtonWidth + kGap),
                              2 * kMargin + text_height, kButtonWidth, kButtonHeight, Label(id),
                              WS_TABSTOP | (id == def ? BS_DEFPUSHBUTTON : 0u)});
    }
    Box box{def, EscapeAnswer(type)};
    // BoxProc reads t_box from WM_INITDIALOG on, so it is set before the dialog runs; the outer
    // box's pointer is put back afterwards.
    Box* outer = std::exchange(t_box, &box);
    const INT_PTR answer = DialogBoxIndirectParam(0, &t, TopLevelWindowOf(owner), BoxProc, 0);
    t_box = outer;
    // 0 is kept for a dialog that could not be made, which sends MessageBox to the default button.
    return answer < 0 ? 0 : answer == 0 ? def : static_cast<int>(answer);
}

}  // namespace

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    const std::string cap = caption != nullptr ? caption : "Error";
    const std::string body = text != nullptr ? text : "";
    int answer = DefaultButton(type);
    bool scripted = false;
    {
        // The lock ends before ShowBox, whose message loop may open another box on this thread;
        // g_mutex is not recursive.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_script.empty()) {
            answer = g_script.front();
            g_script.pop_front();
            scripted = true;
        }
    }
    int shown = 0;
    if (!scripted && !host::Headless()) shown = ShowBox(owner, body, cap, type);
    if (shown != 0)
        answer = shown;
    else
        std::fprintf(stderr, "MessageBox [%s] %s -> %d\n", cap.c_str(), body.c_str(), answer);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shown.push_back(ShownMessageBox{cap, body, type, answer});
    return answer;
}

void ScriptMessageBoxAnswers(const std::vector<int>& answers) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces the answers left over from an earlier script, so an empty list clears it.
    g_script.assign(answers.begin(), answers.end());
}

std::vector<ShownMessageBox> TakeShownMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<ShownMessageBox> out;
    out.swap(g_shown);
    return out;
}
