// The folders control (type 9): a row of tabs, each owning a page, a screen
// opened inside the page container below the tabs. Record: folders_record
// in control_records.h.
//
//   SLOT  WHAT
//   2, 5  press on a tab: selects it; its page's focus child (else the
//         control) takes the focus; -1
//   15    accepts the focus
//   16    keys: Right/Down next tab (wrapping), Left/Up previous; Tab and
//         Shift-Tab move the focus
//   17    shortcut: the tab whose caption mnemonic matches is selected (0);
//         none -1
//   19    paint: the tabs, the selected one raised
//   20    moved: the tab width again
//   21/22 focus gained / lost: the focus rectangle
//   23    destroy
//
// Drawn tabs (tab style 0): 25 high; the page container lies below them
// (border style 14); tab width (CurWidth - (count + 3)) / count. Image tabs
// (other styles): 20 high; the control lies docked at the page's bottom;
// tab width (CurWidth - (9 x count + 14)) / count. A positive tab width
// in the record caps it; no tabs give width 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interface/screens/control.h"

inline constexpr int kCtlTypeFolders = 9;
inline constexpr int kFolderDrawnTabHeight = 25;
inline constexpr int kFolderImageTabHeight = 20;

// Colours: tab face, caption, light edge, and the caption again.
inline constexpr int kFolderTabFace = 46;
inline constexpr int kFolderCaption = 43;

struct FolderTab {
    std::string caption;       // text record: [n + 1][mnemonic position][n characters]
    std::uint16_t when = 0;    // start of the tab's WHEN list, 0 none
    std::uint32_t page = 0;    // its page's root (handle), 0 none
    std::uint32_t nested = 0;  // a folders control first in the page (handle), 0 none
    int left = 0, right = 0;   // window x of the tab
};

struct FoldersControl : Control {
    std::uint32_t page_container = 0;  // handle
    std::vector<FolderTab> tabs;
    int selected = 1;  // 1-based
    int tab_width = 0;
    int tab_height = kFolderDrawnTabHeight;
    int tab_width_bound = 0;  // the record's, 0 none
    int style = 0;
    int font_size = 0;
    int kept = 0;
    bool painting = false;  // a full paint: selecting runs no action
    int row_mode = 0;
    CtlSetVisibleFn saved_set_visible = nullptr;
};

// The tabs of a record's tab block; false when the block or a tab runs past
// the record (nothing is read beyond it).
bool CtlFolderTabs(std::span<const std::uint8_t> record, std::vector<FolderTab>* tabs, int* length);
// The tab width for a control width, tab count, style and record bound.
int CtlFolderTabWidth(int width, int count, int style, int bound);

int CtlFoldersCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlFoldersTable();

// Selects tab `tab` (1-based): the old page hidden, the new one shown; its
// WHEN event 3 runs unless a full paint is in progress. Out of range:
// nothing.
void CtlFoldersSelectTab(FoldersControl* folders, int tab);
// The host functions' tab-row mode: the first tab selected without its
// action, the page moved up 20 pixels (mode 1) or down 20.
void CtlFoldersSelect(FoldersControl* folders, int mode);
