// The application's side of the status library ("VtApi.dll"): bound at run
// time by name, all four operations or none, and called through selectors.
// The worker saves texts and passes their record numbers in its notices; the
// application reads the texts back by those numbers.
#pragma once

#include "host/base/win_types.h"
#include "host/files/modules.h"

// Loads the status library when it is not loaded yet and binds GetStatus,
// GetResult, SaveStatus and SaveResult. When any of the four is missing none
// stays bound and the library is freed again. Returns the library handle, 0
// when it is not loaded.
HMODULE LoadStatusLibrary();

// Frees the library and clears the four bindings. Harmless when not loaded.
void UnloadStatusLibrary();

// True when all four operations are bound.
bool StatusFunctionsBound();

// Selector 1: GetStatus(number, buffer); 2: GetResult(number, buffer). The
// buffer must hold kStatusTextBytes (1024) bytes. Returns the text's length,
// -1 for an unknown record, and 0 when unbound or for another selector.
LONG CallStatusGet(LONG number, char* buffer, LONG selector);

// Selector 1: SaveStatus(text); 2: SaveResult(text). Returns the record
// number, or -1 when unbound or for another selector.
LONG CallStatusSave(const char* text, LONG selector);
