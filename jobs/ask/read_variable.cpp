// READ of a variable: its elements from input lines, in the odometer's
// order, one line after another.
#include <algorithm>
#include <climits>
#include <cstring>
#include <span>

#include "compiler/input/line_editor.h"
#include "jobs/ask/ask.h"
#include "jobs/ask/ask_internal.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "jobs/output/value_list.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/hook.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"

namespace readvar {
namespace {

// Reads a variable's elements from input lines, suspending the statement between lines. Each call
// parses the items again from the code and rebuilds the target operand at the emit index; only the
// odometer, the statement's start and its end are kept in the ask state. The first call steps to
// the first element and waits; each later call reads values until the line or the elements run
// out. Every way out after the operand is built goes through Wait or Finish, which put the emit
// index back.
constexpr int kMessageValuesFor = 94;
constexpr int kMessageBadValue = 95;
constexpr int kMessageGiveAgain = 96;
constexpr int kWordsPerSet = 1;

std::int32_t Word(std::int64_t at) {
    return StmtWord(at);
}

// The variable a record stands for (aliases followed).

// The statement's items read into the state; gives the variable word, 0 on
// an error. `sets` gets the sets to read over, in order.
std::int32_t Items(std::int32_t statement, std::int32_t* sets, int* count) {
    Runtime& rt = Rt();
    AskJobsState& a = Js().ask;
    a.read_column = 1;
    a.read_width = 0;
    a.read_field = 0;
    a.read_prompt = false;
    a.read_unit = 0;
    bool swap = true;
    *count = -1;
    std::int32_t v = Word(statement + 1);
    // Aliases are followed for a plain variable only; a negative word names a symbol and is
    // returned as it is.
    if (v >= 0) v = AskHolderOf(v);
    std::int64_t at = statement + 2;
    for (std::int32_t item; (item = Word(at)) != 0 && rt.error == 0;) {
        switch (item) {
            case askitem::kSets: {
                const std::int32_t n = Word(at + 1);
                // The check comes before the copy because `sets` has room for kMaxOdometerDims
                // entries.
                if (n > kMaxOdometerDims) return RtSetError(kErrTooManySubscripts), 0;
                // The list names a set as its negated symbol.
                for (std::int32_t i = 0; i < n; ++i) {
                    const std::int32_t w = Word(at + 2 + i * kWordsPerSet);
                    sets[i] = w < 0 && w != INT32_MIN ? -w : w;
                }
                *count = n < 1 ? -1 : n;
                // The item takes its number, n and the sets: with n = 2 the walk moves 4 words,
                // with n = 0 it moves 2.
                at += 2 + std::max(n, 0);
                break;
            }
            case askitem::kNoSwap:
                swap = false;
                ++at;
                break;
            case askitem::kLayout:
                a.read_column = std::clamp(Word(at + 1), 1, kLineBytes);
                a.read_width = std::clamp(Word(at + 2), 0, kLineBytes);
                a.read_field = std::clamp(Word(at + 3), 0, kLineBytes);
                at += 4;
                break;
            case askitem::kPrompt:
                a.read_prompt = true;
                ++at;
                break;
            default:
                // Any other item is kept as a unit, which JobReadVariable then refuses.
                a.read_unit = item;
                ++at;
                break;
        }
    }
    if (rt.error != 0) return 0;
    rt.statement_pointer = static_cast<std::int32_t>(at);
    // For a negative word the dimensions come from the record named in word 1 of the symbol.
    const std::uint32_t variable =
        v < 0 ? static_cast<std::uint32_t>(SymWord(static_cast<std::uint32_t>(-std::int64_t{v}), 1))
              : static_cast<std::uint32_t>(v);
    const int dims = variable >= 10 ? std::clamp(VarDims(variable), 0, kMaxOdometerDims) : 0;
    if (*count < 0) {
        for (int d = 0; d < dims; ++d)
            sets[d] = VarDimension(variable, d);
        *count = dims;
        // The first set steps fastest, so the exchange reads a 3 by 4 matrix as four values of row
        // 1, then row 2. A list given by item 1 keeps its own order.
        if (swap && dims >= 2) std::swap(sets[0], sets[1]);
    } else {
        for (int i = 0; i < *count; ++i) {
            bool found = false;
            for (int d = 0; d < dims && !found; ++d)
                found = VarDimension(variable, d) == sets[i];
            if (!found) return RtSetError(kErrNotADimension), 0;
        }
    }
    return rt.error == 0 ? v : 0;
}

// The target's operand words at the emit index for the odometer over
// `sets`; gives their code index (the emit index moves past them).
std::uint32_t Target(std::int32_t v, std::span<const std::int32_t> sets) {
    Runtime& rt = Rt();
    Odometer& o = rt.odometer;
    // This resets the odometer, so a saved position can be put back only after this call.
    o.dims = static_cast<int>(sets.size());
    o.first = 1;
    o.state = 0;
    for (std::size_t d = 0; d < sets.size(); ++d)
        o.dim[d] = OdometerDim{0, 0, 0, sets[d], 0};
    const std::uint32_t at = rt.emit_index;
    const int words = OpndDescribe(v);
    if (rt.error != 0) return 0;
    // Moving past the operand keeps later emitted words from overwriting it while values are read.
    rt.emit_index += static_cast<std::uint32_t>(words);
    return at;
}

// Message 94 and the labels of the element the next line begins with.
void Prompt() {
    Runtime& rt = Rt();
    const Odometer& o = rt.odometer;
    rt.line_length = 0;
    OutAppendLangText(kMessageValuesFor, 0);
    for (int d = 0; d < o.dims; ++d) {
        OutAppendText(d == 0 ? " " : ", ", d == 0 ? 1 : 2, 0);
        WriteSetElementLabel(static_cast<std::uint32_t>(std::max(o.dim[d].set, 0)),
                             o.dim[d].current, 0, 0);
    }
    OutEmitLine();
}

void Finish(std::uint32_t emit) {
    Runtime& rt = Rt();
    AskJobsState& a = Js().ask;
    rt.emit_index = emit;
    rt.odometer.dims = 0;
    rt.statement_pointer = a.read_end;
    // Zero means that no READ is pending; a resume is refused in that state.
    a.read_statement = 0;
}

void Wait(std::uint32_t emit) {
    Runtime& rt = Rt();
    AskJobsState& a = Js().ask;
    // The saved position is the next element still to be read, which is also the one the prompt
    // names.
    a.read_odometer = rt.odometer;
    rt.emit_index = emit;
    if (a.read_prompt) Prompt();
    rt.suspend_code = kSuspendReadVariable;
}

// Reads elements from the line until it or the elements run out.
void ReadLine(std::uint32_t target, std::uint32_t emit) {
    Runtime& rt = Rt();
    AskJobsState& a = Js().ask;
    Odometer& o = rt.odometer;
    int length = std::clamp(rt.line_length, 0, kLineBytes);
    // With fixed fields a short line is filled with blanks, so its missing fields are still read:
    // with limit 20 and field 5, a line of 12 characters still gives four fields from column 1.
    if (a.read_field > 0 && a.read_width > length) {
        std::memset(rt.line + length, ' ', static_cast<std::size_t>(a.read_width - length));
        length = a.read_width;
        rt.line_length = length;
    }
    // The width limit counts only with fixed fields; free values may use the whole line.
    const int limit =
        a.read_field > 0 && a.read_width > 0 ? std::min(a.read_width, length) : length;
    rt.line[length] = 0;
    rt.scan_position = a.read_column - 1;
    // The field width goes above the low eight bits of the format: width 5 gives 1280.
    const std::int32_t format = a.read_field > 0 ? a.read_field * 256 : 0;
    for (;;) {
        int p = rt.scan_position;
        // A run of blanks and commas is one separator, so two commas in a row do not stand for an
        // empty element.
        if (a.read_field == 0)
            while (p < limit && (rt.line[p] == ' ' || rt.line[p] == ','))
                ++p;
        // A field that would pass the limit is not read in part: with limit 12 and field 5, one
        // starting at offset 10 waits for the next line.
        if (p >= limit || (a.read_field > 0 && p + a.read_field > limit)) return Wait(emit);
        rt.scan_position = p;
        OpndFormatValue(1, target, format);
        if (rt.error != 0) {
            // The user is told and the statement ends; what was read stays.
            rt.error = 0;
            rt.line_length = 0;
            OutAppendLangText(kMessageBadValue, 0);
            OutEmitLine();
            OutAppendLangText(kMessageGiveAgain, 0);
            OutEmitLine();
            return Finish(emit);
        }
        // A value that used up no characters still moves the scan by one, or the next element
        // would be read from the same place.
        if (a.read_field == 0 && rt.scan_position <= p) ++rt.scan_position;
        // Without dimensions there is a single value, and the rest of the line is ignored.
        if (o.dims == 0) return Finish(emit);
        OpndStepSubscripts();
        // State 0 after a step means that the odometer has passed its last element.
        if (o.state == 0) return Finish(emit);
    }
}

}  // namespace
}  // namespace readvar

void JobReadVariable(int) {
    Runtime& rt = Rt();
    AskJobsState& a = Js().ask;
    const std::uint32_t emit = rt.emit_index;
    std::int32_t sets[kMaxOdometerDims] = {};
    int count = 0;
    const bool resumed = rt.suspend_code == kSuspendReadVariable;
    if (resumed) {
        rt.suspend_code = 0;
        if (a.read_statement == 0) return RtSetError(kErrBadAddress);
    } else {
        a.read_statement = Js().statement_start;
    }
    // The sets live only in this call, so a resumed READ derives them again from the statement's
    // start.
    const std::int32_t v = readvar::Items(a.read_statement, sets, &count);
    a.read_end = rt.statement_pointer;
    if (rt.error != 0) return;
    // Values from a file unit's stream are the data sets' READ.
    if (a.read_unit != 0) return RtSetError(kErrNotAvailable);
    const std::uint32_t target =
        readvar::Target(v, std::span(sets, static_cast<std::size_t>(count)));
    if (rt.error != 0) return readvar::Finish(emit);
    if (!resumed) {
        OpndStepSubscripts();
        // Sets that give no element at all end the READ before any line is asked for.
        if (rt.odometer.dims > 0 && rt.odometer.state == 0) return readvar::Finish(emit);
        return readvar::Wait(emit);
    }
    if (rt.event_word / 256 == kKindEscape) {
        // The event is cleared so that the same Escape is not seen again.
        rt.event_word = 0;
        RtSetError(kErrStop);
        return readvar::Finish(emit);
    }
    // Target has just reset the odometer; restoring it earlier would lose the position.
    rt.odometer = a.read_odometer;
    readvar::ReadLine(target, emit);
}
