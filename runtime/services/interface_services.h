// Services of the interface system that the runtime calls (its engines and
// its start-up). They are defined by the interface layer (interface/); a
// program that links a caller links that layer too, and until a service is
// built there the program supplies it itself (the tests give doubles).
#pragma once

#include <cstdint>

struct KeySet;
struct RecList;
struct SessionRecord;

// The named text of a keyed text file as plain text (interface/html).
int HtmlGetPlainText(const char* file, const char* name, char* output, int size);

// List sources over storage lists (interface/lists/list_sources.h).
std::uint32_t LsrcCreateRecordList(RecList* list, const char* label, int label_length,
                                   std::uint32_t record);
int LsrcCopyToArray(RecList* records, std::int32_t first, std::int32_t second);
int RecordListFillFromArray(RecList** list_place, KeySet* set, std::int32_t first,
                            std::int32_t second);

// Stores EngIst in its engine slot.
void InstallEngIst();
// Registers the HTML view as control type 12 and its pane installer as pane
// kind 8.
void HtmlViewRegister();
// Links the object as its parent's last child, or (parent null) as a top
// object.
void ScrAttachObject(SessionRecord* object, SessionRecord* parent);
// Moves the focus to the object.
void ScrSetFocusObject(SessionRecord* object);
