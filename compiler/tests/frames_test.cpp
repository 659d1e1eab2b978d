// Nested frames pushed and popped on one workspace (every saved word back,
// several levels, the share flag, counts rounded up to 4), a damaged frame
// refused, a suspended program resumed where it stopped, and two sessions
// whose frames and suspended programs stay their own.
#include "compiler/session/frames.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compiler/session/windows.h"
#include "compiler/session/workspace.h"
#include "compiler/tests/workspace_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/segments/segment_store.h"
#include "runtime/session/session.h"

namespace {

using wstest::WorkspaceTest;

// Every word a frame saves, as the session holds it.
struct Words {
    // Of fills these fields with one positional brace list, so a field added or moved here must be
    // added or moved there too.
    std::int32_t execution, statement_start, block_chain, running, input, windows[4];
    std::uint32_t definition, emit, frame;
    WordArea symbols, values, code;
    std::uint32_t paging_low;
    OutTarget target;
    std::FILE* stream;

    static Words Of(Runtime& rt) {
        const WorkspaceState& ws = Cs().ws;
        Words w{ws.execution_index,
                ws.statement_start,
                ws.block_chain,
                rt.statement_pointer,
                SegLive().input_source,
                {rt.vm.window_words[0], rt.vm.window_words[1], rt.vm.window_words[2],
                 rt.vm.window_words[3]},
                ws.definition,
                rt.emit_index,
                ws.frame,
                rt.symbols,
                rt.values,
                rt.code,
                rt.paging_low,
                rt.out.target,
                rt.out.stream};
        return w;
    }
    void ExpectEq(const Words& o) const {
        EXPECT_EQ(execution, o.execution);
        EXPECT_EQ(statement_start, o.statement_start);
        EXPECT_EQ(block_chain, o.block_chain);
        EXPECT_EQ(running, o.running);
        EXPECT_EQ(input, o.input);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(windows[i], o.windows[i]) << i;
        EXPECT_EQ(definition, o.definition);
        EXPECT_EQ(emit, o.emit);
        EXPECT_EQ(frame, o.frame);
        // Base and capacity matter as much as the count: after a push that does not share, the
        // nested regions start higher and are smaller, so a pop that put back the counts alone
        // would leave them wrong.
        for (const auto& [a, b] :
             {std::pair{symbols, o.symbols}, {values, o.values}, {code, o.code}}) {
            EXPECT_EQ(a.base, b.base);
            EXPECT_EQ(a.capacity, b.capacity);
            EXPECT_EQ(a.used, b.used);
        }
        EXPECT_EQ(paging_low, o.paging_low);
        EXPECT_EQ(target, o.target);
        EXPECT_EQ(stream, o.stream);
    }
};

// Gives every saved word a value derived from k (window words 2 and 3:
// no window variable is in use, so nothing is drawn).
void Scribble(Runtime& rt, int k) {
    // The tens tell the words apart and the units tell the calls apart: with k = 1 the execution
    // index is 11, the emit index 61 and the symbol count 71. A word saved in the wrong place or
    // left from another call shows as a wrong number.
    WorkspaceState& ws = Cs().ws;
    ws.execution_index = 10 + k;
    ws.statement_start = 20 + k;
    ws.block_chain = 30 + k;
    ws.definition = 40u + k;
    ws.deferred = true;
    rt.statement_pointer = 50 + k;
    rt.emit_index = 60u + k;
    rt.symbols.used = 70u + k;
    rt.values.used = 80u + k;
    rt.paging_low = 0;
    SegLive().input_source = k;
    rt.vm.window_words[2] = 90 + k;
    rt.vm.window_words[3] = 100 + k;
    rt.out.target = OutTarget::kStream;
    rt.out.stream = stdout;
}

TEST_F(WorkspaceTest, PushAndPopRestoreEveryWord) {
    Scribble(rt(), 1);
    const Words before = Words::Of(rt());
    CpPushFrame(false);
    ASSERT_EQ(rt().error, 0);
    // The frame lies at the old symbol count, its words in order.
    const std::uint32_t frame = before.symbols.base + 71 * 4;
    EXPECT_EQ(Cs().ws.frame, frame);
    std::int32_t f[kFrameWords];
    std::memcpy(f, rt().arena.At(frame, sizeof f), sizeof f);
    // Words 1 to 7 are the execution index, emit index, statement start, definition, block chain,
    // running statement and symbol count. The three bases at the end run symbols, code, values, an
    // order of their own that a change to the frame must keep.
    const std::int32_t expected[kFrameWords] = {0,
                                                11,
                                                61,
                                                21,
                                                41,
                                                31,
                                                51,
                                                71,
                                                200,
                                                81,
                                                200,
                                                0,
                                                200,
                                                1,
                                                0,
                                                0,
                                                91,
                                                101,
                                                static_cast<std::int32_t>(OutTarget::kStream),
                                                0,
                                                static_cast<std::int32_t>(before.symbols.base),
                                                static_cast<std::int32_t>(before.code.base),
                                                static_cast<std::int32_t>(before.values.base)};
    for (int i = 0; i < kFrameWords; ++i)
        EXPECT_EQ(f[i], expected[i]) << "frame word " << i;
    // The nested session: cleared words, empty regions on aligned bases.
    EXPECT_EQ(Cs().ws.definition, 0u);
    EXPECT_EQ(Cs().ws.block_chain, 0);
    EXPECT_FALSE(Cs().ws.deferred);
    EXPECT_EQ(SegLive().input_source, 0);
    EXPECT_EQ(rt().out.target, OutTarget::kStdout);
    // Nested regions are the unused tails of the outer ones, so base and capacity move together:
    // 96 words up leaves 200 - 96 = 104. The frame lies in the symbol region, so the value and
    // code counts are rounded without adding its 23 words.
    EXPECT_EQ(rt().symbols.base, before.symbols.base + 96 * 4) << "71 + 23 words up to 96";
    EXPECT_EQ(rt().symbols.capacity, 200u - 96);
    EXPECT_EQ(rt().values.base, before.values.base + 84 * 4) << "81 up to 84";
    EXPECT_EQ(rt().values.capacity, 200u - 84);
    // The code region is split at the emit index and not at its used count, which Scribble leaves
    // alone.
    EXPECT_EQ(rt().code.base, before.code.base + 64 * 4) << "61 up to 64";
    EXPECT_EQ(rt().code.capacity, 200u - 64);
    EXPECT_EQ(rt().symbols.used, 0u);
    EXPECT_EQ(rt().values.used, 0u);
    EXPECT_EQ(rt().emit_index, 0u);

    // New values go over the nested session's words, so a word the pop forgot would show up as 12,
    // 22 and so on.
    Scribble(rt(), 2);
    EXPECT_TRUE(CpPopFrame());
    Words::Of(rt()).ExpectEq(before);
    // Running out of frames gives false with the error word still 0, while a damaged frame gives
    // false and sets an error, so a caller can tell the two apart.
    EXPECT_FALSE(CpPopFrame()) << "none left";
    EXPECT_EQ(rt().error, 0);
}

TEST_F(WorkspaceTest, CountsAlreadyAlignedStay) {
    // Counts that are already multiples of 4 gain no padding, and an emit index of 0 leaves the
    // code region whole.
    rt().symbols.used = 9;  // 9 + 23 = 32
    rt().values.used = 40;
    rt().emit_index = 0;
    const WordArea s = rt().symbols, v = rt().values, c = rt().code;
    CpPushFrame(false);
    EXPECT_EQ(rt().symbols.base, s.base + 32 * 4);
    EXPECT_EQ(rt().values.base, v.base + 40 * 4);
    EXPECT_EQ(rt().code.base, c.base);
    EXPECT_EQ(rt().code.capacity, 200u);
}

TEST_F(WorkspaceTest, SharedFrameKeepsTheRegions) {
    // With the share flag the nested session goes on in the same regions: the symbol count grows
    // from 71 to 94 without rounding, and the value count and emit index carry on. The definition
    // word is still cleared.
    Scribble(rt(), 1);
    const Words before = Words::Of(rt());
    CpPushFrame(true);
    EXPECT_EQ(rt().symbols.base, before.symbols.base);
    EXPECT_EQ(rt().symbols.used, 71u + kFrameWords) << "the frame's words taken";
    EXPECT_EQ(rt().values.used, 81u);
    EXPECT_EQ(rt().emit_index, 61u);
    EXPECT_EQ(Cs().ws.definition, 0u);
    // This sets the symbol count to 73, inside the frame's own words 71 to 93, so the pop cannot
    // be finding the frame by the current count.
    Scribble(rt(), 3);
    EXPECT_TRUE(CpPopFrame());
    Words::Of(rt()).ExpectEq(before);
}

TEST_F(WorkspaceTest, SeveralLevelsUnstackInTurn) {
    Words levels[3];
    for (int k = 0; k < 3; ++k) {
        // Read before Scribble overwrites it. After the shared push at k = 1 the count covers that
        // frame, 6 + 23 = 29, and the next level goes on from there with 29 + 5 + 2 = 36.
        const std::uint32_t used = rt().symbols.used;  // a shared frame's words among them
        Scribble(rt(), k + 1);
        rt().symbols.used = used + 5 + k;
        rt().values.used = 3u + k;
        rt().emit_index = 2u + k;
        levels[k] = Words::Of(rt());
        CpPushFrame(k == 1);
        ASSERT_EQ(rt().error, 0) << k;
    }
    // A block taken in the innermost session goes with it.
    EXPECT_NE(WsAlloc(16), 0u);
    for (int k = 2; k >= 0; --k) {
        ASSERT_TRUE(CpPopFrame()) << k << " error " << rt().error;
        Words::Of(rt()).ExpectEq(levels[k]);
    }
    EXPECT_FALSE(CpPopFrame());
}

TEST_F(WorkspaceTest, NoRoomForTheFrameIs501AndNothingChanges) {
    // 180 + 23 = 203 words, three more than the region holds.
    rt().symbols.used = 180;
    const Words before = Words::Of(rt());
    CpPushFrame(false);
    EXPECT_EQ(rt().error, kErrNoWorkspace);
    Words::Of(rt()).ExpectEq(before);
    EXPECT_FALSE(CpPopFrame());
}

TEST_F(WorkspaceTest, DamagedFrameIsRefused) {
    CpPushFrame(true);
    const std::uint32_t frame = Cs().ws.frame;
    // Language code wrote over the frame's symbol-region base.
    ASSERT_TRUE(rt().arena.Put32(frame + 20 * 4, 0xFFFFFF00u));
    // Taken after the damage, with the nested session still current. Matching it after the refused
    // pop shows that none of these words was put back from the bad frame.
    const Words nested = Words::Of(rt());
    EXPECT_FALSE(CpPopFrame());
    EXPECT_EQ(rt().error, kErrBadAddress);
    Words::Of(rt()).ExpectEq(nested);
}

TEST_F(WorkspaceTest, WindowVariableClosedByPushAndReopenedByPop) {
    // A window variable: record at symbol word 50, save area at 53.
    const std::uint32_t sym = 20;
    TwnWindow w{};
    w.left = 10, w.top = 5, w.right = 19, w.bottom = 7, w.attribute = 0x1E;
    std::memcpy(rt().arena.At(rt().symbols.Offset(50, 3), 12), &w, 12);
    SetSymWord(sym, 2, 50);
    SetSymWord(sym, 3, 53);
    // Moves the end of use past the record and the save area, whose 10 by 3 cells of two bytes
    // take 15 words from 53. The frame pushed later then lands above them.
    rt().symbols.used = 100;
    TwnWindow out{};
    rt().out.window = &out;
    Pattern();
    const auto under = Cells();
    std::int32_t rect[3];
    CpOpenWindowVar(sym, rect);
    rt().vm.window_words[0] = static_cast<std::int32_t>(sym);
    EXPECT_EQ(Row(6).substr(10, 10), std::string(10, ' ')) << "the window opened";

    CpPushFrame(true);
    EXPECT_EQ(rt().vm.window_words[0], 0);
    EXPECT_EQ(Cells(), under) << "the cells under it are back";
    EXPECT_EQ(out.right, 79);
    EXPECT_EQ(out.bottom, 24);
    EXPECT_TRUE(CpPopFrame());
    EXPECT_EQ(rt().vm.window_words[0], static_cast<std::int32_t>(sym));
    EXPECT_EQ(Row(6).substr(10, 10), std::string(10, ' ')) << "open again";
    EXPECT_EQ(out.left, 10);
    EXPECT_EQ(out.bottom, 7);
    // The window is a local of this test, so the runtime must let go of its address before the
    // body ends.
    rt().out.window = nullptr;
}

TEST_F(WorkspaceTest, SuspendedProgramResumesWhereItStopped) {
    Cs().ws.status_lines = 3;
    Cs().ws.main_window = TwnWindow{0, 0, 79, 20, 7, 0, 0, 0, 0, 0, 0, 0};
    rt().statement_pointer = 140;
    rt().current_record = 130;
    rt().current_procedure = 77;
    rt().emit_index = 150;
    rt().error = 30;
    CpSuspendProgram(false);
    EXPECT_EQ(rt().error, 30) << "kept";
    EXPECT_EQ(Cs().ws.status_lines, 0);
    EXPECT_EQ(rt().current_procedure, 0u);
    // Commands entered now start at 150, the suspended program's emit index, so their code goes
    // behind the program and not over it.
    EXPECT_EQ(Cs().ws.statement_start, 150);

    // Commands run meanwhile.
    rt().error = 0;
    // These differ from the suspended values, so the resume has to bring back its own copies. The
    // emit index returns from 170 to 150, which gives up the code the commands added.
    rt().statement_pointer = 160;
    rt().current_record = 0;
    rt().emit_index = 170;
    EXPECT_EQ(CpResumeProgram(false), 1);
    EXPECT_EQ(rt().statement_pointer, 140);
    EXPECT_EQ(Cs().ws.execution_index, 139);
    EXPECT_EQ(rt().current_record, 130);
    EXPECT_EQ(rt().current_procedure, 77u);
    EXPECT_EQ(rt().emit_index, 150u);
    EXPECT_EQ(Cs().ws.status_lines, 3);
    // The 3 status lines and one line of frame come off the bottom of the main window, leaving row
    // 16 as its last.
    EXPECT_EQ(Cs().ws.main_window.bottom, 20 - 4) << "the status area's lines and its frame";
    EXPECT_EQ(CpResumeProgram(false), 0) << "nothing is suspended any more";
}

class ScreenTest : public WorkspaceTest {
  protected:
    // The saved screen is taken from the value region, and the 200 words of the other tests would
    // be too few for it.
    ScreenTest() : WorkspaceTest(200, 2000, 200) {}
};

TEST_F(ScreenTest, SuspendAndResumeKeepTheMainScreen) {
    Cs().ws.main_window = TwnWindow{0, 0, 79, 22, 7, 0, 0, 0, 0, 0, 0, 0};
    rt().statement_pointer = 40;
    Pattern();
    const auto program_screen = Cells();
    CpResumeProgram(true);  // nothing suspended: nothing saved
    EXPECT_EQ(rt().symbols.capacity, 200u);
    CpSuspendProgram(false);
    EXPECT_EQ(CpResumeProgram(true), 1);
    // Columns 0 to 79 and rows 0 to 22 make 1840 cells, which at two bytes each fill 920 words;
    // the other five go with the block.
    EXPECT_EQ(rt().values.capacity, 2000u - 923 - 2) << "the screen went into a workspace block";
    TwnOpen(Cs().ws.main_window);  // the commands' screen
    EXPECT_NE(Cells(), program_screen);
    CpSuspendProgram(true);
    EXPECT_EQ(Cells(), program_screen);
    EXPECT_EQ(rt().values.capacity, 2000u) << "and the block back";
}

// Two real sessions: each keeps its frames and suspended program while the
// other runs.
TEST(SessionFramesTest, InterleavedSessionsKeepTheirOwn) {
    SessSetAreaSizes({nullptr, 16384, 16384, 16384});
    ASSERT_EQ(SessCreateMain(1234, 4096, 64, 256), 0);
    SessionRecord* main_session = SessMain();
    Rt().statement_pointer = 31;
    CpSuspendProgram(false);
    Rt().symbols.used = 41;
    CpPushFrame(false);
    ASSERT_EQ(Rt().error, 0);
    const std::uint32_t main_frame = Cs().ws.frame;
    const WordArea main_nested = Rt().symbols;

    ASSERT_EQ(SessOpen(5678, true), 0);
    SessionRecord* child = SessCurrent();
    ASSERT_NE(child, main_session);
    EXPECT_EQ(Cs().ws.frame, 0u) << "a new session has no frame";
    EXPECT_EQ(CpResumeProgram(false), 0) << "nor a suspended program";
    Rt().symbols.used = 13;
    CpPushFrame(true);
    CpPushFrame(false);
    // The child suspends inside its two frames, while the main session suspended before its push.
    // The unwinding mirrors this: the main session pops and then resumes, the child resumes and
    // then pops.
    Rt().statement_pointer = 51;
    CpSuspendProgram(false);

    SessActivate(main_session);
    EXPECT_EQ(Cs().ws.frame, main_frame);
    EXPECT_EQ(Rt().symbols.base, main_nested.base);
    EXPECT_EQ(Rt().symbols.capacity, main_nested.capacity);
    EXPECT_TRUE(CpPopFrame());
    EXPECT_EQ(Rt().symbols.used, 41u);
    // The child still has two frames at this moment, so a chain shared between sessions would let
    // this pop succeed.
    EXPECT_FALSE(CpPopFrame());
    EXPECT_EQ(CpResumeProgram(false), 1);
    EXPECT_EQ(Rt().statement_pointer, 31);

    SessActivate(child);
    EXPECT_EQ(CpResumeProgram(false), 1);
    EXPECT_EQ(Rt().statement_pointer, 51);
    EXPECT_TRUE(CpPopFrame());
    EXPECT_TRUE(CpPopFrame());
    EXPECT_EQ(Rt().symbols.used, 13u);
    EXPECT_FALSE(CpPopFrame());
    SessShutdown();
}

}  // namespace
