#include <algorithm>
#include <bit>
#include <vector>

#include "jobs/core/jobs_state.h"
#include "jobs/output/value_list.h"
#include "jobs/simulation/simulation.h"
#include "jobs/simulation/time_tables.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace simulation_jobs {
namespace {

constexpr int kMostPairs = 4096;

// A variable's single reals, all of them.
bool ReadReals(std::uint32_t v, std::vector<float>* out) {
    Runtime& rt = Rt();
    const std::int32_t size = VarSize(v);
    out->assign(static_cast<std::size_t>(std::max(size, 0)), 0.0f);
    for (std::int32_t i = 0; i < size; ++i) {
        if (VarReadElement(v, i, kTypeSingle) < 0) return false;
        (*out)[static_cast<std::size_t>(i)] = std::bit_cast<float>(rt.accum_area[0]);
    }
    return rt.error == 0;
}

void WriteReals(std::uint32_t v, const std::vector<float>& values) {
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
    const std::size_t count = std::min<std::size_t>(
        t->axis.size(), static_cast<std::size_t>(std::max<std::int64_t>(
                            SetElements(static_cast<std::uint32_t>(set)), 0)));
    t->axis.resize(count);
    if (count == 0) return RtSetError(kErrNoData), false;
    t->width = static_cast<int>(data.size() / count);
    t->rows.assign(count * static_cast<std::size_t>(t->width), 0.0f);
    for (std::size_t i = 0; i < count; ++i)
        for (int j = 0; j < t->width; ++j)
            t->rows[i * static_cast<std::size_t>(t->width) + static_cast<std::size_t>(j)] =
                data[i + count * static_cast<std::size_t>(j)];
    return rt.error == 0;
}

void StoreTable(const Table& t) {
    const std::size_t count = t.axis.size();
    std::vector<float> data(count * static_cast<std::size_t>(t.width));
    for (std::size_t i = 0; i < count; ++i)
        for (int j = 0; j < t.width; ++j)
            data[i + count * static_cast<std::size_t>(j)] =
                t.rows[i * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(j)];
    WriteReals(t.variable, data);
}

}  // namespace
}  // namespace simulation_jobs

void JobSetTime(int) {
    Runtime& rt = Rt();
    SimulationClock& clock = Js().data.clock;
    std::uint32_t at = static_cast<std::uint32_t>(Js().statement_start) + 1;
    double values[3] = {};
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
    rt.statement_pointer = static_cast<std::int32_t>(at + 1);
}

void JobRateLevel(int mode) {
    using namespace simulation_jobs;
    Runtime& rt = Rt();
    SimulationClock& clock = Js().data.clock;
    if (mode == 2) {
        // A TIME procedure's next pass begins at its pass start.
        const std::int32_t start = SymWord(rt.current_procedure, symw::kProcKind);
        if (start > 0) rt.statement_pointer = start - 1;
        return;
    }
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    std::uint32_t end = at + 1;
    while (CodeWord(end) != 0 && rt.error == 0 && end - at < kMostPairs * 2)
        ++end;
    if (rt.error != 0 || CodeWord(end) != 0) return RtSetError(kErrBadAddress);
    rt.statement_pointer = static_cast<std::int32_t>(end);
    if (mode == 1 && !(clock.step > 0.0)) return RtSetError(kErrTimeStep);
    for (std::uint32_t k = at + 1; k + 1 < end && rt.error == 0; k += 2) {
        Table t;
        const auto other = static_cast<std::uint32_t>(CodeWord(k + 1));
        if (!LoadTable(static_cast<std::uint32_t>(CodeWord(k)), &t)) return;
        const std::uint32_t v = VarResolve(other);
        if (v == 0) return;
        std::vector<float> values;
        if (mode == 0) {
            values.assign(static_cast<std::size_t>(std::max(VarSize(v), 0)), 0.0f);
            std::vector<float> row(static_cast<std::size_t>(t.width));
            SimRateStep(t.rows, t.axis, clock.now, t.width, row);
            std::copy_n(row.begin(), std::min(row.size(), values.size()), values.begin());
            WriteReals(v, values);
        } else {
            if (!ReadReals(v, &values)) return;
            values.resize(static_cast<std::size_t>(t.width), 0.0f);
            if (SimLevelStep(t.rows, t.axis, values, clock.now, clock.step, t.width) > 0)
                StoreTable(t);
        }
    }
    if (mode != 1 || rt.error != 0) return;
    if (clock.now + clock.step / 2 >= clock.end) {
        if (rt.current_procedure != 0) RtReturnFromProcedure();
        return;
    }
    clock.now = static_cast<float>(clock.now + clock.step);
}
