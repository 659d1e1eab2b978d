/*
 * Picks a prompt text and draws it on the bottom row of a text window. CpShowPromptLine chooses
 * the window, the caller's or that of the prompt window variable, and hands the text to
 * CpShowPromptText, which draws it in runs split at the NULs.
 */
#include "compiler/session/prompt_line.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/session/windows.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"
#include "runtime/startup/lang_description.h"

namespace {

constexpr int kPromptWindowVar = 1;  // the interpreter's window word

}  // namespace

std::uint32_t CpPromptWindowVar() {
    const std::int32_t var = Rt().vm.window_words[kPromptWindowVar];
    return var > 0 ? static_cast<std::uint32_t>(var) : 0;
}

void CpShowPromptText(const TwnWindow& window, const char* text, int n) {
    if (window.right < window.left) return;
    const int width = window.right - window.left + 1;
    TwnFillCells(' ', width, window.attribute, window.left, window.bottom);
    const int shown =
        static_cast<int>(std::count_if(text, text + n, [](char c) { return c != 0; }));
    // Centred by visible characters only: 20 of them in a width of 80 start 30 columns in. Text
    // wider than the window gives 0 here.
    int column = window.left + std::max(0, (width - shown) / 2);
    const int end = window.left + width;
    int attribute = window.attribute;
    for (int i = 0; i < n && column < end;) {
        if (text[i] == 0) {
            attribute = attribute == window.attribute ? window.highlight : window.attribute;
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < n && text[i + run] != 0)
            ++run;
        // At least 1, because the loop runs only while column < end, so each pass moves on.
        run = std::min(run, end - column);
        TwnPutText(text + i, run, attribute, column, window.bottom);
        column += run;
        i += run;
    }
}

void CpShowPromptLine(const TwnWindow& window, int n) {
    Runtime& rt = Rt();
    const std::uint32_t prompt_var = CpPromptWindowVar();
    TwnWindow target = window;
    if (prompt_var != 0) {
        if (n == 0) return CpCloseWindowVar(prompt_var);
        std::int32_t rectangle[3] = {};
        CpOpenWindowVar(prompt_var, rectangle);
        if (rt.error != 0) return;
        std::memcpy(&target, rectangle, sizeof target);
    }
    const LangDescription* lang = LangLoaded();
    // With n = 0 or no language description loaded the text is empty, and the call below just
    // blanks the row.
    const std::string text =
        n != 0 && lang != nullptr ? lang->Prompt(n < 0 ? -1 : n) : std::string();
    CpShowPromptText(target, text.data(), static_cast<int>(text.size()));
}
