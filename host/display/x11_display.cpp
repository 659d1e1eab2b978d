// The X11 display: one X window for each shown top-level window, drawn from
// the window's backing surface. One thread owns the connection; the window
// modules only queue what changed and wake it.
//
// A top-level window with a menu bar gets a strip of kMenuBarHeight pixels
// above its client area, where the host draws the bar; choosing an item
// of a pop-up posts WM_COMMAND. While the keyboard runs a menu bar
// (menus.h), its item and pop-up item are highlighted and its pop-up open.
// Pointer positions become the host's screen
// coordinates (the window's rectangle plus the pointer's place in it), so
// hit testing, capture and double clicks work as headless.
#include "host/display/x11_display.h"

#include "host/display/caret.h"
#include "host/display/focus.h"
#include "host/display/input.h"
#include "host/display/menus.h"
#include "host/display/paint.h"
#include "host/display/png_image.h"
#include "host/display/system_metrics.h"
#include "host/display/window_layout.h"
#include "host/draw/font_faces.h"
#include "host/draw/surface.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_table.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

// X.h's query kinds hide host names.
#undef CursorShape

namespace host {
namespace {

constexpr int kMenuBarHeight = 19;
constexpr int kMenuItemHeight = 18;

struct Shown {
    ::Window xwin = 0;
    int width = 0;  // client size as last sized
    int height = 0;
    bool mapped = false;
    bool has_bar = false;
    std::vector<MenuItem> bar;
    std::vector<int> bar_x;  // left edge of each bar item, and the end
    std::uint64_t shown_version = ~0ull;
    RECT shown_caret{};  // the caret as the X window shows it (empty: none)
    int shown_lit = -2;  // the bar's highlighted item shown (-2: bar not drawn)
    Picture on_screen;   // what the X window shows below the bar
    Picture next;        // the picture being made
};

struct Popup {
    ::Window xwin = 0;
    HWND owner = 0;
    std::vector<MenuItem> items;
    int width = 0;
    bool keyboard = false;  // opened for the keyboard: no pointer grab
    int bar = -1;           // the bar item it belongs to
    int selected = -1;      // the highlighted item
};

// Virtual keys of the X key symbols (letters and digits are their codes).
UINT VirtualKey(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>(sym - XK_a + 'A');
    if (sym >= XK_A && sym <= XK_Z) return static_cast<UINT>(sym);
    if (sym >= XK_0 && sym <= XK_9) return static_cast<UINT>(sym);
    if (sym >= XK_F1 && sym <= XK_F24) return static_cast<UINT>(VK_F1 + (sym - XK_F1));
    switch (sym) {
        case XK_BackSpace:
            return VK_BACK;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return VK_TAB;
        case XK_Return:
        case XK_KP_Enter:
            return VK_RETURN;
        case XK_Escape:
            return VK_ESCAPE;
        case XK_space:
            return VK_SPACE;
        case XK_Shift_L:
        case XK_Shift_R:
            return VK_SHIFT;
        case XK_Control_L:
        case XK_Control_R:
            return VK_CONTROL;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
            return VK_MENU;
        case XK_Caps_Lock:
            return VK_CAPITAL;
        case XK_Prior:
            return VK_PRIOR;
        case XK_Next:
            return VK_NEXT;
        case XK_End:
            return VK_END;
        case XK_Home:
            return VK_HOME;
        case XK_Left:
            return VK_LEFT;
        case XK_Up:
            return VK_UP;
        case XK_Right:
            return VK_RIGHT;
        case XK_Down:
            return VK_DOWN;
        case XK_Insert:
            return VK_INSERT;
        case XK_Delete:
            return VK_DELETE;
        case XK_semicolon:
            return VK_OEM_1;
        case XK_equal:
            return VK_OEM_PLUS;
        case XK_comma:
            return VK_OEM_COMMA;
        case XK_minus:
            return VK_OEM_MINUS;
        case XK_period:
            return VK_OEM_PERIOD;
        case XK_slash:
            return VK_OEM_2;
        case XK_grave:
            return VK_OEM_3;
        case XK_bracketleft:
            return VK_OEM_4;
        case XK_backslash:
            return VK_OEM_5;
        case XK_bracketright:
            return VK_OEM_6;
        case XK_apostrophe:
            return VK_OEM_7;
        default:
            return 0;
    }
}

unsigned int CursorFontShape(int id) {
    switch (id) {
        case 32513:
            return XC_xterm;
        case 32514:
            return XC_watch;
        case 32515:
            return XC_crosshair;
        case 32516:
            return XC_center_ptr;
        case 32642:
        case 32643:
            return XC_sizing;
        case 32644:
            return XC_sb_h_double_arrow;
        case 32645:
            return XC_sb_v_double_arrow;
        case 32646:
            return XC_fleur;
        case 32648:
            return XC_X_cursor;
        case 32649:
            return XC_hand2;
        default:
            return XC_left_ptr;
    }
}

// Draws menu texts with the built-in-or-system font into a surface.
void DrawLabel(Surface& s, int x, int y, const std::string& text, std::uint32_t pixel) {
    LOGFONT f{};
    std::strcpy(f.lfFaceName, "MS Sans Serif");
    f.lfHeight = -11;
    auto face = ResolveFontFace(f);
    std::lock_guard<std::mutex> lock(face->Mutex());
    const RectSet clip(s.Bounds());
    int pen = x;
    for (char c : text) {
        if (c == '&') continue;  // the mnemonic marker is not drawn
        const Glyph& g = face->GlyphOf(static_cast<std::uint8_t>(c));
        if (!g.coverage.empty())
            BlendCoverage(s, clip, pen + g.left, y + face->ascent - g.top, g.width, g.height,
                          g.coverage.data(), g.width, pixel);
        pen += g.advance;
    }
}

int LabelWidth(const std::string& text) {
    LOGFONT f{};
    std::strcpy(f.lfFaceName, "MS Sans Serif");
    f.lfHeight = -11;
    auto face = ResolveFontFace(f);
    std::lock_guard<std::mutex> lock(face->Mutex());
    int w = 0;
    for (char c : text)
        if (c != '&') w += face->GlyphOf(static_cast<std::uint8_t>(c)).advance;
    return w;
}

class X11Display final : public Display {
  public:
    explicit X11Display(::Display* dpy) : dpy_(dpy) {
        screen_ = RECT{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)),
                       DisplayHeight(dpy, DefaultScreen(dpy))};
        delete_atom_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        std::thread([this] { Run(); }).detach();
    }

    bool IsX11() const override { return true; }
    RECT ScreenRect() const override { return screen_; }
    void WindowChanged(HWND hwnd) override { Queue(hwnd, &changed_); }
    void WindowDrawn(HWND hwnd) override { Queue(hwnd, &drawn_); }
    void RaiseWindow(HWND hwnd) override { Queue(hwnd, &raised_); }
    void CursorChanged() override { Flag(&cursor_changed_); }
    void CaretChanged() override { Flag(&caret_changed_); }
    void Beep() override { Flag(&beep_); }

    unsigned long NativeWindow(HWND hwnd) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = native_.find(hwnd);
        return it == native_.end() ? 0 : it->second;
    }

    bool SyncForTest(int timeout_ms) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t wanted = ++sync_asked_;
        WakeLocked();
        return synced_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return sync_done_ >= wanted; });
    }

  private:
    void Queue(HWND hwnd, std::set<HWND>* set) {
        std::lock_guard<std::mutex> lock(mutex_);
        set->insert(hwnd);
        WakeLocked();
    }
    void Flag(bool* flag) {
        std::lock_guard<std::mutex> lock(mutex_);
        *flag = true;
        WakeLocked();
    }
    // mutex_ held. One byte in the pipe wakes the thread; a painting that
    // draws many times before it looks needs no more.
    void WakeLocked() {
        if (wake_[1] >= 0 && !woken_) {
            woken_ = true;
            const char b = 1;
            [[maybe_unused]] ssize_t n = write(wake_[1], &b, 1);
        }
    }

    // Everything below runs on the display's thread.

    void Run() {
        using Clock = std::chrono::steady_clock;
        // Windows drawn go on screen at most once a frame: a window that
        // paints its controls one by one is composed once, not once for each.
        constexpr auto kFrame = std::chrono::milliseconds(10);
        const int xfd = ConnectionNumber(dpy_);
        auto next_blink = Clock::now();
        auto next_frame = Clock::now();
        std::set<HWND> drawn;  // drawn since the last frame
        for (;;) {
            int wait_ms = 20;
            if (!drawn.empty()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(next_frame - Clock::now());
                wait_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 20));
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            poll(fds, wake_[0] >= 0 ? 2 : 1, wait_ms);
            if (wake_[0] >= 0 && (fds[1].revents & POLLIN) != 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                char buf[64];
                [[maybe_unused]] ssize_t n = read(wake_[0], buf, sizeof buf);
                woken_ = false;
            }
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                Handle(ev);
            }
            std::set<HWND> changed, raised;
            bool cursor, caret, beep;
            std::uint64_t sync;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                changed.swap(changed_);
                drawn.merge(drawn_);
                drawn_.clear();
                raised.swap(raised_);
                cursor = std::exchange(cursor_changed_, false);
                caret = std::exchange(caret_changed_, false);
                beep = std::exchange(beep_, false);
                sync = sync_asked_ > sync_done_ ? sync_asked_ : 0;
            }
            for (HWND h : changed)
                Sync(TopOf(h));
            if (!changed.empty()) FollowKeyboardMenu();
            for (HWND h : raised) {
                const HWND top = TopOf(h);
                auto it = shown_.find(top);
                if (it != shown_.end() && it->second.mapped) {
                    XRaiseWindow(dpy_, it->second.xwin);
                    XSetInputFocus(dpy_, it->second.xwin, RevertToParent, CurrentTime);
                }
            }
            const auto now = Clock::now();
            if (now >= next_blink) {
                blink_on_ = !blink_on_;
                caret = true;
                next_blink = now + std::chrono::milliseconds(GetCaretBlinkTime());
            }
            if (caret) {
                const CaretState c = CurrentCaret();
                if (c.hwnd != 0) drawn.insert(c.hwnd);
                if (caret_hwnd_ != 0 && caret_hwnd_ != c.hwnd) drawn.insert(caret_hwnd_);
                caret_hwnd_ = c.hwnd;
            }
            // A test that waits for the screen gets it at once.
            if (now >= next_frame || sync != 0) {
                for (HWND h : drawn)
                    Present(TopOf(h), false);
                drawn.clear();
                // Windows drawn without a release of their context show too.
                for (auto& [hwnd, s] : shown_)
                    if (s.mapped) Present(hwnd, false);
                next_frame = now + kFrame;
            }
            if (cursor) ShowCursor();
            if (beep) XBell(dpy_, 0);
            // A round trip to the server only for a test that waits for it.
            if (sync != 0) {
                XSync(dpy_, False);
            } else {
                XFlush(dpy_);
            }
            if (sync != 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                sync_done_ = std::max(sync_done_, sync);
                synced_cv_.notify_all();
            }
        }
    }

    HWND TopOf(HWND hwnd) {
        auto lock = LockKernel();
        Window* w = TopLevelLocked(FindWindowLocked(hwnd));
        return w == nullptr ? hwnd : w->hwnd;
    }

    // Makes the X window match the top-level window's state.
    void Sync(HWND hwnd) {
        bool alive = false, visible = false;
        RECT rect{};
        std::string title;
        HMENU menu = 0;
        {
            auto lock = LockKernel();
            if (Window* w = FindWindowLocked(hwnd);
                w != nullptr && !w->destroying && !w->IsChild()) {
                alive = true;
                visible = w->visible && !w->iconic;
                rect = w->rect;
                title = w->title;
                menu = w->menu;
            }
        }
        auto it = shown_.find(hwnd);
        if (!alive) {
            if (it != shown_.end()) {
                XDestroyWindow(dpy_, it->second.xwin);
                by_xwin_.erase(it->second.xwin);
                shown_.erase(it);
                std::lock_guard<std::mutex> lock(mutex_);
                native_.erase(hwnd);
            }
            return;
        }
        if (it == shown_.end()) {
            if (!visible) return;
            Shown s;
            s.xwin = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), rect.left, rect.top,
                                         std::max(1L, static_cast<long>(rect.right - rect.left)),
                                         std::max(1L, static_cast<long>(rect.bottom - rect.top)), 0,
                                         0, 0xFFFFFF);
            XSelectInput(dpy_, s.xwin,
                         ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                             ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                             StructureNotifyMask);
            XSetWMProtocols(dpy_, s.xwin, &delete_atom_, 1);
            it = shown_.emplace(hwnd, s).first;
            by_xwin_[s.xwin] = hwnd;
            std::lock_guard<std::mutex> lock(mutex_);
            native_[hwnd] = s.xwin;
        }
        Shown& s = it->second;
        s.bar.clear();
        s.has_bar = menu != 0 && MenuItems(menu, &s.bar) && !s.bar.empty();
        s.bar_x.clear();
        int x = 4;
        for (const MenuItem& item : s.bar) {
            s.bar_x.push_back(x);
            x += LabelWidth(item.text) + 12;
        }
        s.bar_x.push_back(x);
        XStoreName(dpy_, s.xwin, title.c_str());
        const int width = std::max(1, static_cast<int>(rect.right - rect.left));
        const int height = std::max(1, static_cast<int>(rect.bottom - rect.top));
        // A new size, or a window mapped again, shows nothing of before.
        if (width != s.width || height != s.height || visible != s.mapped) s.on_screen = Picture{};
        s.width = width;
        s.height = height;
        XMoveResizeWindow(dpy_, s.xwin, rect.left, rect.top, static_cast<unsigned>(s.width),
                          static_cast<unsigned>(s.height + (s.has_bar ? kMenuBarHeight : 0)));
        if (visible && !s.mapped) XMapWindow(dpy_, s.xwin);
        if (!visible && s.mapped) XUnmapWindow(dpy_, s.xwin);
        s.mapped = visible;
        s.shown_version = ~0ull;
        s.shown_lit = -2;
        Present(hwnd, false);
    }

    // Puts the window's picture (and menu bar and caret) on screen when it
    // changed; `all`: all of it, whatever the X window shows.
    void Present(HWND hwnd, bool all) {
        auto it = shown_.find(hwnd);
        if (it == shown_.end() || !it->second.mapped) return;
        Shown& s = it->second;
        if (all) {
            s.on_screen = Picture{};
            s.shown_version = ~0ull;
            s.shown_lit = -2;
        }
        const std::uint64_t version = VersionOf(hwnd);
        const RECT caret = CaretShownIn(hwnd);
        const int lit = s.has_bar ? Highlighted(hwnd) : -1;
        if (s.has_bar && lit != s.shown_lit) DrawBar(s, lit);
        if (version == s.shown_version && RectsEqual(caret, s.shown_caret)) return;
        s.shown_version = version;
        s.shown_caret = caret;
        Picture& p = s.next;
        if (!ComposeWindow(hwnd, &p.pixels, &p.width, &p.height)) return;
        for (int y = std::max(0, static_cast<int>(caret.top));
             y < std::min(p.height, static_cast<int>(caret.bottom)); ++y)
            for (int x = std::max(0, static_cast<int>(caret.left));
                 x < std::min(p.width, static_cast<int>(caret.right)); ++x)
                p.pixels[static_cast<std::size_t>(y) * p.width + x] ^= 0xFFFFFF;
        PutChanged(s, s.has_bar ? kMenuBarHeight : 0);
        std::swap(s.on_screen, s.next);
    }

    static bool RectsEqual(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }

    // Where the caret shows over the top-level window's picture now (its
    // blink included); empty when it does not.
    RECT CaretShownIn(HWND hwnd) {
        const CaretState caret = CurrentCaret();
        if (caret.hwnd == 0 || !caret.shown || !blink_on_ || TopOf(caret.hwnd) != hwnd ||
            GetFocus() == 0)
            return RECT{};
        POINT at = caret.pos;
        {
            auto lock = LockKernel();
            Window* cw = FindWindowLocked(caret.hwnd);
            Window* tw = FindWindowLocked(hwnd);
            if (cw != nullptr && tw != nullptr) {
                const POINT a = ScreenOriginLocked(*cw), b = ScreenOriginLocked(*tw);
                at.x += a.x - b.x;
                at.y += a.y - b.y;
            }
        }
        return RECT{at.x, at.y, at.x + caret.width, at.y + caret.height};
    }

    // Sends the X server the rows of s.next that differ from what the X
    // window shows (every row when it shows nothing known), each run of
    // changed rows as one rectangle: a document added to a list changes a
    // few rows, and the whole window sent each time would cost far more than
    // the painting.
    void PutChanged(Shown& s, int top) {
        Picture& now = s.next;
        const Picture& was = s.on_screen;
        const int w = now.width;
        if (was.width != w || was.height != now.height) {
            Put(s.xwin, now.pixels, w, now.height, RECT{0, 0, w, now.height}, top);
            return;
        }
        // Rows that did not change between two changed ones go in the same
        // rectangle when they are few: fewer requests for little more data.
        constexpr int kJoinRows = 8;
        RECT band{w, -1, 0, -1};
        auto flush = [&] {
            if (band.top >= 0) Put(s.xwin, now.pixels, w, now.height, band, top);
            band = RECT{w, -1, 0, -1};
        };
        for (int y = 0; y < now.height; ++y) {
            const std::uint32_t* a = now.pixels.data() + static_cast<std::size_t>(y) * w;
            const std::uint32_t* b = was.pixels.data() + static_cast<std::size_t>(y) * w;
            if (std::memcmp(a, b, static_cast<std::size_t>(w) * 4) == 0) continue;
            int left = 0, right = w;
            while (a[left] == b[left])
                ++left;
            while (a[right - 1] == b[right - 1])
                --right;
            if (band.top >= 0 && y - band.bottom > kJoinRows) flush();
            if (band.top < 0) band.top = y;
            band.bottom = y + 1;
            band.left = std::min<LONG>(band.left, left);
            band.right = std::max<LONG>(band.right, right);
        }
        flush();
    }

    std::uint64_t VersionOf(HWND hwnd) {
        // The sum of the versions of the window and its children changes
        // whenever any of them is drawn.
        std::vector<std::shared_ptr<Surface>> surfaces;
        {
            auto lock = LockKernel();
            Window* top = FindWindowLocked(hwnd);
            if (top == nullptr) return 0;
            for (Window* w : AllWindowsLocked())
                if (TopLevelLocked(w) == top) surfaces.push_back(w->surface);
        }
        std::uint64_t v = surfaces.size();
        for (auto& s : surfaces)
            v = v * 1000003 + s->Version();
        return v;
    }

    // Puts the part `part` of a width x height picture at its place in the
    // X window, `top` pixels lower.
    void Put(::Window xwin, std::vector<std::uint32_t>& pixels, int width, int height, RECT part,
             int top) {
        XImage* image =
            XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)),
                         static_cast<unsigned>(DefaultDepth(dpy_, DefaultScreen(dpy_))), ZPixmap, 0,
                         reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 32, width * 4);
        if (image == nullptr) return;
        XPutImage(dpy_, xwin, DefaultGC(dpy_, DefaultScreen(dpy_)), image,
                  static_cast<int>(part.left), static_cast<int>(part.top),
                  static_cast<int>(part.left), static_cast<int>(part.top) + top,
                  static_cast<unsigned>(part.right - part.left),
                  static_cast<unsigned>(part.bottom - part.top));
        image->data = nullptr;  // the pixels are ours
        XDestroyImage(image);
    }

    // The keyboard's highlighted item of a bar (or pop-up), -1 for none.
    static int Highlighted(HWND hwnd) {
        const KeyboardMenu k = CurrentKeyboardMenu();
        return k.window == hwnd ? k.bar : -1;
    }

    // Draws the menu bar with item `lit` highlighted (-1: none).
    void DrawBar(Shown& s, int lit) {
        s.shown_lit = lit;
        Surface bar(s.width, kMenuBarHeight, false, PixelFromColour(GetSysColor(COLOR_MENU)));
        for (std::size_t i = 0; i < s.bar.size(); ++i) {
            const bool on = static_cast<int>(i) == lit;
            if (on)
                FillArea(bar, RectSet(bar.Bounds()),
                         RECT{s.bar_x[i], 1, s.bar_x[i + 1], kMenuBarHeight - 1},
                         PixelFromColour(GetSysColor(COLOR_HIGHLIGHT)));
            DrawLabel(bar, s.bar_x[i] + 6, 3, s.bar[i].text,
                      PixelFromColour(GetSysColor(on ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT)));
        }
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s.width) * kMenuBarHeight);
        for (int y = 0; y < kMenuBarHeight; ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(y) * s.width, bar.Row(y),
                        static_cast<std::size_t>(s.width) * 4);
        Put(s.xwin, pixels, s.width, kMenuBarHeight, RECT{0, 0, s.width, kMenuBarHeight}, 0);
    }

    // Opens, closes or redraws the pop-up to match the menu the keyboard
    // runs.
    void FollowKeyboardMenu() {
        const KeyboardMenu k = CurrentKeyboardMenu();
        auto it = shown_.find(k.window);
        if (k.window == 0 || !k.open || it == shown_.end() || !it->second.mapped) {
            if (popup_.keyboard) ClosePopup();
            return;
        }
        if (popup_.xwin == 0 || popup_.owner != k.window || popup_.bar != k.bar) {
            Shown& s = it->second;
            if (k.bar < 0 || k.bar + 1 >= static_cast<int>(s.bar_x.size())) return;
            int x = 0, y = 0;
            ::Window child;
            XTranslateCoordinates(dpy_, s.xwin, DefaultRootWindow(dpy_), s.bar_x[k.bar],
                                  kMenuBarHeight, &x, &y, &child);
            OpenPopup(k.window, s, static_cast<std::size_t>(k.bar), x, y, true);
        }
        if (popup_.xwin != 0 && popup_.selected != k.item) {
            popup_.selected = k.item;
            DrawPopup();
        }
    }

    void OpenPopup(HWND hwnd, Shown& s, std::size_t index, int root_x, int root_y,
                   bool keyboard = false) {
        ClosePopup();
        if (index >= s.bar.size() || (s.bar[index].flags & MF_POPUP) == 0) return;
        popup_.owner = hwnd;
        popup_.keyboard = keyboard;
        popup_.bar = static_cast<int>(index);
        popup_.items = s.bar[index].popup;
        popup_.width = 80;
        for (const MenuItem& item : popup_.items)
            popup_.width = std::max(popup_.width, LabelWidth(item.text) + 24);
        const int height = std::max(1, static_cast<int>(popup_.items.size()) * kMenuItemHeight);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0xC0C0C0;
        popup_.xwin = XCreateWindow(dpy_, DefaultRootWindow(dpy_), root_x, root_y,
                                    static_cast<unsigned>(popup_.width),
                                    static_cast<unsigned>(height), 1, CopyFromParent, InputOutput,
                                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        // The keyboard's pop-up follows the keys alone.
        XSelectInput(dpy_, popup_.xwin,
                     keyboard ? ExposureMask : ExposureMask | ButtonPressMask | ButtonReleaseMask);
        XMapRaised(dpy_, popup_.xwin);
        if (!keyboard)
            XGrabPointer(dpy_, popup_.xwin, False, ButtonPressMask | ButtonReleaseMask,
                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        DrawPopup();
    }

    void DrawPopup() {
        const int height = std::max(1, static_cast<int>(popup_.items.size()) * kMenuItemHeight);
        Surface s(popup_.width, height, false, PixelFromColour(GetSysColor(COLOR_MENU)));
        for (std::size_t i = 0; i < popup_.items.size(); ++i) {
            const int y = static_cast<int>(i) * kMenuItemHeight;
            if ((popup_.items[i].flags & MF_SEPARATOR) != 0) {
                FillArea(
                    s, RectSet(s.Bounds()),
                    RECT{2, y + kMenuItemHeight / 2, popup_.width - 2, y + kMenuItemHeight / 2 + 1},
                    PixelFromColour(GetSysColor(COLOR_BTNSHADOW)));
            } else {
                const bool on = static_cast<int>(i) == popup_.selected;
                if (on)
                    FillArea(s, RectSet(s.Bounds()),
                             RECT{1, y, popup_.width - 1, y + kMenuItemHeight},
                             PixelFromColour(GetSysColor(COLOR_HIGHLIGHT)));
                DrawLabel(s, 12, y + 2, popup_.items[i].text,
                          PixelFromColour(GetSysColor(on ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT)));
            }
        }
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(popup_.width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(y) * popup_.width, s.Row(y),
                        static_cast<std::size_t>(popup_.width) * 4);
        Put(popup_.xwin, pixels, popup_.width, height, RECT{0, 0, popup_.width, height}, 0);
    }

    void ClosePopup() {
        if (popup_.xwin == 0) return;
        if (!popup_.keyboard) XUngrabPointer(dpy_, CurrentTime);
        XDestroyWindow(dpy_, popup_.xwin);
        popup_ = Popup{};
    }

    void ShowCursor() {
        const int shape = CursorShape(GetCursor());
        Cursor& c = cursors_[shape];
        if (c == 0) c = XCreateFontCursor(dpy_, CursorFontShape(shape));
        for (auto& [hwnd, s] : shown_)
            XDefineCursor(dpy_, s.xwin, c);
    }

    // The host's screen position of a point in an X window.
    POINT ScreenPoint(HWND hwnd, const Shown& s, int x, int y) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return POINT{r.left + x, r.top + y - (s.has_bar ? kMenuBarHeight : 0)};
    }

    void Handle(XEvent& ev) {
        if (popup_.xwin != 0 && ev.xany.window == popup_.xwin) {
            if (ev.type == Expose) DrawPopup();
            if (ev.type == ButtonRelease) {
                const int i = ev.xbutton.y / kMenuItemHeight;
                const bool inside = ev.xbutton.x >= 0 && ev.xbutton.x < popup_.width && i >= 0 &&
                                    i < static_cast<int>(popup_.items.size());
                const HWND owner = popup_.owner;
                const MenuItem item =
                    inside ? popup_.items[static_cast<std::size_t>(i)] : MenuItem{};
                ClosePopup();
                if (inside &&
                    (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP)) == 0)
                    PostMessage(owner, WM_COMMAND, item.id, 0);
            }
            return;
        }
        auto bx = by_xwin_.find(ev.xany.window);
        if (bx == by_xwin_.end()) return;
        const HWND hwnd = bx->second;
        Shown& s = shown_[hwnd];
        const int bar = s.has_bar ? kMenuBarHeight : 0;
        switch (ev.type) {
            case Expose:
                if (ev.xexpose.count == 0) Present(hwnd, true);
                break;
            case MotionNotify: {
                const POINT p = ScreenPoint(hwnd, s, ev.xmotion.x, ev.xmotion.y);
                DeliverMouseMove(p.x, p.y);
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                if (ev.xbutton.button > 3) break;  // wheels
                if (ev.type == ButtonPress && ev.xbutton.y < bar) {
                    for (std::size_t i = 0; i + 1 < s.bar_x.size(); ++i) {
                        if (ev.xbutton.x >= s.bar_x[i] && ev.xbutton.x < s.bar_x[i + 1]) {
                            OpenPopup(hwnd, s, i, ev.xbutton.x_root - ev.xbutton.x + s.bar_x[i],
                                      ev.xbutton.y_root - ev.xbutton.y + bar);
                        }
                    }
                    break;
                }
                const POINT p = ScreenPoint(hwnd, s, ev.xbutton.x, ev.xbutton.y);
                DeliverMouseMove(p.x, p.y);
                const MouseButton b = ev.xbutton.button == 1   ? MouseButton::kLeft
                                      : ev.xbutton.button == 3 ? MouseButton::kRight
                                                               : MouseButton::kMiddle;
                DeliverMouseButton(b, ev.type == ButtonPress);
                break;
            }
            case KeyPress:
            case KeyRelease: {
                const KeySym sym = XLookupKeysym(&ev.xkey, 0);
                const UINT vk = VirtualKey(sym);
                if (vk != 0) DeliverKey(vk, ev.type == KeyPress);
                break;
            }
            // The focus the server lends the window under the pointer (its
            // focus following the pointer) is no activation: it leaves as
            // soon as a window is given the focus.
            case FocusIn:
                if (ev.xfocus.mode == NotifyNormal && ev.xfocus.detail != NotifyPointer)
                    ActivateWindow(hwnd, WA_ACTIVE);
                break;
            case FocusOut:
                if (ev.xfocus.mode == NotifyNormal && ev.xfocus.detail != NotifyPointer &&
                    GetActiveWindow() == hwnd)
                    ActivateWindow(0, 0);
                break;
            case ConfigureNotify: {
                const int w = ev.xconfigure.width, h = ev.xconfigure.height - bar;
                if (h > 0 && (w != s.width || h != s.height)) {
                    s.width = w;
                    s.height = h;
                    SetWindowPos(hwnd, 0, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
                break;
            }
            case ClientMessage:
                if (static_cast<Atom>(ev.xclient.data.l[0]) == delete_atom_) {
                    PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                }
                break;
            default:
                break;
        }
    }

    ::Display* dpy_;
    RECT screen_{};
    Atom delete_atom_;
    int wake_[2] = {-1, -1};

    std::mutex mutex_;    // guards what other threads queue
    bool woken_ = false;  // a byte waits in the pipe
    std::set<HWND> changed_, drawn_, raised_;
    bool cursor_changed_ = false, caret_changed_ = false, beep_ = false;
    std::map<HWND, unsigned long> native_;
    std::uint64_t sync_asked_ = 0, sync_done_ = 0;
    std::condition_variable synced_cv_;

    // The display thread's own.
    std::map<HWND, Shown> shown_;
    std::map<::Window, HWND> by_xwin_;
    std::map<int, Cursor> cursors_;
    Popup popup_;
    bool blink_on_ = true;
    HWND caret_hwnd_ = 0;
};

// A request the server refused (a window already gone, ...) changes
// nothing here.
int IgnoreError(::Display*, XErrorEvent*) {
    return 0;
}

// The server went away: Xlib would end the process when this returns, so
// the display's thread stops here for good; the windows live on, shown
// nowhere.
int ServerGone(::Display*) {
    std::fprintf(stderr, "The X server went away: nothing is shown from now on\n");
    for (;;)
        pause();
}

}  // namespace

Display* ConnectX11Display(const char* name) {
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(ServerGone);
    ::Display* dpy = XOpenDisplay(name);
    if (dpy == nullptr) return nullptr;
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    if (depth != 24 && depth != 32) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    return new X11Display(dpy);
}

Display& CurrentDisplay() {
    static Display* display = [] {
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && name[0] != '\0') {
            if (Display* x11 = ConnectX11Display(name)) return x11;
            std::fprintf(stderr, "Display \"%s\" cannot be reached: running headless\n", name);
        }
        return static_cast<Display*>(new HeadlessDisplay);
    }();
    return *display;
}

}  // namespace host
