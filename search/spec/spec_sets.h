// The user specification's sets: everything one search needs that the user
// chose or the application keeps, held in one unnamed memory store (the data
// root) as 22 sets (its life cycle and files: user_spec.h), and the keyed
// sections among them (SpecValueSet) with their values.
//
//   #   field                                 kind                   value area
//   0   root                                  memory store
//   1   user_query_strings                    RecList                none
//   2   query_strings     "[Query Strings]"   key set                8
//   3   engine_group_names                    key set                none
//   4   engine_group_tree                     group tree over 3 / 7
//   5   engine_names                          key set (numbers the engine records)
//   6   engine_records                        RecTable of EngineRecord (engine_defs.h)
//   7   engine_list       "[Engine List]"     key set name -> selected  8
//   8   filter_domain_group_names             key set                none
//   9   filter_domain_group_tree              group tree over 8 / 10
//   10  filter_domain_list                    key set                8
//   11  filter_values                         key set                256
//   12  exclude_list                          key set                8
//   13  exclude_words_group_names             key set                none
//   14  exclude_words_group_tree              group tree over 13 / 12
//   15  weighted_terms                        key set                8
//   16  weight_values                         key set                8
//   17  limit_values                          key set                8
//   18  network_values                        key set                8
//   19  network_strings                       key set                256
//   20  application_values                    key set                8
//   21  application_strings                   key set                256
//   22  feedback_doc_numbers                  key set                none
//
// Key sets have string keys stored without a NUL; a record's value area is
// its prefix and holds NUL-terminated text (integers as decimal text). A key
// whose text begins with '*' counts as deleted: it stays in the set but is
// never written to a file.
//
// Not thread-safe: a UserSpec is read and written by one thread at a time
// (the worker reads its settings from a snapshot, settings.h).
#pragma once

#include <cstdint>
#include <string>

struct IfsStore;
struct KeySet;
struct RecList;
struct RecTable;

namespace search {

// Value areas of the key sets.
inline constexpr int kSpecNoValue = 0;
inline constexpr int kSpecValueSize = 8;     // integers and selections
inline constexpr int kSpecStringSize = 256;  // texts

// SetSpecValue and SetSpecString: a text the specification file cannot hold.
inline constexpr int kSpecTextUnwritable = 1532;

// A keyed section: a key set of the specification whose keys carry their
// values as text in the record's value area.
using SpecValueSet = KeySet;

struct UserSpec {
    IfsStore* root = nullptr;
    RecList* user_query_strings = nullptr;
    SpecValueSet* query_strings = nullptr;
    KeySet* engine_group_names = nullptr;
    RecList* engine_group_tree = nullptr;
    KeySet* engine_names = nullptr;
    RecTable* engine_records = nullptr;
    SpecValueSet* engine_list = nullptr;
    KeySet* filter_domain_group_names = nullptr;
    RecList* filter_domain_group_tree = nullptr;
    SpecValueSet* filter_domain_list = nullptr;
    SpecValueSet* filter_values = nullptr;
    SpecValueSet* exclude_list = nullptr;
    KeySet* exclude_words_group_names = nullptr;
    RecList* exclude_words_group_tree = nullptr;
    SpecValueSet* weighted_terms = nullptr;
    SpecValueSet* weight_values = nullptr;
    SpecValueSet* limit_values = nullptr;
    SpecValueSet* network_values = nullptr;
    SpecValueSet* network_strings = nullptr;
    SpecValueSet* application_values = nullptr;
    SpecValueSet* application_strings = nullptr;
    SpecValueSet* feedback_doc_numbers = nullptr;
};

// ---- Keyed values -------------------------------------------------------------

// The key's value read as a signed decimal integer ending at the first blank:
// -1 when set or key is null; 0 when the key is absent or unreadable.
int GetSpecValue(SpecValueSet* set, const char* key);

// Copies the key's value text into buffer (size bytes) and returns its
// length; a value of size characters or more is cut to size - 1 and the
// result is then size. -1 for a null argument, size below 1, or an absent
// key.
int GetSpecString(SpecValueSet* set, const char* key, char* buffer, int size);

// Store the value as decimal text, or the text, under an existing key. Never
// add a key. -1 for a null argument, an absent key, a set without value area,
// or a text not shorter than the value area minus 1 (at most 6 characters in
// an 8-byte area, 254 in a 256-byte area); kSpecTextUnwritable for a text
// the specification file cannot hold (a line feed or CR in it, or a line
// "key|text" over 1023 characters: SpecKeyFits); else 0.
int SetSpecValue(SpecValueSet* set, const char* key, int value);
int SetSpecString(SpecValueSet* set, const char* key, const char* text);

// The value area of a key set (its record prefix length).
int SpecValueArea(const SpecValueSet* set);

// Whether key, with value (null: none given) cut to the value area - 1,
// can be written to a specification file and read back: the key is not
// empty, neither holds a line break, CR or NUL, and the line written,
// "key|value" (SpecWrittenValue) or the key alone in a set without value
// area, stays within 1023 characters.
bool SpecKeyFits(const SpecValueSet* set, const std::string& key, const char* value);

// The value as a file line carries it: an empty one is "0" in a section of
// integers (value area 8) and stays empty in a section of texts, where "0"
// would read back as a text the user never gave.
std::string SpecWrittenValue(int area, const std::string& value);

// Adds key (when absent) with value text cut to the value area - 1, or sets
// the value of a key present; a null value adds with an empty value and
// leaves a present key's value alone. The record number, or 0 on failure
// (a key or value that does not fit, SpecKeyFits; key too long for the set;
// full store).
std::uint32_t SpecAddKey(SpecValueSet* set, const char* key, const char* value);

}  // namespace search
