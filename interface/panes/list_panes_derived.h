// The list panes that extend the base list pane (list_pane.h): each
// installer runs PaneInstallList first, keeps the base methods it still
// calls and replaces the others.
//
// Kind 1, the list box's pane: a check-box column of TextIndent 16 pixels
// before every row. The check states are the first characters ("1" checked,
// "0" not) of the items of a check source, set by list method 52
// (PaneSetMultiSelect: a list box has no marks); the images are the
// interface preferences' check-box bitmaps (bytes 132 unchecked, 134
// checked). Space released toggles the current row's check (result 4); a
// commit with the last pointer x within the column toggles it too (result
// 5). A toggle writes the item back through the source (MarkChanged,
// Commit).
//
// Kind 11, the multi-column list's row area: paints each row across the
// column panes (kind 9) of its owner, a PaneColumnOwner, copying its
// scrolling state into them; a column of width 0 or less is skipped, one
// hidden or narrower than 11 pixels is not painted (the row's fill still
// covers it). Marks, once enabled, are shared with the column panes; the
// horizontal bar sets the owner's first shown column.
//
// Kind 12, the tree view's pane: the visible nodes of a tree cursor (its
// source, as its outline: tree_cursor.h) indented 10 pixels a level, after
// the owner's node image (a PaneTreeOwner's). Enter, or a click on a node's
// image, opens or closes a node with children (result 1); Enter on any
// other node gives 2. Up and Down move a row (5, 1 at the ends); Home, End,
// Page Up and Page Down move by the page (5); Tab 6, Shift+Tab 7; others 8.
// After a move the cursor stands on the current row's node.
#pragma once

#include <cstdint>
#include <span>

#include "interface/panes/pane_manager.h"

// Kind 1's check column and kind 12's indent per level, in pixels.
inline constexpr int kPaneCheckColumn = 16;
inline constexpr int kPaneTreeIndent = 10;
// Kind 11: a column pane narrower than this is not painted.
inline constexpr int kPaneColumnMinWidth = 11;

// Editing keys of the last-key word (event_records.h) the list panes use
// beside the controls' own.
inline constexpr int kPaneKeyEnd = 181;
inline constexpr int kPaneKeyHome = 182;
inline constexpr int kPaneKeyPageDown = 185;
inline constexpr int kPaneKeyPageUp = 186;

// One column of a multi-column list as its row area reads it.
struct PaneColumn {
    int width = 0;  // pixels; 0 or less: skipped
    int shown = 1;  // 1 or more: painted (when wide enough)
    int pane = -1;  // the column's own pane (kind 9), -1 none
};

// What a kind-11 pane asks of its owner (the multi-column list control
// derives from this beside Control).
class PaneColumnOwner {
  public:
    virtual ~PaneColumnOwner() = default;
    virtual int PaneColumnCount() const = 0;
    virtual PaneColumn PaneColumnAt(int index) const = 0;  // index from 0
    virtual int PaneColumnsWidth() const = 0;              // all columns together
    // The horizontal bar moved: `column` (from 0) is the first one shown.
    virtual void PaneSetFirstColumn(int column) = 0;
};

// Which of a tree view's node images a node takes.
enum class PaneNodeImage : int {
    kTopOpen = 0,    // a level-1 node that is expanded
    kTopClosed = 1,  // any other level-1 node
    kDeeper = 2,     // a node below level 1
};

// What a kind-12 pane asks of its owner (the tree view control derives from
// this beside Control): the image record of a node image, empty for none.
class PaneTreeOwner {
  public:
    virtual ~PaneTreeOwner() = default;
    virtual std::span<const std::uint8_t> PaneNodeImageOf(PaneNodeImage which) const = 0;
};

// The installers (each works on the current pane).
void PaneInstallListBox();  // kind 1
void PaneInstallColumns();  // kind 11
void PaneInstallTree();     // kind 12
// Registers the three with the pane manager (the program's start).
void PaneInstallDerivedKinds();

// Draws an image record (CnvDrawImage's modes) whose transparent pixels
// leave what the row's fill drew.
void PaneDrawImage(std::span<const std::uint8_t> image, int x, int y, int width, int height,
                   int mode);
