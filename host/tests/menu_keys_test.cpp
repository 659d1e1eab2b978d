// A window's menu bar run by the keyboard (headless, injected keys): Alt
// alone and F10 select the bar, Alt and a letter open its pop-up, the
// arrows move, Enter or an item's letter chooses (WM_COMMAND with the id),
// Escape closes the pop-up and then leaves; keys that follow reach the
// window again.
#include "host/display/focus.h"
#include "host/display/input.h"
#include "host/display/menus.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "host/tests/key_words.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_seen;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) g_seen.push_back("command " + std::to_string(wParam));
    if (msg == WM_CHAR && wParam >= 32) g_seen.push_back(std::string("char ") + char(wParam));
    if (msg == WM_SYSCOMMAND && wParam == SC_KEYMENU)
        g_seen.push_back(lParam != 0 ? std::string("keymenu ") + char(lParam) : "keymenu");
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// &File: &Open 11, a separator, E&xit 12, &Grayed 13 (grayed); &Test: &Start
// 21, &Cancel 22; &Now 31, a command on the bar itself.
HMENU MakeMenu() {
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 11, "&Open");
    AppendMenu(file, MF_SEPARATOR, 0, nullptr);
    AppendMenu(file, MF_STRING, 12, "E&xit");
    AppendMenu(file, MF_STRING | MF_GRAYED, 13, "&Grayed");
    HMENU test = CreatePopupMenu();
    AppendMenu(test, MF_STRING, 21, "&Start");
    AppendMenu(test, MF_STRING, 22, "&Cancel");
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_POPUP, file, "&File");
    AppendMenu(bar, MF_POPUP, test, "&Test");
    AppendMenu(bar, MF_STRING, 31, "&Now");
    return bar;
}

// Injects keys written as words (key_words.h), and "click" (in the
// window's client area).
void Inject(const std::string& keys, HWND hwnd) {
    std::istringstream words(keys);
    for (std::string w; words >> w;) {
        if (w == "click") {
            RECT r;
            GetWindowRect(hwnd, &r);
            host::InjectClick(r.left + 20, r.top + 20);
        } else {
            ASSERT_TRUE(keywords::Inject(w)) << w;
        }
    }
}

void Pump() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

class MenuKeys : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "MenuKeys";
        RegisterClass(&wc);
    }
    HWND Open(HMENU menu) {
        HWND hwnd = CreateWindow("MenuKeys", "menus", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, 0,
                                 menu, 0, nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        SetFocus(hwnd);
        Pump();
        g_seen.clear();
        return hwnd;
    }
    // What the window saw of the keys; two more Escapes end any menu left
    // running, so that a menu that does not end cannot hang the test.
    std::vector<std::string> Run(HWND hwnd, const std::string& keys) {
        g_seen.clear();
        Inject(keys + " esc esc", hwnd);
        Pump();
        EXPECT_EQ(host::CurrentKeyboardMenu().window, 0u) << "the menu is left";
        return g_seen;
    }
};

TEST_F(MenuKeys, TheKeysOfTheMenuBarChooseItsItems) {
    HWND hwnd = Open(MakeMenu());
    using V = std::vector<std::string>;
    const struct {
        const char* keys;
        V seen;
    } cases[] = {
        {"alt+f down enter", {"keymenu f", "command 12"}},  // the separator skipped
        {"alt right down enter", {"keymenu", "command 21"}},
        {"f10 enter enter", {"keymenu", "command 11"}},
        {"alt+t up enter", {"keymenu t", "command 22"}},  // up from the top wraps
        {"alt+f up up enter", {"keymenu f", "command 12"}},
        {"alt+f left enter", {"keymenu f", "command 31"}},  // a command on the bar
        {"alt+f right right right down enter", {"keymenu f", "command 11"}},
        {"alt+f x", {"keymenu f", "command 12"}},  // an item's letter
        {"alt+n", {"keymenu n", "command 31"}},
        {"alt t enter", {"keymenu", "command 21"}},  // a letter on the bar opens its pop-up
        // Left without choosing; the next key is the window's again.
        {"alt+f esc esc a", {"keymenu f", "char a"}},
        {"f10 esc d", {"keymenu", "char d"}},
        {"alt f10 e", {"keymenu", "char e"}},
        {"alt+f alt g", {"keymenu f", "char g"}},
        {"alt+f click h", {"keymenu f", "char h"}},
        {"alt+f up enter esc esc c", {"keymenu f", "char c"}},  // a grayed item does nothing
        {"alt+q b", {"keymenu q", "char b"}},                   // no such letter
        {"alt-down shift alt-up i", {"char i"}},                // Alt was not alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(Run(hwnd, c.keys), c.seen);
    }
    DestroyWindow(hwnd);
}

TEST_F(MenuKeys, AWindowWithoutAMenuKeepsItsKeys) {
    HWND hwnd = Open(0);
    EXPECT_EQ(Run(hwnd, "alt a f10 b"),
              (std::vector<std::string>{"keymenu", "char a", "keymenu", "char b"}));
    DestroyWindow(hwnd);
}

}  // namespace
