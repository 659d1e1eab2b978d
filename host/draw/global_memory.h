// Global memory blocks: movable memory handed between the program and the
// clipboard. A block handle is a drawing-object handle of its own kind, so a
// freed or foreign handle fails (null, ERROR_INVALID_HANDLE) instead of
// reaching memory.
#pragma once

#include "host/draw/gdi_types.h"

#include <cstddef>

using HGLOBAL = std::uint32_t;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block of `bytes` (zeroed always). 0 with ERROR_NOT_ENOUGH_MEMORY.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
// Its memory, valid until GlobalFree; null for a bad handle.
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
// Returns 0 when freed, the handle when it was not a block.
HGLOBAL GlobalFree(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
