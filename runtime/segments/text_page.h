// A page of text drawn from a layout and written line by line (the
// text-page statement): the layout's lines first, then the statement's
// fields over them.
//
// The layout is a menu page of the symbol table: the layout symbol's word 4
// is the symbol-table index of its page record:
//
//   WORD / BYTE      CONTENT
//   word 0           W, the words of the line part
//   byte 4           the line count L, then L coded lines, one a page row
//                    from the top:
//                      byte 0  n, the body's length (0: an empty line, one byte)
//                      byte 1  the start column
//                      n bytes the body: byte 9 starts a run (a count byte
//                              and a fill character byte), any other byte
//                              stands for itself
//                      1 byte  trailing, skipped
//   word W + 1       the layout block: byte 0 the number of field slots N,
//                    then N slots of 4 bytes (column, row, width, state)
//
// The statement's field list, at the operand pointer: a word F, then F
// fields of four words (row, column, width, alignment: 2 right-aligned,
// other values left) each followed by an operand (operands/operand.h): a
// text literal or a variable, formatted in the field's width. At most N
// fields are drawn: the list ends when the layout's field slots run out.
//
// The page is the output width's columns by kTextPageRows rows in the
// workspace (error 528 when there is no room); everything beyond the page is
// dropped. Every count, length and index read from the layout is checked
// against the symbol table.
#pragma once

#include <cstdint>

inline constexpr int kTextPageRows = 25;
inline constexpr int kErrNoPageRoom = 528;

// Draws and writes one page; the operand pointer ends after the field list.
void RtFillTextPage(std::uint32_t layout);
