// Input under a real X server (Xvfb, started here), by key and pointer
// events that the server delivers to the program's X windows:
// - each message box is a modal dialog on the screen, captioned with its
//   caption, its text and buttons drawn as its surface holds them, inside
//   the screen wherever its owner stands, answered by keys and clicks;
// - the menu bar that the keyboard runs shows its highlighted item and its
//   open pop-up as the keys move them;
// - the file dialog's name field takes the keys typed at the server, and
//   a window is not deactivated by the focus the pointer lends it.
#include "host/dialogs/dialogs.h"
#include "host/dialogs/file_dialogs.h"
#include "host/dialogs/message_box.h"
#include "host/display/caret.h"
#include "host/display/display.h"
#include "host/display/focus.h"
#include "host/display/menus.h"
#include "host/display/png_image.h"
#include "host/display/system_metrics.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/ipc/spawn.h"
#include "host/kernel/message_queue.h"
#include "host/tests/temp_dir.h"
#include "host/tests/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

std::unique_ptr<xvfb::Server> g_server;

// Every test of this program runs on the X display: it is chosen at the
// first use of the display, before any test.
struct OnXvfb : ::testing::Environment {
    void SetUp() override {
        if (ResolveProgram("Xvfb").empty()) return;
        g_server = std::make_unique<xvfb::Server>();
        if (!g_server->display.empty()) setenv("DISPLAY", g_server->display.c_str(), 1);
    }
    void TearDown() override { g_server.reset(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new OnXvfb);

// What the user does to a box: keys (X key symbols) or a click on a button.
struct Act {
    KeySym key = 0;
    int click = 0;  // the id of the button clicked
};

// The user at the X server: a connection of its own that finds the box,
// looks at it, and sends its X window key and button events.
class User {
  public:
    User() : dpy_(XOpenDisplay(g_server->display.c_str())) {}
    ~User() {
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
    }

    // Waits for the dialog captioned `caption` to be on the screen.
    HWND WaitForBox(const std::string& caption) {
        for (int i = 0; i < 500; ++i) {
            const HWND box = FindWindow("HostDialog", caption.c_str());
            if (box != 0 && IsWindowVisible(box) && host::CurrentDisplay().SyncForTest(5000) &&
                host::CurrentDisplay().NativeWindow(box) != 0)
                return box;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    std::string Title(HWND box) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(dpy_, host::CurrentDisplay().NativeWindow(box), &name) != 0 && name) {
            title = name;
            XFree(name);
        }
        return title;
    }

    // A key pressed or released on the X window that shows `hwnd`.
    void Key(HWND hwnd, KeySym key, bool press) {
        const ::Window xwin = host::CurrentDisplay().NativeWindow(hwnd);
        XEvent e{};
        e.xkey.type = press ? KeyPress : KeyRelease;
        e.xkey.window = xwin;
        e.xkey.root = DefaultRootWindow(dpy_);
        e.xkey.keycode = XKeysymToKeycode(dpy_, key);
        e.xkey.same_screen = True;
        XSendEvent(dpy_, xwin, False, press ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(dpy_);
    }
    void Stroke(HWND hwnd, KeySym key) {
        Key(hwnd, key, true);
        Key(hwnd, key, false);
    }

    // The server's focus given to an X window (None: to no window).
    void Focus(::Window xwin) {
        XSetInputFocus(dpy_, xwin, RevertToNone, CurrentTime);
        XSync(dpy_, False);
    }

    // The server's focus following the pointer, as it starts with no
    // window manager, and the pointer at (x, y) of the screen.
    void FocusFollowsPointer(int x, int y) {
        XSetInputFocus(dpy_, PointerRoot, RevertToPointerRoot, CurrentTime);
        XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
        XSync(dpy_, False);
    }

    // Left button pressed and released at (x, y) of an X window.
    void Click(::Window xwin, int x, int y) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.window = xwin;
            e.xbutton.root = DefaultRootWindow(dpy_);
            e.xbutton.button = 1;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.same_screen = True;
            XSendEvent(dpy_, xwin, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                       &e);
        }
        XFlush(dpy_);
    }

    // The mapped window that no window manager would place (a pop-up), or 0.
    ::Window PopupWindow() {
        ::Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned n = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n) == 0) return 0;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy_, children[i], &a) != 0 && a.override_redirect &&
                a.map_state == IsViewable)
                found = children[i];
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    void Do(HWND box, const Act& act) {
        if (act.key != 0) {
            Stroke(box, act.key);
            return;
        }
        RECT b{}, d{};
        GetWindowRect(GetDlgItem(box, act.click), &b);
        GetWindowRect(box, &d);
        Click(host::CurrentDisplay().NativeWindow(box), (b.left + b.right) / 2 - d.left,
              (b.top + b.bottom) / 2 - d.top);
    }

  private:
    Display* dpy_;
};

// The texts of a box's buttons, left to right.
std::vector<std::string> ButtonTexts(HWND box) {
    std::vector<std::pair<LONG, std::string>> found;
    for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
        char text[32] = "";
        RECT r{};
        if (GetDlgItemText(box, id, text, sizeof text) > 0 &&
            GetWindowRect(GetDlgItem(box, id), &r))
            found.emplace_back(r.left, text);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (const auto& f : found)
        texts.push_back(f.second);
    return texts;
}

// Whether a control's area of the box's picture holds more than one colour.
bool Drawn(HWND box, HWND control) {
    host::Picture p;
    RECT c{}, d{};
    if (!host::WindowPicture(box, &p) || !GetWindowRect(control, &c) || !GetWindowRect(box, &d))
        return false;
    const std::uint32_t first = p.pixels[static_cast<std::size_t>(c.top - d.top) * p.width];
    for (LONG y = c.top - d.top; y < c.bottom - d.top; ++y)
        for (LONG x = c.left - d.left; x < c.right - d.left; ++x)
            if (p.pixels[static_cast<std::size_t>(y) * p.width + x] != first) return true;
    return false;
}

class OnX : public ::testing::Test {
  protected:
    void SetUp() override {
        if (ResolveProgram("Xvfb").empty()) GTEST_SKIP() << "no Xvfb (./setup installs it)";
        ASSERT_TRUE(g_server && !g_server->display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(host::CurrentDisplay().IsX11());
    }
    static void Register(const char* name, WNDPROC proc) {
        WNDCLASS wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = name;
        ASSERT_NE(RegisterClass(&wc), 0);
    }
};
using X11MessageBox = OnX;
using X11Menus = OnX;
using X11FileDialog = OnX;
using X11Focus = OnX;

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

TEST_F(X11MessageBox, BoxesAreDialogsAnsweredByTheKeyboardAndThePointer) {
    Register("BoxOwner", OwnerProc);
    // In the screen's top-left corner, smaller than the boxes.
    HWND owner =
        CreateWindow("BoxOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 80, 40, 0, 0, 0, nullptr);
    ShowWindow(owner, SW_SHOWNORMAL);
    const RECT screen = host::CurrentDisplay().ScreenRect();

    const struct {
        const char* caption;
        UINT type;
        std::vector<Act> acts;
        int answer;
        std::vector<std::string> buttons;
    } cases[] = {
        {"Tab and Enter",
         MB_YESNOCANCEL | MB_ICONQUESTION,
         {{XK_Tab}, {XK_Return}},
         IDNO,
         {"&Yes", "&No", "Cancel"}},
        {"Enter presses the default",
         MB_OKCANCEL | MB_DEFBUTTON2,
         {{XK_Return}},
         IDCANCEL,
         {"OK", "Cancel"}},
        {"Escape in a box of OK", MB_OK | MB_ICONSTOP, {{XK_Escape}}, IDOK, {"OK"}},
        {"A letter after an Escape that does nothing",
         MB_YESNO,
         {{XK_Escape}, {XK_n}},
         IDNO,
         {"&Yes", "&No"}},
        {"Tab and Space", MB_RETRYCANCEL, {{XK_Tab}, {XK_space}}, IDCANCEL, {"&Retry", "Cancel"}},
        {"A click",
         MB_ABORTRETRYIGNORE,
         {{0, IDIGNORE}},
         IDIGNORE,
         {"&Abort", "&Retry", "&Ignore"}},
    };
    const std::string text =
        "Trawlix - Internet Search Engine Processor. A text long enough to be wrapped onto a "
        "second line of the box, and then some more words for a third.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        bool owner_disabled = false, inside = false, agrees = false, text_drawn = false;
        bool answered = false;
        std::string title, shown_text;
        std::vector<std::string> buttons;
        std::thread user([&] {
            User u;
            const HWND box = u.WaitForBox(c.caption);
            if (box == 0) return;
            owner_disabled = !IsWindowEnabled(owner);
            RECT r{};
            GetWindowRect(box, &r);
            inside = r.left >= screen.left && r.top >= screen.top && r.right <= screen.right &&
                     r.bottom <= screen.bottom;
            title = u.Title(box);
            char got[512] = "";
            GetDlgItemText(box, 0xFFFF, got, sizeof got);
            shown_text = got;
            text_drawn = Drawn(box, GetDlgItem(box, 0xFFFF));
            buttons = ButtonTexts(box);
            host::Picture shot;
            agrees = xvfb::ScreenAgrees(g_server->display, box, 0, &shot);
            if (!agrees) host::WritePng("x11_message_box_screen.png", shot);
            for (const Act& a : c.acts)
                u.Do(box, a);
            // A box the acts did not answer is ended, so that the test goes on.
            for (int i = 0; i < 500 && IsWindow(box); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            answered = !IsWindow(box);
            if (!answered) EndDialog(box, 0);
        });
        const int answer = MessageBox(owner, text.c_str(), c.caption, c.type);
        user.join();
        EXPECT_TRUE(answered) << "the box was left unanswered";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(title, c.caption);
        EXPECT_EQ(shown_text, text);
        EXPECT_TRUE(text_drawn);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_TRUE(owner_disabled) << "modal to its owner";
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_TRUE(inside) << "on the screen though its owner is in the corner";
        EXPECT_TRUE(agrees) << "the screen shows the box's surface";
    }
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), std::size(cases));
    EXPECT_EQ(shown[0].caption, "Tab and Enter");
    EXPECT_EQ(shown[0].answer, IDNO);

    // A scripted answer shows nothing.
    ScriptMessageBoxAnswers({IDRETRY});
    EXPECT_EQ(MessageBox(owner, "scripted", "Scripted", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(FindWindow("HostDialog", "Scripted"), 0u);
    TakeShownMessageBoxes();
    DestroyWindow(owner);
}

// An X window's screenshot (xwd).
bool Shot(::Window xwin, host::Picture* p) {
    const std::string file = "x11_input_" + std::to_string(getpid()) + ".xwd";
    const std::string command = "xwd -silent -display " + g_server->display + " -id " +
                                std::to_string(xwin) + " -out " + file + " 2>/dev/null";
    const bool ok = std::system(command.c_str()) == 0 && xvfb::ReadXwd(file, p);
    std::remove(file.c_str());
    return ok;
}

// Of the bands of a picture (rows `height` high from the top, or, when
// `lefts` gives their edges, columns across the top `height` rows), the one
// with the most pixels of the highlight colour; -1 when none has any.
int LitBand(const host::Picture& p, int height, const std::vector<int>& lefts) {
    const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
    const std::uint32_t lit = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    const int bands = lefts.empty() ? p.height / height : static_cast<int>(lefts.size()) - 1;
    int best = -1, most = 0;
    for (int b = 0; b < bands; ++b) {
        const int y0 = lefts.empty() ? b * height : 0;
        const int x0 = lefts.empty() ? 0 : lefts[static_cast<std::size_t>(b)];
        const int x1 = lefts.empty() ? p.width : lefts[static_cast<std::size_t>(b) + 1];
        int n = 0;
        for (int y = y0; y < std::min(p.height, y0 + height); ++y)
            for (int x = x0; x < std::min(p.width, x1); ++x)
                n += p.pixels[static_cast<std::size_t>(y) * p.width + x] == lit ? 1 : 0;
        if (n > most) {
            most = n;
            best = b;
        }
    }
    return best;
}

UINT_PTR g_command = 0;

LRESULT MenuWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COMMAND) g_command = w;
    return DefWindowProc(h, m, w, l);
}

TEST_F(X11Menus, TheKeyboardsWayThroughTheMenuIsShown) {
    Register("KeyMenus", MenuWindowProc);
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 11, "&Open");
    AppendMenu(file, MF_SEPARATOR, 0, nullptr);
    AppendMenu(file, MF_STRING, 12, "E&xit");
    HMENU test = CreatePopupMenu();
    AppendMenu(test, MF_STRING, 21, "&Start");
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_POPUP, file, "&File");
    AppendMenu(bar, MF_POPUP, test, "&Test");
    HWND hwnd = CreateWindow("KeyMenus", "menus", WS_OVERLAPPEDWINDOW, 50, 50, 240, 120, 0, bar, 0,
                             nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));

    constexpr int kBar = 19, kItem = 18;  // the display's bar and item heights
    // After each key: the lit bar item (File on the left half, Test on the
    // right) and the pop-up's lit item (-1: no pop-up).
    struct Seen {
        int bar = -2, item = -2;
    };
    std::vector<Seen> seen;
    std::thread user([&] {
        User u;
        const auto look = [&](int want_bar, int want_item) {
            Seen s;
            for (int i = 0; i < 100 && (s.bar != want_bar || s.item != want_item); ++i) {
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                host::CurrentDisplay().SyncForTest(5000);
                host::Picture w, p;
                const ::Window popup = u.PopupWindow();
                if (!Shot(host::CurrentDisplay().NativeWindow(hwnd), &w)) continue;
                s.bar = LitBand(w, kBar, {0, 40, w.width});
                s.item = popup != 0 && Shot(popup, &p) ? LitBand(p, kItem, {}) : -1;
            }
            seen.push_back(s);
        };
        u.Key(hwnd, XK_Alt_L, true);
        u.Stroke(hwnd, XK_f);
        u.Key(hwnd, XK_Alt_L, false);
        look(0, 0);
        u.Stroke(hwnd, XK_Down);  // past the separator
        look(0, 2);
        u.Stroke(hwnd, XK_Right);
        look(1, 0);
        u.Stroke(hwnd, XK_Escape);  // the pop-up closes, the bar stays lit
        look(1, -1);
        u.Stroke(hwnd, XK_Left);
        look(0, -1);
        u.Stroke(hwnd, XK_Up);  // opens at the last item
        look(0, 2);
        u.Stroke(hwnd, XK_Return);
        look(-1, -1);
    });
    for (int i = 0; i < 3000 && g_command == 0; ++i) {
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    user.join();
    EXPECT_EQ(g_command, 12u);
    const Seen want[] = {{0, 0}, {0, 2}, {1, 0}, {1, -1}, {0, -1}, {0, 2}, {-1, -1}};
    ASSERT_EQ(seen.size(), std::size(want));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].bar, want[i].bar);
        EXPECT_EQ(seen[i].item, want[i].item);
    }
    DestroyWindow(hwnd);
}

// The user types a name into the open dialog at the server, as its owner
// waits for it: straight away (the pointer stands over the dialog), with a
// click on the field after Tab took the focus to OK, and after the server's
// focus went elsewhere and came back.
TEST_F(X11FileDialog, TheNameFieldTakesTheKeysTypedAtTheServer) {
    Register("DialogOwner", OwnerProc);
    HWND owner = CreateWindow("DialogOwner", "dialog owner", WS_OVERLAPPEDWINDOW, 20, 20, 400, 300,
                              0, 0, 0, nullptr);
    ShowWindow(owner, SW_SHOWNORMAL);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
    const RECT screen = host::CurrentDisplay().ScreenRect();
    User().FocusFollowsPointer(screen.right / 2, screen.bottom / 2);
    testfs::TempDir dir;
    const struct {
        const char* title;
        bool click_field, focus_away;
    } cases[] = {
        {"Keys alone", false, false},
        {"A click on the field", true, false},
        {"Focus away and back", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        bool caret_seen = false, answered = false;
        std::string typed;
        std::thread user([&] {
            User u;
            const HWND box = u.WaitForBox(c.title);
            if (box == 0) return;
            const HWND field = GetDlgItem(box, 1152);
            const ::Window xbox = host::CurrentDisplay().NativeWindow(box);
            const auto wait_until = [](auto done) {
                for (int i = 0; i < 250 && !done(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            };
            if (c.click_field) {
                u.Stroke(box, XK_Tab);
                wait_until([&] { return GetFocus() == GetDlgItem(box, IDOK); });
                RECT f{}, d{};
                GetWindowRect(field, &f);
                GetWindowRect(box, &d);
                u.Click(xbox, f.left - d.left + 4, (f.top + f.bottom) / 2 - d.top);
            }
            if (c.focus_away) {
                u.Focus(None);
                wait_until([] { return GetActiveWindow() == 0; });
                u.Focus(xbox);
                wait_until([&] { return GetActiveWindow() == box; });
            }
            for (KeySym k : {XK_n, XK_a, XK_m, XK_e, XK_period, XK_s, XK_p, XK_c})
                u.Stroke(box, k);
            // The field shows what was typed and its caret.
            wait_until([&] {
                char got[64] = "";
                GetWindowText(field, got, sizeof got);
                typed = got;
                POINT at{};
                caret_seen = GetFocus() == field && GetCaretPos(&at) && at.x > 0;
                return typed == "name.spc" && caret_seen;
            });
            u.Stroke(box, XK_Return);
            wait_until([&] { return !IsWindow(box); });
            answered = !IsWindow(box);
            if (!answered) EndDialog(box, IDCANCEL);
        });
        char file[260] = "";
        OPENFILENAME ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = "Searches (*.spc)\0*.spc\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrInitialDir = dir.path().c_str();
        ofn.lpstrTitle = c.title;
        const BOOL chosen = GetOpenFileName(&ofn);
        user.join();
        EXPECT_TRUE(answered) << "Enter did not answer the dialog";
        EXPECT_EQ(typed, "name.spc");
        EXPECT_TRUE(caret_seen) << "no caret in the field";
        EXPECT_TRUE(chosen);
        EXPECT_EQ(std::string(file), dir.path() + "\\name.spc");
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    DestroyWindow(owner);
}

std::vector<int> g_activations;

LRESULT ActivationsProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_ACTIVATE) g_activations.push_back(LOWORD(w));
    return DefWindowProc(h, m, w, l);
}

// A window that the program brings forward under the pointer (the server's
// focus following it) is activated once, and stays so.
TEST_F(X11Focus, TheFocusThePointerLendsIsNoActivation) {
    Register("UnderPointer", ActivationsProc);
    const RECT screen = host::CurrentDisplay().ScreenRect();
    User u;
    u.FocusFollowsPointer(screen.right / 2, screen.bottom / 2);
    HWND hwnd = CreateWindow("UnderPointer", "under the pointer", WS_POPUP, 0, 0, screen.right,
                             screen.bottom, 0, 0, 0, nullptr);
    g_activations.clear();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
    // The display's thread tells the window of the server's focus events
    // through this thread's messages: pumped for a while.
    MSG msg;
    for (int i = 0; i < 50; ++i) {
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(g_activations, std::vector<int>{WA_ACTIVE});
    EXPECT_EQ(GetActiveWindow(), hwnd);
    DestroyWindow(hwnd);
}

}  // namespace
