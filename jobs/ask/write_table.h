// WRITE of a table variable (statement code 2, or the table statement 44,
// mode 0):
//
//   [2][0][variable][0][modifiers][0]   (modifiers: jobs/output/table_output.h)
//
// The variable's values under the labels of their elements: the first
// dimension down the lines (labels left-aligned in 12 places), the second
// across (labels right-aligned over the values' fields), a page for each
// element of the dimensions after them. Modifiers:
//
//   DISPLAY(s, ...)  only these sets' dimensions are stepped; the others
//                    stand at their sets' current members
//   ORDER(s, ...)    these dimensions first: down the lines, across, pages
//   TITLE(list)      the list's text, centred, heads the table
//   CHANGE, GROWTH(n), MOVING(n), PERCENT(n)
//                    each value shown under that display transformation
//                    (2 decimals), along the first shown dimension over a
//                    set with a TIME relation, else along the columns (the
//                    lines for one dimension); its caption heads the table
//   TOTAL(s, ...)    passed over
//
// A heading (jobs/output/table_output.h, WriteTableHeading) begins each
// page when there are pages, a title, a transformation or dimensions not
// shown (their current labels on its last line).
//
// Errors (error word):
//
//   ERROR  MEANING
//   524    DISPLAY or ORDER names a set that is not a shown dimension
//   529    a word outside the code buffer, a damaged modifier, or no
//          variable
//   and the errors of the operands
#pragma once

// The dispatcher's executor of WRITE of a table.
void JobWriteTable(int argument);
