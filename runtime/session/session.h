// Application sessions: the main session and up to 50 more, each one running
// application program with its own RuntimeContext. One session is current at
// a time; its Runtime is the current one (Rt()) and its live words (below)
// are the live ones, while every other session keeps them in its context.
// A session is driven by events: the event word (one per process, carried
// across a switch) is handed to the command processor's step.
//
// A session is named by a 32-bit handle of the session handle table
// (host::HandleTable), never by a pointer; the session table's 50 entries hold
// handles. Records of closed sessions are not reused: their entry is cleared
// and their context freed, and the record stays until SessShutdown.
//
// Event word values:
//
//   VALUE          EVENT
//   0              none; the session does not wait
//   256 + c        character c typed (c a signed byte: bytes 128-255 give 128-255)
//   4096           end of the typed line
//   4608           a key whose code is in the I/O status word
//   304            session start
//   15616, 15872   mouse moved while captured, button down while captured
//   other          a console key code
//
// Errors (error word): 576 no free entry among the 50 sessions, or a session
// nested deeper than the last segment slot; 577 no memory for a record or
// its context; 579 keys sent to a session that is not in the table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/console/cell_types.h"
#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/segments/segment_store.h"

struct IfsConfig;
struct IfsStream;

inline constexpr int kMaxSessions = 50;
inline constexpr int kMaxSessionLevel = kSegSlots - 1;
inline constexpr std::uint32_t kDefaultDirectoryBytes = 900000;
inline constexpr std::uint32_t kDefaultValueCells = 20000;
inline constexpr std::uint32_t kDefaultActionBytes = 5000;
inline constexpr int kFilePrefixBytes = 42;
// The largest symbol table, value area or code buffer a context is made
// with: beyond what the language description can ask for, so that a program
// that asks for more is refused instead of taking the machine's memory.
inline constexpr std::uint32_t kMaxAreaBytes = 64u << 20;

inline constexpr int kErrNoSessionEntry = 576;
inline constexpr int kErrNoSessionMemory = 577;
inline constexpr int kErrNoSuchSession = 579;

inline constexpr std::int32_t kEventChar = 256;
inline constexpr std::int32_t kEventEndLine = 4096;
inline constexpr std::int32_t kEventKey = 4608;
inline constexpr std::int32_t kEventStart = 304;
inline constexpr std::int32_t kEventMouseMove = 15616;
inline constexpr std::int32_t kEventMouseDown = 15872;

// The words of a session that live outside its Runtime: live for the
// current session, kept in its context for the others.
// (The segment store's and the command files' are SegLive's, which the
// session swaps with these.)
struct SessGlobals {
    char file_prefix[kFilePrefixBytes] = {};  // put before a dialog file's name
    int text_last_column = 79;                // the console text size
    int text_last_row = 24;
    std::int32_t option_word = 0;  // bit 0x10: DateTimeStamp's day-month-year style
};

// The console's cell buffer of every session: 132 columns x 60 rows; the
// console window takes 80 x 25 of it when reset without the full size.
inline constexpr int kConsoleColumns = 132;
inline constexpr int kConsoleRows = 60;
inline constexpr int kConsoleAlternateColumns = 80;
inline constexpr int kConsoleAlternateRows = 25;

// A session's saved runtime state.
struct RuntimeContext {
    std::unique_ptr<Runtime> rt;  // its globals, areas and units
    SessGlobals globals;          // saved while the session is not current
    SegSessionWords segment_words;
    // Its screen of character cells: the console's ConCells while the
    // session is current, kept here (with the bytes it points at) otherwise.
    ConCellBuffer console{};
    std::unique_ptr<std::uint8_t[]> console_cells;
};

struct SessionRecord;

// The interface object header a session record begins with.
struct SessObjectHeader {
    int flags = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // absolute rectangle, pixels
    int window = 0;                                // its window (HWND)
    int level = 0;
};

struct SessionRecord {
    SessObjectHeader header;
    std::uint32_t handle = 0;                      // its handle
    std::unique_ptr<RuntimeContext> context;       // none once closed
    std::unique_ptr<std::uint8_t[]> screen_state;  // kScreenStateBytes
    SegTables tables;                              // directory, actions, value cells
    std::uint32_t symbol_bytes = 0, value_bytes = 0, code_bytes = 0;
    int caret_column = 0, caret_row = 0, caret_mode = 0;
    int level = 0;
    std::uint32_t app_name = 0;   // PackedName
    std::uint32_t parent = 0;     // handle of the parent session, 0 none
    IfsStream* stream = nullptr;  // the interface description (main session)
    void* command_screen = nullptr;
};

// Sizes of a new context's symbol table, value area and code buffer in
// bytes (start-up sets them from the language description).
struct SessAreaSizes {
    IfsConfig* store_config = nullptr;  // every context's block units; not owned
    std::uint32_t symbol_bytes = 256 * 1024;
    std::uint32_t value_bytes = 256 * 1024;
    std::uint32_t code_bytes = 256 * 1024;
};
void SessSetAreaSizes(const SessAreaSizes& sizes);

// The language description's tables that every new context takes (start-up
// sets them): the opcode lengths the interpreter's error exit skips by
// (empty: the interpreter's own), and the image, which each context gets a
// copy of in its arena so that opcode 129's addresses lie there;
// `image_texts` is the image offset of opcode 129's text table (0: none).
// REQUIRES: the tables outlive every context made while they are set.
struct SessLanguage {
    std::span<const std::uint8_t> opcode_lengths;
    std::span<const std::uint8_t> image;
    std::uint32_t image_texts = 0;
};
void SessSetLanguage(const SessLanguage& language);

// The sizes the next context gets (the interpreter changes some of them).
SessAreaSizes SessGetAreaSizes();

// ---- The session table ----

// Makes the main session (level 0, no parent, not in the 50) with a context
// of the given buffer sizes and activates it. 0, or 577.
int SessCreateMain(std::uint32_t app_name, std::uint32_t directory_bytes, std::uint32_t value_cells,
                   std::uint32_t action_bytes);
// Frees every session's context, then the main one's, and forgets every
// record (termination).
void SessShutdown();
SessionRecord* SessMain();
SessionRecord* SessCurrent();
// The record a handle names while its session is open, else nullptr.
SessionRecord* SessFind(std::uint32_t handle);
// The session table: entry i (0 empty) and the high-water count.
std::uint32_t SessEntry(int i);
int SessCount();

// Allocates and initialises a record's context and buffers: 0 made, 1 out of
// memory (the record is left without a context).
int RtCreateContext(SessionRecord* record, std::uint32_t directory_bytes, std::uint32_t value_cells,
                    std::uint32_t action_bytes);

// ---- Operations ----

void SessActivate(SessionRecord* record);
void SessSaveGlobals(RuntimeContext* context);
void SessRestoreGlobals(const RuntimeContext* context);
SessGlobals& SessLive();
// Opens a child of the current session; 0 or the error (also in the error
// word). The new session is current afterwards.
int SessOpen(std::uint32_t app_name, bool no_screen);
int SessStart(std::uint32_t app_name, bool no_screen);
void SessSendKeys(std::int32_t session, const char* text, int n);
void SessFeedKeys(const char* text, int n);
void SessPumpEvents();
// Queues an event to run after the current one (line editing, value entry).
void SessQueueEvent(std::int32_t event);
// Runs a statement in a session with the runtime and screen state kept;
// the result text (NUL-ended, cut to capacity - 1) goes to `result`; gives
// its length.
int SessEvaluate(std::int32_t session, const char* text, int n, char* result, int capacity);
void SessOpenCommandScreen(std::int32_t ignored, bool no_screen);
// Closes a session, never the main one, nor one whose interpreter is still
// running (the pump that ran it closes it after the run).
void SessClose(SessionRecord* record);
void SessFreeContext();
void SessRestart();
int SessAppName(char* buffer);
int SessCurrentSlot();
// The current session's window: the console draws its grid there (the
// program installs it as the console's SessWindow hook).
int SessWindow();
// 1: the current session runs without a command screen; 0: it has one.
int SessInterfaceMode();
// The current session's option word (SessGlobals::option_word).
std::int32_t SessOptionWord();

// ---- The session operation table (interface object slots) ----

// Slots 1 and 3: a mouse event at pixel (x, y): inside the rectangle the
// position becomes a cell for the step and the event is pumped; -1 outside
// (or with no character size), nothing pumped.
int SessOnMouse(SessionRecord* record, int* x, int* y, std::int32_t event);
// Slot 2: activate, the console origin at the rectangle, the caret shown.
int SessOnButtonDown(SessionRecord* record);
// Slot 15: 0 when current, else -1.
int SessMayFocus(SessionRecord* record);
// Slot 16: a key: current with focus; the key code into the event word,
// pumped `repeat` times when non-zero.
int SessOnKey(SessionRecord* record, int repeat);
// Slot 19: activate and repaint. Slot 21: show the caret. Slot 23: close.
int SessOnPaint(SessionRecord* record);
int SessOnFocus(SessionRecord* record);
int SessOnDestroy(SessionRecord* record);

// ---- Set by the runtime's start-up ----

// The interface mode word (see SessInterfaceMode).
void SessSetInterfaceMode(int mode);
// The current session's console text size: its last column and row.
void SessSetTextSize(int last_column, int last_row);
