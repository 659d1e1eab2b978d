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
    AskJobsState ask;
};

// The current session's words (made on their first use).
// REQUIRES: a Runtime is current.
JobsState& Js();
