/*
 * Runs the statements that set the simulation clock and move values between time-indexed tables
 * and variables, and solves a procedure's simultaneous equations. The clock is session state:
 * JobSetTime fills it, while JobRateLevel reads it and advances it after a LEVEL statement. Tables
 * are read whole into row order, worked on by SimRateStep or SimLevelStep and, for LEVEL, written
 * back whole. SolveEquations gives SolveIterate a callback that stores trial values in the
 * unknowns and runs one equation in the VM. Values pass through the shared accumulator and
 * failures through the runtime's error word.
 */
#include <algorithm>
#include <bit>
#include <cstdio>
#include <span>
#include <vector>

#include "compiler/session/workspace.h"
#include "jobs/core/jobs_state.h"
#include "jobs/output/value_list.h"
#include "jobs/simulation/simulation.h"
#include "jobs/simulation/solver.h"
#include "jobs/simulation/time_tables.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"
#include "runtime/vm/vm.h"

namespace simulation_jobs {
namespace {

// Bounds the search for a statement's closing 0 word at twice this many words, so that a statement
// without one cannot lead the scan on through the code.
constexpr int kMostPairs = 4096;

// A variable's single reals, all of them.
bool ReadReals(std::uint32_t v, std::vector<float>* out) {
    // Each element arrives in the shared accumulator, so whatever that held before is lost. A
    // negative size gives an empty vector, not an error.
    Runtime& rt = Rt();
    const std::int32_t size = VarSize(v);
    out->assign(static_cast<std::size_t>(std::max(size, 0)), 0.0f);
    for (std::int32_t i = 0; i < size; ++i) {
        if (VarReadElement(v, i, kTypeSingle) < 0) return false;
        (*out)[static_cast<std::size_t>(i)] = std::bit_cast<float>(rt.accum_area[0]);
    }
    return rt.error == 0;
}

// Stores from the variable's first element on and stops at the first error. Elements beyond the
// span keep their values; the accumulator is overwritten.
void WriteReals(std::uint32_t v, std::span<const float> values) {
    Runtime& rt = Rt();
    for (std::size_t i = 0; i < values.size() && rt.error == 0; ++i) {
        rt.accum_area[0] = std::bit_cast<std::int32_t>(values[i]);
        VarWriteValues(VarStorage(v), VarDataAddress(v), static_cast<std::int64_t>(i), kTypeSingle);
    }
}

// A table's data by rows (row i the values at breakpoint i, the first
// dimension being the time) and its breakpoints.
struct Table {
    std::uint32_t variable = 0;
    std::vector<float> axis;
    std::vector<float> rows;  // rows x width
    int width = 0;
};

// The breakpoints are found through the table's first dimension: the set there names a relation
// variable, whose values become the axis. A table without dimensions, or a set without such a
// relation, ends in kErrNoData.
bool LoadTable(std::uint32_t symbol, Table* t) {
    Runtime& rt = Rt();
    t->variable = VarResolve(symbol);
    if (t->variable == 0) return false;
    const std::int32_t set = VarDims(t->variable) > 0 ? VarDimension(t->variable, 0) : 0;
    const std::int32_t axis =
        set >= 10 ? SymWord(static_cast<std::uint32_t>(set), symw::kSetFirstRelation) : 0;
    const std::uint32_t a = axis >= 10 ? VarResolve(static_cast<std::uint32_t>(axis)) : 0;
    if (a == 0) return RtSetError(kErrNoData), false;
    std::vector<float> data;
    if (!ReadReals(a, &t->axis) || !ReadReals(t->variable, &data)) return false;
    // The row count is the smaller of the breakpoints held and the set's elements, and surplus
    // breakpoints are dropped. Zero is refused below, before it can become the divisor of the
    // width.
    const std::size_t count = std::min<std::size_t>(
        t->axis.size(), static_cast<std::size_t>(std::max<std::int64_t>(
                            SetElements(static_cast<std::uint32_t>(set)), 0)));
    t->axis.resize(count);
    if (count == 0) return RtSetError(kErrNoData), false;
    t->width = static_cast<int>(data.size() / count);
    t->rows.assign(count * static_cast<std::size_t>(t->width), 0.0f);
    // The variable keeps the first dimension running fastest, while the time functions want the
    // values of one breakpoint side by side. With 3 breakpoints and 6 values the width is 2, and
    // row 1 takes data[1] and data[4].
    for (std::size_t i = 0; i < count; ++i)
        for (int j = 0; j < t->width; ++j)
            t->rows[i * static_cast<std::size_t>(t->width) + static_cast<std::size_t>(j)] =
                data[i + count * static_cast<std::size_t>(j)];
    return rt.error == 0;
}

// Reverses LoadTable's reordering and has to keep the same index formula, or values would land
// under other breakpoints. Every row is written, changed or not.
void StoreTable(const Table& t) {
    const std::size_t count = t.axis.size();
    std::vector<float> data(count * static_cast<std::size_t>(t.width));
    for (std::size_t i = 0; i < count; ++i)
        for (int j = 0; j < t.width; ++j)
            data[i + count * static_cast<std::size_t>(j)] =
                t.rows[i * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(j)];
    WriteReals(t.variable, data);
}

// ---- Equations ----

constexpr int kOptionSolverTrace = 31;
constexpr int kMsgTraceTitle = 107;
constexpr int kMsgTraceRule = 108;
constexpr int kMsgTraceColumnRule = 109;
// Page width set aside for the iteration, equation and residual before the columns of unknowns are
// counted.
constexpr int kTraceLeadWidth = 24;
constexpr int kTraceColumnWidth = 11;
constexpr int kTraceValueWidth = 10;
constexpr int kTraceDecimals = 4;
constexpr int kExponentForm = -3;

// The statements of an EQUATIONS procedure's chain (each the code 11 behind
// a link word) and the last link word; false when the chain does not hold
// exactly n of them.
bool EquationChain(std::uint32_t procedure, std::int64_t n, std::vector<std::uint32_t>* records,
                   std::uint32_t* last) {
    std::int32_t link = SymWord(procedure, symw::kProcEntry);
    // One pass more than n, because the closing link word needs its own: with n = 2, passes 0 and
    // 1 record statements and pass 2 must meet the 0 link.
    for (std::int64_t i = 0; i <= n && link > 0; ++i) {
        const auto at = static_cast<std::uint32_t>(link);
        const std::int32_t next = CodeWord(at);
        if (next == 0) {
            *last = at;
            return static_cast<std::int64_t>(records->size()) == n;
        }
        // Links have to rise, so a damaged chain cannot lead back to an earlier statement.
        if (next <= link || CodeWord(at + 1) != kJobExpression) return false;
        records->push_back(at + 1);
        link = next;
    }
    return false;
}

// The trace's heading: m columns of unknowns beside the residual.
void TraceHeading(int m) {
    Rt().out.alignment = -1;
    OutAppendLangText(kMsgTraceTitle, 0);
    for (int i = 1; i <= m; ++i) {
        char name[16];
        const int length = std::snprintf(name, sizeof name, "x[%d]", i);
        OutAppendText(name, length, m > 9 ? 6 : 7);
    }
    OutEmitLine();
    OutAppendLangText(kMsgTraceRule, 0);
    for (int i = 0; i < m; ++i)
        OutAppendLangText(kMsgTraceColumnRule, 0);
    OutEmitLine();
}

// Prints only the first m unknowns, though x holds them all. It overwrites the accumulator, so the
// caller must have taken the equation's result out of it before.
void TraceLine(int k, int i, double f, std::span<const float> x, int m) {
    OutFieldValue(k, 4, -1);
    OutFieldValue(i, 5, -1);
    OutAppendText("", 0, 3);
    SetAccumReal(f);
    OutFormatAccum(kTraceValueWidth, kExponentForm);
    for (int j = 0; j < m; ++j) {
        SetAccumReal(x[static_cast<std::size_t>(j)]);
        OutFormatAccum(kTraceValueWidth, kTraceDecimals);
    }
    OutEmitLine();
}

}  // namespace
}  // namespace simulation_jobs

void JobSetTime(int) {
    Runtime& rt = Rt();
    SimulationClock& clock = Js().data.clock;
    std::uint32_t at = static_cast<std::uint32_t>(Js().statement_start) + 1;
    double values[3] = {};
    // The operands go into locals first, so an error in one of them leaves the old clock as it
    // was.
    for (double& v : values) {
        at = FetchOperandAt(at);
        if (rt.error != 0) return;
        v = static_cast<float>(AccumReal());
    }
    clock.step = values[0];
    clock.start = clock.now = values[1];
    clock.end = values[2];
    clock.words[0] = CodeWord(at);
    clock.words[1] = CodeWord(at + 1);
    // Left on the statement's last word, as RATE and LEVEL leave it on their closing 0.
    rt.statement_pointer = static_cast<std::int32_t>(at + 1);
}

void JobRateLevel(int mode) {
    using namespace simulation_jobs;
    Runtime& rt = Rt();
    SimulationClock& clock = Js().data.clock;
    if (mode == 2) {
        // A TIME procedure's next pass begins at its pass start.
        const std::int32_t start = SymWord(rt.current_procedure, symw::kProcKind);
        // The word before the pass start is where a statement just ahead of it would have left the
        // pointer.
        if (start > 0) rt.statement_pointer = start - 1;
        return;
    }
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    std::uint32_t end = at + 1;
    while (CodeWord(end) != 0 && rt.error == 0 && end - at < kMostPairs * 2)
        ++end;
    if (rt.error != 0 || CodeWord(end) != 0) return RtSetError(kErrBadAddress);
    rt.statement_pointer = static_cast<std::int32_t>(end);
    // Tested before any pair is handled, so no table changes under a clock that cannot advance.
    // The negated comparison refuses a NaN step too.
    if (mode == 1 && !(clock.step > 0.0)) return RtSetError(kErrTimeStep);
    // With the statement at 100 and two pairs in words 101 to 104, end is 105 and k takes 101 and
    // 103. An odd word left before the 0 is passed over.
    for (std::uint32_t k = at + 1; k + 1 < end && rt.error == 0; k += 2) {
        Table t;
        const auto other = static_cast<std::uint32_t>(CodeWord(k + 1));
        if (!LoadTable(static_cast<std::uint32_t>(CodeWord(k)), &t)) return;
        const std::uint32_t v = VarResolve(other);
        if (v == 0) return;
        std::vector<float> values;
        if (mode == 0) {
            // Sized to the target and zeroed, so target elements beyond the table's width are set
            // to 0, not left as they were; surplus table columns are dropped.
            values.assign(static_cast<std::size_t>(std::max(VarSize(v), 0)), 0.0f);
            std::vector<float> row(static_cast<std::size_t>(t.width));
            SimRateStep(t.rows, t.axis, clock.now, t.width, row);
            std::copy_n(row.begin(), std::min(row.size(), values.size()), values.begin());
            WriteReals(v, values);
        } else {
            if (!ReadReals(v, &values)) return;
            // Fitted to one table row: missing values become 0 and extra ones are cut, so
            // SimLevelStep does not turn the row down as too short.
            values.resize(static_cast<std::size_t>(t.width), 0.0f);
            if (SimLevelStep(t.rows, t.axis, values, clock.now, clock.step, t.width) > 0)
                StoreTable(t);
        }
    }
    if (mode != 1 || rt.error != 0) return;
    // The half step absorbs rounding in the accumulated time. With step 1 and end 10, time 9 gives
    // 9.5 and goes on to 10, where 10.5 ends the run. Without a current procedure the clock simply
    // stays where it is.
    if (clock.now + clock.step / 2 >= clock.end) {
        if (rt.current_procedure != 0) RtReturnFromProcedure();
        return;
    }
    clock.now = static_cast<float>(clock.now + clock.step);
}

void SolveEquations() {
    using namespace simulation_jobs;
    Runtime& rt = Rt();
    const std::uint32_t procedure = rt.current_procedure;
    const std::int32_t named = SymWord(procedure, symw::kProcUnknowns);
    const std::uint32_t unknowns = named >= 10 ? VarResolve(static_cast<std::uint32_t>(named)) : 0;
    if (rt.error != 0) return;
    if (unknowns == 0 || VarTypeCode(unknowns) != 0) return RtSetError(kErrNoData);
    std::vector<float> x;
    if (!ReadReals(unknowns, &x)) return;
    const auto n = static_cast<std::int64_t>(x.size());
    std::vector<std::uint32_t> records;
    std::uint32_t last = 0;
    if (n == 0 || !EquationChain(procedure, n, &records, &last)) return RtSetError(kErrBadAddress);
    // The work areas the elimination needs: an order and a coefficient of
    // each unknown per row, and four values per unknown. A system too large
    // for the session's workspace is refused before any is solved.
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n + 1) *
                                    (sizeof(std::int32_t) + sizeof(double)) +
                                static_cast<std::uint64_t>(n) * 24;
    // The size is checked in 64 bits before it is narrowed. For 10 unknowns it is 10 x 11 x 12 +
    // 240 = 1560 bytes. The block only reserves room: nothing is stored in it, and it is released
    // after the solving.
    const std::uint32_t block =
        bytes <= UINT32_MAX / 2 ? WsAlloc(static_cast<std::uint32_t>(bytes)) : 0;
    if (block == 0) {
        if (rt.error == 0) RtSetError(kErrNoWorkspace);
        return;
    }
    // Saved here and put back right after the solving, so the procedure's caller keeps its own
    // setting.
    const bool math_errors = rt.math_error_option;
    rt.math_error_option = false;
    const bool trace = Js().ask.settings[kOptionSolverTrace] != 0;
    // As many unknowns as fit on the line: a page width of 80 leaves 56, room for 5 columns. A
    // page narrower than the lead gives none.
    const int m =
        trace ? static_cast<int>(std::min<std::int64_t>(
                    std::max(rt.out.page_width - kTraceLeadWidth, 0) / kTraceColumnWidth, n))
              : 0;
    if (trace) TraceHeading(m);
    const EquationFunction equation = [&](std::span<const float> values, int i, int k) {
        // After an error every residual is 0: the iterations run out.
        if (rt.error != 0) return 0.0;
        // The equations read the unknowns from variable storage, so the trial values must be there
        // before the VM runs.
        WriteReals(unknowns, values);
        rt.statement_pointer = static_cast<std::int32_t>(records[static_cast<std::size_t>(i - 1)]);
        rt.odometer.dims = 0;
        VmRun();
        const double f = rt.error == 0 ? AccumReal() : 0.0;
        if (trace) TraceLine(k, i, f, values, m);
        return f;
    };
    const int result = SolveIterate(static_cast<int>(n), kSolveIterations, x, kSolveTolerance,
                                    kSolveDigits, equation);
    rt.math_error_option = math_errors;
    // The solver may change x after its last evaluation, and the storage still holds that
    // evaluation's trial values, so the final ones are written again. After an error they are not.
    if (rt.error == 0) WriteReals(unknowns, x);
    WsRelease(block);
    rt.statement_pointer = static_cast<std::int32_t>(last);
    // A result of 0 gives 515 and -1 gives 516; an error raised by an equation takes precedence.
    if (rt.error == 0 && result < 1) RtSetError(kErrNoSolution - result);
}
