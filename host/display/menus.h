// Menus of command items: a menu bar of pop-up menus, each a list of
// strings (each with a command id) and separators. On X11 the display draws
// a top-level window's menu bar above its client area and posts WM_COMMAND
// (wParam = the id) when an item is chosen.
//
// The keyboard reaches the bar as on the platform, through DefWindowProc:
// Alt pressed and released alone, or F10, selects the bar's first item; Alt
// and a letter opens the pop-up whose text marks that letter with '&'. Each
// sends the top-level window WM_SYSCOMMAND SC_KEYMENU (lParam: the letter,
// or 0), whose DefWindowProc then runs the menu until it is left: Left and
// Right move along the bar, Down and Up open a pop-up and move in it
// (separators skipped, both ends wrap), Enter or an item's letter chooses
// it (WM_COMMAND posted; a grayed or disabled item does nothing), Escape
// closes the pop-up and then leaves the bar, and Alt, F10 or a mouse button
// leaves at once. Other messages are dispatched meanwhile. Headless the
// same keys work on injected input.
//
// Menu handles are drawing-object handles of their own kind. A menu that
// belongs to a window (SetMenu, a class menu) is destroyed with it.
#pragma once

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"

#include <cstdint>
#include <string>
#include <vector>

using LPCSTR = const char*;
using UINT_PTR = std::uintptr_t;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Appends an item: MF_STRING (id, text), MF_SEPARATOR, or MF_POPUP (`id` is
// the sub-menu's handle, which then belongs to this menu). FALSE with
// ERROR_INVALID_MENU_HANDLE for a bad menu or sub-menu.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
// Destroys a menu and its sub-menus.
BOOL DestroyMenu(HMENU menu);
int GetMenuItemCount(HMENU menu);              // -1 for a bad menu
UINT GetMenuItemID(HMENU menu, int position);  // 0xFFFFFFFF for a pop-up or a bad position
HMENU GetSubMenu(HMENU menu, int position);
// Gives a top-level window its menu bar (0 removes it); the old one is not
// destroyed.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
// A new copy of the menu registered under `name`; 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND when there is none.
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);

namespace host {

struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
    std::vector<MenuItem> popup;  // the items of a pop-up
};

// The items of a menu, sub-menus included; false for a bad menu.
bool MenuItems(HMENU menu, std::vector<MenuItem>* items);
// Registers a menu under a name, for LoadMenu and class menus (a copy of
// `menu` is kept).
bool RegisterMenuResource(const char* name, HMENU menu);

// DefWindowProc's WM_SYSKEYDOWN, WM_SYSKEYUP and WM_SYSCHAR: the keys that
// reach the menu bar send SC_KEYMENU.
void MenuBarKey(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// DefWindowProc's SC_KEYMENU: runs the window's menu bar by keyboard, from
// the pop-up of `letter` (0: the bar's first item), until it is left.
void TrackMenuBarByKeys(HWND hwnd, int letter);

// Where the keyboard is in a menu bar: the window, the bar item, whether
// its pop-up is open, and the item in it (-1: none).
struct KeyboardMenu {
    HWND window = 0;
    int bar = -1;
    bool open = false;
    int item = -1;
};
// The menu the keyboard runs now; window 0 when none.
KeyboardMenu CurrentKeyboardMenu();

}  // namespace host
