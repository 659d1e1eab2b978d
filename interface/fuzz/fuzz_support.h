// What the interface's fuzz targets share: a working directory of the run's
// own, the program's window class with the main window on a fresh canvas
// (headless), serving the queue, the focus check, closing every screen, and
// an engine's operand block laid in a runtime's arena.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "interface/screens/control.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/window/main_window.h"
#include "runtime/core/runtime_state.h"

namespace fuzzsup {

// Makes a directory from `pattern` (its trailing XXXXXX replaced in place;
// it must outlive the run), enters it and removes it at exit; false when it
// cannot.
inline bool EnterWorkDirectory(char* pattern) {
    static char* dir = nullptr;
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return false;
    dir = pattern;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    return true;
}

// The program's window class and a main window of 200 x 150 on a fresh
// canvas.
inline void MainWindow() {
    CnvResetForTest();
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.cbWndExtra = 4;
    wc.lpszClassName = kCnvWindowClass;
    RegisterClass(&wc);
    const HWND main =
        CreateWindow(kCnvWindowClass, "Pelinar", WS_POPUP, 0, 0, 200, 150, 0, 0, 0, nullptr);
    CnvSetMainWindow(main);
    CnvSystemColours();
}

// Serves the queue; paints and posted messages end, and a bound keeps a
// fault from hanging.
inline void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++i)
        if (msg.message != WM_QUIT) DispatchMessage(&msg);
}

// The focus is nothing, or a live object that knows it holds it.
inline void CheckFocus() {
    const std::uint32_t focus = CtlPointers().focus;
    if (focus == 0) return;
    const Control* o = CtlFind(focus);
    if (o == nullptr || o->FocusState != kCtlFocused) std::abort();
}

// Destroys every screen, closes their windows and serves what that posted;
// then no object may be left.
inline void CloseScreens() {
    ScrResetForTest();
    for (int slot = 1; slot < kScreenSlots; ++slot)
        if (CnvWindowOf(slot) != 0) CnvCloseWindow(slot);
    Pump();
    if (CtlLiveCount() != 0) std::abort();
    CtlPointers() = CtlPointerState{};
}

// Lays `n` bytes as an operand block at the top of a block of the runtime's
// arena, after blocks of the given sizes that the operands may name as
// buffers and results, so that a read past them is the stack's end; the
// stack pointer, 0 when the arena has no room.
inline std::uint32_t OperandBlock(Runtime& rt, const std::uint8_t* bytes, std::uint32_t n,
                                  std::initializer_list<std::uint32_t> blocks) {
    for (std::uint32_t size : blocks)
        rt.arena.Allocate(size);
    const std::uint32_t block = rt.arena.Allocate(n + 4);
    if (block == 0) return 0;
    std::uint8_t* at = rt.arena.At(block, n + 4);
    std::memset(at, 0, n + 4);
    std::memcpy(at + 4, bytes, n);
    rt.stack_end = block + n + 4;
    return block + 4;
}

}  // namespace fuzzsup
