/*
 * Runs a statistics statement and holds the arithmetic behind it. JobStatistics takes the kind,
 * sets, variables and options from the code words and hands the layout to one of the kinds. Kinds
 * 0 to 2 walk combinations of elements, gather the readable values as doubles, call
 * DescribeValues, Regress or Correlations, then print a table and pass the numbers to one Results
 * object, whose position runs on from table to table. Kinds 3 and 4 copy a matrix into memory, run
 * GaussJordan and write the answer back to a variable. The walks share the runtime's error word
 * and stop once it is set.
 */
#include "jobs/stats/statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "jobs/core/jobs_state.h"
#include "jobs/output/table_output.h"
#include "jobs/output/value_list.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace statistics {
namespace {

// A scaled pivot below this is taken for zero: the columns it stands for
// are dependent up to rounding.
constexpr double kScaledPivotLimit = 1e-10;
// Gauss-Jordan: a pivot below this part of the matrix's largest element.
constexpr double kRelativePivotLimit = 1e-13;

// Descriptives adds to this base in its printing order: 28 to 30 are the three counts, 31 the
// mean, 32 to 39 the remaining eight.
constexpr int kMessageFirstStatistic = 28;  // 28-39: N .. maximum
constexpr int kMessageSingular = 42;
constexpr int kMessageCoefficients = 43;
constexpr int kMessageTotals = 44;
constexpr int kCaptionDescriptive = 6;  // captions (table_output.h): 104, 105
constexpr int kCaptionRegression = 7;
constexpr int kValueWidth = 20;
// A coefficient line is one label and three values: 36 + 3 x 20 = 96 places.
constexpr int kLabelWidth = 36;
// This and kCorrelationLabel decide how many correlation columns fit side by side on a page.
constexpr int kCorrelationWidth = 8;
constexpr int kCorrelationLabel = 7;
constexpr int kDefaultDecimals = 2;

// ---- Reading the variables ----

struct Dim {
    std::int32_t set = 0;                // a set's symbol, or 0 for a bare dimension
    std::vector<std::int32_t> elements;  // in order, from 1
    std::int64_t stride = 1;             // in elements
};

// Describes the dimensions of `v` with the first running fastest. For a 3 x 4 variable the strides
// are 1 and 3, so element (2, 3) lies at 1 x 1 + 2 x 3 = 7.
std::vector<Dim> DimsOf(std::uint32_t v) {
    std::vector<Dim> dims;
    std::int64_t stride = 1;
    const int n = std::clamp(VarDims(v), 0, kMaxOdometerDims);
    for (int i = 0; i < n; ++i) {
        const std::int32_t d = VarDimension(v, i);
        Dim dim;
        dim.stride = stride;
        // The size comes from the dimension itself, not from the count of members listed below,
        // because the stride must span the storage even where a set lists fewer members.
        const std::int64_t size = std::max<std::int64_t>(DimensionElements(d), 0);
        if (d > 0) {
            dim.set = d;
            // Word 0 of the member list is its count and the members follow from word 1. A set
            // without a list ends up with no elements, which makes ForEachCombination visit
            // nothing.
            const std::int32_t list = SetMemberList(static_cast<std::uint32_t>(d));
            const std::int32_t count = list > 0 ? SymWord(static_cast<std::uint32_t>(list), 0) : 0;
            for (std::int32_t k = 1; k <= count; ++k)
                dim.elements.push_back(SymWord(static_cast<std::uint32_t>(list), k));
        } else {
            for (std::int64_t k = 1; k <= size; ++k)
                dim.elements.push_back(static_cast<std::int32_t>(k));
        }
        // An empty dimension counts as 1 here, so that the strides after it do not collapse to 0.
        stride *= std::max<std::int64_t>(size, 1);
        dims.push_back(std::move(dim));
    }
    return dims;
}

// The element chosen for each set while a table is made.
struct Choice {
    // Parallel lists: elements[i] is the element chosen for sets[i], so both must grow together.
    std::vector<std::int32_t> sets, elements;
    std::int32_t Of(std::int32_t set) const {
        for (std::size_t i = 0; i < sets.size(); ++i)
            if (sets[i] == set) return elements[i];
        // A set the walk has not chosen falls back to the runtime's current element for it. This
        // is how a variable with a set of its own, outside the table's sets, still gets a value.
        return set > 0 ? CurrentSetElement(static_cast<std::uint32_t>(set)) : 1;
    }
};

// The value of `v` at the chosen elements; false when it is missing (a
// missing-value code, a text, or an element that cannot be read).
bool ValueAt(std::uint32_t v, const std::vector<Dim>& dims, const Choice& c,
             const std::vector<std::int32_t>* bare, double* out) {
    Runtime& rt = Rt();
    const std::int32_t type = VarTypeCode(v);
    // A type code above 0 is text, which is never an observation.
    if (type > 0) return false;
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        // A dimension with a set takes its element from the choice, whatever its place; a bare one
        // has no set to look up and goes by its position in `bare`, or takes element 1 without
        // that list.
        const std::int32_t e =
            dims[i].set != 0 ? c.Of(dims[i].set) : (bare != nullptr ? (*bare)[i] : 1);
        // Elements count from 1 and offsets from 0; anything below 1 is read as the first element.
        offset += (std::max(e, 1) - 1) * dims[i].stride;
    }
    // The offset is in elements up to here; the read wants words, hence the factor.
    if (VarReadElement(v, offset * ValueWords(type), type) < 0) {
        // Errors 1 to 4 mean only that this element has no value, so they are cleared and the walk
        // goes on. A higher error stays set, and the callers test for it to stop.
        if (rt.error > 0 && rt.error < 5) rt.error = 0;
        return false;
    }
    const std::int32_t raw = rt.accum_area[0];
    if (type == 0) {
        // The missing-value codes are tested on the raw bits, before they are taken as a real.
        // Read as a float, the bits 1 to 4 would be numbers of about 1e-45 and would pass for
        // data.
        if (raw >= 1 && raw <= 4) return false;
        *out = std::bit_cast<float>(raw);
    } else if (type == -3) {
        *out = raw / 100.0;
    } else {
        *out = raw;
    }
    return true;
}

// Each combination of the elements of `dims` (the first fastest), handed
// to `f` as the elements chosen; stops on an error.
template <typename F>
void ForEachCombination(const std::vector<Dim>& dims, F f) {
    // Works like a counter with one digit per dimension. Sizes 2 and 3 give (1,1), (2,1), (1,2),
    // (2,2), (1,3), (2,3). With no dimensions `f` is called once, with nothing chosen; with an
    // empty dimension it is not called at all.
    std::vector<std::size_t> at(dims.size(), 0);
    for (const Dim& d : dims)
        if (d.elements.empty()) return;
    for (;;) {
        Choice c;
        // `bare` holds the element of each dimension by position, including those that have a set,
        // so its places line up with `dims`.
        std::vector<std::int32_t> bare(dims.size(), 1);
        for (std::size_t i = 0; i < dims.size(); ++i) {
            bare[i] = dims[i].elements[at[i]];
            if (dims[i].set != 0) {
                c.sets.push_back(dims[i].set);
                c.elements.push_back(dims[i].elements[at[i]]);
            }
        }
        f(c, bare);
        // `f` has no result to stop the walk with; it sets or leaves the error word and returns.
        if (Rt().error != 0) return;
        // Advance the first digit that has room and reset those before it. When every digit has
        // wrapped, the combinations are used up.
        std::size_t i = 0;
        for (; i < dims.size(); ++i) {
            if (++at[i] < dims[i].elements.size()) break;
            at[i] = 0;
        }
        if (i == dims.size()) return;
    }
}

// ---- Writing ----

std::string NameOf(std::uint32_t symbol) {
    char text[kPackedNameTextMax + 1];
    const int n = DecodePackedName(text, static_cast<std::uint32_t>(SymName(symbol)));
    return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

void Text(const std::string& t, int width = 0) {
    OutAppendText(t.data(), static_cast<int>(t.size()), width);
}

// The value travels through the runtime's accumulator, so whatever was held there is overwritten.
void Number(double v, int decimals, int width = kValueWidth) {
    SetAccumReal(v);
    OutFormatAccum(width, decimals);
}

// A line of a label (message `message`, or `label`) and values.
void Line(int message, const std::string& label, std::initializer_list<double> values,
          int decimals) {
    Rt().out.alignment = -1;
    // A message number above 0 wins and `label` is then ignored; callers with a label of their own
    // pass 0.
    if (message > 0)
        OutAppendLangText(message, -kLabelWidth);
    else
        Text(label, -kLabelWidth);
    for (const double v : values)
        Number(v, decimals);
    OutEmitLine();
}

// The heading of one table: the title, a caption, and the labels of the
// elements the table is for.
void Heading(const std::string& title, int caption, const Choice& c) {
    Runtime& rt = Rt();
    TableHeading h;
    h.title = title;
    h.transform = caption;
    // The heading writer is told the chosen elements through the runtime's odometer. It is
    // borrowed for the one call and put back afterwards, so the state of the surrounding statement
    // survives.
    const Odometer saved = rt.odometer;
    rt.odometer.dims = 0;
    for (std::size_t i = 0; i < c.sets.size() && i < static_cast<std::size_t>(kMaxOdometerDims);
         ++i) {
        h.page_sets.push_back(static_cast<std::uint32_t>(c.sets[i]));
        // The odometer holds the element counted from 0, the choice from 1: element 3 goes in as
        // 2.
        rt.odometer.dim[i] = OdometerDim{1, 1, 1, c.sets[i], c.elements[i] - 1};
        rt.odometer.dims = static_cast<int>(i + 1);
    }
    WriteTableHeading(h);
    rt.odometer = saved;
}

// Decimals from the variable's type record. Only 1 to 9 are taken; without a record, or with 0 or
// 10 and more, the default of 2 applies.
int DecimalsOf(std::uint32_t v) {
    const std::int32_t type_record = VarTypeRecord(v);
    const std::int32_t d =
        type_record >= 10 ? SymWord(static_cast<std::uint32_t>(type_record), symw::kTypeDecimals)
                          : 0;
    return d > 0 && d < 10 ? d : kDefaultDecimals;
}

// The result variable (slot 15) and the next element it takes.
class Results {
  public:
    // Numbers below 10 are not taken as a variable. The object then holds 0 and Put does nothing,
    // so the kinds can call it without asking whether results were requested.
    explicit Results(std::int32_t variable)
        : v_(variable >= 10 ? VarResolve(static_cast<std::uint32_t>(variable)) : 0) {}
    // Stores the next value and moves on. Without a result variable, after an error, into a text
    // variable or past its end the value is dropped silently. Positions depend on what was put
    // before: a table that puts fewer values moves the following tables forward.
    void Put(double value) {
        Runtime& rt = Rt();
        if (v_ == 0 || rt.error != 0) return;
        const std::int32_t type = VarTypeCode(v_);
        // The bound is tested on the end of the new element. With one word per value and a size of
        // 12, the twelfth value fits (11 + 1 = 12) and the thirteenth is dropped.
        if (type > 0 || (next_ + 1) * ValueWords(type) > VarSize(v_)) return;
        const float f = static_cast<float>(value);
        rt.accum_area[0] = type == 0 ? std::bit_cast<std::int32_t>(f)
                                     : static_cast<std::int32_t>(std::lround(value));
        VarWriteValues(VarStorage(v_), VarDataAddress(v_), next_ * ValueWords(type), type);
        ++next_;
    }

  private:
    std::uint32_t v_;
    std::int64_t next_ = 0;
};

// ---- The kinds ----

// The last of `dims`, taken from them: the observations; a variable
// without dimensions is one observation.
Dim TakeObservations(std::vector<Dim>* dims) {
    // For a variable without dimensions the set stays 0 and the single element is 1, so the
    // callers' loops run once and add no set to the choice.
    Dim observations;
    if (dims->empty()) {
        observations.elements = {1};
        return observations;
    }
    observations = dims->back();
    dims->pop_back();
    return observations;
}

// For each variable in turn, one table per combination of all dimensions but the last; the last
// supplies the observations.
void Descriptives(const TableLayout& layout, Results& results) {
    Runtime& rt = Rt();
    for (const TableEntry& e : layout.entries) {
        const std::uint32_t v = e.variable;
        std::vector<Dim> dims = DimsOf(v);
        // The full list is kept because TakeObservations removes the last dimension, while ValueAt
        // needs every dimension to compute the offset.
        const std::vector<Dim> all = dims;
        const Dim observations = TakeObservations(&dims);
        const int d = DecimalsOf(v);
        ForEachCombination(dims, [&](const Choice& outer, const std::vector<std::int32_t>& bare) {
            std::vector<double> values;
            std::vector<std::int32_t> at = bare;
            // Makes room for the observation's element, overwritten on each turn below. With it,
            // `at` has a place for every dimension in `all`.
            at.push_back(1);
            for (const std::int32_t element : observations.elements) {
                Choice c = outer;
                // An observation dimension with a set is found through the choice, a bare one
                // through at.back(); filling both serves either case.
                if (observations.set != 0) {
                    c.sets.push_back(observations.set);
                    c.elements.push_back(element);
                }
                at.back() = element;
                double x = 0.0;
                if (ValueAt(v, all, c, &at, &x)) values.push_back(x);
                // Leaves only this combination; ForEachCombination sees the same error word and
                // ends the walk.
                if (rt.error != 0) return;
            }
            // The total counts every element, the values only those read. Of 10 elements with 3
            // missing this gives N 10, missing 3 and n 7.
            const Descriptive s =
                DescribeValues(values, static_cast<std::int64_t>(observations.elements.size()));
            Heading(NameOf(v), kCaptionDescriptive, outer);
            const double n = static_cast<double>(s.present);
            const double head[] = {static_cast<double>(s.total), static_cast<double>(s.total) - n,
                                   n};
            for (int i = 0; i < 3; ++i) {
                Line(kMessageFirstStatistic + i, "", {head[i]}, 0);
                results.Put(head[i]);
            }
            // With no values there is no mean to show, and only the three counts have been printed
            // and stored.
            if (s.present < 1) return;
            Line(kMessageFirstStatistic + 3, "", {s.mean}, d);
            results.Put(s.mean);
            // A single value has a mean but no spread, so the table ends after four numbers.
            if (s.present < 2) return;
            // The order of this list is tied to messages 32 to 39 and to the order of the stored
            // results; moving an entry changes the label it is printed under. Measures of shape
            // and deviation get one or two decimals more than the data.
            const struct {
                double value;
                int decimals;
            } rest[] = {{s.variance, d},     {s.sample_sd, d + 1}, {s.sigma, d + 1},
                        {s.skewness, d + 2}, {s.kurtosis, d + 2},  {s.maximum - s.minimum, d},
                        {s.minimum, d},      {s.maximum, d}};
            for (int i = 0; i < 8; ++i) {
                Line(kMessageFirstStatistic + 4 + i, "", {rest[i].value}, rest[i].decimals);
                results.Put(rest[i].value);
            }
        });
        if (rt.error != 0) return;
    }
}

// Kinds 1 and 2: the columns of every variable over the first one's last
// set, for each combination of its other sets; observations with a value
// missing are left out.
template <typename F>
void ForEachTableOfColumns(const TableLayout& layout, F f) {
    Runtime& rt = Rt();
    const std::uint32_t first = layout.entries.front().variable;
    // The first variable alone decides which tables there are and what an observation is; the
    // others are read at the elements chosen for it.
    std::vector<Dim> dims = DimsOf(first);
    const Dim observations = TakeObservations(&dims);
    std::vector<std::vector<Dim>> dims_of;
    for (const TableEntry& e : layout.entries)
        dims_of.push_back(DimsOf(e.variable));
    ForEachCombination(dims, [&](const Choice& outer, const std::vector<std::int32_t>& bare) {
        std::vector<std::vector<double>> columns(layout.entries.size());
        for (const std::int32_t element : observations.elements) {
            Choice c = outer;
            if (observations.set != 0) {
                c.sets.push_back(observations.set);
                c.elements.push_back(element);
            }
            // A row is collected apart and appended only when complete. The columns therefore keep
            // equal lengths and matching positions, which Regress and Correlations rely on.
            std::vector<double> row(layout.entries.size());
            bool present = true;
            for (std::size_t k = 0; k < layout.entries.size() && present; ++k) {
                // Bare dimensions follow the first variable's places.
                std::vector<std::int32_t> at = bare;
                at.push_back(element);
                // Surplus dimensions of a variable with more than the first one has are set to
                // element 1. The size must match dims_of[k], since ValueAt indexes this list by
                // dimension.
                at.resize(dims_of[k].size(), 1);
                present = ValueAt(layout.entries[k].variable, dims_of[k], c, &at, &row[k]);
            }
            if (rt.error != 0) return;
            // One missing value drops the observation for all variables, not just for the one that
            // lacks it.
            if (!present) continue;
            for (std::size_t k = 0; k < row.size(); ++k)
                columns[k].push_back(row[k]);
        }
        f(outer, columns);
    });
}

void Regressions(const TableLayout& layout, Results& results) {
    Runtime& rt = Rt();
    // The dependent variable's decimals set the precision of every coefficient line.
    const int d = DecimalsOf(layout.entries.front().variable);
    ForEachTableOfColumns(
        layout, [&](const Choice& outer, std::vector<std::vector<double>>& columns) {
            // Views into `columns`, not copies; they are used only within this call. Column 0 is
            // the dependent variable and is left out.
            std::vector<std::span<const double>> x;
            for (std::size_t k = 1; k < columns.size(); ++k)
                x.emplace_back(columns[k]);
            const Regression r = Regress(columns[0], x);
            Heading(NameOf(layout.entries.front().variable), kCaptionRegression, outer);
            // A singular table prints its message and stores nothing. No error is set, so the walk
            // goes on to the next combination.
            if (r.singular) {
                rt.out.alignment = -1;
                OutAppendLangText(kMessageSingular, 0);
                OutEmitLine();
                return;
            }
            rt.out.alignment = -1;
            OutAppendLangText(kMessageCoefficients, 0);
            OutEmitLine();
            for (std::size_t j = 0; j < r.coefficients.size(); ++j) {
                // Coefficient 0 is the constant, labelled \"1\". Since entry 0 is the dependent
                // variable, coefficient j belongs to entry j without any shift.
                const std::string label = j == 0 ? "1" : NameOf(layout.entries[j].variable);
                Line(0, label, {r.coefficients[j], r.errors[j], r.t[j]}, d + 2);
            }
            rt.out.alignment = -1;
            OutAppendLangText(kMessageTotals, 0);
            OutEmitLine();
            Line(0, "R2", {r.r_squared}, 4);
            Line(0, "s", {r.s}, d + 2);
            Line(0, "n", {static_cast<double>(r.n)}, 0);
            // Whole groups are stored one after the other, unlike the printed lines, which mix the
            // three per variable. With one independent variable that is 2 + 2 + 2 values and then
            // 3 more, 9 in all.
            for (const auto* part : {&r.coefficients, &r.errors, &r.t})
                for (const double v : *part)
                    results.Put(v);
            results.Put(r.r_squared);
            results.Put(r.s);
            results.Put(static_cast<double>(r.n));
        });
}

void CorrelationTables(const TableLayout& layout, Results& results) {
    Runtime& rt = Rt();
    ForEachTableOfColumns(
        layout, [&](const Choice& outer, std::vector<std::vector<double>>& columns) {
            std::vector<std::span<const double>> c(columns.begin(), columns.end());
            const std::vector<double> r = Correlations(c);
            const std::size_t v = columns.size();
            Heading(NameOf(layout.entries.front().variable), 0, outer);
            // The columns that fit beside the row label: a page width of 80 gives (80 - 7) / 8 =
            // 9. At least one is taken, as a step of 0 would keep the loop below from ending.
            const std::size_t per_block = static_cast<std::size_t>(
                std::max(1, (rt.out.page_width - kCorrelationLabel) / kCorrelationWidth));
            rt.out.alignment = -1;
            for (std::size_t from = 0; from < v; from += per_block) {
                const std::size_t to = std::min(v, from + per_block);
                Text(std::string(kCorrelationLabel, ' '));
                for (std::size_t j = from; j < to; ++j)
                    Text(NameOf(layout.entries[j].variable), kCorrelationWidth);
                OutEmitLine();
                // Each block repeats all rows, with their labels, for its own range of columns.
                for (std::size_t i = 0; i < v; ++i) {
                    Text(NameOf(layout.entries[i].variable), -kCorrelationLabel);
                    for (std::size_t j = from; j < to; ++j)
                        Number(r[i * v + j], 3, kCorrelationWidth);
                    OutEmitLine();
                }
                OutEmitLine();
            }
            // The whole square is stored, both halves and the diagonal: 3 variables give 9 values.
            for (const double x : r)
                results.Put(x);
        });
}

// Kinds 3 and 4: the matrix variable (first entry) and, for 3, the right-
// hand side (second entry).
void MatrixJob(const TableLayout& layout, bool solve) {
    Runtime& rt = Rt();
    const std::uint32_t a = layout.entries.front().variable;
    const std::vector<Dim> ad = DimsOf(a);
    // Dimensions beyond the second take no part: the offsets below stay at their first element.
    if (ad.size() < 2) return RtSetError(kErrMatrixDimensions);
    const auto n = static_cast<std::int64_t>(ad[0].elements.size());
    // Sizes are compared by number of members, so two different sets of equal length make a square
    // matrix.
    if (static_cast<std::int64_t>(ad[1].elements.size()) != n || n == 0)
        return RtSetError(kErrMatrixNotSquare);
    std::uint32_t b = 0;
    std::vector<Dim> bd;
    std::int64_t m = 0;
    if (solve) {
        if (layout.entries.size() < 2) return RtSetError(kErrStatsNoVariables);
        b = layout.entries[1].variable;
        bd = DimsOf(b);
        if (bd.empty() || static_cast<std::int64_t>(bd[0].elements.size()) != n)
            return RtSetError(kErrMatrixNotSquare);
        // A right-hand side with one dimension is a single column; with two, each member of the
        // second is a system of its own.
        m = bd.size() > 1 ? static_cast<std::int64_t>(bd[1].elements.size()) : 1;
    }
    // Elements by position: row i and column j are the i-th and j-th
    // members of the two sets.
    const auto offset = [](const std::vector<Dim>& d, std::int64_t i, std::int64_t j) {
        // Position and element number differ when a set lists only some elements: for members 2
        // and 4 with stride 1, rows 0 and 1 lie at offsets 1 and 3.
        std::int64_t o = (d[0].elements[static_cast<std::size_t>(i)] - 1) * d[0].stride;
        if (d.size() > 1) o += (d[1].elements[static_cast<std::size_t>(j)] - 1) * d[1].stride;
        return o;
    };
    // Reads a variable into a dense matrix, row by row, as GaussJordan expects, whatever the order
    // of the variable's own storage. A text variable is an error here, not a missing value.
    const auto read = [&](std::uint32_t v, const std::vector<Dim>& d, std::int64_t rows,
                          std::int64_t cols, std::vector<double>* out) {
        const std::int32_t type = VarTypeCode(v);
        out->assign(static_cast<std::size_t>(rows * cols), 0.0);
        for (std::int64_t i = 0; i < rows && rt.error == 0; ++i)
            for (std::int64_t j = 0; j < cols && rt.error == 0; ++j) {
                if (type > 0 || VarReadElement(v, offset(d, i, j) * ValueWords(type), type) < 0) {
                    if (type > 0) RtSetError(kErrNotText);
                    return;
                }
                const std::int32_t raw = rt.accum_area[0];
                (*out)[static_cast<std::size_t>(i * cols + j)] = type == 0
                                                                     ? std::bit_cast<float>(raw)
                                                                 : type == -3 ? raw / 100.0
                                                                              : raw;
            }
    };
    // The counterpart of `read`: values are converted back to the variable's type. For type -3,
    // kept in hundredths, 1.237 is stored as 124.
    const auto write = [&](std::uint32_t v, const std::vector<Dim>& d, std::int64_t rows,
                           std::int64_t cols, const std::vector<double>& in) {
        const std::int32_t type = VarTypeCode(v);
        for (std::int64_t i = 0; i < rows; ++i)
            for (std::int64_t j = 0; j < cols; ++j) {
                const double x = in[static_cast<std::size_t>(i * cols + j)];
                rt.accum_area[0] = type == 0    ? std::bit_cast<std::int32_t>(static_cast<float>(x))
                                   : type == -3 ? static_cast<std::int32_t>(std::lround(x * 100.0))
                                                : static_cast<std::int32_t>(std::lround(x));
                VarWriteValues(VarStorage(v), VarDataAddress(v), offset(d, i, j) * ValueWords(type),
                               type);
                // An element that cannot be written is left as it was.
                if (rt.error != 0) rt.error = 0;
            }
    };
    // All work is done on copies. The variables are written only after the elimination succeeds,
    // so a singular matrix leaves them unchanged.
    std::vector<double> am, bm;
    read(a, ad, n, n, &am);
    // When inverting, `bm` stays empty and m is 0, and GaussJordan's loops over b do nothing.
    if (solve) read(b, bd, n, m, &bm);
    if (rt.error != 0) return;
    if (!GaussJordan(am, static_cast<int>(n), bm, static_cast<int>(m)))
        return RtSetError(kErrMatrixSingular);
    // Solving overwrites the right-hand side with the solution and leaves the matrix variable
    // alone; inverting overwrites the matrix.
    if (solve)
        write(b, bd, n, m, bm);
    else
        write(a, ad, n, n, am);
}

// Inverts the symmetric matrix `a` (n x n) in place through its scaled
// form, pivots on the diagonal; false when a scaled pivot is (nearly) 0.
bool InvertScaledMatrix(std::vector<double>& a, std::size_t n) {
    // Dividing element (i, j) by scale[i] x scale[j] brings the diagonal to 1. The pivot limit
    // then means the same for columns of any magnitude.
    std::vector<double> scale(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A zero diagonal belongs to a column of zeros. Written as a negated comparison, the test
        // also rejects a value that is not a number.
        if (!(a[i * n + i] > 0.0)) return false;
        scale[i] = std::sqrt(a[i * n + i]);
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            a[i * n + j] /= scale[i] * scale[j];
    for (std::size_t k = 0; k < n; ++k) {
        const double pivot = a[k * n + k];
        if (std::fabs(pivot) < kScaledPivotLimit) return false;
        // Setting the pivot to 1 before the division leaves 1 / pivot in its place, which is the
        // inverse's element. No second matrix is needed.
        a[k * n + k] = 1.0;
        for (std::size_t j = 0; j < n; ++j)
            a[k * n + j] /= pivot;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == k) continue;
            // The factor is saved before its cell is cleared; the cell then collects the inverse's
            // element in the loop below.
            const double f = a[i * n + k];
            a[i * n + k] = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                a[i * n + j] -= f * a[k * n + j];
        }
    }
    // Undoing the scale takes the same division again, not a multiplication, because the matrix is
    // now the inverse. For n = 1 and a = 4: scale 2, scaled 1, inverse 1, then 1 / (2 x 2) = 0.25.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            a[i * n + j] /= scale[i] * scale[j];
    return true;
}

}  // namespace
}  // namespace statistics

// Works in two passes, first the mean and the extremes, then the moments about that mean. For 1,
// 2, 3, 4 the mean is 2.5, the sum of squares 5 and the variance 5 / 4 = 1.25.
Descriptive DescribeValues(std::span<const double> values, std::int64_t total) {
    Descriptive s;
    s.total = total;
    s.present = static_cast<std::int64_t>(values.size());
    // Without values only the counts are set; the rest keeps its zeros, and the divisions by n are
    // never reached.
    if (values.empty()) return s;
    const double n = static_cast<double>(values.size());
    double sum = 0.0;
    s.minimum = s.maximum = values[0];
    for (const double x : values) {
        sum += x;
        s.minimum = std::min(s.minimum, x);
        s.maximum = std::max(s.maximum, x);
    }
    s.mean = sum / n;
    // The central moments, in a second pass: S2/n - m^2 from raw sums loses
    // every digit of a variance that is small beside the mean.
    double m2 = 0.0, m3 = 0.0, m4 = 0.0;
    for (const double x : values) {
        const double d = x - s.mean, d2 = d * d;
        m2 += d2;
        m3 += d2 * d;
        m4 += d2 * d2;
    }
    s.variance = m2 / n;
    s.sigma = std::sqrt(s.variance);
    // Divides by n - 1, so one value alone leaves it at 0. For 1, 2, 3, 4 it is sqrt(5 / 3), about
    // 1.291, against a sigma of about 1.118.
    if (values.size() > 1) s.sample_sd = std::sqrt(m2 / (n - 1.0));
    // Equal values have no shape; skipping the block avoids a division by 0. For 1, 2, 3, 4 the
    // fourth powers sum to 10.25, giving 10.25 / (4 x 1.5625) - 3 = -1.36.
    if (s.sigma > 0.0) {
        const double v2 = s.variance * s.variance;
        s.skewness = m3 / (n * s.variance * s.sigma);
        s.kurtosis = m4 / (n * v2) - 3.0;
    }
    return s;
}

// Solves the normal equations: the inverse of the cross products times the products with y. The
// inverse is kept, as its diagonal also gives the standard errors.
Regression Regress(std::span<const double> y, const std::vector<std::span<const double>>& x) {
    Regression r;
    // One more than the columns of x, for the constant in place 0; column k of the matrix is
    // therefore x[k - 1].
    const std::size_t p = x.size() + 1;
    const std::size_t n = y.size();
    r.n = static_cast<std::int64_t>(n);
    // The cross products of (1, x1, .., xk) and with y.
    std::vector<double> xtx(p * p, 0.0), xty(p, 0.0), row(p);
    for (std::size_t o = 0; o < n; ++o) {
        row[0] = 1.0;
        for (std::size_t k = 1; k < p; ++k)
            row[k] = x[k - 1][o];
        // Only the lower triangle is summed, since the matrix is symmetric; it is mirrored
        // afterwards because the inversion reads the full square.
        for (std::size_t i = 0; i < p; ++i) {
            xty[i] += row[i] * y[o];
            for (std::size_t j = 0; j <= i; ++j)
                xtx[i * p + j] += row[i] * row[j];
        }
    }
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < i; ++j)
            xtx[j * p + i] = xtx[i * p + j];
    // Fewer observations than coefficients cannot determine them, so the inversion is not even
    // tried. On this return the vectors stay empty and only n and the flag are set.
    if (n < p || !statistics::InvertScaledMatrix(xtx, p)) {
        r.singular = true;
        return r;
    }
    r.coefficients.assign(p, 0.0);
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
            r.coefficients[i] += xtx[i * p + j] * xty[j];
    double mean = 0.0;
    for (const double v : y)
        mean += v;
    mean /= static_cast<double>(n);
    // The residuals are taken from the fitted values in a further pass over the data, not derived
    // from the cross products, where large sums would cancel.
    double rss = 0.0, tss = 0.0;
    for (std::size_t o = 0; o < n; ++o) {
        double fit = r.coefficients[0];
        for (std::size_t k = 1; k < p; ++k)
            fit += r.coefficients[k] * x[k - 1][o];
        rss += (y[o] - fit) * (y[o] - fit);
        tss += (y[o] - mean) * (y[o] - mean);
    }
    // With n equal to p the fit uses up every observation and no degrees of freedom are left; s is
    // then 0, and so are the errors and t values below.
    r.s = n > p ? std::sqrt(rss / static_cast<double>(n - p)) : 0.0;
    // A constant y has no variation to explain, and the quotient would divide by 0.
    r.r_squared = tss > 0.0 ? 1.0 - rss / tss : 0.0;
    for (std::size_t j = 0; j < p; ++j) {
        // Rounding could push a diagonal element slightly below 0, and its root would not be a
        // number.
        const double e = r.s * std::sqrt(std::max(xtx[j * p + j], 0.0));
        r.errors.push_back(e);
        r.t.push_back(e > 0.0 ? r.coefficients[j] / e : 0.0);
    }
    return r;
}

// Centres each column on its mean, sums the products of the deviations and divides by the root of
// the two sums of squares.
std::vector<double> Correlations(const std::vector<std::span<const double>>& columns) {
    const std::size_t v = columns.size();
    std::vector<double> r(v * v, 0.0);
    if (v == 0) return r;
    const std::size_t n = columns[0].size();
    std::vector<double> mean(v, 0.0);
    for (std::size_t k = 0; k < v; ++k) {
        for (std::size_t o = 0; o < n; ++o)
            mean[k] += columns[k][o];
        if (n > 0) mean[k] /= static_cast<double>(n);
    }
    std::vector<double> s(v * v, 0.0);
    for (std::size_t o = 0; o < n; ++o)
        for (std::size_t i = 0; i < v; ++i)
            for (std::size_t j = 0; j <= i; ++j)
                s[i * v + j] += (columns[i][o] - mean[i]) * (columns[j][o] - mean[j]);
    // The lower triangle fills both halves. On the diagonal a column with variation gives 1, while
    // a constant one gives 0 even with itself.
    for (std::size_t i = 0; i < v; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            const double d = s[i * v + i] * s[j * v + j];
            r[i * v + j] = r[j * v + i] = d > 0.0 ? s[i * v + j] / std::sqrt(d) : 0.0;
        }
    return r;
}

// Each step brings the largest remaining element of column k to the diagonal, divides its row by
// it and clears the column in all other rows, above as well as below. No back substitution is
// needed afterwards.
bool GaussJordan(std::vector<double>& a, int n, std::vector<double>& b, int m) {
    const auto un = static_cast<std::size_t>(n), um = static_cast<std::size_t>(m);
    double largest = 0.0;
    for (const double x : a)
        largest = std::max(largest, std::fabs(x));
    // A matrix of zeros, or an empty one, has no pivot to start with.
    if (!(largest > 0.0)) return false;
    std::vector<std::size_t> swapped(un);  // the row each pivot row came from
    for (std::size_t k = 0; k < un; ++k) {
        // Rows above k already hold finished pivots, so the search starts at k itself.
        std::size_t best = k;
        for (std::size_t i = k + 1; i < un; ++i)
            if (std::fabs(a[i * un + k]) > std::fabs(a[best * un + k])) best = i;
        // The limit goes by the largest element of the matrix as given: with 1e6 it is 1e-7. A
        // false return from here leaves a and b partly worked through.
        if (std::fabs(a[best * un + k]) <= statistics::kRelativePivotLimit * largest) return false;
        // Kept to put the inverse in order at the end. For rows (0, 2) and (4, 0) step 0 swaps
        // them and the elimination leaves 0.25 and 0.5 on the diagonal; swapping the columns back
        // gives (0, 0.25) and (0.5, 0).
        swapped[k] = best;
        if (best != k) {
            for (std::size_t j = 0; j < un; ++j)
                std::swap(a[k * un + j], a[best * un + j]);
            // b takes part in the same row swaps and row operations, so its rows come out in the
            // order of the unknowns and need no undoing.
            for (std::size_t j = 0; j < um; ++j)
                std::swap(b[k * um + j], b[best * um + j]);
        }
        // In place: the pivot column becomes the inverse's column.
        const double pivot = a[k * un + k];
        a[k * un + k] = 1.0;
        for (std::size_t j = 0; j < un; ++j)
            a[k * un + j] /= pivot;
        for (std::size_t j = 0; j < um; ++j)
            b[k * um + j] /= pivot;
        for (std::size_t i = 0; i < un; ++i) {
            if (i == k) continue;
            // Saved first, because the next assignment clears the cell where the inverse's element
            // is built up.
            const double f = a[i * un + k];
            if (f == 0.0) continue;
            a[i * un + k] = 0.0;
            for (std::size_t j = 0; j < un; ++j)
                a[i * un + j] -= f * a[k * un + j];
            for (std::size_t j = 0; j < um; ++j)
                b[i * um + j] -= f * b[k * um + j];
        }
    }
    // Row swaps of the matrix are column swaps of its inverse, undone last
    // first.
    for (std::size_t k = un; k-- > 0;)
        if (swapped[k] != k)
            for (std::size_t i = 0; i < un; ++i)
                std::swap(a[i * un + k], a[i * un + swapped[k]]);
    return true;
}

// Decodes the statement and runs its kind. With kind 0 and two sets, the words after the code word
// are 0, 2, the two sets, and then the variable count at word 5, where the table layout starts.
void JobStatistics(int) {
    Runtime& rt = Rt();
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    const std::int32_t kind = CodeWord(at + 1);
    const std::int32_t set_count = CodeWord(at + 2);
    // The count is checked before it is used: it sets how many words are read as sets and where
    // the variable list begins.
    if (rt.error != 0 || set_count < 0 || set_count > kMaxOdometerDims)
        return RtSetError(kErrBadAddress);
    std::vector<std::uint32_t> sets;
    for (std::int32_t i = 0; i < set_count; ++i)
        sets.push_back(
            static_cast<std::uint32_t>(CodeWord(at + 3 + static_cast<std::uint32_t>(i))));
    TableLayout layout;
    const std::uint32_t options_at = BuildTableLayout(
        3, at + 3 + static_cast<std::uint32_t>(set_count), 0, 1, false, sets, &layout);
    // A 0 address ends the statement at once, here and after the option scan, before the statement
    // pointer is moved.
    if (options_at == 0) return;
    OptionSlots slots{};
    const std::uint32_t end = ScanStatementOptions(options_at, &slots);
    if (end == 0) return;
    // Moved before the kinds run, so the pointer stands at the statement's end even when a kind
    // returns early with an error.
    rt.statement_pointer = static_cast<std::int32_t>(end) - 1;
    if (layout.entries.empty()) return RtSetError(kErrStatsNoVariables);
    // One object for the whole statement, so that the results of later tables and variables follow
    // the earlier ones. Kinds 3 and 4 do not use it.
    statistics::Results results(slots[kStatsResultSlot]);
    switch (kind) {
        case 0:
            return statistics::Descriptives(layout, results);
        case 1:
            return statistics::Regressions(layout, results);
        case 2:
            return statistics::CorrelationTables(layout, results);
        case 3:
        case 4:
            return statistics::MatrixJob(layout, kind == 3);
        default:
            return RtSetError(kErrBadAddress);
    }
}
