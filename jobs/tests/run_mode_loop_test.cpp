// Run mode 4 through the program's real message loop: a program that gives
// way to pending paints goes on by itself, through the continuation it
// posts to the main window, the real session pump and command session.
#include <gtest/gtest.h>

#include <cstdint>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "host/display/paint.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/timers.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/tests/statement_asm.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/window/main_window.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace {

constexpr HINSTANCE kInstance = 9;
constexpr int kPasses = 40;
constexpr UINT_PTR kGuardTimer = 77;

int g_paints = 0;
int g_continues = 0;
std::uint32_t g_cell = 0;

std::uint32_t Cell(int i) {
    return 300 + static_cast<std::uint32_t>(i);
}

// [55 0]: the screen asks for a paint on every third pass.
void PaintNow(int) {
    Rt().statement_pointer = Js().statement_start + 1;
    if (ValueWord(Cell(0)) % 3 == 0) InvalidateRect(CnvWindowOf(0), nullptr, FALSE);
}
// [38 0 0 0]: the program's last statement ends the program's loop.
void CloseMain(int) {
    Rt().statement_pointer = Js().statement_start + 3;
    CnvCloseWindow(0);
}

void OnPaint(int, int) {
    ++g_paints;
}
void OnTimer(int) {
    ADD_FAILURE() << "the program did not go on by itself";
    CnvCloseWindow(0);
}
void Continue(std::uint32_t session) {
    ++g_continues;
    StmtContinueSession(session);
}

// Starts the session and its program, which yields before its first
// statement: a paint is pending.
std::uint32_t Start() {
    SessSetAreaSizes({nullptr, 65536, 65536, 65536});
    if (SessCreateMain(0, 4096, 64, 256) != 0) return 1;
    Runtime& rt = Rt();
    rt.code.used = 20;
    rt.symbols.used = 24;
    const HWND main = CnvWindowOf(0);
    MoveWindow(main, 0, 0, 200, 100, FALSE);
    ShowWindow(main, SW_SHOW);
    SetTimer(main, kGuardTimer, 5000, nullptr);

    jasm::Program p;
    const std::uint32_t i = Cell(0);
    SetValueWord(i, 0);
    const std::uint32_t first = p.Set(i, 0);
    p.While(p.Less(i, kPasses));
    p.Raw(kJobSortFile, {0});
    p.Add(i, 1);
    p.End();
    p.Raw(kJobStatistics, {0, 0, 0});
    p.Finish();
    rtasm::Symbols syms;
    rt.current_procedure = syms.Record("prog", 8);
    Js().run_mode = kRunYieldToQueue;
    InvalidateRect(main, nullptr, FALSE);
    rt.statement_pointer = static_cast<std::int32_t>(first) - 1;
    // Run as the command loop runs a statement, then leave the session as
    // its pump does.
    StmtRun();
    rt.event_word = rt.suspend_code;
    Cs().command.pending_mode = ModeOfSuspend(rt.suspend_code);
    g_cell = i;
    return 0;
}

TEST(RunModeLoop, AProgramThatGaveWayToPaintsGoesOnByItselfThroughTheMessageLoop) {
    CnvResetForTest();
    ConSetNoDisplay(1);
    CompilerCalls.CpSessionStep = CpSessionStep;
    CommandCalls.StmtRun = StmtRun;
    JobExecutors()[static_cast<std::size_t>(Executor::kSortFile)] = PaintNow;
    JobExecutors()[static_cast<std::size_t>(Executor::kStatistics)] = CloseMain;
    WndCalls.AppInitialize = [] {
        const std::uint32_t r = Start();
        EXPECT_EQ(Rt().suspend_code, kSuspendYield) << "it gave way at once";
        EXPECT_EQ(ValueWord(g_cell), 0);
        return r;
    };
    WndCalls.ScrOnPaint = OnPaint;
    WndCalls.ScrOnTimer = OnTimer;
    WndCalls.ContinueSession = Continue;

    EXPECT_EQ(WndMain(kInstance, 0, "", SW_SHOWNORMAL), 0);

    EXPECT_EQ(ValueWord(g_cell), kPasses) << "the program ran to its end";
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement) << "the session reads its next line";
    EXPECT_EQ(Rt().error, 0);
    EXPECT_GE(g_paints, kPasses / 3) << "each paint was served";
    EXPECT_GE(g_continues, kPasses / 3) << "and the program went on after it";

    SessShutdown();
    WndCalls = WndHooks{};
    CommandCalls = CommandHooks();
    CompilerCalls = CompilerHooks();
    for (std::size_t e = 0; e < static_cast<std::size_t>(Executor::kCount); ++e)
        JobExecutors()[e] = nullptr;
    CnvResetForTest();
    UnregisterClass(kCnvWindowClass, kInstance);
}

}  // namespace
