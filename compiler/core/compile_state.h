// The compiler's own words for one session: what the scanner found last and
// the switches that steer it. The words the compiler shares with the rest of
// the runtime (line buffer and length, scan position, token start, emit
// index, error word, I/O status word) are the Runtime's; these live beside
// them in the Runtime's compiler slot, so that they go with the session and
// sessions that nest or interleave never see each other's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/support/file_helpers.h"
#include "platform/console/cell_types.h"
#include "runtime/core/runtime_state.h"

// Token kinds of LexNextToken.
enum TokenKind : int {
    kTokNone = 0,     // end of the line; value 0
    kTokSpecial = 1,  // a special character; value its character code 37-57
    kTokName = 2,     // value its PackedName
    kTokInteger = 3,  // value the number, truncated towards zero
    kTokReal = 4,     // value the number as the bits of a 32-bit float
};

inline constexpr int kNameThreshold = 26;        // letters start names
inline constexpr int kNameThresholdDigits = 36;  // letters and digits start names

// Name resolution's result words and the switches it and the operand lists
// read (compiler/names/, compiler/operands/).
struct NameState {
    std::int32_t reference = 0;        // symbol index, SegHandle or image offset
    std::int32_t member = 0;           // of an object member; negated from the second list
    int kind = -1;                     // the reference kind, -1 none or after an error
    std::uint32_t current_object = 0;  // SegHandle of "this", 0 none
    std::int32_t pending_size = 0;     // output format of the name last resolved
    bool in_definition = false;        // an interface definition is being compiled
    // Number lists read these four names as the reals 1-4 while the switch is on.
    bool name_literals = false;
    std::uint32_t literal_names[4] = {};
};

// The command loop's and the session step's words (compiler/command/).
struct CommandState {
    int pending_mode = 0;    // the input mode the next step acts on first (0-10)
    int line_kind = 10;      // 10: statements decoded by the decision table
    int syntax_offset = 10;  // added to a nonzero syntax number
    // (The statement start, execution index, definition, block chain head
    // and deferred flag are the workspace's, which nested frames save.)
    std::int32_t outer_first = 0;  // the first statement of the outermost open block
    std::int32_t command = 0;      // the last command word, and its parts
    int command_class = 0;
    int statement_code = 0;
    int syntax = 0;
    std::FILE* parked_input = nullptr;  // the input file while an error report waits
    int override_syntax = 0;            // of the operation template that matched
    int input_runs = 0;                 // input files CpRunCommandInput runs, nested
    // Above 0 (the runtime statements set it), a break resumes the
    // suspended program instead of ending the line.
    int break_resume = 0;
};

// Line input and the preprocessor (compiler/input/): where lines come from,
// the open conditional levels, the logical line being gathered, the console
// line editor with its history, and replies.
inline constexpr int kPpMaxIncludes = 5;      // include files open at once
inline constexpr int kPpMaxLevels = 10;       // conditional levels open at once
inline constexpr int kPpDefinedBytes = 1024;  // the defined-name table
inline constexpr int kPpHistoryBytes = 2048;  // the editor's history ring
struct LineInputState {
    std::FILE* input_file = nullptr;  // the input file's stream (its owner's); null: keys
    char input_name[kLineBytes + 1] = {};
    FilePtr includes[kPpMaxIncludes];  // innermost last
    char include_names[kPpMaxIncludes][kLineBytes + 1] = {};
    int include_depth = 0;
    // Conditionals: the innermost open level (-1 none) and each level's
    // state (0 lines pass, 1 a later else form may still open it, 2 skipped
    // to its end); levels past the limit are only counted.
    int depth = -1;
    std::uint8_t level_state[kPpMaxLevels] = {};
    int levels_past_limit = 0;
    // Names that count as defined: a keyword list (bytes 1-2 the count).
    std::uint8_t defined[kPpDefinedBytes] = {0, 0, 0};
    int defined_bytes = 3;
    // The logical line: where the next physical line goes, where its scan
    // resumes, and what the scan found so far.
    int read_offset = 0;
    int scan_from = 0;
    char quote = 0;  // the open quote, 0 none
    int quote_count = 0;
    int parentheses = 0;
    bool assignment = false;
    // 0 idle, 1 waiting for keys of the editor, 2 editing
    int input_state = 0;
    bool line_ready = false;  // the editor delivered a line not read yet
    // The line editor: its window (a copy; the main text window's cursor is
    // written back), the field behind the prompt, the cursor and the first
    // character shown, both from the read offset.
    TwnWindow edit_window;
    bool edit_main = false;
    int field_column = 0;
    int field_row = 0;
    int cursor = 0;
    int first_shown = 0;
    bool overwrite = false;
    // History: entries [u8 length][text][u8 length], oldest first; the
    // position of the entry recalled (history_used: none).
    std::uint8_t history[kPpHistoryBytes] = {};
    int history_used = 0;
    int history_at = 0;
    // Replies: the event a reply line asked to repeat, and how often more.
    int repeat_count = 0;
    std::int32_t last_event = 0;
    std::FILE* reply_stream = nullptr;  // replies without an input file; null: stdin
    // The demonstration file being played, and whether a shown line waits
    // for a key.
    FilePtr demonstration;
    bool demo_waits = false;
};

// The session workspace's words (compiler/session/): the command loop's
// words that a nested frame saves, the suspended program, and the windows.
// Every word that names memory is an arena offset.
struct WorkspaceState {
    std::int32_t execution_index = 0;  // the statement the command loop runs after
    std::int32_t statement_start = 0;  // code index of the current statement's first word
    std::uint32_t definition = 0;      // the procedure being defined, 0 at top level
    std::int32_t block_chain = 0;      // innermost open block, 0 none
    bool deferred = false;             // statements are kept, not run
    std::uint32_t frame = 0;           // arena offset of the innermost nested frame, 0 none
    // A frame's output stream (no arena word can hold it), one per frame.
    std::vector<std::FILE*> frame_streams;
    // The suspended program: running statement index - 1 (0: none), block
    // chain, procedure, status-area line count, emit index.
    std::int32_t suspended[5] = {};
    int status_lines = 0;            // lines of the status area below the main window
    TwnWindow main_window;           // the main text window
    TwnWindow default_window;        // what a closed window variable gives back
    TwnWindow status_window;         // the status area, framed
    std::uint32_t screen_block = 0;  // CpSaveMainScreen's block (arena offset), 0 none
};

// The byte-code record being written (compiler/expr/byte_code.h).
struct ByteCodeState {
    std::uint32_t record_word = 0;  // code index of the record word
    std::uint32_t offset = 4;       // byte offset of the next byte
};

// The statement syntax walker (compiler/statements/): the calling entry and
// one nested entry, and the wait for a next line.
struct WalkState {
    struct Level {
        std::int64_t entry = 0;    // table position of the entry's number word
        std::int64_t at = 0;       // the next table word
        std::uint32_t base = 0;    // code index the targets count from
        bool paren_open = false;   // "open" took a "(" that "rep" closes
        bool paren_call = false;   // entered with "(": ")" closes it
        bool in_default = false;   // the default alternative is being walked
        std::int64_t rep_at = -1;  // the last "rep" that went back, and its scan
        int rep_scan = 0;
        std::int64_t restart = 0;  // where an error goes on (0: it ends the walk)
        int restart_scan = 0;
    };
    int depth = 0;
    Level level[2];
    bool waiting = false;  // suspended (45) for the next line
    int wait_entry = 0;
    std::uint32_t wait_base = 0;
    std::int32_t wait_start = 0;  // the statement it belongs to
};

// The definition store (compiler/statements/definition_store.h): the DEFINE
// block whose lines are being read, and each program name as it was first
// written, so that a second name packing to the same word can be named.
struct DefineState {
    int kind = 0;           // chain kind of the open DEFINE block, 0 none
    bool awaiting = false;  // suspended (47) for the block's next line
    // The FILE whose block unit the open block's variables go to, 0 none.
    std::uint32_t file = 0;
    std::map<std::int32_t, std::string> spellings;
};

// The expression compiler's words (compiler/expr/expression.h).
inline constexpr int kExprMaxDummies = 8;
struct ExprState {
    std::uint8_t scratch[256] = {};  // conversion opcodes: [n][n bytes]
    int nesting = 0;                 // parentheses and pending operators open
    int held_bytes = 0;              // operand-stack bytes the open operands hold
    // The open scope: its dummies' PackedNames and the record offsets of
    // their set words (patched at a dummy's first subscript); 0 dummies: none.
    int dummies = 0;
    std::int32_t dummy_names[kExprMaxDummies] = {};
    std::uint32_t dummy_sets[kExprMaxDummies] = {};
    // A body expression's open link word (code index), 0 when none is open.
    std::uint32_t body_link = 0;
    // Where the last operand's code began and whether it was one variable's
    // fetch (its opcode bytes at the end), for a reference made from it.
    std::uint32_t operand_start = 0;
    bool operand_is_variable = false;
    bool operand_by_reference = false;  // the variable was reached through 29
    // Subscripts are checked against their dimensions as they run (213);
    // off, an element outside its variable reaches another's data.
    bool range_check = true;
};

// The statement parser's words (compiler/syntax/): the matched operation
// template's syntax string and its segment's slot, and how deep syntax
// strings run inside one another now.
struct SyntaxState {
    std::vector<std::uint8_t> override_string;  // empty: no template matched
    int template_slot = 0;
    int nesting = 0;
};

// The definition segment's words (compiler/defs/): the entry that
// DefNewObject made or found last, from which an object's SegHandle is built.
struct DefSegmentState {
    int directory = 0;        // its directory slot, 0 none
    std::uint32_t entry = 0;  // its value bytes' offset within that list, 0 none
};

// The DEFINE compiler driver (compiler/defs/def_compile.h): the open DEFINE
// block, kept between its lines.
struct DefBlockState {
    int kind = 0;              // the definition kind (7 as 5), 0 no block open
    int statement_code = 0;    // as the DEFINE line gave it (7 stays 7)
    int state = 0;             // the kind's state word: 0 the block is finished
    int level = 0;             // the segment slot it compiles into
    std::uint32_t record = 0;  // the array database's file symbol (kinds 10, 11)
    std::uint32_t object = 0;  // the object slot being defined (kind 8)
    std::uint32_t length = 0;  // its running length in bytes
    int keywords = 0;          // its keywords so far
    bool suspended = false;    // a member's statements are compiled, up to its END
};

// The interface definitions (compiler/defs/def_datasource.h, def_screen.h):
// the datasource, its property table or the screen being compiled, kept
// between the block's lines.
struct DefInterfaceState {
    struct Override {
        std::uint8_t type = 0;
        std::uint8_t offset = 0;
        std::uint32_t reference = 0;
    };
    // A record of a screen being filled: the dialog's or a control's.
    struct Record {
        std::vector<std::uint8_t> bytes;   // the record proper
        std::vector<Override> overrides;   // "valueof" values
        std::vector<std::uint32_t> chain;  // its datasources, most derived first
        std::int32_t when_start = 0;       // the object's WHEN list, 0 none
        int when_field = -1;               // the field that holds its start
        std::uint16_t name = 0;            // the control's name text
        std::vector<std::uint8_t> items;   // folders items, list box columns
        int item_count = 0;
        int last_item = -1;  // where the last item starts in `items`
    };
    // A datasource (kinds 5 and 7).
    int section = 0;                       // which lines come: def_datasource.cpp
    std::vector<std::uint8_t> object;      // its head and members
    std::vector<std::uint8_t> properties;  // the property keyword list so far
    std::vector<std::uint8_t> defaults;    // the default block
    std::vector<std::uint8_t> interface_list;
    std::uint32_t base_cells = 0;           // cells its base reserves first
    std::uint32_t member = 0;               // the variable member whose lines come
    std::vector<std::int32_t> type_record;  // its type record {code, width, aux}
    std::vector<std::uint8_t> initial;      // its initial value's bytes
    std::vector<std::string> constants;     // its constant list's texts
    // Preferences (kind 4).
    std::vector<std::uint8_t> block;  // the settings block
    std::size_t written = 0;          // the end of the last field written
    std::uint32_t fields = 0;         // the image offset of its field list
    // A screen (kind 6).
    std::vector<std::uint8_t> screen;  // the objects ended so far
    std::size_t count_at = 0;          // its control count byte
    int controls = 0;
    Record current;
};

// The pulldown, bitmap, picture and interface compilers (compiler/defs/
// def_menu.h, def_image.h, def_interface.h): the object a block builds and
// where its lines stand, kept between them.
struct DefObjectState {
    std::vector<std::uint8_t> data;   // the object built so far
    std::vector<std::uint32_t> open;  // menu: the last entry of each open level (0 none)
    // Picture: its size and background, and the image's next pixel.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool image = false;   // image rows are being read
    bool imaged = false;  // an image was read
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    // Interface: its operations kind, the section a line belongs to, the
    // operations list's entries, the statements list's templates, and the
    // parts of the template being read.
    int kind = 0;
    int section = 0;
    int shape = 0;  // the shape section's: 1 tessaform, 2 c
    int operations = 0;
    std::vector<std::uint8_t> op_entries;
    int templates = 0;
    std::vector<std::uint8_t> template_list;
    bool in_template = false;
    std::vector<std::uint8_t> keywords;  // its syntax strings, NUL-ended
    int keyword_count = 0;
    std::vector<std::string> params;        // its parameter names, by number - 1
    std::vector<std::uint8_t> pattern;      // [u16 L][codes][0]
    std::vector<std::uint8_t> descriptors;  // {class, kind, 0} per parameter
    std::vector<std::uint8_t> emissions;    // its statements, ended by 0 at the end
    std::vector<std::uint8_t> errors;       // its errors lines
    // Text-mode menu (compiler/defs/def_textmode.h): whether its next line
    // is awaited, its header words, its pages so far (words), the page being
    // read and the page-name table (PackedNames; page 1 the first).
    bool tm_waiting = false;
    std::int32_t tm_name = 0;
    std::int32_t tm_words[5] = {};
    std::int32_t tm_windows[2] = {};
    bool tm_variable = false;
    std::vector<std::int32_t> tm_pages;       // the pages' words, in definition order
    std::vector<std::int32_t> tm_page_start;  // start of page n + 1 in tm_pages, -1 not yet
    std::vector<std::int32_t> tm_page_names;  // PackedName of page n + 1
    int tm_part = 0;                          // 0 text lines, 1 directives
    int tm_page = 0;                          // the page being read (from 1)
    std::vector<std::uint8_t> tm_title;       // its coded lines
    int tm_lines = 0;
    std::vector<std::uint8_t> tm_items;    // its item records
    std::vector<std::uint8_t> tm_hotkeys;  // its hot-key entries
    std::size_t tm_entry = 0;              // the open hot-key entry's offset + 1, 0 none
};

// The source writers' output (compiler/writers/emit_core.h).
// Line ends: kEmitLf writes "\n"; any other mode "\r\n".
inline constexpr int kEmitLf = 1;
// Output modes: which form names and templates take.
inline constexpr int kEmitSource = 2;  // the language's source
inline constexpr int kEmitObject = 3;  // object text
inline constexpr int kEmitC = 4;       // C source

// A finished expression text and the precedence of its operation (0: an
// operand that never needs parentheses).
struct EmitPending {
    std::string text;
    int precedence = 0;
};

struct EmitState {
    std::string line;  // the line being assembled
    std::string out;   // the lines written so far
    int line_end = kEmitLf;
    int wrap_width = 80;  // lines shorter than this are never broken
    int continuation = 0;
    int mode = kEmitSource;
    std::vector<EmitPending> pending;  // the newest last
    // The objects that stand for "This" (SegHandles, 0 none): the one
    // being written and its class.
    std::uint32_t this_object[2] = {0, 0};
    // The String locals the C generator declared, with their sizes ("%dk").
    std::vector<std::pair<std::string, int>> c_strings;
    // The sets of the loop frame being listed, which name its dummies.
    std::vector<std::uint32_t> frame_sets;
};

struct CompileState : RuntimePart {
    int token_kind = kTokNone;
    std::uint32_t token_value = 0;
    // Character codes up to this start a name: kNameThreshold, or
    // kNameThresholdDigits while an operand list of names is compiled.
    int name_threshold = kNameThreshold;
    // While above 0, every number is a real token, and it drops by one with
    // each number read.
    int real_counter = 0;
    bool comma_skip = false;  // one ',' between two tokens is passed over
    bool whole_word = false;  // a keyword must not run on into a word character
    // The current language code: the alternative of a message LangText gives.
    int language = 0;
    // LangResolveFileName's result, valid until its next call.
    char resolved_name[kLineBytes + 1] = {};
    // Name resolution and operand lists.
    NameState names;
    // The command loop and the session step.
    CommandState command;
    // Line input and the preprocessor.
    LineInputState input;
    // The workspace, nested frames and windows (compiler/session/).
    WorkspaceState ws;
    // The byte-code record being written (compiler/expr/).
    ByteCodeState record;
    // The statement syntax walk (compiler/statements/).
    WalkState walk;
    // The definition store (compiler/statements/).
    DefineState define;
    // The expression compiler (compiler/expr/).
    ExprState expr;
    // The statement parser (compiler/syntax/).
    SyntaxState syntax;
    // The definition segment (compiler/defs/).
    DefSegmentState defs;
    // The open DEFINE block (compiler/defs/).
    DefBlockState define_block;
    // The datasource, preferences or screen being compiled (compiler/defs/).
    DefInterfaceState interface_defs;
    // The pulldown, bitmap, picture or interface being compiled (compiler/defs/).
    DefObjectState def_objects;
    // The source writers' line and output (compiler/writers/).
    EmitState emit;
};

// The current session's compiler state (made on its first use).
// REQUIRES: a Runtime is current.
CompileState& Cs();

// The current token's value as the integer or the real it holds.
std::int32_t TokenInteger();
float TokenReal();
