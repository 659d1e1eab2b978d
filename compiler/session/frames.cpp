/*
 * Saves the state of a compile session as a frame in the symbol region and brings it back, so that
 * another session can run on the same arena in between. Frames form a chain: ws.frame holds the
 * arena offset of the innermost, whose first word names the one before. Output streams go on a
 * parallel stack, ws.frame_streams, which must grow and shrink in step with the chain. Suspending
 * a program is separate and has a single record, ws.suspended, so a second suspend overwrites the
 * first.
 */
#include "compiler/session/frames.h"

#include <cstring>

#include "compiler/core/compile_state.h"
#include "compiler/session/windows.h"
#include "compiler/session/workspace.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/output/output.h"
#include "runtime/segments/segment_store.h"

namespace {

// The order is that of the initializer list in CpPushFrame, which is positional: a word added or
// moved here has to be added or moved there as well, and kFrameWords kept in step.
enum FrameWord : int {
    kFrPrevious,
    kFrExecution,
    kFrEmit,
    kFrStatementStart,
    kFrDefinition,
    kFrBlockChain,
    kFrRunning,
    kFrSymbolCount,
    kFrSymbolLimit,
    kFrDataCount,
    kFrDataLimit,
    kFrDataTop,
    kFrCodeLimit,
    kFrInputMode,
    kFrWindowVars,  // four words
    kFrOutputFile = kFrWindowVars + 4,
    kFrOutputStream,
    kFrSymbolBase,
    kFrCodeBase,
    kFrDataBase,
};
static_assert(kFrDataBase + 1 == kFrameWords);

using Frame = std::int32_t[kFrameWords];

std::uint32_t RoundUp4(std::uint32_t n) {
    return (n + 3) & ~3u;
}

// The region's words from its count on move to the nested session: its base
// past the rounded count, its limit as much lower.
void MoveBase(WordArea& area, std::uint32_t rounded, std::uint32_t limit) {
    area.base += rounded * 4;
    area.capacity = limit - rounded;
    area.used = 0;
}

// True when the saved words describe areas of this arena that a restore may
// take: each base within its area's block, its limit inside it.
bool Sound(const Frame& f) {
    const Runtime& rt = Rt();
    const auto fits = [&](int base, int limit, int count) {
        const auto b = static_cast<std::uint32_t>(f[base]);
        const auto l = static_cast<std::uint32_t>(f[limit]);
        // Limits count words, so one of 0x40000000 or more would wrap to a small number when
        // multiplied by 4 and could pass the range check.
        return b != 0 && l < 0x40000000u && rt.arena.Contains(b, l * 4) &&
               static_cast<std::uint32_t>(f[count]) <= l;
    };
    return fits(kFrSymbolBase, kFrSymbolLimit, kFrSymbolCount) &&
           fits(kFrDataBase, kFrDataLimit, kFrDataCount) &&
           fits(kFrCodeBase, kFrCodeLimit, kFrEmit) && f[kFrOutputStream] >= 0 &&
           f[kFrOutputFile] >= 0 && f[kFrOutputFile] <= static_cast<int>(OutTarget::kPrinter);
}

}  // namespace

// Works out all positions and tests them before the first write, which is why a failure leaves the
// session as it was. With 10 symbol words in use the frame takes words 10 to 32, and the count
// becomes 33, which rounds to 36; without `share` the symbol base then moves up 144 bytes and a
// limit of 1000 becomes 964.
void CpPushFrame(bool share) {
    Runtime& rt = Rt();
    WorkspaceState& ws = Cs().ws;
    const std::uint32_t at = rt.symbols.used;
    const std::uint32_t symbols_used = at + kFrameWords;
    std::uint8_t* p = rt.arena.At(rt.symbols.Offset(at, kFrameWords), kFrameWords * 4);
    const std::uint32_t symbol_round = RoundUp4(symbols_used);
    const std::uint32_t data_round = RoundUp4(rt.values.used);
    const std::uint32_t code_round = RoundUp4(rt.emit_index);
    const std::uint32_t data_top = WsDataTop();
    if (p == nullptr || symbols_used > rt.symbols.capacity ||
        (!share && (symbol_round > rt.symbols.capacity || data_round > data_top ||
                    code_round > rt.code.capacity))) {
        RtSetError(kErrNoWorkspace);
        return;
    }
    const auto word = [](auto v) { return static_cast<std::int32_t>(v); };
    // Filled before anything below changes. The symbol count kept is the one before the frame, so
    // restoring it also drops the frame.
    Frame f = {word(ws.frame),
               ws.execution_index,
               word(rt.emit_index),
               ws.statement_start,
               word(ws.definition),
               ws.block_chain,
               rt.statement_pointer,
               word(at),
               word(rt.symbols.capacity),
               word(rt.values.used),
               word(rt.values.capacity),
               word(rt.paging_low),
               word(rt.code.capacity),
               SegLive().input_source,
               rt.vm.window_words[0],
               rt.vm.window_words[1],
               rt.vm.window_words[2],
               rt.vm.window_words[3],
               word(rt.out.target),
               word(ws.frame_streams.size()),
               word(rt.symbols.base),
               word(rt.code.base),
               word(rt.values.base)};
    std::memcpy(p, f, sizeof f);
    // A FILE pointer may be wider than a 32-bit word, so the frame holds its index in this vector,
    // taken as size() before the push.
    ws.frame_streams.push_back(rt.out.stream);
    // An arena offset, taken before the symbol base moves, so it still finds the frame afterwards.
    ws.frame = rt.symbols.Offset(at);
    rt.symbols.used = symbols_used;
    if (!share) {
        // The nested data region ends where the caller's paging area begins, which keeps that area
        // out of its reach; it starts with no paging area of its own.
        MoveBase(rt.values, data_round, data_top);
        rt.paging_low = 0;
        MoveBase(rt.symbols, symbol_round, rt.symbols.capacity);
        MoveBase(rt.code, code_round, rt.code.capacity);
        rt.emit_index = 0;
        CompilerCalls.CpResetProgram();
    }
    ws.definition = 0;
    ws.block_chain = 0;
    ws.deferred = false;
    SegLive().input_source = 0;
    if (rt.vm.window_words[0] != 0) {
        CpCloseWindowVar(static_cast<std::uint32_t>(rt.vm.window_words[0]));
        rt.vm.window_words[0] = 0;
        CpRestoreDefaultWindow();
    }
    OutSetTarget(OutTarget::kStdout, nullptr);
}

bool CpPopFrame() {
    Runtime& rt = Rt();
    WorkspaceState& ws = Cs().ws;
    if (ws.frame == 0) return false;
    Frame f;
    const std::uint8_t* p = rt.arena.At(ws.frame, sizeof f);
    if (p != nullptr) std::memcpy(f, p, sizeof f);
    // The frame is checked in full before any state is replaced. Its stream index must name the
    // last entry of frame_streams, or the two stacks are out of step.
    if (p == nullptr || !Sound(f) ||
        static_cast<std::size_t>(f[kFrOutputStream]) + 1 != ws.frame_streams.size()) {
        RtSetError(kErrBadAddress);
        return false;
    }
    // Closed while rt.symbols still describes the nested region, since the window's record is
    // found through it.
    const std::int32_t nested_window = rt.vm.window_words[0];
    if (nested_window != 0 && nested_window != f[kFrWindowVars])
        CpCloseWindowVar(static_cast<std::uint32_t>(nested_window));
    const auto u = [&](int w) { return static_cast<std::uint32_t>(f[w]); };
    ws.frame = u(kFrPrevious);
    ws.execution_index = f[kFrExecution];
    rt.emit_index = u(kFrEmit);
    ws.statement_start = f[kFrStatementStart];
    ws.definition = u(kFrDefinition);
    ws.block_chain = f[kFrBlockChain];
    rt.statement_pointer = f[kFrRunning];
    rt.symbols = WordArea{u(kFrSymbolBase), u(kFrSymbolLimit), u(kFrSymbolCount)};
    rt.values = WordArea{u(kFrDataBase), u(kFrDataLimit), u(kFrDataCount)};
    rt.paging_low = u(kFrDataTop);
    // The frame has no word for rt.code.used; the code region's words in use are counted by
    // emit_index, restored above.
    rt.code = WordArea{u(kFrCodeBase), u(kFrCodeLimit), rt.code.used};
    SegLive().input_source = f[kFrInputMode];
    for (int i = 0; i < 4; ++i)
        rt.vm.window_words[i] = f[kFrWindowVars + i];
    std::FILE* stream = ws.frame_streams.back();
    ws.frame_streams.pop_back();
    OutSetTarget(static_cast<OutTarget>(f[kFrOutputFile]), stream);
    if (rt.vm.window_words[0] != 0) {
        std::int32_t rect[3] = {};
        CpOpenWindowVar(static_cast<std::uint32_t>(rt.vm.window_words[0]), rect);
        if (rt.out.window != nullptr)
            std::memcpy(static_cast<void*>(rt.out.window), rect, sizeof rect);
    }
    return true;
}

void CpSuspendProgram(bool restore_screen) {
    Runtime& rt = Rt();
    WorkspaceState& ws = Cs().ws;
    const std::int32_t error = rt.error;
    // With a statement pointer of 12 this keeps 11; CpResumeProgram makes 11 the execution index
    // and 12 the pointer again. A kept value of 0 or less counts as nothing suspended.
    ws.suspended[0] = rt.statement_pointer - 1;
    ws.suspended[1] = rt.current_record;
    ws.suspended[2] = static_cast<std::int32_t>(rt.current_procedure);
    ws.suspended[3] = ws.status_lines;
    ws.suspended[4] = static_cast<std::int32_t>(rt.emit_index);
    ws.status_lines = 0;
    rt.current_procedure = 0;
    ws.definition = 0;
    ws.statement_start = static_cast<std::int32_t>(rt.emit_index);
    if (restore_screen) CpSaveMainScreen(1);
    rt.error = error;
}

int CpResumeProgram(bool save_screen) {
    Runtime& rt = Rt();
    WorkspaceState& ws = Cs().ws;
    if (ws.suspended[0] <= 0) return 0;
    ws.execution_index = ws.suspended[0];
    rt.statement_pointer = ws.suspended[0] + 1;
    rt.current_record = ws.suspended[1];
    rt.current_procedure = static_cast<std::uint32_t>(ws.suspended[2]);
    ws.status_lines = ws.suspended[3];
    rt.emit_index = static_cast<std::uint32_t>(ws.suspended[4]);
    ws.statement_start = ws.suspended[4];
    std::memset(ws.suspended, 0, sizeof ws.suspended);
    // The main window gives up the status lines and one row more: with top 0, bottom 24 and 3
    // lines, the bottom becomes 20. It is left alone when the result would lie above the top.
    if (ws.status_lines > 0 && ws.main_window.bottom >= ws.main_window.top + ws.status_lines + 1) {
        ws.main_window.bottom =
            static_cast<std::uint8_t>(ws.main_window.bottom - ws.status_lines - 1);
        ws.main_window.border = 7;
    }
    if (save_screen) CpSaveMainScreen(0);
    return 1;
}
