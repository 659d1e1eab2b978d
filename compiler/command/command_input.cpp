// CpRunCommandInput: the command lines of an input file run to its end from
// inside a running statement, through the session step as typed lines are.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/input/preprocessor.h"

namespace {

// Steps one input file may take: far more than any file has lines, a stop
// for a session that would run on without reading.
constexpr int kMaxSteps = 1 << 20;

// What the statement that runs the file needs back afterwards: its line,
// its place in the code, the loop's words, and the input it was read from.
struct Caller {
    char line[kLineBytes + 1];
    int line_length;
    int scan_position;
    std::int32_t statement_pointer;
    std::uint32_t operand_pointer;
    int suspend_code;
    CommandState command;
    std::int32_t statement_start;
    std::int32_t execution_index;
    std::FILE* input_file;
    char input_name[kLineBytes + 1];
    FilePtr includes[kPpMaxIncludes];
    char include_names[kPpMaxIncludes][kLineBytes + 1];
    int include_depth;
    int depth;
    std::uint8_t level_state[kPpMaxLevels];
    int levels_past_limit;
};

void Keep(Caller& c) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    LineInputState& in = cs.input;
    std::memcpy(c.line, rt.line, sizeof c.line);
    c.line_length = rt.line_length;
    c.scan_position = rt.scan_position;
    c.statement_pointer = rt.statement_pointer;
    c.operand_pointer = rt.operand_pointer;
    c.suspend_code = rt.suspend_code;
    c.command = cs.command;
    c.statement_start = cs.ws.statement_start;
    c.execution_index = cs.ws.execution_index;
    c.input_file = in.input_file;
    std::memcpy(c.input_name, in.input_name, sizeof c.input_name);
    std::move(std::begin(in.includes), std::end(in.includes), std::begin(c.includes));
    std::memcpy(c.include_names, in.include_names, sizeof c.include_names);
    c.include_depth = in.include_depth;
    c.depth = in.depth;
    std::memcpy(c.level_state, in.level_state, sizeof c.level_state);
    c.levels_past_limit = in.levels_past_limit;
    in.include_depth = 0;
}

// `dropped`: the caller reset the program, and its statement with it; what
// the file compiled is the program now, which the caller's end keeps.
void GiveBack(Caller& c, bool dropped) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    LineInputState& in = cs.input;
    PpSetInputFile(nullptr, nullptr);  // closes what the file left open
    std::memcpy(rt.line, c.line, sizeof c.line);
    rt.line_length = c.line_length;
    rt.scan_position = c.scan_position;
    rt.statement_pointer = c.statement_pointer;
    rt.operand_pointer = c.operand_pointer;
    rt.suspend_code = c.suspend_code;
    cs.command = c.command;
    cs.ws.statement_start = dropped ? static_cast<std::int32_t>(rt.emit_index) : c.statement_start;
    cs.ws.execution_index = dropped ? cs.ws.statement_start : c.execution_index;
    in.input_file = c.input_file;
    std::memcpy(in.input_name, c.input_name, sizeof c.input_name);
    std::move(std::begin(c.includes), std::end(c.includes), std::begin(in.includes));
    std::memcpy(in.include_names, c.include_names, sizeof c.include_names);
    in.include_depth = c.include_depth;
    in.depth = c.depth;
    std::memcpy(in.level_state, c.level_state, sizeof c.level_state);
    in.levels_past_limit = c.levels_past_limit;
}

}  // namespace

void CpRunCommandInput(std::FILE* input) {
    if (input == nullptr) return;
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    // A running statement lies below the emit index: an index of 0 means
    // the caller has just reset the program.
    const bool dropped = rt.emit_index == 0;
    auto caller = std::make_unique<Caller>();
    Keep(*caller);
    PpSetInputFile(input, nullptr);
    ++cs.command.input_runs;
    cs.input.read_offset = 0;
    rt.line_length = 0;
    // As after a statement: the step reads the next logical line.
    rt.suspend_code = kSuspendNextStatement;
    cs.command.pending_mode = kModeNextStatement;
    cs.command.line_kind = kLineKindDecode;
    for (int step = 0; step < kMaxSteps && PpInputFileMode() && rt.suspend_code != 0; ++step) {
        CpSessionStep();
        // A wait for keys (a report's window, the line editor) cannot be
        // served from here: the file stops.
        if (cs.input.input_state != 0) break;
    }
    GiveBack(*caller, dropped);
}
