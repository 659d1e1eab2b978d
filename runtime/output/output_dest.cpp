// Output destinations: the output window, the console, the output file and
// printer pages; and the emission of the line buffer to them.
#include <algorithm>
#include <cstring>

#include "foundation/storage/rec_list.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/system/system_services.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"
#include "runtime/output/output.h"

namespace {

constexpr int kNone = 0;
constexpr int kWindow = 1;
constexpr int kWindowAndConsole = 2;
constexpr int kFile = 3;

constexpr int kFixedFont = 2;
constexpr int kNormalWeight = 1;

OutputSettings& Out() {
    return Rt().out;
}

int PageWidth() {
    // The lower bound of 1 keeps a zero or negative setting from giving an empty or negative line
    // width.
    return std::clamp(Out().page_width, 1, kMaxPageWidth);
}

// ---- Printer pages ----

void PrinterStartPage() {
    PrinterState& p = Out().printer;
    SysStartPrintDoc();
    CnvSelectFont(kFixedFont, 0, kNormalWeight, 0);
    int horizontal = 0, vertical = 0;
    SysPrinterSize(&horizontal, &vertical);
    // The font is selected before the height is read, so that rows are measured in the font the
    // lines are drawn in. The minimum of 1 protects the division below.
    p.line_height = std::max(CnvLineHeight(), 1);
    p.rows = std::max(vertical / p.line_height, 1);
    p.row = 0;
    p.page_open = true;
}

void PrinterAppend(const char* text, int n) {
    PrinterState& p = Out().printer;
    // What doesn't fit in the rest of the pending line is dropped; the length therefore never
    // passes kLineBytes, which keeps the clamp's bounds in order.
    n = std::clamp(n, 0, kLineBytes - p.pending_length);
    std::memcpy(p.pending + p.pending_length, text, static_cast<std::size_t>(n));
    p.pending_length += n;
}

void PrinterEndLine() {
    PrinterState& p = Out().printer;
    // A page is opened only when a line is about to be drawn, so filling or ending a page doesn't
    // leave a blank one behind.
    if (!p.page_open) PrinterStartPage();
    int horizontal = 0, vertical = 0;
    SysPrinterSize(&horizontal, &vertical);
    CnvTextOut(0, p.row * p.line_height, horizontal, p.line_height, p.pending, p.pending_length, 0);
    p.pending_length = 0;
    // An empty line takes a row too. The page closes as soon as its last row is used; row keeps
    // its value until the next page starts, and OutSetTarget relies on that.
    if (++p.row >= p.rows) {
        SysEndPrintPage();
        p.page_open = false;
    }
}

void PrinterEndPage() {
    PrinterState& p = Out().printer;
    if (p.pending_length > 0) PrinterEndLine();
    // Drawing the pending line may have filled the page and closed it already, so the flag is
    // tested after that step to avoid ending the page twice.
    if (!p.page_open) return;
    SysEndPrintPage();
    p.page_open = false;
}

// The file destination: the output stream, or the printer's line.
void FileWrite(const char* text, int n) {
    // Printer text only gathers here and is drawn when the line ends, whereas a stream gets each
    // piece at once.
    if (Out().target == OutTarget::kPrinter)
        PrinterAppend(text, n);
    else
        ConWriteStream(Out().stream, text, n);
}

// ---- Routes ----

// Spaces in front of a line of n characters aligned in `width`.
int AlignPadding(int n, int width) {
    const int alignment = Out().alignment;
    // Negative alignment is left, 0 is centred and positive is right. A line of 21 in a width of
    // 80 gets 59 / 2 = 29 spaces when centred. A line that fills the width gets none, so the
    // result is never negative.
    if (n >= width || alignment < 0) return 0;
    return alignment == 0 ? (width - n) / 2 : width - n;
}

void FileRoute(const char* text, int n) {
    OutputSettings& o = Out();
    n = std::min(n, PageWidth());
    // A positive end_line_mode starts a new page before the line, and a negative one leaves the
    // line open so that the next text continues it. OutEmitLine sets the mode back to 0 after each
    // line.
    if (o.end_line_mode > 0) OutFlush(true);
    OutRepeatChar(true, o.fill, AlignPadding(n, PageWidth()));
    OutWriteText(true, text, n);
    if (o.end_line_mode >= 0) OutEndLine(true);
}

void WindowRoute(const char* text, int n) {
    const TwnWindow* w = Out().window;
    // The window's right column is inclusive, hence the + 1. Without a window the page width
    // stands in, and the console may still receive the line.
    const int width = w ? w->right - w->left + 1 : PageWidth();
    n = std::min(n, std::max(width, 0));
    OutRepeatChar(false, ' ', AlignPadding(n, width));
    OutWriteText(false, text, n);
    OutEndLine(false);
}

}  // namespace

int OutDestination(bool to_file) {
    const OutputSettings& o = Out();
    if (to_file) {
        if (o.target == OutTarget::kStream || o.target == OutTarget::kPrinter) return kFile;
        if (o.target == OutTarget::kNone) return kNone;
    }
    // A file request whose target is neither a stream, the printer nor kNone also ends here, so
    // such file output appears in the window.
    return o.echo >= 1 ? kWindowAndConsole : kWindow;
}

void OutWriteText(bool to_file, const char* text, int n) {
    if (n <= 0) return;
    OutputSettings& o = Out();
    const int d = OutDestination(to_file);
    if (d == kFile) return FileWrite(text, n);
    if (d == kNone) return;
    if (TwnWindow* w = o.window) {
        TwnPutText(text, n, w->attribute, w->cursor_column, w->cursor_row);
        // The column is stored in one byte. Without the cap, 250 + 10 would wrap round to 4
        // instead of stopping at 255.
        w->cursor_column = static_cast<std::uint8_t>(std::min(w->cursor_column + n, 255));
    }
    if (d == kWindowAndConsole) ConWrite(text, n, 0);
}

void OutRepeatChar(bool to_file, char c, int n) {
    if (n <= 0) return;
    OutputSettings& o = Out();
    const int d = OutDestination(to_file);
    char run[kLineBytes];
    // The run is built on the stack, so longer requests are cut to one line's bytes.
    n = std::min(n, kLineBytes);
    std::memset(run, c, static_cast<std::size_t>(n));
    if (d == kFile) return FileWrite(run, n);
    if (d == kNone) return;
    if (o.window) TwnRepeatChar(static_cast<unsigned char>(c), n, *o.window);
    if (d == kWindowAndConsole) ConWrite(run, n, 0);
}

void OutEndLine(bool to_file) {
    OutputSettings& o = Out();
    const int d = OutDestination(to_file);
    if (d == kFile) {
        if (o.target == OutTarget::kPrinter)
            PrinterEndLine();
        else
            ConNewLine(o.stream);
        return;
    }
    if (d == kNone) return;
    if (o.window) TwnNewLine(*o.window);
    if (d == kWindowAndConsole) ConWrite("", 0, 1);
}

void OutFlush(bool to_file) {
    OutputSettings& o = Out();
    const int d = OutDestination(to_file);
    if (d == kFile) {
        if (o.target == OutTarget::kPrinter)
            PrinterEndPage();
        else
            ConFormFeed(o.stream);
        return;
    }
    // Reopening the window is the page break on this route; with window output off, nothing
    // happens.
    if (d != kNone && o.window_output && o.window) TwnOpen(*o.window);
}

void OutSetTarget(OutTarget target, std::FILE* stream) {
    OutputSettings& o = Out();
    if (o.target == OutTarget::kPrinter) {
        if (o.printer.pending_length > 0) PrinterEndLine();
        // Each opened page has at least one line drawn on it, so row above 0 shows that a document
        // was begun even when its last page is already closed. The pending line must be drawn
        // first, as it may be what starts the document.
        if (o.printer.page_open || o.printer.row > 0) SysEndPrintDoc();
        o.printer = PrinterState{};
    }
    o.target = target;
    o.stream = target == OutTarget::kStream ? stream : nullptr;
}

void OutEmitLine() {
    Runtime& rt = Rt();
    OutputSettings& o = rt.out;
    char text[kLineBytes + 3];
    int n = std::clamp(rt.line_length, 0, kLineBytes);
    // Works on a copy, since the quotes below need two bytes more than the line may hold.
    std::memcpy(text, rt.line, static_cast<std::size_t>(n));

    if (o.collect) {
        const int width = PageWidth();
        // Cutting to the page width first keeps padding plus text within that width, and so within
        // the aligned array.
        n = std::min(n, width);
        char aligned[kLineBytes + 1];
        const int pad = AlignPadding(n, width);
        std::memset(aligned, o.fill, static_cast<std::size_t>(pad));
        std::memcpy(aligned + pad, text, static_cast<std::size_t>(n));
        // A collected line never exceeds a record, and the list is in memory: the insert cannot
        // fail.
        (void)RecListInsert(o.collect, aligned, pad + n, nullptr);
    } else {
        // The same flag bit that stops a bare 5 from rounding up in FormatNumberWith also turns on
        // quoting here.
        if ((rt.fmt.flags & fmtf::kHalfDown) && n > 0) {
            // The regions overlap, so memmove is needed. The closing quote goes to n + 1 because n
            // still counts the unquoted text.
            std::memmove(text + 1, text, static_cast<std::size_t>(n));
            text[0] = '"';
            text[n + 1] = '"';
            n += 2;
        }
        const bool file_first = o.echo != 0 || o.print_mode > 1;
        if (file_first) {
            FileRoute(text, n);
            const bool to_stream =
                o.target == OutTarget::kStream || o.target == OutTarget::kPrinter;
            // The window gets its own copy only if the file route went to a stream or the printer.
            // For other targets except kNone that route has already written to the window, and a
            // second pass would show the line twice.
            if (to_stream && o.echo >= 1 && o.print_mode == 0) WindowRoute(text, n);
        } else {
            WindowRoute(text, n);
            if (o.print_mode != 0) FileRoute(text, n);
        }
    }
    rt.line_length = 0;
    rt.line[0] = 0;
    ++o.line_count;
    // The mode applies to a single line, so it must be reset only after the routes have read it.
    o.end_line_mode = 0;
}
