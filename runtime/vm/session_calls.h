// The calls the interpreter makes into application sessions and segment
// slots, with those parts' names and signatures; the session layer defines
// them.
#pragma once

#include <cstdint>

// Opens a child session of the application `name` and, without a command
// screen, runs its start event; the calling session is current again after.
void SessStart(const char* name, int no_command_screen);
// Delivers a key text to a session (0 the current one, -1 its parent, else a
// session handle).
void SessSendKeys(std::int32_t session, const char* text, int length);
// The value area, code buffer and symbol table sizes in 4096-byte units of
// the sessions opened from now on; a size below 1 keeps its setting.
void SessSetSizes(int values, int code, int symbols);

// The symbol a (handle, index) pair names and the slot whose symbol table
// holds it: handle 0, `index` of the current level; otherwise the index
// stored at byte index + 13 of the handle's object. false when none.
bool SegSymbolRecord(std::uint32_t handle, std::uint32_t index, int* slot, std::uint32_t* symbol);
// Word w of symbol `symbol` in the symbol table of segment slot `slot`; 0
// with error 529 when it lies outside.
std::int32_t SegSymbolWord(int slot, std::uint32_t symbol, int w);
// The 16-bit field at the handle's entry data in the list of `selector`, as a
// handle of the same slot.
std::uint32_t SegEntryLink(std::uint32_t handle, int selector);
