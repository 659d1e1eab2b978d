// Test doubles for the command processor and interface object services
// that sessions and the segment store call
// (runtime/hooks/). A test program includes this
// header once; each double keeps what it was given in `sessdbl::g`, and the
// command step runs the test's `step` function on the current runtime.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/interface_hooks.h"

namespace sessdbl {

struct Doubles {
    std::function<void()> step;        // the command processor's step; none: nothing waits
    std::vector<std::int32_t> events;  // event word at each step
    int screens_opened = 0;
    int screens_closed = 0;
    bool has_top = true;
    int client_width = 641;  // the command screen's client size
    int client_height = 401;
    int pending_input_mode = 0, loop_mode = 0;
    int frames = 0;  // nested command frames
    int resets = 0;
    std::vector<std::uint8_t> screen_state = std::vector<std::uint8_t>(kScreenStateBytes);
    int focus_changes = 0;
    std::function<void(std::FILE*)> command_input;  // reads a command file
};

inline Doubles g;

inline void InstallHooks();

inline void Reset() {
    InstallHooks();
    g = Doubles{};
}

}  // namespace sessdbl

namespace sessdbl {
namespace fn {

inline void CpSessionStep() {
    sessdbl::g.events.push_back(Rt().event_word);
    if (sessdbl::g.step) {
        sessdbl::g.step();
    } else {
        Rt().suspend_code = 0;
    }
}
inline bool CpPopFrame() {
    if (sessdbl::g.frames == 0) return false;
    --sessdbl::g.frames;
    return true;
}
inline void CpResetProgram() {
    ++sessdbl::g.resets;
}
inline void CpRunCommandInput(std::FILE* input) {
    if (sessdbl::g.command_input) sessdbl::g.command_input(input);
}
inline void CpSetPendingInputMode(int mode) {
    sessdbl::g.pending_input_mode = mode;
}
inline void CpSetLoopMode(int mode) {
    sessdbl::g.loop_mode = mode;
}
inline void* ScrTopObject() {
    static int top;
    return sessdbl::g.has_top ? &top : nullptr;
}
inline void* ScrCurrentObject() {
    return ScrTopObject();
}
inline void* ScrOpen(std::uint32_t, void*, int* width, int* height) {
    static int screen;
    ++sessdbl::g.screens_opened;
    *width = sessdbl::g.client_width;
    *height = sessdbl::g.client_height;
    return &screen;
}
inline int ScrCloseCurrent() {
    ++sessdbl::g.screens_closed;
    return 0;
}
inline void ScrSaveScreenState(std::uint8_t* block) {
    std::memcpy(block, sessdbl::g.screen_state.data(), kScreenStateBytes);
}
inline void ScrRestoreScreenState(const std::uint8_t* block) {
    std::memcpy(sessdbl::g.screen_state.data(), block, kScreenStateBytes);
}
inline void ScrFocus(void*) {
    ++sessdbl::g.focus_changes;
}

}  // namespace fn

// Installs these doubles in the runtime's hooks; done at start and by Reset().
inline void InstallHooks() {
    CompilerCalls.CpSessionStep = fn::CpSessionStep;
    CompilerCalls.CpPopFrame = fn::CpPopFrame;
    CompilerCalls.CpResetProgram = fn::CpResetProgram;
    CompilerCalls.CpRunCommandInput = fn::CpRunCommandInput;
    CompilerCalls.CpSetPendingInputMode = fn::CpSetPendingInputMode;
    CompilerCalls.CpSetLoopMode = fn::CpSetLoopMode;
    InterfaceCalls.ScrInitObject = [](void*, int) {};
    InterfaceCalls.ScrTopObject = fn::ScrTopObject;
    InterfaceCalls.ScrCurrentObject = fn::ScrCurrentObject;
    InterfaceCalls.ScrOpen = fn::ScrOpen;
    InterfaceCalls.ScrCloseCurrent = fn::ScrCloseCurrent;
    InterfaceCalls.ScrSaveScreenState = fn::ScrSaveScreenState;
    InterfaceCalls.ScrRestoreScreenState = fn::ScrRestoreScreenState;
    InterfaceCalls.ScrFocus = fn::ScrFocus;
}
inline const bool g_hooks_installed = (InstallHooks(), true);

}  // namespace sessdbl
