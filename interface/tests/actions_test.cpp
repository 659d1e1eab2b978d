// WHEN lists and the action step: the walk over a level's action string
// (several pairs for one event, codes of every length, lists that run off
// the string), and single instructions run against the real screens and the
// session's event pump, whose step the test records.
#include "interface/actions/action_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kernel/message_queue.h"
#include "interface/screens/when_list.h"
#include "interface/tests/screen_records.h"
#include "platform/tests/canvas_windows.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/session/session.h"
#include "runtime/startup/startup.h"

namespace {

using scrtest::Bytes;

TEST(WhenListTest, FindWalksPairsByInstructionLength) {
    // Offsets: 0-1 the area's head; a list at 2.
    const Bytes a = {0, 0,                   // head
                     1, 0,  7, 0,            // clicked: open screen 7
                     4, 7,  2, 'a', 'b', 0,  // double: command "ab"
                     2, 40,                  // right-clicked: code above 29
                     3, 3,  1, 0,   0,   0,  // close: procedure 1
                     1, 2,                   // clicked again: stop
                     5, 4,  1, 'x', 0,       // help: external "x"
                     0};
    struct Case {
        int event;
        std::uint32_t at;
    };
    const Case cases[] = {{1, 3}, {4, 7}, {2, 13}, {3, 15}, {5, 23}, {6, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ActionFind(a, 2, c.event), c.at) << "event " << c.event;
    EXPECT_EQ(ActionFind(a, 0, 1), 0u);
    EXPECT_EQ(ActionFind(a, 99, 1), 0u);
    // Lengths: 3, len + 3, 1 for an unknown code, 5.
    EXPECT_EQ(ActionLength(a, 3), 6u);
    EXPECT_EQ(ActionLength(a, 7), 12u);
    EXPECT_EQ(ActionLength(a, 13), 14u);
    EXPECT_EQ(ActionLength(a, 15), 20u);
}

TEST(WhenListTest, ListsThatRunOffTheStringFindNothing) {
    const Bytes cases[] = {
        {0, 0, 1, 7, 200},         // a command's length past the end
        {0, 0, 1, 0, 5},           // an open-screen operand cut
        {0, 0, 2, 2, 2, 2, 2, 2},  // no end byte
    };
    for (const Bytes& a : cases) {
        EXPECT_EQ(ActionFind(a, 2, 5), 0u);
    }
}

// ---- The step ----

std::vector<std::int32_t>& Steps() {
    static std::vector<std::int32_t> steps;
    return steps;
}

class ActionStepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScrResetForTest();
        CtlResetForTest();
        scrtest::InstallTestKinds();
        Steps().clear();
        // The session's step, as the command loop would take each event:
        // it waits for the next one (a suspend code), so keys go on.
        CompilerCalls.CpSessionStep = [] {
            Steps().push_back(Rt().event_word);
            Rt().suspend_code = 1;
        };
        CnvMoveWindow(0, 0, 0, 160, 100);
    }
    void TearDown() override {
        ScrResetForTest();
        EXPECT_EQ(CtlLiveCount(), 0u);
        CtlResetForTest();
        scrtest::RemoveTestKinds();
        CompilerCalls = CompilerHooks();
    }
    // Adds a one-instruction list (event 1); the instruction's position.
    int Instruction(const Bytes& code) {
        Bytes list = {1};
        list.insert(list.end(), code.begin(), code.end());
        list.push_back(0);
        return segment_.AddActions(list) + 1;
    }
    static bool QuitPosted() {
        MSG msg;
        bool quit = false;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                quit = true;
            else
                DispatchMessage(&msg);
        }
        return quit;
    }

    cnvtest::CanvasWindows windows_;
    scrtest::Segment segment_;
};

TEST_F(ActionStepTest, EventsAndKeysReachTheSessionsPump) {
    struct Case {
        const char* what;
        Bytes code;
        std::vector<std::int32_t> steps;
    };
    const std::vector<Case> cases = {
        {"event 300", {10, 0x2C, 0x01}, {300}},
        {"preference 0", {10, 0, 0}, {}},
        {"preference 1", {10, 1, 0}, {}},
        {"below 256", {10, 200, 0}, {}},
        {"negative", {10, 0xFF, 0xFF}, {}},
        {"empty command", {7, 0, 0}, {kEventEndLine}},
        {"command ab", {7, 2, 'a', 'b', 0}, {kEventChar + 'a', kEventChar + 'b', kEventEndLine}},
        {"procedure 0", {3, 0, 0, 0, 0}, {}},
        {"procedure not in the table", {3, 9, 0, 0, 0}, {}},
        {"nothing", {8}, {}},
        {"unwritten code", {20}, {}},
    };
    std::vector<int> at;
    for (const Case& c : cases)
        at.push_back(Instruction(c.code));
    segment_.Build();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Steps().clear();
        Rt().error = 0;
        EXPECT_EQ(ActionStep(at[i], 0), 0);
        EXPECT_EQ(Steps(), cases[i].steps) << cases[i].what;
    }
    EXPECT_FALSE(QuitPosted());
}

// Code 10 below 256 chooses the preferences named for the platform, when
// the definitions hold them; other values and absent ones change nothing.
TEST_F(ActionStepTest, PreferencesNamedForThePlatformBecomeCurrent) {
    const int nt = Instruction({10, 0, 0});
    const int w95 = Instruction({10, 1, 0});
    const int other = Instruction({10, 2, 0});
    segment_.AddEntry(kSelPreferences, "windowsnt", Bytes(140, 7));
    segment_.Build();
    const std::uint32_t before = RtState().preferences;
    EXPECT_EQ(ActionStep(w95, 0), 0);
    EXPECT_EQ(RtState().preferences, before) << "no \"windows95\" object";
    EXPECT_EQ(ActionStep(other, 0), 0);
    EXPECT_EQ(RtState().preferences, before);
    EXPECT_EQ(ActionStep(nt, 0), 0);
    ASSERT_NE(RtState().preferences, before);
    const SegBytes now = SegObjectAddress(RtState().preferences);
    ASSERT_GE(now.size(), 140u);
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 140), Bytes(140, 7));
    RtState().preferences = before;
}

TEST_F(ActionStepTest, CommandCutByTheStringsEndDoesNothing) {
    const int at = segment_.AddActions({1, 7, 40, 'a'});
    segment_.Build();
    ActionStep(at + 1, 0);
    EXPECT_TRUE(Steps().empty());
    ActionStep(0, 0);
    ActionStep(100000, 0);
    ActionStep(at + 1, 3);  // a level without a session
    EXPECT_TRUE(Steps().empty());
}

TEST_F(ActionStepTest, ScreensOpenAndCloseAndStopEndsTheLoop) {
    segment_.AddScreen("main", scrtest::Description({.width = 160, .height = 100}, {}));
    segment_.AddScreen("dialog",
                       scrtest::Description({.x = 5, .y = 5, .width = 50, .height = 40, .kind = 4},
                                            {{7, scrtest::BoxRecord({.tab = 1})}}));
    const int close = Instruction({5});
    const int stop = Instruction({2});
    // The open instruction names the dialog by its handle, known once built.
    const int open = Instruction({0, 0, 0});
    segment_.Build();
    ASSERT_NE(ScrOpen(segment_.Screen(0), nullptr), nullptr);
    SegTables* t = SegSlot(0);
    std::uint8_t* area = segment_.rt().arena.At(t->action, t->action_used);
    le::Put16(area + open + 1, static_cast<std::uint16_t>(segment_.Screen(1)));

    ActionStep(open, 0);
    const int dialog = ScreenTable().current;
    ASSERT_GE(dialog, 1);
    EXPECT_EQ(CtlFocusObject()->Id, 7);
    ActionStep(close, 0);
    EXPECT_EQ(ScrRecord(dialog), nullptr);
    EXPECT_EQ(ScreenTable().current, -1);
    EXPECT_FALSE(QuitPosted());
    ActionStep(stop, 0);
    EXPECT_TRUE(QuitPosted());
}

TEST_F(ActionStepTest, FireFindsTheObjectsEvent) {
    const int list = segment_.AddActions({1, 2, 4, 8, 0});
    segment_.Build();
    tScreen* c = CtlNewContainer(0, 0);
    c->Action = list;
    EXPECT_EQ(ActionFire(c, 4), static_cast<std::uint32_t>(list + 3));
    EXPECT_EQ(ActionFire(c, 5), 0u);
    c->Action = 0;
    EXPECT_EQ(ActionFire(c, 1), 0u);
    EXPECT_EQ(ActionFire(nullptr, 1), 0u);
    CtlFreeTree(c, false);
}

}  // namespace
