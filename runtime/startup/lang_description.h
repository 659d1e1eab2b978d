// The language description file "Pelinar.pak": its reader. The file is ours
// to write (tools/pakgen makes it from tools/pelinar_pak.txt); the runtime
// reads the header and the image, the compiler reads records from the file.
// Every size, offset and count is checked here, once, before any use.
//
// FILE (little-endian)
//
//   OFFSET  SIZE  FIELD
//   0       u32   magic, 601
//   4       4     unused (zero)
//   8       u8    symbol table size in 4096-byte units (below 10: x 100)
//   9       u8    code buffer size in 4096-byte units (below 10: x 100)
//   10      u8    value area size in 4096-byte units (below 10: x 1000)
//   11      13    unused (zero)
//   24      u32   file offset of the image
//   28      u32   image size in bytes
//   32      u32   file offset of the extended directory (0: none)
//   36      u32   its size in bytes (below 80: ignored)
//
// IMAGE: read whole into memory; it begins with the offset table, signed
// 16-bit words. Word n lies at image byte 2n; a word names the image offset
// of one table (0: the table is absent), or, where said, a count. Where an
// older layout let one word carry two tables (11, 13, 29), each table has
// its own word here.
//
//   WORD   TABLE
//   0      the number of words of the offset table (at least 37)
//   1      type conversion table            (compiler)
//   2, 3   prefix and infix operators       (compiler)
//   4      built-in functions               (compiler)
//   5      plot definition and its devices  (PLOT; layout in
//          runtime/startup/pak_plot.h)
//   10     base of the syntax strings: a guard byte 0, then the strings
//          (layout in runtime/startup/pak_syntax.h)
//   11     command decision table           (compiler)
//   12     prompt table: entry n (from 1) a signed 16-bit offset from the
//          table's start of a counted text; the default prompt, a counted
//          text, follows the entries
//   13     text table that opcode 129's code offsets are relative to
//   14     message table: entry n (from 1) a signed 16-bit offset from the
//          table's start of a message: a counted text, or 255 then runs of
//          [u8 language][u8 length][text] ended by language 0
//   15     opcode template table            (source writers; layout in
//          runtime/startup/pak_templates.h)
//   16     engine operation table: u16 count, then per operation of an
//          engine-call statement {u8 opcode, u8 operation, u8 n, n x {u8
//          kind letter (runtime/engines/engine_ops.h), u8 its place in the
//          statement, from 1}, in push order, u8 length, the statement's
//          words, e.g. "MTH SaveUserSpecifications"}
//   17-28  record groups 1-4: group g's entry at image byte 28 + 6g,
//          {u32 file offset, u16 record count}
//   29     qualified-name table             (compiler)
//   30     syntax string offsets: entry s-1 for syntax s, a u16 offset
//          from word 10's base (0: no such string); word 39 the count
//   31     opcode length table: 227 bytes, the code bytes of each opcode
//          (its own byte included), 0 for a variable length
//   32     statement syntax table           (compiler): 32-bit words W[0 ..]
//          from its offset: W[0] the highest entry number E, W[1..E] the
//          position p of each entry (0 none; W[p] holds its number, its
//          words follow), W[E + 1] the table's word count; element words
//          and their spelling in pak_walk.h
//   33     count: the entry that syntax number 1 stands for (0: none)
//   34     interface operation kinds        (compiler)
//   35     count: entries of the message table
//   36     count: entries of the prompt table
//   37     keyword list table: entry n (from 1) a signed 16-bit offset from
//          the table's start of KeywordList n (below)
//   38     count: entries of the keyword list table
//   39     count: entries of the syntax string offsets (word 30)
//
// COMMAND DECISION TABLE (word 11): 32-bit words W[i] at image byte
// (word 11) - 4 + 4i, so that W[1] lies at the word's offset.
//
//   WORD          CONTENT
//   W[0..9]       0 (this table shares its array with no other)
//   W[10]         N, the index of the last word before the selector (10)
//   W[N+1]        selector: nine octal digits d0 (lowest) .. d8; M =
//                 (d3 x 64 + d4 x 8 + d5) x 8 + d8, the others 0
//   A[j]          = W[N+1+j], j from 2: an alternative; above 0 a PackedName
//                 the next name must be, 0 or below any name whose reference
//                 kind is minus it
//   Nd[j]         = W[N+1+M+j]: the node reached through alternative j, and
//                 Nd[1] the root: value x 16384 + first x 64 + count, where
//                 value is the command word given when matching stops there
//                 (0: none) and the node's alternatives are A[first+1 ..
//                 first+count]; so first <= 255, count <= 63 and j <= 318.
//                 A[1] is never an alternative: it would lead back to the root.
//
// CONVERSION TABLE (word 1): [n, the number of types: 0 text, 1 integer,
// 2 short integer, 3 real][n bytes: the intermediate type of each][n x n
// bytes, [from][to]: 0 nothing to do, 255 convert to from's intermediate
// first and look again, else the opcode (10, real to text, takes a format
// word pushed before it)].
//
// OPERATOR TABLES (word 2 prefix, word 3 infix): a u16 offset, from the
// table's start, of its result table, then a KeywordList of the operator
// words, each with the value bytes {precedence 0-5, 0, an opcode written
// behind the operation or 0, row}. A result entry is two bytes [opcode]
// [result type]: prefix at 2 x (type + row x n), infix at 2 x ((row x n +
// right) x n + left). Opcode 0: convert first, the second byte giving the
// types (prefix: the type; infix: left = byte mod n, right = byte / n);
// 255: no such operation.
//
// FUNCTION TABLE (word 4): a KeywordList of the function names, each with
// the value bytes {opcode, result type, form, first, k, k argument types}.
// Form 0 no arguments; 2 a list of arguments folded by the opcode, starting
// from the value that opcode `first` pushes; 3 one name of reference kind
// `first`, written as the opcode's word; 4 one argument; 6 and above form -
// 5 arguments.
//
// RECORD GROUP (in the file, at its offset): `count` u16 pointers relative
// to the group's offset, record n's at offset + 2n (n from 0), each leading
// to [u8 length][text].
//
// KEYWORD LIST (in the image, and wherever else the compiler meets one):
//
//   BYTE(S)   CONTENT
//   0         entry count; 0: the count is the 16-bit value at bytes 1-2
//   1 or 3..  entries: [u8 entry length, from its own byte to the next
//             entry][name in lower case][NUL][value bytes]
//
// EXTENDED DIRECTORY (in the file): group g's entry {u32 offset, u16 count}
// at directory byte 56 + 6g (g 1-4); a group as above, but each record is
// [u8 flag][u8 length][text].
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

inline constexpr std::uint32_t kPakMagic = 601;
inline constexpr std::uint32_t kPakHeaderBytes = 40;
inline constexpr int kOpcodeCount = 227;
inline constexpr int kLangGroups = 4;
inline constexpr std::uint32_t kExtDirMinBytes = 80;
inline constexpr std::uint32_t kExtDirEntryBase = 56;

// Words of the image's offset table.
enum LangWord : int {
    kLwCount = 0,
    kLwConversion = 1,
    kLwPrefixOps = 2,
    kLwInfixOps = 3,
    kLwFunctions = 4,
    kLwPlotDefinition = 5,
    kLwSyntaxBase = 10,
    kLwDecisionTable = 11,
    kLwPrompts = 12,
    kLwImageTexts = 13,
    kLwMessages = 14,
    kLwOpcodeTemplates = 15,
    kLwEngineOperations = 16,
    kLwQualifiedNames = 29,
    kLwSyntaxStrings = 30,
    kLwOpcodeLengths = 31,
    kLwStatementSyntax = 32,
    kLwDefaultSyntax = 33,
    kLwOperationKinds = 34,
    kLwMessageCount = 35,
    kLwPromptCount = 36,
    kLwKeywordLists = 37,
    kLwKeywordListCount = 38,
    kLwSyntaxCount = 39,
};
inline constexpr int kLangWords = 40;
inline constexpr int kExprTypes = 4;  // of the expression tables: text, integer, short, real
inline constexpr std::uint32_t kGroupEntryBase = 28;  // group g at 28 + 6g

// The header's fields as read.
struct PakHeader {
    std::uint32_t magic = 0;
    std::uint8_t symbol_byte = 0;  // header byte 8
    std::uint8_t code_byte = 0;    // 9
    std::uint8_t value_byte = 0;   // 10
    std::uint32_t image_offset = 0;
    std::uint32_t image_size = 0;
    std::uint32_t ext_offset = 0;
    std::uint32_t ext_size = 0;
};

// A group of records in the file.
struct LangGroup {
    std::uint32_t offset = 0;  // 0: absent
    std::uint16_t count = 0;
};

// A loaded description: the header, the image and the groups, all checked.
struct LangDescription {
    PakHeader header;
    std::vector<std::uint8_t> image;
    LangGroup groups[kLangGroups + 1];      // [1..4]
    LangGroup ext_groups[kLangGroups + 1];  // [1..4]; all absent without a directory
    // The three size settings, in 4096-byte units, multipliers applied.
    std::uint32_t symbol_units = 0;
    std::uint32_t code_units = 0;
    std::uint32_t value_units = 0;

    // Word n of the offset table (REQUIRES: 0 <= n < kLangWords).
    std::int32_t Word(int n) const;
    // The opcode length table (kOpcodeCount bytes).
    std::span<const std::uint8_t> OpcodeLengths() const;
    // Message n (from 1) as a counted text for `language` (alternatives by
    // language: the one of that code, else the first); empty when absent.
    std::string Message(int n, int language = 0) const;
    // The same message in place: its length byte in the image, followed by
    // its text; nullptr when absent. Valid while the image is.
    const std::uint8_t* MessageText(int n, int language = 0) const;
    // Word i of the command decision table (layout above); false when there
    // is no table or the word lies outside the image.
    bool DecisionWord(std::int64_t i, std::int32_t* out) const;
    // Keyword list n (from 1), exactly its bytes; empty when absent.
    std::span<const std::uint8_t> KeywordList(int n) const;
    // Syntax string s (from 1): the image from its first byte on (its own
    // bounds are the reader's to check); empty when absent.
    std::span<const std::uint8_t> SyntaxString(int s) const;
    // Prompt n (from 1), or the default prompt for n < 0; empty when absent.
    std::string Prompt(int n) const;
    // Record n (from 0) of group g (1-4), from `file`; extended groups skip
    // each record's flag byte. False when absent or unreadable.
    bool Record(std::FILE* file, bool extended, int g, int n, std::string* text) const;
};

// One entry of a keyword list, as offsets from the list's start.
struct KeywordEntry {
    std::size_t start = 0;  // its length byte
    std::size_t name = 0;   // its name; the NUL lies at `value` - 1
    std::size_t value = 0;  // its value bytes
    std::size_t end = 0;    // the next entry
};

// Walks the entries of a keyword list without reading outside `list`.
class KeywordWalk {
  public:
    explicit KeywordWalk(std::span<const std::uint8_t> list);
    // The next entry; false at the end of the list, or at an entry that
    // does not lie whole inside it (then damaged() is true).
    bool Next(KeywordEntry* entry);
    bool damaged() const { return damaged_; }
    // The offset behind the last entry given (the list's own size once the
    // walk has ended undamaged).
    std::size_t end() const { return at_; }

  private:
    std::span<const std::uint8_t> list_;
    std::size_t count_ = 0;
    std::size_t at_ = 0;
    bool damaged_ = false;
};

// The header's fields from its first kPakHeaderBytes bytes (false: fewer).
bool PakParseHeader(std::span<const std::uint8_t> bytes, PakHeader* out);
// A size byte with its multiplier: below 10 times `small_factor`.
std::uint32_t PakUnits(std::uint8_t byte, std::uint32_t small_factor);

enum class LangLoad {
    kOk,
    kNotWellFormed,  // a size, offset or count of the file is wrong
    kNoMemory,       // the image cannot be allocated
};

// The description the program loaded, with its file kept open for the
// records read on demand; start-up sets both, and clears them before it
// frees them. Null when none is loaded.
void LangSetLoaded(const LangDescription* description, std::FILE* file);
const LangDescription* LangLoaded();
std::FILE* LangLoadedFile();

// Reads and checks the whole description from an open file: header, image,
// offset table, message, prompt and keyword list tables, opcode lengths,
// record groups and the extended directory. On anything but kOk `out` is left empty.
LangLoad LangLoadFile(std::FILE* file, LangDescription* out);
