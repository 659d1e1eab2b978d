// Test doubles for the services of the console and text windows, the
// compiler and the statement executors that the runtime calls
// (runtime/services/). A test program that includes this header (once) gets
// all of them; each keeps what it was given in `rtdbl::g`, which a test
// resets in its fixture. The canvas and the system engine (printing, the
// trace) are the real ones.
//
//   screen     the output window's rows as written, the console's text
//   boxes      message boxes the canvas showed (Boxes()); traces: the texts
//              the system engine traced (Traces(); taken from the debugger
//              output, as there is no trace window)
//   language   a test language description: records by (extended, group, n)
//              and messages by number
//   literals   CmpOperandList compiles numbers and names from the line
//              buffer's scan position (error 270 when none is there)
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/dialogs/message_box.h"
#include "host/files/debug_output.h"
#include "platform/canvas/canvas.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"
#include "runtime/services/compiler_services.h"
#include "runtime/services/console_services.h"
#include "runtime/services/executor_services.h"

namespace rtdbl {

struct Box {
    std::string caption;
    std::string text;
    int severity;
};

struct Doubles {
    // Boxes and trace.
    std::vector<Box> boxes;
    std::vector<std::string> traces;
    // Console and windows.
    std::map<int, std::string> screen;  // row -> cells written
    std::string console;
    int opens = 0;
    int saves = 0;
    int restores = 0;
    // Compiler.
    std::map<std::tuple<bool, int, int>, std::string> records;  // (extended, group, n)
    std::map<int, std::string> messages;
    std::map<std::int32_t, std::uint32_t> procedures;  // name -> symbol
    std::map<std::string, int> labels;                 // set element labels
    int save_area_bytes = -1;                          // -1: from the window
    // Executors.
    int solves = 0;
    int file_loops = 0;
};

inline Doubles g;

inline void Reset() {
    TakeShownMessageBoxes();
    host::CaptureDebugOutputForTest(true);
    host::TakeDebugOutput();
    g = Doubles{};
}

// The texts traced since the last Reset.
inline std::vector<std::string>& Traces() {
    for (std::string& t : host::TakeDebugOutput())
        g.traces.push_back(std::move(t));
    return g.traces;
}

// The canvas's boxes since the last Reset, with their severity.
inline std::vector<Box>& Boxes() {
    for (const ShownMessageBox& b : TakeShownMessageBoxes()) {
        const UINT icon = b.type & 0xF0;
        const int severity = icon == MB_ICONINFORMATION   ? 0
                             : icon == MB_ICONEXCLAMATION ? 1
                             : icon == MB_ICONSTOP        ? 2
                                                          : -1;
        g.boxes.push_back({b.caption, b.text, severity});
    }
    return g.boxes;
}

inline void PutCell(int column, int row, const char* text, int n) {
    std::string& line = g.screen[row];
    if (line.size() < static_cast<std::size_t>(column + n))
        line.resize(static_cast<std::size_t>(column + n), ' ');
    line.replace(static_cast<std::size_t>(column), static_cast<std::size_t>(n), text,
                 static_cast<std::size_t>(n));
}

}  // namespace rtdbl

// ---- Console and text windows ----

void TwnPutText(const char* text, int n, int, int column, int row) {
    rtdbl::PutCell(column, row, text, n);
}
void TwnRepeatChar(char c, int n, TwnWindow* w) {
    n = std::min(n, w->right - w->column + 1);
    if (n <= 0) return;
    const std::string run(static_cast<std::size_t>(n), c);
    rtdbl::PutCell(w->column, w->row, run.data(), n);
    w->column = static_cast<std::uint8_t>(w->column + n);
}
void TwnNewLine(TwnWindow* w) {
    w->column = w->left;
    if (w->row < w->bottom) ++w->row;
}
void TwnOpen(TwnWindow* w) {
    ++rtdbl::g.opens;
    for (int r = w->top; r <= w->bottom; ++r)
        rtdbl::g.screen.erase(r);
    w->column = w->left;
    w->row = w->top;
}
void TwnSaveUnder(const TwnWindow*, std::uint8_t*) {
    ++rtdbl::g.saves;
}
void TwnRestoreUnder(const TwnWindow*, const std::uint8_t*) {
    ++rtdbl::g.restores;
}
void ConWrite(const char* text, int n, int new_line) {
    rtdbl::g.console.append(text, static_cast<std::size_t>(n));
    if (new_line) rtdbl::g.console += '\n';
}
int ConNewLine(std::FILE* stream) {
    if (stream == stdout) {
        ConWrite("", 0, 1);
        return 1;
    }
    std::fputc('\n', stream);
    return 0;
}
int ConFormFeed(std::FILE* stream) {
    if (stream != stdout) std::fputc('\f', stream);
    return 1;
}
int ConWriteStream(std::FILE* stream, const void* data, int n) {
    if (stream == stdout)
        ConWrite(static_cast<const char*>(data), n, 0);
    else
        std::fwrite(data, 1, static_cast<std::size_t>(n), stream);
    return n;
}
std::FILE* ConAuxStream() {
    return nullptr;
}

// ---- Compiler ----

const char* LangResolveFileName(const char* name) {
    return name;
}
std::uint32_t CmpLookupName(std::int32_t packed_name, int kind) {
    if (kind != 5) return 0;
    auto it = rtdbl::g.procedures.find(packed_name);
    return it == rtdbl::g.procedures.end() ? 0 : it->second;
}
inline int ReadLanguageRecord(bool extended, std::int32_t* out, int capacity, int n, int group) {
    auto it = rtdbl::g.records.find({extended, group, n});
    if (it == rtdbl::g.records.end() || capacity < 1) return 0;
    const std::string& t = it->second;
    const int words = std::min(static_cast<int>(t.size() + 3) / 4 + 1, capacity);
    std::memset(out, 0, static_cast<std::size_t>(words) * 4);
    const int bytes = std::min(static_cast<int>(t.size()), (words - 1) * 4);
    out[0] = bytes;
    std::memcpy(out + 1, t.data(), static_cast<std::size_t>(bytes));
    return words;
}
int LangReadRecord(std::int32_t* out, int capacity, int n, int group) {
    return ReadLanguageRecord(false, out, capacity, n, group);
}
int LangReadExtRecord(std::int32_t* out, int capacity, int n, int group) {
    return ReadLanguageRecord(true, out, capacity, n, group);
}
const unsigned char* LangText(int n) {
    static unsigned char counted[256];
    auto it = rtdbl::g.messages.find(n);
    if (it == rtdbl::g.messages.end()) return nullptr;
    const std::size_t len = std::min<std::size_t>(it->second.size(), 255);
    counted[0] = static_cast<unsigned char>(len);
    std::memcpy(counted + 1, it->second.data(), len);
    return counted;
}
void CmpOperandList(int kind, int) {
    Runtime& rt = Rt();
    int p = rt.scan_position;
    while (p < rt.line_length && rt.line[p] == ' ')
        ++p;
    int end = p;
    while (end < rt.line_length && rt.line[end] != ' ' && rt.line[end] != ',')
        ++end;
    std::int32_t value = 0;
    if (end == p) {
        RtSetError(270);
    } else if (kind == -2) {
        value = static_cast<std::int32_t>(NameToSymbol(rt.line + p, end - p));
    } else {
        const double v = RtTextToReal(rt.line + p, end - p);
        if (rt.io_status != 0) {
            RtSetError(271);
            rt.io_status = 0;
        } else if (kind == 0) {
            const float f = static_cast<float>(v);
            std::memcpy(&value, &f, sizeof value);
        } else {
            value = static_cast<std::int32_t>(v);
        }
    }
    AreaPut(rt.code, rt.emit_index, value);
    rt.scan_position = end;
}
int CmpSetElementIndex(std::uint32_t, int) {
    Runtime& rt = Rt();
    int p = rt.scan_position;
    while (p < rt.line_length && rt.line[p] == ' ')
        ++p;
    int end = p;
    while (end < rt.line_length && rt.line[end] != ' ')
        ++end;
    rt.scan_position = end;
    auto it = rtdbl::g.labels.find(std::string(rt.line + p, static_cast<std::size_t>(end - p)));
    if (it == rtdbl::g.labels.end()) {
        RtSetError(237);
        return 0;
    }
    return it->second;
}
int CpSaveAreaBytes(const TwnWindow* w) {
    if (rtdbl::g.save_area_bytes >= 0) return rtdbl::g.save_area_bytes;
    return (w->right - w->left + 3) * (w->bottom - w->top + 3) * 2;
}

// ---- Executors ----

void WriteSetElementLabel(std::int32_t, double value, int) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "L%d", static_cast<int>(value));
    Runtime& rt = Rt();
    std::memcpy(rt.line + rt.line_length, text, static_cast<std::size_t>(n));
    rt.line_length += n;
    rt.line[rt.line_length] = 0;
}
std::uint32_t FetchOperandAt(std::uint32_t at) {
    Runtime& rt = Rt();
    rt.operand_pointer = at;
    OpndAddress(kOpndFetchReal);
    if (rt.error > 0 && rt.error < 5) rt.error = 0;
    return rt.operand_pointer;
}
void SolveEquations() {
    ++rtdbl::g.solves;
}
int JobStepFileLoop() {
    ++rtdbl::g.file_loops;
    return 0;
}
