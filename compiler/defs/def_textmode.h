// Text-mode window and menu definitions (command class 9: DEFINE WINDOW,
// statement code 10, one line; DEFINE MENU, code 9, a block of lines that
// waits for each next line with suspend code 37). Both become symbols of
// the program's symbol table, chained in definition order from code word
// kind + 9 (18 menus, 19 windows), their name in the word before them.
//
// DEFINE WINDOW name (left, top, right, bottom [, colour [, frame [,
// colour [, colour [, colour]]]]]) [POPUP]
//   colour  name[/background[/BRIGHT|BLINK ...]]: foreground + 16 x
//           background (+8 bright, +128 blink); names of keyword list 2
//   frame   kind[/weight[/colour]] (lists 3 and 4): border style kind +
//           weight, border attribute; NONE takes no weight
// The colours are the text attribute, then (after the frame) the second,
// third and fourth attributes of the TwnWindow. Defaults: 0, 0, 79, 24,
// 0x70, border 0, 0x07, 0x17, the cursor at left and top, 0x02, 0x04.
//
//   WORD   WINDOW SYMBOL
//   0      next window of the chain
//   1      1 for a popup window, else 0
//   2      symbol index of its window record (3 words: the TwnWindow)
//   3      symbol index of its save area (popup: CpSaveAreaBytes rounded up
//          to words, behind the record), else 0
//   4      0
//
// DEFINE MENU name [PROMPT = ON|OFF] [JUSTIFY = LEFT|RIGHT] [POPUP = window,
// window] [VARIABLE], then pages: a page's text lines, up to a line "END";
// then directives:
//   FIELD n [SELECT = c] [HELP = topic] [ACTION = value | page name]
//           and the item's description lines up to the next directive
//   MENU name   the next page, its text lines up to "END"
//   END         the menu ends
// In a text line a field runs from a marker ('\', '@' or '~') to the next
// marker or the line's end; the markers are stored as blanks. Fields are
// numbered in reading order.
//
//   WORD   MENU SYMBOL
//   0      next menu of the chain
//   1      prompt mode: 0 on, 1 off, 2 with popup windows
//   2      symbol index of its run-state record (popup menus), else 0
//   3      justification: 0 left, 1 right
//   4      symbol index of its first page; the pages follow one another
//
// Run-state record: the two popup windows, current menu 0, current item 0,
// the page count, then each page's start (words from the first page) in
// page-number order (page 1 the first page; a page is numbered when first
// named, by MENU or by an ACTION).
//
// Page (words): W, then W words of title part ([u8 line count][coded
// lines]), then the layout block: [u8 N] N item records {column, row,
// width, state 1} (relative to the window), a 2-byte back link 0, 5 bytes 0,
// then the hot-key entries {item, key (upper case), help, kind (1 a page),
// value, L, L coded description lines}, ended by a 0 byte.
//
// Coded line: [n][indent][body][n]; an all-blank line the byte 0. The body
// drops the leading (counted in indent) and trailing blanks, and writes each
// run of 3 or more equal characters as [9][count][character]. A VARIABLE
// menu stores each line whole: indent 0, the line as typed, no runs.
//
// Errors (error word; the definition stops): 141 "=" missing; 146 ")"
// missing; 149 no name; 150 the name is defined; 178-185 colours and frames;
// 186 no "("; 187 the position is not four whole numbers of 0-255, left to
// right and top to bottom; 188, 189 neither a colour (frame) nor ")"; 191 an
// unlisted directive; 192 FIELD without its number (1-255); 193 an unlisted
// field option; 195 HELP without a whole number (0-255); 196 an ACTION names
// a page never defined; 197 MENU without a new page name; 207 PROMPT, 209
// JUSTIFY values; 223 ACTION not a value of 0-255 or a name; 228 an unlisted
// header word; 232 POPUP names no window; 234 words left; 571 the menu (or
// a page past 255 items or lines) has no room; 572 the window has no room.
#pragma once

inline constexpr int kSuspendTextMenuLine = 37;
inline constexpr int kErrNoMenuField = 551;

// A class-9 line: a DEFINE WINDOW or DEFINE MENU (Cmd().statement_code 10 or
// 9), or the next line of the menu whose definition waits for it. Fits
// CommandCalls.TwdCompile. Works on the current Runtime (REQUIRES: one is).
void TwdCompile(int syntax);
