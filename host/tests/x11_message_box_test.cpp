// Message boxes under a real X server (Xvfb, started here): each box is a
// modal dialog on the screen, captioned with its caption, its text and
// buttons drawn as its surface holds them, inside the screen wherever its
// owner stands, and answered by key and pointer events that the server
// delivers to its X window.
#include "host/dialogs.h"
#include "host/display.h"
#include "host/message_box.h"
#include "host/message_queue.h"
#include "host/png_image.h"
#include "host/spawn.h"
#include "host/system_metrics.h"
#include "host/tests/xvfb.h"
#include "host/window_layout.h"
#include "host/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

    void Do(HWND box, const Act& act) {
        const ::Window xwin = host::CurrentDisplay().NativeWindow(box);
        if (act.key != 0) {
            for (int type : {KeyPress, KeyRelease}) {
                XEvent e{};
                e.xkey.type = type;
                e.xkey.window = xwin;
                e.xkey.root = DefaultRootWindow(dpy_);
                e.xkey.keycode = XKeysymToKeycode(dpy_, act.key);
                e.xkey.same_screen = True;
                XSendEvent(dpy_, xwin, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
            }
        } else {
            RECT b{}, d{};
            GetWindowRect(GetDlgItem(box, act.click), &b);
            GetWindowRect(box, &d);
            for (int type : {ButtonPress, ButtonRelease}) {
                XEvent e{};
                e.xbutton.type = type;
                e.xbutton.window = xwin;
                e.xbutton.root = DefaultRootWindow(dpy_);
                e.xbutton.button = 1;
                e.xbutton.x = (b.left + b.right) / 2 - d.left;
                e.xbutton.y = (b.top + b.bottom) / 2 - d.top;
                e.xbutton.same_screen = True;
                XSendEvent(dpy_, xwin, False,
                           type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
            }
        }
        XFlush(dpy_);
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

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

TEST(X11MessageBox, BoxesAreDialogsAnsweredByTheKeyboardAndThePointer) {
    if (ResolveProgram("Xvfb").empty()) GTEST_SKIP() << "no Xvfb (./setup installs it)";
    ASSERT_TRUE(g_server && !g_server->display.empty()) << "Xvfb did not start";
    ASSERT_TRUE(host::CurrentDisplay().IsX11());
    WNDCLASS wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "BoxOwner";
    ASSERT_NE(RegisterClass(&wc), 0);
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

}  // namespace
