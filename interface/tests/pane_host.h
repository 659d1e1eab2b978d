// A control of the tests' own that hosts one list pane and forwards its
// events to the pane manager, as the list controls do (paint, keys, press,
// drag and release, focus, moves, destroy), and record-list sources of n
// numbered rows in a memory store. Shared by the tests, the fuzz target and
// the benchmark (no test framework here).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/storage/rec_list.h"
#include "host/base/byte_order.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "interface/controls/control_input.h"
#include "interface/controls/control_types.h"
#include "interface/events/events.h"
#include "interface/lists/list_sources.h"
#include "interface/pane_controls/pane_control_types.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/list_panes_derived.h"
#include "interface/panes/pane_manager.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/window/main_window.h"
#include "runtime/segments/segment_slots.h"

namespace panetest {

inline constexpr int kPaneHostType = 3;

struct PaneHost : Control {
    int last_exit = 0;  // the last key's exit code
    int commits = 0;    // releases that moved the source
};

inline PaneHost* HostOf(Control* o) {
    return static_cast<PaneHost*>(o);
}

inline int HostPaint(Control* o) {
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
    PanePaint(o->PaneSlot);
    return 0;
}

inline int HostKey(Control* o) {
    const int exit = PaneKey(o->PaneSlot);
    HostOf(o)->last_exit = exit;
    if (exit == kPaneExitTab) ScrFocusNext(o->Window);
    return 0;
}

inline int HostPress(Control* o) {
    if (CtlFocusObject() != o) CtlSetFocus(o);
    PanePointerSelect(o->PaneSlot, CtlInputPointerY());
    return 0;
}

inline int HostDrag(Control* o) {
    const int y = CtlInputPointerY();
    if (y >= o->Top && y <= o->Bottom)
        PanePointerSelect(o->PaneSlot, y);
    else
        PaneAutoScroll(o->PaneSlot, y < o->Top ? o->Top : y);
    return 0;
}

inline int HostRelease(Control* o) {
    if (PaneCommitRow(o->PaneSlot) == kPaneExitChanged) ++HostOf(o)->commits;
    return -1;
}

// The events every pane host forwards alike: paint (the control's
// background, then the pane), moves, focus and destroy.
inline void ForwardPaneEvents(JmpTable& t) {
    t[kJmpPaint] = HostPaint;
    t[kJmpFocusQuery] = [](Control*) { return 0; };
    t[kJmpMoved] = [](Control* o) {
        PaneMove(o->PaneSlot, o->Left, o->Top, o->CurWidth, o->CurHeight);
        return 0;
    };
    t[kJmpFocusGained] = [](Control* o) {
        PaneFocusGained(o->PaneSlot);
        return 0;
    };
    t[kJmpFocusLost] = [](Control* o) {
        PaneFocusLost(o->PaneSlot);
        return 0;
    };
    t[kJmpDestroy] = [](Control* o) {
        PaneDestroy(o->PaneSlot);
        return 0;
    };
}

inline const JmpTable& PaneHostTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        ForwardPaneEvents(t);
        t[kJmpCapturedMove] = HostDrag;
        t[kJmpLeftDown] = HostPress;
        t[kJmpLeftUpCap] = HostRelease;
        t[kJmpKey] = HostKey;
        return t;
    }();
    return table;
}

// A host control of type `T` with the table, at (x, y, width, height) of
// `parent`, whose BoundVar is the global value cell `cell` (it holds the
// list source's handle), with a pane of `kind` and its font set; colours
// 0/1 black on white, 4/5 white on navy.
template <class T>
T* MakeHostOf(const JmpTable& table, int type, tScreen* parent, int x, int y, int width, int height,
              std::uint32_t cell, int kind) {
    T* host = CtlNew<T>();
    if (host == nullptr) return nullptr;
    CtlInit(host, parent != nullptr ? parent->Level : 0);
    host->ControlJump = &table;
    host->Type = type;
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

// A list host (MakeHostOf); `Host` is PaneHost or a type derived from it.
template <class Host = PaneHost>
inline Host* MakePaneHost(tScreen* parent, int x, int y, int width, int height, std::uint32_t cell,
                          int kind = 5) {
    return MakeHostOf<Host>(PaneHostTable(), kPaneHostType, parent, x, y, width, height, cell,
                            kind);
}

// n records "row 1" .. "row n" (each after `mark` when one is given) in a
// record list of a memory store.
inline RecList* NumberedRows(int n, const char* mark = "") {
    RecList* list = RecListCreateInMemory(0);
    if (list == nullptr) return nullptr;
    char text[64];
    for (int i = 1; i <= n; ++i) {
        const int length = std::snprintf(text, sizeof text, "%srow %d", mark, i);
        if (RecListAppend(list, text, length, nullptr) != 0) break;
    }
    return list;
}

// A record-list source that owns the list (freed with it by LsrcFree).
inline std::uint32_t OwnedRows(RecList* list) {
    if (list == nullptr) return 0;
    return LsrcCreateOwnedRecordList(LsrcOwnedList(list, RecListFreeInMemory), "rows", 4);
}

// The text of record n of a list.
inline std::string RowText(RecList* list, int n) {
    int length = 0;
    const std::uint8_t* data = RecListAt(list, static_cast<std::uint32_t>(n), &length, nullptr, 0);
    return data == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// Serves posted messages and paints; a bound keeps a fault from hanging.
inline void PumpMessages() {
    MSG msg;
    for (int i = 0; i < 100000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++i)
        if (msg.message != WM_QUIT) DispatchMessage(&msg);
}

// The program's window procedure on a headless main window, with the
// screens' handlers, the control types and the list panes installed (the
// fuzz target and the benchmark, which run without the test fixtures).
inline void InstallProgramWindow(int width, int height) {
    CnvResetForTest();
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.cbWndExtra = 4;
    wc.lpszClassName = kCnvWindowClass;
    RegisterClass(&wc);
    CnvSetMainWindow(
        CreateWindow(kCnvWindowClass, "Pelinar", WS_POPUP, 0, 0, width, height, 0, 0, 0, nullptr));
    CnvSystemColours();
    CtlInstallControlTypes();
    CtlInstallPaneControlTypes();
    ScrInstallWindowHandlers();
    PaneInstallBaseKinds();
    PaneInstallDerivedKinds();
    WndCalls.ActionStep = [](int, int) { return 0; };
}

// An empty screen of that size on the main window, made current; its root.
inline tScreen* OpenEmptyScreen(int width, int height) {
    static constexpr std::uint8_t kNoObjects[1] = {0};
    ScrDescription d;
    d.header.assign(kDescHeaderBytes, 0);
    le::Put16(&d.header[kDescWidth], static_cast<std::uint16_t>(width));
    le::Put16(&d.header[kDescHeight], static_cast<std::uint16_t>(height));
    d.objects = kNoObjects;
    if (ScrCreateWindow(d, nullptr, 0, 0) == nullptr) return nullptr;
    ScreenTable().current = 0;
    return ScrRoot(0);
}

}  // namespace panetest
