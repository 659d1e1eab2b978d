// The multi-column list (type 17): a header row of column captions over a
// row pane of kind 11, which paints each row across the columns' own panes
// (kind 9, one per column over the column's data source). Record:
// multi_column_record in control_records.h (laid out by the screen
// compiler). The row pane's source is the first column's.
//
//   SLOT  WHAT
//   0     hover (its screen current, enabled): over the header the tip is
//         armed once per entry; within 6 pixels of a column's right edge
//         the cursor is 11 (12 at the control's right edge); 0 keeps the
//         pointer
//   1     captured move: a resize moves its line (never left of the
//         column's left edge nor right of the control); a row drag selects
//         and auto-scrolls as the list box; hovering outside lets go (-1)
//   3, 6  press (captured by the hover): on a divider a resize starts, on a header cell the cell is
//         held, on the rows the row under the pointer becomes current
//   4     release inside: a resize sets the column's width to x - its left
//         (at least 0) and lays the columns out again; a release on a row
//         commits it and runs WHEN event 3 at once; on the held header cell
//         that column's header event 1 at once; 0 (outside: -1, arrow)
//   16    keys to the row pane; Tab/Shift-Tab; Space released runs event 1
//   17    a column's caption mnemonic runs its header event 1 (-1)
//   18    the auto-scroll timer; 19 paints; 20 lays out after a move
//   15, 21, 22, 23  the focus with a pane, gained, lost, destroy
//   25    help: event 5 at once
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interface/pane_controls/pane_controls.h"
#include "interface/panes/list_panes_derived.h"

inline constexpr int kCtlTypeColumnList = 17;
inline constexpr int kColumnGrip = 6;  // pixels left of a right edge that resize
inline constexpr int kColumnCursorResize = 11;
inline constexpr int kColumnCursorResizeEdge = 12;
inline constexpr int kColumnStripColour = 36;

// One column, as the row pane reads it.
struct ListColumn {
    std::string caption;       // [n + 1][mnemonic position][n characters]
    int left = 0, right = -1;  // window x of its first and last pixel
    int width = 0;
    int shown = 1;  // 0 scrolled out of view on the left
    int alignment = 1;
    std::uint32_t source = 0;   // variable naming the column's list source
    std::uint32_t bitmaps = 0;  // variable naming its bitmap vector
    int header_action = 0;      // start of its header WHEN list
    int pane = -1;              // the column's own pane (kind 9)
};

struct ColumnListControl : PaneShellControl, PaneColumnOwner {
    // What its row pane reads.
    int PaneColumnCount() const override;
    PaneColumn PaneColumnAt(int index) const override;
    int PaneColumnsWidth() const override;
    void PaneSetFirstColumn(int column) override;

    std::vector<ListColumn> columns;
    int first_shown = 0;  // the first column shown (the horizontal bar's)
    int total_width = 0;  // the columns' widths together
    int header_bottom = 0;
    int header_text = 0, header_background = 0;
    std::uint32_t selection = 0;  // variable of the marks' source
    std::uint32_t area = 0;       // the scrolled container (handle)
    // Pointer state.
    int resizing = -1;      // the column being resized
    int strip_x = -1;       // where the resize line is drawn, -1 none
    int strip_bitmap = -1;  // the pixels under it
    int held_header = -1;   // the header cell pressed
    bool in_header = false;
};

int CtlColumnListCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlColumnListTable();
ColumnListControl* CtlAsColumnList(Control* object);

// The column whose right edge lies within kColumnGrip pixels left of x (or
// on it), -1 none; the column under x, -1 none.
int CtlColumnDividerAt(const ColumnListControl* list, int x);
int CtlColumnAt(const ColumnListControl* list, int x);
// Lays the columns out from the first shown one and moves their panes and
// the row pane below the header.
void CtlColumnLayout(ColumnListControl* list);
