// The calls that the runtime's start-up and shut-down make into the
// application sessions and the segment store. They are defined there; until
// those land, the start-up's tests give doubles for them.
#pragma once

#include <cstdint>

struct IfsStream;
struct SessionRecord;

// ---- Application sessions ----

// The session table's fixed main record (level 0, no parent).
SessionRecord* SessMainRecord();
// Allocates and initialises the record's RuntimeContext and buffers: a
// definition directory of `directory_bytes`, `value_cells` value cells and an
// action-string area of `action_bytes`; 0 made, 1 out of memory.
std::uint32_t RtCreateContext(SessionRecord* record, std::uint32_t directory_bytes,
                              std::uint32_t value_cells, std::uint32_t action_bytes);
// Makes the record's session current: its Runtime becomes Rt().
void SessActivate(SessionRecord* record);
// The current session's record.
SessionRecord* SessCurrentRecord();
// Prepares the main record for start-up: level, application name and parent
// cleared; the interface description stream kept (null: none); a 640 x 480
// screen object at 0, 0, visible and enabled; the session table's current
// record the main one and its count 1.
void SessPrepareMain(SessionRecord* main, IfsStream* interface_stream);
// The records of the session table below its count, other than the main one.
int SessTableCount();
SessionRecord* SessTableRecord(int index);
// Frees the current session's context.
void SessFreeContext();
// Types the text into the current session as key events, then the end event.
void SessFeedKeys(const char* text, int n);

// ---- Segment store ----

// Code -1 loads the main definition segment from file unit 1 and leaves its
// entry procedure in Rt().start_symbol; -2 saves the value area into unit 1.
// Failures in the error word.
void SegStoreOp(int code);
