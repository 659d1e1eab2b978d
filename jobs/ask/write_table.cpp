// WRITE of a table variable: its values under the labels of their elements,
// the first dimension down the lines, the second across, and a page of
// its own, headed by the labels of their elements, for each element of
// the dimensions after them.
#include "jobs/ask/write_table.h"

#include <algorithm>
#include <string>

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

}  // namespace
}  // namespace wtable

void JobWriteTable(int) {
    using namespace wtable;
    Runtime& rt = Rt();
    const std::int32_t at = Js().statement_start;
    const std::int32_t v = AskHolderOf(Word(at + kVariableWord));
    // Modifiers up to a 0 word are passed over.
    std::int64_t end = at + kFirstModifierWord;
    while (rt.error == 0 && Word(end) != 0)
        ++end;
    if (rt.error != 0) return;
    rt.statement_pointer = static_cast<std::int32_t>(end);
    if (v < 10 || static_cast<std::uint32_t>(v) >= rt.symbols.used)
        return RtSetError(kErrBadAddress);
    const auto variable = static_cast<std::uint32_t>(v);
    const int dims = std::clamp(VarDims(variable), 0, kMaxOdometerDims);
    const int width = ValueWidth(variable);
    // The odometer steps the columns fastest, then the lines, then pages.
    Odometer& o = rt.odometer;
    o.dims = dims;
    o.first = 1;
    o.state = 0;
    for (int d = 0; d < dims; ++d)
        o.dim[d] = OdometerDim{0, 0, 0, VarDimension(variable, d), 0};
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
        if (new_page && dims > 2) {
            TableHeading h;
            for (int d = 2; d < dims; ++d)
                h.page_sets.push_back(static_cast<std::uint32_t>(o.dim[d].set));
            WriteTableHeading(h);
        }
        if (new_page && dims >= 2) ColumnLabels(static_cast<std::uint32_t>(o.dim[0].set), width);
        if (new_row && dims >= 1) {
            const auto set = static_cast<std::uint32_t>(o.dim[row_dim].set);
            WriteSetElementLabel(set, o.dim[row_dim].element + 1, -kLabelWidth, 0);
        }
        Blanks(kGap);
        OpndFormatValue(0, target, width * 256);
        first = false;
        if (dims == 0) break;
        OpndStepSubscripts();
    }
    if (rt.error == 0 && !first) OutEmitLine();
    rt.emit_index = emit;
    o.dims = 0;
}
