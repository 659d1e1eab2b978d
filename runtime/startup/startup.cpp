/*
 * Brings the runtime up and takes it down again, with everything it opens held in the one g_state.
 * RtStartup first runs RtPreflight, which opens the language description, the store configuration
 * and, if wanted, the interface store, and reports trouble as a message text. It then creates the
 * main session, loads the interface, sizes the console and feeds the session its first keys. Each
 * failure path releases what was acquired so far, and only a completed start sets the started
 * flag. RtShutdown depends on that flag, and saves the value area before it frees the sessions,
 * the language and the configuration.
 */
#include "runtime/startup/startup.h"

#include <cstring>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/support/char_tables.h"
#include "foundation/support/string_lib.h"
#include "host/files/environment.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/system/system_services.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/interface_hooks.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/segments/segment_store.h"
#include "runtime/session/session.h"

namespace {

StartupState g_state;

constexpr int kTextFont = 2;
constexpr int kTextFontSize = 8;

std::string Trimmed(std::string_view text) {
    return std::string(StrTrim(text));
}

// Can be called with nothing open. The session module and LangSetLoaded were given data that
// belongs to s.lang, so both registrations are cleared before s.lang is replaced by an empty
// description.
void ClosePak(StartupState& s) {
    if (s.pak != nullptr) std::fclose(s.pak);
    s.pak = nullptr;
    s.pak_path.clear();
    SessSetLanguage({});
    LangSetLoaded(nullptr, nullptr);
    s.lang = LangDescription{};
}

// The store was opened with the configuration, so it is closed first and the configuration freed
// after it.
void FreeConfig(StartupState& s) {
    // Only read: the close of an unchanged store writes nothing.
    if (s.interface != nullptr) (void)IfsClose(s.interface, &s.interface);
    s.interface = nullptr;
    if (s.config != nullptr) IfsConfigFree(s.config);
    s.config = nullptr;
}

// Opens the interface description through the configuration, on the search
// path. The first file of that name is the one: when it is no store,
// *damaged is set and nothing further is tried.
IfsStore* OpenInterface(StartupState& s, bool* damaged) {
    const std::optional<std::string> path = host::EnvironmentValue("PATH");
    for (const std::string& name : RtSearchNames(kVxcName, path ? path->c_str() : nullptr)) {
        IfsStore* store = RtOpenInterfaceFile(name.c_str(), s.config, damaged);
        if (store != nullptr) s.interface_path = name;
        if (store != nullptr || *damaged) return store;
    }
    return nullptr;
}

// A stop box captioned "Startup Problems".
void ShowFailure(const std::string& text) {
    CnvMessageBox(kStartupCaption, text.c_str(), 2);
}

void CloseInterfaceUnit(StartupState& s) {
    // The unit is closed only while it still holds the stream attached here; another stream put
    // there since is left alone. The pointer is dropped in either case.
    if (s.interface_stream != nullptr && Rt().units[kInterfaceUnit].stream == s.interface_stream)
        UnitClose(kInterfaceUnit);  // closes the stream with it
    s.interface_stream = nullptr;
}

// Frees what start-up made: every session, the language description and the
// configuration with the interface description.
void FreeAll(StartupState& s) {
    // The sessions go first: their areas were set up with s.config and with tables from s.lang,
    // which the later calls release.
    SessShutdown();
    s.interface_stream = nullptr;
    s.preferences = 0;
    ClosePak(s);
    FreeConfig(s);
}

// Makes stream 4 of the interface description unit 1; false when it cannot.
bool AttachInterfaceUnit(StartupState& s) {
    s.interface_stream = IfsStreamOpen(s.interface, kInterfaceStream);
    if (s.interface_stream == nullptr) return false;
    if (UnitAttachStream(kInterfaceUnit, s.interface_stream) == 0) return true;
    // Until the attach succeeds the stream belongs to this function, so it is closed here.
    // Afterwards closing the unit closes it.
    IfsStreamClose(s.interface_stream);
    s.interface_stream = nullptr;
    return false;
}

}  // namespace

StartupState& RtState() {
    return g_state;
}

// Takes effect only when set before RtStartup, which reads the mode bits during its checks.
void RtSetStartMode(std::uint32_t mode) {
    g_state.start_mode = mode;
}

// The bare name comes first, then one candidate for each element of the colon-separated list: name
// "x" with path "a:b" gives "x", "a/x", "b/x". A null path leaves just the bare name.
std::vector<std::string> RtSearchNames(const char* name, const char* path) {
    std::vector<std::string> names{name};
    if (path == nullptr) return names;
    const std::string list = path;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = list.find(':', from);
        // For the last element colon is npos, and the very large count that results makes substr
        // take the rest of the list.
        names.push_back(list.substr(from, colon - from) + "/" + name);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return names;
}

// Both modes are tried on one candidate before the next is looked at, so a read-only file early in
// the path wins over a writable one further on. The caller owns the returned file; when nothing
// opens, the two outputs stay untouched.
std::FILE* RtOpenOnSearchPath(const char* name, std::string* opened, bool* read_only) {
    const std::optional<std::string> path = host::EnvironmentValue("PATH");
    for (const std::string& candidate : RtSearchNames(name, path ? path->c_str() : nullptr)) {
        if (std::FILE* f = std::fopen(candidate.c_str(), "r+b")) {
            *opened = candidate;
            *read_only = false;
            return f;
        }
        if (std::FILE* f = std::fopen(candidate.c_str(), "rb")) {
            *opened = candidate;
            *read_only = true;
            return f;
        }
    }
    return nullptr;
}

// Drops the program name and returns the arguments. A quoted name ends at its closing quote, so
// "my prog" run gives run; an unquoted one ends at the first blank. A null line, a name alone or a
// quote that is never closed gives an empty tail.
std::string RtCommandTail(const char* command_line) {
    const std::string line = Trimmed(command_line != nullptr ? command_line : "");
    std::size_t start = std::string::npos;
    if (!line.empty() && line[0] == '"') {
        const std::size_t close = line.find('"', 1);
        if (close != std::string::npos) start = close + 1;
    } else {
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos) start = blank + 1;
    }
    if (start == std::string::npos) return {};
    std::string tail = Trimmed(std::string_view(line).substr(start));
    // Trimmed again because the cut can fall just behind a blank.
    if (tail.size() > kCommandTailMax) tail = Trimmed(tail.substr(0, kCommandTailMax));
    return tail;
}

// Splits at semicolons and keeps empty pieces: "a; b;" gives "a", "b" and "". An empty tail gives
// one empty piece, so the caller's loop always runs at least once.
std::vector<std::string> RtTailPieces(const std::string& tail) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t semicolon = tail.find(';', from);
        pieces.push_back(Trimmed(std::string_view(tail).substr(from, semicolon - from)));
        if (semicolon == std::string::npos) break;
        from = semicolon + 1;
    }
    return pieces;
}

// An empty result means enough memory; a value equal to the minimum passes.
std::string RtMemoryMessage(std::uint32_t free_page_file) {
    return free_page_file < kMinFreePageFile ? kLowMemory : "";
}

std::string RtPakNotFound(const char* name) {
    return std::string("The Language Description File '") + name + "' cannot be located.";
}

std::string RtPakNotWellFormed(const std::string& opened) {
    return "The Language Description File '" + opened + "' is not well-formed.";
}

// A null return is a failure only when the message is non-empty. With an empty message it means
// that the command tail made the interface unnecessary or that no such file was found, and the
// language and configuration stay open for the caller to release.
IfsStore* RtPreflight(std::string* message, std::string* tail) {
    StartupState& s = g_state;
    message->clear();
    tail->clear();
    if ((s.start_mode & kStartSingleInstance) != 0 && SysSingleInstance(kAppName) == 1) {
        *message = kMultipleInstances;
        return nullptr;
    }
    if ((s.start_mode & kStartMemoryCheck) != 0) {
        DWORD free_page_file = 0;
        SysMemoryStatus(nullptr, nullptr, nullptr, nullptr, &free_page_file, nullptr, nullptr);
        *message = RtMemoryMessage(free_page_file);
        if (!message->empty()) return nullptr;
    }
    s.config = IfsConfigCreate(0, 0);
    if (s.config == nullptr) {
        *message = kNoLanguageMemory;
        return nullptr;
    }
    // The returns above come before anything has been acquired. From here on a failure must also
    // release the configuration and the language file.
    auto fail = [&](const std::string& text) -> IfsStore* {
        *message = text;
        ClosePak(s);
        FreeConfig(s);
        return nullptr;
    };
    s.pak = RtOpenOnSearchPath(kPakName, &s.pak_path, &s.pak_read_only);
    if (s.pak == nullptr) return fail(RtPakNotFound(kPakName));
    switch (LangLoadFile(s.pak, &s.lang)) {
        case LangLoad::kOk:
            break;
        case LangLoad::kNoMemory:
            return fail(kNoLanguageMemory);
        case LangLoad::kNotWellFormed:
            return fail(RtPakNotWellFormed(s.pak_path));
    }
    LangSetLoaded(&s.lang, s.pak);
    InitCharTables();

    char line[1024];
    SysCommandLine(line, sizeof line);
    s.tail = RtCommandTail(line);
    *tail = s.tail;
    // A tail of two or more characters starts without the interface unless the mode demands it.
    // RtStartup applies the same length limit when it decides whether to load the interface.
    if ((s.start_mode & kStartNeedsInterface) == 0 && s.tail.size() > 1) return nullptr;
    bool damaged = false;
    s.interface = OpenInterface(s, &damaged);
    // A file that is there but no store is not taken for a missing one: the
    // program would start without it and a program's development could then
    // write over it.
    if (damaged) return fail(kInterfaceDamaged);
    return s.interface;
}

IfsStore* RtOpenInterfaceFile(const char* name, IfsConfig* config, bool* damaged) {
    *damaged = false;
    // Mode 0 is tried first and read-only access second, so a store that cannot be opened the
    // first way can still be used. Only when both fail does the plain fopen tell a file that
    // exists from a missing one.
    for (int mode : {0, kIfsReadOnly}) {
        if (IfsStore* store = IfsOpen(name, config, mode)) return store;
    }
    if (std::FILE* f = std::fopen(name, "rb")) {
        std::fclose(f);
        *damaged = true;
    }
    return nullptr;
}

bool RtLoadInterface() {
    StartupState& s = g_state;
    if (!AttachInterfaceUnit(s))
        RtSetError(kErrObjectRecord);
    else
        SegStoreOp(-1);
    // A failed attach is put into the same error word that SegStoreOp uses, so this one test
    // covers both. On failure the unit is closed again.
    if (Rt().error != 0) {
        CloseInterfaceUnit(s);
        return false;
    }
    s.preferences = SegEntryLink(SegFirstEntry(0, kSelPreferences), kSelPreferences);
    return true;
}

std::int32_t RtEntryName() {
    const Runtime& rt = Rt();
    const std::uint32_t start = SegStartSymbol();
    std::int32_t packed = 0;
    // Symbol numbers count from 1 and the area from 0, hence start - 1. A number out of range or a
    // failed read gives 0, which RtStartup takes as no entry name.
    if (start > 0 && start <= rt.symbols.used && !AreaGet(rt.symbols, start - 1, &packed))
        packed = 0;
    return packed;
}

void RtSaveInterfaceValues() {
    StartupState& s = g_state;
    // The program may have closed unit 1, and the stream with it, or put
    // another file there: the value area goes through a stream opened anew.
    if (s.interface_stream == nullptr || SessCurrent() == nullptr) return;
    if (UnitKind(kInterfaceUnit) != kUnitClosed) UnitClose(kInterfaceUnit);
    // The old stream was closed with its unit, so the pointer is only dropped before
    // AttachInterfaceUnit sets a new one.
    s.interface_stream = nullptr;
    if (AttachInterfaceUnit(s)) {
        SegStoreOp(-2);
        CloseInterfaceUnit(s);
    }
}

std::uint32_t RtStartup() {
    StartupState& s = g_state;
    std::string message;
    std::string tail;
    IfsStore* store = RtPreflight(&message, &tail);
    if (!message.empty()) {
        ShowFailure(message);
        return 1;
    }
    if ((s.start_mode & kStartNeedsInterface) != 0 && store == nullptr) {
        CnvMessageBox(kMissingFileCaption, kMissingInterface, 2);
        // No session exists yet, so only the language and the configuration are released, not
        // everything through FreeAll.
        ClosePak(s);
        FreeConfig(s);
        return 1;
    }
    const bool load_start_symbol = tail.size() < 2;
    // The area sizes and the language tables are handed over before SessCreateMain builds the main
    // session.
    SessAreaSizes sizes;
    sizes.store_config = s.config;
    sizes.symbol_bytes = s.lang.symbol_units * kSizeUnitBytes;
    sizes.value_bytes = s.lang.value_units * kSizeUnitBytes;
    sizes.code_bytes = s.lang.code_units * kSizeUnitBytes;
    SessSetAreaSizes(sizes);
    const std::int32_t image_texts = s.lang.Word(kLwImageTexts);
    SessSetLanguage({s.lang.OpcodeLengths(), s.lang.image,
                     image_texts > 0 ? static_cast<std::uint32_t>(image_texts) : 0});
    if (SessCreateMain(0, kMainDirectoryBytes, kMainValueCells, kMainActionBytes) != 0) {
        ShowFailure(kNoInterfaceMemory);
        FreeAll(s);
        return 1;
    }
    SessionRecord* main = SessMain();

    std::int32_t packed = 0;
    if (store != nullptr && load_start_symbol) {
        if (!RtLoadInterface()) {
            ShowFailure(kInterfaceDamaged);
            FreeAll(s);
            return 1;
        }
        packed = RtEntryName();
    }
    main->stream = s.interface_stream;
    SessObjectHeader& h = main->header;
    h.flags = kMainVisibleEnabled;
    h.x = h.y = h.left = h.top = 0;
    h.width = h.right = kMainWidth;
    h.height = h.bottom = kMainHeight;
    Runtime& rt = Rt();
    rt.scan_position = 0;
    rt.suspend_code = 0;
    rt.line_length = -1;

    // The console's character cell from the text font, and the console
    // window that fills the main window.
    CnvBeginDraw(0);
    CnvSelectFont(kTextFont, kTextFontSize, 0, 0);
    int max_width = 0;
    CnvFontMetrics(&max_width, &s.char_width, &s.char_height);
    CnvEndDraw();
    // The widest character, where the font reports one, sets the cell width.
    if (max_width > 0) s.char_width = max_width;
    const bool have_cell = s.char_width > 0 && s.char_height > 0;
    if (have_cell) ConSetCellSize(s.char_width, s.char_height);
    // With a main width of 640 and a cell 8 wide, 637 / 8 is 79 and the result 78. Without a
    // usable cell size the limits are 0, which also avoids a division by zero.
    s.console_right = have_cell ? (kMainWidth - 3) / s.char_width - 1 : 0;
    s.console_bottom = have_cell ? (kMainHeight - 3) / s.char_height - 1 : 0;

    // With an entry name the loaded interface runs: the name goes into code word 0 and is typed in
    // as keys. Otherwise the console is shown and the command tail is typed in, piece by piece.
    if (packed != 0) {
        SessSetInterfaceMode(1);
        CompilerCalls.CpSessionStep();
        AreaPut(Rt().code, 0, packed);
        char name[kPackedNameTextMax + 1] = {};
        const int n = DecodePackedName(name, static_cast<std::uint32_t>(packed));
        SessFeedKeys(name, n);
    } else {
        SessSetInterfaceMode(0);
        InterfaceCalls.ScrAttachObject(main, nullptr);
        CnvShowMainWindow();
        CnvMoveWindow(0, h.x, h.y, h.width, h.height);
        if (have_cell) SessSetTextSize(s.console_right, s.console_bottom);
        InterfaceCalls.ScrSetFocusObject(main);
        CompilerCalls.CpSessionStep();
        ConShowCursor(1);
        ConGotoXY(main->caret_column, main->caret_row);
        for (const std::string& piece : RtTailPieces(tail))
            SessFeedKeys(piece.c_str(), static_cast<int>(piece.size()));
    }
    s.started = true;
    return 0;
}

void RtShutdown() {
    StartupState& s = g_state;
    // A start that failed has already freed its resources, and a second call finds the flag
    // cleared.
    if (!s.started) return;
    SessionRecord* main = SessMain();
    // The save works on the current session's Rt(), so the main session must be current before it.
    if (main != nullptr && SessCurrent() != main) SessActivate(main);
    RtSaveInterfaceValues();
    // The save closes the stream this field was given at start-up, so the pointer is cleared
    // before the sessions are shut down.
    if (main != nullptr) main->stream = nullptr;
    FreeAll(s);
    s.started = false;
}
