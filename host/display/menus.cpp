/*
 * Keeps menus as item lists behind drawing-object handles and lets the keyboard walk a window's
 * menu bar. MenuItems copies a whole menu tree into plain values and Build turns such a copy back
 * into handles; named resources and keyboard tracking work on these copies. MenuBarKey recognises
 * the opening keys and sends SC_KEYMENU. TrackMenuBarByKeys then runs a message loop around a
 * KeyMenu, publishing its state for CurrentKeyboardMenu and the display until the menu is left.
 */
#include "host/display/menus.h"

#include "host/base/ascii.h"
#include "host/display/display.h"
#include "host/display/system_metrics.h"
#include "host/draw/gdi_objects.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_table.h"

#include <map>
#include <mutex>
#include <new>

namespace host {
namespace {

// The mutex guards items only; each menu has its own, and no code here holds two at once.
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

// The shared pointer keeps the object alive for the caller even if another thread destroys the
// menu meanwhile.
std::shared_ptr<MenuObject> Resolve(HMENU menu) {
    auto m = ResolveGdiAs<MenuObject>(menu, GdiKind::kMenu);
    if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
    return m;
}

std::mutex g_menus_mutex;
std::map<std::string, std::vector<MenuItem>>& Resources() {
    static auto* map = new std::map<std::string, std::vector<MenuItem>>;
    return *map;
}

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
    // Handles are collected under the kernel lock and the display is called after it is released.
    std::vector<HWND> shown;
    {
        auto lock = LockKernel();
        for (Window* w : AllWindowsLocked())
            if (!w->IsChild() && w->menu == menu) shown.push_back(w->hwnd);
    }
    for (HWND h : shown)
        CurrentDisplay().WindowChanged(h);
}

constexpr UINT kF10 = VK_F1 + 9;

// Alt went down with nothing else pressed since, or F10 went down: their
// release opens the menu bar.
thread_local bool t_alt_alone = false;
// Kept per thread, as the key messages for a window arrive on that window's thread.
thread_local bool t_f10_down = false;

std::mutex g_keyboard_mutex;
KeyboardMenu g_keyboard;

// The letter an item's text marks with '&' (lower case), or 0.
int Mnemonic(const std::string& text) {
    // In "R&&D &Setup" the pair is skipped and 's' is returned. A lone '&' at the very end marks
    // nothing.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return static_cast<unsigned char>(ascii::Lower(text[i + 1]));
        ++i;  // "&&" is an ampersand
    }
    return 0;
}

int FindMnemonic(const std::vector<MenuItem>& items, int letter) {
    letter = static_cast<unsigned char>(ascii::Lower(static_cast<char>(letter)));
    for (std::size_t i = 0; i < items.size(); ++i)
        if ((items[i].flags & MF_SEPARATOR) == 0 && Mnemonic(items[i].text) == letter)
            return static_cast<int>(i);
    return -1;
}

// The next item from `from` in `step` (1 or -1) that is not a separator,
// wrapping; -1 when there is none. From -1 the first (or last) is found.
int NextItem(const std::vector<MenuItem>& items, int from, int step) {
    const int n = static_cast<int>(items.size());
    // Starting just outside the list makes the first step land on an end: with 3 items, -1 steps
    // forward to 0 and 3 steps back to 2.
    int at = from < 0 ? (step > 0 ? -1 : n) : from;
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the index in range when stepping back from 0: (-1 % 3 + 3) % 3 is 2. An
        // empty list never gets here, so n is not 0.
        at = ((at + step) % n + n) % n;
        if ((items[static_cast<std::size_t>(at)].flags & MF_SEPARATOR) == 0) return at;
    }
    return -1;
}

HWND TopLevelOf(HWND hwnd) {
    auto lock = LockKernel();
    Window* w = TopLevelLocked(FindWindowLocked(hwnd));
    return w == nullptr ? 0 : w->hwnd;
}

void Publish(const KeyboardMenu& state) {
    HWND changed;
    {
        std::lock_guard<std::mutex> lock(g_keyboard_mutex);
        // A cleared state names no window, so the one that was showing the menu is notified and
        // can redraw without it.
        changed = state.window != 0 ? state.window : g_keyboard.window;
        g_keyboard = state;
    }
    if (changed != 0) CurrentDisplay().WindowChanged(changed);
}

// The keyboard's way through one menu bar.
class KeyMenu {
  public:
    // Works on its own copy of the bar. Callers must check Empty first, because the other methods
    // index the bar with state_.bar.
    KeyMenu(HWND window, std::vector<MenuItem> bar) : bar_(std::move(bar)) {
        state_.window = window;
        state_.bar = NextItem(bar_, -1, 1);
    }

    bool Empty() const { return state_.bar < 0; }
    const KeyboardMenu& State() const { return state_; }

    // Each returns false once the menu is left (an item chosen or not).
    bool Key(UINT vk) {
        switch (vk) {
            case VK_LEFT:
            case VK_RIGHT:
                state_.bar = NextItem(bar_, state_.bar, vk == VK_RIGHT ? 1 : -1);
                // An open pop-up follows along the bar; on a plain command Open closes it.
                if (state_.open) Open(1);
                return true;
            case VK_DOWN:
            case VK_UP:
                if (!state_.open) return Open(vk == VK_DOWN ? 1 : -1), true;
                state_.item = NextItem(Popup(), state_.item, vk == VK_DOWN ? 1 : -1);
                return true;
            case VK_RETURN:
                if (!state_.open && IsPopup(Bar())) return Open(1), true;
                return !Choose(state_.open ? state_.item : -1);
            case VK_ESCAPE:
                if (!state_.open) return false;
                state_.open = false;
                state_.item = -1;
                return true;
            default:
                return true;
        }
    }

    // `entering`: the letter that opens the menu, which ends it when it
    // marks nothing.
    bool Letter(int letter, bool entering = false) {
        if (state_.open) {
            const int i = FindMnemonic(Popup(), letter);
            if (i < 0) return Beep(), true;
            state_.item = i;
            return !Choose(i);
        }
        const int i = FindMnemonic(bar_, letter);
        // Alt+Q with no item marked Q beeps and gives false on entering, so no menu starts; the
        // same letter typed later beeps and stays.
        if (i < 0) return Beep(), !entering;
        state_.bar = i;
        if (IsPopup(Bar())) return Open(1), true;
        return !Choose(-1);
    }

  private:
    static bool IsPopup(const MenuItem& item) { return (item.flags & MF_POPUP) != 0; }
    const MenuItem& Bar() const { return bar_[static_cast<std::size_t>(state_.bar)]; }
    const std::vector<MenuItem>& Popup() const { return Bar().popup; }
    static void Beep() { MessageBeep(0); }

    // Opens the bar item's pop-up at its first (1) or last (-1) item; a
    // command on the bar is only selected.
    void Open(int from) {
        state_.open = IsPopup(Bar());
        state_.item = state_.open ? NextItem(Popup(), -1, from) : -1;
    }

    // Chooses the pop-up's item (-1: the bar item itself); true when it was
    // chosen, false for one that cannot be.
    bool Choose(int item) {
        // Stays null for -1 on a pop-up bar item and for an index past the end. Nested pop-ups are
        // refused by the flag test, so the keyboard goes one level deep.
        const MenuItem* chosen = nullptr;
        if (item < 0 && !IsPopup(Bar())) chosen = &Bar();
        if (item >= 0 && item < static_cast<int>(Popup().size()))
            chosen = &Popup()[static_cast<std::size_t>(item)];
        if (chosen == nullptr ||
            (chosen->flags & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR)) != 0)
            return false;
        // Posted, so the menu can be left before the window's procedure handles the command.
        PostMessage(state_.window, WM_COMMAND, chosen->id, 0);
        return true;
    }

    std::vector<MenuItem> bar_;
    KeyboardMenu state_;
};

bool IsMouseButton(UINT msg) {
    // Relies on the message numbers being consecutive, from the left press to the middle double
    // click; releases count, mouse moves do not.
    return (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) ||
           (msg >= WM_NCLBUTTONDOWN && msg <= WM_NCMBUTTONDBLCLK);
}

}  // namespace

void MenuBarKey(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    int letter = -1;  // none: no menu
    if (msg == WM_SYSKEYDOWN) {
        const bool repeat = (lParam & (1 << 30)) != 0;
        if (wParam == VK_MENU) {
            // A held Alt repeats, so only its first press counts: Alt, X, a repeated Alt and then
            // Alt's release open no menu.
            if (!repeat) t_alt_alone = true;
        } else {
            t_alt_alone = false;
        }
        t_f10_down = wParam == kF10;
    } else if (msg == WM_SYSKEYUP) {
        if ((wParam == VK_MENU && t_alt_alone) || (wParam == kF10 && t_f10_down)) letter = 0;
        // Any system key release ends both waits, so a new press is needed before the menu can
        // open.
        t_alt_alone = t_f10_down = false;
    } else if (msg == WM_SYSCHAR && (lParam & (1 << 29)) != 0) {
        letter = static_cast<int>(wParam & 0xFF);
    }
    if (letter < 0) return;
    const HWND top = TopLevelOf(hwnd);
    if (top != 0) SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, letter);
}

void TrackMenuBarByKeys(HWND hwnd, int letter) {
    const HWND top = TopLevelOf(hwnd);
    std::vector<MenuItem> bar;
    const HMENU menu = GetMenu(top);
    // The items are copied here, so changes to the menu while it runs do not reach the keyboard's
    // view.
    if (menu == 0 || !MenuItems(menu, &bar)) return;
    KeyMenu keys(top, std::move(bar));
    if (keys.Empty()) return;
    // Alt and a letter that marks nothing only beeps; one that marks a
    // command on the bar chooses it at once.
    if (letter != 0 && !keys.Letter(letter, true)) return;
    Publish(keys.State());
    MSG msg;
    for (;;) {
        // A message loop of its own: it takes all of the thread's messages, so other windows keep
        // working while the menu is up.
        const BOOL got = GetMessage(&msg, 0, 0, 0);
        if (got <= 0) {
            // The quit message has been consumed here; posting it again lets the outer loop end
            // with the same code.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // An earlier dispatch may have destroyed the window. The fetched message is still
        // dispatched before leaving.
        if (!IsWindow(top)) {
            DispatchMessage(&msg);
            break;
        }
        if (IsMouseButton(msg.message)) {
            DispatchMessage(&msg);
            break;
        }
        bool go_on = true;
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            const UINT vk = static_cast<UINT>(msg.wParam);
            // The press is not dispatched, so MenuBarKey does not arm its flags and the coming
            // release does not reopen the bar.
            if (vk == VK_MENU || vk == kF10) break;
            // Letters become characters; the keys the menu takes make none.
            if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN ||
                vk == VK_RETURN || vk == VK_ESCAPE) {
                go_on = keys.Key(vk);
            } else {
                // The character this makes is queued and comes back through the loop as WM_CHAR or
                // WM_SYSCHAR, to be handled by Letter.
                TranslateMessage(&msg);
            }
        } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
            go_on = keys.Letter(static_cast<int>(msg.wParam & 0xFF));
        } else if (msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP) {
            DispatchMessage(&msg);
        }
        if (!go_on) break;
        Publish(keys.State());
    }
    Publish(KeyboardMenu{});
}

KeyboardMenu CurrentKeyboardMenu() {
    std::lock_guard<std::mutex> lock(g_keyboard_mutex);
    return g_keyboard;
}

bool MenuItems(HMENU menu, std::vector<MenuItem>* items) {
    auto m = Resolve(menu);
    if (!m) return false;
    std::vector<MenuObject::Item> copy;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        copy = m->items;
    }
    items->clear();
    for (const auto& item : copy) {
        MenuItem out{item.flags, item.id, item.text, {}};
        // A sub-menu that was destroyed on its own makes the whole call fail, with items partly
        // filled.
        if (item.popup != 0 && !MenuItems(item.popup, &out.popup)) return false;
        items->push_back(std::move(out));
    }
    return true;
}

bool RegisterMenuResource(const char* name, HMENU menu) {
    std::vector<MenuItem> items;
    if (name == nullptr || !MenuItems(menu, &items)) return false;
    std::lock_guard<std::mutex> lock(g_menus_mutex);
    // Names are stored in lower case, so lookup ignores case, and registering a name again
    // replaces its menu.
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
        // A menu appended directly to itself would send MenuItems into endless recursion.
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
    // The item lock is already released, so a display that reads the menu back through MenuItems
    // does not block.
    host::MenuChanged(menu);
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    auto m = host::Resolve(menu);
    if (!m) return FALSE;
    // Handles are gathered under the lock and destroyed after it. The menu itself goes first, and
    // a sub-menu already destroyed is passed over.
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
    return item.popup != 0 ? 0xFFFFFFFFu : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    auto m = host::Resolve(menu);
    if (!m) return 0;
    std::lock_guard<std::mutex> lock(m->mutex);
    if (position < 0 || position >= static_cast<int>(m->items.size())) return 0;
    // 0 for a command or separator too, since only pop-ups store a handle.
    return m->items[static_cast<std::size_t>(position)].popup;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (menu != 0 && !host::Resolve(menu)) return FALSE;
    {
        auto lock = host::LockKernel();
        host::Window* w = host::FindWindowLocked(hwnd);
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
        std::lock_guard<std::mutex> lock(host::g_menus_mutex);
        // Pointer values up to 0xFFFF are integer resource ids or null, not strings, so they must
        // not be read; they count as not found.
        const auto id = reinterpret_cast<std::uintptr_t>(name);
        auto it =
            id <= 0xFFFF ? host::Resources().end() : host::Resources().find(ascii::Lowered(name));
        if (it == host::Resources().end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        // Copied so that Build, which takes other locks, runs without the resource lock.
        items = it->second;
    }
    return host::Build(items);
}
