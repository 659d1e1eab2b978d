// Named objects (sets and variables) of a block file: the unit header that
// roots their indexes, the object records, and the lookup of one object.
//
// Unit header, words 0-5 of the unit:
//
//   WORD  CONTENT
//   0     format: 0 the first format (unnumbered objects), else the second
//   1     first format: root of the PackedName tree
//   3     second format: root of the number tree (integer keys)
//   4     second format: the highest object number in the file
//   5     second format: root of the PackedName tree
//
// Object record, at the position the index gives; word 0 is its length n in
// words, n - 2 the object's PackedName and n - 1 its number, negated (0: none):
//
//   WORD        SET                          VARIABLE
//   1           0                            data size in words (never 0)
//   2           number of elements           value type: n > 0 a text of n
//                                            bytes, 0 single real, -1 integer,
//                                            -2 PackedName, -3 money, -4 date
//   3           four links to sub-objects    word position of its data in the
//   .. 6        (0 none, a PackedName, or    unit; 4: d + 1 (d dimensions);
//               -m: object number m)         5: element size in words;
//                                            6 .. 5+d: dimension sizes
//   7 / 6+d     description length t in bytes
//   8 / 7+d ..  the description, T = (t - 1) / 4 + 1 words (none for t = 0)
//   optional    -                            display width, decimals, then one
//   (variable)                               word per dimension: the
//                                            PackedName of its set, or the
//                                            negated dimension size
//
// The optional part is there when the words between the description and the
// name hold at least 2 + d words. A first-format variable keeps d + 1 in word
// 5 and has no optional part; the lookup completes it in the buffer as a
// second-format record: d + 1 goes to word 4, the element size in words to
// word 5, and a display width (word 2 when positive, else 8), decimals 0 and
// the negated dimension sizes go in before the name.
//
// A record is checked whole before anyone reads it: its length against the
// 256-word buffer, d, t and the optional part against the length.
#pragma once

#include <cstdint>

inline constexpr int kObjectWords = 256;  // the work block a record is read into

// Header words.
namespace unithdr {
inline constexpr int kFormat = 0;
inline constexpr int kFirstNameRoot = 1;
inline constexpr int kNumberRoot = 3;
inline constexpr int kHighestNumber = 4;
inline constexpr int kNameRoot = 5;
inline constexpr int kWords = 6;
}  // namespace unithdr

// Words of a description of t bytes after its length word (none for t = 0).
inline std::int64_t DescriptionWords(std::int32_t t) {
    return t > 0 ? (static_cast<std::int64_t>(t) - 1) / 4 + 1 : 0;
}

// A checked view of an object record (pointers into the record's buffer).
struct ObjectRecord {
    int length = 0;
    bool is_set = false;
    std::int32_t size = 0;  // variable: data words; set: number of elements
    std::int32_t type = 0;  // variable: value type
    std::int32_t data_position = 0;
    int dims = 0;
    std::int32_t element_words = 0;
    const std::int32_t* extents = nullptr;  // dims words
    const std::int32_t* links = nullptr;    // set: 4 words
    std::int32_t text_length = 0;           // description bytes
    const std::int32_t* text = nullptr;     // its words, from the length word
    bool has_display = false;
    std::int32_t display_width = 0;
    std::int32_t decimals = 0;
    const std::int32_t* dim_sets = nullptr;  // dims words, when has_display
    std::int32_t name = 0;
    std::int32_t number = 0;  // as stored (negated)
};

// Checks a record of record[0] words and fills `out`. false when any width,
// count or length does not fit the record. REQUIRES: record holds
// kObjectWords words.
bool ParseObjectRecord(const std::int32_t* record, ObjectRecord* out);

// Finds the object `name` in block unit `unit` and reads its record into
// `record` (kObjectWords words): in the second format a name of 0 or less is
// the number -name and a name that spells a number (PackedNameNumber) that
// number, both looked up in the number tree; any other name in the
// PackedName tree. Gives the record's length, or 0 with the error word set:
// 719 not found (I/O status: the lookup's), 720 its length unreadable, 721
// the record unreadable, too long for the buffer or damaged.
int UnitFindObject(int unit, std::int32_t name, std::int32_t* record);
