// Test support for the X11 display: an Xvfb server started for the test
// (./setup installs it), screenshots of a window's X window (xwd) compared
// with the picture of its surface, and clicks and keys sent to an X window
// through the server from a second client connection.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// The test framework first: X11's macros (None, Bool, Status) break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "host/display/display.h"
#include "host/display/png_image.h"

namespace xvfb {

// An Xvfb server of 640 x 480 on a free display, ended with the object;
// `display` is empty when it did not start.
struct Server {
    pid_t pid = -1;
    std::string display;
    Server() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number and a new line once it is ready.
        std::string got;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            got += c;
        close(fds[0]);
        if (!got.empty()) display = ":" + got;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

// Reads the ZPixmap of an xwd file (32 bits a pixel, 24-bit depth).
inline bool ReadXwd(const std::string& path, host::Picture* p) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    if (bytes.size() < 100) return false;
    auto word = [&](int i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
        return (static_cast<std::uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    const std::uint32_t header = word(0), width = word(4), height = word(5), order = word(7);
    const std::uint32_t bpp = word(11), line = word(12), colours = word(19);
    if (bpp != 32 || width == 0 || height == 0) return false;
    const std::size_t start = header + static_cast<std::size_t>(colours) * 12;
    if (bytes.size() < start + static_cast<std::size_t>(line) * height) return false;
    p->width = static_cast<int>(width);
    p->height = static_cast<int>(height);
    p->pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* b =
                reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * line + x * 4;
            const std::uint32_t v = order == 0 ? (b[0] | (b[1] << 8) | (b[2] << 16))
                                               : ((b[1] << 16) | (b[2] << 8) | b[3]);
            p->pixels[static_cast<std::size_t>(y) * width + x] = v & 0xFFFFFF;
        }
    return true;
}

// Takes screenshots of the X window that shows `hwnd` until it is `top`
// rows taller than the window's picture and its rows below `top` agree with
// it (the server shows what it was sent once it has drawn it: a few tries
// over two seconds). The last screenshot goes to *shot.
inline bool ScreenAgrees(const std::string& display, HWND hwnd, int top, host::Picture* shot) {
    const unsigned long xwin = host::CurrentDisplay().NativeWindow(hwnd);
    host::Picture want;
    if (xwin == 0 || !host::WindowPicture(hwnd, &want)) return false;
    const std::string file = "xvfb_shot_" + std::to_string(getpid()) + ".xwd";
    const std::string command =
        "xwd -silent -display " + display + " -id " + std::to_string(xwin) + " -out " + file;
    bool same = false;
    for (int attempt = 0; attempt < 20 && !same; ++attempt) {
        if (attempt > 0) usleep(100000);
        if (std::system(command.c_str()) != 0 || !ReadXwd(file, shot)) continue;
        if (shot->width != want.width || shot->height != want.height + top) continue;
        same = true;
        for (int y = 0; y < want.height && same; ++y)
            for (int x = 0; x < want.width && same; ++x)
                same = shot->pixels[static_cast<std::size_t>(y + top) * shot->width + x] ==
                       want.pixels[static_cast<std::size_t>(y) * want.width + x];
    }
    std::remove(file.c_str());
    return same;
}

// The mapped top-level X window titled `title` on the connection's screen,
// or 0.
inline unsigned long TopWindowTitled(::Display* dpy, const std::string& title) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (dpy == nullptr ||
        XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n) == 0)
        return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < n && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) == 0 || name == nullptr) continue;
        XWindowAttributes a{};
        if (title == name && XGetWindowAttributes(dpy, children[i], &a) != 0 &&
            a.map_state == IsViewable)
            found = children[i];
        XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The pixels the server shows in a rectangle of an X window (24-bit
// depth); false when the rectangle is not inside the window.
inline bool Grab(::Display* dpy, unsigned long xwin, int x, int y, int width, int height,
                 host::Picture* p) {
    if (dpy == nullptr || width <= 0 || height <= 0) return false;
    XErrorHandler before = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(dpy, xwin, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    XSync(dpy, False);
    XSetErrorHandler(before);
    if (image == nullptr) return false;
    p->width = width;
    p->height = height;
    p->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            p->pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(col)] =
                static_cast<std::uint32_t>(image->f.get_pixel(image, col, row)) & 0xFFFFFF;
    image->f.destroy_image(image);
    return true;
}

// A client of the server of its own that sends button and key events to one
// X window; the server delivers them to the window's owner, as it would the
// user's input (what a window manager or an input tool does).
class Sender {
  public:
    explicit Sender(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~Sender() {
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool Open() const { return dpy_ != nullptr; }

    // Left button pressed and released at (x, y) of the window.
    bool Click(unsigned long xwin, int x, int y) {
        return Button(xwin, ButtonPress, x, y) && Button(xwin, ButtonRelease, x, y);
    }
    // The key of the X key symbol pressed and released.
    bool Key(unsigned long xwin, unsigned long keysym) {
        return KeyEvent(xwin, KeyPress, keysym) && KeyEvent(xwin, KeyRelease, keysym);
    }

    // The key pressed, or released, alone: Alt held over another key.
    bool Press(unsigned long xwin, unsigned long keysym) {
        return KeyEvent(xwin, KeyPress, keysym);
    }
    bool Release(unsigned long xwin, unsigned long keysym) {
        return KeyEvent(xwin, KeyRelease, keysym);
    }

  private:
    bool Send(unsigned long xwin, XEvent& ev, long mask) {
        if (dpy_ == nullptr) return false;
        const Status sent = XSendEvent(dpy_, xwin, False, mask, &ev);
        XSync(dpy_, False);
        return sent != 0;
    }
    // A button or key event (their fields agree) at (x, y) of the window.
    template <class Event>
    void Fill(Event* e, unsigned long xwin, int type, int x, int y) {
        e->type = type;
        e->display = dpy_;
        e->window = xwin;
        e->root = DefaultRootWindow(dpy_);
        e->time = CurrentTime;
        e->x = x;
        e->y = y;
        e->same_screen = True;
        ::Window child = 0;
        XTranslateCoordinates(dpy_, xwin, e->root, x, y, &e->x_root, &e->y_root, &child);
    }
    bool Button(unsigned long xwin, int type, int x, int y) {
        XEvent ev{};
        Fill(&ev.xbutton, xwin, type, x, y);
        ev.xbutton.button = Button1;
        ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        return Send(xwin, ev, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
    }
    bool KeyEvent(unsigned long xwin, int type, unsigned long keysym) {
        XEvent ev{};
        Fill(&ev.xkey, xwin, type, 0, 0);
        ev.xkey.keycode = XKeysymToKeycode(dpy_, keysym);
        if (ev.xkey.keycode == 0) return false;
        return Send(xwin, ev, type == KeyPress ? KeyPressMask : KeyReleaseMask);
    }

    ::Display* dpy_;
};

}  // namespace xvfb
