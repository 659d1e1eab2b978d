// The runtime's calls into the interface system: the screens and interface
// objects that sessions and the interpreter work on, the list sources and
// HTML text that the storage engine and the search bridge use, and what
// start-up installs of it. The program installs the interface system's
// functions (runtime/hooks/hook.h). Without them the runtime still runs
// without screens: the stand-ins below keep no screen and no focus, and
// language code that needs a screen, a list source or the HTML text gets
// error 533.
//
// An interface object is the interface system's (void*); a session record
// begins with one.
#pragma once

#include <cstdint>

#include "runtime/hooks/hook.h"

struct KeySet;
struct RecList;

// The interface system's current-screen globals that a session keeps while
// it is not current.
inline constexpr int kScreenStateBytes = 3688;

struct InterfaceHooks {
    // ---- Screens and interface objects ----

    // Initialises an interface object's header for `level` (its operation
    // table is set by the caller afterwards). Stand-in: nothing.
    Hook<void(void* object, int level)> ScrInitObject{[](void*, int) {}};
    // Links the object as its parent's last child, or (parent null) as a
    // top object; moves the focus to it; gives the keyboard focus to its
    // window. Stand-ins: nothing.
    Hook<void(void* object, void* parent)> ScrAttachObject{[](void*, void*) {}};
    Hook<void(void* object)> ScrSetFocusObject{[](void*) {}};
    Hook<void(void* object)> ScrFocus{[](void*) {}};
    // The top screen object and the one current now; nullptr when none (the
    // stand-ins' answer).
    Hook<void*()> ScrTopObject{[]() -> void* { return nullptr; }};
    Hook<void*()> ScrCurrentObject{[]() -> void* { return nullptr; }};
    // Opens the screen description `screen` (a SegHandle) inside `parent`;
    // the screen object, nullptr when it could not be opened. Its client
    // size in pixels goes to *width, *height.
    Hook<void*(std::uint32_t screen, void* parent, int* width, int* height)> ScrOpen;
    // The window slot of a screen object ScrOpen gave (0 the main window),
    // and its client area's origin in *x, *y; -1 (the stand-in's answer)
    // when it has none.
    Hook<int(void* screen, int* x, int* y)> ScrClientArea{[](void*, int*, int*) { return -1; }};
    // Keeps the canvas bitmap `bitmap` on a screen object ScrOpen gave,
    // painted at (x, y) of its window whenever the screen is painted, and
    // freed with the screen: 0. -1 (the stand-in's answer) when it is not
    // kept; the caller still owns the bitmap then.
    Hook<int(void* screen, int bitmap, int x, int y)> ScrKeepPicture{
        [](void*, int, int, int) { return -1; }};
    // Closes the current screen; 1 when the current slot was below 1 (the
    // stand-in's answer: there is none).
    Hook<int()> ScrCloseCurrent{[] { return 1; }};
    // Copies the current-screen globals out of or into a block of
    // kScreenStateBytes. Stand-ins: nothing.
    Hook<void(std::uint8_t* block)> ScrSaveScreenState{[](std::uint8_t*) {}};
    Hook<void(const std::uint8_t* block)> ScrRestoreScreenState{[](const std::uint8_t*) {}};
    // Opens the design screens; the set selection screen of a set.
    Hook<void()> OpenDesignScreens;
    Hook<void(std::uint32_t set)> OpenSelectSetScreen;
    // Takes a count and that many variable references from the operand
    // stack at `sp` (an arena offset), rebuilds the controls that read them,
    // and gives the bytes it consumed (4 x count + 4).
    Hook<int(std::uint32_t sp)> ScrRebuildPatched;

    // ---- List sources and HTML text (interface/lists, interface/html) ----

    // Their failures (with error 533 while they are not installed): no
    // list source (0), -1, -1, and 1 (the text cannot be read).
    // A list source over a record list or key set the storage engine names
    // by handle `list`.
    Hook<std::uint32_t(std::uint32_t list, const char* label, int label_length,
                       std::uint32_t record)>
        LsrcCreateRecordList;
    Hook<int(RecList* records, std::int32_t first, std::int32_t second)> LsrcCopyToArray{
        [](RecList*, std::int32_t, std::int32_t) {
            HookNotAvailable();
            return -1;
        }};
    Hook<int(RecList** list_place, KeySet* set, std::int32_t first, std::int32_t second)>
        RecordListFillFromArray{[](RecList**, KeySet*, std::int32_t, std::int32_t) {
            HookNotAvailable();
            return -1;
        }};
    // The named text of a keyed text file as plain text into `output`.
    Hook<int(const char* file, const char* name, char* output, int size)> HtmlGetPlainText{
        [](const char*, const char*, char*, int) {
            HookNotAvailable();
            return 1;
        }};

    // ---- Start-up ----

    // Stores EngIst in its engine slot; registers the HTML view as control
    // type 12 and its pane installer as pane kind 8. Stand-ins: nothing
    // (EngIst's slot stays empty).
    Hook<void()> InstallEngIst{[] {}};
    Hook<void()> HtmlViewRegister{[] {}};
};

extern InterfaceHooks InterfaceCalls;
