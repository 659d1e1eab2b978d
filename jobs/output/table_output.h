// Printed tables: the page heading, the options of a table statement, the
// variables a table shows, and the display transformations of its cells.
//
// Errors (error word):
//
//   ERROR  MEANING
//   514    BuildTableLayout: a variable without data whose alias chain
//          leads to none
//   523    BuildTableLayout: the time set is wanted and no dimension set of
//          the first variable has one
//   529    a word outside the code buffer
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kErrLayoutNoData = 514;
inline constexpr int kErrLayoutNoTimeSet = 523;

// The heading block before a table. Page control first: when fewer than
// `lines_needed` lines are left on a page of `page_lines` (0: no pages), a
// new page begins (a page heading, or a forced line break while
// `page_control` is negative). Then, each centred on a line of its own when
// given: the title; the transformation's caption (message kind + 98) and
// ", " and the units; the label of the grouping set's current element; the
// caption; the time range ("from", message 106, "to") or, when it differs
// from 1 by 1e-5 or more, the scale factor. A trailing value list (a code
// index, 0 none) is written as a line of its own; then one line of the
// labels of the current elements of the page's sets, ", " between them, and
// two line ends.
struct TableHeading {
    std::string title;
    int transform = 0;  // 0: none
    std::string units;
    std::uint32_t group_set = 0;
    std::string caption;
    bool has_range = false;
    double from = 0.0, to = 0.0;
    double scale = 1.0;
    std::uint32_t trailing_list = 0;
    std::vector<std::uint32_t> page_sets;
    int page_lines = 0;
    int lines_needed = 0;
    int page_control = 0;
};
void WriteTableHeading(const TableHeading& h);

// ---- Statement options ----

// Option words: kind x 4096 + variant x 64 + slot. Slots 0 to 19 are kept.
inline constexpr int kOptionSlots = 20;
using OptionSlots = std::array<std::int32_t, kOptionSlots>;

// Reads the option words from code index `at` up to a 0 word and records
// each in its slot by its variant: 0 the option's code index, 1 that index
// + 1, 3 the word after it, 4 nothing, any other the negated index. Each
// option's operands are passed over by its kind: 0 a value list, 1 a block
// whose second word counts the words after the third, 7 words up to a 0
// word, 8 a count and that many operands, 3 (variant) the word after it,
// any other none. Gives the code index after the 0 word, 0 on an error.
std::uint32_t ScanStatementOptions(std::uint32_t at, OptionSlots* slots);

// ---- Modifiers of a table statement (codes 2 and 14) ----

// Modifier words up to a 0 word; a word's low six bits are its kind:
//
//   KIND  WORDS                       MODIFIER
//   0     [m][t][n]                   a display transformation: t 1 CHANGE,
//                                     2 GROWTH(n), 3 MOVING(n), 4 PERCENT(n);
//                                     m is not 0 (the compiler writes 64)
//   9     [9][count][symbols]         ORDER(s, ...)
//   10    [10][count][symbols]        TOTAL(s, ...) (passed over)
//   11    [11][alignment][value list] TITLE(list)
//   12    [12][count][symbols]        DISPLAY(s, ...)
//   other [m]                         nothing
//
// A set among the symbols may be negated (as the operand lists write it).
inline constexpr int kModifierTransform = 0;
inline constexpr int kModifierOrder = 9;
inline constexpr int kModifierTotal = 10;
inline constexpr int kModifierTitle = 11;
inline constexpr int kModifierDisplay = 12;
inline constexpr int kMaxModifierSymbols = 64;

struct TableModifiers {
    int transform = 1;  // the DisplayTransform kind: t + 1 (1 none)
    int argument = 0;   // GROWTH's periods, MOVING's count, PERCENT's base element
    std::vector<std::uint32_t> order, display;
    std::uint32_t title = 0;  // the code index of TITLE's value list, 0 none
    std::uint32_t end = 0;    // the code index of the closing 0 word
};

// Reads the modifiers from code index `at`. False, with error 529, when a
// word lies outside the code buffer, a count is negative or over
// kMaxModifierSymbols, or a transformation is none of 1-4.
bool ReadTableModifiers(std::uint32_t at, TableModifiers* m);

// ---- The variables of a table ----

struct TableEntry {
    std::uint32_t variable = 0;  // the record holding the data
    std::int32_t column = 0;     // the time column it shows (from 1), 0 all
};
struct TableLayout {
    std::vector<TableEntry> entries;
    std::uint32_t time_set = 0;
    std::vector<std::uint32_t> sets;  // the page's sets, first seen first
};
inline constexpr int kMaxTimeColumns = 6;

// Reads a count n and n variable words from code index `at`: each is a
// variable (a record without data follows its alias chain), or minus a
// record whose words 1 and 2 give the variable. A variable over
// `time_set` (0: none) is shown once per time column, `time_columns` of
// them, at most kMaxTimeColumns. For kinds below 3 with one entry, or with
// `explicit_time` set, the time set is taken from the first dimension set
// of the first variable that has one (its set word 4). Without `sets` given
// the sets of every variable, first seen first and the time set left out,
// with the first set that has labels moved to the front. Gives the code
// index after the variables, 0 on an error.
std::uint32_t BuildTableLayout(int kind, std::uint32_t at, std::uint32_t time_set, int time_columns,
                               bool explicit_time, std::span<const std::uint32_t> sets,
                               TableLayout* layout);

// ---- Display transformations ----

struct DisplayTransform {
    int kind = 1;                    // 1 to 8
    int count = 1;                   // kind 4: the periods averaged; kind 5: the base element
    double periods = 1.0;            // kinds 2, 3: periods in one time unit...
    double span = 1.0;               // ...over this time between two periods
    double factors[2] = {1.0, 1.0};  // kinds 1 and 6
    double epsilon = 1e-9;           // a previous or base value below it gives 0
};

// Transformed values are shown with this many decimals.
inline constexpr int kTransformedDecimals = 2;

// The value shown for element `position` (from 0) of `series` (the cell's
// values along the transformation's dimension):
//   1, 6   the value x the two factors
//   7, 8   the value
//   2      (value - previous) / |previous| x (periods / |span|) x 100
//   3      ((value / previous) ^ (periods / |span|) - 1) x 100; a ratio
//          not above 0 gives 0
//   4      the mean of the last `count` values (of those there are, before
//          `count` periods have passed)
//   5      value / base x 100, the base being element `count`
// A previous or base value whose magnitude is below epsilon gives 0, and so
// does the first element for kinds 2 and 3.
double DisplayTransformValue(const DisplayTransform& t, std::span<const double> series,
                             int position);

// The linear index, in elements, of the odometer's current element of
// `variable` with dimension `dimension` (from 0) left out.
std::int64_t TransformIndexOffset(std::uint32_t variable, int dimension);

// The cell of `variable` at the odometer's current element under the
// transformation along its dimension `dimension`, into the accumulator's
// double. A missing-value code among the values is taken as the value and
// its error cleared.
void ComputeDisplayTransform(const DisplayTransform& t, std::uint32_t variable, int dimension);

// Element `element` (counted in elements) of the data record `v` as a
// double; a missing-value code is taken as the value, its error cleared.
double ElementReal(std::uint32_t v, std::int64_t element);

// The dimension of `v` a table's transformation runs along, among `shown`
// (dimension indices, the lines' first, the columns' second): the first
// over a set with a TIME relation, else the columns' (the lines' when one
// is shown).
int TransformDimension(std::uint32_t v, std::span<const int> shown);

// The text the value list at code index `list` writes (a table's title);
// the line buffer is left empty and the statement pointer behind the list.
std::string ValueListText(std::uint32_t list);

// The transformation of `m` along the dimension over `set`: kinds 2 and 3
// over a set with a TIME relation take the span between its first two
// times (else 1); GROWTH's periods are at least 1.
DisplayTransform TableTransform(const TableModifiers& m, std::uint32_t set);
