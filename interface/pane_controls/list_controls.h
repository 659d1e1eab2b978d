// The list box (type 3, pane kind 1), the list view (14, kind 9) and the
// tree view (22, kind 12): shells over a list pane (pane_controls.h).
// Records: list_box_record, list_view_record, tree_view_record in
// control_records.h. The list box and the list view sit in a scrolled
// container of their own rectangle (bars as their record asks) and hand
// the pane their selection variable's source for multiple selection; the
// tree view's pane lies two pixels inside its border.
//
// List box and list view:
//
//   SLOT  WHAT
//   2     press (enabled, with a pane; else -1): the focus, the capture,
//         the row under the pointer becomes current; 0
//   1     captured move (disabled: -1): inside, the row under the pointer;
//         below or above it the 100 ms auto-scroll timer starts; 0
//   18    timer: outside, one row toward the pointer and the timer again
//   4     release: capture and timer end; the pane commits the row, and a
//         chosen row gives the chosen event's position (-1 none)
//   16    keys to the pane; Tab/Shift-Tab move the focus, Enter commits as
//         a release, Space released gives event 1
//   15    the focus only with a pane; 17 (list view) its caption's mnemonic
//         focuses it
//   19    fills colour 0 (colour 2 disabled) and paints the pane
//   20, 21, 22, 23, 25  pane moved, focus gained / lost, destroyed; help
//
// Tree view: 2 press (the focus after a focus loss, the capture, the row
// under the pointer), 4 release (-1), 5 double click commits the row and
// gives event 1, 16 keys (Enter reaching it gives event 1), 15, 19, 20,
// 21, 22, 23, 25 as above.
#pragma once

#include <cstdint>
#include <span>

#include "interface/pane_controls/pane_controls.h"
#include "interface/panes/list_panes_derived.h"

inline constexpr int kCtlTypeListBox = 3;
inline constexpr int kCtlTypeListView = 14;
inline constexpr int kCtlTypeTreeView = 22;

struct ListShellControl : PaneShellControl {
    int chosen_event = 1;    // the WHEN event of a chosen row
    std::uint32_t area = 0;  // the scrolled container (handle), 0 none
};

struct TreeViewControl : ListShellControl, PaneTreeOwner {
    // The three node images (bitmap cells), as its pane reads them.
    std::uint16_t open_image = 0, closed_image = 0, leaf_image = 0;
    std::span<const std::uint8_t> PaneNodeImageOf(PaneNodeImage which) const override;
};

int CtlListBoxCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlListViewCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlTreeViewCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlListBoxTable();
const JmpTable& CtlListViewTable();
const JmpTable& CtlTreeViewTable();
// Null unless the object is one of the three.
ListShellControl* CtlAsListShell(Control* object);
