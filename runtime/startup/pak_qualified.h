// The qualified-name table of the language description (image word 29): the
// names "first.second" the compiler reads, among them the preferences'
// fields. TEXT, a section per first part:
//
//   [qualified FIRST AUX WIDTH ...]
//   second v1 v2 ...
//
// FIRST and each second a lower-case name; AUX a number kept with the first
// part (for "preferences" the block's length); each WIDTH one of i8, u8,
// i16, u16, i32, the width a line's value of that place is written with.
//
// IMAGE, from the table's offset:
//
//   BYTES  CONTENT
//   2      0
//   2      offset, from the table, of the first-part list
//   ...    the first-part list: a keyword list whose values are {u16 offset,
//          from the table, of the part's second-part list, u16 AUX}
//   ...    each second-part list: a keyword list whose values are the
//          line's values at their widths
//
// A keyword list is [u8 count], entries [u8 entry length][name][NUL][value]
// (layout in runtime/startup/lang_description.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PakQualifiedEntry {
    std::string name;
    std::vector<std::int64_t> values;
};
struct PakQualifiedPart {
    std::string name;
    int aux = 0;
    std::vector<int> widths;  // bytes, negative for signed
    std::vector<PakQualifiedEntry> entries;
};
using PakQualified = std::vector<PakQualifiedPart>;

// A section header "qualified FIRST AUX WIDTH ..." opens its part; false with
// `why` when it is not one.
bool PakQualifiedSection(const std::string& header, PakQualified* table, std::string* why);
// A line of the last part opened.
bool PakQualifiedLine(const std::string& line, PakQualified* table, std::string* why);
// Appends the table to the image; `at` its offset, 0 when the table is
// empty (nothing appended). false with `why` when a count or offset passes
// its field.
bool PakPutQualified(const PakQualified& table, std::vector<std::uint8_t>* img, std::size_t* at,
                     std::string* why);
