// The status library ("VtApi.dll"): texts that the worker saves and the
// application reads back by record number, from two processes at once.
// Status texts and result texts are numbered separately from 1. The files
// live in $PELINAR_STATUS_DIR, else the current directory, which the worker
// and the application share. Each text keeps at most 1023 bytes (longer ones
// are cut); a reader's buffer must hold kStatusTextBytes.
#pragma once

#include "host/base/win_types.h"

inline constexpr const char* kStatusLibraryName = "VtApi.dll";
inline constexpr LONG kStatusTextBytes = 1024;  // a text and its NUL

// Saves `text` (NUL-terminated) and returns its record number (1, 2, ...),
// or -1 when the text is null or the file cannot be written.
[[nodiscard]] LONG SaveStatus(const char* text);
[[nodiscard]] LONG SaveResult(const char* text);

// Copies the text saved under `number` into `buffer` (kStatusTextBytes bytes,
// always NUL-terminated) and returns its length; -1 when there is no such
// record, the record is damaged or `buffer` is null (then nothing is written).
[[nodiscard]] LONG GetStatus(LONG number, char* buffer);
[[nodiscard]] LONG GetResult(LONG number, char* buffer);

// The signatures under which the four are bound at run time.
using SaveTextProc = LONG (*)(const char*);
using GetTextProc = LONG (*)(LONG, char*);
