// WRITE of a table variable: its values under the labels of their elements,
// the first dimension down the lines, the second across, and a page of
// its own, headed by the labels of their elements, for each element of
// the dimensions after them.
#include "jobs/ask/write_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "jobs/ask/ask.h"
#include "jobs/ask/ask_internal.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "jobs/output/table_output.h"
#include "jobs/output/value_list.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/vm/job_codes.h"

namespace wtable {
namespace {

constexpr int kVariableWord = 2;
constexpr int kFirstModifierWord = 4;
constexpr int kLabelWidth = 12;
constexpr int kGap = 2;  // blanks before each column

std::int32_t Word(std::int64_t at) {
    return StmtWord(at);
}

// The width of a value's field: the element size of its type.
int ValueWidth(std::uint32_t v) {
    const std::int32_t type = VarTypeCode(v);
    if (type > 0) return std::min(type, kMaxPageWidth);
    const std::int32_t record = VarTypeRecord(v);
    const std::int32_t size =
        record > 0 ? SymWord(static_cast<std::uint32_t>(record), symw::kTypeSize) : 0;
    return size > 0 ? std::min(size, kMaxPageWidth) : 8;
}

void Blanks(int n) {
    for (int i = 0; i < n; ++i)
        OutAppendText(" ", 1, 0);
}

// The line of column labels: the members of `set` in order.
void ColumnLabels(std::uint32_t set, int width) {
    Blanks(kLabelWidth);
    const std::int32_t list = SetMemberList(set);
    const std::int32_t count = list > 0 ? SymWord(static_cast<std::uint32_t>(list), 0) : 0;
    for (std::int32_t p = 1; p <= count; ++p) {
        Blanks(kGap);
        WriteSetElementLabel(set, SymWord(static_cast<std::uint32_t>(list), p), width, 1);
    }
    OutEmitLine();
}

// The variable's dimensions (indices) the table steps, in the order lines,
// columns, pages: those DISPLAY names (all without it), ORDER's sets first.
// Error 524 for a set that is none of them.
std::vector<int> ShownDimensions(std::uint32_t v, const TableModifiers& m) {
    const int dims = std::clamp(VarDims(v), 0, kMaxOdometerDims);
    const auto index = [&](const std::vector<int>& among, std::uint32_t set) {
        for (std::size_t i = 0; i < among.size(); ++i)
            if (VarDimension(v, among[i]) == static_cast<std::int32_t>(set))
                return static_cast<int>(i);
        return -1;
    };
    std::vector<int> all;
    for (int d = 0; d < dims; ++d)
        all.push_back(d);
    std::vector<int> shown = m.display.empty() ? all : std::vector<int>();
    for (const std::uint32_t set : m.display) {
        const int i = index(all, set);
        if (i < 0) return RtSetError(kErrNotADimension), std::vector<int>();
        if (index(shown, set) < 0) shown.push_back(all[static_cast<std::size_t>(i)]);
    }
    std::sort(shown.begin(), shown.end());
    std::vector<int> ordered;
    for (const std::uint32_t set : m.order) {
        const int i = index(shown, set);
        if (i < 0) return RtSetError(kErrNotADimension), std::vector<int>();
        if (index(ordered, set) < 0) ordered.push_back(shown[static_cast<std::size_t>(i)]);
    }
    for (const int d : shown)
        if (std::find(ordered.begin(), ordered.end(), d) == ordered.end()) ordered.push_back(d);
    return ordered;
}

}  // namespace
}  // namespace wtable

void JobWriteTable(int) {
    using namespace wtable;
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    const std::int32_t v = AskHolderOf(Word(at + kVariableWord));
    TableModifiers mods;
    if (!ReadTableModifiers(static_cast<std::uint32_t>(at + kFirstModifierWord), &mods)) return;
    rt.statement_pointer = static_cast<std::int32_t>(mods.end);
    if (v < 10 || static_cast<std::uint32_t>(v) >= rt.symbols.used)
        return RtSetError(kErrBadAddress);
    const auto variable = static_cast<std::uint32_t>(v);
    const std::vector<int> shown = ShownDimensions(variable, mods);
    if (rt.error != 0) return;
    const int dims = static_cast<int>(shown.size());
    const int width = ValueWidth(variable);
    TableHeading heading;
    if (mods.title != 0) heading.title = ValueListText(mods.title);
    if (rt.error != 0) return;
    rt.statement_pointer = static_cast<std::int32_t>(mods.end);
    // The dimensions not shown stand at their sets' current members.
    for (int d = 0; d < VarDims(variable); ++d)
        if (std::find(shown.begin(), shown.end(), d) == shown.end())
            heading.page_sets.push_back(static_cast<std::uint32_t>(VarDimension(variable, d)));
    const int along = TransformDimension(variable, shown);
    const DisplayTransform transform = TableTransform(
        mods, static_cast<std::uint32_t>(std::max(VarDimension(variable, along), 0)));
    const bool transformed = mods.transform != 1 && VarDims(variable) > 0;
    if (transformed) heading.transform = mods.transform;
    const bool headed =
        dims > 2 || !heading.title.empty() || heading.transform != 0 || !heading.page_sets.empty();
    // The odometer steps the columns fastest, then the lines, then pages.
    Odometer& o = rt.odometer;
    o.dims = dims;
    o.first = 1;
    o.state = 0;
    for (int d = 0; d < dims; ++d)
        o.dim[d] =
            OdometerDim{0, 0, 0, VarDimension(variable, shown[static_cast<std::size_t>(d)]), 0};
    if (dims >= 2) std::swap(o.dim[0], o.dim[1]);
    const std::uint32_t emit = rt.emit_index;
    const std::uint32_t target = emit;
    const int words = OpndDescribe(v);
    if (rt.error != 0) return;
    rt.emit_index += static_cast<std::uint32_t>(words);
    const int row_dim = dims >= 2 ? 1 : 0;
    rt.line_length = 0;
    OpndStepSubscripts();
    bool first = true;
    while (rt.error == 0 && (o.state != 0 || (dims == 0 && first))) {
        // The odometer's state: how many of its dimensions moved.
        const int changed = first ? dims : o.state;
        const bool new_row = dims < 2 || changed > 1;
        const bool new_page = first || (dims > 2 && changed > 2);
        if (!first && new_row) OutEmitLine();
        if (new_page && headed) {
            TableHeading h = heading;
            for (int d = 2; d < dims; ++d)
                h.page_sets.insert(h.page_sets.begin() + (d - 2),
                                   static_cast<std::uint32_t>(o.dim[d].set));
            WriteTableHeading(h);
        }
        if (new_page && dims >= 2) ColumnLabels(static_cast<std::uint32_t>(o.dim[0].set), width);
        if (new_row && dims >= 1) {
            const auto set = static_cast<std::uint32_t>(o.dim[row_dim].set);
            WriteSetElementLabel(set, o.dim[row_dim].element + 1, -kLabelWidth, 0);
        }
        Blanks(kGap);
        if (!transformed) {
            OpndFormatValue(0, target, width * 256);
        } else {
            ComputeDisplayTransform(transform, variable, along);
            OutFormatTyped(kTypeDouble, width, kTransformedDecimals);
        }
        first = false;
        if (dims == 0) break;
        OpndStepSubscripts();
    }
    if (rt.error == 0 && !first) OutEmitLine();
    rt.emit_index = emit;
    o.dims = 0;
}
