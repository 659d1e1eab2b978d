/*
 * Answers message boxes without showing them or waiting for a user. The result is the next
 * scripted answer or, when the script is empty, the box's default button; each box is also written
 * to stderr and recorded until TakeShownMessageBoxes collects it. One mutex guards the script and
 * the record.
 */
#include "host/message_box.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace {

std::mutex g_mutex;
std::deque<int> g_script;
std::vector<ShownMessageBox> g_shown;

// The buttons of each button set, left to right.
int Button(UINT set, int index) {
    // Sets with fewer than three buttons repeat the last one, so index 0..2 is valid in each row.
    static const int kButtons[6][3] = {
        {IDOK, IDOK, IDOK},             // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},            // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},  // MB_RETRYCANCEL
    };
    if (set > 5) set = 0;
    return kButtons[set][index];
}

}  // namespace

int MessageBox(HWND, const char* text, const char* caption, UINT type) {
    const char* cap = caption != nullptr ? caption : "Error";
    const char* body = text != nullptr ? text : "";
    // Type 0x0104 means button set 4 and default index 1, which answers IDNO. An index above 2
    // falls back to the first button.
    const UINT def = (type >> 8) & 0xF;
    int answer = Button(type & 0xF, def <= 2 ? static_cast<int>(def) : 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_script.empty()) {
        answer = g_script.front();
        g_script.pop_front();
    }
    std::fprintf(stderr, "MessageBox [%s] %s -> %d\n", cap, body, answer);
    g_shown.push_back(ShownMessageBox{cap, body, type, answer});
    return answer;
}

void ScriptMessageBoxAnswers(const std::vector<int>& answers) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces whatever answers were left over.
    g_script.assign(answers.begin(), answers.end());
}

std::vector<ShownMessageBox> TakeShownMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<ShownMessageBox> out;
    out.swap(g_shown);
    return out;
}
