/*
 * Picks the display once, at the first CurrentDisplay call, and keeps it in a static pointer that
 * is never deleted, so the reference stays good until exit.
 */
#include "host/display.h"

#include <cstdio>
#include <cstdlib>

namespace host {

Display& CurrentDisplay() {
    static Display* display = [] {
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && name[0] != '\0') {
            if (Display* x11 = ConnectX11Display(name)) return x11;
            std::fprintf(stderr, "Display \"%s\" cannot be reached: running headless\n", name);
        }
        return new Display;
    }();
    return *display;
}

bool Headless() {
    return !CurrentDisplay().IsX11();
}

}  // namespace host
