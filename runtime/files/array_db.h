// Array databases: a data file and a symbol file of the same name with the
// extension ".sym", both paged record files, holding named variables of
// many dimensions with their descriptions and dimension sets. One database
// is current; the OPEN statement opens one on a file unit (unit kind 3,
// whose number is the database's handle number).
//
// Symbol file, page 1 of its store (32-bit words; they lie inside directory
// entries 5 to 17, which creation reserves zeroed):
//
//   WORD       CONTENT
//   20         directory entry of the variable-record page stream (0 none)
//   21         directory entry of the set-definition page stream
//   22         directory entry of the description page stream
//   25 + 3t    table t (0..19): directory entry of its name KeySet
//   26 + 3t    table t: its first record
//   27 + 3t    table t: its last record
//
// Table 0 holds the sets, table 1 the variables. A name KeySet holds text
// keys with a 4-byte prefix: the record position the name stands for.
//
// Variable record, 72 words in the variable-record stream:
//
//   WORD  CONTENT
//   0     position of the next variable record of the table (0 last)
//   1     number of elements: the product of its sets' element counts
//   2     position of its description in the description stream, 0 none
//   4     1 when its sets keep lists of their variables
//   6     number of dimensions
//   7     record number of its name in table 1's KeySet, 0 none
//   8..   one set-entry position per dimension (at most 64)
//
// Set entry, 11 words in the set-definition stream (AdbAddSetEntry):
//
//   WORD  CONTENT
//   0     record number of its name in table 0's KeySet (0 unnamed)
//   1     position of the next set entry in definition order (0 last)
//   2     its element count (0 open-ended)
//   3     position of its description in the description stream, 0 none
//   4     the head page (in the data file) of the word list of its
//         variables' record positions (0 none)
//   5..9  0 when made
//   10    its capacity: the element count, or the database's growth step
//         (a page of its data file, in words) when open-ended
//
// Description: its length in bytes, the text four bytes a word, and a 0
// word: (length + 3) / 4 + 2 words (3 for a text of 4 bytes).
//
// Word list (pages of a store, P words a page): the head page holds in word
// 0 the number of words, in word 1 the head page of the list of its overflow
// pages (0 none), in words 2 .. P - 1 elements 1 .. P - 2; every further P
// elements fill an overflow page, whose page numbers are the elements of the
// overflow list, itself a word list:
//
//   element i, i - 1 < P - 2:  head page, word i + 1
//   otherwise, j = i - 1 - (P - 2): overflow page (j / P + 1), word j mod P
//
// Every word read from a file is checked before use: stream entries against
// the store (and each other), record positions against their stream's
// words, page numbers against the store's pages; a damaged file gives the
// operation's failure result, never a read outside.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/runtime_state.h"

struct IfsConfig;
struct IfsStore;
struct PageStream;
struct Runtime;

inline constexpr int kAdbHandles = 128;
inline constexpr int kAdbTables = 20;
inline constexpr int kAdbCacheEntries = 200;
inline constexpr int kAdbVariableWords = 72;
inline constexpr int kAdbSetEntryWords = 11;
inline constexpr int kAdbMaxDims = kAdbVariableWords - 8;

// Results of AdbCreate and AdbOpen.
inline constexpr int kAdbOk = 0;
inline constexpr int kAdbNoMemory = 1;
inline constexpr int kAdbNoConfig = 2;
inline constexpr int kAdbNoFile = 3;
inline constexpr int kAdbNoVariableStream = 4;
inline constexpr int kAdbNoSetStream = 5;
inline constexpr int kAdbNoTextStream = 6;

// Symbol-file page 1 words.
namespace adbh {
inline constexpr int kVariableStream = 20;
inline constexpr int kSetStream = 21;
inline constexpr int kTextStream = 22;
inline constexpr int kTableBase = 25;  // + 3t: name KeySet; + 1 first; + 2 last
inline constexpr int kWords = kTableBase + 3 * kAdbTables;
}  // namespace adbh

// Variable record words.
namespace adbv {
inline constexpr int kNext = 0;
inline constexpr int kElements = 1;
inline constexpr int kDescription = 2;
inline constexpr int kSetLists = 4;
inline constexpr int kDims = 6;
inline constexpr int kNameRecord = 7;
inline constexpr int kFirstSet = 8;
}  // namespace adbv

// Set entry words.
namespace adbs {
inline constexpr int kName = 0;
inline constexpr int kNext = 1;
inline constexpr int kCount = 2;
inline constexpr int kDescription = 3;
inline constexpr int kVariables = 4;
inline constexpr int kCapacity = 10;
}  // namespace adbs

// Object kinds of the cache: 0 a KeySet (text keys, symbol file; id its
// directory entry), 1 a page stream (id its directory entry), 2 and 3
// record tables of 8-byte records, 4 and 5 of 4-byte records (id the
// table's directory entry). Objects of kinds 1 to 5 live in the data file
// unless a store is given.
inline constexpr int kAdbKeySet = 0;
inline constexpr int kAdbPageStream = 1;

struct AdbCacheEntry {
    int kind = 0;
    std::uint32_t id = 0;
    IfsStore* store = nullptr;
    void* object = nullptr;
    int older = -1;  // the recency chain, -1 none
    int newer = -1;
};

struct AdbHandle {
    IfsConfig* data_config = nullptr;
    IfsConfig* sym_config = nullptr;
    int page_words = 0;  // of the data file's pages
    IfsStore* sym = nullptr;
    IfsStore* data = nullptr;
    PageStream* variables = nullptr;
    PageStream* sets = nullptr;
    PageStream* texts = nullptr;
    std::uint32_t first[kAdbTables] = {};
    std::uint32_t last[kAdbTables] = {};
    AdbCacheEntry cache[kAdbCacheEntries];
    int used = 0;
    int oldest = -1;
    int newest = -1;
    std::uint16_t sorted[kAdbCacheEntries] = {};  // entries by (kind, id, store)
};

// The runtime's open databases: slots 1 .. 128 and the current one (a
// database made under another number is held only while it is current).
struct AdbTable : RuntimePart {
    AdbTable();
    ~AdbTable() override;  // closes every database
    std::unique_ptr<AdbHandle> slots[kAdbHandles + 1];
    std::unique_ptr<AdbHandle> loose;
    AdbHandle* current = nullptr;
};

// Makes database n (1..128) current; other numbers do nothing.
void AdbSelect(int n);
// The current database, nullptr when none.
AdbHandle* AdbCurrent();

// Creates the data file `name` and its ".sym" file as database n (an open
// database of that number is closed first); it becomes current. A result
// above (kAdbOk ..).
int AdbCreate(int n, const char* name);
// Opens them (the data file with `mode`, 4 read-only; the symbol file for
// writing), loads the table slots and opens the three streams; results 4 to
// 6 when a stream does not open (or names another's entry), or when the
// chain of variables (4) or of sets (5) ends outside its stream; the
// database is then closed again.
int AdbOpen(int n, const char* name, int mode);
// Closes the current database: cached objects, streams, stores, configs.
// 0, or -1 when a store reported a failure as it closed.
int AdbClose();
// Closes database n of `rt` (its unit is closed).
int AdbCloseIn(Runtime& rt, int n);

// Adds a variable to table 1: its record, its name (nullptr none; a name
// already there fails), its description (nullptr none), and `dims` set-entry
// positions. The record's position, or 0 on any failure (a stream that
// cannot be made too); a refused variable leaves no name behind.
std::uint32_t AdbDefineVariable(const char* name, const char* description, int dims,
                                const std::uint32_t* sets);

// Adds a set entry to table 0 of the current database, chained behind the
// last: its record, its name (nullptr none; a name already there fails),
// `count` elements (0 open-ended) and its description (nullptr none). The
// entry's position, which AdbLookupName(name, .., 0) gives and
// AdbDefineVariable takes; 0 on any failure, the entries before unchanged.
std::uint32_t AdbAddSetEntry(const char* name, std::uint32_t count, const char* description);

// The value kept with a name in table `table`'s KeySet (a record position),
// 0 when absent.
std::uint32_t AdbLookupName(const char* key, int keylen, int table);

// ---- Shared by the writers of tables 0 and 1 ----

// The stream at header word kVariableStream, kSetStream or kTextStream,
// created (its entry stored) when there is none; nullptr on failure.
PageStream* AdbStream(AdbHandle* h, int header_word);
// Enters `name` in table `table`'s KeySet (made on first use), keeping
// `position` with it; its record number, 0 when it is there already or on
// a failure.
std::uint32_t AdbAddName(AdbHandle* h, int table, const char* name, std::uint32_t position);
// Appends a description to the description stream; its position, 0 on a
// failure.
std::uint32_t AdbAppendDescription(AdbHandle* h, const char* text);
// Chains the record at `at` of `stream` behind table `table`'s last (through
// the last record's word `next_word`) and makes it the last. false on a
// failure.
bool AdbChainRecord(AdbHandle* h, int table, PageStream* stream, int records, int next_word,
                    std::uint32_t at);

// Reads n words at a position of one of the streams (variables, sets,
// texts); 0 done, 1 when they lie beyond the stream's words.
int AdbReadRecord(PageStream* stream, std::uint32_t position, std::uint32_t* words, int n);

// ---- The object cache ----

// A new object of `kind` in `store` (nullptr: its default), entered in the
// cache; its id, 0 on failure.
std::uint32_t AdbObjectCreate(int kind, IfsStore* store);
// The open object: from the cache, or opened now and entered (the least
// recently used entry closed when the cache is full). nullptr on failure.
void* AdbObjectOpen(std::uint32_t id, int kind, IfsStore* store);

// ---- Word lists ----

// A new empty list: a fresh page with words 0 and 1 zero; its page number,
// 0 on failure.
std::uint32_t AdbListCreate(IfsStore* store);
// Appends n words; 0 done, 1 failed.
int AdbListAppend(IfsStore* store, std::uint32_t head, const std::uint32_t* words, int n);
// Reads n words from element i (from 1); 0 done, 1 failed.
int AdbListRead(IfsStore* store, std::uint32_t head, std::uint32_t i, std::uint32_t* buffer, int n);
// The address of element i in its cached page (valid until the next page
// access of the store's configuration); nullptr when it is not there.
std::uint8_t* AdbTreeWalk(IfsStore* store, std::uint32_t head, std::uint32_t i);
// Word 0 of a page (a list's length), 0 for a page the store does not hold.
std::uint32_t AdbPageFirstWord(IfsStore* store, std::uint32_t page);
