// The user at a real X server, for the tests that run the application on
// one: finds the program's top-level X windows by their titles, sends them
// clicks and keys through the server as another client, and looks at what
// the server shows.
#pragma once

#include <string>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "host/tests/xvfb.h"

namespace apptest {

class AtTheServer {
  public:
    // The program's windows come and go while the user looks at them: a
    // request about one that has gone fails, and the user looks again.
    explicit AtTheServer(const std::string& display)
        : dpy_(XOpenDisplay(display.c_str())),
          sender_(display),
          before_(XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; })) {}
    ~AtTheServer() {
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
        XSetErrorHandler(before_);
    }
    AtTheServer(const AtTheServer&) = delete;
    AtTheServer& operator=(const AtTheServer&) = delete;

    // The mapped top-level X window titled `title` (0 when there is none
    // within the patience: the program maps it once it shows the window).
    unsigned long WindowTitled(const std::string& title) {
        unsigned long found = 0;
        WaitFor([&] { return (found = xvfb::TopWindowTitled(dpy_, title)) != 0; });
        return found;
    }

    // The top-level X windows mapped now (a menu's pull-down is one).
    std::vector<unsigned long> MappedWindows() {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        std::vector<unsigned long> mapped;
        if (dpy_ == nullptr ||
            XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n) == 0)
            return mapped;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy_, children[i], &a) != 0 && a.map_state == IsViewable)
                mapped.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
        return mapped;
    }

    bool Click(unsigned long xwin, int x, int y) { return sender_.Click(xwin, x, y); }
    xvfb::Sender& Keys() { return sender_; }

    // The window manager's request to close the window (WM_DELETE_WINDOW).
    bool Close(unsigned long xwin) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = xwin;
        ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        const Status sent = XSendEvent(dpy_, xwin, False, NoEventMask, &ev);
        XSync(dpy_, False);
        return sent != 0;
    }

    // What the server shows of the whole X window.
    bool Look(unsigned long xwin, host::Picture* shot) {
        XWindowAttributes a{};
        return dpy_ != nullptr && XGetWindowAttributes(dpy_, xwin, &a) != 0 &&
               xvfb::Grab(dpy_, xwin, 0, 0, a.width, a.height, shot);
    }

    // Whether the server shows `want` in the X window, pixel for pixel: a
    // few looks over two seconds (the program puts a picture on the screen
    // once it has drawn it). The last look goes to *shot.
    bool Shows(unsigned long xwin, const host::Picture& want, host::Picture* shot) {
        bool same = false;
        for (int attempt = 0; attempt < 20 && !same; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            same = xvfb::Grab(dpy_, xwin, 0, 0, want.width, want.height, shot) &&
                   shot->pixels == want.pixels;
        }
        return same;
    }

  private:
    ::Display* dpy_;
    xvfb::Sender sender_;
    XErrorHandler before_;
};

}  // namespace apptest
