/*
 * Creates, loads, saves and frees a specification, and keeps the pointer to the current one.
 * UserSpecNew opens a memory store and UserSpecCreate makes the sets in it; UserSpecFree closes
 * the trees first and the store last. A load fills a new specification from two files and makes it
 * current only when everything was read, while a save goes through a FileReplacement that is
 * committed only when every section was written. The current pointer owns nothing: whoever got the
 * specification from a load or from UserSpecNew must free it.
 */
#include "search/spec/user_spec.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/log/logging.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/tree_store.h"
#include "foundation/support/file_helpers.h"
#include "host/files/file_replace.h"
#include "host/files/path_map.h"
#include "search/spec/engine_defs.h"
#include "search/spec/engine_query.h"
#include "search/spec/spc_file.h"

namespace search {

namespace {

// Not an owner: SetCurrentUserSpec stores into it without freeing what it pointed to before, and
// UserSpecFree clears it when it still names the specification being freed.
std::atomic<UserSpec*> g_current{nullptr};
// Lent by the caller of SetUserSpecConfig and not freed here; null sends UserSpecConfig to
// g_own_config.
std::atomic<IfsConfig*> g_config{nullptr};
std::mutex g_own_config_mutex;
IfsConfig* g_own_config = nullptr;  // made on first use, kept for the process

// value_area becomes the record prefix that SpecValueArea reports, so it decides how long a value
// the set can keep; kSpecNoValue makes a set of bare keys.
KeySet* NewSet(IfsStore* root, int value_area) {
    return KeySetCreate(root, 1, 0, value_area);
}

// Accepts a handle that is still null, as after a creation that stopped halfway, and clears it so
// that a second call does nothing.
void CloseSet(KeySet** set) {
    // The specification's store is in memory: nothing outlives it, so nothing can be lost.
    if (*set) (void)KeySetClose(*set, nullptr);
    *set = nullptr;
}

// The key/value sections behind "[Exclude Words Group]", in file order.
struct KeyValueSection {
    const char* header;
    KeySet* UserSpec::*set;
};
// Both LoadUserSpecifications and SaveUserSpecifications walk this table in order, so a new entry
// or a changed order alters what is read and what is written alike.
constexpr KeyValueSection kRest[] = {
    {"[Weight Values]", &UserSpec::weight_values},
    {"[Limit Values]", &UserSpec::limit_values},
    {"[Filter Values]", &UserSpec::filter_values},
    {"[Network Values]", &UserSpec::network_values},
    {"[Network Strings]", &UserSpec::network_strings},
    {"[Application Values]", &UserSpec::application_values},
    {"[Application Strings]", &UserSpec::application_strings},
    {"[Relevance Feedback Document Numbers]", &UserSpec::feedback_doc_numbers},
};

}  // namespace

void SetUserSpecConfig(IfsConfig* config) {
    g_config.store(config);
}

// A configuration that was set wins, without taking the mutex. Otherwise one is made under the
// lock, so that two threads asking at once share it; when that fails the pointer stays null and
// the next call tries again.
IfsConfig* UserSpecConfig() {
    IfsConfig* c = g_config.load();
    if (c) return c;
    std::lock_guard<std::mutex> lock(g_own_config_mutex);
    if (!g_own_config) g_own_config = IfsConfigCreate(0, 0);
    return g_own_config;
}

// Each step runs only while ok holds, so the first failure leaves the later handles null, which
// UserSpecFree accepts. A null argument returns before anything is taken over: root then stays
// open and remains the caller's.
int UserSpecCreate(UserSpec* spec, IfsStore* root) {
    if (!spec || !root) return -1;
    // Stored before the first creation, so that the cleanup below closes the store as well.
    spec->root = root;
    bool ok = (spec->user_query_strings = RecListCreate(root, 0)) != nullptr;
    ok = ok && (spec->query_strings = NewSet(root, kSpecValueSize));
    ok = ok && (spec->engine_records = RecTableCreate(root, kEngineRecordSize));
    ok = ok && (spec->engine_list = NewSet(root, kSpecValueSize));
    ok = ok && (spec->engine_names = NewSet(root, kSpecNoValue));
    ok = ok && (spec->engine_group_names = NewSet(root, kSpecNoValue));
    // TreeCreate takes the handles of both sets, so the group names and the list must have been
    // made by now; the same holds for the two trees below.
    ok = ok &&
         (spec->engine_group_tree = TreeCreate(root, spec->engine_group_names, spec->engine_list));
    ok = ok && (spec->filter_domain_list = NewSet(root, kSpecValueSize));
    ok = ok && (spec->filter_domain_group_names = NewSet(root, kSpecNoValue));
    ok = ok && (spec->filter_domain_group_tree =
                    TreeCreate(root, spec->filter_domain_group_names, spec->filter_domain_list));
    ok = ok && (spec->exclude_list = NewSet(root, kSpecValueSize));
    ok = ok && (spec->exclude_words_group_names = NewSet(root, kSpecNoValue));
    ok = ok && (spec->exclude_words_group_tree =
                    TreeCreate(root, spec->exclude_words_group_names, spec->exclude_list));
    ok = ok && (spec->weighted_terms = NewSet(root, kSpecValueSize));
    ok = ok && (spec->weight_values = NewSet(root, kSpecValueSize));
    ok = ok && (spec->limit_values = NewSet(root, kSpecValueSize));
    ok = ok && (spec->filter_values = NewSet(root, kSpecStringSize));
    ok = ok && (spec->network_values = NewSet(root, kSpecValueSize));
    ok = ok && (spec->application_values = NewSet(root, kSpecValueSize));
    ok = ok && (spec->network_strings = NewSet(root, kSpecStringSize));
    ok = ok && (spec->application_strings = NewSet(root, kSpecStringSize));
    ok = ok && (spec->feedback_doc_numbers = NewSet(root, kSpecNoValue));
    if (ok) return 0;
    UserSpecFree(spec);
    return -1;
}

UserSpec* UserSpecNew(IfsConfig* config) {
    if (!config) config = UserSpecConfig();
    if (!config) return nullptr;
    IfsStore* root = IfsCreate(nullptr, config, 0);
    if (!root) return nullptr;
    auto* spec = new UserSpec;
    // Neither spec nor root may be touched after this failure: UserSpecCreate has already passed
    // them to UserSpecFree, and a second free would delete spec twice.
    if (UserSpecCreate(spec, root) != 0) return nullptr;  // freed, root closed
    return spec;
}

int UserSpecFree(UserSpec* spec) {
    if (!spec) return -1;
    // A failed exchange overwrites expected, hence the copy. Only a match clears g_current, so
    // freeing some other specification leaves the current one in place. This comes before the
    // closing, so that CurrentUserSpec stops handing out spec first.
    UserSpec* expected = spec;
    g_current.compare_exchange_strong(expected, nullptr);
    // Trees first: they hold handles of their name sets.
    TreeFree(&spec->engine_group_tree);
    TreeFree(&spec->filter_domain_group_tree);
    TreeFree(&spec->exclude_words_group_tree);
    UserSpecCloseEngineSets(spec);
    // The specification's store is in memory: nothing outlives it, so nothing can be lost.
    if (spec->user_query_strings) (void)RecListClose(spec->user_query_strings, nullptr);
    spec->user_query_strings = nullptr;
    // engine_names is absent from this list because UserSpecCloseEngineSets has closed it above. A
    // key set added to UserSpec needs an entry here, or it is still open when the store is closed.
    for (KeySet* UserSpec::*f :
         {&UserSpec::query_strings, &UserSpec::engine_group_names, &UserSpec::engine_list,
          &UserSpec::filter_domain_group_names, &UserSpec::filter_domain_list,
          &UserSpec::filter_values, &UserSpec::exclude_list, &UserSpec::exclude_words_group_names,
          &UserSpec::weighted_terms, &UserSpec::weight_values, &UserSpec::limit_values,
          &UserSpec::network_values, &UserSpec::network_strings, &UserSpec::application_values,
          &UserSpec::application_strings, &UserSpec::feedback_doc_numbers})
        CloseSet(&(spec->*f));
    if (spec->root) (void)IfsClose(spec->root, nullptr);
    spec->root = nullptr;
    delete spec;
    return 0;
}

// The record lists are freed while their table is still open. Both handles end as null, so
// UserSpecFree may call this again after a caller already has.
void UserSpecCloseEngineSets(UserSpec* spec) {
    if (!spec) return;
    if (spec->engine_records) {
        FreeEngineRecordLists(spec->engine_records);
        (void)RecTableClose(spec->engine_records, nullptr);
        spec->engine_records = nullptr;
    }
    CloseSet(&spec->engine_names);
}

UserSpec* CurrentUserSpec() {
    return g_current.load();
}

void SetCurrentUserSpec(UserSpec* spec) {
    g_current.store(spec);
}

UserSpec* LoadUserSpecifications(const char* path) {
    ClearSpecFileError();
    if (!path || !*path) {
        SpecRefuse(SpecFault::kCannotOpen, 0, "no file name");
        SpecLogError("Null user spec file name in LoadUserSpecifications");
        return nullptr;
    }
    const FilePtr owned_file(std::fopen(LocalPath(path).c_str(), "r"));
    std::FILE* file = owned_file.get();
    if (!file) {
        SpecRefuse(SpecFault::kCannotOpen, 0);
        NoteSpecFileError(path, nullptr);
        SpecLogError(
            MkLogSz("rdotxtf failed opening %s user spec file name in "
                    "LoadUserSpecifications",
                    path));
        return nullptr;
    }
    const char* engine_file = nullptr;
    int plain = 1;
    // Opened before any specification is made, so a missing engine file ends the load early. The
    // call also hands back the file's name, used for the error note, and plain, which is passed on
    // to ReadEngineDefinitions.
    const FilePtr engines(OpenEngineFile(&engine_file, &plain));
    if (!engines) {
        SpecRefuse(SpecFault::kCannotOpen, 0);
        NoteSpecFileError(kStoredEngineFile, nullptr);
        SpecLogError(MkLogSz("rdotxtf failed opening %s engine file name in LoadUserSpecifications",
                             kStoredEngineFile));
        return nullptr;
    }
    // Holds the specification until the release at the end; each return before that frees it with
    // its sets and its store.
    UserSpecPtr owned_spec(UserSpecNew(nullptr));
    UserSpec* spec = owned_spec.get();
    if (!spec) {
        SpecRefuse(SpecFault::kNotKept, 0, "the specification could not be made");
        NoteSpecFileError(path, nullptr);
        SpecLogError("UserSpecCreate failed in LoadUserSpecifications");
        return nullptr;
    }

    bool ok = ReadSpecSection(file, "[User Query Strings]", [&](int* line) {
        return ReadListSection(file, spec->user_query_strings, line);
    });
    // The application's query screen shows at least five query lines.
    while (ok && RecListCount(spec->user_query_strings) < 5) {
        ok = RecListAppend(spec->user_query_strings, "", 0, nullptr) == 0;
    }
    // The list comes before its groups because ReadGroupSection is given the filled list along
    // with the tree; the filter domains and the exclude words keep the same order.
    ok = ok && ReadSpecSection(file, "[Engine List]", [&](int* line) {
             return ReadKeyValueSection(file, spec->engine_list, line);
         });
    ok = ok && ReadSpecSection(file, "[Engine Groups]", [&](int* line) {
             return ReadGroupSection(file, spec->engine_group_tree, spec->engine_group_names,
                                     spec->engine_list, line);
         });
    // Read between the sections because DropUndefinedEngines, just below, needs both the Engine
    // List and the definitions. On failure the engine file is noted here, before the common exit
    // notes path.
    if (ok && ReadEngineDefinitions(engines.get(), spec->engine_records, spec->engine_names,
                                    spec->root, plain) != 0) {
        NoteSpecFileError(engine_file, nullptr);
        ok = false;
    }
    // An empty Engine List has nothing to drop.
    if (ok && KeySetCount(spec->engine_list) > 0) ok = DropUndefinedEngines(spec) == 0;
    ok = ok && ReadSpecSection(file, "[Filter Domain List]", [&](int* line) {
             return ReadKeyValueSection(file, spec->filter_domain_list, line);
         });
    ok = ok && ReadSpecSection(file, "[Filter Domain Group List]", [&](int* line) {
             return ReadGroupSection(file, spec->filter_domain_group_tree,
                                     spec->filter_domain_group_names, spec->filter_domain_list,
                                     line);
         });
    ok = ok && ReadSpecSection(file, "[Weighted Terms]", [&](int* line) {
             return ReadKeyValueSection(file, spec->weighted_terms, line);
         });
    ok = ok && ReadSpecSection(file, "[Exclude List]", [&](int* line) {
             return ReadKeyValueSection(file, spec->exclude_list, line);
         });
    ok = ok && ReadSpecSection(file, "[Exclude Words Group]", [&](int* line) {
             return ReadGroupSection(file, spec->exclude_words_group_tree,
                                     spec->exclude_words_group_names, spec->exclude_list, line);
         });
    for (const KeyValueSection& s : kRest) {
        ok = ok && ReadSpecSection(file, s.header, [&](int* line) {
                 return ReadKeyValueSection(file, spec->*s.set, line);
             });
    }
    // owned_spec frees the half-filled specification on this return; it was never made current, so
    // the former current one stays.
    if (!ok) {
        NoteSpecFileError(path, nullptr);
        LogSpecFileError("LoadUserSpecifications");
        return nullptr;
    }
    // Only a complete load gets here. The global keeps a plain pointer while ownership goes to the
    // caller, who must free the result; the specification that was current before is not freed.
    SetCurrentUserSpec(spec);
    return owned_spec.release();
}

int SaveUserSpecifications(const char* path, UserSpec* spec) {
    if (!spec || !path) return -1;
    ClearSpecFileError();
    // Written beside the old file and put in its place only when whole: a
    // save that fails leaves the old file as it was.
    FileReplacement out;
    if (!out.Begin(path)) {
        SpecRefuse(SpecFault::kCannotWrite, 0);
        NoteSpecFileError(path, nullptr);
        LogSpecFileError("SaveUserSpecifications");
        return -1;
    }
    std::FILE* file = out.Stream();
    // Header of the section that failed, for the error note; it stays null when all sections were
    // written and only Commit fails.
    const char* failed = nullptr;
    // The write is the argument of this call, so behind "ok &&" a section is neither written nor
    // recorded once an earlier one has failed.
    auto section = [&](const char* header, int result) {
        if (result != 0 && !failed) failed = header;
        return result == 0;
    };
    bool ok = section("[User Query Strings]",
                      WriteListSection(file, "[User Query Strings]", spec->user_query_strings));
    ok = ok && section("[Query Strings]",
                       WriteKeyValueSection(file, "[Query Strings]", spec->query_strings));
    ok = ok &&
         section("[Engine List]", WriteKeyValueSection(file, "[Engine List]", spec->engine_list));
    ok = ok && section("[Engine Groups]",
                       WriteGroupSection(file, "[Engine Groups]", spec->engine_group_tree,
                                         spec->engine_group_names, spec->engine_list));
    ok = ok && section("[Filter Domain List]", WriteKeyValueSection(file, "[Filter Domain List]",
                                                                    spec->filter_domain_list));
    ok = ok && section("[Filter Domain Group List]",
                       WriteGroupSection(
                           file, "[Filter Domain Group List]", spec->filter_domain_group_tree,
                           spec->filter_domain_group_names, spec->filter_domain_list));
    ok = ok && section("[Weighted Terms]",
                       WriteKeyValueSection(file, "[Weighted Terms]", spec->weighted_terms));
    ok = ok && section("[Exclude List]",
                       WriteKeyValueSection(file, "[Exclude List]", spec->exclude_list));
    ok = ok &&
         section("[Exclude Words Group]",
                 WriteGroupSection(file, "[Exclude Words Group]", spec->exclude_words_group_tree,
                                   spec->exclude_words_group_names, spec->exclude_list));
    for (const KeyValueSection& s : kRest)
        ok = ok && section(s.header, WriteKeyValueSection(file, s.header, spec->*s.set));
    // Commit is reached only with every section written. Otherwise out is destroyed uncommitted,
    // which leaves the file at path alone.
    if (ok && !out.Commit()) {
        SpecRefuse(SpecFault::kCannotWrite, 0);
        ok = false;
    }
    if (!ok) {
        NoteSpecFileError(path, failed);
        LogSpecFileError("SaveUserSpecifications");
        return -1;
    }
    return 0;
}

// Unlike SaveUserSpecifications, this neither clears nor notes a file error itself. A failed write
// returns before Commit, so a definitions file already at path stays.
int SaveEngineDefinitions(const char* path, UserSpec* spec) {
    if (!spec || !path) return -1;
    FileReplacement out;
    if (!out.Begin(path)) return -1;
    if (WriteEngineDefinitions(out.Stream(), spec->engine_records, spec->engine_names,
                               spec->root) != 0)
        return -1;
    return out.Commit() ? 0 : -1;
}

// ---- Accessors ----------------------------------------------------------------

#define PEL_SPEC_GETTER(type, name, field)   \
    type name(const UserSpec* spec) {        \
        return spec ? spec->field : nullptr; \
    }

// The handles are borrowed: they end with UserSpecFree, and the engine names and records already
// with UserSpecCloseEngineSets. A const spec still yields handles that can be written through,
// since const covers only the pointers in it.
PEL_SPEC_GETTER(RecList*, UserSpecGetUserQueryStrings, user_query_strings)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetQueryStrings, query_strings)
PEL_SPEC_GETTER(KeySet*, UserSpecGetEngineGroupNames, engine_group_names)
PEL_SPEC_GETTER(RecList*, UserSpecGetEngineGroupTree, engine_group_tree)
PEL_SPEC_GETTER(KeySet*, UserSpecGetEngineNames, engine_names)
PEL_SPEC_GETTER(RecTable*, UserSpecGetEngineRecords, engine_records)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetEngineList, engine_list)
PEL_SPEC_GETTER(KeySet*, UserSpecGetFilterDomainGroupNames, filter_domain_group_names)
PEL_SPEC_GETTER(RecList*, UserSpecGetFilterDomainGroupTree, filter_domain_group_tree)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetFilterDomainList, filter_domain_list)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetFilterValues, filter_values)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetExcludeList, exclude_list)
PEL_SPEC_GETTER(KeySet*, UserSpecGetExcludeWordsGroupNames, exclude_words_group_names)
PEL_SPEC_GETTER(RecList*, UserSpecGetExcludeWordsGroupTree, exclude_words_group_tree)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetWeightedTerms, weighted_terms)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetWeightValues, weight_values)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetLimitValues, limit_values)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetNetworkValues, network_values)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetNetworkStrings, network_strings)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetApplicationValues, application_values)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetApplicationStrings, application_strings)
PEL_SPEC_GETTER(SpecValueSet*, UserSpecGetFeedbackDocNumbers, feedback_doc_numbers)
PEL_SPEC_GETTER(IfsStore*, UserSpecGetDataRoot, root)

#undef PEL_SPEC_GETTER

}  // namespace search
