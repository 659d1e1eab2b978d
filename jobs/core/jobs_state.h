// The statement dispatcher's and the executors' words of one session: kept
// in the Runtime's jobs slot, so that they go with the session and a program
// suspended in one session survives another running in between.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/support/file_helpers.h"
#include "host/base/win_types.h"
#include "jobs/charts/chart_draw.h"
#include "platform/console/cell_types.h"
#include "runtime/core/runtime_state.h"
#include "runtime/vm/job_codes.h"

// Run modes (SELECT option; the dispatcher reads them before each statement
// of a procedure).
inline constexpr int kRunNormal = 0;
inline constexpr int kRunStepArmed = 1;     // single step: run the next statement
inline constexpr int kRunStepping = 2;      // single step: suspend before the next
inline constexpr int kRunYieldToQueue = 4;  // yield (62) to pending window messages

// Event handler slots: one per event error 71-75, three words each; word 0
// of a slot is the handler block's code index, 0 none.
inline constexpr int kFirstEventError = 71;
inline constexpr int kLastEventError = 75;
inline constexpr int kEventSlotWords = 3;

// The value lists and WRITE (jobs/output/): a read list that waits for a
// line goes on at its item, with the odometer it had.
struct OutputListState {
    struct Repeat {
        std::uint32_t first_item = 0;  // the repeat's first item
        int first = 1;                 // the odometer's first dimension before it
        int dims = 0;                  // and its dimensions
    };
    std::uint32_t resume_item = 0;  // the item a waiting read list goes on at
    Odometer resume_odometer;       // the odometer while it waits
    Odometer outer;                 // the odometer before the list, put back after it
    Repeat repeats[vlist::kMaxRepeatDepth];
    int depth = 0;                 // repeats open
    bool has_line = false;         // a read list has its line
    bool no_break = false;         // the next line break is suppressed
    std::string held;              // a WRITE's line kept for the next one
    std::uint32_t write_item = 0;  // WRITE's CLEAR that waits for a key
    int write_mode = 0;            // WRITE's next list's mode
};

// The simulation's clock (TIME): its step, start, current and end times
// (single precision, as TIME stores them) and two more words of TIME.
struct SimulationClock {
    double step = 0.0, start = 0.0, now = 0.0, end = 0.0;
    std::int32_t words[2] = {};
};

// The words of the data statements and the simulation (jobs/data/,
// jobs/simulation/): the unit list that RUN hands to a program as
// "units.tmp" and the external names, each entry as the file holds it; the
// simulation's clock.
struct DataJobsState {
    std::vector<std::string> units;
    std::vector<std::string> externals;
    SimulationClock clock;
};

// PLOT between its setup and its drawing (jobs/plot/plot.h): the chart
// and where it goes (the chart screen's window slot, -1 none, and its client
// area).
struct PlotState {
    ChartSpec spec;
    void* screen = nullptr;  // the chart screen's object, from setup to drawing
    int slot = -1;
    int x = 0, y = 0, width = 0, height = 0;
};

// The table browser (jobs/browser/): its place in the table while it waits
// for a key or a typed cell value. Dimension 0 runs down the page, 1
// across it; the others are planes.
struct BrowserState {
    bool active = false;
    std::int32_t statement = 0;  // code index of the statement
    std::int32_t last_word = 0;  // of the statement: where the program goes on
    std::uint32_t variable = 0;  // the record holding the data
    std::int32_t type = 0;
    int decimals = 0;
    int edit_mode = 0;  // 0 view, 1 a cell at a time, 2 on to the right, 3 on downwards
    int label_width = 0, cell_width = 0, per_page = 1;
    int dims = 0;
    std::int32_t sets[kMaxOdometerDims] = {};  // the dimensions' entries
    std::int64_t counts[kMaxOdometerDims] = {};
    std::int64_t strides[kMaxOdometerDims] = {};  // in elements
    std::int64_t at[kMaxOdometerDims] = {};       // the cursor's element of each, from 0
    std::int64_t top = 0, left = 0;               // first row and column shown
    bool entry = false;                           // the editor goes from cell to cell without a key
    bool bank = false;                            // the dimension keys' two banks swapped
    // A transformation (jobs/output/table_output.h, DisplayTransform; kind
    // 1 none) along dimension `along`, and a title in place of the name.
    int transform_kind = 1, transform_count = 0, along = 0;
    double transform_periods = 1.0, transform_span = 1.0;
    std::string title;
    TwnWindow page;                   // the window the table fills
    TwnWindow caller;                 // the output window's record before the statement
    std::vector<std::uint8_t> under;  // the cells under the page
};

// SELECT DATA (jobs/dialogs/): the question it waits on.
struct SelectDataState {
    bool active = false;
    std::int32_t statement = 0;  // code index of the statement
    int item = 0;                // the item asked about, from 1
    int dimension = -1;          // of its variable, -1 before the first
    std::uint32_t set = 0;       // the set asked about
    TwnWindow screen;            // the output window's record before the question
};

// The item chooser, the menu runner and the list chooser (jobs/choosers/):
// what each keeps while it waits for the next key.
struct ChooserState {
    struct Item {  // the item chooser (EntChooseItem)
        bool active = false;
        int mode = 0;
        int count = 0;
        int current = 0;
        std::vector<std::uint8_t> layout;  // the layout block, as far as it goes
        TwnWindow window;
        TwnWindow description;
        bool has_description = false;
    } item;
    struct Menu {  // the menu runner (EntReadValues)
        bool active = false;
        std::uint32_t tree = 0;   // symbol index of menu 1's first word
        std::uint32_t state = 0;  // symbol index of the run-state record, 0 none
        int menu = 1;
        int item = 0;  // the item before the one the chooser starts at
        int mode = 3;
        bool end_on_empty = false;  // raised by the caller before a run
        // A run of the interpreter's (EntRunMenu): its windows (symbols 0:
        // not a window variable), and the statement that waits on it.
        TwnWindow window;
        TwnWindow description;
        std::uint32_t window_symbol = 0;
        std::uint32_t description_symbol = 0;
        bool has_description = false;
        bool vm_waits = false;
        std::int32_t vm_statement = 0;
    } menu;
    struct List {  // the list chooser (EntInteractionLoop)
        bool active = false;
        int mode = 0;
        int count = 0;
        int top = 1;     // the item on the page's first row
        int row = 0;     // the highlight's row on the page
        int height = 0;  // rows of the page
        bool titled = false;
        TwnWindow window;  // the caller's window
        std::uint8_t caller_attribute = 0;
    } list;
    struct Pick {  // a pick list (EntPick*) and its item source
        bool active = false;
        std::uint32_t block = 0;  // the workspace block of the EntPickList
        std::uint32_t bytes = 0;  // its size
        std::uint32_t marks = 0;  // the marks block, 0 none
        int item = 0;             // EntPickListItem: current item number
        std::uint32_t at = 0;     // and its byte offset in the block
        std::int32_t wait = 0;    // the code the pick waits with
        std::int32_t vm_statement = 0;
        std::int32_t symbol = 0;  // set or target symbol
        int kind = 0;
        std::uint8_t position[2] = {};
    } pick;
    std::vector<std::int32_t> symbols;  // the symbols a symbol list shows
};

// The dialog viewer (jobs/dialogs/dialog.h): the file's index and the
// topic shown while the chooser or the view waits.
struct DialogState {
    bool active = false;
    bool statement = false;                   // run by DIALOG (its resume codes 25, 31)
    std::int32_t last_word = 0;               // DIALOG's last word
    int start_topic = 0;                      // 0: the index first
    int choice = 0;                           // the chooser's item
    std::vector<std::uint8_t> index;          // the index block's bytes
    std::size_t title_at = 0, title_end = 0;  // the title lines' bytes
    int title_lines = 0;
    std::vector<std::string> labels;
    std::vector<std::uint8_t> layout;  // the chooser's grid
    TwnWindow window;
    std::uint32_t window_var = 0;     // a window variable's symbol, 0 the text window
    std::vector<std::uint8_t> under;  // the cells under the text window
};

// The MENU statement (jobs/dialogs/menu_statement.h): its form or view
// while it waits.
struct MenuStatementState {
    bool active = false;
    std::int32_t last_word = 0;  // of the statement
    int kind = 0;
    std::uint32_t menu = 0;
    std::vector<std::uint32_t> variables;
    std::vector<std::uint8_t> layout;  // the form's layout block
    int field = 0;                     // the field typed into, from 1
    int choice = 0;                    // the chooser's item
    TwnWindow window;
    std::vector<std::uint8_t> under;  // the cells under the window
};

// SELECT options, ASK and READ of a variable (jobs/ask/): the options'
// setting words, ASK's question between its two calls, and a READ that
// waits for its next line.
inline constexpr int kSelectOptionWords = 64;
// The names a loop over files found when it began, and the next one.
struct FileLoopNames {
    std::vector<std::string> names;
    std::size_t next = 0;
};
struct AskJobsState {
    std::int32_t settings[kSelectOptionWords] = {};  // each option's value, by number
    std::int32_t command_input = 0;                  // 0: the user answers at the keys
    std::int32_t counts[2] = {};                     // options 59 and 60
    std::string output_name;                         // option 40's file
    FilePtr trace;                                   // option 42's file
    std::string second_prefix;                       // option 62
    std::uint8_t character_map[256] = {};            // option 63
    std::int32_t ask_statement = 0;                  // the ASK whose answer is awaited
    bool ask_shown = false;                          // its question stands on the screen
    // READ of a variable: its statement, the element loop, the layout.
    std::int32_t read_statement = 0;  // 0: none waits
    std::int32_t read_end = 0;        // its 0 word
    Odometer read_odometer;
    int read_column = 0, read_width = 0, read_field = 0;
    bool read_prompt = false;
    int read_unit = 0;
    std::map<std::int32_t, FileLoopNames> file_loops;  // by the loop's code index
};

struct JobsState : RuntimePart {
    JobsState() = default;
    ~JobsState() override;  // closes a child program's handle still held
    JobsState(const JobsState&) = delete;
    JobsState& operator=(const JobsState&) = delete;

    std::int32_t statement_start = 0;  // code index of the statement being run
    int run_mode = kRunNormal;
    // The dialog a HELP request shows; empty or starting with a blank: none.
    std::string help_name;
    std::int32_t event_handlers[(kLastEventError - kFirstEventError + 1) * kEventSlotWords] = {};
    // An error shown in the error window while the program waits for a key
    // (suspend code 6): the handler block it enters then, and the error and
    // I/O status it carries in (the error word stays clear meanwhile, so that
    // the command loop does not report it a second time).
    std::int32_t pending_handler = 0;
    std::int32_t pending_error = 0;
    std::int32_t pending_status = 0;
    // The status area was laid out for a "pdm" statement file; STOP takes it
    // away.
    bool status_layout = false;
    // Statement files opened as the command input, innermost last; STOP
    // closes them.
    std::vector<FilePtr> statement_files;
    // RUN mode 4: the program it waits for (a process handle, 0 none) and
    // the RUN statement's code index.
    HANDLE child = 0;
    std::int32_t child_statement = 0;
    OutputListState lists;
    DataJobsState data;
    PlotState plot;
    BrowserState browser;
    SelectDataState select_data;
    ChooserState choosers;
    DialogState dialog;
    MenuStatementState menu;
    AskJobsState ask;
};

// The current session's words (made on their first use).
// REQUIRES: a Runtime is current.
JobsState& Js();
