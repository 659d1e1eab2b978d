// RtReportError: the error word as printed lines.
//
// The report of an error (other than 31, which prints language message 46
// alone) is a record of up to nine parts, by the error's range:
//
//   ERRORS    CLASS    MESSAGE TEXT (language description)   ALSO
//   101-299   compile  group 4, record n - 101               the token text as
//                                                           detail (not for 115)
//   301-499   compile  extended group 1, record n - 301      the file name
//   501-599   run      group 1, record n - 501               the symbol the I/O
//                                                           status word names
//   601-699   run      extended group 4, record n - 601      the file name
//   700-      file     group 2, record n - 701               group 3, record
//                                                           status - 1 as detail
//
// Compile errors carry the source line number, the token column + 1 and the
// source line; from 501 on, while a procedure runs, the statement number and
// the procedure's name. Errors 701-709, 730, 731, 746 and 779 keep the line
// buffer's text (as do the file names of 301-499 and 601-699).
//
// Printed lines (Mn: language message n), each also written to the trace:
//
//   M48 (run and file) or M47 (compile), the number
//   compile: M49 line M50 column (M51 when none); M52 source text
//   run, in a procedure: M53 statement M54 procedure name
//   (blank)
//   M55 message text; M56 detail; M57 file or line text; symbol M58
//   (blank)
//
// Parts of a line are joined by one blank; lines whose part is empty are
// left out.
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/support/number_text.h"
#include "platform/system/system_services.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"

namespace {

constexpr int kHelpError = 31;
constexpr int kHelpMessage = 46;
constexpr int kCompileHeading = 47;
constexpr int kRunHeading = 48;
constexpr int kLineLabel = 49;
constexpr int kColumnLabel = 50;
constexpr int kNoColumn = 51;
constexpr int kSourceLabel = 52;
constexpr int kStatementLabel = 53;
constexpr int kProcedureLabel = 54;
constexpr int kTextLabel = 55;
constexpr int kDetailLabel = 56;
constexpr int kFileLabel = 57;
constexpr int kSymbolLabel = 58;
constexpr int kWaitForAnswer = 32;
constexpr int kEscapeKind = 18;
constexpr int kLeaveSession = 2;
constexpr int kStopInputFile = 1;
constexpr int kTraceMax = 255;
constexpr int kRecordWords = 65;  // a length word and 256 bytes of text
constexpr int kDefaultFrame = 1;

enum Class { kCompileError, kRunError, kFileError };

struct Report {
    Class cls = kRunError;
    int number = 0;
    std::string text;    // message text
    std::string where;   // line number or statement number
    std::string column;  // column or procedure name
    std::string source;  // source text
    std::string detail;
    std::string file_text;  // file name or line text
    std::string symbol;
    bool column_given = true;
};

std::string LangString(int n) {
    const unsigned char* t = CompilerCalls.LangText(n);
    return t ? std::string(reinterpret_cast<const char*>(t + 1), t[0]) : std::string();
}

std::string RecordText(bool extended, int n, int group) {
    if (n < 0) return {};
    std::int32_t words[kRecordWords] = {};
    const int got = extended ? CompilerCalls.LangReadExtRecord(words, kRecordWords, n, group)
                             : CompilerCalls.LangReadRecord(words, kRecordWords, n, group);
    if (got < 1) return {};
    const int bytes = std::clamp(words[0], 0, (std::min(got, kRecordWords) - 1) * 4);
    std::string s(static_cast<std::size_t>(bytes), ' ');
    for (int i = 0; i < bytes; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<char>(static_cast<std::uint32_t>(words[1 + i / 4]) >> (8 * (i % 4)));
    return s;
}

std::string SymbolName(std::int32_t symbol) {
    if (symbol <= 0 || Rt().symbols.Offset(static_cast<std::uint32_t>(symbol) - 1) == 0) return {};
    std::int32_t name;
    if (!AreaGet(Rt().symbols, static_cast<std::uint32_t>(symbol) - 1, &name)) return {};
    char text[kPackedNameTextMax + 1];
    return std::string(
        text, static_cast<std::size_t>(DecodePackedName(text, static_cast<std::uint32_t>(name))));
}

bool KeepsLineText(int e) {
    return (e >= 701 && e <= 709) || e == 730 || e == 731 || e == 746 || e == 779;
}

Report Build(const std::string& line) {
    const Runtime& rt = Rt();
    Report r;
    const int e = rt.error;
    r.number = e;
    const std::string name_text(line.c_str());  // a file name: the text up to its NUL
    if (e >= 101 && e <= 499) {
        r.cls = kCompileError;
        if (e <= 299) {
            r.text = RecordText(false, e - 101, 4);
            const int from = std::clamp(rt.token_start, 0, static_cast<int>(line.size()));
            const int to = std::clamp(rt.scan_position, from, static_cast<int>(line.size()));
            if (!rt.report.detail.empty())
                r.detail = rt.report.detail;
            else if (e != 115)
                r.detail = line.substr(static_cast<std::size_t>(from),
                                       static_cast<std::size_t>(to - from));
        } else {
            r.text = RecordText(true, e - 301, 1);
            r.file_text = name_text;
        }
        r.where = IntToText(rt.source_line);
        r.column_given = rt.token_start >= 0 && !line.empty();
        r.column = IntToText(rt.token_start + 1);
        r.source = line;
    } else if (e >= 501 && e <= 699) {
        r.cls = kRunError;
        if (e <= 599) {
            r.text = RecordText(false, e - 501, 1);
            r.symbol = SymbolName(rt.io_status);
        } else {
            r.text = RecordText(true, e - 601, 4);
            r.file_text = name_text;
        }
    } else if (e >= 700) {
        r.cls = kFileError;
        r.text = RecordText(false, e - 701, 2);
        if (rt.io_status > 0) r.detail = RecordText(false, rt.io_status - 1, 3);
        if (KeepsLineText(e)) r.file_text = line;
    }
    if (e >= 501 && rt.current_procedure != 0) {
        r.where = IntToText(rt.statement_pointer);
        r.column = SymbolName(static_cast<std::int32_t>(rt.current_procedure));
    }
    return r;
}

void Join(std::string& s, const std::string& part) {
    if (part.empty()) return;
    if (!s.empty()) s += ' ';
    s += part;
}

void PrintLine(const std::string& text) {
    SysTrace(text.substr(0, kTraceMax).c_str());
    Runtime& rt = Rt();
    rt.line_length = 0;
    rt.line[0] = 0;
    OutAppendText(text.data(), static_cast<int>(text.size()), 0);
    OutEmitLine();
}

void PrintLabelled(int label, const std::string& value) {
    if (value.empty()) return;
    std::string s = LangString(label);
    Join(s, value);
    PrintLine(s);
}

void Print(const Report& r) {
    std::string s = LangString(r.cls == kCompileError ? kCompileHeading : kRunHeading);
    Join(s, IntToText(r.number));
    PrintLine(s);
    if (r.cls == kCompileError) {
        s = LangString(kLineLabel);
        Join(s, r.where);
        if (r.column_given) {
            Join(s, LangString(kColumnLabel));
            Join(s, r.column);
        } else {
            Join(s, LangString(kNoColumn));
        }
        PrintLine(s);
        PrintLabelled(kSourceLabel, r.source);
    } else if (r.number >= 501 && Rt().current_procedure != 0) {
        s = LangString(kStatementLabel);
        Join(s, r.where);
        Join(s, LangString(kProcedureLabel));
        Join(s, r.column);
        PrintLine(s);
    }
    PrintLine("");
    PrintLabelled(kTextLabel, r.text);
    PrintLabelled(kDetailLabel, r.detail);
    PrintLabelled(kFileLabel, r.file_text);
    if (!r.symbol.empty()) {
        s = r.symbol;
        Join(s, LangString(kSymbolLabel));
        PrintLine(s);
    }
    PrintLine("");
}

// The words that save the cells under the error window: the compiler's
// count, 0 (no window) when it would not hold what the text windows copy.
std::uint32_t SaveAreaWords(const TwnWindow& window) {
    const int bytes = CompilerCalls.CpSaveAreaBytes(&window);
    if (bytes <= 0 || static_cast<std::size_t>(bytes) < TwnSaveAreaBytes(window)) return 0;
    return static_cast<std::uint32_t>(bytes + 3) / 4;
}

// Opens the error window over the output when one is configured and the
// cells under it fit above the symbol table's top.
void OpenWindow() {
    Runtime& rt = Rt();
    ReportState& st = rt.report;
    const TwnWindow& w = rt.error_window;
    if (w.left == 0 && w.top == 0 && w.right == 0 && w.bottom == 0) return;
    if (rt.error_window.border == 0) rt.error_window.border = kDefaultFrame;
    const std::uint32_t words = SaveAreaWords(rt.error_window);
    const std::uint32_t at = rt.symbols.used;
    std::uint8_t* area = words ? rt.arena.At(rt.symbols.Offset(at, words), words * 4) : nullptr;
    if (!area) return;
    TwnSaveUnder(rt.error_window, area);
    TwnOpen(rt.error_window);
    st.window_open = true;
    st.save_area = at;
    st.previous_window = rt.out.window;
    rt.out.window = &rt.error_window;
    rt.out.page_width = rt.error_window.right - rt.error_window.left + 1;
}

int TakeWindowDown() {
    Runtime& rt = Rt();
    ReportState& st = rt.report;
    rt.suspend_code = 0;
    if (!st.window_open) return 0;
    const std::uint32_t words = SaveAreaWords(rt.error_window);
    if (const std::uint8_t* area =
            words ? rt.arena.At(rt.symbols.Offset(st.save_area, words), words * 4) : nullptr)
        TwnRestoreUnder(rt.error_window, area);
    rt.out.window = st.previous_window;
    st = ReportState{};
    return rt.event_word / 256 == kEscapeKind ? kLeaveSession : kStopInputFile;
}

}  // namespace

int RtReportError(int keep) {
    Runtime& rt = Rt();
    if (rt.suspend_code != 0) return TakeWindowDown();
    if (rt.error == 0) return 0;  // nothing to report

    // The report uses the line buffer; what it held is put back afterwards.
    const std::string line(rt.line,
                           static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    const int read_limit = rt.read_limit;
    const std::uint32_t emit = rt.emit_index;
    const int page_width = rt.out.page_width;
    OpenWindow();

    if (rt.error == kHelpError) {
        PrintLine(LangString(kHelpMessage));
    } else {
        Print(Build(line));
    }
    rt.report.detail.clear();

    rt.out.page_width = page_width;
    std::memcpy(rt.line, line.data(), line.size());
    rt.line_length = static_cast<int>(line.size());
    rt.line[rt.line_length] = 0;
    rt.read_limit = read_limit;
    rt.emit_index = emit;
    if (keep == 0) {
        // Any error a running procedure raised ends it: one below 501 (a
        // date's, a compile error's number) would otherwise leave it
        // standing for the next statement's END to return from.
        rt.current_procedure = 0;
        rt.current_record = 0;
        rt.error = 0;
        rt.io_status = 0;
        rt.statement_pointer = 0;
    }
    if (rt.report.window_open) rt.suspend_code = kWaitForAnswer;
    return 0;
}
