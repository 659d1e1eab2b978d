// Services of the interface system that the runtime's engines call. They are
// defined by the interface layer (interface/); a program that links a caller
// links that layer too.
#pragma once

#include <cstdint>

struct KeySet;
struct RecList;

// List sources over storage lists (interface/lists/list_sources.h).
std::uint32_t LsrcCreateRecordList(RecList* list, const char* label, int label_length,
                                   std::uint32_t record);
int LsrcCopyToArray(RecList* records, std::int32_t first, std::int32_t second);
int RecordListFillFromArray(RecList** list_place, KeySet* set, std::int32_t first,
                            std::int32_t second);
