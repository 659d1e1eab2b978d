// SUBSYSTEM (statement code 51): changes one field of a compiled text-mode
// menu (compiler/defs/def_textmode.h) while the program runs.
//
//   SUBSYSTEM menu [MODE(n)] [FIELD(n)] [PROMPT(text)] [TEXT(text)] [KEY(c)]
//             [HELP(n)] [ACTION(n)]
//
// Statement words: [51][menu symbol], then {option code 1-7, its runtime
// operand}, then 0. Options 2 (the field's number) and 4 (its new text, at
// most 120 bytes) change the menu; 1, 3 (25 bytes), 5 (one byte), 6 and 7
// are evaluated and change nothing.
//
// The page is the run-state record's current menu when the menu has one and
// it is above 1, else the first page. The field's item state becomes 1 (it
// can be chosen) when a text that is not all blank was given, else 2; its
// cells of the line of its row are overwritten from its column over its
// width with the text, padded with blanks.
//
// Errors: 551 no field of that number on the page, or its line not stored
// whole (a menu not defined VARIABLE: a line with leading blanks dropped or
// runs coded, or shorter than the field), nothing changed; 529 a menu whose
// words lie outside the symbol table.
#pragma once

// The executor (Executor::kTwdExecute).
void TwdExecute(int argument);
