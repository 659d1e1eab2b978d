// DEFINE SCREEN (definition kind 6): one screen, the dialog window and its
// controls in source order, compiled into the screen description the
// screens read when they open it (layout in interface/screens/screens.h):
//
//   [u8 override count][overrides][dialog record]
//   [u8 control count]
//   per control: [u16 name text][u8 override count][overrides][record]
//
// Override (6 bytes): {u8 value type, u8 field offset in the record, u32
// variable reference}; one per value given as valueof(variable), whose
// field keeps its default.
//
// The dialog's record and a datasource-typed control's come from the
// datasource's chain (compiler/defs/def_datasource.h), which must end at
// the datasource "control": the default blocks root first, then each
// property line written at the offset of the first property table, from the
// named datasource towards the root, that has the word.
//
//   DEFINE SCREEN name
//     <dialog property lines>
//     define <datasource> <name>       a control; also "folders" (type 9)
//       <property lines>               and "multicolumnlistbox" (type 17),
//     end                              whose records are laid out here
//     ...
//   end
//
// Property values: compiler/defs/def_property.h.
//
// Folders record (from its type byte): 1 x, 3 y, 5 width, 7 height (u16),
// 10 visible (2), 11 font size, 12 tab height, 13 tab width, 14 selected tab,
// 15 tab order, 16 tab stop (2), 17 alignment up/down/left/right, 18 auto
// paint (2), 19 item block [u8 p][u8 count] then per item [u8 n+1][u8
// mnemonic][n characters][u16 WHEN list], p counting its two head bytes, and
// one padding byte.
//
// Multi-column list box record (from its type byte): 1 style bits (u16: 4
// hidden, 8 tab stop, 16 single border, 32 vertical and 64 horizontal scroll
// bar, 128 disabled), 3 x, 5 y, 7 width, 9 height, 11 shortcut text (u16), 13
// font size, 16 tab order, 17 tab stop (2), 18 disable (1), 19-22 font,
// background, disabled font and disabled background colours, 25-28
// highlight font and background, header font and background colours, 31/32
// vertical and horizontal scroll bar (2), 33 WHEN list (u16), 35 popup menu
// (u16), 37 selection vector (u32), 41 column block [u8 p][u8 count] then per
// column [u8 n+1][u8 mnemonic][n characters][u16 width][u8 alignment (1)]
// [u32 data source][u32 bitmap vector][u16 header WHEN list], and one
// padding byte.
//
// Errors (error word); any error abandons the block, the screen's entry
// keeps length 0:
//
//   ERROR  MEANING
//   141    "=" missing
//   144    the datasource "control" is not defined
//   174    a control's datasource does not derive from "control"
//   213    a control's name is missing
//   223    a word is none of its data type's keywords
//   228    an unlisted word: property, control type, line after a control;
//          "vscrollbar" and "hscrollbar", which have no record
//   230    "[" or "(" missing; 231 an integer missing or out of its field;
//          232 no such variable, bitmap, menu or screen; 233 "]" or ")"
//          missing; 234 words left on the line
//   553    a count, offset or block passes its byte, or the segment is full
//   580    the datasource "dialog" is not defined
#pragma once

inline constexpr int kErrDefNoControl = 144;
inline constexpr int kErrDefNotControl = 174;
inline constexpr int kErrDefControlName = 213;
inline constexpr int kErrDefNoDialog = 580;

inline constexpr int kCtlFoldersType = 9;
inline constexpr int kCtlListBoxType = 17;

// A screen block's lines are compiled by DefScreen (compiler/defs/def_compile.h).
