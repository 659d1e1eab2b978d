// Application sessions: contexts swapped and restored exactly, the table's
// limits, closing, key delivery with its pending queue, typing that stops
// when the session no longer waits, the event pump's key groups, mouse
// events and SessEvaluate. The command processor is a test double that runs
// each test's step on the current runtime.
#include "runtime/session/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "platform/console/console.h"
#include "platform/input/event_records.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/packed_name.h"
#include "runtime/tests/session_doubles.h"

namespace {

using sessdbl::g;

// Puts the main session's "scrnvornatecmd" into its screen list.
void DefineCommandScreen(SessionRecord* s) {
    SegTables& t = s->tables;
    std::uint8_t* dir = t.rt->arena.At(t.directory, t.directory_capacity);
    const char name[] = "scrnvornatecmd";
    const std::uint32_t at = t.directory_used;
    std::uint8_t* p = dir + at;
    *p++ = 1;
    *p++ = static_cast<std::uint8_t>(1 + sizeof name + 5);
    std::memcpy(p, name, sizeof name);
    p += sizeof name;
    std::memset(p, 0, 5);
    t.directory_used += static_cast<std::uint32_t>(2 + sizeof name + 5);
    le::Put32(dir + kSelScreens, at);
}

// The PackedName of a lower-case name (the runtime's packer needs a current
// runtime for its status word).
std::uint32_t Name(const char* text) {
    std::uint32_t v = 0;
    for (const char* c = text; *c; ++c)
        v = v * 37 + static_cast<std::uint32_t>(*c - 'a' + 1);
    return v;
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sessdbl::Reset();
        ConResetForTest();
        SessSetAreaSizes({nullptr, 16384, 16384, 16384});
        ASSERT_EQ(SessCreateMain(Name("main"), 4096, 64, 256), 0);
        main_ = SessMain();
    }
    void TearDown() override { SessShutdown(); }

    SessionRecord* main_ = nullptr;
};

// Sets every saved word of the current session to values derived from `k`.
void Scribble(int k) {
    Runtime& rt = Rt();
    rt.error = 500 + k;
    rt.io_status = k;
    rt.statement_pointer = 100 + k;
    rt.current_procedure = 30 + k;
    rt.suspend_code = 40 + k;
    rt.accum_area[5] = 7 * k;
    rt.line_length = 3;
    std::memcpy(rt.line, k == 1 ? "one" : "two", 3);
    rt.math_error_option = k == 1;
    rt.values.used = 200 + k;
    SessGlobals& live = SessLive();
    SegLive().input_source = k;
    std::snprintf(live.file_prefix, sizeof live.file_prefix, "prefix-%d/", k);
    SegLive().marks.count = k;
    SegLive().marks.mark[0].name = 1000 + k;
    live.option_word = 0x10 * k;
    g.screen_state[0] = static_cast<std::uint8_t>(k);
    g.screen_state[kScreenStateBytes - 1] = static_cast<std::uint8_t>(k + 50);
}

void ExpectScribbled(int k) {
    Runtime& rt = Rt();
    EXPECT_EQ(rt.error, 500 + k);
    EXPECT_EQ(rt.io_status, k);
    EXPECT_EQ(rt.statement_pointer, 100 + k);
    EXPECT_EQ(rt.current_procedure, 30u + k);
    EXPECT_EQ(rt.suspend_code, 40 + k);
    EXPECT_EQ(rt.accum_area[5], 7 * k);
    EXPECT_EQ(std::string(rt.line, 3), k == 1 ? "one" : "two");
    EXPECT_EQ(rt.math_error_option, k == 1);
    EXPECT_EQ(rt.values.used, 200u + k);
    EXPECT_EQ(SegLive().input_source, k);
    EXPECT_EQ(std::string(SessLive().file_prefix), "prefix-" + std::to_string(k) + "/");
    EXPECT_EQ(SegLive().marks.count, k);
    EXPECT_EQ(SegLive().marks.mark[0].name, 1000u + k);
    EXPECT_EQ(SessOptionWord(), 0x10 * k);
    EXPECT_EQ(g.screen_state[0], k);
    EXPECT_EQ(g.screen_state[kScreenStateBytes - 1], k + 50);
}

TEST_F(SessionTest, ContextsSwapAndComeBackExactly) {
    Scribble(1);
    Runtime* main_rt = &Rt();
    ASSERT_EQ(SessOpen(Name("child"), true), 0);
    SessionRecord* child = SessCurrent();
    ASSERT_NE(child, main_);
    EXPECT_EQ(child->level, 1);
    EXPECT_EQ(SessCurrentSlot(), 1);
    EXPECT_EQ(child->parent, main_->handle);
    EXPECT_NE(&Rt(), main_rt);
    EXPECT_EQ(SessEntry(0), child->handle);
    EXPECT_EQ(SessCount(), 1);
    // Its tables are registered in slot 1; the main session's stay in 0.
    EXPECT_EQ(SegSlot(1), &child->tables);
    EXPECT_EQ(SegSlot(0), &main_->tables);
    // A new context: its buffer heads and settings.
    Runtime& rt = Rt();
    EXPECT_EQ(le::Get16(rt.arena.At(child->tables.directory, 2)), kDirectoryHeadBytes);
    std::uint32_t w = 0;
    ASSERT_TRUE(rt.arena.Get32(child->tables.cells, &w));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(child->tables.directory_capacity, kDefaultDirectoryBytes);
    EXPECT_EQ(child->tables.cell_count, kDefaultValueCells);
    EXPECT_EQ(rt.out.page_width, 256);
    EXPECT_EQ(rt.fmt.flags, 8320);
    EXPECT_TRUE(rt.math_error_option);
    EXPECT_EQ(SegLive().input_source, 2);
    EXPECT_EQ(SegLive().segment_unit, 1);
    EXPECT_EQ(SessOptionWord(), 0) << "the option word is the session's own";
    EXPECT_EQ(SessInterfaceMode(), 1);
    char name[kPackedNameTextMax + 1];
    EXPECT_EQ(SessAppName(name), 5);
    EXPECT_STREQ(name, "CHILD");

    Scribble(2);
    SessActivate(main_);
    EXPECT_EQ(&Rt(), main_rt);
    ExpectScribbled(1);
    SessActivate(child);
    ExpectScribbled(2);
    // Closing the child brings its parent back as it was.
    SessActivate(main_);
    SessActivate(child);
    SessClose(child);
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_EQ(SegSlot(1), nullptr);
    EXPECT_EQ(SessEntry(0), 0u);
    EXPECT_EQ(SessFind(child->handle), nullptr);
    ExpectScribbled(1);
}

TEST_F(SessionTest, EachSessionHasAScreenOfCellsOfItsOwn) {
    ASSERT_NE(ConCells.cells, nullptr) << "the main session's, while it is current";
    EXPECT_EQ(ConCells.columns, kConsoleColumns);
    EXPECT_EQ(ConCells.rows, kConsoleRows);
    EXPECT_EQ(ConCells.alternate_columns, 80);
    TwnPutText("main", 4, 7, 0, 0);
    ASSERT_EQ(SessOpen(Name("app"), true), 0);
    EXPECT_EQ(TwnCharAt(0, 0), ' ') << "a new session's screen is blank";
    TwnPutText("child", 5, 7, 0, 1);
    SessionRecord* child = SessCurrent();
    SessActivate(main_);
    EXPECT_EQ(TwnCharAt(0, 0), 'm');
    EXPECT_EQ(TwnCharAt(0, 1), ' ');
    SessActivate(child);
    EXPECT_EQ(TwnCharAt(0, 1), 'c');
    SessClose(child);
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_EQ(TwnCharAt(0, 0), 'm') << "the closed session's screen went with it";
}

// A new session's statements are compiled behind the code buffer's reserved
// words (the chains' heads live there), not over them.
TEST_F(SessionTest, ANewSessionCompilesBehindTheReservedCodeWords) {
    ASSERT_EQ(SessOpen(Name("child"), true), 0);
    EXPECT_EQ(Rt().code.used, 20u);
    EXPECT_EQ(Rt().emit_index, 20u);
}

TEST_F(SessionTest, TableAndNestingLimits) {
    // Nested to the last segment slot; one level deeper is refused.
    for (int level = 1; level <= kMaxSessionLevel; ++level) {
        ASSERT_EQ(SessOpen(0, true), 0);
        EXPECT_EQ(SessCurrentSlot(), level);
    }
    SessionRecord* deepest = SessCurrent();
    EXPECT_EQ(SessOpen(0, true), kErrNoSessionEntry);
    EXPECT_EQ(Rt().error, kErrNoSessionEntry);
    EXPECT_EQ(SessCurrent(), deepest);
    Rt().error = 0;

    // Siblings fill the 50 entries; the 51st has none.
    SessActivate(main_);
    for (int i = kMaxSessionLevel; i < kMaxSessions; ++i) {
        ASSERT_EQ(SessOpen(0, true), 0) << i;
        SessActivate(main_);
    }
    EXPECT_EQ(SessCount(), kMaxSessions);
    EXPECT_EQ(SessOpen(0, true), kErrNoSessionEntry);
    Rt().error = 0;
    // Closing one frees its entry for the next.
    const std::uint32_t closed = SessEntry(17);
    SessClose(SessFind(closed));
    EXPECT_EQ(SessCurrent(), main_);
    ASSERT_EQ(SessOpen(0, true), 0);
    EXPECT_NE(SessEntry(17), 0u);
    EXPECT_NE(SessEntry(17), closed);
    // The closed session's handle stays dead.
    SessActivate(main_);
    SessSendKeys(static_cast<std::int32_t>(closed), "x", 1);
    EXPECT_EQ(Rt().error, kErrNoSuchSession);
}

TEST_F(SessionTest, NoMemoryForAContextIs577) {
    // Areas no arena can hold: the open fails, nothing is entered and the
    // caller stays current.
    SessSetAreaSizes({nullptr, 0x7FFFFFF0u, 0x7FFFFFF0u, 16384});
    EXPECT_EQ(SessOpen(Name("big"), true), kErrNoSessionMemory);
    EXPECT_EQ(Rt().error, kErrNoSessionMemory);
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_EQ(SessCount(), 0);
    SessionRecord r;
    EXPECT_EQ(RtCreateContext(&r, 4096, 64, 256), 1);
    EXPECT_EQ(r.context, nullptr);
    // One area past the largest a context is made with, though memory might
    // hold it.
    for (const SessAreaSizes& sizes : {SessAreaSizes{nullptr, kMaxAreaBytes + 4, 16384, 16384},
                                       SessAreaSizes{nullptr, 16384, kMaxAreaBytes + 4, 16384},
                                       SessAreaSizes{nullptr, 16384, 16384, kMaxAreaBytes + 4}}) {
        SessSetAreaSizes(sizes);
        EXPECT_EQ(RtCreateContext(&r, 4096, 64, 256), 1);
        EXPECT_EQ(r.context, nullptr);
    }
    SessSetAreaSizes({nullptr, 16384, 16384, 16384});
    EXPECT_EQ(RtCreateContext(&r, 4096, 64, 256), 0);
    EXPECT_NE(r.context, nullptr);
}

TEST_F(SessionTest, ClosingTheMainSessionDoesNothing) {
    SessClose(main_);
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_NE(main_->context, nullptr);
    EXPECT_EQ(SegSlot(0), &main_->tables);
}

TEST_F(SessionTest, CommandScreenSizesTheConsole) {
    DefineCommandScreen(main_);
    main_->header.left = 0;
    ASSERT_EQ(SessOpen(Name("app"), false), 0);
    SessionRecord* s = SessCurrent();
    EXPECT_NE(s->command_screen, nullptr);
    EXPECT_EQ(g.screens_opened, 1);
    EXPECT_EQ(SessInterfaceMode(), 0);
    // (641 - 1) / 8 - 1 and (401 - 1) / 16 - 1.
    EXPECT_EQ(ConWindow.right, 79);
    EXPECT_EQ(ConWindow.bottom, 24);
    EXPECT_EQ(SessLive().text_last_column, 79);

    // A zero character size leaves the console as it was.
    SessActivate(main_);
    ConSetCellSize(0, 16);
    ConSetTextSize(50, 20);
    ASSERT_EQ(SessOpen(Name("app"), false), 0);
    EXPECT_EQ(ConWindow.right, 50);
}

TEST_F(SessionTest, FeedKeysStopsWhenTheSessionNoLongerWaits) {
    std::string typed;
    g.step = [&] {
        const std::int32_t e = Rt().event_word;
        if (e > 256 && e < 512) typed += static_cast<char>(e - 256);
        // Waits for more until it has read "ab".
        Rt().suspend_code = typed == "ab" ? 0 : 1;
    };
    SessFeedKeys("abcd", 4);
    EXPECT_EQ(typed, "ab");
    // The end of the line is still sent, and the event word is cleared.
    ASSERT_EQ(g.events.size(), 3u);
    EXPECT_EQ(g.events[2], kEventEndLine);
    EXPECT_EQ(Rt().event_word, 0);

    // Bytes 128-255 arrive as 128-255.
    g.events.clear();
    g.step = [] { Rt().suspend_code = 1; };
    const char high[] = {static_cast<char>(200), 'A'};
    SessFeedKeys(high, 2);
    ASSERT_EQ(g.events.size(), 3u);
    EXPECT_EQ(g.events[0], 200);
    EXPECT_EQ(g.events[1], 256 + 'A');
}

TEST_F(SessionTest, PumpTranslatesKeyGroupsAndRunsFollowUps) {
    struct Case {
        std::int32_t event;
        std::int32_t stepped;
        std::int32_t status;
    };
    const Case cases[] = {
        {126 * 256 + 5, kEventKey, 9},
        {18 * 256 + 33, kEventKey, 33},
        {256 + 'x', 256 + 'x', 0},
    };
    for (const Case& c : cases) {
        g.events.clear();
        g.step = [] { Rt().suspend_code = 1; };
        Rt().io_status = 0;
        Rt().event_word = c.event;
        SessPumpEvents();
        ASSERT_EQ(g.events.size(), 1u);
        EXPECT_EQ(g.events[0], c.stepped) << c.event;
        EXPECT_EQ(Rt().io_status, c.status) << c.event;
        EXPECT_EQ(Rt().event_word, 1);
    }
    // A follow-up queued by the step runs after it; the event word becomes
    // the suspend code, and at 0 the main session closes its screen.
    g.events.clear();
    int steps = 0;
    g.step = [&] {
        if (++steps == 1) SessQueueEvent(kEventEndLine);
        Rt().suspend_code = 0;
    };
    Rt().event_word = 256 + 'q';
    SessPumpEvents();
    EXPECT_EQ(g.events, (std::vector<std::int32_t>{256 + 'q', kEventEndLine}));
    EXPECT_EQ(Rt().event_word, 0);
    EXPECT_EQ(g.screens_closed, 1);
    EXPECT_EQ(SessCurrent(), main_);
}

TEST_F(SessionTest, SessionWithoutScreenClosesWhenItStopsWaiting) {
    ASSERT_EQ(SessOpen(0, true), 0);
    SessionRecord* child = SessCurrent();
    g.step = [] { Rt().suspend_code = 0; };
    Rt().event_word = 256 + 'z';
    SessPumpEvents();
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_EQ(SessFind(child->handle), nullptr);
}

TEST_F(SessionTest, KeysToTheMainSessionQueueTextsSentMeanwhile) {
    ASSERT_EQ(SessOpen(0, true), 0);
    SessionRecord* child = SessCurrent();
    std::string main_typed;
    bool queued = false;
    g.step = [&] {
        const std::int32_t e = Rt().event_word;
        if (SessCurrent() == main_) {
            if (e == kEventEndLine) {
                main_typed += '|';
            } else if (e > 256) {
                main_typed += static_cast<char>(e - 256);
            }
            // While the main session runs the first text, more texts are
            // sent to the current session: they wait their turn.
            if (!queued) {
                queued = true;
                SessSendKeys(-1, "xy", 2);
                SessSendKeys(-1, "z", 1);
            }
        }
        Rt().suspend_code = 1;
    };
    SessSendKeys(0, "ab", 2);
    EXPECT_EQ(main_typed, "ab|xy|z|");
    EXPECT_EQ(SessCurrent(), child);
    // Keys to a session by its handle; a handle of no session is error 579.
    main_typed.clear();
    SessActivate(main_);
    std::string child_typed;
    g.step = [&] {
        if (SessCurrent() == child && Rt().event_word > 256 && Rt().event_word < 512)
            child_typed += static_cast<char>(Rt().event_word - 256);
        Rt().suspend_code = 1;
    };
    SessSendKeys(static_cast<std::int32_t>(child->handle), "hi", 2);
    EXPECT_EQ(child_typed, "hi");
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_EQ(Rt().error, 0);
    for (const std::int32_t bad : {12345, static_cast<std::int32_t>(main_->handle)}) {
        Rt().error = 0;
        SessSendKeys(bad, "x", 1);
        EXPECT_EQ(Rt().error, kErrNoSuchSession) << bad;
    }
}

TEST_F(SessionTest, MouseEventsInsideTheRectangleOnly) {
    main_->header.left = 100;
    main_->header.top = 50;
    main_->header.right = 740;
    main_->header.bottom = 450;
    int seen_x = -1, seen_y = -1;
    int* px = nullptr;
    int* py = nullptr;
    g.step = [&] {
        seen_x = *px;
        seen_y = *py;
        Rt().suspend_code = 1;
    };
    int x = 117, y = 83;
    px = &x;
    py = &y;
    EXPECT_EQ(SessOnMouse(main_, &x, &y, kEventMouseDown), 0);
    EXPECT_EQ(seen_x, 2);  // (117 - 100) / 8
    EXPECT_EQ(seen_y, 2);  // (83 - 50) / 16
    EXPECT_EQ(x, 117);     // the pixel position is put back
    EXPECT_EQ(y, 83);
    EXPECT_EQ(g.events, (std::vector<std::int32_t>{kEventMouseDown}));

    // Outside the rectangle, or with no character width: refused, nothing
    // pumped.
    g.events.clear();
    for (const auto& [cx, cy] : {std::pair{99, 60}, std::pair{200, 450}, std::pair{740, 60}}) {
        x = cx;
        y = cy;
        EXPECT_EQ(SessOnMouse(main_, &x, &y, kEventMouseMove), -1);
    }
    ConSetCellSize(0, 16);
    x = 117;
    y = 83;
    EXPECT_EQ(SessOnMouse(main_, &x, &y, kEventMouseMove), -1);
    EXPECT_TRUE(g.events.empty());
}

TEST_F(SessionTest, ObjectSlots) {
    ASSERT_EQ(SessOpen(0, true), 0);
    SessionRecord* child = SessCurrent();
    EXPECT_EQ(SessMayFocus(child), 0);
    EXPECT_EQ(SessMayFocus(main_), -1);
    SessOnPaint(main_);
    EXPECT_EQ(SessCurrent(), main_);
    // A key is pumped once per repeat.
    WndKeyEvent.code = 'A';  // the key's event: 256 + the character
    g.step = [] { Rt().suspend_code = 1; };
    SessOnKey(child, 3);
    EXPECT_EQ(SessCurrent(), child);
    EXPECT_EQ(g.events, (std::vector<std::int32_t>{321, 321, 321}));
    SessOnDestroy(child);
    EXPECT_EQ(SessCurrent(), main_);
}

TEST_F(SessionTest, StartRunsTheStartEventAndReturnsToTheCaller) {
    std::vector<int> levels;
    g.step = [&] {
        levels.push_back(SessCurrentSlot());
        Rt().suspend_code = 1;
    };
    ASSERT_EQ(SessStart(Name("app"), true), 0);
    EXPECT_EQ(g.events, (std::vector<std::int32_t>{kEventStart}));
    EXPECT_EQ(levels, (std::vector<int>{1}));
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_NE(SessFind(SessEntry(0)), nullptr);
}

TEST_F(SessionTest, EvaluateKeepsTheStateAndFixesTheResult) {
    Scribble(1);
    g.step = [] {
        Runtime& rt = Rt();
        // The run leaves a message in the accumulator's text area and
        // scribbles over the state.
        const char msg[] = "Done.Value 3.5.";
        std::memset(rt.accum_area, 0, sizeof rt.accum_area);
        std::memcpy(rt.accum_area, msg, sizeof msg);
        rt.current_procedure = 999;
        rt.error = 1;
        g.screen_state[0] = 99;
        std::memcpy(rt.line, "other", 5);
        rt.suspend_code = 1;
    };
    char result[64];
    const char text[] =
        "\x07"
        "x = 3.5";
    const int n = SessEvaluate(-1, text, 8, result, sizeof result);
    EXPECT_EQ(g.pending_input_mode, 6);
    EXPECT_EQ(g.loop_mode, 10);
    EXPECT_STREQ(result, "Done. alue 3. .");
    EXPECT_EQ(n, 15);
    ExpectScribbled(1);
    // A result buffer smaller than the message is cut.
    char small[5];
    EXPECT_EQ(SessEvaluate(-1, text, 8, small, sizeof small), 4);
    EXPECT_STREQ(small, "Done");
}

}  // namespace
