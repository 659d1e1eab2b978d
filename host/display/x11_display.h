// The X11 display: one X window for each shown top-level window, drawn from
// the window's backing surface, and X input turned into the host's input
// (input.h). It is the display of display.h when DISPLAY names a server
// that answers; CurrentDisplay, defined beside it, makes that choice.
#pragma once

#include "host/display/display.h"

namespace host {

// The X11 display on server `name`; null when the server cannot be reached
// or shows neither 24 nor 32 bits a pixel.
Display* ConnectX11Display(const char* name);

}  // namespace host
