/*
 * Carries out system requests for the runtime: commands and programs, file searches and dialogs,
 * printing, the clipboard, memory and disk figures, and trace output. Dialog settings and the open
 * page or document are kept for each thread, while the current printer, the trace flags and the
 * running file search are single values shared by all callers. Printing needs an order: obtain a
 * context, start a page, draw, end the page, end the document, delete the context. Canvas drawing
 * is switched to the printer while such a page is open and switched back when it ends.
 */
#include "platform/system/system_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/support/file_helpers.h"
#include "host/base/ascii.h"
#include "host/dialogs/file_dialogs.h"
#include "host/dialogs/printing.h"
#include "host/display/clipboard.h"
#include "host/display/focus.h"
#include "host/display/text.h"
#include "host/display/window_geometry.h"
#include "host/display/windows.h"
#include "host/files/command_line.h"
#include "host/files/debug_output.h"
#include "host/files/directories.h"
#include "host/files/files.h"
#include "host/files/path_map.h"
#include "host/files/system_figures.h"
#include "host/ipc/processes.h"
#include "host/kernel/clock.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "platform/canvas/canvas.h"

// Kept open after a successful SysSingleInstance, since the mutex name exists only as long as some
// handle to it is open.
HANDLE SysInstanceMutex = 0;

namespace {

// Counts the closing NUL, so a path holds at most 259 characters.
constexpr std::size_t kPathBytes = 260;
constexpr std::size_t kMutexNameMax = 255;
constexpr WORD kShowNormal = 1;
constexpr std::uintptr_t kTraceData = 100;
constexpr std::size_t kTracefBytes = 1024;

// The clipboard formats by the language's index.
constexpr UINT kClipboardFormats[20] = {
    1,     // CF_TEXT
    7,     // CF_OEMTEXT
    2,     // CF_BITMAP
    8,     // CF_DIB
    5,     // CF_DIF
    0x82,  // CF_DSPBITMAP
    0x8E,  // CF_DSPENHMETAFILE
    0x83,  // CF_DSPMETAFILEPICT
    0x81,  // CF_DSPTEXT
    14,    // CF_ENHMETAFILE
    15,    // CF_HDROP
    16,    // CF_LOCALE
    3,     // CF_METAFILEPICT
    9,     // CF_PALETTE
    10,    // CF_PENDATA
    11,    // CF_RIFF
    4,     // CF_SYLK
    12,    // CF_WAVE
    6,     // CF_TIFF
    13,    // CF_UNICODETEXT
};

// ---- Shell commands ---------------------------------------------------------

enum class Builtin { kNone, kCd, kCopy, kDel, kDir, kMd, kRd, kType };

// A text that ends in a blank matches only with that blank, so "copy" alone is no built-in and
// goes to WinExec. A text without one needs the check of the next character in BuiltinOf.
struct ShellPrefix {
    const char* text;
    Builtin builtin;
};
constexpr ShellPrefix kShellPrefixes[] = {
    {"cd", Builtin::kCd},      {"copy ", Builtin::kCopy}, {"del ", Builtin::kDel},
    {"dir", Builtin::kDir},    {"md ", Builtin::kMd},     {"rd ", Builtin::kRd},
    {"type ", Builtin::kType},
};

// The built-in command a line begins with. "cd" and "dir" must end there
// or be followed by a blank, '.', '\' or '/' ("cd..", "dir\x"): "cdplayer"
// or "dirsync" is a program.
Builtin BuiltinOf(const std::string& line, std::string* rest) {
    for (const ShellPrefix& p : kShellPrefixes) {
        const std::size_t n = std::strlen(p.text);
        // Case does not matter: "CD .." matches "cd" and leaves " .." as the rest. When nothing
        // matches, rest is not changed.
        if (!ascii::StartsWithNoCase(line, p.text)) continue;
        const char next = line.size() > n ? line[n] : '\0';
        if (p.text[n - 1] != ' ' && std::strchr(" \t.\\/", next) == nullptr && next != '\0')
            continue;
        *rest = line.substr(n);
        return p.builtin;
    }
    return Builtin::kNone;
}

// The arguments of a built-in's rest, split as a command line's arguments.
std::vector<std::string> Arguments(const std::string& rest) {
    // The splitter's first item stands for the program name, so a dummy "x" is put in front and
    // then removed: " a b" gives "a" and "b".
    std::vector<std::string> args = SplitWinCommandLine("x " + rest);
    if (!args.empty()) args.erase(args.begin());
    return args;
}

void WriteLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// The directory part of a pattern, with its separator ("" for none).
std::string DirectoryPart(const std::string& pattern) {
    // "C:\tmp\*.txt" gives "C:\tmp\" and "C:*.txt" gives "C:". Found names come without a
    // directory, so callers put this part in front of them.
    const std::size_t end = pattern.find_last_of("\\/:");
    return end == std::string::npos ? std::string() : pattern.substr(0, end + 1);
}

// Each entry a pattern matches, directories only or files only.
template <class Fn>
void EachMatch(const std::string& pattern, bool directories, Fn fn) {
    host::FileSearch search;
    host::FoundFile f;
    for (bool more = search.First(pattern.c_str(), &f); more; more = search.Next(&f)) {
        // The attribute is compared with the wanted kind, so one call passes on either directories
        // or files, never both.
        if (((f.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directories) fn(f);
    }
}

// A built-in that fails says so on the standard error, as the command
// interpreter would; the command's result stays 0.
void Check(BOOL done, const char* command, const std::string& what) {
    // Callers pass the system call itself as the first argument, so that GetLastError still holds
    // its error here and no other call has replaced it.
    if (done) return;
    std::fprintf(stderr, "%s %s: failed (error %lu)\n", command, what.c_str(),
                 static_cast<unsigned long>(GetLastError()));
}

// Runs one built-in on the split arguments. cd and dir use the first argument only; del, md, rd
// and type go through all of them, and a failure does not stop the rest.
void RunBuiltin(Builtin builtin, const std::string& rest) {
    const std::vector<std::string> args = Arguments(rest);
    const std::string first = args.empty() ? std::string() : args[0];
    switch (builtin) {
        case Builtin::kCd:
            if (first.empty()) {
                char cwd[4096];
                const DWORD n = GetCurrentDirectory(sizeof cwd, cwd);
                // With too small a buffer the call returns the size it needs instead of a length,
                // so n must be below the buffer size before cwd is printed.
                if (n > 0 && n < sizeof cwd) WriteLine(cwd);
            } else {
                Check(SetCurrentDirectory(first.c_str()), "cd", first);
            }
            break;
        case Builtin::kCopy:
            // Any other number of arguments copies nothing and reports nothing. FALSE lets the
            // copy replace an existing target.
            if (args.size() == 2)
                Check(CopyFile(args[0].c_str(), args[1].c_str(), FALSE), "copy", args[0]);
            break;
        case Builtin::kDel:
            for (const std::string& pattern : args) {
                const std::string dir = DirectoryPart(pattern);
                // Only files are passed on, so a directory that fits the pattern stays.
                EachMatch(pattern, false, [&](const host::FoundFile& f) {
                    Check(DeleteFile((dir + f.name).c_str()), "del", dir + f.name);
                });
            }
            break;
        case Builtin::kDir: {
            const std::string pattern = first.empty() ? "*" : first;
            // Two searches over the same pattern put the directories before the files. A bare
            // "dir" lists "*".
            EachMatch(pattern, true, [](const host::FoundFile& f) { WriteLine(f.name); });
            EachMatch(pattern, false, [](const host::FoundFile& f) { WriteLine(f.name); });
            break;
        }
        case Builtin::kMd:
            for (const std::string& a : args)
                Check(CreateDirectory(a.c_str(), nullptr), "md", a);
            break;
        case Builtin::kRd:
            for (const std::string& a : args)
                Check(RemoveDirectory(a.c_str()), "rd", a);
            break;
        case Builtin::kType:
            for (const std::string& a : args) {
                // fopen takes a path of the host system, hence LocalPath. A file that cannot be
                // opened is skipped without a message.
                if (std::FILE* f = std::fopen(LocalPath(a).c_str(), "rb")) {
                    char block[4096];
                    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
                        std::fwrite(block, 1, n, stdout);
                    std::fclose(f);
                }
            }
            break;
        case Builtin::kNone:
            break;
    }
    // Without the flush, the text could stay in the buffer and appear after the output of a
    // program started next.
    std::fflush(stdout);
}

// ---- Trace ------------------------------------------------------------------

bool g_trace_date = false;
// Date and time are switched separately by SysTraceMode, and SysTrace reads both to choose its
// prefix.
bool g_trace_time = false;

// Sends the text to the trace window, or to the debug output when there is no such window.
void SendTrace(const std::string& text) {
    const HWND window = FindWindow("MfxTraceWindow", nullptr);
    if (window == 0) {
        OutputDebugString(text.c_str());
        return;
    }
    // The size leaves out the closing NUL, so the receiver has to go by the length. The text need
    // only live until SendMessage returns, because that call waits for the receiver.
    COPYDATASTRUCT data{kTraceData, static_cast<DWORD>(text.size()), text.data()};
    SendMessage(window, WM_COPYDATA, static_cast<WPARAM>(GetActiveWindow()),
                reinterpret_cast<LPARAM>(&data));
}

// ---- File dialogs -------------------------------------------------------------

constexpr const char* kDefaultFilter = "Text Files (*.TXT)|*.txt|All Files (*.*)|*.*||";

// The thread's open/save dialog record and its buffers.
struct DialogRecord {
    bool initialised = false;
    OPENFILENAME ofn{};
    char file[kPathBytes] = {};
    char extension[kPathBytes] = {};
    char directory[kPathBytes] = {};
    // Room for 260 characters and the two NULs that end a filter list.
    char filter[kPathBytes + 2] = {};
};

// The dialog structure points into the record's own buffers, so the record is handed out by
// reference and must not be copied.
DialogRecord& ThreadDialog() {
    static thread_local DialogRecord record;
    return record;
}

// A filter with its bars turned into the NULs that end its texts; false
// (nothing changed) for one longer than 260 characters.
bool SetFilter(DialogRecord& d, const char* filter) {
    const std::size_t n = std::strlen(filter);
    if (n > kPathBytes) return false;
    std::memcpy(d.filter, filter, n + 1);
    // The second NUL ends the list even when the text lacks its closing bars: "A|*.a" becomes "A",
    // NUL, "*.a", NUL, NUL.
    d.filter[n + 1] = '\0';
    std::replace(d.filter, d.filter + n, '|', '\0');
    d.ofn.lpstrFilter = d.filter;
    return true;
}

DialogRecord& InitialisedDialog() {
    DialogRecord& d = ThreadDialog();
    // The defaults are set once for each thread; later calls keep the filter, flags and directory
    // set in between.
    if (d.initialised) return d;
    d.initialised = true;
    d.ofn = {};
    d.ofn.lStructSize = 76;
    d.ofn.hwndOwner = CnvActiveWindow();
    SetFilter(d, kDefaultFilter);
    d.ofn.lpstrFile = d.file;
    d.ofn.nMaxFile = kPathBytes;
    d.ofn.nMaxFileTitle = 512;
    d.ofn.Flags = OFN_HIDEREADONLY | OFN_CREATEPROMPT;
    return d;
}

// Copies a text into one of the record's 260-byte buffers, cut to fit.
void CopyPath(char (&to)[kPathBytes], const char* text) {
    // At most 259 characters are copied, which leaves room for the NUL; a longer text is cut
    // without notice.
    const std::size_t n = std::min(std::strlen(text), kPathBytes - 1);
    std::memcpy(to, text, n);
    to[n] = '\0';
}

// ---- Printing -------------------------------------------------------------------

HDC g_printer = 0;  // the current printer context

// One document and one page at a time for each thread.
struct PrintState {
    HDC saved = 0;  // the canvas's context while a page is open
    bool document = false;
    bool page = false;
};
// The state belongs to the thread and not to a context, so a thread that prints on two contexts at
// once would mix up their pages.
PrintState& ThreadPrint() {
    static thread_local PrintState state;
    return state;
}

void EndPageOn(HDC dc) {
    PrintState& p = ThreadPrint();
    // Without an open page nothing happens, so callers may end a page without asking first.
    if (!p.page) return;
    p.page = false;
    // The canvas gets back the context it had when the page began, before the page is closed on
    // the printer.
    CnvSetCurrentDC(p.saved);
    EndPage(dc);
}

// A document named `name` when none is open, the open page ended, a new
// page started; canvas drawing goes to it when `redirect`.
void StartPageOn(HDC dc, const char* name, bool redirect) {
    PrintState& p = ThreadPrint();
    // Only the first page opens a document and uses the name; later calls add pages to it until
    // SysEndPrintDocOn.
    if (!p.document) {
        DOCINFO info{static_cast<int>(sizeof(DOCINFO)), name, nullptr, nullptr, 0};
        StartDoc(dc, &info);
        p.document = true;
    }
    // The old page must end before the canvas context is saved. Otherwise the saved context would
    // be the printer's, and the canvas would stay on it after the page.
    EndPageOn(dc);
    p.page = true;
    p.saved = CnvCurrentDC();
    if (redirect) CnvSetCurrentDC(dc);
    StartPage(dc);
}

// Called by the system while a job is spooled. It handles waiting messages so that the windows
// keep responding, and TRUE lets the job go on.
BOOL SysPrintAbortProc(HDC, int) {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return TRUE;
}

// PD_RETURNDC asks for a context of the chosen printer. The caller owns it; 0 means that the
// dialog was cancelled or failed.
HDC PrinterFromDialog(DWORD flags) {
    PRINTDLG pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = CnvActiveWindow();
    pd.Flags = flags | PD_RETURNDC;
    return PrintDlg(&pd) ? pd.hDC : 0;
}

void TestPageOn(HDC dc, bool keep_open_page) {
    // With keep_open_page the text goes onto a page that is already open. In both cases that page
    // is ended afterwards, but the document stays open.
    if (!(keep_open_page && ThreadPrint().page)) StartPageOn(dc, "TSF Test Page", false);
    TextOut(dc, 0, 0, "Test Print", 10);
    EndPageOn(dc);
}

}  // namespace

std::string SysLocalTimeText() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[64];
    // SysTrace cuts pieces out of this text by position: the date takes 0..9, the time 11..18 and
    // the year starts at 20, as in "Mon Jan  5 09:07:03 2015". The month index turns 1 into 0 and
    // 12 into 11.
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[t.wDayOfWeek % 7],
                  kMonths[(t.wMonth + 11) % 12], t.wDay, t.wHour, t.wMinute, t.wSecond, t.wYear);
    return text;
}

// 1 when another holder of the name exists, else 0. A mutex that cannot be created for another
// reason also gives 0, with a handle of 0.
int SysSingleInstance(const char* name) {
    const std::string given = name != nullptr ? name : "";
    std::string mutex = "ZRKSingleInstanceOf" + given;
    // The prefix has 19 characters, so a name of up to 235 keeps it. From 236 on, the name is used
    // alone, cut to 255.
    if (mutex.size() >= kMutexNameMax) mutex = given.substr(0, kMutexNameMax);
    // Clears an older error, which could otherwise be taken for an existing mutex below.
    SetLastError(0);
    const HANDLE h = CreateMutex(nullptr, FALSE, mutex.c_str());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // CreateMutex gives a valid handle even to an existing mutex. It is closed so that this
        // process does not keep the name alive.
        if (h != 0) CloseHandle(h);
        SysInstanceMutex = 0;
        return 1;
    }
    SysInstanceMutex = h;
    return 0;
}

// Built-ins are tried first and give 0 even when they fail, since they report errors themselves.
// Other lines go to WinExec, whose results from 32 up mean success.
int SysShellCommand(const char* command) {
    const std::string line = command != nullptr ? command : "";
    std::string rest;
    const Builtin builtin = BuiltinOf(line, &rest);
    if (builtin != Builtin::kNone) {
        RunBuiltin(builtin, rest);
        return 0;
    }
    const UINT result = WinExec(line.c_str(), kShowNormal);
    if (result >= 32) return 0;
    switch (result) {
        case 0:
            return 1;
        case 2:
            return 2;
        case 3:
            return 3;
        // All other codes fall together here; 11, a bad program format, gives 4.
        default:
            return 4;
    }
}

// 0 when started, else 2, 3 or 4 with the meaning they have in SysShellCommand. process must not
// be null; it is written only on success, and the caller closes that handle.
int SysStartProgram(const char* command, HANDLE* process) {
    // A copy of its own, because CreateProcess may write into the command line.
    std::string line = command != nullptr ? command : "";
    PROCESS_INFORMATION info{};
    if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                       &info)) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND ? 2 : e == ERROR_PATH_NOT_FOUND ? 3 : 4;
    }
    CloseHandle(info.hThread);
    *process = info.hProcess;
    return 0;
}

// A pattern starts a new search and null continues the last one. The result points to a static
// buffer that the next find overwrites.
const char* SysFindFile(const char* pattern) {
    static char path[kPathBytes];
    static std::size_t directory = 0;  // length of the directory part
    static std::unique_ptr<host::FileSearch> search;
    host::FoundFile f;
    bool more = false;
    if (pattern != nullptr) {
        search.reset();
        const std::size_t n = std::strlen(pattern);
        // The old search is already gone at this point, so a following call with null finds
        // nothing either.
        if (n >= kPathBytes) return nullptr;
        std::memcpy(path, pattern, n + 1);
        directory = DirectoryPart(pattern).size();
        search = std::make_unique<host::FileSearch>();
        more = search->First(path, &f);
    } else if (search != nullptr) {
        more = search->Next(&f);
    }
    for (; more; more = search->Next(&f)) {
        if ((f.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        // A name that would not fit behind the directory part with its NUL is passed over, not
        // cut.
        if (directory + f.name.size() >= kPathBytes) continue;
        // Only the part behind the directory is replaced: for "C:\a\*.txt" the directory length is
        // 5, and "b.txt" makes "C:\a\b.txt".
        std::memcpy(path + directory, f.name.c_str(), f.name.size() + 1);
        return path;
    }
    return nullptr;
}

void SysCommandLine(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    const char* line = GetCommandLine();
    // One byte is kept for the NUL, so a longer command line is cut to size - 1 characters.
    const std::size_t n = std::min(std::strlen(line), size - 1);
    std::memcpy(buffer, line, n);
    buffer[n] = '\0';
}

void SysMemoryStatus(DWORD* load, DWORD* total_physical, DWORD* free_physical,
                     DWORD* total_page_file, DWORD* free_page_file, DWORD* total_virtual,
                     DWORD* free_virtual) {
    MEMORYSTATUS m{};
    m.dwLength = sizeof m;
    GlobalMemoryStatus(&m);
    // The figures and the pointers below are matched by position, so both lists must keep the same
    // order. A null pointer skips its figure.
    const DWORD figures[7] = {m.dwMemoryLoad,    m.dwTotalPhys,     m.dwAvailPhys,
                              m.dwTotalPageFile, m.dwAvailPageFile, m.dwTotalVirtual,
                              m.dwAvailVirtual};
    DWORD* const out[7] = {load,           total_physical, free_physical, total_page_file,
                           free_page_file, total_virtual,  free_virtual};
    for (int i = 0; i < 7; ++i)
        if (out[i] != nullptr) *out[i] = figures[i];
}

DWORD SysDiskFree(const char* path) {
    std::string root = path != nullptr ? path : "";
    root.erase(0, root.find_first_not_of(' '));
    // For a text of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the whole text
    // goes. " C: " ends up as "C:\" and an empty path as "\".
    root.erase(root.find_last_not_of(" \t\r\n\f\v") + 1);
    if (root.empty() || root.back() != '\\') root += '\\';
    DWORD sectors = 0, bytes = 0, free_clusters = 0, total = 0;
    if (!GetDiskFreeSpace(root.c_str(), &sectors, &bytes, &free_clusters, &total))
        return 0xFFFFFFFFu;
    // The product of three 32-bit values can need 96 bits, which 64-bit arithmetic would not hold.
    const unsigned __int128 free_bytes =
        static_cast<unsigned __int128>(sectors) * bytes * free_clusters;
    // 0xFFFFFFFF is kept for failure, so larger sizes stop one below it: 8 sectors x 512 bytes x
    // 1048576 clusters is 4294967296 and gives 4294967294.
    return free_bytes >= 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<DWORD>(free_bytes);
}

// Mode 0 opens and mode 1 saves; other modes show no dialog and count as cancelled. A filter that
// is too long returns at once and leaves name as it was.
void SysFileDialog(int mode, char* name, std::size_t size, const char* filter, const char* title) {
    DialogRecord& d = InitialisedDialog();
    if (filter != nullptr && !SetFilter(d, filter)) return;
    CopyPath(d.file, name != nullptr ? name : "");
    d.ofn.lpstrTitle =
        title == nullptr || *title == '\0' || std::strcmp(title, " ") == 0 ? nullptr : title;
    d.ofn.hwndOwner = CnvActiveWindow();
    BOOL confirmed = FALSE;
    if (mode == 0) {
        d.ofn.Flags |= OFN_EXPLORER;
        confirmed = GetOpenFileName(&d.ofn);
    } else if (mode == 1) {
        // Saving allows one file only. The changed flags stay in the thread's record until
        // SysFileDialogSetup replaces them.
        d.ofn.Flags = (d.ofn.Flags | OFN_EXPLORER | OFN_OVERWRITEPROMPT) & ~OFN_ALLOWMULTISELECT;
        confirmed = GetSaveFileName(&d.ofn);
    }
    // The title belongs to the caller while the record lives on, so its pointer must not stay
    // behind.
    d.ofn.lpstrTitle = nullptr;
    if (name == nullptr || size == 0) return;
    // A cancelled dialog copies nothing, and the NUL below makes name empty, which is how the
    // caller sees it.
    const std::size_t n = confirmed ? std::min(std::strlen(d.file), size - 1) : 0;
    std::memcpy(name, d.file, n);
    name[n] = '\0';
}

void SysFileDialogSetup(int flags, const char* extension, const char* directory) {
    // Going through the initialised record matters: a first initialisation after this call would
    // overwrite the settings made here.
    DialogRecord& d = InitialisedDialog();
    const auto given = [](const char* text) {
        return text != nullptr && std::strcmp(text, " ") != 0;
    };
    // Null or a single blank keeps the earlier value.
    if (given(extension)) {
        CopyPath(d.extension, extension);
        d.ofn.lpstrDefExt = d.extension;
    }
    if (given(directory)) {
        CopyPath(d.directory, directory);
        d.ofn.lpstrInitialDir = d.directory;
    }
    constexpr DWORD kFlagOfBit[8] = {OFN_ALLOWMULTISELECT, OFN_CREATEPROMPT, OFN_FILEMUSTEXIST,
                                     OFN_HIDEREADONLY,     OFN_NOCHANGEDIR,  OFN_OVERWRITEPROMPT,
                                     OFN_PATHMUSTEXIST,    OFN_READONLY};
    DWORD mapped = 0;
    for (int bit = 0; bit < 8; ++bit)
        if ((flags & (1 << bit)) != 0) mapped |= kFlagOfBit[bit];
    // Bit i selects entry i, so 6 gives OFN_CREATEPROMPT and OFN_FILEMUSTEXIST. The old flags are
    // replaced whole, the defaults included.
    d.ofn.Flags = mapped;
}

void SysOpenFileDialog(const char* /*text*/) {
    // A record of its own, so the dialog settings kept for the thread are not touched.
    DialogRecord d;
    SetFilter(d, kDefaultFilter);
    CopyPath(d.file, "test.test");
    d.ofn.lStructSize = 76;
    d.ofn.hwndOwner = CnvActiveWindow();
    d.ofn.lpstrFile = d.file;
    d.ofn.nMaxFile = kPathBytes;
    d.ofn.lpstrTitle = "Open a File";
    d.ofn.Flags = OFN_HIDEREADONLY | OFN_CREATEPROMPT | OFN_EXPLORER;
    GetOpenFileName(&d.ofn);
}

HDC SysDefaultPrinter() {
    // PD_RETURNDEFAULT gives the default printer without showing a dialog. On failure the current
    // printer stays as it was.
    const HDC dc = PrinterFromDialog(PD_RETURNDEFAULT);
    if (dc == 0) return 0;
    SetAbortProc(dc, SysPrintAbortProc);
    g_printer = dc;
    return dc;
}

HDC SysPrintSetup() {
    return PrinterFromDialog(PD_PRINTSETUP);
}

// The chosen context does not become the current printer. The caller passes it to the functions
// ending in On and deletes it with SysDeleteDC.
HDC SysPrintDialog(HDC* context) {
    const HDC dc = PrinterFromDialog(0);
    if (context != nullptr) *context = dc;
    return dc;
}

void SysStartPrintDoc() {
    SysStartPrintDocOn(g_printer);
}
void SysStartPrintDocOn(HDC context) {
    // Calling this again while a document is open ends the page and starts the next one in that
    // document.
    StartPageOn(context, "TSF Printing", true);
}
void SysEndPrintPage() {
    SysEndPrintPageOn(g_printer);
}
void SysEndPrintPageOn(HDC context) {
    EndPageOn(context);
}
void SysEndPrintDoc() {
    SysEndPrintDocOn(g_printer);
}
void SysEndPrintDocOn(HDC context) {
    // The page must be closed before the document. Clearing the flag afterwards makes the next
    // start open a new document.
    EndPageOn(context);
    EndDoc(context);
    ThreadPrint().document = false;
}

void SysPrintText(const char* text) {
    const std::string t = text != nullptr ? text : "";
    // The text is placed at 0,0 on each call, so a second one on the same page draws over the
    // first.
    TextOut(g_printer, 0, 0, t.c_str(), static_cast<int>(t.size()));
}

void SysTestPage() {
    TestPageOn(g_printer, false);
}
void SysTestPageOn(HDC context) {
    TestPageOn(context, true);
}

void SysPrinterSize(int* horizontal, int* vertical) {
    SysPrinterSizeOn(g_printer, horizontal, vertical);
}
void SysPrinterSizeOn(HDC context, int* horizontal, int* vertical) {
    int h = 0, v = 0;
    host::PrinterPageSize(context, &h, &v);
    if (horizontal != nullptr) *horizontal = h;
    if (vertical != nullptr) *vertical = v;
}

void SysDeletePrinterDC() {
    if (g_printer != 0) host::DeletePrinterContext(g_printer);
    g_printer = 0;
}
void SysDeleteDC(HDC context) {
    if (context == 0) return;
    host::DeletePrinterContext(context);
    // Forgets the current printer when its context is the one deleted, so that later calls do not
    // use a dead handle.
    if (context == g_printer) g_printer = 0;
}

void SysSleep(DWORD milliseconds) {
    Sleep(milliseconds);
}

void SysSetHandleCount(int /*count*/) {}

DWORD SysCloseHandle(HANDLE handle) {
    if (CloseHandle(handle)) return 0;
    const DWORD error = GetLastError();
    // 0 means closed, so a failure without an error code is still reported as an invalid handle.
    return error != 0 ? error : ERROR_INVALID_HANDLE;
}

int SysClipboardHasFormat(int index) {
    // 3 means available and 4 not available; an index outside the table counts as not available.
    if (index < 0 || index >= 20) return 4;
    return IsClipboardFormatAvailable(kClipboardFormats[index]) ? 3 : 4;
}

// 0 copied, 1 buffer too small, 2 clipboard not opened, 4 no text. The buffer is written only for
// 0.
int SysGetClipboardText(char* buffer, std::size_t size) {
    if (!OpenClipboard(CnvWindowOf(0))) return 2;
    int result = 4;
    if (const HGLOBAL block = GetClipboardData(CF_TEXT)) {
        if (const char* text = static_cast<const char*>(GlobalLock(block))) {
            // The search for the NUL stops at the block's size, because another program may have
            // stored the text without one.
            const std::size_t length = strnlen(text, GlobalSize(block));
            // The NUL needs a place too: 9 characters need a size of at least 10.
            if (length >= size) {
                result = 1;
            } else {
                std::memcpy(buffer, text, length);
                buffer[length] = '\0';
                result = 0;
            }
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return result;
}

int SysSetClipboardText(const char* text) {
    if (!OpenClipboard(CnvWindowOf(0))) return 2;
    // Empties the clipboard before the new block exists, so the old contents are lost even when 1
    // is returned.
    EmptyClipboard();
    const std::size_t n = text != nullptr ? std::strlen(text) : 0;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, n + 1);
    char* p = block != 0 ? static_cast<char*>(GlobalLock(block)) : nullptr;
    if (p == nullptr) {
        // Until SetClipboardData takes it, the block is ours to free. After that call it belongs
        // to the system and must not be freed.
        if (block != 0) GlobalFree(block);
        CloseClipboard();
        return 1;
    }
    if (n > 0) std::memcpy(p, text, n);
    p[n] = '\0';
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
    return 0;
}

void SysTrace(const char* text) {
    const std::string body = text != nullptr ? text : "";
    // Without a trace window the text goes to the debug output as it is, without date or time.
    if (FindWindow("MfxTraceWindow", nullptr) == 0) {
        OutputDebugString(body.c_str());
        return;
    }
    if (!g_trace_date && !g_trace_time) {
        SendTrace(body);
        return;
    }
    const std::string now = SysLocalTimeText();
    // With both flags the prefix is "Mon Jan  5 09:07:03", with time alone "09:07:03", with date
    // alone "Mon Jan  5".
    const std::string prefix = g_trace_date && g_trace_time ? now.substr(0, 19)
                               : g_trace_time               ? now.substr(11, 8)
                                                            : now.substr(0, 10);
    SendTrace(prefix + " : " + body);
}

// Walks the format itself and fills in only the first string conversion, since there is one
// argument. Others are copied as written: "a %s %d" with "x" gives "a x %d".
void SysTracef(const char* format, const char* argument) {
    const char* f = format != nullptr ? format : "";
    std::string out;
    bool used = false;
    while (*f != '\0' && out.size() < kTracefBytes) {
        if (*f != '%') {
            out += *f++;
            continue;
        }
        if (f[1] == '%') {
            out += '%';
            f += 2;
            continue;
        }
        // %[-#0 +]*[width][.precision][h|l|L]conversion
        const char* spec = f++;
        while (*f != '\0' && std::strchr("-#0 +", *f) != nullptr)
            ++f;
        while (*f >= '0' && *f <= '9')
            ++f;
        if (*f == '.') {
            ++f;
            while (*f >= '0' && *f <= '9')
                ++f;
        }
        if (*f == 'h' || *f == 'l' || *f == 'L') ++f;
        // A conversion cut off by the end of the format is copied as it stands.
        if (*f == '\0') {
            out.append(spec);
            break;
        }
        const std::string conversion(spec, static_cast<std::size_t>(f - spec + 1));
        ++f;
        // Other conversions would make snprintf read arguments that were not passed. The length
        // limit keeps long widths and precisions out.
        if (conversion.back() == 's' && !used && conversion.size() <= 16) {
            std::string plain = conversion;
            // A length letter would change the argument's type: "%ls" expects wide characters, but
            // the argument is a plain char text.
            plain.erase(std::remove_if(plain.begin(), plain.end(),
                                       [](char c) { return c == 'h' || c == 'l' || c == 'L'; }),
                        plain.end());
            char piece[kTracefBytes + 1];
            std::snprintf(piece, sizeof piece, plain.c_str(), argument != nullptr ? argument : "");
            out += piece;
            used = true;
        } else {
            out += conversion;
        }
    }
    // The loop tests the length before each piece, so the last piece can go past the limit and is
    // cut here.
    if (out.size() > kTracefBytes) out.resize(kTracefBytes);
    SysTrace(out.c_str());
}

void SysTraceNewLine() {
    // Bypasses SysTrace, so the new line gets no date or time prefix.
    SendTrace("\n");
}

// 1 turns both parts off and 2 both on; 3 and 4 switch the date off and on, 5 and 6 the time.
// Other modes change nothing.
void SysTraceMode(int mode) {
    switch (mode) {
        case 1:
            g_trace_date = g_trace_time = false;
            break;
        case 2:
            g_trace_date = g_trace_time = true;
            break;
        case 3:
        case 4:
            g_trace_date = mode == 4;
            break;
        case 5:
        case 6:
            g_trace_time = mode == 6;
            break;
        default:
            break;
    }
}
