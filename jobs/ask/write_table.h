// WRITE of a table variable (statement code 2, mode 0):
//
//   [2][0][variable][0][modifiers][0]
//
// The variable's values under the labels of their elements: the first
// dimension down the lines (labels left-aligned in 12 places), the second
// across (labels right-aligned over the values' fields), a page for each
// element of the dimensions after them, headed by their labels. Modifiers
// are passed over.
//
// Errors (error word):
//
//   ERROR  MEANING
//   529    a word outside the code buffer, or no variable
//   and the errors of the operands
#pragma once

// The dispatcher's executor of WRITE of a table.
void JobWriteTable(int argument);
