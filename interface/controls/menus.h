// Menus (type 26): a screen's menu bar (mode 1) and the popup menus a right
// release opens (mode 2). A menu reads its pulldown-menu definition (the
// menus list of the definition directory; its id is that entry's handle:
// level = id >> 14) and copies it at creation; its pull-down levels are
// drawn by the menu itself into popup screens of kind 2 owned by its window.
// Choosing a command item gives the position of event 1 of its WHEN list in
// the level's action string, which the router runs.
//
// Menu item (offsets from the definition's start; the first item at 2):
//
//   OFFSET  WIDTH  FIELD
//   0       u8     flags: 1 command (no submenu), 2 separator after it,
//                  4 check mark, 8 accelerator text, 16 bar item,
//                  64 disabled
//   1       u8     1-based mnemonic position in the caption, 0 none
//   2       u16    command: start of its WHEN list (0 none); other: offset
//                  of its submenu's first item
//   4       u16    offset of the next item of its list, 0 last
//   6       u8     caption length n
//   7       u8     (0; the measured width is kept in the menu, not here)
//   8       n      caption
//   8+n     u8     (flag 8) accelerator length m; 9+n u8 0; 10+n m chars
//
// Geometry: item height = line height + 4; a level is 6 + items x item
// height + 8 per separator high and widest (caption, plus 10 + accelerator
// when there is one) + 44 wide. Level 0 of a bar opens below its bar item
// (left + 2, bar bottom + 1), of a popup at the pointer; a cascade at its
// parent level's right - 1, level with its item. On the work area's right
// edge a cascade flips to its parent's left (+ 1) and level 0 ends at the
// edge; on the bottom a cascade ends at its item's bottom + 2, level 0 just
// above the bar (a popup: above the pointer).
//
//   SLOT  WHAT
//   1     captured move: the item or bar item under the pointer is selected
//         (opening its submenu); 0
//   2     press on a bar item: selected, focused, its pull-down opens (0);
//         elsewhere -1
//   3     press while captured: on the bar toggles open (0 / -1); outside
//         the bar and every level closes (-10)
//   4     release while captured: over an enabled command item chooses it
//         (its event 1's position); outside every level closes (-1)
//   15    accepts the focus
//   16    keys: mnemonics, Right, Left, Enter, Up, Down
//   17    Alt+character: the bar item with that mnemonic opens
//   19    paint (bar only)
//   22    focus lost: closes
//   23    destroy: levels closed, images freed
//   24    keyboard-menu request: selects the first bar item (0), or closes
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "interface/screens/control.h"

inline constexpr int kMenuModeBar = 1;
inline constexpr int kMenuModePopup = 2;
inline constexpr int kMenuLevels = 25;

// Item flags.
inline constexpr int kMenuItemCommand = 1;
inline constexpr int kMenuItemSeparator = 2;
inline constexpr int kMenuItemCheck = 4;
inline constexpr int kMenuItemAccelerator = 8;
inline constexpr int kMenuItemTop = 16;
inline constexpr int kMenuItemDisabled = 64;

// The main window's bar shows images named by its captions, from this x and
// this far down.
inline constexpr int kMenuImageBarStart = 175;
inline constexpr int kMenuImageBarDrop = 18;

// Interface preferences bytes.
inline constexpr int kPrefMenuWeight = 65;
inline constexpr int kPrefMenuFace = 66;
inline constexpr int kPrefMenuMargin = 69;
inline constexpr int kPrefMenuExtra = 70;

// One item of the definition, with what the menu measured.
struct MenuItem {
    int offset = 0;  // in the definition
    int flags = 0;
    int mnemonic = 0;  // 1-based, 0 none
    int link = 0;      // WHEN start or submenu offset
    std::string caption;
    std::string accelerator;
    int caption_width = 0;
    int accelerator_width = 0;
    int image = -1;             // image bar: its bitmap, -1 none
    std::vector<int> children;  // submenu items (indexes), in order
};

struct MenuLevel {
    int left = 0, top = 0, right = 0, bottom = 0;  // inside its window
    int width = 0, height = 0;
    int screen_x = 0, screen_y = 0;  // its window on the screen
    int widest = 0;
    int selected = -1;       // index in `items`, -1 none
    int slot = -1;           // its popup screen's window slot
    std::uint32_t root = 0;  // that screen's root (handle), to know it is still ours
    int parent_item = -1;    // the item whose submenu it shows
    struct Row {
        int y = 0;
        int item = 0;
    };
    std::vector<Row> items;
};

struct MenuControl : Control {
    std::vector<MenuItem> items;
    std::vector<int> bar;  // the bar's items (indexes), in order
    int margin = 0;
    int font_height = 0, font_weight = 0, font_face = 0;
    int extra = 0;  // preferences byte 70: kept
    int item_height = 0;
    int bar_start = 0, bar_end = 0;
    int top_count = 0;
    int capture_state = 1;  // 2 holds the canvas capture
    int open_state = 1;     // 2 a pull-down is open
    int deepest = -1;
    int under = -1;         // level under the pointer
    int selected_bar = -1;  // index in `bar`
    int selected_left = 0, selected_right = 0;
    int mode = kMenuModeBar;
    int bar_kind = 1;  // 2 image bar
    std::array<std::unique_ptr<MenuLevel>, kMenuLevels> levels;
    std::uint32_t focus_before = 0;        // the focus the menu took over
    int last_x = -32768, last_y = -32768;  // the pointer at the last move
};

// Creates a menu of the definition `id` in `container`: mode 1 a bar (the
// caller stores it as the screen's menu bar), mode 2 a popup opened at the
// pointer, holding the focus and the router's capture. Null when the
// container is null, the definition is missing or memory ran out.
MenuControl* MenuCreate(int id, tScreen* container, int mode);
// Opens level n (0-24) for the submenu of `parent_item`, selecting
// `selected` (-1 none) in it.
void MenuBuild(MenuControl* menu, int level, int selected, int parent_item);
// Closes every level and ends the menu's tracking; a popup menu frees itself.
void MenuClose(MenuControl* menu);
void MenuDrawItem(MenuControl* menu, int level, int row, bool selected);
const JmpTable& MenuTable();

// The router's right-release popup (ScrSetPopupOpener): closes an open
// popup menu first.
void MenuOpenPopup(int id, tScreen* container, int mode);

// Where a level of `width` x `height` goes on the screen. `x`, `y`: the
// wanted top-left; for a cascade (`cascade`) `parent_left` is its parent
// level's left and `item_bottom` its item's bottom; for level 0 `above` is
// the y a flipped level ends just above. All in screen coordinates.
struct MenuPlace {
    int x = 0, y = 0;
};
MenuPlace MenuPlaceLevel(int x, int y, int width, int height, bool cascade, int parent_left,
                         int item_bottom, int above, int work_width, int work_height);

// The bar items' x ranges as the bar draws them: those that start before
// the parent's inner right edge, the last one cut there.
struct MenuBarSpan {
    int item = 0;  // index in `bar`
    int left = 0, right = 0;
};
std::vector<MenuBarSpan> MenuBarLayout(const MenuControl* menu);
