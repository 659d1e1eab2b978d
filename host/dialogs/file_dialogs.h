// The open and save file dialogs: a simple file chooser built on the host's
// dialogs (dialogs.h): the folder's entries that match the chosen filter as
// a list of texts, an entry field holding the file name, OK and Cancel.
// Headless, it is answered by the dialogs' script like any other dialog.
//
// On OK the field's name (joined to the initial directory when it is not a
// full path, and given the default extension when it has none) is copied
// into lpstrFile; a name that does not fit in nMaxFile fails the dialog.
#pragma once

#include "host/base/win_types.h"

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter;  // pairs of texts, each ended by a NUL; a NUL ends them
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; 0 takes the first pair
    char* lpstrFile;     // in: the initial name; out: the chosen path
    DWORD nMaxFile;
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;  // null: the current directory
    const char* lpstrTitle;       // null: "Open" or "Save As"
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    const char* lpTemplateName;
};

// TRUE when a name was chosen; FALSE when the dialog was cancelled or the
// name does not fit.
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
inline BOOL GetOpenFileNameA(OPENFILENAME* ofn) {
    return GetOpenFileName(ofn);
}
inline BOOL GetSaveFileNameA(OPENFILENAME* ofn) {
    return GetSaveFileName(ofn);
}
