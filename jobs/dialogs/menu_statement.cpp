/*
 * Carries out a menu statement as a state machine that gives up control whenever it needs input.
 * JobMenu begins a statement when the suspend code is 0 and otherwise hands the event to the step
 * that was waiting. Start reads the statement's words, finds the menu's page and branches by kind
 * into plain text, a list view, a form or a text unit. What must outlive a wait sits in the shared
 * state Js().menu, such as the window copy, the saved cells and the layout. Finish puts the screen
 * back and resets that state.
 */
#include "jobs/dialogs/menu_statement.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "compiler/session/prompt_line.h"
#include "compiler/session/windows.h"
#include "jobs/browser/cell_value.h"
#include "jobs/choosers/item_chooser.h"
#include "jobs/choosers/list_chooser.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "jobs/textmode/menu_lines.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace menu_statement {
namespace {

constexpr int kPromptKey = 1;
constexpr int kPromptChoose = 9;
constexpr int kKeyEnter = ent_key::kEnter;
constexpr int kKeyEscape = ent_key::kEscape;
constexpr int kKeyHelp = ent_key::kHelp;
constexpr int kItemBytes = 4;
// State byte of a layout item; a form whose items all carry it waits for a key instead of a
// choice.
constexpr int kNotChoosable = 2;

MenuStatementState& M() {
    return Js().menu;
}

// The bytes of `words` words of the symbol table from word `at`; empty when
// they lie outside it.
std::span<const std::uint8_t> SymbolBytes(std::int64_t at, std::int64_t words) {
    Runtime& rt = Rt();
    if (at < 0 || words <= 0) return {};
    const std::uint32_t offset =
        rt.symbols.Offset(static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(words));
    const std::uint8_t* p =
        offset == 0 ? nullptr : rt.arena.At(offset, static_cast<std::uint32_t>(words * 4));
    if (p == nullptr) return {};
    return {p, static_cast<std::size_t>(words * 4)};
}

// The menu's first page: its title part ([count][lines]) and what follows
// it to the end of the symbol table (the layout block).
struct Page {
    std::span<const std::uint8_t> title;
    std::span<const std::uint8_t> layout;
};
// Word 4 of the menu leads to the page, whose first word is the title's length in words. With the
// page at word 100 and a length of 5, the title is words 101 to 105 and the layout starts at 106.
// An empty layout still gives true, so a form has to test it.
bool PageOf(std::uint32_t menu, Page* page) {
    Runtime& rt = Rt();
    const std::int32_t at = SymWord(menu, 4);
    const std::int32_t words = at > 0 ? SymWord(static_cast<std::uint32_t>(at), 0) : 0;
    if (rt.error != 0 || at <= 0 || words <= 0) return false;
    page->title = SymbolBytes(at + 1, words);
    const std::int64_t after = static_cast<std::int64_t>(at) + 1 + words;
    page->layout = SymbolBytes(after, static_cast<std::int64_t>(rt.symbols.capacity) - after);
    return !page->title.empty();
}

int Items(const MenuStatementState& m) {
    return m.layout.empty() ? 0 : m.layout[0];
}
struct Field {
    int column, row, width, state;
};
// Fields count from 1, four bytes each behind the count byte: field 2 starts at 1 + 1 * 4 = 5. n
// must lie within 1 to Items(m), as nothing is tested here.
Field FieldOf(const MenuStatementState& m, int n) {
    const std::size_t at = 1 + static_cast<std::size_t>(n - 1) * kItemBytes;
    return {m.window.left + m.layout[at], m.window.top + m.layout[at + 1], m.layout[at + 2],
            m.layout[at + 3]};
}

// Variable `n` (from 1) formatted in its field.
void DrawField(const MenuStatementState& m, int n, int attribute) {
    Runtime& rt = Rt();
    if (n < 1 || n > static_cast<int>(m.variables.size()) || n > Items(m)) return;
    const Field f = FieldOf(m, n);
    const std::uint32_t v = m.variables[static_cast<std::size_t>(n - 1)];
    const std::int32_t type = VarTypeCode(v);
    const std::int32_t record = VarTypeRecord(v);
    const int decimals =
        record > 0 ? SymWord(static_cast<std::uint32_t>(record), symw::kTypeDecimals) : 0;
    // Right alignment also needs a type code of 0 or less; a negative width asks the formatter for
    // left alignment.
    const bool right = SymWord(m.menu, 3) != 0 && type <= 0;
    rt.line_length = 0;
    if (VarReadElement(v, 0, type) >= 0) OutFormatTyped(type, right ? f.width : -f.width, decimals);
    // Errors 1 to 4 from reading or formatting the value are dropped, so that they do not end the
    // form; higher ones stay set.
    if (rt.error > 0 && rt.error < 5) rt.error = 0;
    std::string text(rt.line, static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    rt.line_length = 0;
    rt.line[0] = 0;
    // Cut or padded to exactly the field: with width 6, "12" gets four blanks behind it, and an
    // empty text blanks the field.
    text.resize(static_cast<std::size_t>(f.width), ' ');
    TwnPutText(text.data(), f.width, attribute, f.column, f.row);
}

// The error word is set aside while the screen is put back, then restored for the program. m is
// reset here, so a caller must first copy what it still needs from it.
void Finish(MenuStatementState& m) {
    Runtime& rt = Rt();
    const int error = rt.error;
    rt.error = 0;
    // Views and forms fill under; when it is empty, the text written stays on the screen.
    if (!m.under.empty()) {
        TwnRestoreUnder(m.window, m.under.data());
        if (rt.out.window != nullptr) *rt.out.window = m.window;
    }
    CpShowPromptLine(CpPromptLineWindow(), 0);
    rt.statement_pointer = m.last_word;
    rt.suspend_code = 0;
    rt.event_word = 0;
    // A list's items passed through the line buffer: nothing of them is left.
    rt.line_length = 0;
    rt.line[0] = 0;
    m = MenuStatementState();
    rt.error = error;
}

void Choose(MenuStatementState& m);

// n needs both a layout item and a variable, since FieldOf and FieldTyped index by it without a
// test.
void StartField(MenuStatementState& m, int n) {
    Runtime& rt = Rt();
    m.field = n;
    const Field f = FieldOf(m, n);
    TwnDrawField(f.column, f.row, f.width, m.window.highlight);
    // The line is typed on the window's bottom row.
    TwnFillCells(' ', m.window.right - m.window.left + 1, m.window.attribute, m.window.left,
                 m.window.bottom);
    // The cursor moves in the live window and not in the copy in m, from which Finish restores the
    // old position.
    if (rt.out.window != nullptr) {
        rt.out.window->cursor_column = m.window.left;
        rt.out.window->cursor_row = m.window.bottom;
    }
    rt.line_length = 0;
    rt.suspend_code = kSuspendMenuField;
}

// After a field: the chooser again (kind 5) or the next field (kind 6).
void AfterField(MenuStatementState& m) {
    Runtime& rt = Rt();
    // The entry line may have scrolled the window: the form is drawn again.
    Page page;
    if (!PageOf(m.menu, &page)) {
        RtSetError(kErrBadAddress);
        return Finish(m);
    }
    EntShowLines(m.window, page.title.subspan(1), page.title[0]);
    for (int n = 1; n <= Items(m); ++n)
        DrawField(m, n, m.window.attribute);
    if (m.kind == 6) {
        // The form stops at the last field that has a variable: four fields with three variables
        // end after field 3.
        const int last = std::min(Items(m), static_cast<int>(m.variables.size()));
        if (m.field >= last) return Finish(m);
        return StartField(m, m.field + 1);
    }
    // The chooser gets the field just typed as its current choice, and suspend code 0 makes Choose
    // treat this as a new round and show its prompt.
    m.choice = m.field;
    rt.suspend_code = 0;
    Choose(m);
}

// Acts on the key that ended the line, the high byte of the event word. A key other than Enter,
// Escape or help moves on without storing the line.
void FieldTyped(MenuStatementState& m) {
    Runtime& rt = Rt();
    const int key = rt.event_word / 256;
    // Copied now because drawing the fields again reuses the line buffer.
    const std::string typed(rt.line,
                            static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    rt.line_length = 0;
    if (key == kKeyEscape) {
        RtSetError(kErrStop);
        return Finish(m);
    }
    if (key == kKeyHelp) {
        RtSetError(kErrHelp);
        const int field = m.field;
        Finish(m);
        rt.io_status = field;
        return;
    }
    if (key == kKeyEnter && typed.find_first_not_of(' ') != std::string::npos) {
        const std::uint32_t v = m.variables[static_cast<std::size_t>(m.field - 1)];
        // A refused line without an error asks for the same field again; with an error the form
        // ends and the program sees it.
        if (!StoreTypedValue(v, 0, VarTypeCode(v), typed)) {
            if (rt.error != 0) return Finish(m);
            return StartField(m, m.field);  // asked again
        }
    }
    AfterField(m);
}

// Runs the item chooser over the layout. The suspend code is 0 for a new round and still set on a
// resume, which keeps the prompt from being shown again.
void Choose(MenuStatementState& m) {
    Runtime& rt = Rt();
    const bool plain = SymWord(m.menu, 1) != 0;
    if (rt.suspend_code == 0 && !plain) CpShowPromptLine(CpPromptLineWindow(), kPromptChoose);
    EntChooseItem(m.layout, Items(m), &m.choice, plain ? 2 : 0, m.window, nullptr);
    if (rt.suspend_code == kSuspendChooser) {
        // JobMenu recognises this wait by the menu's own code, so the chooser's code is replaced
        // before returning.
        rt.suspend_code = kSuspendMenuChooser;
        return;
    }
    CpShowPromptLine(CpPromptLineWindow(), 0);
    // A choice below 1 picks no field, and a field beyond the variable list has nothing to type
    // into; both end the form.
    if (m.choice < 1 || m.choice > static_cast<int>(m.variables.size()) || rt.error != 0)
        return Finish(m);
    StartField(m, m.choice);
}

bool AnyChoosable(const MenuStatementState& m) {
    for (int n = 1; n <= Items(m); ++n)
        if (FieldOf(m, n).state != kNotChoosable) return true;
    return false;
}

void MenuValue(MenuStatementState& m, std::int32_t value);

// Copies the layout into m, because later calls find the fields there, then draws the form and
// lets its kind decide what to wait for.
void StartForm(MenuStatementState& m, const Page& page) {
    Runtime& rt = Rt();
    const std::size_t items = page.layout.empty() ? 0 : page.layout[0];
    // Three fields need 1 + 3 * 4 = 13 bytes. A shorter layout is refused before copying, and so
    // is an empty one, which lacks the count byte.
    const std::size_t bytes = 1 + items * kItemBytes;
    if (page.layout.size() < bytes) {
        RtSetError(kErrBadAddress);
        return Finish(m);
    }
    m.layout.assign(page.layout.begin(), page.layout.begin() + static_cast<std::ptrdiff_t>(bytes));
    EntShowLines(m.window, page.title.subspan(1), page.title[0]);
    for (int n = 1; n <= Items(m); ++n)
        DrawField(m, n, m.window.attribute);
    if (m.kind == 8) {
        // The run's End at its top menu ends it when the statement after
        // MENU is a DO block that asks for it.
        const std::int32_t next = m.last_word + 1;
        EntEndOnEmpty(StmtWord(next) == kJobDoSet && StmtWord(next + 3) == -1);
        // Looking at words behind the statement may raise an error, which must not be taken for
        // one of the menu run.
        rt.error = 0;
        rt.suspend_code = 0;
        const std::int32_t value =
            EntReadValues(m.window, nullptr, static_cast<std::uint32_t>(SymWord(m.menu, 4)),
                          static_cast<std::uint32_t>(std::max(SymWord(m.menu, 2), 0)));
        if (rt.suspend_code == kSuspendMenuRun) return;
        return MenuValue(m, value);
    }
    // Kinds 5 and 6 also end up waiting for a key when no field can be chosen or no variable is
    // given. Past this test there is at least one field and one variable, as StartField(m, 1)
    // requires.
    if (m.kind == 7 || !AnyChoosable(m) || m.variables.empty()) {
        CpShowPromptLine(CpPromptLineWindow(), kPromptKey);
        rt.suspend_code = kSuspendMenuKey;
        return;
    }
    if (m.kind == 6) return StartField(m, 1);
    m.choice = 0;
    rt.suspend_code = 0;
    Choose(m);
}

// Writes straight into the live window with no cells saved, so Finish leaves the text standing.
void ShowText(MenuStatementState& m, const Page& page) {
    Runtime& rt = Rt();
    TwnWindow* w = rt.out.window;
    if (w == nullptr) return Finish(m);
    EntShowLines(*w, page.title.subspan(1), page.title[0]);
    if (m.kind == 3) {
        // The line count is added to the top row but held at the bottom: top 2 and 5 lines give
        // row 7, or 6 when the bottom is 6.
        w->cursor_row = static_cast<std::uint8_t>(std::min(w->top + page.title[0], int{w->bottom}));
        TwnNewLine(*w);
    }
    m.under.clear();
    Finish(m);
}

// The list's block in the free value area: a zero byte, the 16-bit count,
// the title's lines.
void StartView(MenuStatementState& m, const Page& page) {
    Runtime& rt = Rt();
    // Walks the encoded lines to find where they end, since the title's span covers whole words
    // and may run on behind the last line.
    std::size_t end = 1;
    std::string line;
    const int count = page.title[0];
    for (int i = 0; i < count; ++i) {
        const std::size_t used = EntDecodeLine(page.title.subspan(end), &line);
        if (used == 0) break;
        end += used;
    }
    // The count goes in low byte first: 12 lines give the bytes 0, 12, 0.
    std::vector<std::uint8_t> block = {0, static_cast<std::uint8_t>(count), 0};
    block.insert(block.end(), page.title.begin() + 1,
                 page.title.begin() + static_cast<std::ptrdiff_t>(end));
    // The block lies behind the used words without being claimed. JobMenu works out its place
    // again on a resume, so the used count must not change while the view waits.
    const WordArea& values = rt.values;
    const std::uint32_t source = values.Offset(values.used);
    std::uint8_t* into = source == 0 || block.size() > (values.capacity - values.used) * 4u
                             ? nullptr
                             : rt.arena.At(source, static_cast<std::uint32_t>(block.size()));
    if (into == nullptr) {
        RtSetError(kErrBadAddress);
        return Finish(m);
    }
    std::copy(block.begin(), block.end(), into);
    rt.suspend_code = 0;
    EntInteractionLoop(m.window, 0, static_cast<std::int32_t>(source), nullptr, {}, nullptr,
                       EntPickListItem);
    if (rt.suspend_code == kSuspendList) {
        rt.suspend_code = kSuspendMenuView;
        return;
    }
    Finish(m);
}

void WriteToUnit(MenuStatementState& m, const Page& page, std::int32_t file) {
    Runtime& rt = Rt();
    // File words below 10 are not looked up as symbol records and give unit 0, which must pass the
    // same test.
    const std::int32_t unit =
        file >= 10 ? SymWord(static_cast<std::uint32_t>(file), symw::kFileUnit) : 0;
    if (rt.error != 0 || UnitKind(unit) != kUnitText) {
        rt.error = 0;
        RtSetError(kErrMenuUnitClosed);
        return Finish(m);
    }
    std::FILE* f = rt.units[unit].file;
    std::size_t at = 1;
    std::string line;
    for (int i = 0; i < page.title[0]; ++i) {
        const std::size_t used = EntDecodeLine(page.title.subspan(at), &line);
        if (used == 0) break;
        at += used;
        ConWriteStream(f, line.data(), static_cast<int>(line.size()));
        ConNewLine(f);
    }
    Finish(m);
}

// Fills a fresh state from the statement's words. last_word has to be set before the first call of
// Finish, which copies it into the statement pointer.
void Start() {
    Runtime& rt = Rt();
    MenuStatementState& m = M();
    m = MenuStatementState();
    const std::int32_t start = Js().statement_start;
    m.kind = StmtWord(start + 1);
    const std::int32_t file = StmtWord(start + 2);
    const std::int32_t menu = StmtWord(start + 3);
    const std::int32_t n = StmtWord(start + 4);
    if (rt.error != 0 || n < 0 || n > 255) return RtSetError(kErrBadAddress);
    // With the statement at word 100 and two variables, those are words 105 and 106, and 106 is
    // the last word.
    m.last_word = start + 4 + n;
    rt.statement_pointer = m.last_word;
    m.active = true;
    m.menu = menu >= 10 ? static_cast<std::uint32_t>(menu) : 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::uint32_t v =
            VarResolve(static_cast<std::uint32_t>(std::max(StmtWord(start + 4 + i), 0)));
        if (v == 0) {
            RtSetError(kErrNoPageableRecord);
            return Finish(m);
        }
        m.variables.push_back(v);
    }
    Page page;
    if (m.menu == 0 || !PageOf(m.menu, &page) || m.kind < 1 || m.kind > 9) {
        rt.error = 0;
        RtSetError(kErrBadAddress);
        return Finish(m);
    }
    if (m.kind == 9) return WriteToUnit(m, page, file);
    if (m.kind == 1 || m.kind == 3) return ShowText(m, page);
    if (rt.out.window == nullptr) return Finish(m);
    // Window and cells are saved before the first drawing; taken later, they would hold the form
    // itself and Finish would put that back.
    m.window = *rt.out.window;
    m.under.assign(TwnSaveAreaBytes(m.window), 0);
    TwnSaveUnder(m.window, m.under.data());
    if (m.kind == 2 || m.kind == 4) return StartView(m, page);
    StartForm(m, page);
}

// Stores the value through the accumulator, converted from double to the variable's type. After an
// error or without a variable nothing is stored, but the statement still finishes.
void MenuValue(MenuStatementState& m, std::int32_t value) {
    Runtime& rt = Rt();
    if (rt.error == 0 && !m.variables.empty()) {
        const std::uint32_t v = m.variables[0];
        SetAccumReal(value);
        const std::int32_t type = VarTypeCode(v);
        OpndConvertAccum(kTypeDouble, type);
        // A failed conversion, or a variable with less room than one value takes, leaves the
        // variable as it was.
        if (rt.error == 0 && VarSize(v) >= ValueWords(type))
            VarWriteValues(VarStorage(v), VarDataAddress(v), 0, type);
    }
    Finish(m);
}

}  // namespace
}  // namespace menu_statement

void JobMenu(int /*argument*/) {
    using namespace menu_statement;
    Runtime& rt = Rt();
    MenuStatementState& m = M();
    const int code = rt.suspend_code;
    if (code == 0) return Start();
    // A resume without an active statement is dropped, as there is no menu or window to go on
    // with.
    if (!m.active) {
        rt.suspend_code = 0;
        return;
    }
    switch (code) {
        case kSuspendMenuKey:
            // Tested before Finish, which clears the event word; other keys close the form without
            // an error.
            if (rt.event_word / 256 == kKeyEscape) RtSetError(kErrStop);
            return Finish(m);
        case kSuspendMenuField:
            rt.suspend_code = 0;
            return FieldTyped(m);
        case kSuspendMenuChooser:
            return Choose(m);
        case kSuspendMenuTree: {
            const std::int32_t value =
                EntReadValues(m.window, nullptr, static_cast<std::uint32_t>(SymWord(m.menu, 4)),
                              static_cast<std::uint32_t>(std::max(SymWord(m.menu, 2), 0)));
            if (rt.suspend_code == kSuspendMenuRun) return;
            return MenuValue(m, value);
        }
        case kSuspendMenuView:
            // The list's own code is put back before its loop is entered again, the reverse of the
            // swap in StartView.
            rt.suspend_code = kSuspendList;
            EntInteractionLoop(m.window, 0,
                               static_cast<std::int32_t>(rt.values.Offset(rt.values.used)), nullptr,
                               {}, nullptr, EntPickListItem);
            if (rt.suspend_code == kSuspendList) {
                rt.suspend_code = kSuspendMenuView;
                return;
            }
            return Finish(m);
        default:
            rt.suspend_code = 0;
            return;
    }
}
