// DEFINE PREFERENCES (definition kind 4): one block of interface settings
// whose names, types and offsets come from the language description's
// qualified-name table (runtime/startup/pak_qualified.h), first part
// "preferences": its AUX the block's length, each name's value {i16 type,
// i16 field offset, u8 count}.
//
//   DEFINE PREFERENCES name
//     setting = value                 (count 1)
//     setting [value value ...]       (count n, from the field on)
//   end
//
//   TYPE  VALUE                                  FIELD
//   0     an integer                             u8
//   1     an integer                             u16
//   2     an integer                             u32
//   3     a quoted text, '&' its mnemonic        u16 text of [mnemonic][text]
//   4     a bitmap or picture name               u16 handle
//   5-9   a keyword of the data type "color",    u8
//         "alignment", "bordertype", "fonttype",
//         "fontweight"
//
// The object (directory of preferences) is the block, cleared, as long as
// the larger of the block's length and the end of the last field written.
//
// Errors (error word); any error abandons the block:
//
//   ERROR  MEANING
//   141    "=" missing; 230 "[" missing; 233 "]" missing
//   222    the value's data type is not defined
//   223    a word none of its data type's keywords
//   227    the language description has no preferences table
//   228    a setting the table does not name
//   231    words after the name; an integer missing or out of its field
//   232    no such bitmap
//   234    words left on the line
//   553    a field outside 1000 bytes, or the segment is full
#pragma once

#include <string>
#include <vector>

inline constexpr int kErrDefNoPreferences = 227;
inline constexpr int kDefPreferencesMax = 1000;

// The compilers are DefPreferences and DefPropertyLine
// (compiler/defs/def_compile.h).

// A setting of the description's preferences table, in the table's order.
struct DefPreferenceField {
    std::string name;  // lower case
    int type = 0;      // 0-9 as above
    int offset = 0;    // in the block
    int count = 1;
};
// The settings of the loaded description's preferences table (empty when
// it has none).
std::vector<DefPreferenceField> DefPreferenceFields();
