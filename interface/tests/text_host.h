// A control of the tests' own that hosts one text pane and forwards its
// events to the pane manager as the entry fields do: paint, keys, a press
// (focus, caret), a drag with the button held, a double click (the word),
// focus gained and lost, moves and destroy. Shared by the text pane tests
// and the editor's fuzz target (no test framework here).
#pragma once

#include <cstdint>

#include "interface/controls/control_input.h"
#include "interface/panes/text_pane.h"
#include "interface/screens/control.h"
#include "interface/screens/screens.h"
#include "interface/tests/pane_host.h"
#include "platform/canvas/canvas.h"

namespace texttest {

inline constexpr int kTextHostType = 8;

struct TextHost : Control {
    int last_exit = 0;  // the last key's exit code
};

inline TextHost* HostOf(Control* o) {
    return static_cast<TextHost*>(o);
}

inline const JmpTable& TextHostTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        panetest::ForwardPaneEvents(t);
        t[kJmpKey] = [](Control* o) {
            HostOf(o)->last_exit = PaneKey(o->PaneSlot);
            return 0;
        };
        t[kJmpLeftDown] = [](Control* o) {
            if (CtlFocusObject() != o) CtlSetFocus(o);
            PanePointerDown(o->PaneSlot);
            return 0;
        };
        t[kJmpCapturedMove] = [](Control* o) {
            PanePointerDrag(o->PaneSlot);
            return 0;
        };
        t[kJmpLeftUpCap] = [](Control*) { return -1; };
        t[kJmpLeftDouble] = [](Control* o) {
            PaneSelectWord(o->PaneSlot);
            return -1;
        };
        return t;
    }();
    return table;
}

// A text host (panetest::MakeHostOf) with a pane of `kind`.
inline TextHost* MakeTextHost(tScreen* parent, int x, int y, int width, int height,
                              std::uint32_t cell, int kind) {
    return panetest::MakeHostOf<TextHost>(TextHostTable(), kTextHostType, parent, x, y, width,
                                          height, cell, kind);
}

}  // namespace texttest
