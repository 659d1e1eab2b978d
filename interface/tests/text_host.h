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
        t[kJmpPaint] = [](Control* o) {
            CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
            PanePaint(o->PaneSlot);
            return 0;
        };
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
        t[kJmpFocusQuery] = [](Control*) { return 0; };
        t[kJmpFocusGained] = [](Control* o) {
            PaneFocusGained(o->PaneSlot);
            return 0;
        };
        t[kJmpFocusLost] = [](Control* o) {
            PaneFocusLost(o->PaneSlot);
            return 0;
        };
        t[kJmpMoved] = [](Control* o) {
            PaneMove(o->PaneSlot, o->Left, o->Top, o->CurWidth, o->CurHeight);
            return 0;
        };
        t[kJmpDestroy] = [](Control* o) {
            PaneDestroy(o->PaneSlot);
            return 0;
        };
        return t;
    }();
    return table;
}

// A host at (x, y, width, height) of `parent` whose BoundVar is the global
// value cell `cell` (it holds the list source's handle), with a pane of
// `kind` and its font set; colours 0/1 black on white, 4/5 white on navy.
inline TextHost* MakeTextHost(tScreen* parent, int x, int y, int width, int height,
                              std::uint32_t cell, int kind) {
    TextHost* host = CtlNew<TextHost>();
    if (host == nullptr) return nullptr;
    CtlInit(host, parent != nullptr ? parent->Level : 0);
    host->ControlJump = &TextHostTable();
    host->Type = kTextHostType;
    host->X = x;
    host->Y = y;
    host->Width = width;
    host->Height = height;
    host->TabOrder = 1;
    host->BoundVar = cell;
    host->Colours = {9, 1, 10, 2, 7, 9};
    CtlAttach(host, parent);
    host->PaneSlot = PaneCreate(host->Left, host->Top, host->CurWidth, host->CurHeight, kind, host);
    PaneSetFont(host->PaneSlot, 0, 0, 0);
    return host;
}

}  // namespace texttest
