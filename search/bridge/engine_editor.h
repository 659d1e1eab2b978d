// The engine editor: one engine definition file at a time, loaded into an
// unnamed store of its own, and one EngineRecord at a time in an edit copy
// that the application reads and writes field by field. Process-wide; the
// application's thread only.
//
// Fields, named without regard to case:
//
//   NAME         FIELD OF THE EDIT COPY         KIND
//   action       Action                         text (1023 characters)
//   add_text     AdditionalTextList             list
//   add_url      AdditionalUrlList              list
//   bool_and ..  the and, near, not, or, par,   text (9)
//   bool_wild    quote and wild symbols
//   category     Category                       list
//   description  Description                    list
//   engine       the file's engine names        list, read only
//   filter_text  SiteTextFilters                list
//   filter_url   SiteUrlFilters                 list
//   method       MethodType                     integer
//   password     Password                       text (16)
//   url          WebPage                        text (99)
//   username     UserName                       text (14)
//
// A longer text is cut to its field. Records are numbered from 1 like the
// engine names. Until a file is loaded every operation does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/spec/engine_defs.h"

struct RecList;

namespace search {

enum EngineFieldKind : int { kEngineFieldText, kEngineFieldInteger, kEngineFieldList };

inline constexpr int kEngineFieldNames = 19;
// The field names, sorted.
extern const char* const kEngineFieldNameTable[kEngineFieldNames];

// Frees the sets of a file loaded before, then reads the plain engine file
// at path into a fresh store. 0; -1 (nothing loaded) when the file cannot be
// read or is damaged.
int LoadEngineFile(const char* path);
// Writes every record back to the loaded file's path (with "engine.lst" and
// "engine.htm" in the working directory), by replacement: a failed save
// leaves the file as it was. 0, or -1.
int SaveEngineFile();
// Closes the name set, the table and the store.
void FreeEngineEditSets();
bool EngineEditorLoaded();

// A field of the edit copy: its kind, or -1 for an unknown name or nothing
// loaded. A text field goes to *text, "method" to *integer, a list field
// (and "engine") to *entries; a null target is skipped.
int GetEngineField(const char* name, std::string* text, std::int32_t* integer,
                   std::vector<std::string>* entries);
// Sets a field of the edit copy from text, integer or entries (a list field
// gets a new list holding them). Its kind, or -1 for an unknown name,
// "engine", a null source or nothing loaded.
int SetEngineField(const char* name, const char* text, std::int32_t integer,
                   const std::vector<std::string>* entries);

// The record list of a list field of the edit copy, open in the editor's
// store (a new empty one when the field has none), for callers that copy
// lists in place; nullptr for another field, "engine" or nothing loaded.
// EngineEditCloseList(name, list) closes it and puts it into the field.
RecList* EngineEditOpenList(const char* name);
int EngineEditCloseList(const char* name, RecList* list);
// The engine-name set's member list (the names in number order, owned by the
// editor), or nullptr.
RecList* EngineEditNameList();

// Record n into the edit copy, when it exists.
void EngineEditCopyOut(std::int32_t n);
// The edit copy into record n (n from 1), the record made when needed.
void EngineEditCopyBack(std::int32_t n);
// The edit copy as it stands.
const EngineRecord& EngineEditCopy();

// The record of a non-empty name (added when new, from an empty record):
// its name written into it, six new empty lists, copied back. Its number, or
// -1.
std::int32_t SelectEngineByName(const char* name);

}  // namespace search
