// Modal dialogs from the host's template, operated by keyboard and, headless,
// answered by script: the input dialog of the worker's test commands.
#include "host/dialogs/dialogs.h"
#include "host/dialogs/message_box.h"
#include "host/display/focus.h"
#include "host/display/png_image.h"
#include "host/display/system_metrics.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "host/tests/key_words.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// An input dialog: caption, prompt, one entry field, OK and Cancel.
host::DialogTemplate InputTemplate() {
    using K = host::DialogControl::Kind;
    host::DialogTemplate t;
    t.caption = "InputBox";
    t.cx = 173;
    t.cy = 201;
    // The order matters to the tests: texts[0] of a shown dialog is the field and texts[1] the
    // prompt. It is also the order of the Tab key, from the field to OK and then Cancel.
    t.controls = {{K::kEdit, 101, 11, 153, 150, 12, "", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL},
                  {K::kStatic, 110, 11, 10, 150, 132, "Prompt goes here:", 0},
                  {K::kButton, IDOK, 12, 177, 59, 14, "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP},
                  {K::kButton, IDCANCEL, 102, 177, 59, 14, "&Cancel", WS_TABSTOP}};
    return t;
}

// Carries the answer from InputProc out to the test, and keeps the last one until another dialog
// closes.
std::string g_answer;
// Starts as true, so a test that expects a disabled owner fails if the dialog procedure never
// looked.
bool g_owner_was_enabled = true;
HWND g_owner = 0;

// Closes with 1 for OK, after copying the field to g_answer, and with 2 for Cancel, after clearing
// it. Messages it returns FALSE for are left to the dialog's own handling.
INT_PTR InputProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SetDlgItemText(dialog, 101, "http://");
        SetDlgItemText(dialog, 110, "Please enter the URL for the Web page you want retrieved.");
        // Sampled here because the owner is disabled only while the dialog runs; the test itself
        // gets control back too late to see it.
        if (g_owner != 0) g_owner_was_enabled = IsWindowEnabled(g_owner) != FALSE;
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
        char text[1024];
        GetDlgItemText(dialog, 101, text, sizeof text);
        g_answer = text;
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        g_answer.clear();
        EndDialog(dialog, 2);
        return TRUE;
    }
    return FALSE;
}

TEST(Dialogs, AScriptedAnswerIsTypedAndTheDefaultButtonPressed) {
    const host::DialogTemplate t = InputTemplate();
    // Each dialog uses up one entry: the text to type, then the key that closes it. Four dialogs
    // run below, so the last one finds the script empty.
    host::ScriptDialogAnswers(
        {{"127.0.0.1:8080/a_b?q=1", VK_RETURN}, {"x\by", VK_ESCAPE}, {"ab\bc", VK_RETURN}});
    EXPECT_EQ(DialogBoxIndirectParam(0, &t, 0, InputProc, 0), 1);
    EXPECT_EQ(g_answer, "http://127.0.0.1:8080/a_b?q=1");
    EXPECT_EQ(DialogBoxIndirectParam(0, &t, 0, InputProc, 0), 2);  // cancelled
    EXPECT_EQ(g_answer, "");
    EXPECT_EQ(DialogBoxIndirectParam(0, &t, 0, InputProc, 0), 1);
    EXPECT_EQ(g_answer, "http://ac");  // Backspace took the b back
    // Without a script: the default button, the default text.
    EXPECT_EQ(DialogBoxIndirectParam(0, &t, 0, InputProc, 0), 1);
    EXPECT_EQ(g_answer, "http://");
    const auto shown = host::TakeShownDialogs();
    // Fatal, because the records are indexed below. They come in the order in which the dialogs
    // ran.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].caption, "InputBox");
    EXPECT_EQ(shown[0].texts[1], "Please enter the URL for the Web page you want retrieved.");
    EXPECT_EQ(shown[1].result, 2);
}

// Keys typed once the entry field has the focus (before the scripted one),
// as key_words.h writes them.
std::vector<std::string> g_keys;

INT_PTR KeyedInputProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_INITDIALOG) return InputProc(dialog, msg, wParam, lParam);
    // Runs first so that the field already holds its starting text when the keys arrive.
    InputProc(dialog, msg, wParam, lParam);
    // Keys go to the window that has the focus, so the field must have it before any are injected.
    SetFocus(GetDlgItem(dialog, 101));
    for (const std::string& k : g_keys)
        EXPECT_TRUE(keywords::Inject(k)) << k;
    return FALSE;  // the focus stays in the field
}

TEST(Dialogs, EnterPressesTheFocusedButtonAndAButtonsLetterPressesIt) {
    const host::DialogTemplate t = InputTemplate();
    // Enter follows each: it would press OK where the keys before did not
    // end the dialog.
    const struct {
        // Keys injected while the dialog starts. From the field, one Tab reaches OK and two reach
        // Cancel, so the scripted Enter presses a different button in the first two rows.
        std::vector<std::string> keys;
        INT_PTR result;
        const char* answer;
    } cases[] = {
        {{"tab", "tab"}, 2, ""},       // Enter with Cancel focused
        {{"tab"}, 1, "http://"},       // Enter with OK focused
        {{"alt+c"}, 2, ""},            // Alt and Cancel's letter
        {{"o", "c", "alt+c"}, 2, ""},  // in the field letters are typed, then Alt+C
        {{"tab", "c"}, 2, ""},         // on a button, the letter alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.back());
        g_keys = c.keys;
        // No text, just Enter, to come after the injected keys.
        host::ScriptDialogAnswers({{"", VK_RETURN}});
        EXPECT_EQ(DialogBoxIndirectParam(0, &t, 0, KeyedInputProc, 0), c.result);
        EXPECT_EQ(g_answer, c.answer);
        const auto shown = host::TakeShownDialogs();
        // Proves that the bare "c" was typed into the field and did not press Cancel; only the
        // later Alt+C closed the dialog.
        if (c.keys.front() == "o") {
            EXPECT_EQ(shown.at(0).texts.at(0), "http://oc");
        }
        MSG msg;
        // Where the injected keys already closed the dialog, the Enter may still be queued and
        // would otherwise act on the next row's dialog.
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))  // an Enter not needed
            DispatchMessage(&msg);
    }
    g_keys.clear();
    host::TakeShownDialogs();
}

TEST(Dialogs, AChildProcessIsAnsweredFromTheFileInItsEnvironment) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pelinar_answers_" + std::to_string(getpid()) + ".txt"))
                                 .string();
    // The first line ends in a carriage return and newline, the others in a newline alone. The
    // expected answer has no carriage return, so both endings must be accepted.
    std::ofstream(path, std::ios::binary) << "ok 127.0.0.1/page?a=1\r\n"
                                             "cancel typed\n"
                                             "press\n";
    setenv("PELINAR_DIALOG_ANSWERS", path.c_str(), 1);
    const host::DialogTemplate t = InputTemplate();
    struct Step {
        INT_PTR result;
        const char* answer;
    };
    // The in-process script goes first; then the file's lines in order, a
    // line added while the program runs among them, and then the default.
    host::ScriptDialogAnswers({{"", VK_ESCAPE}});
    // In order: the in-process Escape, the three lines of the file, the line added later, and the
    // default once the file has no more.
    const Step steps[] = {{2, ""},
                          {1, "http://127.0.0.1/page?a=1"},
                          {2, ""},
                          {2, ""},  // "press" is no answer: Cancel
                          {1, "http://late"},
                          {1, "http://"}};
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n);
        // n++ compares the old count, so the line is added just before the fifth dialog, when the
        // first three lines have been used. The file must therefore be read again and not only
        // once at the start.
        if (n++ == 4) std::ofstream(path, std::ios::app) << "ok late\n";
        EXPECT_EQ(DialogBoxIndirectParam(0, &t, 0, InputProc, 0), step.result);
        EXPECT_EQ(g_answer, step.answer);
    }
    const auto shown = host::TakeShownDialogs();
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[2].texts[0], "http://typed");  // typed, then cancelled
    // The variable would otherwise go on steering dialogs in later tests.
    unsetenv("PELINAR_DIALOG_ANSWERS");
    std::remove(path.c_str());
}

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

TEST(Dialogs, TheOwnerIsDisabledWhileItRunsAndActiveAfter) {
    WNDCLASS wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "DialogOwner";
    ASSERT_NE(RegisterClass(&wc), 0);
    // Kept in the global so that InputProc can look at the owner while the dialog is up.
    g_owner = CreateWindow("DialogOwner", "owner", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, 0, 0, 0,
                           nullptr);
    ShowWindow(g_owner, SW_SHOWNORMAL);
    const host::DialogTemplate t = InputTemplate();
    host::ScriptDialogAnswers({{"", VK_ESCAPE}});
    EXPECT_EQ(DialogBoxIndirectParam(0, &t, g_owner, InputProc, 0), 2);
    EXPECT_FALSE(g_owner_was_enabled);
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    // Closing the dialog has to enable the owner and also make it the active window again.
    EXPECT_EQ(GetActiveWindow(), g_owner);
    host::TakeShownDialogs();
    DestroyWindow(g_owner);
    // InputProc takes 0 to mean no owner, so later tests do not ask about a destroyed window.
    g_owner = 0;
}

RECT g_placed{};

// Records the rectangle on WM_INITDIALOG, so the dialog must already be in its final place when
// that message arrives.
INT_PTR PlacedProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) GetWindowRect(dialog, &g_placed);
    if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(Dialogs, ADialogStaysOnTheWorkAreaWhereverItsOwnerIs) {
    WNDCLASS wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "PlacedOwner";
    ASSERT_NE(RegisterClass(&wc), 0);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    const host::DialogTemplate input = InputTemplate();  // taller than the owners below
    // A copy with only the size changed, too large for the work area, to reach the case where
    // centring is impossible.
    host::DialogTemplate huge = input;
    huge.cx = 700;
    huge.cy = 600;
    const struct {
        const char* what;
        int x, y, cx, cy;  // the owner; 0 x 0: none
        const host::DialogTemplate* dialog;
    } cases[] = {
        {"the worker's window", 50, 50, 400, 150, &input},
        {"top-left corner", 0, 0, 120, 80, &input},
        {"bottom-right corner", work.right - 120, work.bottom - 80, 120, 80, &input},
        {"far off above and left", -5000, -5000, 200, 100, &input},
        {"far off below and right", 5000, 5000, 200, 100, &input},
        {"larger than the screen", -100, -100, 3000, 3000, &input},
        {"no owner", 0, 0, 0, 0, &input},
        {"a dialog larger than the work area", 300, 300, 100, 100, &huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND owner = 0;
        // A width of 0 marks the row without an owner; the dialog is then expected in the middle
        // of the work area.
        if (c.cx > 0) {
            owner = CreateWindow("PlacedOwner", "owner", WS_OVERLAPPEDWINDOW, c.x, c.y, c.cx, c.cy,
                                 0, 0, 0, nullptr);
            ShowWindow(owner, SW_SHOWNORMAL);
        }
        host::ScriptDialogAnswers({{"", VK_ESCAPE}});
        // Reset for each row, so a dialog that never started shows up as zero width below instead
        // of passing with the last row's figures.
        g_placed = RECT{};
        EXPECT_EQ(DialogBoxIndirectParam(0, c.dialog, owner, PlacedProc, 0), IDCANCEL);
        const LONG width = g_placed.right - g_placed.left, height = g_placed.bottom - g_placed.top;
        ASSERT_GT(width, 0);
        // A dialog that cannot fit is expected to begin at the top-left corner of the work area
        // and to run over at the right and bottom.
        if (c.dialog == &huge) {
            EXPECT_EQ(g_placed.left, work.left);
            EXPECT_EQ(g_placed.top, work.top);
        } else {
            EXPECT_GE(g_placed.left, work.left);
            EXPECT_GE(g_placed.top, work.top);
            EXPECT_LE(g_placed.right, work.right);
            EXPECT_LE(g_placed.bottom, work.bottom);
        }
        // Centred on the owner along each axis where that fits.
        const RECT around = owner != 0 ? RECT{c.x, c.y, c.x + c.cx, c.y + c.cy} : work;
        // Half the sum of both edges less the width: an owner from 50 to 450 and a dialog 300 wide
        // give (50 + 450 - 300) / 2 = 100, so both have their middle at 250.
        const LONG left = (around.left + around.right - width) / 2;
        const LONG top = (around.top + around.bottom - height) / 2;
        // Each axis is judged by itself: an owner near the right edge may push the dialog sideways
        // while it stays centred vertically. Where centring would leave the work area, the bounds
        // above are the whole check.
        if (left >= work.left && left + width <= work.right) {
            EXPECT_EQ(g_placed.left, left);
        }
        if (top >= work.top && top + height <= work.bottom) {
            EXPECT_EQ(g_placed.top, top);
        }
        if (owner != 0) DestroyWindow(owner);
    }
    host::TakeShownDialogs();
}

TEST(Dialogs, BadTemplatesAndProceduresFail) {
    // -1 cannot be confused with the results 1 and 2 that the procedure passes to EndDialog.
    EXPECT_EQ(DialogBoxIndirectParam(0, nullptr, 0, InputProc, 0), -1);
    const host::DialogTemplate t = InputTemplate();
    EXPECT_EQ(DialogBoxIndirectParam(0, &t, 0, nullptr, 0), -1);
    // 0x1234 stands for a handle that belongs to no dialog.
    EXPECT_FALSE(EndDialog(0x1234, 1));
    EXPECT_EQ(GetDlgItem(0x1234, 1), 0u);
    // Filled beforehand to show that a failed read still leaves an empty string and not the old
    // text.
    char buffer[8] = "x";
    EXPECT_EQ(GetDlgItemText(0x1234, 1, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
