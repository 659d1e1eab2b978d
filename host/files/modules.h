// Run-time modules: LoadLibrary/GetProcAddress/FreeLibrary over a table of
// modules built into the program, looked up by name ("VtApi.dll",
// "wsock32.dll", ...). Names compare without ASCII case; a directory part is
// ignored and a name without an extension gets ".dll". A test can hide a
// module or one of its functions so that load failures happen for real.
#pragma once

#include <initializer_list>

#include "host/base/win_types.h"

using FARPROC = void (*)();

struct BuiltinFunction {
    const char* name;  // exported name, e.g. "SaveStatus"
    FARPROC proc;      // cast from the function's real type; callers cast back
};

// Adds module `name` with `functions` to the table, replacing any module of
// that name (a module the program is already using keeps its handle).
// Thread-safe; call at start-up or from a test.
void RegisterBuiltinModule(const char* name, std::initializer_list<BuiltinFunction> functions);
// Takes module `name` out of the table: it no longer loads, and a handle
// still held finds none of its functions.
void UnregisterBuiltinModule(const char* name);

// Test switches: hide a module (LoadLibrary then fails with
// ERROR_MOD_NOT_FOUND) or one function of it (GetProcAddress then fails with
// ERROR_PROC_NOT_FOUND). RestoreBuiltinModules() undoes every hiding.
void RemoveBuiltinModule(const char* name);
void RemoveBuiltinFunction(const char* module, const char* function);
void RestoreBuiltinModules();

// Loads module `name` (counting loads): its handle, or 0 with
// ERROR_MOD_NOT_FOUND. The same module gives the same handle until freed.
[[nodiscard]] HMODULE LoadLibrary(const char* name);

// The function `name` of loaded module `module`, or null (ERROR_PROC_NOT_FOUND,
// or ERROR_INVALID_HANDLE for a handle that is not loaded).
[[nodiscard]] FARPROC GetProcAddress(HMODULE module, const char* name);

// Drops one load of `module`; the handle becomes invalid at the last one.
// FALSE (ERROR_INVALID_HANDLE) for a handle that is not loaded.
[[nodiscard]] BOOL FreeLibrary(HMODULE module);

[[nodiscard]] inline HMODULE LoadLibraryA(const char* name) {
    return LoadLibrary(name);
}
