// The application's private registry key and the settings under it. The
// key of an application is
//
//   "Software\" company "\" applet "\" subkey
//
// company: at most 128 characters, "Quenvale" until RegSetCompany changes it
// applet:  the running application's name from the installed provider;
//          "UnknownApplet" when it is empty or begins with a blank
//
// Values are strings (REG_SZ, the NUL counted in the size) and 32-bit words
// (REG_DWORD, little-endian). Keys are held either as handles or in a table
// of 200 slots (0..199, slot 0 never handed out) for the language runtime.
// Every failure is quiet: a result of 0 and, for reads, a size of 0 and an
// empty buffer.
#pragma once

#include <cstddef>

#include "host/base/win_types.h"
#include "host/files/registry_store.h"

inline constexpr std::size_t kRegCompanyMax = 128;
inline constexpr int kRegSlotCount = 200;

// Fills buffer (size bytes) with the applet part of the path, NUL-terminated.
using RegAppletNameProvider = void (*)(char* buffer, std::size_t size);

// Installs the provider of the applet name (the main program gives the
// running application's name, the worker "trawlix"); null removes it, and
// the applet part becomes "UnknownApplet".
void RegSetAppletNameProvider(RegAppletNameProvider provider);

// Sets the company part: 1, or 0 (nothing changed) for a null or empty name
// or one longer than 128 characters.
int RegSetCompany(const char* name);

// Writes the path of subkey into target (size bytes, NUL-terminated).
// Returns 1, or 0 with target empty when it does not fit or an argument is
// null.
int RegMakePath(char* target, std::size_t size, const char* subkey);

// Creates or opens path under root number 1 (classes root), 3 (local
// machine), 4 (users) or any other (current user), with all access. Returns
// the key, or 0 when the store refuses.
HKEY RegKeyCreate(int root, const char* path);

// Opens (creating when missing) path under the current user into a free
// slot: while fewer than 199 slots were ever handed out the next new one,
// then the first free from 1. Returns the slot, or 0 when none is free or
// the key cannot be created (no slot is taken then).
int RegOpenSlot(const char* path);

// Closes the slot's key and frees the slot; nothing for a slot out of range
// or holding no key.
void RegCloseSlot(int slot);

// Reads value name of key whatever its type into buffer (*size bytes in,
// bytes read out). 1 on success; a string value always ends with a NUL inside
// the buffer (one that needs room for it counts as too small). 0 with *size =
// the size needed when the buffer is too small; 0 with *size = 0 for any
// other failure. On failure buffer[0] becomes NUL.
int RegKeyReadValue(HKEY key, const char* name, void* buffer, DWORD* size);

// RegKeyReadValue on the slot's key; 0 (and *size 0) when the slot holds no
// key.
int RegSlotReadValue(int slot, const char* name, void* buffer, DWORD* size);

// Reads value name of the application's subkey through a slot that it
// closes again. 1 on success, the text ending in a NUL inside the buffer
// whatever the value's type; on any failure 0 and buffer[0] NUL (a value
// with no room for its NUL is too small: *size is the size needed).
int RegGetAppString(const char* subkey, const char* name, char* buffer, DWORD* size);

// Writes text as a REG_SZ value (NUL counted). 1, or 0 when the slot holds
// no key or the write fails.
int RegSlotSetString(int slot, const char* name, const char* text);

// Writes text under the application's subkey through a slot that it closes
// again. 1, or 0 when no slot was free or the write failed.
int RegSetAppString(const char* subkey, const char* name, const char* text);

// Reads a 32-bit value into *target. 1 on success.
int RegKeyGetDword(HKEY key, const char* name, DWORD* target);
// Writes a REG_DWORD value. 1 on success.
int RegKeySetDword(HKEY key, const char* name, DWORD value);
// Writes a REG_SZ value with its NUL counted. 1 on success.
int RegKeySetString(HKEY key, const char* name, const char* text);
// Closes a key handle; returns the store's result.
LONG RegKeyClose(HKEY key);
