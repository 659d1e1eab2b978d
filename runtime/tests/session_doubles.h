// Test doubles for the command processor, interface object and console
// services that sessions and the segment store call
// (runtime/services/session_services.h). A test program includes this
// header once; each double keeps what it was given in `sessdbl::g`, and the
// command step runs the test's `step` function on the current runtime.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/runtime_state.h"
#include "runtime/services/session_services.h"

namespace sessdbl {

struct Doubles {
    std::function<void()> step;        // the command processor's step; none: nothing waits
    std::vector<std::int32_t> events;  // event word at each step
    int screens_opened = 0;
    int screens_closed = 0;
    bool has_top = true;
    int client_width = 641;  // the command screen's client size
    int client_height = 401;
    int cell_width = 8;
    int cell_height = 16;
    int text_column = -1, text_row = -1;
    int pending_input_mode = 0, loop_mode = 0;
    int frames = 0;  // nested command frames
    int resets = 0;
    std::vector<std::uint8_t> screen_state = std::vector<std::uint8_t>(kScreenStateBytes);
    int focus_changes = 0;
    int origin_x = 0, origin_y = 0;
    int cursor_column = 0, cursor_row = 0;
    int key_code = 0;
    bool caret_shown = false;
    int caret_column = -1, caret_row = -1;
    std::function<void(std::FILE*)> command_input;  // reads a command file
};

inline Doubles g;

inline void Reset() {
    g = Doubles{};
}

}  // namespace sessdbl

void CpSessionStep() {
    sessdbl::g.events.push_back(Rt().event_word);
    if (sessdbl::g.step) {
        sessdbl::g.step();
    } else {
        Rt().suspend_code = 0;
    }
}
bool CpPopFrame() {
    if (sessdbl::g.frames == 0) return false;
    --sessdbl::g.frames;
    return true;
}
void CpResetProgram() {
    ++sessdbl::g.resets;
}
void CpRunCommandInput(std::FILE* input) {
    if (sessdbl::g.command_input) sessdbl::g.command_input(input);
}
void CpSetPendingInputMode(int mode) {
    sessdbl::g.pending_input_mode = mode;
}
void CpSetLoopMode(int mode) {
    sessdbl::g.loop_mode = mode;
}
void ScrInitObject(void*, int) {}
void* ScrTopObject() {
    static int top;
    return sessdbl::g.has_top ? &top : nullptr;
}
void* ScrCurrentObject() {
    return ScrTopObject();
}
void* ScrOpen(std::uint32_t, void*, int* width, int* height) {
    static int screen;
    ++sessdbl::g.screens_opened;
    *width = sessdbl::g.client_width;
    *height = sessdbl::g.client_height;
    return &screen;
}
int ScrCloseCurrent() {
    ++sessdbl::g.screens_closed;
    return 0;
}
void ScrSaveScreenState(std::uint8_t* block) {
    std::memcpy(block, sessdbl::g.screen_state.data(), kScreenStateBytes);
}
void ScrRestoreScreenState(const std::uint8_t* block) {
    std::memcpy(sessdbl::g.screen_state.data(), block, kScreenStateBytes);
}
void ScrFocus(void*) {
    ++sessdbl::g.focus_changes;
}
void ConRepaint() {}
void ConShowCaret(int on) {
    sessdbl::g.caret_shown = on != 0;
}
void ConPlaceCaret(int column, int row) {
    sessdbl::g.caret_column = column;
    sessdbl::g.caret_row = row;
}
int ConCellWidth() {
    return sessdbl::g.cell_width;
}
int ConCellHeight() {
    return sessdbl::g.cell_height;
}
void ConSetTextSize(int column, int row) {
    sessdbl::g.text_column = column;
    sessdbl::g.text_row = row;
}
// The console layer's own calls, so that the test needs no window.
void ConSetOrigin(int x, int y) {
    sessdbl::g.origin_x = x;
    sessdbl::g.origin_y = y;
}
void ConSetCellSize(int width, int height) {
    sessdbl::g.cell_width = width;
    sessdbl::g.cell_height = height;
}
void ConGetXY(int* column, int* row) {
    *column = sessdbl::g.cursor_column;
    *row = sessdbl::g.cursor_row;
}
int ConLastKeyCode() {
    return sessdbl::g.key_code;
}
