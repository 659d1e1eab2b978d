// MENU (statement code 34): a text-mode menu (DEFINE MENU) shown, viewed,
// written to a file, or used as a data-entry form over variables.
//
// Statement: [34][kind][file][menu][n][n variables]; the menu's first page
// gives the text (its title lines) and, for a form, the fields (its
// layout's items, each {column, row, width, state} in the window).
//
//   KIND   EFFECT
//   1, 3   the text written into the output window (3 then moves the
//          window's cursor to a new line)
//   2, 4   the text viewed in a list in the window (resume code 33)
//   5      a form: the text and each variable's value in its field; a field
//          chosen with the item chooser (resume 23; plain mode when the
//          menu's word 1 is set, else prompt 9 meanwhile) and typed into
//          (resume 22), until the chooser ends
//   6      the same, the fields typed into one after another; after the
//          last the form ends
//   7      the form shown; prompt 1 and the next key closes it (resume 21)
//   8      the menu run as a menu tree (resume 26); the value chosen is
//          stored into the first variable
//   9      every line of the text written to the text unit of the FILE
//          definition in the file word
//
// Form values: right-aligned in their fields, left-aligned when the menu's
// word 3 (its justification) is 0. A field's entry: Enter with a line stores
// it (a line that is no value of the variable's type asks again), Enter
// with an empty line keeps the value; Escape ends with error 30, the help
// key with error 31 and the field's number in the I/O status. The cells
// under the window are put back when a form or a view ends. When the
// statement after MENU is a DO block whose third word is -1, End at the top
// of a menu run ends it with error 1.
//
// Errors (error word):
//
//   ERROR  MEANING
//   1      kind 8: End at the top menu (see above)
//   30     Escape
//   31     the help key in a field
//   529    a menu whose page lies outside the symbol table, or a kind
//          outside 1-9
//   783    kind 9: the file's unit is not an open text unit
#pragma once

inline constexpr int kSuspendMenuKey = 21;
inline constexpr int kSuspendMenuField = 22;
inline constexpr int kSuspendMenuChooser = 23;
inline constexpr int kSuspendMenuTree = 26;
inline constexpr int kSuspendMenuView = 33;
inline constexpr int kErrMenuUnitClosed = 783;

// The dispatcher's executor of code 34 and of resume codes 21-23, 26, 33.
void JobMenu(int argument);
