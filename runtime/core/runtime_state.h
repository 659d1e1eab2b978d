// The runtime's shared state: the single words that the runtime core, the
// compiler and the statement executors share (error word, I/O status word,
// accumulator area, operand stack bounds, line buffer), the three word areas
// of the current session inside the arena, and the file-unit table.
//
// One Runtime is current at a time (Rt()); every runtime operation works on
// it, as the runtime's globals do. The session manager swaps whole Runtimes.
// Operations report failure by setting the error word (the first error stays
// until someone clears it) and returning; callers test the word after a call.
//
// Error word values set by this code (message numbers of the language
// description; 700 and above are file errors):
//
//   ERROR  MEANING
//   178    no room in the symbol table for a set record
//   502    no room in the paging area of the value area (I/O status: symbol)
//   504    a variable's file record names no unit
//   514    no record of a variable's alias chain can be paged in
//   526    a value lies beyond its area, or is wider than the accumulator area
//   528    an object of a file is not of the kind asked for (set or variable)
//   529    an address or index held by language code lies outside its memory
//   530    an engine's operands run past the end of the operand stack
//   531    a handle held by language code names no open object of its kind
//   532    a text operand names a symbol that holds no text
//   540    no room in the symbol table for a variable record
//   719    a named object is not in the block file (I/O status: the lookup's)
//   720    the length word of an object record cannot be read
//   721    an object record cannot be read or does not fit its buffer
//   723    the root word of a B-tree cannot be read
//   724    a key cannot be inserted into a B-tree (I/O status: why)
//   725    the root word of a B-tree cannot be written back
//   777    a key width that leaves fewer than two keys per B-tree node
//
// I/O status word values:
//
//   STATUS  MEANING
//   0       the last unit operation succeeded
//   1       an open, close, seek, read or write failed (also a read past the
//           end of a unit)
//   20      B-tree key absent
//   21      B-tree key present (insert)
//   23      a word or byte operation on a unit that is not a block file
//   26      B-tree without a root
//   27      a count, width, offset or link read from a block file is damaged
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/console/cell_types.h"
#include "runtime/core/arena.h"
#include "runtime/core/output_settings.h"

struct IfsConfig;
struct IfsStore;
struct IfsStream;

inline constexpr int kErrNoSetRoom = 178;
inline constexpr int kErrNoPagingRoom = 502;
inline constexpr int kErrNoUnit = 504;
inline constexpr int kErrNoPageableRecord = 514;
inline constexpr int kErrBeyondArea = 526;
inline constexpr int kErrWrongObjectKind = 528;
inline constexpr int kErrBadAddress = 529;
inline constexpr int kErrStackOverrun = 530;
inline constexpr int kErrBadHandle = 531;
inline constexpr int kErrNotText = 532;
inline constexpr int kErrNoVariableRoom = 540;
inline constexpr int kErrObjectLookup = 719;
inline constexpr int kErrObjectLength = 720;
inline constexpr int kErrObjectRecord = 721;
inline constexpr int kErrRootRead = 723;
inline constexpr int kErrKeyInsert = 724;
inline constexpr int kErrRootWrite = 725;
inline constexpr int kErrKeyWidth = 777;

inline constexpr int kIoOk = 0;
inline constexpr int kIoFailed = 1;
inline constexpr int kIoKeyAbsent = 20;
inline constexpr int kIoKeyPresent = 21;
inline constexpr int kIoNotBlockFile = 23;
inline constexpr int kIoNoRoot = 26;
inline constexpr int kIoDamaged = 27;

inline constexpr int kAccumWords = 64;       // the accumulator area
inline constexpr int kIndexBlockWords = 42;  // one B-tree node
inline constexpr int kLineBytes = 512;       // the line buffer
inline constexpr int kMaxUnit = 63;          // file units 1 .. 63

// Kinds of a file unit.
inline constexpr int kUnitClosed = 0;
inline constexpr int kUnitText = 1;     // a standard-library file stream
inline constexpr int kUnitBlock = 2;    // a block file: one stream of a paged record file
inline constexpr int kUnitArrayDb = 3;  // an array database (its handle number is the unit's)

// The subscript odometer: the dimensions that an element loop steps through,
// the first varying fastest.
inline constexpr int kMaxOdometerDims = 16;
struct OdometerDim {
    std::int32_t current = 0;  // position in the dimension, from 1
    std::int32_t start = 0;
    std::int32_t limit = 0;
    std::int32_t set = 0;      // a set's symbol index, -n a bare count n, 0 none
    std::int32_t element = 0;  // element index of the current position, from 0
};
struct Odometer {
    int dims = 0;   // D
    int first = 1;  // F: the first dimension to step, from 1
    int state = 0;  // S: 0 done (or not started), else the dimensions to recompute
    OdometerDim dim[kMaxOdometerDims];
};

// What an error report keeps while its error window waits for the user.
struct ReportState {
    bool window_open = false;
    std::uint32_t save_area = 0;           // symbol-table word of the saved cells
    TwnWindow* previous_window = nullptr;  // the output window before the report
    // Replaces the token text as the next compile report's detail, when set.
    std::string detail;
};

// Text variables whose addresses a statement's code pushed for an engine
// (opcode 176), each with its room in bytes, the newest last: a text an
// engine writes there stops at the variable's end, not at the next one's.
inline constexpr int kTextRoomsMax = 16;
struct TextRooms {
    struct Room {
        std::uint32_t at = 0;  // arena offset
        std::uint32_t bytes = 0;
    };
    Room rooms[kTextRoomsMax] = {};
    int count = 0;
};

// The interpreter's words (runtime/vm/vm.h), kept from a suspension to its
// resumption.
inline constexpr int kVmMaxFrames = 8;
struct VmState {
    int running = 0;                   // runs of VmRun under way on this runtime
    std::uint32_t stack_base = 0;      // value word of the operand stack's bottom
    std::uint32_t saved_sp = 0;        // arena offset
    std::uint32_t saved_pc = 0;        // code byte index
    std::int32_t pending_missing = 0;  // the largest missing-value code loaded
    std::int32_t work = 0;
    int frame_depth = 0;            // open subscript frames
    Odometer frames[kVmMaxFrames];  // the odometer each open frame hides
    std::int32_t wait[3] = {};      // the operands of the waiting operation
    char wait_text[kLineBytes + 1] = {};
    int wait_length = 0;
    std::uint32_t current_set = 0;      // the set opcodes' set
    std::int32_t window_words[4] = {};  // window variable and the three read by executors
    std::uint8_t error_flags[3] = {};
    std::int32_t statement_flag = 0;  // set by opcode 148 for the dispatcher and units
    std::uint32_t image_texts = 0;    // arena offset of the language image's text table
    TextRooms noted;                  // pushed since the last engine call
    TextRooms engine_call;            // the running engine call's
};

// What a module above the core keeps in each Runtime and frees with it, the
// core not knowing its type (the compiler's state, the array databases'
// table).
struct RuntimePart {
    virtual ~RuntimePart() = default;
};

struct FileUnit {
    int kind = kUnitClosed;
    std::FILE* file = nullptr;    // kind 1
    IfsStore* store = nullptr;    // kind 2: the store the unit opened (closed with it)
    IfsStream* stream = nullptr;  // kind 2
    bool owns_store = false;      // false for a stream handed in by its owner
    std::string path = {};        // kind 1: the file's resolved name (COPY replaces it)
    // Kind 2: word positions [spare_next, spare_end) appended for B-tree
    // inner nodes and not used yet, and the nodes the last such run held
    // (block_btree.cpp). Known only while the unit stays open.
    std::uint32_t spare_next = 0;
    std::uint32_t spare_end = 0;
    int spare_run = 0;
};

// Closes a text or block unit's file (a block unit's store too when the unit
// opened it) and empties the unit; 0, or -1 when the file or store failed.
// An array database unit is only emptied: its database is the array
// databases' table's.
int FileUnitRelease(FileUnit& unit);

struct Runtime {
    // A runtime whose arena holds `arena_bytes` bytes; the areas start empty.
    explicit Runtime(std::uint32_t arena_bytes);
    // Closes every open unit.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Arena arena;
    WordArea symbols;  // the symbol table: SymbolRecords, type records, member lists
    WordArea values;   // the value area: data words, operand stack, paging blocks
    WordArea code;     // the code buffer

    std::int32_t error = 0;                     // error word, 0 = none
    std::int32_t io_status = 0;                 // I/O status word
    std::int32_t accum_area[kAccumWords] = {};  // values moved by VarReadValues

    // The operand stack as engines see it: operands lie from the stack
    // pointer up to (not including) stack_end, arena offsets.
    std::uint32_t stack_end = 0;

    // The B-tree node last read; readers of a leaf walk keep their place here.
    std::int32_t index_block[kIndexBlockWords] = {};

    FileUnit units[kMaxUnit + 1];       // [0] unused
    bool unit_read_only_once = false;   // the next UnitOpenBlock opens read-only
    IfsConfig* store_config = nullptr;  // every block unit's store; not owned

    // Paging area: blocks at the top of the value area. Its low end (a value
    // word index); the upper end is the area's capacity. 0 until first use.
    std::uint32_t paging_low = 0;

    // Line buffer: text, its length and the read limit a reader stops at;
    // the default text fills an empty line buffer before a file name.
    char line[kLineBytes + 1] = {};
    int line_length = 0;
    int read_limit = 0;
    char default_text[kLineBytes + 1] = {};

    bool lower_case_names = false;  // DecodePackedName gives lower case

    // ---- The interpreter's and the executors' words ----
    std::uint32_t operand_pointer = 0;    // code index of the operand being accessed
    std::uint32_t emit_index = 0;         // code index where encoders and reports write
    std::int32_t statement_pointer = 0;   // code index of the statement being run
    std::uint32_t current_procedure = 0;  // its SymbolRecord, 0 at top level
    std::int32_t current_record = 0;      // innermost open block statement, 0 none
    std::int32_t suspend_code = 0;        // the resume code, 0 nothing waits
    std::int32_t event_word = 0;          // the last input event: kind x 256 + character
    bool missing_value_option = false;    // missing-value codes set the error word
    std::int32_t decimals_state = 0;      // 1 + digits after the point of the last number read
    bool double_precision = false;        // the last number read had a d or q exponent
    bool math_error_option = true;        // math domain errors set error 538 (else give 0)
    std::int32_t date_order = 0;          // 0 mm/dd/yy .. 3 dd/mm/yyyy
    std::uint32_t random_state = 0;       // 0 .. 2^20 - 1
    bool random_seeded = false;
    double option_value = 0.0;          // the option operand of the last call
    std::int32_t repeat_count = 0;      // values still to take from the repeat below
    std::int32_t repeat_value[2] = {};  // the repeated value, as read
    Odometer odometer;

    // ---- The compiler's words that the runtime reads ----
    int scan_position = 0;  // next character of the line buffer to scan (or read)
    int token_start = 0;    // first character of the current token
    int source_line = 0;    // line number of the source being compiled
    // The compiler's own words (compiler/core/compile_state.h), made on its
    // first use in this runtime; they go with the session.
    std::unique_ptr<RuntimePart> compiler;

    // ---- Output ----
    OutputSettings out;
    NumberFormat fmt;
    TwnWindow error_window;  // set by the executors; all zero: none
    ReportState report;

    VmState vm;
    std::span<const std::uint8_t> opcode_lengths;  // the language description's; empty: none

    // Open array databases (files/array_db.h's AdbTable); made on first use.
    std::unique_ptr<RuntimePart> adb;
    // The statement dispatcher's and executors' words (jobs/core/jobs_state.h);
    // made on first use.
    std::unique_ptr<RuntimePart> jobs;

    // Blocks of this arena the storage engine handed out: its text buffers
    // (offset -> size asked for) and each store's page copy (store handle ->
    // offset).
    std::map<std::uint32_t, std::uint32_t> ifs_text_buffers;
    std::map<std::uint32_t, std::uint32_t> ifs_page_copies;
};

// The current runtime. REQUIRES: one was made current.
Runtime& Rt();
// The current runtime, nullptr when none is.
Runtime* RtCurrent();
// Makes `rt` current (nullptr: none); gives the one current before.
Runtime* RtSetCurrent(Runtime* rt);

// Sets the error word unless an error is already pending.
inline void RtSetError(int error) {
    if (Rt().error == 0) Rt().error = error;
}
// Sets the I/O status word unless a status is already pending.
inline void RtSetIoStatusIfClear(int status) {
    if (Rt().io_status == 0) Rt().io_status = status;
}

// Checked word access to the current value area and code buffer: a bad index
// reads 0, writes nothing and sets error 529.
std::int32_t ValueWord(std::uint32_t index);
void SetValueWord(std::uint32_t index, std::int32_t value);
std::int32_t CodeWord(std::uint32_t index);

// The accumulator's double, overlaid on the first two words of the
// accumulator area.
double AccumReal();
void SetAccumReal(double value);

// Checked word access to any area of the current runtime (false: bad index,
// error 529 set).
bool AreaGet(const WordArea& area, std::uint64_t index, std::int32_t* out);
bool AreaPut(const WordArea& area, std::uint64_t index, std::int32_t value);
