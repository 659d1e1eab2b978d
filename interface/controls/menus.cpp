/*
 * Runs a menu bar or a popup menu from a binary definition: it reads the items, draws them, tracks
 * pointer and keys, and returns the action position of the chosen item. MenuCreate reads and
 * measures the items. SelectBar then highlights a bar item, and MenuBuild opens a window for a
 * list of children, at most one per level. CloseFrom is the counterpart that removes levels from a
 * given depth down, and `deepest` is -1 when no level is open. Bar and levels lie in different
 * windows, so hit tests compare screen coordinates. MenuClose ends the interaction and unlinks a
 * popup menu, after which its pointer must not be used.
 */
#include "interface/controls/menus.h"

#include <algorithm>

#include "host/base/byte_order.h"
#include "interface/controls/control_common.h"
#include "interface/controls/control_images.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"
#include "runtime/segments/segment_slots.h"

namespace menus_impl {

constexpr int kMenuFaceDefault = 13;  // the system's menu font
constexpr int kMenuMarginDefault = 6;
constexpr int kBarFill = 25, kSelectedFill = 21;
constexpr int kTextNormal = 26, kTextSelected = 22, kTextDisabled = 38, kTextEtch = 37;
constexpr int kTextDisabledSelected = 39;
constexpr int kSeparatorDark = 37, kSeparatorLight = 38;
constexpr int kLevelBorder = 5;
constexpr int kLevelPad = 3;  // above the first item (6 in all, top and bottom)
constexpr int kSeparatorGap = 8;
// Captions start this far in, which leaves room for the check mark drawn 6 pixels from the left
// edge.
constexpr int kCaptionX = 22;

// One popup is remembered at a time: MenuOpenPopup closes the recorded one before it opens the
// next, and MenuDestroy clears the entry.
struct MenusState {
    std::uint32_t popup = 0;  // the open popup menu (handle)
};

MenusState& Menus() {
    static MenusState state;
    return state;
}

MenuControl* AsMenu(Control* o) {
    return static_cast<MenuControl*>(o);
}

// ---- Reading the definition ----

// Reads the list that starts at `offset`: its items appended to the menu's
// table, their indexes returned in order. Every read is bounded by the
// definition; a list that loops ends at the loop, and lists nest at most as
// deep as the menu has levels.
std::vector<int> ReadList(MenuControl* m, std::span<const std::uint8_t> block, int offset,
                          int depth, std::vector<bool>* seen) {
    std::vector<int> list;
    // Offsets below 2 end a list, since the definition's first two bytes hold its length. The
    // fixed part of an item is 8 bytes, with the caption after it.
    while (offset >= 2 && static_cast<std::size_t>(offset) + 8 <= block.size()) {
        const auto at = static_cast<std::size_t>(offset);
        // `seen` is shared by the whole recursion, so an item that two lists point to goes to the
        // list that reaches it first.
        if ((*seen)[at]) break;
        (*seen)[at] = true;
        MenuItem item;
        item.offset = offset;
        item.flags = block[at];
        item.mnemonic = block[at + 1];
        item.link = le::Get16(&block[at + 2]);
        const int next = le::Get16(&block[at + 4]);
        const std::size_t n = block[at + 6];
        // A truncated item ends its list; the items read before it are kept.
        if (at + 8 + n > block.size()) break;
        item.caption.assign(reinterpret_cast<const char*>(&block[at + 8]), n);
        if (item.flags & kMenuItemAccelerator) {
            // The accelerator follows the caption as a length byte, one byte skipped here, and the
            // text. For an item at offset 2 with a 4-character caption, the caption is at 10..13,
            // the length at 14 and the text at 16.
            const std::size_t a = at + 8 + n;
            if (a + 2 > block.size() || a + 2 + block[a] > block.size()) break;
            item.accelerator.assign(reinterpret_cast<const char*>(&block[a + 2]), block[a]);
        }
        const int index = static_cast<int>(m->items.size());
        m->items.push_back(std::move(item));
        list.push_back(index);
        // For a command item `link` is the start of a WHEN list; for other items it is the offset
        // of the child list, so just those are followed.
        if (!(m->items[static_cast<std::size_t>(index)].flags & kMenuItemCommand) &&
            depth + 1 < kMenuLevels) {
            std::vector<int> children =
                ReadList(m, block, m->items[static_cast<std::size_t>(index)].link, depth + 1, seen);
            // The item is reached by index again because the recursive call appends to the same
            // vector, which may move its elements; a reference taken before the call could dangle.
            m->items[static_cast<std::size_t>(index)].children = std::move(children);
        }
        offset = next;
    }
    return list;
}

// ---- Fonts and measures ----

void SelectMenuFont(const MenuControl* m) {
    CnvSelectFont(m->font_face != 0 ? m->font_face : kMenuFaceDefault, m->font_height,
                  m->font_weight, 0);
}

int TextWidthOf(const std::string& text) {
    return CnvTextWidth(text.data(), static_cast<int>(text.size()));
}

// Caches the text widths and row height used by layout, hit tests and MenuBuild, so it must run
// before them. A line height of 16 gives rows of 20.
void Measure(MenuControl* m) {
    CtlBeginDraw(m);
    SelectMenuFont(m);
    m->item_height = CnvLineHeight() + 4;
    m->top_count = 0;
    for (MenuItem& item : m->items) {
        item.caption_width = TextWidthOf(item.caption);
        item.accelerator_width = TextWidthOf(item.accelerator);
        if (item.flags & kMenuItemTop) ++m->top_count;
    }
    CtlEndDraw();
}

// The index is not checked here, so callers rule out -1 first.
MenuItem& ItemAt(MenuControl* m, int index) {
    return m->items[static_cast<std::size_t>(index)];
}

bool Enabled(const MenuItem& item) {
    return !(item.flags & kMenuItemDisabled);
}

bool HasSubmenu(const MenuItem& item) {
    return !(item.flags & kMenuItemCommand) && !item.children.empty();
}

// An item on an image bar whose picture did not load falls back to its caption. That bar's own
// margin is 0, hence the default one: a caption 40 wide takes 40 + 2 x 6 = 52.
int BarItemWidth(const MenuControl* m, const MenuItem& item) {
    if (m->bar_kind == 2 && item.image >= 0) return CnvBitmapWidth(item.image);
    return item.caption_width + 2 * (m->bar_kind == 2 ? kMenuMarginDefault : m->margin);
}

// ---- Coordinates ----

void WindowOrigin(int slot, int* x, int* y) {
    *x = *y = 0;
    CnvClientToScreen(slot, x, y);
}

// The pointer of the last mouse event on the screen.
void PointerOnScreen(int* x, int* y) {
    // Event coordinates are relative to the window that received the event, which may be the bar's
    // or a level's, so its origin is added.
    WindowOrigin(WndPointerEvent.slot, x, y);
    *x += CtlInputPointerX();
    *y += CtlInputPointerY();
}

// Returns an index into `bar`, not into `items`. A popup menu has no visible bar and gives -1.
int BarItemAt(const MenuControl* m, int sx, int sy) {
    if (m->mode != kMenuModeBar) return -1;
    int ox = 0, oy = 0;
    WindowOrigin(m->Window, &ox, &oy);
    const int x = sx - ox, y = sy - oy;
    if (y < m->Top || y > m->Bottom) return -1;
    for (const MenuBarSpan& s : MenuBarLayout(m))
        if (x >= s.left && x <= s.right) return s.item;
    return -1;
}

bool InLevel(const MenuLevel& lv, int sx, int sy) {
    return sx >= lv.screen_x && sx < lv.screen_x + lv.width && sy >= lv.screen_y &&
           sy < lv.screen_y + lv.height;
}

int LevelAt(const MenuControl* m, int sx, int sy) {
    // Searched from the deepest level up, because a submenu overlaps its parent and lies on top.
    for (int l = m->deepest; l >= 0; --l) {
        const MenuLevel* lv = m->levels[static_cast<std::size_t>(l)].get();
        if (lv != nullptr && InLevel(*lv, sx, sy)) return l;
    }
    return -1;
}

// Gives -1 in the padding and in separator gaps. With rows of 20 the first covers y 3..22; if it
// carries a separator, 23..30 belongs to no row.
int RowAt(const MenuControl* m, const MenuLevel& lv, int sy) {
    const int y = sy - lv.screen_y;
    for (std::size_t r = 0; r < lv.items.size(); ++r)
        if (y >= lv.items[r].y && y < lv.items[r].y + m->item_height) return static_cast<int>(r);
    return -1;
}

// ---- Drawing ----

void Underline(int x, int y, const std::string& caption, int mnemonic, int colour) {
    // The mnemonic is a 1-based character position; 0 or a position past the caption draws no
    // line.
    if (mnemonic < 1 || mnemonic > static_cast<int>(caption.size())) return;
    const int from = x + CnvTextWidth(caption.data(), mnemonic - 1);
    const int width = CnvTextWidth(caption.data() + mnemonic - 1, 1);
    CnvSetPen(colour);
    CnvMoveTo(from, y);
    CnvLineTo(from + width, y);
}

// A caption with its mnemonic underlined `underline` below its top.
void Caption(int x, int y, const MenuItem& item, int colour, int underline) {
    CnvSetTextColour(colour, 0);
    CnvTextOut(x, y, 0, 0, item.caption.data(), static_cast<int>(item.caption.size()), 0);
    Underline(x, y + underline, item.caption, item.mnemonic, colour);
}

void DrawBarItem(MenuControl* m, const MenuBarSpan& s, bool selected) {
    const MenuItem& item = ItemAt(m, m->bar[static_cast<std::size_t>(s.item)]);
    // A picture item looks the same whether selected, disabled or normal.
    if (m->bar_kind == 2 && item.image >= 0) {
        CnvPutBitmapRect(item.image, s.left, m->Top, s.right - s.left + 1,
                         CnvBitmapHeight(item.image), 0, 0);
        return;
    }
    CnvFillBox(s.left + 1, m->Top + 1, s.right, m->Bottom, selected ? kSelectedFill : kBarFill);
    const int margin = m->bar_kind == 2 ? kMenuMarginDefault : m->margin;
    const int x = s.left + margin;
    const int y = m->Top + (m->CurHeight - CnvLineHeight()) / 2;
    const int underline = CnvFontAscent() + 1;
    // The span may have been cut at the container's edge, so the caption is clipped to it. The
    // clip is left in place, and both callers reset it after the item.
    CnvClip(s.left, m->Top, s.right, m->Bottom, 2);
    if (selected) {
        Caption(x, y, item, kTextSelected, underline);
    } else if (!Enabled(item)) {
        // Disabled text is drawn twice, the second copy one pixel up and left, for an etched look.
        Caption(x, y, item, kTextDisabled, underline);
        Caption(x - 1, y - 1, item, kTextEtch, underline);
    } else {
        Caption(x, y, item, kTextNormal, underline);
    }
}

// Draws one bar item on the menu's window (outside a paint).
void RedrawBarItem(MenuControl* m, int index, bool selected) {
    for (const MenuBarSpan& s : MenuBarLayout(m)) {
        if (s.item != index) continue;
        CtlBeginDraw(m);
        CtlSetClip(m, m->Right, m->Bottom);
        SelectMenuFont(m);
        DrawBarItem(m, s, selected);
        CnvClip(0, 0, 0, 0, 1);
        CtlEndDraw();
    }
}

int MenuPaint(Control* o) {
    MenuControl* m = AsMenu(o);
    if (m->mode != kMenuModeBar) return 0;
    // Measured before the layout is asked for, since the spans come from the cached widths.
    Measure(m);
    if (m->bar_kind == 1) CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, kBarFill);
    SelectMenuFont(m);
    for (const MenuBarSpan& s : MenuBarLayout(m)) {
        DrawBarItem(m, s, s.item == m->selected_bar);
        CtlSetClip(o, o->Right, o->Bottom);
    }
    return 0;
}

std::span<const std::uint8_t> NamedBitmap(const char* name) {
    // Bitmap cells are fetched by a 16-bit handle, so a larger one is treated as not found rather
    // than truncated.
    const std::uint32_t handle = SegFindName(kSelBitmaps, name);
    if (handle == 0 || handle > 0xFFFF) return {};
    return CtlBitmapCell(static_cast<std::uint16_t>(handle));
}

void DrawNamedImage(const char* const names[4], bool selected, bool disabled, int x, int y) {
    const std::span<const std::uint8_t> image =
        NamedBitmap(names[(disabled ? 2 : 0) + (selected ? 1 : 0)]);
    if (image.empty()) return;
    const int previous = CnvBackColour();
    // No back colour while the image is drawn, so that the row's fill shows around it; the
    // previous colour is put back afterwards.
    CnvSetBackColour(kCnvNone);
    CnvDrawImage(image.data(), x, y, CnvImageWidth(image.data()), CnvImageHeight(image.data()), 1);
    CnvSetBackColour(previous);
}

constexpr const char* kCheckImages[4] = {"menucheckmark", "smenucheckmark", "dmenucheckmark",
                                         "dsmenucheckmark"};
constexpr const char* kNextImages[4] = {"nextmenu", "snextmenu", "dnextmenu", "dsnextmenu"};

void DrawRow(MenuControl* m, const MenuLevel& lv, int row, bool selected) {
    const MenuLevel::Row& r = lv.items[static_cast<std::size_t>(row)];
    const MenuItem& item = ItemAt(m, r.item);
    const int ih = m->item_height;
    const bool disabled = !Enabled(item);
    CnvFillBox(lv.left + 2, r.y + 1, lv.right - 1, r.y + ih + 1,
               selected ? kSelectedFill : kBarFill);
    if (item.flags & kMenuItemCheck)
        DrawNamedImage(kCheckImages, selected, disabled, lv.left + 6, r.y + 4);
    const int y = r.y + (ih - CnvLineHeight()) / 2;
    // Measured from the caption's top so that the line lands 2 pixels above the row's end. With
    // rows of 20 and a line height of 16, y is r.y + 2 and the underline is 16 lower, at r.y + 18.
    const int underline = ih - 2 - (y - r.y);
    // Accelerators are right-aligned and end where the submenu arrow of other rows begins, 11
    // pixels from the right edge.
    const int ax = lv.right - 11 - item.accelerator_width;
    auto draw = [&](int dx, int dy, int colour) {
        Caption(lv.left + kCaptionX + dx, y + dy, item, colour, underline);
        if (!item.accelerator.empty())
            CnvTextOut(ax + dx, y + dy, 0, 0, item.accelerator.data(),
                       static_cast<int>(item.accelerator.size()), 0);
    };
    if (selected)
        draw(0, 0, disabled ? kTextDisabledSelected : kTextSelected);
    else if (disabled) {
        draw(1, 1, kTextDisabled);
        draw(0, 0, kTextEtch);
    } else {
        draw(0, 0, kTextNormal);
    }
    if (!(item.flags & kMenuItemCommand))
        DrawNamedImage(kNextImages, selected, disabled, lv.right - 11, r.y + 6);
}

void DrawLevel(MenuControl* m, const MenuLevel& lv) {
    CnvBeginDraw(lv.slot);
    SelectMenuFont(m);
    CnvFillBox(lv.left, lv.top, lv.right + 1, lv.bottom + 1, kBarFill);
    CtlFrameBorder(lv.left, lv.top, lv.right, lv.bottom, kLevelBorder);
    for (std::size_t r = 0; r < lv.items.size(); ++r) {
        DrawRow(m, lv, static_cast<int>(r), static_cast<int>(r) == lv.selected);
        const MenuItem& item = ItemAt(m, lv.items[r].item);
        if (!(item.flags & kMenuItemSeparator)) continue;
        // The line sits in the middle of the 8-pixel gap, clear of the row's fill, so SelectRow
        // can redraw single rows without touching it.
        const int y = lv.items[r].y + m->item_height + 4;
        CnvSetPen(kSeparatorDark);
        CnvMoveTo(lv.left + 4, y);
        CnvLineTo(lv.right - 4, y);
        CnvSetPen(kSeparatorLight);
        CnvMoveTo(lv.left + 4, y + 1);
        CnvLineTo(lv.right - 4, y + 1);
    }
    CnvEndDraw();
}

// Null for a closed level and for an index out of range, so `deepest` can be passed even when it
// is -1.
MenuLevel* LevelOf(MenuControl* m, int level) {
    if (level < 0 || level >= kMenuLevels) return nullptr;
    return m->levels[static_cast<std::size_t>(level)].get();
}

// ---- Levels ----

// A popup screen of kind 2 in the menu's window for one level; its window
// slot, -1 when none could be made.
int OpenLevelScreen(MenuControl* m, int x, int y, int width, int height, std::uint32_t* root) {
    ScreenRecord* parent = CtlScreenOf(m);
    if (parent == nullptr) return -1;
    static const std::uint8_t kNoObjects[1] = {0};
    ScrDescription d;
    // Zeroed first, so that the header fields not set below are 0.
    d.header.assign(kDescHeaderBytes, 0);
    le::Put16(&d.header[kDescX], static_cast<std::uint16_t>(x));
    le::Put16(&d.header[kDescY], static_cast<std::uint16_t>(y));
    le::Put16(&d.header[kDescWidth], static_cast<std::uint16_t>(width));
    le::Put16(&d.header[kDescHeight], static_cast<std::uint16_t>(height));
    d.header[kDescBackground] = kBarFill;
    d.header[kDescKind] = 2;
    d.objects = kNoObjects;
    d.level = m->Level;
    ScreenRecord* r = ScrCreateWindow(d, parent, 0, m->Level);
    if (r == nullptr) return -1;
    *root = r->Root;
    // The slot and the root handle are kept together; LevelScreenIsOurs needs both.
    return r->Slot;
}

// A slot can belong to another screen once ours is gone, so the root handle is compared before the
// screen is destroyed.
bool LevelScreenIsOurs(const MenuLevel& lv) {
    const ScreenRecord* r = ScrRecord(lv.slot);
    return r != nullptr && r->Root == lv.root;
}

// Closes the open levels from n on; level n - 1 becomes the deepest.
void CloseFrom(MenuControl* m, int n) {
    if (n < 0) n = 0;
    int ox = 0, oy = 0;
    WindowOrigin(m->Window, &ox, &oy);
    // Goes from the innermost level outwards, so that no level is closed while a deeper one is
    // still open.
    for (int l = kMenuLevels - 1; l >= n; --l) {
        std::unique_ptr<MenuLevel>& lv = m->levels[static_cast<std::size_t>(l)];
        if (!lv) continue;
        if (LevelScreenIsOurs(*lv)) ScrDestroy(lv->slot);
        // What it covered of the menu's own window is painted again.
        CnvInvalidate(m->Window, lv->screen_x - ox, lv->screen_y - oy,
                      lv->screen_x - ox + lv->width - 1, lv->screen_y - oy + lv->height - 1);
        lv.reset();
    }
    // A level that was already closed leaves `deepest` alone; otherwise closing from 1 with levels
    // 0 to 2 open leaves 0.
    if (m->deepest >= n) m->deepest = n - 1;
    // The closed submenu overlapped the right border of the level above, so that border is drawn
    // again.
    if (MenuLevel* above = LevelOf(m, m->deepest)) {
        CnvBeginDraw(above->slot);
        CtlFrameBorder(above->left, above->top, above->right, above->bottom, kLevelBorder);
        CnvEndDraw();
    }
    if (m->deepest < 0) m->open_state = 1;
}

void SelectRow(MenuControl* m, int level, int row) {
    MenuLevel* lv = LevelOf(m, level);
    if (lv == nullptr || row == lv->selected) return;
    // Submenus belong to the old row and go before the selection changes. `lv` stays valid because
    // just deeper levels are closed. A row of -1 clears the selection.
    CloseFrom(m, level + 1);
    const int old = lv->selected;
    lv->selected = row;
    CnvBeginDraw(lv->slot);
    SelectMenuFont(m);
    if (old >= 0) DrawRow(m, *lv, old, false);
    if (row >= 0) DrawRow(m, *lv, row, true);
    CnvEndDraw();
}

void TakeFocus(MenuControl* m) {
    if (CtlFocusObject() != m) CtlSetFocus(m);
}

// Moves the bar's selection to `index` (closing every level) and, when
// `open`, opens its pull-down with row `row` selected.
void SelectBar(MenuControl* m, int index, bool open, int row) {
    if (index < 0 || index >= static_cast<int>(m->bar.size())) return;
    CloseFrom(m, 0);
    const int old = m->selected_bar;
    m->selected_bar = index;
    for (const MenuBarSpan& s : MenuBarLayout(m))
        if (s.item == index) {
            // MenuBuild places the pull-down from these edges, so they must be stored before it is
            // called below.
            m->selected_left = s.left;
            m->selected_right = s.right;
        }
    if (old != index) {
        if (old >= 0) RedrawBarItem(m, old, false);
        RedrawBarItem(m, index, true);
    }
    if (open) MenuBuild(m, 0, row, m->bar[static_cast<std::size_t>(index)]);
}

// Chooses an item: the position of event 1 of its WHEN list when it is an
// enabled command item with an action, else 0; the menu closes either way.
int Choose(MenuControl* m, int index) {
    const MenuItem& item = ItemAt(m, index);
    int position = 0;
    // The position is worked out before MenuClose because `item` lies inside the menu, which may
    // be gone afterwards. The action is not run here; its position is handed back as the slot's
    // result.
    if ((item.flags & kMenuItemCommand) && Enabled(item) && item.link > 0)
        position = static_cast<int>(
            ActionFind(static_cast<std::uint32_t>(item.link), m->Level, kWhenClicked));
    MenuClose(m);  // a popup menu is freed here
    return position;
}

int SelectedItem(MenuControl* m, int level) {
    const MenuLevel* lv = LevelOf(m, level);
    if (lv == nullptr || lv->selected < 0) return -1;
    return lv->items[static_cast<std::size_t>(lv->selected)].item;
}

bool ChoosableCommand(const MenuItem& item) {
    return (item.flags & kMenuItemCommand) && Enabled(item);
}

// ---- Slots ----

int MenuTrack(Control* o) {
    MenuControl* m = AsMenu(o);
    int x = 0, y = 0;
    PointerOnScreen(&x, &y);
    // An event at the same point is ignored, so a selection made with the keys holds until the
    // pointer really moves.
    if (x == m->last_x && y == m->last_y) return 0;
    m->last_x = x;
    m->last_y = y;
    if (m->open_state == 2) {
        const int l = LevelAt(m, x, y);
        m->under = l;
        if (l >= 0) {
            MenuLevel* lv = LevelOf(m, l);
            const int row = RowAt(m, *lv, y);
            if (row >= 0 && row != lv->selected) {
                SelectRow(m, l, row);
                const int item = lv->items[static_cast<std::size_t>(row)].item;
                // Resting on an enabled row with children opens its submenu with no row selected.
                if (HasSubmenu(ItemAt(m, item)) && Enabled(ItemAt(m, item)))
                    MenuBuild(m, l + 1, -1, item);
            }
            return 0;
        }
        // Off the deepest level: a selected command item there lets go.
        MenuLevel* deepest = LevelOf(m, m->deepest);
        const int item = SelectedItem(m, m->deepest);
        // A row that leads to a submenu keeps its highlight when the pointer leaves the level, so
        // the path to the open submenu stays visible.
        if (deepest != nullptr && item >= 0 && (ItemAt(m, item).flags & kMenuItemCommand))
            SelectRow(m, m->deepest, -1);
    }
    const int bar = BarItemAt(m, x, y);
    // The bar follows the pointer once one of its items is selected. If a pull-down was open the
    // next item opens its own; otherwise just the highlight moves.
    if (bar >= 0 && bar != m->selected_bar && m->selected_bar >= 0)
        SelectBar(m, bar, m->open_state == 2, -1);
    return 0;
}

int MenuPress(Control* o) {
    MenuControl* m = AsMenu(o);
    int x = 0, y = 0;
    PointerOnScreen(&x, &y);
    const int bar = BarItemAt(m, x, y);
    if (bar < 0) return -1;
    m->last_x = x;
    m->last_y = y;
    TakeFocus(m);
    SelectBar(m, bar, true, -1);
    return 0;
}

// A second press on the bar closes an open menu. A press inside a level does nothing, since the
// choice is made on release, and a press elsewhere closes the menu and gives up the pointer.
int MenuPressCaptured(Control* o) {
    MenuControl* m = AsMenu(o);
    int x = 0, y = 0;
    PointerOnScreen(&x, &y);
    const int bar = BarItemAt(m, x, y);
    if (bar >= 0) {
        if (m->open_state == 2) {
            MenuClose(m);
            return -1;
        }
        TakeFocus(m);
        SelectBar(m, bar, true, -1);
        return 0;
    }
    if (LevelAt(m, x, y) >= 0) return 0;
    MenuClose(m);
    return kCtlReleaseAndStop;
}

// Release on a bar title leaves its pull-down open, so a click opens the menu and a drag can
// choose from it. Release outside the bar and the levels closes the menu with -1.
int MenuRelease(Control* o) {
    MenuControl* m = AsMenu(o);
    int x = 0, y = 0;
    PointerOnScreen(&x, &y);
    const int bar = BarItemAt(m, x, y);
    if (bar >= 0) {
        // A bar item without a pull-down is a command of its own.
        const int item = m->bar[static_cast<std::size_t>(bar)];
        if (bar == m->selected_bar && m->deepest < 0 && ChoosableCommand(ItemAt(m, item)))
            return Choose(m, item);
        return 0;
    }
    const int l = LevelAt(m, x, y);
    if (l < 0) {
        MenuClose(m);
        return -1;
    }
    const int item = SelectedItem(m, l);
    if (item >= 0 && ChoosableCommand(ItemAt(m, item))) return Choose(m, item);
    return 0;
}

int Upper(int c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

int MnemonicOf(const MenuItem& item) {
    if (item.mnemonic < 1 || item.mnemonic > static_cast<int>(item.caption.size())) return -1;
    return Upper(
        static_cast<unsigned char>(item.caption[static_cast<std::size_t>(item.mnemonic - 1)]));
}

// Opens the submenu of the deepest level's selected item, first row
// selected; false when it has none.
bool OpenSelectedSubmenu(MenuControl* m) {
    const int item = SelectedItem(m, m->deepest);
    if (item < 0 || !HasSubmenu(ItemAt(m, item)) || !Enabled(ItemAt(m, item))) return false;
    MenuBuild(m, m->deepest + 1, 0, item);
    return true;
}

int StepBar(MenuControl* m, int step) {
    if (m->mode != kMenuModeBar || m->bar.empty()) return 0;
    const int n = static_cast<int>(m->bar.size());
    const int from = m->selected_bar < 0 ? 0 : m->selected_bar;
    // The double remainder keeps the result in 0..n - 1: with 4 items, a step of -1 from 0 gives
    // 3. `open_state` is read before the call because SelectBar's CloseFrom resets it to 1.
    SelectBar(m, ((from + step) % n + n) % n, m->open_state == 2, 0);
    return 0;
}

// Up and Down: level 0 opened when none is, then the selection moves.
int StepRow(MenuControl* m, int step) {
    if (m->deepest < 0) {
        if (m->selected_bar < 0) return 0;
        const int top = m->bar[static_cast<std::size_t>(m->selected_bar)];
        if (step > 0) {
            MenuBuild(m, 0, 0, top);
            return 0;
        }
        // Up opens the level with nothing selected and goes on to the step below, which picks the
        // last row. Down has already opened it on the first row and returned.
        MenuBuild(m, 0, -1, top);
        if (m->deepest < 0) return 0;
    }
    MenuLevel* lv = LevelOf(m, m->deepest);
    const int n = static_cast<int>(lv->items.size());
    // Without a selection the step starts just outside the list: of 5 rows, Up goes from 5 to 4
    // and Down from -1 to 0. A level has at least one row, because MenuBuild refuses an empty
    // list, so n is not 0. Disabled rows are not skipped.
    const int from = lv->selected < 0 ? (step > 0 ? -1 : n) : lv->selected;
    SelectRow(m, m->deepest, ((from + step) % n + n) % n);
    return 0;
}

// Searches the bar when no level is open, otherwise just the deepest level. The first match
// decides: if it is disabled the key is swallowed silently, while no match beeps.
int MnemonicKey(MenuControl* m, int key) {
    const int c = Upper(key);
    if (m->deepest < 0) {
        for (std::size_t i = 0; i < m->bar.size(); ++i) {
            const MenuItem& item = ItemAt(m, m->bar[i]);
            if (MnemonicOf(item) != c) continue;
            if (!Enabled(item)) return 0;
            if (item.flags & kMenuItemCommand) return Choose(m, m->bar[i]);
            SelectBar(m, static_cast<int>(i), true, 0);
            return 0;
        }
        CnvBeep();
        return 0;
    }
    MenuLevel* lv = LevelOf(m, m->deepest);
    for (std::size_t r = 0; r < lv->items.size(); ++r) {
        const int index = lv->items[r].item;
        const MenuItem& item = ItemAt(m, index);
        if (MnemonicOf(item) != c) continue;
        if (!Enabled(item)) return 0;
        if (item.flags & kMenuItemCommand) return Choose(m, index);
        SelectRow(m, m->deepest, static_cast<int>(r));
        OpenSelectedSubmenu(m);
        return 0;
    }
    CnvBeep();
    return 0;
}

int MenuKey(Control* o) {
    MenuControl* m = AsMenu(o);
    const int key = CtlInputKey();
    switch (key) {
        case kKeyRight:
            // Right goes into the selected row's submenu if it has one, otherwise to the next bar
            // item.
            if (!OpenSelectedSubmenu(m)) StepBar(m, 1);
            return 0;
        case kKeyLeft:
            // Left on the first level, or with none open, goes to the previous bar item; deeper
            // down it closes one level.
            if (m->deepest <= 0)
                StepBar(m, -1);
            else
                CloseFrom(m, m->deepest);
            return 0;
        case kKeyEnter: {
            if (m->deepest < 0) {
                if (m->selected_bar < 0) return 0;
                const int top = m->bar[static_cast<std::size_t>(m->selected_bar)];
                if (ChoosableCommand(ItemAt(m, top))) return Choose(m, top);
                MenuBuild(m, 0, 0, top);
                return 0;
            }
            const int item = SelectedItem(m, m->deepest);
            if (item >= 0 && ChoosableCommand(ItemAt(m, item))) return Choose(m, item);
            return 0;
        }
        case kKeyUp:
            return StepRow(m, -1);
        case kKeyDown:
            return StepRow(m, 1);
        default:
            if (key > ' ' && key < 155) return MnemonicKey(m, key);
            return 0;
    }
}

// There are two captures: the window's, tracked by `capture_state` so that it is taken once, and
// the control handle in CtlPointers. MenuClose undoes both.
void TakePointer(MenuControl* m) {
    if (m->capture_state != 2) {
        CnvCapture(m->Window);
        m->capture_state = 2;
    }
    CtlPointers().capture = m->Handle;
}

int MenuShortcut(Control* o) {
    MenuControl* m = AsMenu(o);
    if (m->mode != kMenuModeBar) return -1;
    const int c = Upper(CtlInputKey());
    int found = -1;
    for (std::size_t i = 0; i < m->bar.size() && found < 0; ++i)
        if (MnemonicOf(ItemAt(m, m->bar[i])) == c) found = static_cast<int>(i);
    // An inactive bar answers -1 to an unknown key; one with a selected item beeps and answers 0.
    if (found < 0) {
        if (m->selected_bar < 0) return -1;
        CnvBeep();
        return 0;
    }
    if (found == m->selected_bar) return 0;
    TakePointer(m);
    TakeFocus(m);
    SelectBar(m, found, true, -1);
    return 0;
}

// A toggle: an active bar closes, an idle one highlights its first item without opening it. The
// pointer handle is set but the window capture is not, which leaves that to MenuBuild.
int MenuKeyboardRequest(Control* o) {
    MenuControl* m = AsMenu(o);
    if (m->mode != kMenuModeBar || m->bar.empty()) return -1;
    if (m->selected_bar >= 0) {
        MenuClose(m);
        return -1;
    }
    SelectBar(m, 0, false, -1);
    TakeFocus(m);
    CtlPointers().capture = m->Handle;
    return 0;
}

int MenuFocusLost(Control* o) {
    MenuControl* m = AsMenu(o);
    // Either capture marks an active menu. MenuClose clears both before it moves the focus, so the
    // focus loss it causes itself fails this test and does not close the menu twice.
    if (m->capture_state == 2 || CtlPointers().capture == m->Handle) MenuClose(m);
    return 0;
}

int MenuDestroy(Control* o) {
    MenuControl* m = AsMenu(o);
    if (m->capture_state == 2) CnvReleaseCapture();
    m->capture_state = 1;
    // The level screens are destroyed directly rather than through CloseFrom, which would repaint
    // a menu that is going away.
    for (std::unique_ptr<MenuLevel>& lv : m->levels) {
        if (lv && LevelScreenIsOurs(*lv)) ScrDestroy(lv->slot);
        lv.reset();
    }
    for (MenuItem& item : m->items)
        if (item.image >= 0) CnvFreeBitmap(item.image);
    if (Menus().popup == o->Handle) Menus().popup = 0;
    return 0;
}

}  // namespace menus_impl

MenuPlace MenuPlaceLevel(int x, int y, int width, int height, bool cascade, int parent_left,
                         int item_bottom, int above, int work_width, int work_height) {
    MenuPlace p{x, y};
    // A level at x = 700, 150 wide, does not fit a work area of 800. A submenu whose parent starts
    // at 560 flips to its left, at 560 + 1 - 150 = 411; a pull-down or popup slides back to 650.
    if (p.x + width > work_width) p.x = cascade ? parent_left + 1 - width : work_width - width;
    // A submenu that is too low is raised to end near its parent row; another level goes above the
    // bar or pointer. With `above` 570 and height 120 it starts at 450.
    if (p.y + height > work_height) p.y = cascade ? item_bottom + 2 - height : above - height;
    // Applied last, so a level larger than the work area shows its top left corner and runs off
    // the far side.
    p.x = std::max(p.x, 0);
    p.y = std::max(p.y, 0);
    return p;
}

// Spans are inclusive and touch: from 0, widths 52 and 40 give 0..51 and 52..91, and a limit of 79
// cuts the second to 52..79. Items without width are left out, so use the span's `item`, not its
// position in the result.
std::vector<MenuBarSpan> MenuBarLayout(const MenuControl* m) {
    std::vector<MenuBarSpan> spans;
    const int limit = m->Parent != nullptr ? m->Parent->Right - m->Parent->BorderWidth : m->Right;
    int x = m->bar_start;
    for (std::size_t i = 0; i < m->bar.size() && x <= limit; ++i) {
        const int width =
            menus_impl::BarItemWidth(m, m->items[static_cast<std::size_t>(m->bar[i])]);
        if (width <= 0) continue;
        MenuBarSpan s{static_cast<int>(i), x, std::min(x + width - 1, limit)};
        spans.push_back(s);
        x = s.right + 1;
    }
    return spans;
}

void MenuBuild(MenuControl* m, int level, int selected, int parent_item) {
    if (level < 0 || level >= kMenuLevels || parent_item < 0 ||
        parent_item >= static_cast<int>(m->items.size()))
        return;
    // A submenu takes its position from its parent level, so that level must be open.
    if (level > 0 && menus_impl::LevelOf(m, level - 1) == nullptr) return;
    const std::vector<int> children = menus_impl::ItemAt(m, parent_item).children;
    // Tested before anything is closed or captured, so an item without children changes nothing.
    if (children.empty()) return;
    menus_impl::CloseFrom(m, level);
    if (m->capture_state != 2) {
        CnvCapture(m->Window);
        m->capture_state = 2;
    }
    auto lv = std::unique_ptr<MenuLevel>(new (std::nothrow) MenuLevel);
    if (!lv) return;
    const int ih = m->item_height;
    int y = menus_impl::kLevelPad;
    for (int index : children) {
        const MenuItem& item = menus_impl::ItemAt(m, index);
        lv->items.push_back({y, index});
        int wide = item.caption_width;
        if (!item.accelerator.empty()) wide += 10 + item.accelerator_width;
        lv->widest = std::max(lv->widest, wide);
        // The separator gap comes after its item. Three rows of 20, one of them with a separator,
        // give a height of 3 + 60 + 8 + 3 = 74.
        y += ih + ((item.flags & kMenuItemSeparator) ? menus_impl::kSeparatorGap : 0);
    }
    lv->height = y + menus_impl::kLevelPad;
    // The 44 covers the caption indent, the arrow column and borders. A caption of 60 with an
    // accelerator of 40 makes `widest` 110 and the width 154: the caption ends at 82 and the
    // accelerator starts at 102.
    lv->width = lv->widest + 44;
    lv->right = lv->width - 1;
    lv->bottom = lv->height - 1;
    lv->parent_item = parent_item;
    lv->selected = selected >= 0 && selected < static_cast<int>(children.size()) ? selected : -1;

    int ox = 0, oy = 0;
    menus_impl::WindowOrigin(m->Window, &ox, &oy);
    int x = 0, top = 0, parent_left = 0, item_bottom = 0, above = 0;
    if (level > 0) {
        const MenuLevel* parent = menus_impl::LevelOf(m, level - 1);
        const int row = parent->selected >= 0 ? parent->selected : 0;
        // Two pixels left of the parent's outer edge, so that the two borders overlap.
        x = parent->screen_x + parent->right - 1;
        top = parent->screen_y + parent->items[static_cast<std::size_t>(row)].y;
        parent_left = parent->screen_x;
        item_bottom = top + ih;
    } else if (m->mode == kMenuModeBar) {
        x = ox + m->selected_left + 2;
        top = oy + m->Bottom + 1;
        above = oy + m->Top;
    } else {
        // A popup opens at the pointer position MenuCreate stored. The same point serves as
        // `above`, so a popup that does not fit below ends there.
        x = m->last_x;
        top = m->last_y;
        above = m->last_y;
    }
    int work_width = 0, work_height = 0;
    CnvWorkAreaSize(&work_width, &work_height);
    const MenuPlace at = MenuPlaceLevel(x, top, lv->width, lv->height, level > 0, parent_left,
                                        item_bottom, above, work_width, work_height);
    lv->screen_x = at.x;
    lv->screen_y = at.y;
    lv->slot = menus_impl::OpenLevelScreen(m, at.x, at.y, lv->width, lv->height, &lv->root);
    if (lv->slot < 0) return;
    // Stored just once its window exists, so a level found through LevelOf has a slot to draw on.
    m->levels[static_cast<std::size_t>(level)] = std::move(lv);
    m->deepest = level;
    m->open_state = 2;
    menus_impl::DrawLevel(m, *menus_impl::LevelOf(m, level));
}

// Changes the look of a row and not the level's stored selection.
void MenuDrawItem(MenuControl* m, int level, int row, bool selected) {
    MenuLevel* lv = menus_impl::LevelOf(m, level);
    if (lv == nullptr || row < 0 || row >= static_cast<int>(lv->items.size())) return;
    CnvBeginDraw(lv->slot);
    menus_impl::SelectMenuFont(m);
    menus_impl::DrawRow(m, *lv, row, selected);
    CnvEndDraw();
}

void MenuClose(MenuControl* m) {
    if (m->capture_state == 2) {
        m->capture_state = 1;
        CnvReleaseCapture();
    }
    menus_impl::CloseFrom(m, 0);
    m->open_state = 1;
    CtlPointerState& g = CtlPointers();
    // Cleared before the focus moves below, so that MenuFocusLost finds the menu inactive.
    if (g.capture == m->Handle) g.capture = 0;
    const int old = m->selected_bar;
    m->selected_bar = -1;
    if (m->mode == kMenuModeBar && old >= 0) menus_impl::RedrawBarItem(m, old, false);
    if (g.focus == m->Handle) {
        // The focus goes back to where it was in the container.
        Control* back = m->Parent != nullptr ? CtlFind(m->Parent->FocusChild) : nullptr;
        if (back == nullptr || back == m || CtlSetFocus(back) != 0) CtlSetFocus(nullptr);
    }
    // Must stay the last step, because a popup menu does not outlive it.
    if (m->mode == kMenuModePopup) CtlUnlink(m);
}

MenuControl* MenuCreate(int id, tScreen* container, int mode) {
    if (container == nullptr || id <= 0) return nullptr;
    const SegBytes found = SegEntryData(kSelMenus, static_cast<std::uint32_t>(id));
    if (found.size() < 2) return nullptr;
    // The definition begins with its own length; the smaller of that and the bytes found bounds
    // later reads.
    const std::size_t length = std::min<std::size_t>(le::Get16(found.data()), found.size());
    const std::span<const std::uint8_t> block(found.data(), length);
    MenuControl* m = CtlNew<MenuControl>();
    if (m == nullptr) return nullptr;
    CtlInit(m, static_cast<int>(static_cast<std::uint32_t>(id) / kSegHandleSpan));
    m->ControlJump = &MenuTable();
    m->Type = kCtlTypeMenu;
    m->mode = mode == kMenuModePopup ? kMenuModePopup : kMenuModeBar;
    // A popup menu lives in the container only to belong to its screen: it
    // is neither painted by the tree nor hit.
    if (m->mode == kMenuModePopup) m->Flags = kCtlFlagNoHit | kCtlFlagNoTreePaint;
    m->Height = CnvMenuBarHeight();
    m->Focusable = 1;
    m->OnShift = nullptr;
    std::vector<bool> seen(block.size(), false);
    m->bar = menus_impl::ReadList(m, block, 2, 0, &seen);
    const int margin = CtlPreferenceByte(kPrefMenuMargin);
    m->margin = margin != 0 ? margin : menus_impl::kMenuMarginDefault;
    m->font_weight = CtlPreferenceByte(kPrefMenuWeight);
    m->font_face = CtlPreferenceByte(kPrefMenuFace);
    m->extra = CtlPreferenceByte(kPrefMenuExtra);
    m->font_height = CnvMenuBarHeight();
    CtlAttach(m, container);
    // Read after the control is attached, when Left has been set.
    m->bar_start = m->Left;
    // A container without a window gets an image bar: item captions are then the names of pictures
    // to load, and the bar is moved down and starts at a fixed x.
    if (m->mode == kMenuModeBar && container->Window == 0) {
        m->bar_kind = 2;
        m->margin = 0;
        m->bar_start = kMenuImageBarStart;
        m->Top += kMenuImageBarDrop;
        m->Bottom += kMenuImageBarDrop;
        for (int index : m->bar)
            menus_impl::ItemAt(m, index).image = CtlLoadImage(menus_impl::ItemAt(m, index).caption);
    }
    // Needed before a popup opens its level below, which is sized from the cached widths and row
    // height.
    menus_impl::Measure(m);
    if (m->mode == kMenuModePopup) {
        menus_impl::PointerOnScreen(&m->last_x, &m->last_y);
        if (m->bar.empty()) {
            CtlUnlink(m);
            return nullptr;
        }
        // A popup shows the children of its first top item as level 0. That item itself is not
        // drawn, but the key handling expects a selected one.
        m->selected_bar = 0;
        menus_impl::TakeFocus(m);
        MenuBuild(m, 0, -1, m->bar[0]);
        if (m->deepest < 0) {
            // Nothing to show: no menu.
            MenuClose(m);
            return nullptr;
        }
    }
    return m;
}

void MenuOpenPopup(int id, tScreen* container, int mode) {
    if (auto* open = static_cast<MenuControl*>(CtlFind(menus_impl::Menus().popup))) MenuClose(open);
    // Also drops a handle that no longer leads to a menu.
    menus_impl::Menus().popup = 0;
    MenuControl* m = MenuCreate(id, container, mode);
    if (m == nullptr) return;
    menus_impl::Menus().popup = m->Handle;
    // Set after the menu has opened, so that pointer events now reach its captured slots.
    CtlPointers().capture = m->Handle;
}

const JmpTable& MenuTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        // Moves are handled just while captured, so passing over an idle bar changes nothing.
        t[kJmpCapturedMove] = menus_impl::MenuTrack;
        t[kJmpLeftDown] = menus_impl::MenuPress;
        t[kJmpLeftDownCap] = menus_impl::MenuPressCaptured;
        t[kJmpLeftUpCap] = menus_impl::MenuRelease;
        t[kJmpFocusQuery] = [](Control*) { return 0; };
        t[kJmpKey] = menus_impl::MenuKey;
        t[kJmpShortcut] = menus_impl::MenuShortcut;
        t[kJmpPaint] = menus_impl::MenuPaint;
        t[kJmpFocusLost] = menus_impl::MenuFocusLost;
        t[kJmpDestroy] = menus_impl::MenuDestroy;
        t[kJmpAppMessage] = menus_impl::MenuKeyboardRequest;
        return t;
    }();
    return table;
}
