// Test doubles for the services of the compiler and the statement
// executors that the runtime calls (runtime/hooks/), beside the real
// console and text windows. A test program that includes this header (once) gets
// all of them; each keeps what it was given in `rtdbl::g`, which a test
// resets in its fixture. The canvas and the system engine (printing, the
// trace) are the real ones.
//
//   screen     the real console's cells (80 x 25, drawn in no window):
//              Row(r) reads them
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
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"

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

// The real console over an 80 x 25 screen of blanks that the output and
// the error reports write into; it draws nothing (no display), but keeps
// its cursor.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline std::vector<std::uint8_t> g_cells;

inline void ResetScreen() {
    g_cells.assign(kScreenColumns * kScreenRows * 2, 0);
    ConResetForTest();
    ConSetNoDisplay(1);
    ConCells = TwnBlankBuffer(g_cells.data(), kScreenColumns, kScreenRows, 7);
    TwnLineMode = 0;
}

// The characters of a row of the screen, without its trailing blanks.
inline std::string Row(int row) {
    std::string text;
    for (int c = 0; c < kScreenColumns; ++c)
        text += static_cast<char>(TwnCharAt(c, row));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// True while every row is blank.
inline bool ScreenBlank() {
    for (int r = 0; r < kScreenRows; ++r)
        if (!Row(r).empty()) return false;
    return true;
}

inline void InstallHooks();

inline void Reset() {
    InstallHooks();
    ResetScreen();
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

}  // namespace rtdbl

namespace rtdbl {
namespace fn {

// ---- Compiler ----

inline const char* LangResolveFileName(const char* name) {
    return name;
}
inline std::uint32_t CmpLookupName(std::int32_t packed_name, int kind) {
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
inline int LangReadRecord(std::int32_t* out, int capacity, int n, int group) {
    return ReadLanguageRecord(false, out, capacity, n, group);
}
inline int LangReadExtRecord(std::int32_t* out, int capacity, int n, int group) {
    return ReadLanguageRecord(true, out, capacity, n, group);
}
inline const unsigned char* LangText(int n) {
    static unsigned char counted[256];
    auto it = rtdbl::g.messages.find(n);
    if (it == rtdbl::g.messages.end()) return nullptr;
    const std::size_t len = std::min<std::size_t>(it->second.size(), 255);
    counted[0] = static_cast<unsigned char>(len);
    std::memcpy(counted + 1, it->second.data(), len);
    return counted;
}
inline void CmpOperandList(int kind, int) {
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
inline int CmpSetElementIndex(std::uint32_t, int) {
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
inline int CpSaveAreaBytes(const TwnWindow* w) {
    if (rtdbl::g.save_area_bytes >= 0) return rtdbl::g.save_area_bytes;
    return (w->right - w->left + 3) * (w->bottom - w->top + 3) * 2;
}

// ---- Executors ----

inline void WriteSetElementLabel(std::int32_t, double value, int) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "L%d", static_cast<int>(value));
    Runtime& rt = Rt();
    std::memcpy(rt.line + rt.line_length, text, static_cast<std::size_t>(n));
    rt.line_length += n;
    rt.line[rt.line_length] = 0;
}
inline std::uint32_t FetchOperandAt(std::uint32_t at) {
    Runtime& rt = Rt();
    rt.operand_pointer = at;
    OpndAddress(kOpndFetchReal);
    if (rt.error > 0 && rt.error < 5) rt.error = 0;
    return rt.operand_pointer;
}
inline void SolveEquations() {
    ++rtdbl::g.solves;
}
inline int JobStepFileLoop() {
    ++rtdbl::g.file_loops;
    return 0;
}

}  // namespace fn

// Installs these doubles in the runtime's hooks; done at start and by Reset().
inline void InstallHooks() {
    CompilerCalls.LangResolveFileName = fn::LangResolveFileName;
    CompilerCalls.CmpLookupName = fn::CmpLookupName;
    CompilerCalls.LangReadRecord = fn::LangReadRecord;
    CompilerCalls.LangReadExtRecord = fn::LangReadExtRecord;
    CompilerCalls.LangText = fn::LangText;
    CompilerCalls.CmpOperandList = fn::CmpOperandList;
    CompilerCalls.CmpSetElementIndex = fn::CmpSetElementIndex;
    CompilerCalls.CpSaveAreaBytes = fn::CpSaveAreaBytes;
    ExecutorCalls.WriteSetElementLabel = fn::WriteSetElementLabel;
    ExecutorCalls.FetchOperandAt = fn::FetchOperandAt;
    ExecutorCalls.SolveEquations = fn::SolveEquations;
    ExecutorCalls.JobStepFileLoop = fn::JobStepFileLoop;
}
inline const bool g_hooks_installed = (InstallHooks(), true);

}  // namespace rtdbl
