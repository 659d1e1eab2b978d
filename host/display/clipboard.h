// The clipboard: one per process, holding a global memory block per
// format. Open it (one opener at a time), empty it, put blocks (which then
// belong to the clipboard) or read them (which stay the clipboard's), and
// close it.
#pragma once

#include "host/draw/global_memory.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;

// FALSE (ERROR_ACCESS_DENIED) while another thread has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Requires the clipboard open by this thread (else ERROR_CLIPBOARD_NOT_OPEN).
BOOL EmptyClipboard();
// Requires the clipboard open; returns the block, 0 on failure.
HGLOBAL SetClipboardData(UINT format, HGLOBAL block);
HGLOBAL GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
