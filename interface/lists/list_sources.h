// List sources over the storage's record lists, and the copies between
// record lists (or key sets) and one-dimensional array variables.
//
// A list source presents a collection as numbered items. Kind 5 is a record
// list of the paged storage: its items are the list's records (or one record
// of it). Every list source is a handle of the runtime's list-source table.
//
// An array descriptor is the symbol index of a one-dimensional array
// variable of texts (type n > 0) in the current runtime: its one dimension
// (SymbolRecord word 7: a set's symbol index or the negated size) gives the
// element count, its data the elements, each (n - 1) / 4 + 1 words of the n
// characters padded with NULs.
#pragma once

#include <cstdint>

struct KeySet;
struct RecList;

inline constexpr int kLsrcRecordList = 5;
inline constexpr int kLsrcMaxDims = 10;
inline constexpr int kLsrcNameBytes = 24;

struct LsrcDimension {
    std::int32_t count = 0;    // items
    std::int32_t current = 0;  // the current item, from 1
    std::int32_t first_shown = 1;
};

struct ListSource {
    int kind = 0;
    std::int32_t kind_word = 0;  // kind 5: the one record shown, 0 all
    int dims = 1;
    LsrcDimension dim[kLsrcMaxDims];
    RecList* records = nullptr;          // kind 5; must outlive the source
    char name[kLsrcNameBytes + 1] = {};  // kind 5: its title
};

// The list source a handle names; null when it names none.
const ListSource* LsrcFind(std::uint32_t handle);

// LsrcCreateRecordList (record list, label, label length, record n): a list
// source of kind 5 over the list's records, or over record n alone when n is
// not 0; an empty list first gets one empty record. The label (cut to 24
// characters) is its title. 0 when the list is null, n lies past the list's
// records, or memory or handles ran out.
//
// LsrcCopyToArray (records, first, second): copies record i's data into
// element i of the first array (cut to its text length), and, when second
// is not 0, the record's prefix into element i of the second. -1 when the
// records are null or empty, an array is no one-dimensional text array or
// has fewer elements than the list has records, or a value cannot be written
// (the error word tells); else 0.
//
// RecordListFillFromArray (list place, key set, first, second): one of the
// two holders is given. A record list is emptied, keeping its directory
// entry (its name still finds it), takes the second array's text length as
// its prefix length (0 without one) and receives one record per non-empty
// element of the first array, in element order, with element i of the
// second array as its prefix. A key set must be empty (the store cannot
// empty an index in place) and of texts: each non-empty element becomes a
// key. -1 on a missing holder, an array that is no one-dimensional text
// array or has no elements, a prefix longer than a record may be, a
// non-empty or numeric key set, or a failed insert; else 0.
std::uint32_t LsrcCreateRecordList(RecList* list, const char* label, int label_length,
                                   std::uint32_t record);
int LsrcCopyToArray(RecList* records, std::int32_t first, std::int32_t second);
int RecordListFillFromArray(RecList** list_place, KeySet* set, std::int32_t first,
                            std::int32_t second);
