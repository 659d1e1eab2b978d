// Printing. A printer here is a folder: the one PELINAR_PRINT_DIR names
// (no printer when it is unset or empty). A printer context is a memory
// context on a white page of 816 x 1056 pixels (8.5 x 11 inches at 96 per
// inch); everything drawn on it between StartPage and EndPage becomes the
// next "page-NNN.png" of the folder (numbered from 001 in this process).
// The print dialogs are the host's dialogs (OK and Cancel), answered by
// script headless.
#pragma once

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"
#include "host/draw/global_memory.h"

inline constexpr DWORD PD_PRINTSETUP = 0x00000040;
inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_RETURNDEFAULT = 0x00000400;

struct PRINTDLG {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    HDC hDC;  // out, with PD_RETURNDC
    DWORD Flags;
    WORD nFromPage;
    WORD nToPage;
    WORD nMinPage;
    WORD nMaxPage;
    WORD nCopies;
};

struct DOCINFO {
    int cbSize;
    const char* lpszDocName;
    const char* lpszOutput;
    const char* lpszDatatype;
    DWORD fwType;
};

using ABORTPROC = BOOL (*)(HDC hdc, int error);

// PD_RETURNDEFAULT: the printer without a dialog; otherwise the print (or,
// with PD_PRINTSETUP, print-setup) dialog. TRUE with hDC set (PD_RETURNDC)
// when there is a printer and the dialog was confirmed.
BOOL PrintDlg(PRINTDLG* pd);
inline BOOL PrintDlgA(PRINTDLG* pd) {
    return PrintDlg(pd);
}

// Called at each EndPage; FALSE from it ends the document unprinted.
int SetAbortProc(HDC hdc, ABORTPROC proc);
// A job number above 0, or 0 for a context that is not a printer's or one
// with a document open.
int StartDoc(HDC hdc, const DOCINFO* info);
inline int StartDocA(HDC hdc, const DOCINFO* info) {
    return StartDoc(hdc, info);
}
// Above 0 on success; 0 without an open document (StartPage, EndPage,
// EndDoc) or an open page (EndPage), or when the page cannot be written.
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int EndDoc(HDC hdc);

namespace host {

// The page's size in pixels of a printer context; false for other contexts.
bool PrinterPageSize(HDC hdc, int* width, int* height);
// Deletes a printer context with its page (any other context: DeleteDC).
BOOL DeletePrinterContext(HDC hdc);

}  // namespace host
