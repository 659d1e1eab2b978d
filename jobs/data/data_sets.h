// Data sets: the stores bound to FILE definitions (runtime/core/symbol_record.h
// gives the definition's words, filekind its kinds) and statement 7, which
// opens, positions, writes, reads and closes them (layout: namespace setop of
// runtime/vm/job_codes.h).
//
//   KIND       STORE                      A RECORD
//   0 ARRAY    block file, 8-word header  its record variable's bytes
//   1 RANDOM   block file (paged store)   its record variable's bytes, at
//                                         record number x record length
//   2 TEXT     text file                  one line: a value list
//   3 INVERTED block file, 8-word header  key = the record variable's first
//                                         word, value = its last word
//   5          array database             -
//
// A block file's header is words 0 to 7 of its unit: word 0 the format (2),
// words 1 to 5 the roots and numbers of its named objects
// (runtime/files/block_objects.h), word 6 the root of an inverted data set's
// keyed index; words 3 to 5 are copied into the definition's words 7 to 9
// when it opens.
//
// An inverted data set keeps, per key, the values written under it in the
// order written. One value is held in the index itself (negated); from the
// second on, the index points at a value list in the unit:
//
//   WORD    MEANING
//   0       count of values
//   1       word position of the list's last block
//   2 ..    the first block: a link word (the next block's position, 0 at
//           the end) and p - 1 values, p the definition's chain period
//           (word 6); further blocks of p words each are appended as needed
//
// Values must be 1 or more (a value stands negated in the index), p 2 or
// more. SELECT of a key sets the record cursor on its values; each READ
// gives the next one in the record variable's last word.
//
// Every WRITE to a block file ends at a sync point of its store: a WRITE that
// fails closes the unit, which rolls the file back to the last whole WRITE.
//
// Errors (error word), beside the runtime's:
//
//   ERROR  MEANING
//   511    SELECT of a record number beyond the records written
//   702    the file cannot be opened
//   703    a RANDOM or TEXT file's records cannot be counted
//   704    ... nor the file rewound after
//   705    the file cannot be created
//   706    the unit number lies outside 1 to 62
//   707    a block file's header cannot be read
//   708    an inverted data set's chain period is below 2
//   709    a new block file's header cannot be written
//   710    the unit cannot be positioned at the record
//   711    the record cannot be written whole
//   712    the record cannot be read (I/O status 22: there is none)
//   713    the unit cannot be closed
//   714    the FILE has no record variable that fits its kind, or its kind
//          has no records
//   715    a value of an inverted data set below 1
//   719    the key is not in the index (the I/O status says why)
//   783    WRITE, 784 READ, of a FILE that is not open
#pragma once

#include <cstdint>

inline constexpr int kErrRecordBeyond = 511;
inline constexpr int kErrDataSetOpen = 702;
inline constexpr int kErrDataSetCount = 703;
inline constexpr int kErrDataSetRewind = 704;
inline constexpr int kErrDataSetCreate = 705;
inline constexpr int kErrUnitNumber = 706;
inline constexpr int kErrHeaderRead = 707;
inline constexpr int kErrChainPeriod = 708;
inline constexpr int kErrHeaderWrite = 709;
inline constexpr int kErrRecordPosition = 710;
inline constexpr int kErrRecordWrite = 711;
inline constexpr int kErrRecordRead = 712;
inline constexpr int kErrUnitClose = 713;
inline constexpr int kErrNoRecordVariable = 714;
inline constexpr int kErrDataSetValue = 715;
inline constexpr int kErrKeyNotFound = 719;
inline constexpr int kErrNotOpenForWriting = 783;
inline constexpr int kErrNotOpenForReading = 784;

// The I/O status of a READ past the last record.
inline constexpr int kIoNoRecord = 22;

// Header words of a block file and the keyed index's root among them.
inline constexpr int kBlockHeaderWords = 8;
inline constexpr std::int32_t kBlockHeaderFormat = 2;
inline constexpr std::uint32_t kKeyRootWord = 6;

// The dispatcher's executor of statement 7 (jobs/dispatch/executors.h).
void JobSetOperation(int argument);

// Opens the store bound to FILE `file` (the runtime's hook; the name in the
// line buffer, line_length bytes). Mode 1 creates, 0 opens an existing one,
// -1 opens or creates (block files), 2 or more opens an existing ARRAY store
// (others read it as 0). A FILE without a unit number takes 2 + its place on
// the FILE chain. Afterwards word 11 is 1 and words 8 and 13 are 0.
void JobOpenDefinedFile(int mode, std::uint32_t file);

// Writes the record of `file` (RANDOM, ARRAY: at its position; INVERTED:
// its value under its key). 0, or -1 with the error set.
int DataSetAppendRecord(std::uint32_t file);

// Opens (mode 0; -1: or creates when it is not there) or creates (1) the
// block file `name` as unit `unit` (1 to 62) and reads or writes its
// 8-word header into `header`. 0, or -1 with the error set.
int UnitOpenBlockFile(const char* name, int unit, int mode, std::int32_t* header);
