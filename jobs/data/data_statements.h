// SORT of a set by a key variable, DECODE of a text variable into values,
// and the text-file sort, unit list and external names handed to other
// programs. Statement layouts (code words after the code word):
//
//   CODE  STATEMENT                         WORDS
//   26    SORT set BY key [DESCENDING]      1 direction (nonzero descending),
//                                           2 the set, 3 the key variable
//   41    DECODE text (value list)          1 0, 2 the text variable, then a
//                                           READ value list up to its 0 word
//   55    SORT FILE "in"                    the input's text operand, a count k
//         KEYS(c, l, d, ...) [TO "out"]     and k whole numbers, the output's
//                                           text operand ([0][0][0]: the
//                                           input)
//   56    UNIT a, b, c, "name", ...         1-3 the three numbers, then text
//                                           operands up to a 0 word
//   40    RUN EXTERNAL "name", "text", ...  1 the mode (5), then text
//                                           operands up to a 0 word
//
// Errors (error word):
//
//   ERROR  MEANING
//   527    SORT: the key variable stands for no variable with data
//   532    DECODE: the variable is no text
//   573    SORT FILE: no memory for the lines
//   574    a unit entry or external name does not fit (more than 255
//          entries, an entry over 254 bytes), or "units.tmp" cannot be
//          written
//   702    SORT FILE: the input cannot be opened
//   703    SORT FILE: the input cannot be read or the output written
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kErrSortNoData = 527;
inline constexpr int kErrSortFileMemory = 573;
inline constexpr int kErrUnitList = 574;
inline constexpr int kErrSortFileOpen = 702;
inline constexpr int kErrSortFileWrite = 703;

// The executors (jobs/dispatch/executors.h).
void JobSort(int argument);
void JobDecodeRecord(int argument);
void JobSortFile(int argument);
void JobAddUnitEntry(int argument);
void JobRegisterExternal(int argument);
void JobWriteUnitsTemp(int argument);

// Reads the value list after the statement pointer from `text` (length
// bytes, at most a line's) as DECODE does.
void DecodeText(const char* text, int length);

// ---- The set sort ----

// The order the set sort leaves `members` in (member numbers from 1) for
// keys compared by `out_of_order`(key of a, key of b): Shell sort with gaps
// count / 2, count / 4, ..., 1, exchanging while out of order. Equal keys
// are never exchanged; the order is deterministic but not stable.
template <typename OutOfOrder>
void ShellSortMembers(std::vector<std::int32_t>& members, OutOfOrder out_of_order) {
    const auto count = static_cast<std::int64_t>(members.size());
    for (std::int64_t gap = count / 2; gap >= 1; gap /= 2)
        for (std::int64_t i = 0; i + gap < count; ++i)
            for (std::int64_t j = i; j >= 0; j -= gap) {
                if (!out_of_order(members[static_cast<std::size_t>(j)],
                                  members[static_cast<std::size_t>(j + gap)]))
                    break;
                std::swap(members[static_cast<std::size_t>(j)],
                          members[static_cast<std::size_t>(j + gap)]);
            }
}

// ---- The text-file sort ----

struct SortKey {
    std::int64_t offset = 0;  // the key's first byte in the line (from 0)
    std::int64_t length = 1;
    bool descending = false;
};

struct SortFileOptions {
    std::vector<SortKey> keys;
    // A byte map the keys are compared through (256 entries), empty: bytes
    // as they are (unsigned).
    std::vector<unsigned char> map;
    // Input bytes sorted in memory at once; a longer file is sorted in runs
    // of this size that are then merged.
    std::size_t chunk_bytes = std::size_t{64} << 20;
    // Folder of the runs' temporary files (empty: beside the output).
    std::string temp_folder;
};

// Sorts the lines of `input` into `output` (which may be the input: it is
// replaced only once the output is whole). Lines are compared key by key,
// the first difference deciding (reversed for a descending key); bytes a
// line lacks compare below every byte; lines whose keys are all equal keep
// their order in the file. A last line without a line feed is kept and
// written with one. Gives 0 or the error (573, 702, 703).
int SortTextFile(const std::string& input, const std::string& output,
                 const SortFileOptions& options);
