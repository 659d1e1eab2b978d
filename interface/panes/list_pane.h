// The base list pane (kinds 5 and 9, and the base of kinds 1, 11 and 12):
// the items of a list source as rows of one line each, one current row,
// vertical scrolling by whole rows and horizontal scrolling by a fixed unit,
// keys and pointer, optional row images, and an optional multiple-selection
// mode whose marks ("2" marked, "1" not) are the first characters of the
// marks source's items. Only the rows shown are read from the source.
//
// Rows: the top of row n is Y + (n - TopRow) x RowHeight; FullRows rows fit
// whole, VisibleRows adds a partly shown one. Colours are the owner's: a row
// is filled with colour 0 and written in 1, the current (or marked) row
// filled with 4 and written in 5; a disabled owner (Enabled 2) uses 2/3 and
// 3/2. Key results: Up/Down 5 when the row moved, Page Up/Down, Home and End
// 1, Enter 2, Tab 6, Shift+Tab 7, Space 3 pressed and 4 released, others 8.
#pragma once

#include "interface/panes/pane_manager.h"

// The installer of kinds 5 and 9 (works on the current pane).
void PaneInstallList();
// Registers PaneInstallList for kinds 5 and 9 (the program's start).
void PaneInstallBaseKinds();

// The row under a y (window coordinates), -1 when none.
int PaneRowAtY(int y);
// Recomputes FullRows, VisibleRows and TopRow and brings the vertical bar
// to them (the current pane).
void PaneListLayout();
// The horizontal scroll unit in pixels (at least 1), fixed at the first
// installation.
int PaneHorizontalUnit();
