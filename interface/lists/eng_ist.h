// EngIst: the list engine (slot 10, opcode 196), through which language code
// creates, drives and frees list sources and tree cursors, and adds set
// members.
//
// Operands in reading order (the first at the stack pointer); ->r is an
// address that receives the result word, "text" a StringOperand, "buffer"
// the address of a text buffer (written bounded by its block's room), "ref"
// the address of a word holding a handle:
//
//   OP  OPERANDS (reading order)                 EFFECT
//   0   value, set                               IstAddSetMember
//   1   class, start symbol, ->r                 r := LsrcCreateSymbolList
//   2   mode, file list, ->r                     r := filtered list (none: 0)
//   3   buffer, file list ref, ->r               r := LsrcCloseFileList
//   4   tree list, ->r                           r := TreeCursorCreate
//   5   array symbol, ->r                        r := LsrcCreateArrayGrid
//   6   d, list, ->r                             r := items of dimension d
//   7   kind, name text, path text, cursor, ->r  r := remove a node
//   8   list ref                                 LsrcFree; the word := 0
//   9   cursor ref                               TreeCursorFree; the word := 0
//   10  buffer, statement text                   SessEvaluate in the current
//                                                session, its result text
//                                                into the buffer (255 bytes)
//   11-22  cursor, ->r                           a cursor method: 11 descend,
//                                                12 last node, 13 next sibling,
//                                                14 last visible, 16 next node,
//                                                17 next visible, 18 previous
//                                                node, 19 ascend, 20 previous
//                                                visible, 21 previous sibling,
//                                                22 reset
//   15  n, tree list, kind, cursor, ->r          r := JumpTo(n, list, kind)
//   23  n, buffer, cursor, ->r                   the label (at most n - 1
//                                                characters); r := 0
//   24  number ->, m, label buffer, kind ->, n,  the node: its name (n - 1)
//       name buffer, cursor, ->r                 and label (m - 1), kind and
//                                                name number; r := -1 for an
//                                                empty name
//   25  ->number, cursor, ->r                    the name number; r := 0
//   26  ->index, grid, ->r                       r := LsrcCurrentIndex
//   27  list, ->r                                r := first shown item
//   28  d, grid, ->r                             r := LsrcCreateForDimension
//                                                (d - 1)
//   29  buffer, mode, name text, file, ->r       r := LsrcOpenFileList
//   30  kind, name text, path text, cursor, ->r  r := add a node
//   31  list, ->r                                r := Load (no list: 0)
//   32  part, list, ->r                          r := Count(part) (no list: 0)
//   33  label text, cursor, ->r                  r := set the label
//   34  flag, cursor, ->r                        r := set expanded
//   35  list, ->r                                r := dimensions (no list: 0)
//   36  grid, ->r                                r := LsrcCreateSameGrid
//   37  part, list, buffer                       Title(part) into the buffer
//   38  n, list                                  Goto(0, n)
//   39  read-only, length, ->text, ->r           r := LsrcCreateTextBuffer over
//                                                the text variable, its
//                                                capacity the length
//   40  record n, name text, list, ->r           r := LsrcCreateRecordList
//                                                over a list or key set of
//                                                EngIfs
//
// Operations above 40 consume nothing. List sources and cursors are handles
// of the runtime's tables: a bad one sets error 531 and the operation is not
// done ("no list" for ops 31, 32, 35 is the handle 0); every address is
// checked (error 529).
#pragma once

#include <cstdint>

std::uint32_t EngIst(std::uint32_t operation, std::uint32_t sp);
// Stores EngIst in its engine slot.
void InstallEngIst();
// Frees every list source and tree cursor (the runtime's end, a fuzz run's).
void IstEngineFreeAll();
