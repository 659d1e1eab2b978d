/*
 * Shows a stored variable as a table, either printed in one go to the output or paged and edited
 * inside the current window. Start reads the statement's words into the shared BrowserState and
 * picks one of the two. The windowed form has no key loop: a handler draws, sets a suspend code
 * and returns, and JobBrowseTable is entered again with that code and the key in the event word.
 * Drawing, moving, printing and storing all work on the element addressed by the cursor `at`, so
 * loops over cells move that cursor. Finish puts the screen and the statement pointer back and
 * clears the state.
 */
#include "jobs/browser/browse_table.h"

#include "jobs/browser/cell_value.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/session/prompt_line.h"
#include "compiler/session/windows.h"
#include "jobs/choosers/item_chooser.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "jobs/output/table_output.h"
#include "jobs/output/value_list.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/hook.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/session/session.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace browse_table {
namespace {

constexpr int kKeyCharacter = ent_key::kChar;
constexpr int kKeyRight = ent_key::kRight;
constexpr int kKeyLeft = ent_key::kLeft;
constexpr int kKeyEnter = ent_key::kEnter;
constexpr int kKeyEnd = ent_key::kEnd;
constexpr int kKeyEscape = ent_key::kEscape;
constexpr int kKeyUp = ent_key::kUp;
constexpr int kKeyDown = ent_key::kDown;
constexpr int kKeyHome = ent_key::kHome;
constexpr int kKeyPageUp = ent_key::kPageUp;
constexpr int kKeyPageDown = ent_key::kPageDown;
constexpr int kKeyBankSwap = 11;
constexpr int kFirstBankKey = ent_key::kFirstF;  // 31-40 one bank, 41-50 the other
constexpr int kBankKeys = 10;
constexpr int kFirstEventKey = ent_key::kFirstEvent;
constexpr int kLastEventKey = ent_key::kLastEvent;

constexpr int kPromptView = 4;
constexpr int kPromptEdit = 7;
constexpr int kMessageNoLabel = 97;

constexpr int kModeWrite = 0;
constexpr int kMinLabelWidth = 5;
constexpr int kMinCellWidth = 8;
constexpr int kColumnGap = 3;  // between the entries of a printed page
constexpr int kHeadRows = 2;   // the title and the column heading

// The state lives with the jobs state and not on the stack, since it must last from one suspension
// to the next.
BrowserState& B() {
    return Js().browser;
}

// With fewer than two dimensions the table has a single column and no column labels, and Rows and
// Columns count 1 for a dimension that is absent.
bool HasColumns(const BrowserState& b) {
    return b.dims >= 2;
}
std::int64_t Rows(const BrowserState& b) {
    return b.dims >= 1 ? b.counts[0] : 1;
}
std::int64_t Columns(const BrowserState& b) {
    return HasColumns(b) ? b.counts[1] : 1;
}
// Both edges belong to the window, hence the 1 added.
int PageColumns(const BrowserState& b) {
    return b.page.right - b.page.left + 1;
}
// Rows of cells a page shows: the window less the title, the heading and,
// while editing, the entry line.
std::int64_t RowsShown(const BrowserState& b) {
    // A window of 25 rows shows 25 - 2 = 23 rows of cells while browsing and 22 while editing.
    const int rows = b.page.bottom - b.page.top + 1 - kHeadRows - (b.edit_mode > 0 ? 1 : 0);
    // At least 1, because PageBy divides by this number.
    return std::max(rows, 1);
}

// What `write` appends to the line buffer, the buffer left empty.
template <typename F>
std::string Captured(F write) {
    // The runtime's one line buffer is borrowed, so text already waiting in it is lost and calls
    // must not be nested. Callers collect their pieces in strings and append to the output only
    // when a line is complete.
    Runtime& rt = Rt();
    rt.line_length = 0;
    write();
    const std::string text(rt.line,
                           static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    rt.line_length = 0;
    rt.line[0] = 0;
    return text;
}

// The label of element `element` (from 0) of dimension entry `set`.
std::string Label(std::int32_t set, std::int64_t element, int width, int style) {
    return Captured([&] {
        // Entries from 10 up are symbols of sets with labels of their own; below 10 the elements
        // are simply numbered from 1.
        if (set >= 10) {
            WriteSetElementLabel(static_cast<std::uint32_t>(set),
                                 static_cast<std::int32_t>(element + 1), width, style);
        } else {
            const std::string n = std::to_string(element + 1);
            OutAppendText(n.c_str(), static_cast<int>(n.size()), width);
        }
    });
}

// The cursor's place in the variable's storage, in words. With strides 1 and 3 the cursor (2, 1)
// is element 2 * 1 + 1 * 3 = 5, and that is multiplied by the words one value takes.
std::int64_t Offset(const BrowserState& b) {
    std::int64_t offset = 0;
    for (int d = 0; d < b.dims; ++d)
        offset += b.at[d] * b.strides[d];
    return offset * ValueWords(b.type);
}

// The cursor's element under the table's transformation, into the
// accumulator.
void TransformedCell(const BrowserState& b) {
    const int d = b.along;
    // Back from words to elements, less the cursor's own share along `d`: the start of the series
    // through the cursor. With strides 1 and 3, cursor (2, 1) and `d` 0 this is 5 - 2 = 3, so
    // three rows read elements 3, 4 and 5.
    const std::int64_t base = Offset(b) / ValueWords(b.type) - b.at[d] * b.strides[d];
    std::vector<double> series(static_cast<std::size_t>(b.counts[d]), 0.0);
    // The whole series is read again for each cell shown. An error ends the reading and leaves the
    // remaining entries at 0.
    for (std::int64_t i = 0; i < b.counts[d] && Rt().error == 0; ++i)
        series[static_cast<std::size_t>(i)] = ElementReal(b.variable, base + i * b.strides[d]);
    DisplayTransform t;
    t.kind = b.transform_kind;
    t.count = b.transform_count;
    t.periods = b.transform_periods;
    t.span = b.transform_span;
    SetAccumReal(DisplayTransformValue(t, series, static_cast<int>(b.at[d])));
}

// The cursor's element formatted in the cell width.
std::string Cell(const BrowserState& b) {
    return Captured([&] {
        // Kind 1 shows the element as stored, in its own type; the other kinds yield a real number
        // and are formatted as a double whatever the variable's type.
        if (b.transform_kind != 1) {
            TransformedCell(b);
            if (Rt().error == 0) OutFormatTyped(kTypeDouble, b.cell_width, kTransformedDecimals);
        } else if (VarReadElement(b.variable, Offset(b), b.type) >= 0)
            OutFormatTyped(b.type, b.type > 0 ? -b.cell_width : b.cell_width, b.decimals);
        // Only errors 1 to 4 are dropped here. Higher ones stay set, and the printing loops stop
        // on them.
        if (Rt().error > 0 && Rt().error < 5) Rt().error = 0;  // a missing value shows as it is
    });
}

// Also cuts text longer than `width`, which keeps the columns aligned; a negative width gives an
// empty string.
std::string Padded(std::string text, int width) {
    text.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    return text;
}

std::string NameOf(std::uint32_t symbol) {
    // Zeroed and one byte longer than the longest name, so the text is terminated at full length
    // too.
    char name[kPackedNameTextMax + 1] = {};
    DecodePackedName(name, static_cast<std::uint32_t>(SymName(symbol)));
    return name;
}

// ---- Layout ----

// Widths from the position word, else from the labels and the values;
// then how many columns a page of `page_columns` holds.
void LayOut(BrowserState& b, std::int32_t position, int page_columns) {
    int label = 0, cell = 0;
    if (position != 0) {
        const std::int32_t f = position < 0 ? -position : position;
        // The word holds (label + 1) * 65536 + cell * 256 + (decimals + 1). For 854531 the label
        // is 13 - 1 = 12, the cell 2563 / 256 = 10 and the decimals 3 - 1 = 2. A part left at zero
        // means not given: the widths are then measured below and the decimals stay those of the
        // type.
        label = f > 65536 ? f / 65536 - 1 : 0;
        cell = f % 65536 / 256;
        if (f % 256 >= 1) b.decimals = f % 256 - 1;
    }
    if (label <= 0 && b.dims >= 1) {
        // At most the first 1000 labels are measured, which bounds the time on a long dimension; a
        // longer label further down is cut to the width. The 1 added keeps a blank before the
        // cell.
        for (std::int64_t e = 0; e < std::min<std::int64_t>(b.counts[0], 1000); ++e)
            label = std::max(label, static_cast<int>(Label(b.sets[0], e, 0, 0).size()) + 1);
    }
    if (cell <= 0) {
        // For a positive type the type code itself gives the width, with one blank more.
        cell = b.type > 0 ? b.type + 1 : kMinCellWidth;
        // The only column is headed by a message text, so the cell must be wide enough for that.
        if (!HasColumns(b))
            cell = std::max(
                cell,
                static_cast<int>(Captured([] { OutAppendLangText(kMessageNoLabel, 0); }).size()) +
                    1);
        else
            for (std::int64_t e = 0; e < std::min<std::int64_t>(b.counts[1], 1000); ++e)
                cell = std::max(cell, static_cast<int>(Label(b.sets[1], e, 0, 1).size()) + 1);
    }
    label = std::max(label, kMinLabelWidth);
    // Two columns are the least that leave one each for label and cell.
    page_columns = std::max(page_columns, 2);
    // A cell as wide as the page: one column a page beside a narrow label.
    if (cell >= page_columns) {
        // On a page of 40 a cell of 50 becomes 35 and the label 5, together exactly the page.
        cell = std::max(page_columns - kMinLabelWidth, 1);
        label = std::min(kMinLabelWidth, page_columns - cell);
    } else if (label + cell > page_columns) {
        // The label gives way and not the cell: on a page of 40 with a label of 30 and a cell of
        // 15 the label shrinks to 25.
        label = page_columns - cell;
    }
    b.label_width = std::max(label, 1);
    b.cell_width = std::max(cell, 1);
    // A page of 80 with a label of 12 and cells of 10 holds 68 / 10 = 6 columns. The lower bound
    // of 1 keeps the loops that advance by `per_page` moving.
    b.per_page = std::max((page_columns - b.label_width) / b.cell_width, 1);
}

// ---- Drawing into the page ----

int HighlightOf(const TwnWindow& w) {
    if (w.highlight != 0) return w.highlight;
    // Without a highlight of its own the window's attribute is used with its two halves swapped,
    // so 0x17 becomes 0x71.
    return (w.attribute & 15) << 4 | (w.attribute >> 4 & 15);
}

// `row` counts from the top of the page. The text is padded to the full width so that it
// overwrites whatever the row showed before.
void PutRow(const BrowserState& b, int row, const std::string& text) {
    const int width = PageColumns(b);
    const std::string line = Padded(text, width);
    TwnPutText(line.data(), width, b.page.attribute, b.page.left, b.page.top + row);
}

std::string TitleLine(const BrowserState& b, std::uint32_t symbol) {
    std::string title = b.title.empty() ? NameOf(symbol) : b.title;
    // The labels of the current plane follow the title, so the line has to be built anew after
    // StepPlane.
    for (int d = 2; d < b.dims; ++d)
        title += "  " + Label(b.sets[d], b.at[d], 0, 0);
    return title;
}

// The last page of columns may be short: with 10 columns, `left` 8 and 4 a page this gives 2.
std::int64_t ColumnsShown(const BrowserState& b) {
    return std::clamp<std::int64_t>(Columns(b) - b.left, 1, b.per_page);
}

void Draw(BrowserState& b) {
    BrowserState& state = b;
    // Cell reads the element at the cursor, so the loops below move the cursor itself; its row and
    // column are kept here and put back before the field is drawn.
    const std::int64_t row = state.at[0], column = HasColumns(b) ? state.at[1] : 0;
    PutRow(b, 0, TitleLine(b, static_cast<std::uint32_t>(StmtWord(b.statement + 2))));
    std::string heading(static_cast<std::size_t>(b.label_width), ' ');
    for (std::int64_t c = 0; c < ColumnsShown(b); ++c)
        heading += HasColumns(b)
                       ? Label(b.sets[1], b.left + c, b.cell_width, 1)
                       : Captured([&] { OutAppendLangText(kMessageNoLabel, b.cell_width); });
    PutRow(b, 1, heading);
    // Rows past the end are written as blanks, which clears what a fuller page left there.
    for (std::int64_t r = 0; r < RowsShown(b); ++r) {
        std::string text;
        if (b.dims >= 1 && b.top + r < Rows(b)) {
            state.at[0] = b.top + r;
            text = Label(b.sets[0], state.at[0], -b.label_width, 0);
            text = Padded(text, b.label_width);
            for (std::int64_t c = 0; c < ColumnsShown(b); ++c) {
                if (HasColumns(b)) state.at[1] = b.left + c;
                text += Cell(b);
            }
        } else if (b.dims == 0 && r == 0) {
            text = Padded("", b.label_width) + Cell(b);
        }
        PutRow(b, kHeadRows + static_cast<int>(r), text);
    }
    state.at[0] = row;
    if (HasColumns(b)) state.at[1] = column;
    if (b.edit_mode > 0) {
        PutRow(b, b.page.bottom - b.page.top, "");
        // The cell under the cursor is marked. With a label of 12, cells of 10, `left` 4 and
        // column 6 it starts 12 + 2 * 10 = 32 columns from the page's left edge.
        if (HasColumns(b))
            TwnDrawField(
                b.page.left + b.label_width + static_cast<int>(column - b.left) * b.cell_width,
                b.page.top + kHeadRows + static_cast<int>(row - b.top), b.cell_width,
                HighlightOf(b.page));
    }
}

// ---- Moving ----

// The planes (dimensions 2 and up) one on or back as an odometer, the first
// fastest: 1 stepped, -1 wrapped round (all back at their start or end), 0
// no planes.
int StepPlane(BrowserState& b, int by) {
    if (b.dims <= 2) return 0;
    for (int d = 2; d < b.dims; ++d) {
        const std::int64_t next = b.at[d] + by;
        if (next >= 0 && next < b.counts[d]) {
            b.at[d] = next;
            return 1;
        }
        // This plane dimension starts over and the next one takes the carry: with counts 2 and 3,
        // a step on from (1, 0) gives (0, 1), and from (1, 2) it gives (0, 0) and -1.
        b.at[d] = by > 0 ? 0 : b.counts[d] - 1;
    }
    return -1;
}

// Scrolls just far enough to bring the cursor row into view: with 20 rows shown from 0, row 20
// moves the top to 1.
void ShowRow(BrowserState& b) {
    const std::int64_t shown = RowsShown(b);
    if (b.at[0] < b.top) b.top = b.at[0];
    if (b.at[0] >= b.top + shown) b.top = b.at[0] - shown + 1;
}
void ShowColumn(BrowserState& b) {
    if (!HasColumns(b)) return;
    if (b.at[1] < b.left) b.left = b.at[1];
    if (b.at[1] >= b.left + b.per_page) b.left = b.at[1] - b.per_page + 1;
}
// The highest top that still fills the page, or 0 when all rows fit: 50 rows with 20 shown give
// 30.
std::int64_t LastPageTop(const BrowserState& b) {
    return std::max<std::int64_t>(Rows(b) - RowsShown(b), 0);
}

void RowBy(BrowserState& b, int by) {
    if (b.edit_mode == 0) {
        // Browsing scrolls the page; the cursor row is its top.
        const std::int64_t top = b.top + by;
        if (top >= 0 && top <= LastPageTop(b)) {
            b.top = top;
        } else if (StepPlane(b, by) != 0) {
            // Reached on a wrap as well as on a plain step, so scrolling past the last plane comes
            // round to the first. With no planes the page stays where it is.
            b.top = by > 0 ? 0 : LastPageTop(b);
        }
        b.at[0] = b.top;
        return;
    }
    const std::int64_t row = b.at[0] + by;
    if (row >= 0 && row < Rows(b)) {
        b.at[0] = row;
    } else if (StepPlane(b, by) != 0) {
        b.at[0] = by > 0 ? 0 : Rows(b) - 1;
    }
    ShowRow(b);
}

void ColumnBy(BrowserState& b, int by) {
    if (b.edit_mode == 0) {
        // Clamped so that the last page of columns stays full; there is no wrap while browsing.
        b.left = std::clamp<std::int64_t>(b.left + by, 0,
                                          std::max<std::int64_t>(Columns(b) - b.per_page, 0));
        b.at[1] = b.left;
        return;
    }
    const std::int64_t column = b.at[1] + by;
    if (column >= 0 && column < Columns(b)) {
        b.at[1] = column;
    } else if (Columns(b) <= b.per_page) {
        // All columns fit: on to the row below or back to the row above.
        b.at[1] = by > 0 ? 0 : Columns(b) - 1;
        RowBy(b, by);
    } else {
        // A table wider than the page wraps within the same row, and ShowColumn then scrolls to
        // the other end.
        b.at[1] = by > 0 ? 0 : Columns(b) - 1;
    }
    ShowColumn(b);
}

// Goes by whole pages, through the rows first and then across the pages of columns. With 50 rows
// and 20 shown the tops going down are 0, 20 and 40, after which the next columns start at row 0.
void PageBy(BrowserState& b, int by) {
    const std::int64_t shown = RowsShown(b);
    if (by > 0) {
        if (b.top + shown < Rows(b)) {
            b.top += shown;
        } else {
            if (HasColumns(b)) b.left = b.left + b.per_page < Columns(b) ? b.left + b.per_page : 0;
            b.top = 0;
        }
    } else if (b.top > 0) {
        b.top = std::max<std::int64_t>(b.top - shown, 0);
    } else if (HasColumns(b) && b.left > 0) {
        b.left = std::max<std::int64_t>(b.left - b.per_page, 0);
        b.top = LastPageTop(b) / shown * shown;
    } else if (StepPlane(b, -1) != 0) {
        b.top = LastPageTop(b) / shown * shown;
    }
    // The cursor follows the page's upper left corner, so that later moves and entries begin at a
    // visible cell.
    b.at[0] = b.top;
    if (HasColumns(b)) b.at[1] = b.left;
}

void DimensionBy(BrowserState& b, int d, int by) {
    // The function keys can name ten dimensions; those the variable lacks are ignored.
    if (d >= std::max(b.dims, 1) || (d == 1 && !HasColumns(b))) return;
    if (d == 0) {
        const std::int64_t top = b.top + by * RowsShown(b);
        // A step that would leave the table is refused and not shortened: from top 10 with 20 rows
        // shown, a step back does nothing.
        if (top < 0 || top >= Rows(b)) return;
        b.top = b.at[0] = top;
    } else if (d == 1) {
        const std::int64_t left = b.left + by * b.per_page;
        if (left < 0 || left >= Columns(b)) return;
        b.left = b.at[1] = left;
    } else {
        const std::int64_t next = b.at[d] + by;
        if (next < 0 || next >= b.counts[d]) return;
        b.at[d] = next;
    }
}

// The planes return to their first elements too, not only the page to its corner.
void Home(BrowserState& b) {
    for (int d = 0; d < b.dims; ++d)
        b.at[d] = 0;
    b.top = b.left = 0;
}

// ---- Start and end ----

void Finish(BrowserState& b) {
    Runtime& rt = Rt();
    // Empty when a single value was shown, since no part of the screen was saved then.
    if (!b.under.empty()) TwnRestoreUnder(b.page, b.under.data());
    // StartEntry moves the cursor in the caller's window record, so the copy from the start is put
    // back.
    if (rt.out.window != nullptr) *rt.out.window = b.caller;
    CpShowPromptLine(CpPromptLineWindow(), 0);
    rt.statement_pointer = b.last_word;
    rt.suspend_code = 0;
    // The key that ended the statement is used up.
    rt.event_word = 0;
    // Must come last, as the steps above still read the saved window and last word. It also clears
    // `active`, so a later stale suspend code is ignored.
    b = BrowserState();
}

// Ends the statement with `error` (0 none) after putting the screen back.
void EndWith(BrowserState& b, int error) {
    // Finish runs with no error set; the pending one is put back after it, and the statement's own
    // error is raised last.
    const int pending = Rt().error;
    Rt().error = 0;
    Finish(b);
    Rt().error = pending;
    if (error != 0) RtSetError(error);
}

// Returns at once after setting the code; the key arrives when JobBrowseTable is entered again and
// calls OnKey.
void WaitKey(BrowserState& b) {
    Draw(b);
    Rt().suspend_code = kSuspendBrowseKey;
}

void StartEntry(BrowserState& b) {
    Runtime& rt = Rt();
    Draw(b);
    // The line is typed on the page's last row.
    if (rt.out.window != nullptr) {
        rt.out.window->cursor_column = b.page.left;
        rt.out.window->cursor_row = b.page.bottom;
    }
    // Emptied after Draw, which builds its labels and cells in this same buffer, so that the entry
    // starts from nothing.
    rt.line_length = 0;
    rt.suspend_code = kSuspendBrowseEntry;
}

// ---- Printing ----

// The elements of a one-dimension variable as entries "label cell", three
// blanks between them, as many to a line as the page width holds; the last
// line padded to the full width.
void WriteEntries(BrowserState& b) {
    Runtime& rt = Rt();
    const int entry = b.label_width + b.cell_width + kColumnGap;
    // The last entry on a line needs no gap after it, so one gap is added to the page width. With
    // a label of 5 and a cell of 8 an entry takes 16 columns; a page of 77 holds 80 / 16 = 5 of
    // them, which fill 5 * 16 - 3 = 77.
    const int per_line = std::max((rt.out.page_width + kColumnGap) / entry, 1);
    std::string line;
    int on_line = 0;
    for (std::int64_t e = 0; e < Rows(b) && rt.error == 0; ++e) {
        // Cell formats the element at the cursor, so the cursor is the loop's real position.
        b.at[0] = e;
        if (on_line > 0) line += std::string(kColumnGap, ' ');
        line += Padded(Label(b.sets[0], e, -b.label_width, 0), b.label_width) + Cell(b);
        if (++on_line == per_line || e + 1 == Rows(b)) {
            if (e + 1 == Rows(b)) line = Padded(line, per_line * entry - kColumnGap);
            OutAppendText(line.c_str(), static_cast<int>(line.size()), 0);
            OutEmitLine();
            line.clear();
            on_line = 0;
        }
    }
}

void EmitText(const std::string& text) {
    OutAppendText(text.c_str(), static_cast<int>(text.size()), 0);
    OutEmitLine();
}

// Every plane, and in each every page of columns, as printed tables.
void WriteTables(BrowserState& b, std::uint32_t symbol) {
    Runtime& rt = Rt();
    for (int planes = 0; rt.error == 0; ++planes) {
        // `left` itself is the loop variable because ColumnsShown reads it: 10 columns at 4 a page
        // print as tables of 4, 4 and 2.
        for (b.left = 0; b.left < Columns(b) && rt.error == 0; b.left += b.per_page) {
            EmitText(TitleLine(b, symbol));
            std::string heading(static_cast<std::size_t>(b.label_width), ' ');
            for (std::int64_t c = 0; c < ColumnsShown(b); ++c)
                heading += Label(b.sets[1], b.left + c, b.cell_width, 1);
            EmitText(heading);
            for (std::int64_t r = 0; r < Rows(b) && rt.error == 0; ++r) {
                b.at[0] = r;
                std::string text = Padded(Label(b.sets[0], r, -b.label_width, 0), b.label_width);
                for (std::int64_t c = 0; c < ColumnsShown(b); ++c) {
                    b.at[1] = b.left + c;
                    text += Cell(b);
                }
                EmitText(text);
            }
            EmitText("");
        }
        // Ends after the last plane, where StepPlane wraps and gives -1, and at once without
        // planes, where it gives 0.
        if (StepPlane(b, 1) != 1) break;
    }
}

void WriteValueLine(BrowserState& b, std::uint32_t symbol) {
    const std::string text = NameOf(symbol) + " " + Cell(b);
    EmitText(text);
}

// ---- Cell entry ----

void ResumeEntry(BrowserState& b) {
    Runtime& rt = Rt();
    const int key = rt.event_word / 256;
    // Copied before anything else runs, because storing and redrawing use the line buffer again.
    const std::string typed(rt.line,
                            static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    rt.line_length = 0;
    if (key == kKeyEscape) return EndWith(b, kErrStop);
    // Only Enter stores. A blank line leaves the element as it was and still moves on, while text
    // typed before End or Escape is dropped.
    if (key == kKeyEnter && typed.find_first_not_of(' ') != std::string::npos &&
        !StoreTypedValue(b.variable, Offset(b), b.type, typed)) {
        // A refused value that set an error ends the statement; one refused without an error
        // leaves the cursor in place for another try.
        if (rt.error != 0) return EndWith(b, 0);
        return StartEntry(b);  // asked again
    }
    CpShowPromptLine(CpPromptLineWindow(), kPromptEdit);
    // Edit mode 1 takes one value at a time and then waits for a key. The higher modes go straight
    // on to the next cell, mode 2 across the row and the others down the column, until End.
    if (key == kKeyEnd || b.edit_mode == 1) {
        b.entry = false;
        return WaitKey(b);
    }
    b.entry = true;
    if (b.edit_mode == 2)
        ColumnBy(b, 1);
    else
        RowBy(b, 1);
    StartEntry(b);
}

// ---- Keys ----

void OnKey(BrowserState& b) {
    Runtime& rt = Rt();
    const int key = rt.event_word / 256;
    const bool editing = b.edit_mode > 0;
    // Escape stops with an error that the program sees, while End below finishes normally.
    if (key == kKeyEscape) return EndWith(b, kErrStop);
    if (key == kKeyEnd) return EndWith(b, 0);
    const bool cells = HasColumns(b);
    if (key >= kFirstEventKey && key <= kLastEventKey) {
        // The key's own number becomes the statement's error. A table of one dimension is merely
        // redrawn.
        if (cells) return EndWith(b, key);
        return WaitKey(b);
    }
    if (cells && editing && (key == kKeyEnter || key == kKeyCharacter)) {
        // The character that opened the entry goes back into the queue, so it is read again as the
        // first one of the typed line.
        if (key == kKeyCharacter) SessQueueEvent(rt.event_word);
        return StartEntry(b);
    }
    switch (key) {
        case kKeyRight:
        case kKeyLeft:
            // Arrow keys act only on tables with columns; a single column is moved by the page
            // keys, Home and the function keys.
            if (cells) ColumnBy(b, key == kKeyRight ? 1 : -1);
            break;
        case kKeyUp:
        case kKeyDown:
            if (cells) RowBy(b, key == kKeyDown ? 1 : -1);
            break;
        case kKeyPageDown:
        case kKeyPageUp:
            PageBy(b, key == kKeyPageDown ? 1 : -1);
            break;
        case kKeyHome:
            Home(b);
            break;
        case kKeyBankSwap:
            // Exchanges the directions of the two banks of function keys.
            b.bank = !b.bank;
            break;
        default:
            if (key >= kFirstBankKey && key < kFirstBankKey + 2 * kBankKeys) {
                const bool second = key >= kFirstBankKey + kBankKeys;
                const int d = (key - kFirstBankKey) % kBankKeys;
                // Before a bank swap 31-40 step forward and 41-50 back: key 43 gives dimension (43
                // - 31) % 10 = 2 in the second bank, so -1. After a swap the same key gives 1.
                DimensionBy(b, d, second != b.bank ? -1 : 1);
            }
            break;
    }
    if (b.entry) return StartEntry(b);
    WaitKey(b);
}

// ---- The statement ----

void Start() {
    Runtime& rt = Rt();
    BrowserState& b = B();
    b = BrowserState();
    const std::int32_t start = Js().statement_start;
    // The statement's words are the job, the mode, the variable's symbol and the position word,
    // followed by the modifiers from word 4 on; `mods.end` is where the statement ends.
    const std::int32_t mode = StmtWord(start + 1);
    const std::int32_t word = StmtWord(start + 2);
    const std::int32_t position = StmtWord(start + 3);
    TableModifiers mods;
    if (!ReadTableModifiers(static_cast<std::uint32_t>(start) + 4, &mods)) return;
    const auto last = static_cast<std::int32_t>(mods.end);
    b.statement = start;
    b.last_word = last;
    rt.statement_pointer = last;
    // Words below 10 are not symbols and end in the same error as a variable that cannot be
    // resolved.
    const std::uint32_t symbol = word >= 10 ? static_cast<std::uint32_t>(word) : 0;
    b.variable = symbol != 0 ? VarResolve(symbol) : 0;
    if (b.variable == 0) return RtSetError(kErrNoPageableRecord);
    b.type = VarTypeCode(b.variable);
    const std::int32_t record = VarTypeRecord(b.variable);
    b.decimals = record > 0 ? SymWord(static_cast<std::uint32_t>(record), symw::kTypeDecimals) : 0;
    // Dimensions beyond kMaxOdometerDims are left out, their index staying at the first element.
    b.dims = std::clamp<int>(VarDims(b.variable), 0, kMaxOdometerDims);
    std::int64_t stride = 1;
    for (int d = 0; d < b.dims; ++d) {
        const std::int32_t set = VarDimension(b.variable, d);
        b.sets[d] = set;
        // An empty dimension counts as one element, so the page arithmetic has at least one row
        // and column to work with.
        b.counts[d] = std::max<std::int64_t>(DimensionElements(set), 1);
        b.strides[d] = stride;
        const std::int32_t capacity = set >= 10 ? SetCapacity(static_cast<std::uint32_t>(set)) : 0;
        // Storage is spaced by a set's capacity and not by its present size: a set with room for
        // 10 that holds 4 shows 4 rows, but the next dimension steps by 10.
        stride *= capacity > 0 ? capacity : b.counts[d];
    }
    if (rt.error != 0) return;
    if (mods.title != 0) b.title = ValueListText(mods.title);
    // Set again because the title text was evaluated in between.
    rt.statement_pointer = last;
    if (rt.error != 0) return;
    // Mode 0 prints and is no edit mode; modes 1 and 2 both give 1, mode 3 gives 2 and mode 4
    // gives 3.
    b.edit_mode = mode > 0 ? std::max(mode - 1, 1) : 0;
    // Values are shown transformed only where none is typed.
    if (mods.transform != 1 && b.dims > 0 && b.edit_mode == 0) {
        std::vector<int> shown(static_cast<std::size_t>(b.dims));
        for (int d = 0; d < b.dims; ++d)
            shown[static_cast<std::size_t>(d)] = d;
        b.along = TransformDimension(b.variable, shown);
        const DisplayTransform t =
            TableTransform(mods, static_cast<std::uint32_t>(std::max(b.sets[b.along], 0)));
        b.transform_kind = t.kind;
        b.transform_count = t.count;
        b.transform_periods = t.periods;
        b.transform_span = t.span;
    }
    // Without a window even an editing statement is printed, and nothing waits for a key.
    if (mode == kModeWrite || rt.out.window == nullptr) {
        // Printed: the pages go to the output.
        LayOut(b, position, rt.out.page_width);
        if (b.dims == 0)
            WriteValueLine(b, symbol);
        else if (b.dims == 1)
            WriteEntries(b);
        else
            WriteTables(b, symbol);
        b = BrowserState();
        return;
    }
    // Two copies: `caller` is what Finish puts back, `page` is what the drawing uses while the
    // live record's cursor moves.
    b.caller = *rt.out.window;
    b.page = *rt.out.window;
    if (b.dims == 0) {
        // Kept aside because the state is cleared before it is tested.
        const int edit = b.edit_mode;
        WriteValueLine(b, symbol);
        b = BrowserState();
        if (edit > 0) {
            b.active = true;
            b.statement = start;
            b.last_word = last;
            // Copied after the value was written, so Finish puts the window back as that line left
            // it.
            b.caller = *rt.out.window;
            rt.suspend_code = kSuspendBrowseValue;
        }
        return;
    }
    LayOut(b, position, PageColumns(b));
    b.under.assign(TwnSaveAreaBytes(b.page), 0);
    // The screen beneath must be saved before WaitKey draws over it for the first time.
    TwnSaveUnder(b.page, b.under.data());
    b.active = true;
    CpShowPromptLine(CpPromptLineWindow(), b.edit_mode > 0 ? kPromptEdit : kPromptView);
    WaitKey(b);
}

}  // namespace
}  // namespace browse_table

// Entered once with suspend code 0 to start the statement, then again for each key or typed line
// it waited for.
void JobBrowseTable(int /*argument*/) {
    using namespace browse_table;
    Runtime& rt = Rt();
    BrowserState& b = B();
    const std::int32_t code = rt.suspend_code;
    if (code == 0) {
        const std::int32_t statement = StmtWord(Js().statement_start);
        if (statement != kJobTable && statement != kJobShowTable && statement != kJobTableAll)
            return RtSetError(kErrBadAddress);
        return Start();
    }
    if (!b.active) {
        // Nothing of the browser waits (a stale code): the program goes on.
        rt.suspend_code = 0;
        return;
    }
    switch (code) {
        case kSuspendBrowseValue:
            return Finish(b);
        case kSuspendBrowseEntry:
            // Cleared before the handler runs: one that waits again sets its own code, and one
            // that ends the statement leaves 0.
            rt.suspend_code = 0;
            return ResumeEntry(b);
        case kSuspendBrowseKey:
            rt.suspend_code = 0;
            return OnKey(b);
        default:
            rt.suspend_code = 0;
            return;
    }
}
