// Window classes: registered by name (compared without regard to ASCII
// case), each with its procedure, style, window-word bytes, cursor,
// background brush and menu, which every window of the class starts with.
#pragma once

#include "host/kernel/window_types.h"

#include <memory>
#include <string>

// Registers a class; returns a non-zero atom. 0 with
// ERROR_CLASS_ALREADY_EXISTS for a name in use, ERROR_INVALID_PARAMETER for a
// missing name or procedure or a bad cbWndExtra.
ATOM RegisterClass(const WNDCLASS* wc);
ATOM RegisterClassEx(const WNDCLASSEX* wc);
// FALSE with ERROR_CANNOT_FIND_WND_CLASS when unknown, ERROR_ACCESS_DENIED
// while windows of the class exist.
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance);

namespace host {

struct WindowClass {
    std::string name;
    WNDPROC proc;
    UINT style;
    int wnd_extra;
    HINSTANCE instance;
    ATOM atom;
    int windows = 0;  // live windows of the class; kernel lock
    HCURSOR cursor = 0;
    HBRUSH background = 0;
    std::string menu_name;  // the class menu, loaded for each top-level window
};

// Kernel lock held: the class registered under `lower_name` (its name in
// lower case), or null.
std::shared_ptr<WindowClass> FindClassLocked(const std::string& lower_name);

}  // namespace host
