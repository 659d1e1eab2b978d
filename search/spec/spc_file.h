// The specification file (".spc") and the section forms it shares with the
// engine group file ("engine.gdb"). A text file of lines ended by LF (CR LF
// read the same); 17 sections, always written in this order, each a header
// line, a body and one empty line:
//
//   section                                   body       set (user_spec.h)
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
//              value; the key alone in a set without value area; keys
//              beginning with '*' left out), then "END"
//   group      per group: "name=", one member a line, "END"; then "END"
//
// Reading: a section is found by its header anywhere in a line, so sections
// may stand in any order. A body ends at a line "END". An
// empty line inside a body, a line over 1023 characters, a NUL byte, or the
// end of the file before "END" make the section unreadable (-1).
#pragma once

#include <cstdio>
#include <string>

struct KeySet;
struct RecList;

namespace search {

// Reads one line without its "\n" and the CRs before it (a last line may
// lack its "\n").
// 1 read, 0 end of file, -1 a line over 1023 characters or holding a NUL.
int SpecReadLine(std::FILE* file, std::string* line);

// Writes text and "\n". false for a text over 1023 characters, one holding
// a line feed or a NUL, or ending in a CR (it would not read back as the same
// line), and for a failed write.
bool SpecWriteLine(std::FILE* file, const std::string& text);

// True for a line that ends a body: "END", blanks after it allowed. An entry
// that merely begins with "END" is an entry.
bool IsSpecEndLine(const std::string& line);

// Finds the section's header line: a line that is the header (blanks
// around it allowed), else the first line containing it. 1 found (the file
// then stands behind that line), 0 not found.
int SeekSpecSection(std::FILE* file, const char* header);

// List body into list (entries appended behind the last). The query list
// has no value area, so a '|' is part of its entry. 0 or -1.
int ReadListSection(std::FILE* file, RecList* list);
// Header, list body and the empty line. 0, or -1 (null argument, an entry
// over 1023 characters or a failed write).
int WriteListSection(std::FILE* file, const char* header, RecList* list);

// Key/value body into set: keys added or found, values cut to the value
// area - 1. 0 or -1.
int ReadKeyValueSection(std::FILE* file, KeySet* set);
// -1 also for a key holding '|' in a set with a value area (it would not
// read back), except in "[Query Strings]", which is never read.
int WriteKeyValueSection(std::FILE* file, const char* header, KeySet* set);

// Group body: group names into names, placed in tree as nodes; members into
// members (found when present), placed under their group as leaves, both at
// their case-blind alphabetical place. 0, 1 a failed set insert, -1 a
// damaged body (a group name holding '/', a member holding '|' when members
// carry values) or a failed tree insert.
int ReadGroupSection(std::FILE* file, RecList* tree, KeySet* names, KeySet* members);
int WriteGroupSection(std::FILE* file, const char* header, RecList* tree, KeySet* names,
                      KeySet* members);

}  // namespace search
