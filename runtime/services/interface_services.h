// Services of the interface system that the runtime's engines call. They are
// defined by the interface library (interface/); a program that links an
// engine calling them links that library too.
#pragma once

// The named text of a keyed text file as plain text (interface/html).
int HtmlGetPlainText(const char* file, const char* name, char* output, int size);

#include <cstdint>

struct KeySet;
struct RecList;

// List sources over storage lists (interface/lists/list_sources.h).
int LsrcCopyToArray(RecList* records, std::int32_t first, std::int32_t second);
int RecordListFillFromArray(RecList** list_place, KeySet* set, std::int32_t first,
                            std::int32_t second);
