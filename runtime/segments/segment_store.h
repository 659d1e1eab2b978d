// The segment store: a session's program (symbols, code words, values and
// its interface definitions) grows in layers. A mark records the current
// extents; cutting back to it writes everything defined since as one keyed
// segment record into the segment file unit and releases it; loading puts a
// segment back at the same positions and relinks it. The interface
// description file is such a unit: its main segment is loaded at start-up
// and its value words are written back at shut-down.
//
// The code's extent is the emit index (runtime_state.h), where the compiler
// writes: a mark keeps it, a cut-back sets it back and a load moves it past
// the loaded code.
//
// Segment file unit: a block-file unit (files/file_units.h) whose word 1
// holds the root of a B-tree (files/block_btree.h) of PackedName keys (key
// kind -2) whose values are the word positions of segment records. The main
// segment's key is the fixed name "VXMAIN" (kSegMainKey), reserved: no mark
// may take it.
//
// Segment record, 32-bit little-endian words at the position the index gives:
//
//   WORD  HEADER FIELD
//   0     entry symbol: the procedure to run after loading (0 none)
//   1     first symbol word of the saved range
//   2     symbol word count
//   3     first value-area word
//   4     value-area word count
//   5     first code word
//   6     code word count, the relink triples at its end included
//   7     number of relink triples
//   8     reserved, 0
//   9     definition directory length in bytes
//   10    action-string area length in bytes
//   11    value-cell count
//
// then, each only when its count is non-zero: the value words, the symbol
// words, the code words, the definition directory ((length - 1) / 4 + 1
// words), the action-string area (as many), the value cells.
//
// Relink triple, 3 code words at the end of the saved code: kind (0 a code
// word, 1 a symbol-table word), index, value. A link from the kept
// workspace into the saved symbols is recorded as one and cut (set to 0)
// when the segment is written; loading writes each value back. Links
// examined: the ten chain heads (code words 10-19), the chains through
// word 0, words 4-7 of the symbols on the chain of word 10, words 1-2 on
// the chain of word 13, and, for each symbol on the chain of word 15 whose
// word 3 is 0, the chains from its words 5 and 6.
//
// Every count, first word, length and relink index read from a record is
// checked against the capacity it goes into before anything is read:
// damaged records give the error of the block they describe (736 values,
// 737 symbols, 738 code and relinks, 729 the definition blocks) and change
// nothing.
//
// Errors (error word):
//   155 mark inside a procedure          156 more than 11 marks
//   157 mark without a name              158 the reserved name as a mark
//   159 cut back with no mark set        160 name missing or not the last mark's
//   161 nothing lies after the mark      162 cut back everything while marks are set
//   163 entry procedure name missing     164 entry procedure not found
//   165 missing ')'                      166 extra text after the statement
//   726-729 writing the header, values, symbols, code or definition blocks failed
//           (726 too when a new file cannot take its name)
//   733 index root unreadable  734 key absent  735 header unreadable
//   736, 737, 738 reading values, symbols, code failed (729 definition blocks)
//   739 the segment holds no value words  741, 742 writing, reading them failed
//   746, 747 command input file, output file cannot be opened
//   528 no workspace for a text page
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kMaxMarks = 11;
// The statement code that ends a block: a run that reaches it ends.
inline constexpr std::int32_t kEndOfBlock = 50;

// "VXMAIN" packed: ((((V x 37 + X) x 37 + M) x 37 + A) x 37 + I) x 37 + N.
inline constexpr std::uint32_t kSegMainKey =
    (((((22u * 37 + 24) * 37 + 13) * 37 + 1) * 37 + 9) * 37 + 14);

inline constexpr int kSegHeaderWords = 12;
inline constexpr std::uint32_t kSegRootWord = 1;

namespace seghdr {
inline constexpr int kEntry = 0;
inline constexpr int kSymbolFirst = 1;
inline constexpr int kSymbolCount = 2;
inline constexpr int kValueFirst = 3;
inline constexpr int kValueCount = 4;
inline constexpr int kCodeFirst = 5;
inline constexpr int kCodeCount = 6;
inline constexpr int kTriples = 7;
inline constexpr int kReserved = 8;
inline constexpr int kDirectoryBytes = 9;
inline constexpr int kActionBytes = 10;
inline constexpr int kCellCount = 11;
}  // namespace seghdr

// A mark: its name and the workspace's extents when it was set.
struct SegMark {
    std::uint32_t name = 0;     // PackedName
    std::uint32_t code = 0;     // code emit position
    std::uint32_t symbols = 0;  // symbol-table used words
    std::uint32_t values = 0;   // value-area used words
};
struct SegMarks {
    int count = 0;
    SegMark mark[kMaxMarks];
};

// The words of the segment store and the command files that belong to the
// current session: live here for it, kept in its context for the others (the
// session code swaps them).
struct SegSessionWords {
    std::int32_t input_source = 0;  // 1 a command file, 2 a session's keys
    std::int32_t segment_unit = 1;  // the segment store's file unit
    SegMarks marks;
    // A new segment file is made under a name of its own (`new_file_work`)
    // and takes its name (`new_file`) once a segment is written into it, so
    // that a program whose end is refused leaves no file without an index
    // under that name, and one already there stays. Empty: the unit's file
    // has its name.
    std::string new_file;
    std::string new_file_work;
};
// The name a new segment file is made under until a segment is written.
std::string SegNewFileWorkName(const std::string& name);
SegSessionWords& SegLive();

// -2 write the value words under the main key; -1 load the main segment
// (start-up); 0 parse and run the statement of SegSetStatementKind's kind;
// 1 nothing; 2 load the segment whose key is the code word at the operand
// pointer (the word after it names an entry procedure, 0 none); 3 write and
// 4 read the value words of the segment whose key is that code word. The
// operand pointer moves past the words taken.
void SegStoreOp(int code);
// The segment-store statement's kind, set by the command processor: 1 set a
// mark, 2 cut back to a named mark, 3 cut back everything. The statement's
// text is the line buffer from the scan position.
void SegSetStatementKind(int kind);
void SegStoreParse(int kind);
// Loads a segment: code -1 the main one (its entry symbol is kept as the
// start symbol), 2 by the key at the operand pointer.
void SegLoad(int code);
// code < 0: the main key, else the key at the operand pointer; code > 0
// reads the value words into the value area, 0 or below writes them back.
void SegDataTransfer(int code);
// The start symbol the main segment named when it was loaded or last
// written, 0 none.
std::uint32_t SegStartSymbol();
