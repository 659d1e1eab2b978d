// Keys injected by words, for the tests of keyboard handling (headless):
// "alt" (pressed and released alone), "alt+x", "alt-down", "alt-up", "f10",
// "shift", "tab", "down", "up", "left", "right", "enter", "esc", or one
// lower-case letter (pressed and released).
#pragma once

#include <string>

#include "host/display/input.h"

namespace keywords {

// False for a word it does not know (nothing is injected).
inline bool Inject(const std::string& w) {
    const auto letter = [](char c) { return static_cast<UINT>(c - 'a' + 'A'); };
    if (w == "alt") {
        host::InjectKeyStroke(VK_MENU);
    } else if (w.size() == 5 && w.rfind("alt+", 0) == 0) {
        host::InjectKey(VK_MENU, true);
        host::InjectKeyStroke(letter(w[4]));
        host::InjectKey(VK_MENU, false);
    } else if (w == "alt-down" || w == "alt-up") {
        host::InjectKey(VK_MENU, w == "alt-down");
    } else if (w.size() == 1 && w[0] >= 'a' && w[0] <= 'z') {
        host::InjectKeyStroke(letter(w[0]));
    } else {
        const struct {
            const char* word;
            UINT vk;
        } named[] = {{"f10", VK_F1 + 9},  {"shift", VK_SHIFT},  {"tab", VK_TAB},
                     {"down", VK_DOWN},   {"up", VK_UP},        {"left", VK_LEFT},
                     {"right", VK_RIGHT}, {"enter", VK_RETURN}, {"esc", VK_ESCAPE}};
        for (const auto& n : named)
            if (w == n.word) {
                host::InjectKeyStroke(n.vk);
                return true;
            }
        return false;
    }
    return true;
}

}  // namespace keywords
