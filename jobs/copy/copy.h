// COPY: the identifiers (sets and variables) of a block file, listed,
// written back as definition source, copied into another block file, loaded
// into the running program; or a whole unit copied into another.
//
// Statement (code 4; words after the code word):
//
//   WORD  MEANING
//   1     mode: 1 list, 2 definitions (into a block-file target: a copy of
//         the identifiers), 3 data only, 4 unit to unit, 5 load; any other
//         as 3 without the header lines
//   2     the source FILE symbol (its unit a block file)
//   3     the target FILE symbol, 0 the current output; mode 5: the
//         PackedName of the filter set, 0 none
//   4     DATA: nonzero also writes or copies the values
//   5     identifier list: 0 all, else the code index of a count word and
//         that many items: a PackedName; one that spells a number selects
//         that number; a negated one behind a number ends a range
//   6     exclusion list: 0 none, else the code index of a count word and
//         that many PackedNames
//   7     the code index of the statement's last word
//
// Source form (compiled by entries 54, 55 and 59 of the statement syntax):
//
//   COPY [LIST | DATA | UNIT | LOAD] file [, INTO file] [, FILTER set]
//        [, DATA] [, ITEMS(item, ...)] [, EXCEPT(name, ...)]
//
// an item is a name, a number, or a range "a - b" of numbers. Without a
// mode word COPY writes definitions.
//
// The unit decides what a target is: a text unit receives the lines, which
// replace the file whole when the statement ends without an error (the
// file as it was otherwise), and the unit is closed; a block unit receives
// the identifiers (mode 2) or the source's bytes (mode 4); any other target
// makes the statement do nothing.
//
// Errors (error word):
//
//   ERROR  MEANING
//   501    more link triples or names than the collection block takes
//   504    the source has no open block unit
//   507    LOAD: a set of the program is smaller than the stored one
//   508    LOAD: a variable of the program takes its data from another file
//   509    LOAD: a variable of the program has no file link
//   528    LOAD: a set in the program is a variable in the file, or the
//          reverse
//   756    a step of the walk over the file's index failed
//   757    a name of the identifier list is not in the file
//   758    the first word of an identifier record cannot be read
//   759    the record cannot be read, or is longer than 64 words or damaged
//   760-763  copying a variable's data: first read, first append, later
//          read, later append
//   764    appending the record to the target
//   765    a text target cannot be replaced (its file stays as it was)
//   766    UNIT: a read or a write of the copy failed
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kErrCopyWalk = 756;
inline constexpr int kErrCopyNameAbsent = 757;
inline constexpr int kErrCopyRecordLength = 758;
inline constexpr int kErrCopyRecord = 759;
inline constexpr int kErrCopyFirstRead = 760;
inline constexpr int kErrCopyFirstAppend = 761;
inline constexpr int kErrCopyLaterRead = 762;
inline constexpr int kErrCopyLaterAppend = 763;
inline constexpr int kErrCopyRecordAppend = 764;
inline constexpr int kErrCopyTarget = 765;
inline constexpr int kErrCopyUnit = 766;
inline constexpr int kErrLoadSetSmaller = 507;
inline constexpr int kErrLoadOtherFile = 508;
inline constexpr int kErrLoadNoFileLink = 509;

inline constexpr int kCopyRecordWords = 64;    // the longest identifier record
inline constexpr int kCopyChunkBytes = 16384;  // a unit-to-unit copy's buffer
inline constexpr int kCopyLineBytes = 1024;    // a text line's piece

// The executor of code 4 (jobs/dispatch/executors.h).
void JobCopy(int argument);

// The members of a set as a members line writes them: integers separated
// by ',', a run of three or more members that step by 1 (or by -1) as
// "first-last".
std::string CopyMemberRuns(const std::vector<std::int32_t>& members);
