// The user specification: everything one search needs that the user chose or
// the application keeps (its sets: spec_sets.h), held in one unnamed memory
// store, and exchanged between the application and the worker as a ".spc"
// text file (spc_file.h lays the file out): its life cycle, its files and
// the current one.
#pragma once

#include <memory>

#include "search/spec/spec_sets.h"

struct IfsConfig;

namespace search {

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
SpecValueSet* UserSpecGetQueryStrings(const UserSpec* spec);
KeySet* UserSpecGetEngineGroupNames(const UserSpec* spec);
RecList* UserSpecGetEngineGroupTree(const UserSpec* spec);
KeySet* UserSpecGetEngineNames(const UserSpec* spec);
RecTable* UserSpecGetEngineRecords(const UserSpec* spec);
SpecValueSet* UserSpecGetEngineList(const UserSpec* spec);
KeySet* UserSpecGetFilterDomainGroupNames(const UserSpec* spec);
RecList* UserSpecGetFilterDomainGroupTree(const UserSpec* spec);
SpecValueSet* UserSpecGetFilterDomainList(const UserSpec* spec);
SpecValueSet* UserSpecGetFilterValues(const UserSpec* spec);
SpecValueSet* UserSpecGetExcludeList(const UserSpec* spec);
KeySet* UserSpecGetExcludeWordsGroupNames(const UserSpec* spec);
RecList* UserSpecGetExcludeWordsGroupTree(const UserSpec* spec);
SpecValueSet* UserSpecGetWeightedTerms(const UserSpec* spec);
SpecValueSet* UserSpecGetWeightValues(const UserSpec* spec);
SpecValueSet* UserSpecGetLimitValues(const UserSpec* spec);
SpecValueSet* UserSpecGetNetworkValues(const UserSpec* spec);
SpecValueSet* UserSpecGetNetworkStrings(const UserSpec* spec);
SpecValueSet* UserSpecGetApplicationValues(const UserSpec* spec);
SpecValueSet* UserSpecGetApplicationStrings(const UserSpec* spec);
SpecValueSet* UserSpecGetFeedbackDocNumbers(const UserSpec* spec);
IfsStore* UserSpecGetDataRoot(const UserSpec* spec);

}  // namespace search
