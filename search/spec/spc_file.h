// The specification file (".spc") and the section forms it shares with the
// engine group file ("engine.gdb"). A text file of lines ended by LF (CR LF
// read the same); 17 sections, always written in this order, each a header
// line, a body and one empty line:
//
//   section                                   body       set (spec_sets.h)
//   "[User Query Strings]"                    list       user_query_strings
//   "[Query Strings]"        (written only)   key/value  query_strings
//   "[Engine List]"                           key/value  engine_list
//   "[Engine Groups]"                         group      engine_group_tree
//   "[Filter Domain List]"                    key/value  filter_domain_list
//   "[Filter Domain Group List]"              group      filter_domain_group_tree
//   "[Weighted Terms]"                        key/value  weighted_terms
//   "[Exclude List]"                          key/value  exclude_list
//   "[Exclude Words Group]"                   group      exclude_words_group_tree
//   "[Weight Values]" .. "[Application Strings]"  key/value  (six value sets)
//   "[Relevance Feedback Document Numbers]"   key/value  feedback_doc_numbers
//
//   body       lines
//   list       one entry a line (empty entries not written), then "END"
//   key/value  "key|value" per key in record order ("key|0" for an empty
//              value in a section of integers, "key|" in one of texts; the
//              key alone in a set without value area; keys beginning with
//              '*' left out), then "END"
//   group      per group: "name=", one member a line, "END"; then "END"
//
// Reading: a section's header is recognised only where a section can begin,
// outside every body: the file is walked from its start, and the body of
// each section met (the 17 above, by the form the table gives) is passed
// over whole, so that an entry that looks like a header ("[Engine List]" as
// a query) stays an entry. A line there that holds a header anywhere in it
// begins that section; sections may stand in any order, and the first of two
// with one header counts. A body ends at its line "END" (a group body at the
// "END" where a group name would stand).
//
// The line form and what it cannot hold: spc_lines.h.
#pragma once

#include <cstdio>
#include <string>

#include "search/spec/spc_lines.h"
#include "search/spec/spec_sets.h"

struct KeySet;
struct RecList;

namespace search {

// ---- Why a file was refused ------------------------------------------------------

struct SpecFileError {
    SpecFault fault = SpecFault::kNone;
    std::string file;     // the file's name as the caller gave it
    int line = 0;         // 1-based line of the fault; 0: the file as a whole
    std::string section;  // the section's header, when the fault lies in one
    std::string reason;   // the fault in words

    // "job.spc line 12 [User Query Strings]: a line over 1023 characters".
    std::string Text() const;
};

// Why the last load (LoadUserSpecifications, LoadEngineGroups,
// UpdateEngineDefinitions) or save (SaveUserSpecifications) of the calling
// thread failed; fault kNone after one that worked. The readers below record
// the fault and its line as they meet it.
const SpecFileError& LastSpecFileError();

// Starts a load or save: the record is emptied.
void ClearSpecFileError();

// Records a fault unless one is recorded since the last clear (the first,
// innermost one says most). reason may be null for the fault's own words.
// Returns -1, the readers' failure result.
int SpecRefuse(SpecFault fault, int line, const char* reason = nullptr);

// Fills in the file and the section of the recorded fault where they are not
// known yet (a null argument changes nothing); records kNotKept when no fault
// is recorded at all.
void NoteSpecFileError(const char* file, const char* section);

// Writes the record under "ERROR": "<function> refused <Text()>".
void LogSpecFileError(const char* function);

// Writes text as one record under "ERROR" (header flags 15, body flags 2).
void SpecLogError(const char* text);

// ---- Sections ----------------------------------------------------------------------

// In the reading functions, line (may be null) counts the lines: on entry
// the number of the line the file stands behind, on return the number of the
// last line read. A section reader that fails records why (SpecRefuse).

// Finds the section's header where a section can begin (above). 1 found: the
// file stands behind the header line, *line its number; 0 not found (a body
// that runs to the end of the file is recorded as kNoEnd).
int SeekSpecSection(std::FILE* file, const char* header, int* line = nullptr);

// Reads one section: found where a section can begin, then read by
// reader(&line) (one of the readers below), which gives 0 or fails having
// recorded why. false once the reason is recorded, with the section named.
template <typename Reader>
bool ReadSpecSection(std::FILE* file, const char* header, Reader reader) {
    int line = 0;
    bool ok = SeekSpecSection(file, header, &line) == 1;
    if (!ok)
        SpecRefuse(SpecFault::kSectionMissing, 0);
    else
        ok = reader(&line) == 0;
    if (!ok) NoteSpecFileError(nullptr, header);
    return ok;
}

// List body into list (entries appended behind the last). The query list
// has no value area, so a '|' is part of its entry. 0 or -1.
int ReadListSection(std::FILE* file, RecList* list, int* line = nullptr);
// Header, list body and the empty line. 0, or -1 (null argument, an entry
// the line form cannot hold or a failed write).
int WriteListSection(std::FILE* file, const char* header, RecList* list);

// Key/value body into set: keys added or found, values cut to the value
// area - 1. 0 or -1.
int ReadKeyValueSection(std::FILE* file, SpecValueSet* set, int* line = nullptr);
// -1 also for a key holding '|' (it would not read back), except in
// "[Query Strings]", which is never read.
int WriteKeyValueSection(std::FILE* file, const char* header, SpecValueSet* set);

// Group body: group names into names, placed in tree as nodes; members into
// members (found when present), placed under their group as leaves, both at
// their case-blind alphabetical place. 0, 1 a failed set insert, -1 a
// damaged body (a group name holding '/', a member holding '|' when members
// carry values) or a failed tree insert.
int ReadGroupSection(std::FILE* file, RecList* tree, KeySet* names, KeySet* members,
                     int* line = nullptr);
int WriteGroupSection(std::FILE* file, const char* header, RecList* tree, KeySet* names,
                      KeySet* members);

}  // namespace search
