// Test doubles for the services the interpreter calls in the compiler, the
// statement executors and the interface system (runtime/hooks/). Include
// in exactly one file of a test program, beside service_doubles.h. Its
// session and segment-slot calls are the real ones: the command step and the
// interface objects that sessions use are session_doubles.h's, included
// here. Each call is logged in `vmdbl::g.calls` as its name and arguments;
// the interactive choices wait `waits` times (setting their suspend code)
// before they answer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/hooks/interface_hooks.h"
#include "runtime/tests/session_doubles.h"

namespace vmdbl {

struct Doubles {
    std::vector<std::string> calls;
    int waits = 0;                 // answers still to hold back
    std::string answer = "a.txt";  // the chosen file or line
    int answer_error = 0;          // set with the answer
    std::int32_t value = 0;        // EntReadValues' answer
    int symbol_bytes = 0;          // EntPickSymbol's consumption
    int rebuild_bytes = 4;         // ScrRebuildPatched's consumption
    std::int32_t rect[3] = {};     // CpOpenWindowVar's rectangle
};
inline Doubles g;

inline void Log(const std::string& s) {
    g.calls.push_back(s);
}

// True while the choice still waits: the suspend code is set.
inline bool Wait(int code) {
    if (g.waits <= 0) return false;
    --g.waits;
    Rt().suspend_code = code;
    return true;
}

inline void Answer() {
    Runtime& rt = Rt();
    std::memcpy(rt.line, g.answer.data(), g.answer.size());
    rt.line_length = static_cast<int>(g.answer.size());
    if (g.answer_error != 0) RtSetError(g.answer_error);
}

}  // namespace vmdbl

namespace vmdbl {
namespace fn {

inline void DefSplitPath(const char* path, int length, int* name_start, int* extension_start) {
    *name_start = 0;
    *extension_start = -1;
    for (int i = 0; i < length; ++i) {
        if (path[i] == ':' || path[i] == '\\' || path[i] == ']' || path[i] == '/')
            *name_start = i + 1;
        if (path[i] == '.') *extension_start = i;
    }
}
inline void CpDumpWords(int area, std::int32_t first, std::int32_t count, std::uint32_t variable) {
    vmdbl::Log("CpDumpWords " + std::to_string(area) + " " + std::to_string(first) + " " +
               std::to_string(count) + " " + std::to_string(variable));
}
inline void WsShowUsage() {
    vmdbl::Log("WsShowUsage");
}
inline void CpOpenWindowVar(std::uint32_t symbol, std::int32_t rectangle[3]) {
    vmdbl::Log("CpOpenWindowVar " + std::to_string(symbol));
    std::memcpy(rectangle, vmdbl::g.rect, sizeof vmdbl::g.rect);
}
inline void CpCloseWindowVar(std::uint32_t symbol) {
    vmdbl::Log("CpCloseWindowVar " + std::to_string(symbol));
}
inline void EmitInterfaceSource(const char* name, int length, std::uint32_t segment) {
    vmdbl::Log("EmitInterfaceSource " + std::string(name, static_cast<std::size_t>(length)) + " " +
               std::to_string(segment));
}
inline void EmitObjectSource(std::uint32_t object, int format, int kind) {
    vmdbl::Log("EmitObjectSource " + std::to_string(object) + " " + std::to_string(format) + " " +
               std::to_string(kind));
}
inline std::int32_t EntReadValues(std::int32_t layout, std::int32_t flags, std::int32_t fields,
                                  std::int32_t) {
    vmdbl::Log("EntReadValues " + std::to_string(layout) + " " + std::to_string(flags) + " " +
               std::to_string(fields));
    if (vmdbl::Wait(27)) return 0;
    return vmdbl::g.value;
}
inline int EntPickSymbol(std::uint32_t, int kind, std::uint32_t) {
    vmdbl::Log("EntPickSymbol " + std::to_string(kind));
    if (vmdbl::Wait(29)) return 0;
    return vmdbl::g.symbol_bytes;
}
inline void EntPickFile(const char* pattern, int length) {
    vmdbl::Log("EntPickFile " + std::string(pattern, static_cast<std::size_t>(length)));
    if (!vmdbl::Wait(34)) vmdbl::Answer();
}
inline void EntPickFromFile(const char* name, int length) {
    vmdbl::Log("EntPickFromFile " + std::string(name, static_cast<std::size_t>(length)));
    if (!vmdbl::Wait(35)) vmdbl::Answer();
}
inline void EntPickSetMembers(std::uint32_t set, int kind) {
    vmdbl::Log("EntPickSetMembers " + std::to_string(set) + " " + std::to_string(kind));
    vmdbl::Wait(36);
}
inline void JobOpenDefinedFile(int mode, std::uint32_t file) {
    vmdbl::Log("JobOpenDefinedFile " + std::to_string(mode) + " " + std::to_string(file) + " " +
               std::string(Rt().line, static_cast<std::size_t>(Rt().line_length)));
}
inline void OpenDesignScreens() {
    vmdbl::Log("OpenDesignScreens");
}
inline void OpenSelectSetScreen(std::uint32_t set) {
    vmdbl::Log("OpenSelectSetScreen " + std::to_string(set));
}
inline int ScrRebuildPatched(std::uint32_t) {
    vmdbl::Log("ScrRebuildPatched");
    return vmdbl::g.rebuild_bytes;
}

}  // namespace fn

// Installs these doubles in the runtime's hooks; done at start and by Reset().
inline void InstallHooks() {
    CompilerCalls.DefSplitPath = fn::DefSplitPath;
    ExecutorCalls.EntReadValues = fn::EntReadValues;
    CompilerCalls.CpDumpWords = fn::CpDumpWords;
    CompilerCalls.WsShowUsage = fn::WsShowUsage;
    CompilerCalls.CpOpenWindowVar = fn::CpOpenWindowVar;
    CompilerCalls.CpCloseWindowVar = fn::CpCloseWindowVar;
    CompilerCalls.EmitInterfaceSource = fn::EmitInterfaceSource;
    CompilerCalls.EmitObjectSource = fn::EmitObjectSource;
    ExecutorCalls.EntPickSymbol = fn::EntPickSymbol;
    ExecutorCalls.EntPickFile = fn::EntPickFile;
    ExecutorCalls.EntPickFromFile = fn::EntPickFromFile;
    ExecutorCalls.EntPickSetMembers = fn::EntPickSetMembers;
    ExecutorCalls.JobOpenDefinedFile = fn::JobOpenDefinedFile;
    InterfaceCalls.OpenDesignScreens = fn::OpenDesignScreens;
    InterfaceCalls.OpenSelectSetScreen = fn::OpenSelectSetScreen;
    InterfaceCalls.ScrRebuildPatched = fn::ScrRebuildPatched;
}
inline const bool g_hooks_installed = (InstallHooks(), true);

}  // namespace vmdbl
