// The definition segment of the current session level and what every
// DEFINE kind shares: the object directory, object creation and growth, the
// text table, quoted texts and mnemonics, the WHEN action strings and file
// paths. The areas are the SegTables of the current segment slot
// (runtime/segments/segment_slots.h): the segment is its definition
// directory, the text table its value cells, the action strings its action
// area. Integers are little-endian.
//
// Segment (directory_used bytes in use of directory_capacity):
//
//   OFFSET       WIDTH  FIELD
//   0            u16    header length: kDirectoryHeadBytes (50) new, +60 a growth
//   2, 8 .. 38   6      directory slots: screens 2, preferences 8, datasources
//                       14, pulldown menus 20, bitmaps and pictures 26, data
//                       types 32, interfaces 38
//   44           6      a slot the DEFINE kinds leave alone
//   50 .. hdr    6      object slots
//
// A slot is {u32 offset of its data from the segment's start, u16 its
// length}. All data lies behind the header, packed, up to the used size. An
// object slot of length 0 belongs to an object whose definition has not
// ended (or failed): it is taken again only for the same name. Only a slot
// never handed out (offset and length 0) is free, so that no handle to an
// object of one name ever reaches another's data.
//
// Directory list (a directory slot's data), a keyword list in its long form
// [u8 0][u16 count], then entries:
//
//   WIDTH  FIELD
//   u8     entry length: the name's length + 7
//   n + 1  the name, lower case, and its NUL
//   u16    the object's slot offset (its value bytes start here)
//   u8     kind, 0 for every object a DEFINE kind makes
//   u16    text-table index of the name as written in the source
//
// A SegHandle is level x 16384 + the offset of an entry's value bytes within
// its list, so a list ends before byte 16384 and the header (whose slot
// offsets are handles too) before 16384. Lists and objects move only by
// DefMoveToEnd and header growth, which adjust every slot offset; handles
// never change.
//
// Text table (32-bit words of the value-cell table, cell_count of them):
// word 0 the words in use, word 1 the number of entries, entries from word 2.
// An entry is [u8 length][characters] padded to whole words: length / 4 + 1
// words; its word index (a u16, so below 65536) names it. Equal texts (case
// counts) share one entry.
//
// Action area (action_used bytes of action_capacity; the first two bytes
// are the area's head, so no list starts at 0): a WHEN list is a run of
// [u8 event][instruction] pairs ended by a 0 byte; an instruction is its code
// byte and its operands:
//
//   SOURCE                          CODE  OPERANDS
//   do <screen>                     0     u16 the screen's SegHandle
//   open commandwindow              1
//   stop                            2
//   do <procedure>                  3     u32 the procedure's symbol index
//   do external "text"              4     [u8 n][n characters][NUL]
//   close screen                    5
//   cancel screen                   6
//   do command "text"               7     [u8 n][n characters][NUL]
//   do dataviewer                   8
//   do designer                     9
//   do action <integer 0-65535>     10    u16 the integer
//   open commandapplet              29
//
// Events: clicked 1, rightclicked 2, leftclicked 3, doubleclicked 4, help 5.
// A list is extended in place only when it ends the area; otherwise it is
// copied to the end first, so it never runs over the list behind it.
//
// Errors (error word):
//
//   ERROR  MEANING
//   141    a required character is missing
//   149    no name for a new object (or one too long for an entry)
//   150    the name is already defined in that directory
//   167    no quoted text, or one longer than 255 characters
//   225    "do" names neither a procedure nor a screen
//   228    an unlisted word after "open", "close" or "cancel"
//   234    more words on the line
//   235    an unlisted event or instruction word (or "action" without an
//          integer of 0-65535)
//   552    the text table is full
//   553    the segment (or the action area) is full, a list or the header
//          would pass the 16384 bytes a handle reaches, a count or length
//          would pass its field, or the segment is damaged
//
// Every function works on the current Runtime and its current segment slot
// (REQUIRES: one is current); with no tables registered there the segment
// counts as full.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/segments/segment_slots.h"

inline constexpr std::uint32_t kDefSlotBytes = 6;
inline constexpr std::uint32_t kDefGrowBytes = 60;  // ten object slots
inline constexpr int kDefUnusedSlot = 44;

inline constexpr int kErrDefCharMissing = 141;
inline constexpr int kErrDefNameExpected = 149;
inline constexpr int kErrDefDefined = 150;
inline constexpr int kErrDefQuoteExpected = 167;
inline constexpr int kErrDefNotProcOrScreen = 225;
inline constexpr int kErrDefBadTarget = 228;
inline constexpr int kErrDefExtraWords = 234;
inline constexpr int kErrDefBadWord = 235;
inline constexpr int kErrDefTextFull = 552;
inline constexpr int kErrDefSegmentFull = 553;

// Action instruction codes and events.
namespace defact {
inline constexpr int kScreen = 0;
inline constexpr int kCommandWindow = 1;
inline constexpr int kStop = 2;
inline constexpr int kProcedure = 3;
inline constexpr int kExternal = 4;
inline constexpr int kCloseScreen = 5;
inline constexpr int kCancelScreen = 6;
inline constexpr int kCommand = 7;
inline constexpr int kDataViewer = 8;
inline constexpr int kDesigner = 9;
inline constexpr int kAction = 10;
inline constexpr int kCommandApplet = 29;
inline constexpr int kClicked = 1;
inline constexpr int kHelp = 5;
}  // namespace defact

// ---- Objects and the directory ----

// A new object named by the current token (a name) in the directory at
// slot offset `directory`, its entry of kind `kind`. Makes the list on first
// use; a name whose object has length 0 takes that object's slot again.
// The object's slot then points at the used end, where its data is to be
// written (DefFreeBytes) before DefEndObject; one object is defined at a
// time, since another DefNewObject writes behind the used end too. Sets
// the current entry (DefCurrentHandle). Gives the object slot's offset, 0
// on an error (149, 150, 552, 553).
std::uint32_t DefNewObject(int directory, int kind);

// A free object slot: the first never handed out, else one of ten the header
// grows by (everything behind it moves up 60 bytes, every slot offset with
// it). Its offset, 0 with error 553 when the segment or the header is full.
std::uint32_t DefGrowObjectTable();

// Moves the data of the slot at `slot` to the used end unless it is there,
// closing the gap and lowering every slot offset behind it. false with
// error 553 when the copy would pass the capacity (or the slot is damaged).
bool DefMoveToEnd(std::uint32_t slot);

// Appends an entry to the directory at slot offset `directory` (moved to the
// end first when it is not there): `name` (stored as given), `kind`,
// `object_slot` and `name_text`. Gives the position of its value bytes in
// the list, 0 with error 553.
std::uint32_t DefAddDirectoryEntry(int directory, std::string_view name, int kind,
                                   std::uint32_t object_slot, std::uint16_t name_text);

// Ends the definition of the object at `object_slot`, whose `length` bytes
// were written at the used end: the slot takes the length and the used size
// grows by it. An object of length 0 counts as never defined. false with
// error 553 when the data is not at the used end, passes the capacity or
// 65535 bytes.
bool DefEndObject(std::uint32_t object_slot, std::uint32_t length);

// The segment's room behind the used size (empty when none).
std::span<std::uint8_t> DefFreeBytes();

// The SegHandle of the current entry (level x 16384 + its position), 0 none.
std::uint32_t DefCurrentHandle();

// ---- Texts ----

// The text table's index of the text, appended unless an equal entry is
// there; 0 with error 552 when the table is full or the text is over 255.
std::uint16_t DefInternText(const char* text, int length);

// Reads a quoted text at the scan position (blanks skipped): with a non-zero
// `required`, that character must come first (error 141); then '"' or '\''
// (error 167) and the characters up to the same quote or the line's end,
// NULs dropped. Stores [u8 n][n characters][NUL] in `destination` and moves
// the scan behind it. Gives n, -1 on an error (167 over 255 characters, 553
// when `destination` is too small).
int DefReadQuotedText(char required, std::span<std::uint8_t> destination);

// Splits a counted text ([u8 n][characters], n + 2 bytes at least) in
// place: each '&' before the two characters backslash and t is removed, and
// the position (from 1) of the character after the last one is the
// mnemonic; at backslash and t the text is cut: [u8 n1][first part][u8
// n2][0][accelerator part][NUL]. Gives the mnemonic, 0 none.
int DefSplitMnemonic(std::span<std::uint8_t> counted);

// The start of the name in a path (after its last ':', '\', ']' or '/') and
// of its extension (its last '.' behind the name's start; `length` none).
void DefSplitPath(const char* path, int length, int* name_start, int* extension_start);

// ---- WHEN lists ----

// Compiles an event and one instruction from the scan position (after the
// word "when") into the action area: a new list when `previous` is 0, else
// the pair goes at the end of the list that starts at `previous`. Gives the
// position of the list's first event byte, which the caller keeps in its
// field (a list not at the area's end is copied there, so the position
// changes); -1 on an error, the area unchanged.
std::int32_t DefCompileAction(std::int32_t previous);
