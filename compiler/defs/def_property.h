// What datasources and screens share: the datasource object's head, its
// property table in the code area, and property values written into a
// record by their value type (compiler/defs/def_datasource.h makes the
// tables, compiler/defs/def_screen.h fills records from them).
//
// Datasource object head (its members follow, def_datasource.h):
//
//   OFFSET  WIDTH  FIELD
//   0       u8     kind
//   2       u16    first value cell
//   4       u16    base datasource's handle (0 none)
//   6       u16    value cells, its base's included
//   8       u32    code-area word index of its property table (0 none)
//   12      u8     0, then u16 13 member count: a long keyword list
//
// Property table (whole words of the code area):
//
//   OFFSET  WIDTH  FIELD
//   0       u16    offset of the interface list in the table (0 none)
//   2       u16    length of the default block
//   4       u16    offset of the default block (0 when it is empty)
//   6       u16    0
//   8              keyword list [u8 count], entries [u8 name length + 9]
//                  [lower-case name][NUL]{u16 name text, u8 type code, u8
//                  field offset, u8 count, u16 aux}
//   then           the interface list: [u16 its name text, 0 none], entries
//                  {1, u16 property} or {2, u16 property, u16 display text}
//                  (property: the offset of its value bytes in the keyword
//                  list), a 0 byte; then the default block
//
// Type code: 2 x the value type for a property with a field of its own, 2 x
// value type - 1 for one declared with baseproperty (it shares that
// property's field); 0 for a keyword property (value type 0). Value types:
// bytevalue 1, shortvalue 2, longvalue 3, binaryflag 4 (n: the bit
// number), bitmap 5, executable 6, text 7, underlinedtext 8, variable 9,
// menu 10, screen 11, or a data type's name (0; aux its handle). A property
// takes the next free offset of the default block, which grows by its
// width times its count. Offsets count from the start of a record, whose
// default blocks follow one another root first: a derived datasource's own
// fields lie behind its bases' (DefBaseRecordLength).
//
// Property values by value type (a property's stored type t gives (t+1)/2):
//
//   TYPE  SOURCE VALUE                          FIELD
//   0     a keyword of the data type (aux)      u8 its value
//   1/2/3 an integer                            u8 / u16 / u32
//   4     yes, no, true, false                  bit aux-1 of the u16
//   5     a bitmap or picture name              u16 handle
//   6     when <event> <instruction> (no "=")   u16 start of the object's
//                                               one WHEN list
//   7     a quoted text                         u16 text index
//   8     a quoted text with '&'                u16 text of [mnemonic][text]
//   9     a variable, member or object          u32 variable reference
//   10    a pulldown menu name                  u16 handle
//   11    a screen name                         u16 handle
//
// Count 1: name = value; count n: name [v1 ... vn], the values one after
// another from the field.
//
// Errors (error word) of values: 141 "=" missing; 223 a word that is none
// of its data type's keywords; 230 "[" or "(" missing; 231 an integer
// missing or out of its field; 232 no such variable, bitmap, menu or
// screen; 233 "]" or ")" missing; 553 a field outside the record, or an
// override past its count or offset byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compiler/core/compile_state.h"

inline constexpr int kErrDefListOpen = 230;
inline constexpr int kErrDefNotFound = 232;
inline constexpr int kErrDefListClose = 233;

inline constexpr int kDsHeadBytes = 15;
inline constexpr int kDsKind = 0, kDsFirstCell = 2, kDsBase = 4, kDsCells = 6;
inline constexpr int kDsTable = 8, kDsMemberCount = 13;
inline constexpr int kPtInterface = 0, kPtDefaultLength = 2, kPtDefaultOffset = 4;
inline constexpr int kPtKeywords = 8;
inline constexpr int kPtEntryValueBytes = 7;

namespace defvalue {
inline constexpr int kKeyword = 0;
inline constexpr int kByte = 1;
inline constexpr int kShort = 2;
inline constexpr int kLong = 3;
inline constexpr int kFlag = 4;
inline constexpr int kBitmap = 5;
inline constexpr int kExecutable = 6;
inline constexpr int kText = 7;
inline constexpr int kUnderlined = 8;
inline constexpr int kVariable = 9;
inline constexpr int kMenu = 10;
inline constexpr int kScreen = 11;
inline constexpr int kLast = 11;
}  // namespace defvalue

// The bytes one value of a value type takes: 1, 2 or 4.
int DefValueWidth(int type);

// Compiles `count` values of value type `type` (aux: the data type's handle
// for 0, the bit number for 4) from the scan position into `record`'s bytes
// from `offset`; with `overrides`, valueof(variable) is taken wherever a
// value may stand. Gives the offset behind the values, -1 on an error.
int DefPropertyValue(int type, std::uint32_t aux, int count, DefInterfaceState::Record* record,
                     int offset, bool overrides);

// A property found in a chain of datasources.
struct DefProperty {
    int type_code = 0;  // as stored: the value type is (code + 1) / 2
    int offset = 0;
    int count = 1;
    std::uint32_t aux = 0;
};

// The property table of the datasource whose handle is `handle`, from its
// first byte to the end of its slot's code area; empty when it has none.
std::span<const std::uint8_t> DefPropertyTable(std::uint32_t handle);

// The chain of datasource `handle` to its root (the datasource first), and
// the default record of an object of it: the default blocks, root first.
// false when the root is not the datasource "control", a record is too
// short or the chain passes kMaxBaseDepth.
bool DefRecordDefaults(std::uint32_t handle, std::vector<std::uint32_t>* chain,
                       std::vector<std::uint8_t>* defaults);

// The property named by the word at the scan position, in the tables of
// `chain` (handles, the first searched first); the scan moves behind it.
// false when none has it (the scan stays).
bool DefFindProperty(std::span<const std::uint32_t> chain, DefProperty* out);

// The value steps of the screen's fixed layouts: a field of `width` bytes
// written; a quoted text's index (with `mnemonic`, [position][text]), 0 on
// an error; a variable's reference, 0 (232) none; the handle of a name's
// object in the directory of `selector`, 0 (232) none; a WHEN line's event
// and instruction added to the list whose start the u16 at `field` holds,
// which the field then holds.
void DefPutField(DefInterfaceState::Record* record, int offset, int width, std::uint32_t value);
std::uint16_t DefTextValue(bool mnemonic);
std::uint32_t DefVariableReference();
std::uint32_t DefNamedObject(int selector);
bool DefWhenInto(std::vector<std::uint8_t>* bytes, std::size_t field);
