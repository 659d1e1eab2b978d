/*
 * Gathers statements from whichever source is in force: a demonstration file, the input file or
 * the keyboard. PpNextStatement has PpReadLine place one physical line at a time at the read
 * offset, lets Scan follow quotes, parentheses and assignments across lines, and asks Continues
 * whether to join another; Complete trims the result and resets that progress. The progress is
 * held in the shared line input state, so a caller given kPpWait calls again with the next key
 * event and gathering resumes where it stopped.
 */
#include "compiler/input/line_input.h"

#include <algorithm>
#include <cstring>

#include "compiler/core/compile_state.h"
#include "compiler/input/line_editor.h"
#include "compiler/input/preprocessor.h"
#include "compiler/lang/lang_texts.h"
#include "host/base/ascii.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"

namespace {

constexpr int kDemoPromptText = 129;
constexpr int kWaitingForKeys = 1;

LineInputState& In() {
    return Cs().input;
}

TwnWindow& MainWindow() {
    TwnWindow* w = Rt().out.window;
    return w ? *w : ConWindow;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Shows text on the main text window's cursor row, cut to the window, and
// moves to the next row.
void ShowLine(const char* text, int n, int attribute) {
    TwnWindow& w = MainWindow();
    // A cursor beyond the right edge would make the room negative, hence the floor of 0.
    const int room = std::max(0, w.right - w.cursor_column + 1);
    TwnPutText(text, std::min(n, room), attribute, w.cursor_column, w.cursor_row);
    TwnNewLine(w);
}

// Takes a counted text, its length in the first byte, cut to the console's width. The rest of the
// row is blanked, so null clears the whole row.
void SetStatus(const unsigned char* counted) {
    const int row = ConWindow.bottom;
    const int width = ConWindow.right - ConWindow.left + 1;
    const int n = counted ? std::min(static_cast<int>(counted[0]), width) : 0;
    if (counted)
        TwnPutText(reinterpret_cast<const char*>(counted + 1), n, ConWindow.attribute,
                   ConWindow.left, row);
    TwnFillCells(' ', width - n, ConWindow.attribute, ConWindow.left + n, row);
}

void SetLineLength(int n) {
    Runtime& rt = Rt();
    rt.line_length = In().read_offset + n;
    rt.line[rt.line_length] = '\0';
}

// The next line of the demonstration file.
int Demonstrate() {
    // Lines that are only shown pass through the line buffer too, but the line length is left
    // alone until there is a line to deliver.
    Runtime& rt = Rt();
    LineInputState& in = In();
    char* dest = rt.line + in.read_offset;
    const int room = kLineBytes - in.read_offset + 1;
    for (;;) {
        bool cut = false;
        int n = PpReadStreamLine(in.demonstration.get(), dest, room, &cut);
        if (n < 0) {
            in.demonstration.reset();
            SetStatus(nullptr);
            // The end of the file is delivered as an ordinary line, kPpLine and not kPpEnd; with
            // the file gone, the next read turns to the other sources.
            n = std::min(4, room - 1);
            std::memcpy(dest, "stop", static_cast<std::size_t>(n));
            SetLineLength(n);
            return kPpLine;
        }
        if (cut) RtSetError(kErrLineTooLong);
        const char first = n > 0 ? dest[0] : '\0';
        if (first == '*') {
            const int a = MainWindow().attribute;
            // Swaps the two halves of the attribute byte: 0x1E becomes 0xE1.
            ShowLine(dest + 1, n - 1, ((a & 15) << 4) | (a >> 4));
            continue;
        }
        if (first == '@') {
            TwnOpen(MainWindow());
            continue;
        }
        if (first == '#' || first == '~') {
            // Drops the mark, so that the text shown and the line delivered are the same bytes. n
            // is at least 1 here, as the mark itself was read.
            std::memmove(dest, dest + 1, static_cast<std::size_t>(n - 1));
            SetLineLength(n - 1);
            ShowLine(dest, n - 1, MainWindow().attribute);
            if (first == '~') return kPpLine;
            SetStatus(LangText(kDemoPromptText));
            // The line is already in the buffer; this mark makes the next PpReadLine deliver it
            // instead of reading on.
            in.demo_waits = true;
            in.input_state = kWaitingForKeys;
            return kPpWait;
        }
        SetLineLength(n);
        return kPpLine;
    }
}

// Needed between statements: an offset or an open quote left over would tie the next line to the
// finished one.
void ResetLogicalLine() {
    LineInputState& in = In();
    in.read_offset = 0;
    in.scan_from = 0;
    in.quote = 0;
    in.quote_count = 0;
    in.parentheses = 0;
    in.assignment = false;
}

// Scans the new part of the line; false when a quoted text ran past the
// limit (error 115).
bool Scan() {
    // Starts at scan_from, so the parts joined earlier are not counted twice and a quote left open
    // goes on where it stopped.
    Runtime& rt = Rt();
    LineInputState& in = In();
    char* line = rt.line;
    for (int i = in.scan_from; i < rt.line_length; ++i) {
        const char c = line[i];
        // The pair is stepped over as a whole, so an escaped quote neither opens nor closes a
        // text; inside a quote it counts as 2, backslash included.
        const bool escape = c == '\\' && i + 1 < rt.line_length &&
                            (line[i + 1] == '\\' || line[i + 1] == '\'' || line[i + 1] == '"');
        if (in.quote != 0) {
            if (c == in.quote) {
                in.quote = 0;
                continue;
            }
            if (escape) ++i;
            in.quote_count += escape ? 2 : 1;
            if (in.quote_count > kPpQuoteLimit) {
                RtSetError(kErrQuoteTooLong);
                return false;
            }
        } else if (escape) {
            ++i;
        } else if (c == '\'' || c == '"') {
            in.quote = c;
            in.quote_count = 0;
        } else if (c == ';' && i + 1 < rt.line_length && line[i + 1] == '*') {
            // Cutting here also hides the comment from Continues: "a, ;* note" still goes on after
            // its comma.
            rt.line_length = i;
            line[i] = '\0';
            break;
        } else if (c == '(') {
            ++in.parentheses;
        } else if (c == ')') {
            --in.parentheses;
        } else if (c == '=' && in.parentheses <= 0) {
            in.assignment = true;
        }
    }
    in.scan_from = rt.line_length;
    return true;
}

// Whether the logical line goes on after the text's first `n` bytes (its
// trailing blanks cut).
bool Continues(const char* line, int n) {
    // n covers the whole line gathered so far, not just the last physical line: after "a," an
    // empty line trims back to the same comma, and the line still goes on.
    const LineInputState& in = In();
    if (n == 0) return false;
    const char last = line[n - 1];
    if (last == ',' || last == '|') return true;
    if (in.assignment && std::strchr("+-*/", last) != nullptr) return true;
    return n >= 4 && IsBlank(line[n - 4]) && ascii::Lower(line[n - 3]) == 'a' &&
           ascii::Lower(line[n - 2]) == 'n' && ascii::Lower(line[n - 1]) == 'd';
}

int Complete() {
    Runtime& rt = Rt();
    int n = rt.line_length;
    while (n > 0 && IsBlank(rt.line[n - 1]))
        --n;
    rt.line_length = n;
    rt.line[n] = '\0';
    rt.scan_position = 0;
    ResetLogicalLine();
    return kPpLine;
}

}  // namespace

// The order of the tests matters. The demonstration comes before the editor because its key wait
// sets the same input state, and the key would otherwise be edited into a line.
int PpReadLine(const char* prompt, int length) {
    Runtime& rt = Rt();
    LineInputState& in = In();
    if (in.line_ready) {
        in.line_ready = false;
        return kPpLine;
    }
    if (in.demonstration) {
        if (!in.demo_waits) return Demonstrate();
        in.demo_waits = false;
        in.input_state = 0;
        SetStatus(nullptr);
        return kPpLine;
    }
    if (PpEditing()) {
        if (PpEditKeys() == 0) return kPpWait;
        // The line is handed over right here, so Deliver's mark is taken back; left set, it would
        // make the next call return the same line again.
        in.line_ready = false;
        return kPpLine;
    }
    if (PpInputFileMode()) {
        int n = 0;
        if (PpPreprocess(rt.line + in.read_offset, kLineBytes - in.read_offset + 1, &n) == 0)
            return kPpEnd;
        SetLineLength(n);
        return kPpLine;
    }
    if (PpEditLine(prompt, length, nullptr) == 0) return kPpWait;
    in.line_ready = false;
    return kPpLine;
}

int PpNextStatement(const char* prompt, int length) {
    Runtime& rt = Rt();
    LineInputState& in = In();
    for (;;) {
        const int r = PpReadLine(prompt, length);
        if (r == kPpWait) return r;
        if (r == kPpEnd) {
            if (in.read_offset == 0) return kPpEnd;
            // Falls back to the part already gathered; Complete then cuts the joining blank at its
            // end.
            rt.line_length = in.read_offset;
            return Complete();
        }
        if (!Scan()) return Complete();
        int n = rt.line_length;
        if (in.quote == 0) {
            while (n > 0 && IsBlank(rt.line[n - 1]))
                --n;
            if (!Continues(rt.line, n)) return Complete();
        } else {
            ++in.quote_count;  // the blank that joins the lines
        }
        // Leaves room for the joining blank and at least one character more. PpPreprocess answers
        // a size below 2 as if the input had ended; past this test it gets at least 2.
        if (n + 1 >= kLineBytes) {
            RtSetError(kErrLineTooLong);
            return Complete();
        }
        rt.line[n] = ' ';
        in.read_offset = n + 1;
        in.scan_from = n + 1;
        rt.line_length = n + 1;
        rt.line[n + 1] = '\0';
    }
}

// A file that cannot be opened leaves a running demonstration as it was.
bool PpStartDemonstration(const char* name) {
    LineInputState& in = In();
    FilePtr f(std::fopen(LangResolveFileName(name), "r"));
    if (!f) return false;
    in.demonstration = std::move(f);
    in.demo_waits = false;
    return true;
}
