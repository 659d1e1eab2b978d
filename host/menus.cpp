/*
 * Keeps menus as GDI objects, each with a list of items that may own submenus by handle, forming a
 * tree. MenuItems copies a tree into plain values, RegisterMenuResource stores such a copy under a
 * name, and LoadMenu builds new menus from it, so each load has handles of its own. SetMenu ties a
 * menu to a top-level window, and later appends to that menu are reported to the display. Menu
 * mutexes, the resource mutex and the kernel lock are released before the code goes on to another
 * menu or the display.
 */
#include "host/menus.h"

#include "host/ascii.h"
#include "host/display.h"
#include "host/gdi_objects.h"
#include "host/kernel_object.h"
#include "host/last_error.h"
#include "host/window_table.h"

#include <map>
#include <mutex>
#include <new>

namespace host {
namespace {

// The mutex guards items. An item's popup is 0 for a plain entry, and its id is 0 for a submenu.
struct MenuObject : GdiObject {
    MenuObject() : GdiObject(GdiKind::kMenu) {}
    std::mutex mutex;
    struct Item {
        UINT flags;
        UINT id;
        std::string text;
        HMENU popup;  // owned
    };
    std::vector<Item> items;
};

std::shared_ptr<MenuObject> Resolve(HMENU menu) {
    auto m = ResolveGdiAs<MenuObject>(menu, GdiKind::kMenu);
    if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
    return m;
}

// Guards the map that Resources returns; callers lock it around each use.
std::mutex g_resources_mutex;
std::map<std::string, std::vector<MenuItem>>& Resources() {
    static auto* map = new std::map<std::string, std::vector<MenuItem>>;
    return *map;
}

// Works depth first: a submenu is built before the item that holds it, because AppendMenu takes
// the submenu's handle in place of an id. On failure the menu is destroyed together with the
// submenus already attached to it.
HMENU Build(const std::vector<MenuItem>& items) {
    HMENU menu = CreateMenu();
    if (menu == 0) return 0;
    for (const MenuItem& item : items) {
        if ((item.flags & MF_POPUP) != 0) {
            HMENU sub = Build(item.popup);
            if (sub == 0 || !AppendMenu(menu, item.flags, sub, item.text.c_str())) {
                DestroyMenu(menu);
                return 0;
            }
        } else if (!AppendMenu(menu, item.flags, item.id, item.text.c_str())) {
            DestroyMenu(menu);
            return 0;
        }
    }
    return menu;
}

// The window whose menu bar a change touches, told to the display.
void MenuChanged(HMENU menu) {
    std::vector<HWND> shown;
    {
        // Window handles are gathered under the kernel lock and reported after it is released.
        // Child windows are passed over because their menu field holds an id, which could equal a
        // menu handle by chance.
        auto lock = LockKernel();
        for (Window* w : AllWindowsLocked())
            if (!w->IsChild() && w->menu == menu) shown.push_back(w->hwnd);
    }
    for (HWND h : shown)
        CurrentDisplay().WindowChanged(h);
}

}  // namespace

bool MenuItems(HMENU menu, std::vector<MenuItem>* items) {
    auto m = Resolve(menu);
    if (!m) return false;
    // Works on a copy so that this menu's mutex is not held while the recursion locks the
    // submenus.
    std::vector<MenuObject::Item> copy;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        copy = m->items;
    }
    items->clear();
    for (const auto& item : copy) {
        MenuItem out{item.flags, item.id, item.text, {}};
        // One submenu that no longer resolves fails the whole copy, and items may then be partly
        // filled.
        if (item.popup != 0 && !MenuItems(item.popup, &out.popup)) return false;
        items->push_back(std::move(out));
    }
    return true;
}

bool RegisterMenuResource(const char* name, HMENU menu) {
    std::vector<MenuItem> items;
    if (name == nullptr || !MenuItems(menu, &items)) return false;
    std::lock_guard<std::mutex> lock(g_resources_mutex);
    // Stored by value, so the caller may change or destroy the menu afterwards. Registering a name
    // again, in whatever ASCII case, replaces the earlier entry.
    Resources()[ascii::Lowered(name)] = std::move(items);
    return true;
}

}  // namespace host

HMENU CreateMenu() {
    try {
        return host::AddGdiObject(std::make_shared<host::MenuObject>());
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

HMENU CreatePopupMenu() {
    return CreateMenu();
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    auto m = host::Resolve(menu);
    if (!m) return FALSE;
    HMENU popup = 0;
    if ((flags & MF_POPUP) != 0) {
        popup = static_cast<HMENU>(id);
        // With MF_POPUP the id argument is a menu handle. A menu is refused as its own popup,
        // since MenuItems would then recurse without end.
        if (popup == menu || !host::Resolve(popup)) return FALSE;
    }
    try {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->items.push_back(host::MenuObject::Item{
            flags, popup != 0 ? 0 : static_cast<UINT>(id),
            (flags & MF_SEPARATOR) != 0 || text == nullptr ? std::string() : std::string(text),
            popup});
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    host::MenuChanged(menu);
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    auto m = host::Resolve(menu);
    if (!m) return FALSE;
    // The submenu handles are copied out so that the mutex is free during the recursion. Results
    // for submenus are ignored, so one destroyed earlier does not make this call fail.
    std::vector<HMENU> popups;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        for (const auto& item : m->items)
            if (item.popup != 0) popups.push_back(item.popup);
    }
    host::RemoveGdiObject(menu);
    for (HMENU p : popups)
        DestroyMenu(p);
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    auto m = host::Resolve(menu);
    if (!m) return -1;
    std::lock_guard<std::mutex> lock(m->mutex);
    return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
    auto m = host::Resolve(menu);
    if (!m) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> lock(m->mutex);
    if (position < 0 || position >= static_cast<int>(m->items.size())) return 0xFFFFFFFFu;
    const auto& item = m->items[static_cast<std::size_t>(position)];
    // A submenu gives the same value as a bad position, which keeps its stored 0 from passing for
    // a real id.
    return item.popup != 0 ? 0xFFFFFFFFu : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    auto m = host::Resolve(menu);
    if (!m) return 0;
    std::lock_guard<std::mutex> lock(m->mutex);
    if (position < 0 || position >= static_cast<int>(m->items.size())) return 0;
    return m->items[static_cast<std::size_t>(position)].popup;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    // Menu 0 is accepted and takes the bar away. The menu that was set before is not destroyed.
    if (menu != 0 && !host::Resolve(menu)) return FALSE;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
        // Child windows are refused because the same field holds their id.
        if (w == nullptr || w->IsChild()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        w->menu = menu;
    }
    host::CurrentDisplay().WindowChanged(hwnd);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    auto lock = host::LockKernel();
    host::Window* w = host::FindWindowLocked(hwnd);
    return w == nullptr || w->IsChild() ? 0 : w->menu;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    host::CurrentDisplay().WindowChanged(hwnd);
    return TRUE;
}

HMENU LoadMenu(HINSTANCE, LPCSTR name) {
    std::vector<host::MenuItem> items;
    {
        std::lock_guard<std::mutex> lock(host::g_resources_mutex);
        // Values up to 0xFFFF are integer resource ids, not pointers, and must not be read as
        // text. Resources are registered by text name only, so such ids, and null, end as not
        // found.
        const auto id = reinterpret_cast<std::uintptr_t>(name);
        auto it =
            id <= 0xFFFF ? host::Resources().end() : host::Resources().find(ascii::Lowered(name));
        if (it == host::Resources().end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        // Copied so that Build runs without the resource mutex.
        items = it->second;
    }
    return host::Build(items);
}
