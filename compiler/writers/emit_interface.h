// The interface source emitter: the program loaded in the current segment
// slot written back as one source file, which the DEFINE compiler reads
// back into the same definition segment.
//
//   open segment "name.vxc", status = new
//   define program "title"                (when code word 6 names one)
//   define window name (...) [popup]      (the program's text-mode windows
//   define menu name ... end               and menus, in definition order)
//   <the program's DEFINE groups>         (the statement lister's
//                                          LstDefinition; its procedures
//                                          are written there, once, but
//                                          a datasource's inside it)
//   <every object of the segment, in the order of its object slots, which
//    is the order in which they were defined; those defined before a
//    procedure (their slots below its merge key, symbol word 8) right
//    before it, which may name them, the rest after the DEFINE groups>
//   end program [, do(name)]              (the entry procedure the main
//                                          segment names: SegStartSymbol)
//
// Names are written in lower case throughout (the runtime's lower-case
// names setting is on while the text is made).
//
// Each object is a block "define <kind> name" ... "end name", its lines
// indented three blanks a level, in the spelling the DEFINE compilers read
// (compiler/defs/). What each block holds:
//
//   KIND         WRITTEN AS
//   data type    its keywords, one a line, as written
//   bitmap and   "define picture": picturesize, backgroundcolor, and
//   picture      pictureimage with one hexadecimal digit a pixel, the top
//                row first, 80 digits a line (a bitmap of 4 or 8 bits has
//                the picture's layout)
//   pulldown     cascade and item lines in tree order; an item's flags and
//                WHEN lines follow it, a cascade's follow its "end"
//   preferences  each setting of the description's preferences table whose
//                bytes are not all 0, in the table's order
//   datasource   "define datasource" or "define <base>"; the datasource
//                kind; variable members with their datatype and initial
//                value; procedure and method members with their bodies
//                (the statement lister's LstBody); the property table (its lines before the first
//                member whose name entered the text table after them)
//   screen       the dialog's properties, then each control: a class whose
//                default record has the control's type byte and length
//                (the one whose defaults differ least), and each property
//                whose bytes differ from the defaults (or that holds a
//                valueof), in the class chain's order, root first; folders
//                and multi-column list boxes by their fixed layouts
//   interface    the operations with their descriptions, the shape lines
//                of TESSAFORM and of C, then the statement templates: the
//                words and pattern, WHERE lines for the parameters that are
//                not bare markers, the emissions (constants as byte(n)) and
//                the error lines
//
// WHEN lists are written "when <event> <instruction>", one line a pair,
// with the event names the compiler reads (clicked, rightclicked,
// leftclicked, doubleclicked, help).
//
// A text-mode menu is written as its DEFINE MENU block: its popup windows,
// prompt, justification and VARIABLE (when a line was stored whole), then
// each page's lines with the fields marked '\' again, "end", its FIELD
// lines with their descriptions, the next page's MENU line; page 1 under
// the menu's name, page n as "page<n>" (emit_textmode.cpp).
//
// What is not written (a line ";* <name>: <why>" stands in its place): a
// 1-bit bitmap, whose layout keeps the file's own header; a text-mode menu
// whose pages cannot be read: it leaves error 537, and the rest is written
// all the same.
//
// Errors (error word): 705 the output file cannot be created or written
// (nothing is written then); 537 a text-mode menu was left out, or the
// statement lister could not list a statement (the rest is written).
#pragma once

#include <cstdint>
#include <string>

// The whole source file's text, as EmitInterfaceSource writes it; `name`
// is the segment's name as passed. REQUIRES: a Runtime is current.
std::string EmitInterfaceText(const std::string& name);

// Writes EmitInterfaceText(name) to `name` (given the extension "tsf" when
// it has none), replacing the file; `mode` is the output mode (2 source).
void EmitInterfaceSource(const char* name, int length, std::uint32_t mode);
