// The user specification: everything one search needs that the user chose or
// the application keeps, held in one unnamed memory store (the data root) as
// 22 sets, and exchanged between the application and the worker as a ".spc"
// text file (spc_file.h lays the file out).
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
#include <memory>
#include <string>

struct IfsConfig;
struct IfsStore;
struct KeySet;
struct RecList;
struct RecTable;

namespace search {

// Value areas of the key sets.
inline constexpr int kSpecNoValue = 0;
inline constexpr int kSpecValueSize = 8;     // integers and selections
inline constexpr int kSpecStringSize = 256;  // texts

// Longest line the specification and engine files hold (without its end).
inline constexpr int kSpecLineMax = 1023;

// SetSpecValue and SetSpecString: a text the specification file cannot hold.
inline constexpr int kSpecTextUnwritable = 1532;

struct UserSpec {
    IfsStore* root = nullptr;
    RecList* user_query_strings = nullptr;
    KeySet* query_strings = nullptr;
    KeySet* engine_group_names = nullptr;
    RecList* engine_group_tree = nullptr;
    KeySet* engine_names = nullptr;
    RecTable* engine_records = nullptr;
    KeySet* engine_list = nullptr;
    KeySet* filter_domain_group_names = nullptr;
    RecList* filter_domain_group_tree = nullptr;
    KeySet* filter_domain_list = nullptr;
    KeySet* filter_values = nullptr;
    KeySet* exclude_list = nullptr;
    KeySet* exclude_words_group_names = nullptr;
    RecList* exclude_words_group_tree = nullptr;
    KeySet* weighted_terms = nullptr;
    KeySet* weight_values = nullptr;
    KeySet* limit_values = nullptr;
    KeySet* network_values = nullptr;
    KeySet* network_strings = nullptr;
    KeySet* application_values = nullptr;
    KeySet* application_strings = nullptr;
    KeySet* feedback_doc_numbers = nullptr;
};

// ---- Store configuration ----------------------------------------------------

// The configuration whose cache the data roots of loaded specifications use
// (the worker passes its GlobalPageGroup). nullptr (the start state) makes
// LoadUserSpecifications use a configuration of its own, made on first use
// and kept for the process.
void SetUserSpecConfig(IfsConfig* config);
IfsConfig* UserSpecConfig();

// ---- Life cycle ---------------------------------------------------------------

// Keeps root as the data root and creates every set in it. 0; -1 for a null
// spec or root, and -1 after UserSpecFree(spec) when a creation fails (so
// spec must come from new, and root is then closed).
int UserSpecCreate(UserSpec* spec, IfsStore* root);

// A new specification in a fresh memory store of config (nullptr: the
// UserSpecConfig). nullptr when the store or a set cannot be made. Free with
// UserSpecFree.
UserSpec* UserSpecNew(IfsConfig* config);

// Closes every open set (the engine records after FreeEngineRecordLists),
// closes the data root and frees spec. When spec is the current
// specification, the current one becomes null. 0, or -1 for a null spec.
int UserSpecFree(UserSpec* spec);

// Closes the engine records, their lists emptied first
// (FreeEngineRecordLists), and the engine names; both become null. Harmless
// for a null spec.
void UserSpecCloseEngineSets(UserSpec* spec);

// The owner C++ callers hold: frees its specification with UserSpecFree.
struct UserSpecDeleter {
    void operator()(UserSpec* spec) const { UserSpecFree(spec); }
};
using UserSpecPtr = std::unique_ptr<UserSpec, UserSpecDeleter>;

// ---- Files --------------------------------------------------------------------

// Reads a ".spc" file and the engine file of the working directory
// ("engine2.une" plain, else "engine2.dat" stored) into a new specification,
// which becomes the current one. nullptr on any failure; the current
// specification then stays as it was and nothing is leaked. Why it failed
// (the fault, the file, the line and the section) is in LastSpecFileError
// (spc_file.h) and logged under "ERROR". The path goes through LocalPath:
// '\' and '/' both separate.
UserSpec* LoadUserSpecifications(const char* path);

// Writes spec as a ".spc" file (all 17 sections), by replacement
// (host/files/file_replace.h): 0, or -1 for a null spec, a file that cannot be
// written, or a section holding a text the file cannot hold; a file already
// at path then stays exactly as it was, and LastSpecFileError says why.
int SaveUserSpecifications(const char* path, UserSpec* spec);

// Writes the user specification's engine definitions in plain form to path,
// with "engine.lst" and "engine.htm" in the working directory, each by
// replacement. 0 or -1 (the definitions file then as it was).
int SaveEngineDefinitions(const char* path, UserSpec* spec);

// ---- The current specification ------------------------------------------------

// The specification of the last successful load; nullptr before one or after
// it was freed.
UserSpec* CurrentUserSpec();
// Makes spec (may be null) the current specification, as a load does.
void SetCurrentUserSpec(UserSpec* spec);

// ---- Accessors: the handle named, or nullptr for a null spec ------------------

RecList* UserSpecGetUserQueryStrings(const UserSpec* spec);
KeySet* UserSpecGetQueryStrings(const UserSpec* spec);
KeySet* UserSpecGetEngineGroupNames(const UserSpec* spec);
RecList* UserSpecGetEngineGroupTree(const UserSpec* spec);
KeySet* UserSpecGetEngineNames(const UserSpec* spec);
RecTable* UserSpecGetEngineRecords(const UserSpec* spec);
KeySet* UserSpecGetEngineList(const UserSpec* spec);
KeySet* UserSpecGetFilterDomainGroupNames(const UserSpec* spec);
RecList* UserSpecGetFilterDomainGroupTree(const UserSpec* spec);
KeySet* UserSpecGetFilterDomainList(const UserSpec* spec);
KeySet* UserSpecGetFilterValues(const UserSpec* spec);
KeySet* UserSpecGetExcludeList(const UserSpec* spec);
KeySet* UserSpecGetExcludeWordsGroupNames(const UserSpec* spec);
RecList* UserSpecGetExcludeWordsGroupTree(const UserSpec* spec);
KeySet* UserSpecGetWeightedTerms(const UserSpec* spec);
KeySet* UserSpecGetWeightValues(const UserSpec* spec);
KeySet* UserSpecGetLimitValues(const UserSpec* spec);
KeySet* UserSpecGetNetworkValues(const UserSpec* spec);
KeySet* UserSpecGetNetworkStrings(const UserSpec* spec);
KeySet* UserSpecGetApplicationValues(const UserSpec* spec);
KeySet* UserSpecGetApplicationStrings(const UserSpec* spec);
KeySet* UserSpecGetFeedbackDocNumbers(const UserSpec* spec);
IfsStore* UserSpecGetDataRoot(const UserSpec* spec);

// ---- Keyed values -------------------------------------------------------------

// The key's value read as a signed decimal integer ending at the first blank:
// -1 when set or key is null; 0 when the key is absent or unreadable.
int GetSpecValue(KeySet* set, const char* key);

// Copies the key's value text into buffer (size bytes) and returns its
// length; a value of size characters or more is cut to size - 1 and the
// result is then size. -1 for a null argument, size below 1, or an absent
// key.
int GetSpecString(KeySet* set, const char* key, char* buffer, int size);

// Store the value as decimal text, or the text, under an existing key. Never
// add a key. -1 for a null argument, an absent key, a set without value area,
// or a text not shorter than the value area minus 1 (at most 6 characters in
// an 8-byte area, 254 in a 256-byte area); kSpecTextUnwritable for a text
// the specification file cannot hold (a line feed or CR in it, or a line
// "key|text" over 1023 characters: SpecKeyFits); else 0.
int SetSpecValue(KeySet* set, const char* key, int value);
int SetSpecString(KeySet* set, const char* key, const char* text);

// The value area of a key set (its record prefix length).
int SpecValueArea(const KeySet* set);

// Whether key, with value (null: none given) cut to the value area - 1,
// can be written to a specification file and read back: the key is not
// empty, neither holds a line break, CR or NUL, and the line written,
// "key|value" ("key|0" for an empty value) or the key alone in a set without
// value area, stays within 1023 characters.
bool SpecKeyFits(const KeySet* set, const std::string& key, const char* value);

// Adds key (when absent) with value text cut to the value area - 1, or sets
// the value of a key present; a null value adds with an empty value and
// leaves a present key's value alone. The record number, or 0 on failure
// (a key or value that does not fit, SpecKeyFits; key too long for the set;
// full store).
std::uint32_t SpecAddKey(KeySet* set, const char* key, const char* value);

}  // namespace search
