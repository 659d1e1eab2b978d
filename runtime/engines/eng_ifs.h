// EngIfs: the storage engine (slot 8, opcode 187): language code creates,
// opens and closes stores, configurations, record tables, record lists, key
// sets and page streams, moves record cursors, reads and writes records,
// builds and parses packed byte buffers, and keeps text buffers.
//
// Operands in reading order (the first listed lies at the stack pointer);
// ->p is an address that receives a word, "text" a StringOperand, "ref" the
// address of a variable that holds an address (a text buffer or a cursor),
// "list" a record list or a key set (then its record list):
//
//   OP  OPERANDS (reading order)              EFFECT
//   0   n, store, ->p                         copies page n into the store's
//                                             page copy; p := its address
//   1   write flag, prefix buffer, ->length,  flag set: the cursor's record
//       list, text buffer                     becomes the text and the
//                                             prefix; else the record's data
//                                             into the text buffer, its
//                                             length, the prefix into its
//                                             buffer when given
//   2   ->length, k, page copy, ->p           p := address of record k in the
//                                             copy, its length
//   3   n, i, page copy, ->p                  a new record of n bytes behind
//                                             record i in the copy
//   4   one word                              nothing
//   5   n, destination, table                 record n into the destination
//   6   n, source, table                      the source into record n
//   7   record size, store, ->p               p := new record table
//   8   ->entry, table                        closes the table
//   9   cursor ref, ->p                       p := next packed word
//   10  cursor ref, ->p (8 bytes)             the next packed double
//   11  n, cursor ref, text buffer            the next packed text (at most
//                                             n - 1 characters and a NUL)
//   12  two words                             nothing
//   13  cursor ref, value                     appends the word
//   14  cursor ref, value address             appends its 8 bytes
//   15  any word, cursor ref, text            appends length, bytes, NUL
//   16  mode, name text, configuration, ->p   p := new store (empty name: a
//                                             memory store)
//   17  ->handle, store                       closes the store; handle := 0
//   18  mode, name text, configuration, ->p   p := opened store
//   19  store, ->p                            p := its size in bytes
//   20  prefix length, store, ->p             p := new record list
//   21  n, list, ->p                          p := RecListBack
//   22  list                                  deletes the cursor's record
//   23  ->entry, list                         closes the list
//   24  data offset, change, list, ->p        resizes the cursor's record;
//                                             p := 1 done, 0 not
//   25  n, list, ->p                          p := RecListForward
//   26  prefix buffer, length, data, list, ->p p := RecListInsert
//   27  n, list, ->p                          p := RecListGoto
//   28  symbol, key set, ->p                  p := KeySetSortOrder
//   29  destination set, source set, ->p      p := KeySetCopy
//   30  prefix length, descending, key kind,  p := new key set
//       store, ->p
//   31  size, key set, n, destination         KeySetGetValue
//   32  key set, ->p                          p := its record count (set 0:
//                                             p stays)
//   33  prefix buffer, key length or kind,    p := KeySetAdd: record number
//       key, key set, ->p
//   34  n, store, ->p                         p := record table of entry n
//   35  slot, name text, prefix length,       p := new named record list
//       store, ->p
//   36  store, slot, ->p                      p := the key set of a slot
//   37  path text, key set                    writes the set's dump
//   38  ->entry, key set                      closes the key set
//   39  prefix length, slot, store, ->p       p := new key set in a slot
//   40  list, ->p                             p := a list source over it
//   44  slot, name text, store, ->p           p := the named record list
//   46  second, first, list, ->p              p := LsrcCopyToArray
//   47  second, first, list, ->p              p := RecordListFillFromArray
//   48  page size, cache pages, ->p           p := new configuration
//   49  configuration                         frees it
//   50  key length or kind, key, key set, ->p p := number of the record the
//                                             key finds, 0 none
//   51  page stream, ->p                      closes it; p := its entry
//   52  store, ->p                            p := new page stream
//   53  n, store, ->p                         p := page stream of entry n
//   54  write flag, offset, byte stream       seeks (no operation here opens
//                                             a byte stream)
//   55  buffer ref, byte count, position,     reads ceil(count / 4) words and
//       page stream, ->p                      a NUL behind the count
//   56  buffer ref, byte count, position,     writes ceil(count / 4) words
//       page stream, ->p
//   57  size, ->p                             p := a new text buffer (size
//                                             below 1: p stays)
//   58  buffer ref                            frees it; the variable := 0
//                                             (ref 0 or below: nothing)
//   59  source ref, destination ref           appends the text
//   60  source ref, destination ref           copies the text
//   61  text ref                              removes every blank
//   62  n, source ref, destination ref        copies n characters
//   63  end, start, source ref,               copies characters start to
//       destination ref                       end - 1, clamped to the text
//
// Operations 41, 42, 43, 45 and above 63 consume nothing.
//
// Every store, configuration, table, list, key set and page stream is a
// handle of the runtime's typed tables: a bad one sets error 531 and the
// operation is not done. Closing a store first closes every object opened
// on it; freeing a configuration first closes its stores. Every address is
// checked against the arena (error 529); a copy into a text buffer of op 57
// is bounded by the size it was made with, into any other buffer by its
// block's room. A copy or read that does not fit its buffer, or a record
// that does not fit a destination, sets error 529 and is not done. No
// pointer into the page cache reaches language code: op 0 copies the page,
// ops 2 and 3 work on that copy, op 24 and op 50 give a flag or a number.
#pragma once

#include <cstdint>

struct KeySet;
struct RecList;

std::uint32_t EngIfs(std::uint32_t operation, std::uint32_t sp);
// Stores EngIfs in its engine slot.
void InstallEngIfs();

// Closes every object, store and configuration the engine handed out (the
// runtime's end, and a fuzz run's).
void IfsEngineCloseAll();

// The record list a list or key-set handle of the engine names (a key set's
// own list), nullptr when it names none now; *key_set tells which it was.
// Sets no error: a list source asks on every use.
RecList* IfsEngineRecords(std::uint32_t handle, bool* key_set);

// Record n's key into the runtime buffer at `destination`: size -1 or 0
// copies its first 4 bytes (a numeric key), 1 to 256 the key text, cut to
// size - 1 characters, and a NUL. 0 done; -1 for another size, a record that
// is not there, a destination with too little room (error 529).
int KeySetGetValue(KeySet* set, std::uint32_t n, int size, std::uint32_t destination);

// Writes the record numbers of the set in key order into the value words of
// the variable at symbol index `symbol` (element count in its word 1, value
// word index in its word 3). -1 when the set has more records than the
// variable has elements (nothing written) or a record cannot be read, else 0.
int KeySetSortOrder(KeySet* set, std::uint32_t symbol);

// Adds every record of `source`, in record order, to `destination` with its
// key and prefix (cut or zero-filled to the destination's prefix length);
// keys already there keep their records. -1 when the key kinds differ or an
// add fails, else 0.
int KeySetCopy(KeySet* source, KeySet* destination);

// Keyed records: texts in the store's raw byte area, found through a key set
// whose prefix starts with {byte offset, length}.
// The length of the text stored under `key`; -1 when the key is empty or
// absent or the set's prefix holds no {offset, length}.
int KeyRecLength(KeySet* set, const char* key);
// Copies at most n - 1 bytes of the text under `key` and a NUL into buffer.
// -1 when an argument is missing, n is below 1, the key is absent or the
// text cannot be read; else 0.
int KeyRecRead(KeySet* set, const char* key, char* buffer, int n);
