// Name resolution: a name on the line turned into a reference to a symbol of
// the program, an object or member of an interface segment loaded into one
// of the segment slots (runtime/segments/segment_slots.h), or a qualified
// name of the language description. The result is left in the compiler's
// name words (NameState in compiler/core/compile_state.h): the reference,
// the member and the reference kind.
//
//   KIND    REFERENCE
//   -1      none (nothing found, or an error)
//   0       a built-in name: its position 1-5 among kBuiltinNames
//   1-10    a symbol of the program's chain of that kind (code words 10-19):
//           1 set, 2 variable, 3 table, 4 function, 5 procedure, 6 file,
//           7 parameter, 8 relation, 9 menu, 10 window (a parameter
//           resolves as a variable, 2)
//   11      a symbol found by the symbol member walk
//   12      an interface object (a SegHandle) with a member
//   13-16   screens, bitmaps, preferences, pulldown menus (SegHandles)
//   17      an interface object named without a member
//   18      a qualified language name: an offset into the language image
//   19      an interface object with a member of its second list
//   20      a data type (a SegHandle)
//
// A SegHandle found by name is slot x 16384 + the offset, within its
// directory's name list, of the entry's value bytes.
//
// Interface object record (the datasource record of the objects directory):
//
//   BYTE  WIDTH  FIELD
//   4     u16    base object's SegHandle (0 none)
//   8     u32    word index, in the slot's code area, of its property table
//   12           member keyword list (long form); an entry's value bytes
//                are {u8 kind: 0 variable, 1 procedure, 2 method; u32 the
//                member's symbol index; ...}
//
// Property table (the object's second list): its keyword list at byte 8.
// A member is the offset of its entry's value bytes within the member list
// (the symbol index then lies at record byte member + 13), or the negated
// offset, from the property table's start, of a property's value bytes.
//
// Errors (error word, with the reference kind -1 and the token start put
// back at the name):
//
//   ERROR  MEANING
//   101    a name ending in digits whose rest is no file; a member not found
//   102    no name after the ':' of a file
//   103    the member number in parentheses is not a whole number in range
//   105    not one of the file's eight part names, or the part is empty
//   106    no name after the ':' of a symbol
//   107    no whole number (up to 32766) after the backslash of a format
//   108    a negative field width
//   109    no whole number (up to 255) after the format's first ':'
//   110    the last part of a format neither a whole number (up to 254) nor e
//   111    a negative last part
//   146    a ')' is missing
//   226    the object has no member of that name
#pragma once

#include <cstdint>

inline constexpr int kRefNone = -1;
inline constexpr int kRefBuiltin = 0;
inline constexpr int kRefSet = 1;
inline constexpr int kRefVariable = 2;
inline constexpr int kRefTable = 3;
inline constexpr int kRefFunction = 4;
inline constexpr int kRefProcedure = 5;
inline constexpr int kRefFile = 6;
inline constexpr int kRefParameter = 7;
inline constexpr int kRefSymbolMember = 11;
inline constexpr int kRefObject = 12;
inline constexpr int kRefScreen = 13;  // a screen of the definitions: its SegHandle
inline constexpr int kRefObjectAlone = 17;
inline constexpr int kRefQualified = 18;
inline constexpr int kRefSecondList = 19;
inline constexpr int kRefDataType = 20;

// The built-in names of kind 0, in order (their positions 1-5).
inline constexpr const char* kBuiltinNames[5] = {"date", "time", "page", "line", "status"};

// The eight part names of a file symbol, in part order 0-7.
inline constexpr const char* kFilePartNames[8] = {"size", "list", "member", "values",
                                                  "time", "row",  "column", "key"};

// The longest chain of base objects followed: a damaged segment whose bases
// run in a circle ends there.
inline constexpr int kMaxBaseDepth = 16;

// Every function here works on the current Runtime (REQUIRES: one is).

// Looks a name up by kind: 0 the built-in names and 1-10 the symbol chains
// (by the PackedName `name`); 12-16 and 20 the directories of the loaded
// segments, highest slot first, and 18 the qualified names (both by the
// word at the scan position, which moves behind it when found). Kind 12
// also takes "this" for the current object. Gives the reference, 0 when
// the name is not found (the scan position then unchanged).
std::uint32_t CmpLookupName(std::int32_t name, int kind);

// Resolves the name token just scanned (token start at its first character,
// scan position behind it) with the qualifiers that follow it; sets the
// name words and gives the reference (0 when nothing was found or on an
// error).
std::int32_t CmpResolveName();

// Looks the word at the scan position up as a member of the object `object`
// (a SegHandle): its member list, its second list, then its base objects.
// Gives the member, negated from a second list, or 0; when found, the
// object where it was found becomes the resolved reference and the scan
// position moves behind the word.
std::int32_t CmpLookupMember(std::uint32_t object);

// The member of symbol `symbol` named `name` (a PackedName, or -n for the
// object number n): first the variables defined from it (symbol word 6),
// giving kind 2, then its sets (word 5), giving kind 1. Sets the name words;
// gives the symbol found, 0 when none.
std::int32_t CmpSymbolMember(std::int32_t name, std::uint32_t symbol);

// The type code of a member of an interface object (`object` 0: the current
// object): a variable gives its type record's code and third word (0 and 0
// without one), a procedure -11, a method -12. 0 when the member cannot be
// read.
std::int32_t DefMemberType(std::uint32_t object, std::int32_t member, std::int32_t* aux);
