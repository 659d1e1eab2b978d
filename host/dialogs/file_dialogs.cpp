/*
 * Asks for a file name in a modal dialog that lists matching entries of one folder, and writes the
 * resulting path and its offsets into the caller's OPENFILENAME. Both entry points run the same
 * code and differ only in the default caption. The entries found become static texts, shown for
 * information; the answer is what stands in the entry field, which the dialog procedure hands back
 * through a Chooser on the caller's stack. That name is completed and checked for length before
 * the caller's buffer is changed.
 */
#include "host/dialogs/file_dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/dialogs/dialogs.h"
#include "host/dialogs/message_box.h"
#include "host/files/directories.h"

namespace {

constexpr int kNameField = 1152;
constexpr int kFirstEntry = 1200;
constexpr int kListedEntries = 12;

// The pattern of the filter pair that `index` (1-based) names.
std::string FilterPattern(const char* filter, DWORD index) {
    if (filter == nullptr || *filter == '\0') return "*";
    std::vector<std::string> texts;
    // An empty text ends the list, so the walk steps over each text and its NUL until it meets
    // one.
    for (const char* p = filter; *p != '\0'; p += std::strlen(p) + 1)
        texts.emplace_back(p);
    const std::size_t pairs = texts.size() / 2;
    if (pairs == 0) return "*";
    // With "Text", "*.txt;*.text", "All", "*.*", index 2 gives pair 1 and texts[3], "*.*"; index 0
    // or 3 falls back to pair 0, whose pattern is then cut to "*.txt".
    const std::size_t pair = index >= 1 && index <= pairs ? index - 1 : 0;
    std::string pattern = texts[pair * 2 + 1];
    // "*.txt;*.text": the first pattern of the list.
    pattern = pattern.substr(0, pattern.find(';'));
    return pattern.empty() ? "*" : pattern;
}

struct Chooser {
    OPENFILENAME* ofn;
    std::string chosen;
};

INT_PTR ChooserProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // lParam carries the Chooser only with WM_INITDIALOG, so the pointer is kept for the commands
    // that follow.
    static thread_local Chooser* chooser = nullptr;
    if (msg == WM_INITDIALOG) {
        chooser = reinterpret_cast<Chooser*>(lParam);
        SetDlgItemText(dialog, kNameField, chooser->ofn->lpstrFile);
        return TRUE;
    }
    if (msg != WM_COMMAND || chooser == nullptr) return FALSE;
    if ((wParam & 0xFFFF) == IDOK) {
        char name[4096];
        GetDlgItemText(dialog, kNameField, name, sizeof name);
        chooser->chosen = name;
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if ((wParam & 0xFFFF) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

BOOL Choose(OPENFILENAME* ofn, const char* default_title) {
    if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return FALSE;
    const std::string directory = ofn->lpstrInitialDir != nullptr && *ofn->lpstrInitialDir != '\0'
                                      ? ofn->lpstrInitialDir
                                      : ".";
    using K = host::DialogControl::Kind;
    host::DialogTemplate t;
    t.caption = ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : default_title;
    t.style = DS_MODALFRAME;
    t.cx = 200;
    t.cy = 40 + 10 * kListedEntries;
    std::vector<std::string> entries;
    host::FileSearch search;
    host::FoundFile f;
    const std::string pattern =
        directory + "/" + FilterPattern(ofn->lpstrFilter, ofn->nFilterIndex);
    for (bool more = search.First(pattern.c_str(), &f); more; more = search.Next(&f)) {
        if (f.name != "." && f.name != "..") entries.push_back(f.name);
    }
    // Sorting comes before the cut, so the entries kept are the first by name and not the first
    // found.
    std::sort(entries.begin(), entries.end());
    if (entries.size() > kListedEntries) entries.resize(kListedEntries);
    for (std::size_t i = 0; i < entries.size(); ++i)
        t.controls.push_back({K::kStatic, kFirstEntry + static_cast<int>(i), 6,
                              6 + 10 * static_cast<int>(i), 188, 9, entries[i], 0});
    const int y = 10 + 10 * kListedEntries;
    t.controls.push_back(
        {K::kEdit, kNameField, 6, y, 188, 12, "", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL});
    t.controls.push_back(
        {K::kButton, IDOK, 6, y + 16, 60, 14, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP});
    t.controls.push_back({K::kButton, IDCANCEL, 134, y + 16, 60, 14, "Cancel", WS_TABSTOP});

    Chooser chooser{ofn, {}};
    // Cancel, an empty name and the -1 of a dialog that could not be made all leave lpstrFile
    // untouched.
    if (DialogBoxIndirectParam(0, &t, ofn->hwndOwner, ChooserProc,
                               reinterpret_cast<LPARAM>(&chooser)) != IDOK ||
        chooser.chosen.empty())
        return FALSE;
    std::string path = chooser.chosen;
    const bool full = path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':');
    if (!full && directory != ".") path = directory + "\\" + path;
    // Still valid once the extension is added, since that only appends. Folder "docs", name "a"
    // and extension "txt" give "docs\a.txt", with nFileOffset 5 and nFileExtension 7.
    const std::size_t base = path.find_last_of("\\/");
    const std::string name = base == std::string::npos ? path : path.substr(base + 1);
    if (name.find('.') == std::string::npos && ofn->lpstrDefExt != nullptr &&
        *ofn->lpstrDefExt != '\0')
        path += std::string(".") + ofn->lpstrDefExt;
    // The NUL counts too: the ten characters of "docs\a.txt" need an nMaxFile of at least 11.
    if (path.size() + 1 > ofn->nMaxFile) return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    ofn->nFileOffset = static_cast<WORD>(base == std::string::npos ? 0 : base + 1);
    const std::size_t dot = path.rfind('.');
    // A dot before the file name belongs to a folder and gives 0, as for a name without an
    // extension.
    ofn->nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot >= ofn->nFileOffset ? dot + 1 : 0);
    return TRUE;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) {
    return Choose(ofn, "Open");
}

BOOL GetSaveFileName(OPENFILENAME* ofn) {
    return Choose(ofn, "Save As");
}
