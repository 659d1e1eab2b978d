// The table browser and editor: BROWSE, EDIT and WRITE of a variable
// (statement code 2) and SHOW (code 14). The variable's elements are laid
// out as a table in the output window: its first dimension runs down the
// page as rows, its second across as columns, and further dimensions are
// planes that the user steps through. BROWSE and SHOW scroll; EDIT moves
// a cell cursor and stores typed values into the elements; WRITE, and
// BROWSE without an output window, print the table's pages to the output.
//
// Statement: [2][mode][variable][position][modifiers][0]; SHOW (code 14,
// compiled with mode -1) and the table statement (code 44) the same. Mode:
// -1 browse, 0 write, n > 0 edit in edit mode n - 1 (0: the default, one
// cell at a time). A position word a x 65536 + b x 256 + c gives the label
// width a - 1, the cell width b and c - 1 decimals (0: widths from the
// labels and the values). Modifiers (jobs/output/table_output.h): TITLE's
// text stands in the title row for the name; a transformation (CHANGE,
// GROWTH, MOVING, PERCENT) shows each value so transformed (2 decimals)
// while viewing or printing, along the first dimension over a set with a
// TIME relation, else the columns (the rows for one dimension); the others
// are passed over.
//
// Edit modes: 1 stores one cell per Enter and goes back to the keys; 2 goes
// on to the cell on the right after each value, 3 and up to the cell below.
//
// Keys (event word / 256) while it waits (suspend code 14):
//
//   KEY          EFFECT
//   18 Escape    error 30; the cells under the table and the output window
//                are put back
//   17 End       the statement ends (cells put back)
//   71-75        that error; it ends
//   16 Enter     editing: entry of the current cell (suspend code 13)
//   1 character  editing: entry of the current cell, the character its first
//   2, 3         editing: the cursor right or left; past the last column
//                the next row when all columns fit, else the first column;
//                browsing: the columns scroll by one
//   20, 21       one row up or down; past the first or last row the plane
//                before or after
//   22 Home      the first row, column and plane
//   23, 24       a page of rows back or on; past the rows the columns page
//                on (back to the first) or back, then the plane before
//   31-40        dimension d = code - 31 one on: 0 a page of rows, 1 a page
//   41-50        of columns, 2 and up that plane's element (41-50 back);
//                the banks swap while key 11 has swapped them
//   11           swaps the banks of the dimension keys
//
// A variable of one dimension has no columns: only Escape, End, Home, the
// page keys, the dimension keys and 11 act. A variable without dimensions
// is written as one line (name, a blank, its value); EDIT of it then waits
// for a key (suspend code 9).
//
// Cell entry: Enter with a line stores it into the element (a number, or a
// text for a text variable); a line that is no number is refused and the
// cell asked again; an empty line keeps the value.
//
// Errors (error word):
//
//   ERROR  MEANING
//   30     Escape
//   71-75  the event key of that code
//   514    the variable has no record with data in its alias chain
//   529    a damaged modifier, or a statement of another code
#pragma once

#include <cstdint>

inline constexpr int kSuspendBrowseValue = 9;
inline constexpr int kSuspendBrowseEntry = 13;
inline constexpr int kSuspendBrowseKey = 14;

// The statement dispatcher's executor of codes 2, 14 and 44 and of resume
// codes 9, 13 and 14.
void JobBrowseTable(int argument);
