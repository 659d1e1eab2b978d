/*
 * Reads the coded parts of a printed table's statement and supplies the heading, layout and cell
 * values for it. The parsers walk the code buffer from a given index and hand back structures or
 * the index to go on from. The transformation code finds a cell through the odometer, collects the
 * values along one dimension and leaves the result in the accumulator. All of it shares the
 * Runtime's error word, statement pointer and line buffer, so a value list read on the way moves
 * the statement pointer, and callers must test the error word before they trust a result.
 */
#include "jobs/output/table_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "jobs/output/value_list.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"
#include "runtime/output/number_format.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace tblout {
namespace {

// Kind 2, for example, takes message 100.
constexpr int kMessageFirstCaption = 98;  // + the transformation's kind
constexpr int kMessageTo = 106;
constexpr double kScaleShown = 1e-5;
// Bounds the walk along an alias chain, so that a chain leading back to itself ends with no holder
// instead of looping.
constexpr int kAliasSteps = 64;
constexpr std::int32_t kOptionKindShift = 4096;
constexpr std::int32_t kOptionVariantShift = 64;
constexpr std::int32_t kMostWords = 1 << 19;  // code indices stay below

std::int32_t Code(std::uint32_t at) {
    return CodeWord(at);
}

// The record that holds the variable's data: its alias chain followed.
std::uint32_t Holder(std::uint32_t v) {
    // Record numbers below 10 stand for no record; a negative link is turned into 0 and so ends
    // the walk as well.
    for (int i = 0; i < kAliasSteps && v >= 10; ++i) {
        if (VarSize(v) != 0) return v;
        v = static_cast<std::uint32_t>(std::max(VarAliasNext(v), 0));
    }
    return 0;
}

// The element (from 0) of `set` that a cell stands at: the odometer's, else
// the set's current member (a dimension the table does not step).
std::int64_t CellElement(std::int32_t set) {
    const Odometer& o = Rt().odometer;
    // The odometer wins over the set's own position, because while a table is stepped it is the
    // odometer that names the cell.
    for (int k = 0; k < std::clamp(o.dims, 0, kMaxOdometerDims); ++k)
        if (o.dim[k].set == set) return std::max(o.dim[k].element, 0);
    // The set's current element counts from 1 and the result from 0, hence the 1 taken off; a set
    // without a current element counts as its first.
    return set >= 10 ? std::max(CurrentSetElement(static_cast<std::uint32_t>(set)) - 1, 0) : 0;
}

// A set has labels when its value variable exists and holds data itself; an alias is not followed
// here.
bool HasLabels(std::uint32_t set) {
    const std::int32_t v = SymWord(set, symw::kSetValueVariable);
    return v >= 10 && VarSize(static_cast<std::uint32_t>(v)) != 0;
}

}  // namespace
}  // namespace tblout

void WriteTableHeading(const TableHeading& h) {
    Runtime& rt = Rt();
    const auto text = [](const std::string& t) {
        OutAppendText(t.data(), static_cast<int>(t.size()), 0);
    };
    const auto number = [&](double v) {
        char digits[kNumberTextSize];
        OutAppendText(digits, FormatNumber(digits, v), 0);
    };
    // A centred line of what the step appends, when it appends anything.
    const auto line = [&](auto&& append) {
        // The alignment is set before anything is appended, and an empty step emits nothing, so
        // headings that are not given leave no blank lines.
        rt.out.alignment = 0;
        append();
        if (rt.line_length > 0) OutEmitLine();
    };
    // With pages of 60 lines and 115 written, 60 - 55 = 5 lines are left, so a table needing 8
    // starts a new page. The test comes before any heading text so that the heading stays with its
    // table.
    if (h.page_lines > 0 && h.page_lines - rt.out.line_count % h.page_lines < h.lines_needed) {
        if (h.page_control < 0) {
            OutEmitLine();
        } else {
            OutFlush(true);
            OutFlush(false);
            WritePageHeading();
        }
    }
    line([&] { text(h.title); });
    line([&] {
        if (h.transform > 0) OutAppendLangText(h.transform + tblout::kMessageFirstCaption, 0);
        if (!h.units.empty()) {
            // The separator depends on what the line already holds, so units without a
            // transformation caption start the line without a comma.
            if (rt.line_length > 0) text(", ");
            text(h.units);
        }
    });
    line([&] {
        if (h.group_set != 0)
            WriteSetElementLabel(h.group_set, CurrentSetElement(h.group_set), 0, 0);
    });
    line([&] { text(h.caption); });
    line([&] {
        if (h.has_range) {
            number(h.from);
            text(" ");
            OutAppendLangText(tblout::kMessageTo, 0);
            text(" ");
            // The scale is shown only when there is no range; the tolerance keeps a factor that is
            // 1 but for rounding from being printed.
            number(h.to);
        } else if (std::fabs(h.scale - 1.0) >= tblout::kScaleShown) {
            number(h.scale);
        }
    });
    if (h.trailing_list != 0 && rt.error == 0) {
        // JobValueList starts at the word after the statement pointer, so the pointer is set one
        // before the list.
        rt.statement_pointer = static_cast<std::int32_t>(h.trailing_list) - 1;
        line([&] { JobValueList(kListWrite); });
    }
    rt.out.alignment = 0;
    for (std::size_t i = 0; i < h.page_sets.size() && rt.error == 0; ++i) {
        if (i > 0) text(", ");
        WriteSetElementLabel(h.page_sets[i], CurrentSetElement(h.page_sets[i]), 0, 0);
    }
    // Emitted even without page sets, so the heading closes with the same two line ends either
    // way; the alignment goes back to -1 between them, ahead of the table's own lines.
    OutEmitLine();
    rt.out.alignment = -1;
    OutEmitLine();
}

std::uint32_t ScanStatementOptions(std::uint32_t at, OptionSlots* slots) {
    using tblout::Code;
    Runtime& rt = Rt();
    slots->fill(0);
    for (int guard = 0; guard < tblout::kMostWords; ++guard) {
        const std::int32_t word = Code(at);
        // Tested before the closing 0, so that a failed read is not taken for the end of the
        // options.
        if (rt.error != 0) return 0;
        if (word == 0) return at + 1;
        // Word 4293 is 1 x 4096 + 3 x 64 + 5: kind 1, variant 3, slot 5. The variant says what is
        // recorded, the kind how many operand words follow, and the two are independent.
        const std::int32_t kind = word / tblout::kOptionKindShift;
        const std::int32_t variant = word / tblout::kOptionVariantShift % 64;
        const std::int32_t slot = word % 64;
        std::int32_t recorded = 0;
        switch (variant) {
            case 0:
                recorded = static_cast<std::int32_t>(at);
                break;
            case 1:
                recorded = static_cast<std::int32_t>(at) + 1;
                break;
            case 3:
                recorded = Code(at + 1);
                break;
            default:
                recorded = -static_cast<std::int32_t>(at);
                break;
        }
        // An option with a slot of 20 or more is not recorded, but its operands must still be
        // passed over to reach the next option word.
        if (variant != 4 && slot >= 0 && slot < kOptionSlots)
            (*slots)[static_cast<std::size_t>(slot)] = recorded;
        // The extra word of variant 3 lies before the operands of the kind, so it is stepped over
        // first.
        std::uint32_t next = at + 1 + (variant == 3 ? 1 : 0);
        switch (kind) {
            case 0: {
                rt.statement_pointer = static_cast<std::int32_t>(next) - 1;
                JobValueList(kListSkip);
                // After the list the statement pointer already names the next word to read, so no
                // 1 is added here.
                next = static_cast<std::uint32_t>(rt.statement_pointer);
                break;
            }
            case 1: {
                // With next at 20 and 3 in word 21, the scan goes on at 20 + 2 + 3 = 25. The count
                // is checked first, since a negative one would move the scan backwards.
                const std::int32_t extra = Code(next + 1);
                if (extra < 0 || extra > tblout::kMostWords) return RtSetError(kErrBadAddress), 0;
                next += 2 + static_cast<std::uint32_t>(extra);
                break;
            }
            case 7:
                // The error test ends the loop when the closing 0 is missing and the reads leave
                // the code buffer.
                while (Code(next) != 0 && rt.error == 0)
                    ++next;
                ++next;
                break;
            case 8: {
                const std::int32_t count = Code(next);
                if (count < 0 || count > tblout::kMostWords) return RtSetError(kErrBadAddress), 0;
                ++next;
                for (std::int32_t i = 0; i < count && rt.error == 0; ++i)
                    next = OpndSkip(next);
                break;
            }
            default:
                break;
        }
        // Each pass must move forward, so operands that leave the index where it was or before it
        // end the scan with 0.
        if (rt.error != 0 || next <= at) return 0;
        at = next;
    }
    RtSetError(kErrBadAddress);
    return 0;
}

bool ReadTableModifiers(std::uint32_t at, TableModifiers* m) {
    using tblout::Code;
    Runtime& rt = Rt();
    *m = TableModifiers{};
    // Reads [kind][count][symbols] at the current word and moves past it. False may come with the
    // error word still clear, as for a bad count; the loop below then sets the error.
    const auto symbols = [&](std::vector<std::uint32_t>* out) {
        const std::int32_t count = Code(at + 1);
        if (rt.error != 0 || count < 0 || count > kMaxModifierSymbols) return false;
        out->clear();
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t s = Code(at + 2 + static_cast<std::uint32_t>(i));
            // Widened before the negation, because the lowest 32-bit number has no positive
            // counterpart in 32 bits.
            out->push_back(static_cast<std::uint32_t>(s < 0 ? -static_cast<std::int64_t>(s) : s));
        }
        at += 2 + static_cast<std::uint32_t>(count);
        return rt.error == 0;
    };
    for (int guard = 0; guard < tblout::kMostWords; ++guard) {
        const std::int32_t word = Code(at);
        if (rt.error != 0) return false;
        if (word == 0) {
            // The end is the 0 word itself, not the word after it as in ScanStatementOptions.
            m->end = at;
            return true;
        }
        std::vector<std::uint32_t> passed;
        bool ok = true;
        switch (word % 64) {
            case kModifierTransform: {
                // The words 64, 3, 12 give transformation 4 with argument 12: a moving mean over
                // 12 values. The stored kind is one above the coded one because kind 1 means no
                // transformation.
                const std::int32_t t = Code(at + 1);
                ok = t >= 1 && t <= 4;
                m->transform = t + 1;
                m->argument = Code(at + 2);
                at += 3;
                break;
            }
            case kModifierOrder:
                ok = symbols(&m->order);
                break;
            case kModifierTotal:
                // The symbols are read into a scratch list only to find where the next modifier
                // starts.
                ok = symbols(&passed);
                break;
            case kModifierDisplay:
                ok = symbols(&m->display);
                break;
            case kModifierTitle:
                m->title = at + 2;
                // The list begins at at + 2, after the kind and alignment words, so the pointer is
                // set to at + 1. The list is only skipped here; ValueListText can write it later
                // from the recorded index.
                rt.statement_pointer = static_cast<std::int32_t>(at + 1);
                JobValueList(kListSkip);
                if (rt.error != 0) return false;
                at = static_cast<std::uint32_t>(rt.statement_pointer);
                break;
            default:
                ++at;
                break;
        }
        if (!ok || rt.error != 0) {
            if (rt.error == 0) RtSetError(kErrBadAddress);
            return false;
        }
    }
    RtSetError(kErrBadAddress);
    return false;
}

std::uint32_t BuildTableLayout(int kind, std::uint32_t at, std::uint32_t time_set, int time_columns,
                               bool explicit_time, std::span<const std::uint32_t> sets,
                               TableLayout* layout) {
    using tblout::Code;
    Runtime& rt = Rt();
    *layout = TableLayout{};
    const std::int32_t count = Code(at);
    if (rt.error != 0 || count < 0 || count > tblout::kMostWords)
        return RtSetError(kErrBadAddress), 0;
    const int columns = std::clamp(time_columns, 1, kMaxTimeColumns);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t word = Code(at + 1 + static_cast<std::uint32_t>(i));
        // A negative word names a record whose word 1 holds the variable; it is looked up before
        // the alias chain is followed.
        if (word < 0)
            word = SymWord(static_cast<std::uint32_t>(-static_cast<std::int64_t>(word)), 1);
        if (rt.error != 0) return 0;
        const std::uint32_t v = word >= 10 ? tblout::Holder(static_cast<std::uint32_t>(word)) : 0;
        if (v == 0) return RtSetError(kErrLayoutNoData), 0;
        bool over_time = false;
        for (int d = 0; d < VarDims(v); ++d)
            over_time = over_time || (time_set != 0 &&
                                      VarDimension(v, d) == static_cast<std::int32_t>(time_set));
        // With three time columns a variable over the time set becomes the entries (v,1), (v,2)
        // and (v,3); any other gets the single entry (v,0).
        if (over_time) {
            for (int c = 1; c <= columns; ++c)
                layout->entries.push_back(TableEntry{v, c});
        } else {
            layout->entries.push_back(TableEntry{v, 0});
        }
    }
    layout->time_set = time_set;
    // This runs after the entries are made, so their columns follow the time set passed in, while
    // the layout reports the one found here.
    if (!layout->entries.empty() && ((kind < 3 && count == 1) || explicit_time)) {
        const std::uint32_t first = layout->entries.front().variable;
        layout->time_set = 0;
        for (int d = 0; d < VarDims(first) && layout->time_set == 0; ++d) {
            const std::int32_t set = VarDimension(first, d);
            if (set >= 10 &&
                SymWord(static_cast<std::uint32_t>(set), symw::kSetFirstRelation) >= 10)
                layout->time_set = static_cast<std::uint32_t>(set);
        }
        if (layout->time_set == 0) return RtSetError(kErrLayoutNoTimeSet), 0;
    }
    // Sets given by the caller are taken in their order and unfiltered; only the collected ones
    // leave out the time set and repeats.
    if (!sets.empty()) {
        layout->sets.assign(sets.begin(), sets.end());
    } else {
        for (const TableEntry& e : layout->entries)
            for (int d = 0; d < VarDims(e.variable); ++d) {
                const std::int32_t set = VarDimension(e.variable, d);
                if (set < 10 || static_cast<std::uint32_t>(set) == layout->time_set) continue;
                const auto s = static_cast<std::uint32_t>(set);
                if (std::find(layout->sets.begin(), layout->sets.end(), s) == layout->sets.end())
                    layout->sets.push_back(s);
            }
        const auto labelled =
            std::find_if(layout->sets.begin(), layout->sets.end(), tblout::HasLabels);
        // The rotation keeps the others in order: A, B, C with C the first labelled set becomes C,
        // A, B.
        if (labelled != layout->sets.end())
            std::rotate(layout->sets.begin(), labelled, labelled + 1);
    }
    return at + 1 + static_cast<std::uint32_t>(count);
}

double DisplayTransformValue(const DisplayTransform& t, std::span<const double> series,
                             int position) {
    if (position < 0 || static_cast<std::size_t>(position) >= series.size()) return 0.0;
    const double value = series[static_cast<std::size_t>(position)];
    const auto small = [&](double x) { return std::fabs(x) < t.epsilon; };
    // A span near 0 gives rate 0, which makes kinds 2 and 3 come out as 0 instead of dividing by
    // it.
    const double rate = small(t.span) ? 0.0 : t.periods / std::fabs(t.span);
    switch (t.kind) {
        case 1:
        case 6:
            return value * t.factors[0] * t.factors[1];
        case 2: {
            if (position == 0) return 0.0;
            const double previous = series[static_cast<std::size_t>(position - 1)];
            if (small(previous)) return 0.0;
            // Dividing by the magnitude keeps the sign of the movement: from -50 to -40 at rate 1
            // is +20.
            return (value - previous) / std::fabs(previous) * rate * 100.0;
        }
        case 3: {
            if (position == 0) return 0.0;
            const double previous = series[static_cast<std::size_t>(position - 1)];
            if (small(previous)) return 0.0;
            const double ratio = value / previous;
            // A fractional power of a negative ratio has no real value, so such a ratio is caught
            // before pow.
            if (ratio <= 0.0) return 0.0;
            // From 100 to 121 with 1 period and a span of 2, the rate is 0.5 and 1.21 ^ 0.5 - 1
            // gives 10 percent.
            return (std::pow(ratio, rate) - 1.0) * 100.0;
        }
        case 4: {
            // The window shrinks at the start: a count of 3 at position 1 averages elements 0 and
            // 1.
            const int n = std::clamp(t.count, 1, position + 1);
            double sum = 0.0;
            for (int i = position - n + 1; i <= position; ++i)
                sum += series[static_cast<std::size_t>(i)];
            return sum / n;
        }
        case 5: {
            // The base element counts from 1, so count 1 is series[0]; one outside the series
            // gives 0.
            if (t.count < 1 || static_cast<std::size_t>(t.count) > series.size()) return 0.0;
            const double base = series[static_cast<std::size_t>(t.count - 1)];
            if (small(base)) return 0.0;
            return value / base * 100.0;
        }
        default:
            return value;
    }
}

std::int64_t TransformIndexOffset(std::uint32_t variable, int dimension) {
    // The first dimension varies fastest. With capacities 4, 3, 5, current elements 2, 1, 3 (from
    // 0) and dimension 1 left out, the index is 2 + 3 x 12 = 38.
    std::int64_t index = 0, stride = 1;
    for (int d = 0; d < VarDims(variable); ++d) {
        const std::int32_t set = VarDimension(variable, d);
        if (d != dimension) index += tblout::CellElement(set) * stride;
        const std::int32_t capacity = set >= 10 ? SetCapacity(static_cast<std::uint32_t>(set)) : 0;
        // The left-out dimension still widens the stride. A set's capacity is used where it has
        // one, since the elements in use may be fewer than the room laid out for them.
        stride *= capacity > 0 ? capacity : std::max<std::int64_t>(DimensionElements(set), 1);
    }
    return index;
}

void ComputeDisplayTransform(const DisplayTransform& t, std::uint32_t variable, int dimension) {
    Runtime& rt = Rt();
    const std::uint32_t v = tblout::Holder(variable);
    if (v == 0 || dimension < 0 || dimension >= VarDims(v)) return RtSetError(kErrNoData);
    const std::int32_t set = VarDimension(v, dimension);
    // The step between neighbours along the dimension is the product of the sizes before it,
    // worked out as in TransformIndexOffset; the two must agree or the wrong cells are read.
    std::int64_t stride = 1;
    for (int d = 0; d < dimension; ++d) {
        const std::int32_t s = VarDimension(v, d);
        const std::int32_t capacity = s >= 10 ? SetCapacity(static_cast<std::uint32_t>(s)) : 0;
        stride *= capacity > 0 ? capacity : std::max<std::int64_t>(DimensionElements(s), 1);
    }
    const auto count = static_cast<int>(std::clamp<std::int64_t>(DimensionElements(set), 0, 4096));
    // A current element beyond the count gives a position equal to the count, which
    // DisplayTransformValue answers with 0.
    const auto position = static_cast<int>(std::min<std::int64_t>(tblout::CellElement(set), count));
    const std::int64_t base = TransformIndexOffset(v, dimension);
    std::vector<double> series(static_cast<std::size_t>(count), 0.0);
    // In the 4, 3, 5 example the stride is 4 and the series is read from elements 38, 42 and 46.
    for (int i = 0; i < count && rt.error == 0; ++i)
        series[static_cast<std::size_t>(i)] = ElementReal(v, base + i * stride);
    if (rt.error != 0) return;
    SetAccumReal(DisplayTransformValue(t, series, position));
}

double ElementReal(std::uint32_t v, std::int64_t element) {
    Runtime& rt = Rt();
    const std::int32_t type = VarTypeCode(v);
    // The offset is counted in words, so the element is scaled by the words one value takes. A
    // failed read gives 0 and does not clear the error word.
    if (VarReadElement(v, element * ValueWords(type), type) < 0) return 0.0;
    OpndConvertAccum(type, kTypeDouble);
    // Only errors 1 to 4 are cleared; a higher one stays for the caller to see.
    if (rt.error > 0 && rt.error < 5) rt.error = 0;
    return AccumReal();
}

int TransformDimension(std::uint32_t v, std::span<const int> shown) {
    for (const int d : shown) {
        const std::int32_t set = VarDimension(v, d);
        if (set >= 10 && SymWord(static_cast<std::uint32_t>(set), symw::kSetFirstRelation) >= 10)
            return d;
    }
    // Without a TIME relation the second entry of shown is taken, else the only one, and dimension
    // 0 when the list is empty.
    return shown.size() >= 2 ? shown[1] : shown.empty() ? 0 : shown[0];
}

std::string ValueListText(std::uint32_t list) {
    Runtime& rt = Rt();
    // Whatever the line buffer held is dropped, so pending output must be emitted before this is
    // called.
    rt.line_length = 0;
    rt.statement_pointer = static_cast<std::int32_t>(list) - 1;
    JobValueList(kListWrite);
    const std::string text(rt.line,
                           static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    rt.line_length = 0;
    return text;
}

DisplayTransform TableTransform(const TableModifiers& m, std::uint32_t set) {
    DisplayTransform t;
    t.kind = m.transform;
    if (t.kind == 4 || t.kind == 5) t.count = m.argument;
    // Kind 2 leaves periods at 1, so its change is per single unit of time.
    if (t.kind == 3) t.periods = std::max(m.argument, 1);
    const std::int32_t time = set >= 10 ? SymWord(set, symw::kSetFirstRelation) : 0;
    const std::uint32_t v = time >= 10 ? VarResolve(static_cast<std::uint32_t>(time)) : 0;
    // Two elements are needed to measure a step. The error word must be clear on entry, so that
    // the reset below removes only errors raised by these reads.
    if ((t.kind == 2 || t.kind == 3) && v != 0 && Rt().error == 0 &&
        DimensionElements(static_cast<std::int32_t>(set)) >= 2) {
        // Times 2000 and 2005 give a span of 5, so growth over that step is spread over five
        // units. Only the first step is measured and serves for the whole series.
        const double step = ElementReal(v, 1) - ElementReal(v, 0);
        // Times that cannot be read leave the span at 1.
        if (Rt().error == 0 && std::fabs(step) >= t.epsilon) t.span = step;
        Rt().error = 0;
    }
    return t;
}
