/*
 * Prints by letting the caller draw on a white bitmap in memory and saving it, page by page, as
 * PNG files in the folder that PELINAR_PRINT_DIR names. PrintDlg creates the context and enters
 * its state in a map, where the other calls look it up. Two flags enforce the order StartDoc, then
 * StartPage and EndPage for each page, then EndDoc; a call out of order returns 0. One mutex
 * guards the map and both counters.
 */
#include "host/dialogs/printing.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "host/dialogs/dialogs.h"
#include "host/dialogs/message_box.h"
#include "host/display/device_context.h"
#include "host/display/png_image.h"
#include "host/draw/gdi_objects.h"
#include "host/files/environment.h"

namespace {

constexpr int kPageWidth = 816;
constexpr int kPageHeight = 1056;

struct Printer {
    std::string folder;
    HBITMAP page = 0;
    // The bitmap the context held at first, needed again when the page is deleted.
    HGDIOBJ old_bitmap = 0;
    ABORTPROC abort = nullptr;
    bool document = false;
    bool page_open = false;
};

std::mutex g_lock;
std::map<HDC, Printer> g_printers;
int g_pages = 0;
int g_jobs = 0;

Printer* Find(HDC hdc) {
    // The caller holds g_lock and uses the pointer only while holding it, since
    // DeletePrinterContext may erase the entry.
    const auto it = g_printers.find(hdc);
    return it == g_printers.end() ? nullptr : &it->second;
}

void ClearPage(HDC hdc) {
    const RECT all{0, 0, kPageWidth, kPageHeight};
    FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

INT_PTR PrintDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && ((wParam & 0xFFFF) == IDOK || (wParam & 0xFFFF) == IDCANCEL)) {
        EndDialog(dialog, static_cast<INT_PTR>(wParam & 0xFFFF));
        return TRUE;
    }
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// The print or print-setup dialog: true when confirmed.
bool Confirmed(const std::string& folder, HWND owner, bool setup) {
    using K = host::DialogControl::Kind;
    host::DialogTemplate t;
    t.caption = setup ? "Print Setup" : "Print";
    t.style = DS_MODALFRAME;
    t.cx = 200;
    t.cy = 50;
    t.controls = {{K::kStatic, 100, 6, 6, 188, 20, "Printer: " + folder, 0},
                  {K::kButton, IDOK, 6, 30, 60, 14, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP},
                  {K::kButton, IDCANCEL, 134, 30, 60, 14, "Cancel", WS_TABSTOP}};
    // The -1 of a dialog that could not be made counts as not confirmed.
    return DialogBoxIndirectParam(0, &t, owner, PrintDialogProc, 0) == IDOK;
}

}  // namespace

BOOL PrintDlg(PRINTDLG* pd) {
    if (pd == nullptr) return FALSE;
    const std::optional<std::string> folder = host::EnvironmentValue("PELINAR_PRINT_DIR");
    if (!folder || folder->empty()) return FALSE;
    if ((pd->Flags & PD_RETURNDEFAULT) == 0 &&
        !Confirmed(*folder, pd->hwndOwner, (pd->Flags & PD_PRINTSETUP) != 0))
        return FALSE;
    if ((pd->Flags & PD_RETURNDC) == 0) return TRUE;
    const HDC hdc = CreateCompatibleDC(0);
    const HBITMAP page = hdc != 0 ? CreateBitmap(kPageWidth, kPageHeight, 1, 32, nullptr) : 0;
    if (page == 0) {
        if (hdc != 0) DeleteDC(hdc);
        return FALSE;
    }
    Printer p;
    p.folder = *folder;
    p.page = page;
    p.old_bitmap = SelectObject(hdc, page);
    ClearPage(hdc);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_printers[hdc] = p;
    }
    // The context is now the caller's to end with DeletePrinterContext; DeleteDC alone would leave
    // the page bitmap and the map entry behind.
    pd->hDC = hdc;
    return TRUE;
}

int SetAbortProc(HDC hdc, ABORTPROC proc) {
    std::lock_guard<std::mutex> hold(g_lock);
    Printer* p = Find(hdc);
    if (p == nullptr) return 0;
    p->abort = proc;
    return 1;
}

int StartDoc(HDC hdc, const DOCINFO* /*info*/) {
    std::lock_guard<std::mutex> hold(g_lock);
    Printer* p = Find(hdc);
    if (p == nullptr || p->document) return 0;
    p->document = true;
    return ++g_jobs;
}

int StartPage(HDC hdc) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Printer* p = Find(hdc);
        if (p == nullptr || !p->document) return 0;
        p->page_open = true;
    }
    // The pages of a context share one bitmap, so the previous drawing has to be wiped first.
    ClearPage(hdc);
    return 1;
}

int EndPage(HDC hdc) {
    ABORTPROC abort = nullptr;
    HBITMAP page = 0;
    std::string path;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Printer* p = Find(hdc);
        if (p == nullptr || !p->page_open) return 0;
        p->page_open = false;
        abort = p->abort;
        page = p->page;
        char name[32];
        // Numbers run across all printers of the process and are taken before the abort call and
        // the save, so a page that fails at either leaves a gap. The seventh is "/page-007.png".
        std::snprintf(name, sizeof name, "/page-%03d.png", ++g_pages);
        path = p->folder + name;
    }
    // Called without the lock, so that the procedure may use functions here that take g_lock
    // themselves.
    if (abort != nullptr && !abort(hdc, 0)) {
        std::lock_guard<std::mutex> hold(g_lock);
        // Looked up again because the entry may have gone while the lock was free. With the
        // document closed, StartPage returns 0 until a new StartDoc.
        if (Printer* p = Find(hdc)) p->document = false;
        return 0;
    }
    return host::SaveBitmapPng(page, path) == host::PngError::kNone ? 1 : 0;
}

int EndDoc(HDC hdc) {
    std::lock_guard<std::mutex> hold(g_lock);
    Printer* p = Find(hdc);
    if (p == nullptr || !p->document) return 0;
    p->document = false;
    // A page still open is dropped without being saved.
    p->page_open = false;
    return 1;
}

namespace host {

bool PrinterPageSize(HDC hdc, int* width, int* height) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (Find(hdc) == nullptr) return false;
    *width = kPageWidth;
    *height = kPageHeight;
    return true;
}

BOOL DeletePrinterContext(HDC hdc) {
    Printer p;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Printer* found = Find(hdc);
        if (found == nullptr) return DeleteDC(hdc);
        p = *found;
        g_printers.erase(hdc);
    }
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(hdc, p.old_bitmap);
    DeleteObject(p.page);
    return DeleteDC(hdc);
}

}  // namespace host
