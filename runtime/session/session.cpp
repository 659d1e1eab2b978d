/*
 * Keeps the table of sessions, each with its own Runtime, segment tables, console cells and saved
 * screen state, and moves the process between them. One session is current at a time: SessActivate
 * parks the old one's live state and loads the new one's, so code working through Rt(), SegLive(),
 * ConCells and the live globals reaches the current session. Input arrives as that Runtime's event
 * word; SessPumpEvents passes it to the command processor, runs queued follow-ups and closes the
 * session or its screen once the suspend code is 0. Area sizes and language must be set before a
 * context is created, because RtCreateContext reads them then.
 */
#include "runtime/session/session.h"

#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "host/base/byte_order.h"
#include "host/base/handle_table.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/packed_name.h"
#include "runtime/errors/error_system.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/interface_hooks.h"

namespace {

constexpr const char* kCommandScreen = "scrnvornatecmd";
constexpr int kKeyGroupEscape = 126;  // keys of this group arrive as key events (I/O status 9)
constexpr int kKeyGroupCode = 18;     // keys whose code is the low byte
constexpr int kEscapeStatus = 9;
constexpr std::int32_t kEvaluateSuspend = 5;
constexpr int kEvaluatePendingInput = 6;
constexpr int kCommandLoopMode = 10;
constexpr std::uint32_t kFormatFlags = 8320;
constexpr int kLineWidth = 256;
// Room in a context's arena beside its tables: text pages, texts handed to
// language code.
constexpr std::uint32_t kWorkspaceBytes = 64 * 1024;

// records owns the session records; entries and main only hold handles. The main session is
// reached through main and is not put in entries. Closing a session frees its context but keeps
// its record here until SessShutdown, so a record without a context means a closed session.
struct SessionTable {
    host::HandleTable<std::unique_ptr<SessionRecord>> records{host::HandleKind::kRuntimeSession};
    std::uint32_t entries[kMaxSessions] = {};
    // Closing a session zeroes its entry but does not lower the count, so a loop up to count has
    // to accept empty entries.
    int count = 0;  // high-water count of used entries
    // Null between SessFreeContext and the next SessActivate.
    SessionRecord* current = nullptr;
    std::uint32_t main = 0;
    std::deque<std::string> pending;  // texts sent while a delivery is in progress
    bool delivering = false;
    std::int32_t follow_up = 0;  // event queued to run after the current one
    int interface_mode = 0;
    // The current session's globals; the other sessions' copies lie in their contexts.
    SessGlobals live;
};

// Kept outside the table, so the sizes and the language outlast the table reset in SessShutdown.
SessAreaSizes g_sizes;
SessLanguage g_language;

std::unique_ptr<SessionTable> g_table;

SessionTable& Sessions() {
    if (!g_table) g_table = std::make_unique<SessionTable>();
    return *g_table;
}

// Finds closed sessions too; use SessFind where a live context is needed.
SessionRecord* Record(std::uint32_t handle) {
    std::unique_ptr<SessionRecord>* r = Sessions().records.Find(handle);
    return r ? r->get() : nullptr;
}

// An arena block of `bytes` for a table, 0 when there is no room.
std::uint32_t Block(Runtime& rt, std::uint32_t bytes) {
    return bytes == 0 ? 0 : rt.arena.Allocate(bytes);
}

// A blank screen of cells in the console window's attribute.
bool MakeConsoleCells(RuntimeContext* context) {
    constexpr int kBytes = kConsoleColumns * kConsoleRows * 2;
    context->console_cells.reset(new (std::nothrow) std::uint8_t[kBytes]);
    if (!context->console_cells) return false;
    // The context's buffer only points into console_cells, which owns the bytes, so both have to
    // be dropped together.
    ConCellBuffer& b = context->console;
    b = TwnBlankBuffer(context->console_cells.get(), kConsoleColumns, kConsoleRows,
                       ConWindow.attribute);
    b.alternate_columns = kConsoleAlternateColumns;
    b.alternate_rows = kConsoleAlternateRows;
    return true;
}

void Focus(SessionRecord* record) {
    InterfaceCalls.ScrFocus(record);
}

// Makes `record` current with the focus when it is not.
void Enter(SessionRecord* record) {
    if (Sessions().current != record) SessActivate(record);
    Focus(record);
}

// Console text size from a command screen's client size.
void SizeConsole(int width, int height) {
    const int cw = ConCellWidth();
    const int ch = ConCellHeight();
    if (cw <= 0 || ch <= 0) return;
    // The last column and row are indexes counted from 0, and one pixel is held back: a client 641
    // wide with cells 8 wide gives 640 / 8 - 1 = 79, while 640 wide gives 639 / 8 - 1 = 78.
    SessSetTextSize((width - 1) / cw - 1, (height - 1) / ch - 1);
}

// Opens the command screen inside `parent` for the current session.
void OpenCommandScreen(SessionRecord* record, void* parent) {
    const std::uint32_t screen = SegFindName(kSelScreens, kCommandScreen);
    // command_screen then stays null, which the callers turn into interface mode 1.
    if (screen == 0) return;
    int width = 0, height = 0;
    record->command_screen = InterfaceCalls.ScrOpen(screen, parent, &width, &height);
    if (record->command_screen) SizeConsole(width, height);
}

// Starts the command processor on an empty line: a line length of -1 means no line is held, the
// mark SessEvaluate also tests for. The suspend code is cleared first so that what it holds
// afterwards comes from this step.
void ResetLineAndStep() {
    Runtime& rt = Rt();
    rt.scan_position = 0;
    rt.token_start = 0;
    rt.line_length = -1;
    rt.suspend_code = 0;
    CompilerCalls.CpSessionStep();
}

// The runtime words SessEvaluate keeps across its run.
struct EvaluateState {
    std::uint32_t current_procedure;
    std::int32_t current_record, suspend_code, statement_pointer, error, io_status;
    std::uint32_t operand_pointer, emit_index;
    std::int32_t accum_area[kAccumWords];
    char line[kLineBytes + 1];
    int line_length, read_limit, scan_position, token_start;
    SessGlobals globals;
    SegSessionWords segment_words;

    // Save and Restore must cover the same fields; a word added to one and not the other would
    // leak out of the evaluation or be overwritten with garbage.
    void Save() {
        const Runtime& rt = Rt();
        current_procedure = rt.current_procedure;
        current_record = rt.current_record;
        suspend_code = rt.suspend_code;
        statement_pointer = rt.statement_pointer;
        error = rt.error;
        io_status = rt.io_status;
        operand_pointer = rt.operand_pointer;
        emit_index = rt.emit_index;
        std::memcpy(accum_area, rt.accum_area, sizeof accum_area);
        std::memcpy(line, rt.line, sizeof line);
        line_length = rt.line_length;
        read_limit = rt.read_limit;
        scan_position = rt.scan_position;
        token_start = rt.token_start;
        globals = Sessions().live;
        segment_words = SegLive();
    }
    // Writes into the Runtime that is current now, so the session that was current at Save has to
    // be current again. SessSendKeys sees to that by entering the previous session again while it
    // still has a context.
    void Restore() const {
        Runtime& rt = Rt();
        rt.current_procedure = current_procedure;
        rt.current_record = current_record;
        rt.suspend_code = suspend_code;
        rt.statement_pointer = statement_pointer;
        rt.error = error;
        rt.io_status = io_status;
        rt.operand_pointer = operand_pointer;
        rt.emit_index = emit_index;
        std::memcpy(rt.accum_area, accum_area, sizeof accum_area);
        std::memcpy(rt.line, line, sizeof line);
        rt.line_length = line_length;
        rt.read_limit = read_limit;
        rt.scan_position = scan_position;
        rt.token_start = token_start;
        Sessions().live = globals;
        SegLive() = segment_words;
    }
};

}  // namespace

// ---- Contexts ----

void SessSetAreaSizes(const SessAreaSizes& sizes) {
    g_sizes = sizes;
}

SessAreaSizes SessGetAreaSizes() {
    return g_sizes;
}

void SessSetLanguage(const SessLanguage& language) {
    g_language = language;
}

// Builds everything in local owners and moves it into the record only at the end, so a failure
// gives 1, frees what was made and leaves the record untouched.
int RtCreateContext(SessionRecord* record, std::uint32_t directory_bytes, std::uint32_t value_cells,
                    std::uint32_t action_bytes) {
    const SessAreaSizes& sz = g_sizes;
    const std::span<const std::uint8_t> image = g_language.image;
    // Summed in 64 bits so that large 32-bit sizes cannot wrap round and pass the capacity check
    // below.
    const std::uint64_t total = std::uint64_t{sz.symbol_bytes} + sz.value_bytes + sz.code_bytes +
                                directory_bytes + std::uint64_t{value_cells} * 4 + action_bytes +
                                image.size() + kWorkspaceBytes;
    // The lower bounds match the used counts set further down: the directory starts with its head
    // in use, the cell table with 2 cells and the action area with 2 bytes.
    if (total > Arena::kMaxCapacity || directory_bytes < kDirectoryHeadBytes || value_cells < 2 ||
        action_bytes < 2 || sz.symbol_bytes > kMaxAreaBytes || sz.value_bytes > kMaxAreaBytes ||
        sz.code_bytes > kMaxAreaBytes)
        return 1;
    auto context = std::unique_ptr<RuntimeContext>(new (std::nothrow) RuntimeContext);
    // The trailing parentheses zero the block; the first SessActivate restores the screen from it
    // before anything has been saved there.
    auto screen =
        std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[kScreenStateBytes]());
    if (!context || !screen || !MakeConsoleCells(context.get())) return 1;
    context->rt.reset(new (std::nothrow) Runtime(static_cast<std::uint32_t>(total)));
    if (!context->rt) return 1;
    Runtime& rt = *context->rt;
    SegTables t;
    t.rt = &rt;
    t.directory = Block(rt, directory_bytes);
    t.action = Block(rt, action_bytes);
    t.cells = Block(rt, value_cells * 4);
    if (!MakeWordArea(rt.arena, sz.symbol_bytes / 4, &rt.symbols) ||
        !MakeWordArea(rt.arena, sz.value_bytes / 4, &rt.values) ||
        !MakeWordArea(rt.arena, sz.code_bytes / 4, &rt.code) || t.directory == 0 || t.action == 0 ||
        t.cells == 0)
        return 1;
    if (!image.empty()) {
        const auto bytes = static_cast<std::uint32_t>(image.size());
        const std::uint32_t copy = Block(rt, bytes);
        if (copy == 0) return 1;
        std::memcpy(rt.arena.At(copy, bytes), image.data(), bytes);
        // image_texts is an offset in the image and becomes an arena offset: with the copy at 4096
        // and image_texts 100 it is 4196. An offset of 0, or one at or past the image's end,
        // leaves the Runtime's word as it was.
        if (g_language.image_texts != 0 && g_language.image_texts < bytes)
            rt.vm.image_texts = copy + g_language.image_texts;
    }
    rt.opcode_lengths = g_language.opcode_lengths;
    // The reserved words at the bottom of each area, zeroed.
    rt.symbols.used = 24;
    rt.values.used = 11;
    rt.code.used = 20;
    rt.emit_index = rt.code.used;  // the compiler writes past them
    rt.math_error_option = true;
    rt.missing_value_option = false;
    rt.out.page_width = kLineWidth;
    rt.fmt.flags = kFormatFlags;
    rt.fmt.exponent_letter = 'E';
    rt.fmt.padding = ' ';
    rt.store_config = sz.store_config;
    // Buffer heads: the directory's used length, the cell table's used
    // count, the action area's used length.
    le::Put16(rt.arena.At(t.directory, 2), kDirectoryHeadBytes);
    rt.arena.Put32(t.cells, 2);
    le::Put16(rt.arena.At(t.action, 2), 0);
    t.directory_capacity = directory_bytes;
    t.directory_used = kDirectoryHeadBytes;
    t.action_capacity = action_bytes;
    // The length stored in the area's head is 0, yet 2 bytes count as used: the head word itself.
    t.action_used = 2;
    t.cell_count = value_cells;
    t.cells_used = 2;
    record->tables = t;
    record->symbol_bytes = sz.symbol_bytes;
    record->value_bytes = sz.value_bytes;
    record->code_bytes = sz.code_bytes;
    // From here the record owns the context, and its tables point into that context's arena;
    // SessFreeContext clears them together.
    record->context = std::move(context);
    record->screen_state = std::move(screen);
    return 0;
}

SessGlobals& SessLive() {
    return Sessions().live;
}

// Saves only the live globals and segment words; SessActivate handles the screen state and console
// cells beside this call.
void SessSaveGlobals(RuntimeContext* context) {
    context->globals = Sessions().live;
    context->segment_words = SegLive();
}

void SessRestoreGlobals(const RuntimeContext* context) {
    Sessions().live = context->globals;
    SegLive() = context->segment_words;
}

// ---- The table ----

int SessCreateMain(std::uint32_t app_name, std::uint32_t directory_bytes, std::uint32_t value_cells,
                   std::uint32_t action_bytes) {
    SessionTable& tab = Sessions();
    auto record = std::unique_ptr<SessionRecord>(new (std::nothrow) SessionRecord);
    if (!record) return kErrNoSessionMemory;
    if (RtCreateContext(record.get(), directory_bytes, value_cells, action_bytes) != 0)
        return kErrNoSessionMemory;
    // The table takes ownership in Add, so the plain pointer is fetched before the move.
    SessionRecord* r = record.get();
    r->app_name = app_name;
    r->handle = tab.records.Add(std::move(record));
    if (r->handle == 0) return kErrNoSessionMemory;
    // The main session gets no entry, so SessCount and SessEntry leave it out and SessSendKeys
    // reaches it as session 0.
    tab.main = r->handle;
    SessActivate(r);
    return 0;
}

// Frees the contexts in entries first and the main session's last. Each is activated beforehand
// because SessFreeContext works on the current session only. References and record pointers taken
// from the table are invalid afterwards.
void SessShutdown() {
    SessionTable& tab = Sessions();
    for (int i = 0; i < tab.count; ++i) {
        SessionRecord* r = Record(tab.entries[i]);
        if (r && r->context) {
            SessActivate(r);
            SessFreeContext();
        }
    }
    if (SessionRecord* m = Record(tab.main); m && m->context) {
        SessActivate(m);
        SessFreeContext();
    }
    // Every record goes; the next start begins with an empty table.
    g_table.reset();
}

SessionRecord* SessMain() {
    return Record(Sessions().main);
}

SessionRecord* SessCurrent() {
    return Sessions().current;
}

SessionRecord* SessFind(std::uint32_t handle) {
    SessionRecord* r = Record(handle);
    return r && r->context ? r : nullptr;
}

// An index out of range gives 0, the same as an empty entry.
std::uint32_t SessEntry(int i) {
    return i >= 0 && i < kMaxSessions ? Sessions().entries[i] : 0;
}

int SessCount() {
    return Sessions().count;
}

int SessInterfaceMode() {
    return Sessions().interface_mode;
}

std::int32_t SessOptionWord() {
    return Sessions().live.option_word;
}

// Gives the nesting level, the slot its segment tables are registered under, not its index in
// entries. The result is also 0 when no session is current.
int SessCurrentSlot() {
    const SessionRecord* r = Sessions().current;
    return r ? r->level : 0;
}

int SessAppName(char* buffer) {
    const SessionRecord* r = Sessions().current;
    return DecodePackedName(buffer, r ? r->app_name : 0);
}

// ---- Switching ----

void SessActivate(SessionRecord* record) {
    SessionTable& tab = Sessions();
    if (!record || !record->context) return;
    // Stays 0 when no open session is being left, so a caller that frees a context first must
    // carry the event word across itself, as SessClose does.
    std::int32_t event = 0;
    // Activating the session that is already current saves its state and loads it straight back.
    // An old session whose context is gone has nowhere to save to and is skipped.
    if (SessionRecord* old = tab.current; old && old->context) {
        event = Rt().event_word;
        SessSaveGlobals(old->context.get());
        InterfaceCalls.ScrSaveScreenState(old->screen_state.get());
        // ConCells is a working copy, so changes made to it since the last switch would be lost
        // without this write-back.
        old->context->console = ConCells;
    }
    tab.current = record;
    // Has to come before the event word is stored below, since Rt() then means the new session's
    // Runtime.
    RtSetCurrent(record->context->rt.get());
    SessRestoreGlobals(record->context.get());
    ConCells = record->context->console;
    InterfaceCalls.ScrRestoreScreenState(record->screen_state.get());
    Rt().event_word = event;  // one event word for the process
    // Sessions opened from the same parent have the same level and so share a segment slot;
    // registering on each switch puts the current session's tables there.
    SegRegister(record->level, &record->tables);
}

// Creates a session one level below the current one, makes it current and opens its command screen
// unless no_screen is set. Errors are reported before the switch, so on failure the caller's
// session is still current.
int SessOpen(std::uint32_t app_name, bool no_screen) {
    SessionTable& tab = Sessions();
    SessionRecord* parent = tab.current;
    const int level = parent ? parent->level + 1 : 0;
    int slot = -1;
    if (tab.count < kMaxSessions) {
        // New entries are appended until the count reaches kMaxSessions; only then are the entries
        // of closed sessions reused.
        slot = tab.count;
    } else {
        for (int i = 0; i < kMaxSessions && slot < 0; ++i)
            if (SessFind(tab.entries[i]) == nullptr) slot = i;
    }
    // A level beyond the last segment slot could not register its tables.
    if (slot < 0 || level > kMaxSessionLevel) {
        RtSetError(kErrNoSessionEntry);
        return kErrNoSessionEntry;
    }
    auto owned = std::unique_ptr<SessionRecord>(new (std::nothrow) SessionRecord);
    if (!owned || RtCreateContext(owned.get(), kDefaultDirectoryBytes, kDefaultValueCells,
                                  kDefaultActionBytes) != 0) {
        RtSetError(kErrNoSessionMemory);
        return kErrNoSessionMemory;
    }
    SessionRecord* r = owned.get();
    InterfaceCalls.ScrInitObject(r, level);
    r->level = level;
    r->header.level = level;
    r->parent = parent ? parent->handle : 0;
    r->handle = tab.records.Add(std::move(owned));
    if (r->handle == 0) {
        RtSetError(kErrNoSessionMemory);
        return kErrNoSessionMemory;
    }
    if (slot + 1 > tab.count) tab.count = slot + 1;
    // Parks the parent's state. Rt() and SegLive() mean the new session from here on, so the input
    // source must be set after this call or it would change the parent's.
    SessActivate(r);
    tab.entries[slot] = r->handle;
    r->app_name = app_name;
    r->header.flags = r->header.x = r->header.y = r->header.width = r->header.height = 0;
    SegLive().input_source = 2;
    if (!no_screen) OpenCommandScreen(r, InterfaceCalls.ScrTopObject());
    tab.interface_mode = r->command_screen ? 0 : 1;
    if (r->command_screen) ConSetOrigin(r->header.left, r->header.top);
    // A session with a parent is not stepped here; it runs on a later event, such as the start
    // event from SessStart. One without a parent is stepped at once and left with its suspend code
    // as the event word.
    if (parent) {
        r->caret_mode = 1;
        ConGetXY(&r->caret_column, &r->caret_row);
    } else {
        ResetLineAndStep();
        Rt().event_word = Rt().suspend_code;
    }
    if (r->command_screen) {
        ConShowCursor(1);
        ConGotoXY(r->caret_column, r->caret_row);
    }
    return 0;
}

// A session with a command screen stays current and waits for input. One without a screen gets the
// start event at once, and then the caller's session is entered again.
int SessStart(std::uint32_t app_name, bool no_screen) {
    SessionRecord* caller = Sessions().current;
    const int result = SessOpen(app_name, no_screen);
    if (result != 0) return result;
    SessionRecord* opened = Sessions().current;
    if (opened->command_screen == nullptr) {
        Rt().event_word = kEventStart;
        CompilerCalls.CpSessionStep();
        // The step may have closed the caller's session. Its record still exists then, so testing
        // the context through the old pointer is enough.
        if (caller && caller->context) Enter(caller);
    }
    return 0;
}

// ---- Events ----

void SessQueueEvent(std::int32_t event) {
    // There is one place only: a second event queued before the pump takes the first replaces it,
    // and 0 cancels it.
    Sessions().follow_up = event;
}

// Runs one event to its end. An event word of 0 skips the step but still goes on to the suspend
// code test, so calling this on a session that waits for nothing closes it or its screen.
void SessPumpEvents() {
    SessionTable& tab = Sessions();
    Runtime& rt = Rt();
    if (rt.event_word != 0) {
        // The group is the high part of the word: 18 * 256 + 65 = 4673 is group 18, so the I/O
        // status becomes 65 and the event kEventKey. Words of other groups pass unchanged.
        const int group = rt.event_word / 256;
        if (group == kKeyGroupEscape) {
            rt.event_word = kEventKey;
            rt.io_status = kEscapeStatus;
        } else if (group == kKeyGroupCode) {
            rt.io_status = rt.event_word & 0xFF;
            rt.event_word = kEventKey;
        }
        CompilerCalls.CpSessionStep();
        while (tab.follow_up != 0) {
            // Rt() is asked again because a step can switch sessions, which would leave rt naming
            // another session's Runtime.
            Rt().event_word = tab.follow_up;
            // Cleared before the step, so that the step can queue a further event and keep the
            // loop going.
            tab.follow_up = 0;
            CompilerCalls.CpSessionStep();
        }
    }
    // A nonzero suspend code means the session still waits, and it is left in the event word for
    // callers to see. With 0 the run is over and the closing below follows.
    Rt().event_word = Rt().suspend_code;
    if (Rt().event_word != 0) return;
    SessionRecord* cur = tab.current;
    if (!cur || cur->handle == tab.main) {
        InterfaceCalls.ScrCloseCurrent();
    } else if (cur->command_screen == nullptr) {
        SessClose(cur);
    } else {
        InterfaceCalls.ScrCloseCurrent();
    }
}

void SessFeedKeys(const char* text, int n) {
    for (int i = 0; i < n; ++i) {
        // The character is taken as signed, so codes above 127 lie below kEventChar: byte 0xE4
        // gives kEventChar - 28.
        Rt().event_word = kEventChar + static_cast<std::int8_t>(text[i]);
        SessPumpEvents();
        // Once the session stops waiting the remaining characters are dropped, though the
        // end-of-line event is still sent.
        if (Rt().event_word == 0) break;
    }
    Rt().event_word = kEventEndLine;
    SessPumpEvents();
    Rt().event_word = 0;
}

// A negative session means the current one, 0 the main one, and a positive value is a handle that
// must be in entries, else kErrNoSuchSession is set. The text runs to its end before the call
// returns, except for text queued during a delivery.
void SessSendKeys(std::int32_t session, const char* text, int n) {
    SessionTable& tab = Sessions();
    SessionRecord* target = nullptr;
    bool owns_delivery = false;
    if (session < 0) {
        if (tab.delivering) {
            // The text is copied because it is fed after this call has returned, when the sender's
            // buffer may be gone. A negative length is queued as an empty text, which feeds just
            // the end of line.
            tab.pending.emplace_back(text, static_cast<std::size_t>(n < 0 ? 0 : n));
            return;
        }
        target = tab.current;
    } else if (session == 0) {
        target = SessMain();
        // Only the outermost call that switches to the main session owns the delivery. Calls made
        // from inside it find the flag set and leave both the queue and the flag to the owner.
        if (tab.current != target && !tab.delivering) {
            tab.delivering = true;
            tab.pending.clear();
            owns_delivery = true;
        }
    } else {
        for (int i = 0; i < tab.count && !target; ++i)
            if (tab.entries[i] == static_cast<std::uint32_t>(session))
                target = SessFind(tab.entries[i]);
        if (!target) {
            RtSetError(kErrNoSuchSession);
            return;
        }
    }
    if (!target || !target->context) return;
    SessionRecord* previous = tab.current;
    if (target != previous) Enter(target);
    SessFeedKeys(text, n);
    // Texts sent to the current session while the delivery ran follow it,
    // in the order they were sent.
    if (owns_delivery) {
        while (!tab.pending.empty()) {
            // Taken out of the queue before it is fed, since running it can append more texts; the
            // loop picks those up as well.
            const std::string next = std::move(tab.pending.front());
            tab.pending.pop_front();
            SessFeedKeys(next.data(), static_cast<int>(next.size()));
        }
        tab.delivering = false;
    }
    // The previous session may have been closed by what ran; then whichever session is current
    // stays so.
    if (previous && previous->context && tab.current != previous) Enter(previous);
}

// Runs the text as input to a session and gives the text left in the accumulator, cut to capacity
// with its terminator; the return value is its length. The calling session's runtime words and
// screen state are put back afterwards, so a running program can call this in mid-statement.
int SessEvaluate(std::int32_t session, const char* text, int n, char* result, int capacity) {
    if (capacity > 0) result[0] = '\0';
    if (!Sessions().current) return 0;
    EvaluateState saved;
    saved.Save();
    auto screen = std::make_unique<std::uint8_t[]>(kScreenStateBytes);
    InterfaceCalls.ScrSaveScreenState(screen.get());
    Runtime& rt = Rt();
    rt.current_procedure = 0;
    rt.current_record = 0;
    rt.suspend_code = kEvaluateSuspend;
    CompilerCalls.CpSetPendingInputMode(kEvaluatePendingInput);
    CompilerCalls.CpSetLoopMode(kCommandLoopMode);
    SessSendKeys(session, text, n);
    int length = 0;
    const int tail = n > 1 ? n - 1 : 0;
    // If the line buffer still holds the text without its first character, the text was not
    // consumed and the result is empty. For "=1+2" the 3 characters "1+2" are compared. A line
    // length below 0 counts as consumed whatever the buffer holds.
    const bool consumed =
        Rt().line_length < 0 || static_cast<std::size_t>(tail) > sizeof Rt().line ||
        std::memcmp(Rt().line, text + (n > 0 ? 1 : 0), static_cast<std::size_t>(tail)) != 0;
    if (consumed && capacity > 0) {
        // Must be read before Restore, which overwrites the accumulator with the saved one.
        const char* acc = reinterpret_cast<const char*>(Rt().accum_area);
        const int room = static_cast<int>(sizeof Rt().accum_area);
        while (length < room && length < capacity - 1 && acc[length] != '\0') {
            result[length] = acc[length];
            ++length;
        }
        result[length] = '\0';
        for (int i = 0; i + 1 < length; ++i)
            if (result[i] == '.') result[i + 1] = ' ';
    }
    saved.Restore();
    InterfaceCalls.ScrRestoreScreenState(screen.get());
    return length;
}

// ---- Command screen, closing ----

void SessOpenCommandScreen(std::int32_t, bool no_screen) {
    SessionTable& tab = Sessions();
    SessionRecord* r = tab.current;
    // A session that has its command screen already is left alone, so a second call does not step
    // it again.
    if (!r || r->command_screen) return;
    if (!no_screen) OpenCommandScreen(r, InterfaceCalls.ScrCurrentObject());
    // Only an input source of 0 is changed; the 2 set by SessOpen stays.
    if (SegLive().input_source == 0) SegLive().input_source = 1;
    tab.interface_mode = r->command_screen ? 0 : 1;
    Rt().event_word = Rt().suspend_code;
    if (r->parent != 0) {
        ConRepaint();
        ConGetXY(&r->caret_column, &r->caret_row);
        ConGotoXY(r->caret_column, r->caret_row);
    } else {
        ResetLineAndStep();
    }
    ConRepaint();
    ConShowCursor(1);
}

void SessFreeContext() {
    SessionTable& tab = Sessions();
    SessionRecord* r = tab.current;
    if (!r || !r->context) return;
    // The order matters: errors are reset and files closed while the Runtime is still current, and
    // the tables are unregistered and the Runtime detached before the context holding them is
    // freed.
    ErrReset();
    UnitCloseAll();
    SegRegister(r->level, nullptr);
    RtSetCurrent(nullptr);
    // ConCells would otherwise go on pointing into the cells freed on the next line. The
    // comparison keeps a buffer that belongs to something else.
    if (ConCells.cells == r->context->console_cells.get()) ConCells = ConCellBuffer{};
    r->context.reset();
    r->screen_state.reset();
    r->tables = SegTables{};
    tab.current = nullptr;
}

void SessClose(SessionRecord* record) {
    SessionTable& tab = Sessions();
    if (!record || !record->context) return;
    // Keys a running program sent itself may end its session's wait; the
    // interpreter still works in its context, so the pump that ran the
    // program closes it once the run is over.
    if (record->context->rt->vm.running > 0) return;
    ConRepaint();
    if (record == tab.current) record->command_screen = nullptr;
    // The main session loses only its screen here; its context lives until SessShutdown.
    if (record->handle == tab.main) return;
    ConShowCursor(0);
    for (int i = 0; i < tab.count; ++i)
        if (tab.entries[i] == record->handle) tab.entries[i] = 0;
    // Read before the switches: once the context is freed no session is current, and the next
    // SessActivate would start with event word 0.
    const std::int32_t event = tab.current ? Rt().event_word : 0;
    if (record != tab.current) SessActivate(record);
    SessFreeContext();
    // Control goes back to the parent while it is open, otherwise to the main session, which also
    // gets the focus.
    if (SessionRecord* parent = SessFind(record->parent)) {
        SessActivate(parent);
        tab.interface_mode = 1;
    } else if (SessionRecord* m = SessMain()) {
        SessActivate(m);
        Focus(m);
    }
    if (tab.current) Rt().event_word = event;
}

void SessRestart() {
    SessionRecord* r = Sessions().current;
    if (!r) return;
    // Read before the close. The new session is opened from the one SessClose leaves current, so
    // when that is the parent it gets the same level again.
    const std::uint32_t name = r->app_name;
    SessClose(r);
    SessOpen(name, false);
}

// ---- The operation table ----

int SessOnMouse(SessionRecord* record, int* x, int* y, std::int32_t event) {
    const SessObjectHeader& h = record->header;
    const int cw = ConCellWidth();
    const int ch = ConCellHeight();
    // The right and bottom edges lie outside. The result -1 tells the caller the point was not
    // taken.
    if (*x < h.left || *x >= h.right || *y < h.top || *y >= h.bottom || cw <= 0 || ch <= 0)
        return -1;
    // The caller's coordinates hold the cell while the event runs and get their pixels back
    // afterwards. With left 10 and cells 8 wide, x = 30 becomes column (30 - 10) / 8 = 2.
    const int px = *x;
    const int py = *y;
    *x = (px - h.left) / cw;
    *y = (py - h.top) / ch;
    Rt().event_word = event;
    SessPumpEvents();
    *x = px;
    *y = py;
    return 0;
}

int SessOnButtonDown(SessionRecord* record) {
    if (!record->context) return 0;
    SessActivate(record);
    ConSetOrigin(record->header.left, record->header.top);
    ConShowCursor(1);
    ConGotoXY(record->caret_column, record->caret_row);
    return 0;
}

int SessMayFocus(SessionRecord* record) {
    // 0 allows the focus and -1 refuses it: only the current session may take it.
    return record == Sessions().current ? 0 : -1;
}

int SessOnKey(SessionRecord* record, int repeat) {
    if (!record->context) return 0;
    // Comes before the key is stored, so that the event word written next is this session's.
    Enter(record);
    Rt().event_word = ConLastKeyCode();
    if (Rt().event_word == 0) return 0;
    // Kept aside because each pump overwrites the event word with the suspend code. The repeats
    // stop as soon as a key has closed the session or switched to another.
    const std::int32_t key = Rt().event_word;
    for (int i = 0; i < repeat && Sessions().current == record; ++i) {
        Rt().event_word = key;
        SessPumpEvents();
    }
    return 0;
}

int SessOnPaint(SessionRecord* record) {
    if (!record->context) return 0;
    // The console draws the current session's text, so the painted session is made current and
    // stays so.
    SessActivate(record);
    ConRepaint();
    return 0;
}

int SessOnFocus(SessionRecord*) {
    ConShowCursor(1);
    return 0;
}

int SessOnDestroy(SessionRecord* record) {
    SessClose(record);
    return 0;
}

int SessWindow() {
    const SessionRecord* r = Sessions().current;
    return r ? r->header.window : 0;
}

// ---- Set by the runtime's start-up ----

void SessSetInterfaceMode(int mode) {
    Sessions().interface_mode = mode;
}

void SessSetTextSize(int last_column, int last_row) {
    // Held in the live globals, so the size is parked and restored with the session.
    SessGlobals& g = Sessions().live;
    g.text_last_column = last_column;
    g.text_last_row = last_row;
    ConSetTextSize(last_column, last_row);
}
