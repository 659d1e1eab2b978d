// Window events routed to objects: real messages posted to the screens'
// windows and served by the program's own window procedure and message
// queue, headless. Buttons and the capture, keys and the focus, shortcuts,
// help, application messages to the receivers of the main screen, paints
// inside the update rectangle, modal screens that refuse input, resized
// windows, clicks that run their WHEN instructions, and hover tips driven
// timer by timer.
#include "interface/events/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/kernel/message_queue.h"
#include "interface/actions/action_step.h"
#include "interface/tests/screen_records.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"
#include "platform/tests/canvas_windows.h"
#include "platform/tests/picture_check.h"
#include "platform/window/main_window.h"
#include "runtime/core/packed_name.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace {

using scrtest::Box;
using scrtest::BoxLog;
using scrtest::BoxRecord;

// Registered while statics are initialised, so googletest sets the font up before the first test
// runs. The framework takes ownership of the environment object, which is why nothing here deletes
// it.
const auto* const kFont = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

// The list is a local static built at first use and shared by the tests of this file, so SetUp
// clears it. The reference lets a test compare it or empty it halfway.
std::vector<std::string>& Actions() {
    static std::vector<std::string> actions;
    return actions;
}

// Put into WndCalls.ActionStep by SetUp: a click that would run instructions leaves a line such as
// "action 7 level 0" instead, so a test can check which position was asked for without running it.
int RecordAction(int position, int level) {
    Actions().push_back("action " + std::to_string(position) + " level " + std::to_string(level));
    return 0;
}

std::vector<std::string>& Popups() {
    static std::vector<std::string> popups;
    return popups;
}

// Handed to ScrSetPopupOpener. The container's Id goes into the line because a menu number alone
// would not show which screen the menu was to open in.
void RecordPopup(int id, tScreen* container, int mode) {
    Popups().push_back("popup " + std::to_string(id) + " in " + std::to_string(container->Id) +
                       " mode " + std::to_string(mode));
}

// Packs a point the way mouse messages carry it, y in the high word and x in the low one: At(15,
// 15) is 0x000F000F. The mask keeps a negative x out of y's half: At(-1, 2) gives 0x0002FFFF.
LPARAM At(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                               (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// Each test builds its records in segment_, opens them as screens, posts messages to a slot's
// window and lets Pump carry them through the window procedure; the results are then read from the
// three logs and the control state. Screens, controls and hooks are global to the process, so both
// SetUp and TearDown reset them.
class EventsTest : public ::testing::Test {
  protected:
    EventsTest() : windows_(MainWndProc) {}
    void SetUp() override {
        // The resets come before anything is installed, so a test starts from empty tables
        // whatever ran earlier in the process, and the kinds, opener and hooks set below are not
        // wiped again.
        ScrResetForTest();
        CtlResetForTest();
        ScrEventsResetForTest();
        scrtest::InstallTestKinds();
        ScrSetPopupOpener(RecordPopup);
        BoxLog().clear();
        Actions().clear();
        Popups().clear();
        WndKeyState = WndKeyStateRecord{};
        ScrInstallWindowHandlers();
        // Assigned after the handlers are installed, so the recorder is what stands in this hook
        // whatever that call put there. Tests that need real instructions replace it with
        // ActionStep.
        WndCalls.ActionStep = RecordAction;
        // Gives slot 0's window the same 160 x 100 as the main screens described below, so
        // positions measured from the right and bottom edges come out the same for both.
        CnvMoveWindow(0, 0, 0, 160, 100);
    }
    void TearDown() override {
        // The order matters: the screens go first, then the live objects are counted, and the
        // control table is reset after that. Resetting it earlier would spoil the count that shows
        // an object outliving its screen.
        ScrResetForTest();
        EXPECT_EQ(CtlLiveCount(), 0u) << "objects left behind";
        CtlResetForTest();
        ScrEventsResetForTest();
        ScrSetPopupOpener(nullptr);
        scrtest::RemoveTestKinds();
        // A fresh WndHooks drops the hooks set by SetUp and any a test swapped in, so they do not
        // reach the next test.
        WndCalls = WndHooks{};
    }

    // Opens the main screen with these objects; its root.
    tScreen* OpenMain(const std::vector<scrtest::Object>& objects, int action = 0) {
        // The main screen must be the first one added, because it is opened as Screen(0) below.
        // Tests may add actions before this call, but further screens come after it, with another
        // Build, and start at index 1.
        segment_.AddScreen(
            "main", scrtest::Description({.width = 160, .height = 100, .action = action}, objects));
        segment_.Build();
        tScreen* root = ScrOpen(segment_.Screen(0), nullptr);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. After a failure the caller receives null.
        EXPECT_NE(root, nullptr);
        // Serves what opening the screen has queued, so that a test's first message does not mix
        // with it.
        Pump();
        return root;
    }
    Control* ById(tScreen* root, int id) {
        // A null start gives the first object of the tree, and each object found gives the next.
        // The first match wins, so ids have to be unique in a test; an unknown id gives null,
        // which callers dereference unchecked.
        for (Control* o = CtlNextInTree(nullptr, root); o != nullptr; o = CtlNextInTree(o, root))
            if (o->Id == id) return o;
        return nullptr;
    }
    // Posts to a slot's window and serves the queue.
    void Post(int slot, UINT msg, WPARAM w, LPARAM l) {
        // A fatal failure here returns from Post alone; the calling test carries on.
        ASSERT_TRUE(PostMessage(CnvWindowOf(slot), msg, w, l));
        Pump();
    }
    // Press and release are served one at a time, so the release meets the capture and focus the
    // press left behind, as with a real click.
    void Click(int slot, int x, int y) {
        Post(slot, WM_LBUTTONDOWN, 0, At(x, y));
        Post(slot, WM_LBUTTONUP, 0, At(x, y));
    }
    // Serves the queue; true when the loop was told to end.
    static bool Pump() {
        MSG msg;
        bool quit = false;
        // Runs until the queue is empty, so messages posted by a handler are served in the same
        // call. WM_QUIT is noted, not dispatched, and the rest is still drained. There is no
        // TranslateMessage: a posted WM_KEYDOWN yields no WM_CHAR, so tests post characters
        // themselves.
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                quit = true;
            else
                DispatchMessage(&msg);
        }
        return quit;
    }
    // Picks the log lines that start with the prefix, in the order they were written. The slot
    // number comes first in a line, so the prefix needs its trailing space: "2 " finds slot 2,
    // while "2" would also take the lines of slot 24.
    static std::vector<std::string> Slots(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : BoxLog())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    // Declared before the segment, so the windows are created first and destroyed last.
    cnvtest::CanvasWindows windows_;
    scrtest::Segment segment_;
};

// ---- Buttons and the capture ----

TEST_F(EventsTest, PressThatKeepsTheCaptureSendsTheReleaseToTheSameObject) {
    // In these records .press chooses what the box answers to a press; 1 makes it keep the
    // capture, so its action has to wait for the release.
    tScreen* root = OpenMain(
        {{1, BoxRecord(
                 {.x = 10, .y = 10, .width = 20, .height = 20, .tab = 2, .action = 7, .press = 1})},
         {2, BoxRecord({.x = 50, .y = 10, .width = 20, .height = 20, .tab = 1})}});
    // Box 2 has the lower tab number and starts with the focus, which makes the later move of the
    // focus to box 1 visible.
    ASSERT_EQ(CtlFocusObject()->Id, 2);
    Post(0, WM_LBUTTONDOWN, 0, At(15, 15));
    EXPECT_EQ(CtlCaptureObject(), ById(root, 1));
    EXPECT_TRUE(Actions().empty());
    // A second press while it holds the capture goes to its slot 3 and,
    // the capture kept, gives it the focus.
    Post(0, WM_LBUTTONDOWN, 0, At(15, 15));
    EXPECT_EQ(CtlCaptureObject(), ById(root, 1));
    EXPECT_EQ(CtlFocusObject(), ById(root, 1));
    // Released over the other box: still the captured one's slot 4.
    Post(0, WM_LBUTTONUP, 0, At(55, 15));
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_EQ(Slots("2 "), (std::vector<std::string>{"2 1"}));
    EXPECT_EQ(Slots("4 "), (std::vector<std::string>{"4 1"}));
    // The action ran once, at the release, although the pointer was then over box 2 and two
    // presses had come before.
    EXPECT_EQ(Actions(), (std::vector<std::string>{"action 7 level 0"}));
}

TEST_F(EventsTest, PressResultsReleaseRunOrStop) {
    struct Case {
        const char* what;
        int press, action;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"an action position runs and releases", 0, 9, {"action 9 level 0"}},
        {"-10 releases and runs nothing", 2, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round opens its own main screen from its own segment, so the previous screen and
        // its recorded actions have to go first.
        ScrResetForTest();
        Actions().clear();
        scrtest::Segment segment;
        segment.AddScreen("main", scrtest::Description({.width = 160, .height = 100},
                                                       {{1, BoxRecord({.x = 10,
                                                                       .y = 10,
                                                                       .width = 20,
                                                                       .height = 20,
                                                                       .action = c.action,
                                                                       .press = c.press})}}));
        segment.Build();
        ASSERT_NE(ScrOpen(segment.Screen(0), nullptr), nullptr);
        Post(0, WM_LBUTTONDOWN, 0, At(12, 12));
        // Checked with no release posted: in both cases the press alone has already ended the
        // capture.
        EXPECT_EQ(CtlCaptureObject(), nullptr);
        EXPECT_EQ(Actions(), c.actions);
        // Closes the screen while the segment it was opened from still exists; the segment is
        // destroyed at the end of this round.
        ScrResetForTest();
    }
}

TEST_F(EventsTest, ClickOutsideEveryControlGoesToNoSlotOfTheRoot) {
    OpenMain({{1, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20, .action = 7})}});
    // The box covers 10 to 29 both ways, so this point hits nothing but the root.
    Click(0, 100, 80);
    EXPECT_TRUE(Slots("2 ").empty());
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(CtlCaptureObject(), nullptr);
}

TEST_F(EventsTest, RightReleaseOpensTheNearestPopupMenuUpward) {
    tScreen* root =
        OpenMain({{1, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20})},
                  {2, BoxRecord({.x = 50, .y = 10, .width = 20, .height = 20, .popup = 33})}});
    // Box 1 names no menu, so the search goes up to its container and finds 44; box 2 stops the
    // search at its own 33. Both are reported with the root as container.
    root->PopupMenu = 44;
    Post(0, WM_RBUTTONUP, 0, At(15, 15));  // no popup of its own: the root's
    Post(0, WM_RBUTTONUP, 0, At(55, 15));
    EXPECT_EQ(Popups(),
              (std::vector<std::string>{"popup 44 in " + std::to_string(root->Id) + " mode 2",
                                        "popup 33 in " + std::to_string(root->Id) + " mode 2"}));
}

TEST_F(EventsTest, PointerCaptureByEnterSlotEndsWhenTheMoveSlotSaysSo) {
    tScreen* root = OpenMain({{1, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20})}});
    // The box's enter slot answers -1: no capture; hover and cursor follow.
    Post(0, WM_MOUSEMOVE, 0, At(12, 12));
    EXPECT_EQ(CtlPointers().hover, ById(root, 1)->Handle);
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_EQ(Slots("0 "), (std::vector<std::string>{"0 1"}));
    // Leaving the box for bare screen makes the root the hovered object; hover is never empty
    // while the pointer is over the screen's own area here.
    Post(0, WM_MOUSEMOVE, 0, At(100, 80));
    EXPECT_EQ(CtlPointers().hover, root->Handle);
    EXPECT_EQ(CnvCursorNumber(), 3);
    // A held capture: moves go to slot 1, whose non-zero answer releases.
    CtlPointers().capture = ById(root, 1)->Handle;
    // The point lies well outside box 1, so the "1 1" line below can come only from the capture,
    // not from what is under the pointer.
    Post(0, WM_MOUSEMOVE, 0, At(120, 80));
    EXPECT_EQ(Slots("1 "), (std::vector<std::string>{"1 1"}));
    EXPECT_EQ(CtlCaptureObject(), nullptr);
}

TEST_F(EventsTest, ClicksRunTheirWhenInstructionsThroughTheActionStep) {
    // Replaces the recorder with the real step, so the bytes below are executed and their effects
    // on the screens can be checked.
    WndCalls.ActionStep = ActionStep;
    // Instruction positions: open the dialog, close the screen, stop.
    const int open = segment_.AddActions({1, 0, 0, 0, 0}) + 1;
    // A list starts with its event number, here 1 for clicked, and AddActions returns where the
    // list starts. One further is the instruction itself, and that position is what a box's action
    // field takes.
    const int close = segment_.AddActions({1, 5, 0}) + 1;
    const int stop = segment_.AddActions({1, 2, 0}) + 1;
    segment_.AddScreen(
        "main",
        scrtest::Description(
            {.width = 160, .height = 100},
            {{1, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20, .action = open})},
             {3, BoxRecord({.x = 50, .y = 10, .width = 20, .height = 20, .action = stop})}}));
    segment_.AddScreen(
        "dialog",
        scrtest::Description(
            {.x = 30, .y = 30, .width = 60, .height = 50, .kind = 4},
            {{2, BoxRecord({.x = 5, .y = 5, .width = 20, .height = 20, .action = close})}}));
    segment_.Build();
    // The dialog's screen number is known only once the segment is built, so it is written into
    // the open instruction afterwards and before any click. With the list {1, 0, 0, 0, 0}, open is
    // the position of byte 1, and open + 1 is where the two-byte operand begins.
    SegTables* t = SegSlot(0);
    le::Put16(segment_.rt().arena.At(t->action, t->action_used) + open + 1,
              static_cast<std::uint16_t>(segment_.Screen(1)));
    ASSERT_NE(ScrOpen(segment_.Screen(0), nullptr), nullptr);
    EXPECT_FALSE(Pump());

    Click(0, 15, 15);
    // The click made the new dialog current, which is how the test learns its slot; slot 0 remains
    // the main screen's.
    const int dialog = ScreenTable().current;
    ASSERT_GE(dialog, 1);
    ASSERT_NE(ScrRecord(dialog), nullptr);
    // Coordinates are those of the dialog's own window, where the box covers 5 to 24, not those of
    // the main screen.
    Click(dialog, 10, 10);
    EXPECT_EQ(ScrRecord(dialog), nullptr);
    EXPECT_EQ(CnvWindowOf(dialog), 0u);
    // Posted by hand instead of through Click, because Post throws away Pump's result and that
    // result is how the stop instruction shows: it ends the message loop.
    ASSERT_TRUE(PostMessage(CnvWindowOf(0), WM_LBUTTONDOWN, 0, At(55, 15)));
    EXPECT_TRUE(Pump());
}

// A click types a procedure's name into the command session and posts an
// event: the session's step (recorded here) takes each.
TEST_F(EventsTest, ClicksTypeAProcedureIntoTheSessionAndPostAnEvent) {
    WndCalls.ActionStep = ActionStep;
    // Static so that the lambda below can reach it without a capture. It therefore outlives the
    // test and has to be emptied at the start.
    static std::vector<std::int32_t> steps;
    steps.clear();
    CompilerCalls.CpSessionStep = [] {
        steps.push_back(Rt().event_word);
        Rt().suspend_code = 1;
    };
    Runtime& rt = segment_.rt();
    ASSERT_TRUE(MakeWordArea(rt.arena, 8, &rt.symbols));
    // Marks all 8 words as used before the name is put in word 2, so that word lies within the
    // used part of the area.
    rt.symbols.used = 8;
    // Symbol 3's name is word 2 of the level's symbol table.
    ASSERT_TRUE(AreaPut(rt.symbols, 2, static_cast<std::int32_t>(PackedNameOf("tally"))));
    const int type = segment_.AddActions({1, 3, 3, 0, 0, 0, 0}) + 1;
    // The operand is stored low byte first: 0x2C, 0x01 is 0x012C, or 300, the one event expected
    // after the second click.
    const int post = segment_.AddActions({1, 10, 0x2C, 0x01, 0}) + 1;
    OpenMain({{1, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20, .action = type})},
              {2, BoxRecord({.x = 50, .y = 10, .width = 20, .height = 20, .action = post})}});

    Click(0, 15, 15);
    // Names are kept packed, in capitals; the line ends after them.
    const std::vector<std::int32_t> typed = {kEventChar + 'T', kEventChar + 'A', kEventChar + 'L',
                                             kEventChar + 'L', kEventChar + 'Y', kEventEndLine};
    EXPECT_EQ(steps, typed);
    steps.clear();
    Click(0, 55, 15);
    EXPECT_EQ(steps, std::vector<std::int32_t>{300});
    // TearDown restores WndCalls but not CompilerCalls, so the session hook has to be put back
    // here or later tests would step into this recorder.
    CompilerCalls = CompilerHooks();
}

// ---- Keys ----

TEST_F(EventsTest, KeysGoToTheFocusAndTabFollowsTheTabOrder) {
    // The tab numbers put the boxes in the order 2, 1, 3, unlike their order in the records, so
    // following the records instead would fail the test.
    tScreen* root = OpenMain({{1, BoxRecord({.x = 0, .tab = 2})},
                              {2, BoxRecord({.x = 20, .tab = 1})},
                              {3, BoxRecord({.x = 40, .tab = 3})}});
    ASSERT_EQ(CtlFocusObject()->Id, 2);
    Post(0, WM_CHAR, 'a', 1);
    EXPECT_EQ(Slots("16 "), (std::vector<std::string>{"16 2 key 97 space 1"}));
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        Post(0, WM_CHAR, 9, 1);
        order.push_back(CtlFocusObject()->Id);
    }
    // Starting at box 2, three tabs visit 1 and 3 and wrap round to 2.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
    // From box 2, first in the tab order, this key takes the focus to box 3, the last one: a step
    // backwards that wraps.
    Post(0, WM_CHAR, 'P', 1);
    EXPECT_EQ(CtlFocusObject()->Id, 3);
    // The screen keeps its focused child as a handle, so it has to be looked up; it must agree
    // with the global focus object.
    EXPECT_EQ(CtlFind(root->FocusChild)->Id, 3);
    // The focus loses and gains in pairs.
    EXPECT_EQ(ById(root, 2)->FocusState, kCtlUnfocused);
    EXPECT_EQ(ById(root, 3)->FocusState, kCtlFocused);
}

TEST_F(EventsTest, SpacePressAndReleaseGiveTwoKeysTold) {
    OpenMain({{1, BoxRecord({.tab = 1})}});
    // Drops what opening the screen logged, leaving the two key messages alone.
    BoxLog().clear();
    Post(0, WM_KEYDOWN, VK_SPACE, 1);
    Post(0, WM_KEYUP, VK_SPACE, 1);
    // Both messages arrive as the same key number, so the space value is what tells the press (2)
    // from the release (1).
    EXPECT_EQ(Slots("16 "),
              (std::vector<std::string>{"16 1 key 189 space 2", "16 1 key 189 space 1"}));
}

TEST_F(EventsTest, AltKeyFiresTheControlWhoseMnemonicItIs) {
    tScreen* root =
        OpenMain({{1, BoxRecord({.x = 0, .action = 5})}, {2, BoxRecord({.x = 20, .action = 6})}});
    // "&Save" and "E&xit": mnemonic positions 1 and 2.
    static_cast<scrtest::BoxControl*>(ById(root, 1))->caption = {1, 'S', 'a', 'v', 'e'};
    // The first element of a caption is the position of its mnemonic, counted from 1: here 2 picks
    // 'x' out of "Exit", and 1 above picks 'S' out of "Save".
    static_cast<scrtest::BoxControl*>(ById(root, 2))->caption = {2, 'E', 'x', 'i', 't'};
    // Bit 29 of a key message's LPARAM says that Alt was down; the 1 added in the posts is the
    // repeat count.
    const LPARAM alt = LPARAM{1} << 29;
    Post(0, WM_SYSCHAR, 'x', alt | 1);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"action 6 level 0"}));
    // The lower-case key finds the capital 'S' of the caption, so case does not count in the
    // match.
    Post(0, WM_SYSCHAR, 's', alt | 1);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"action 6 level 0", "action 5 level 0"}));
    Actions().clear();
    Post(0, WM_SYSCHAR, 'q', alt | 1);  // nobody's
    EXPECT_TRUE(Actions().empty());
}

TEST_F(EventsTest, HelpKeyRunsTheNearestHelpEventUpward) {
    // The root's WHEN list: clicked -> stop; help -> close screen.
    const int list = segment_.AddActions({1, 2, 5, 5, 0});
    // A screen's action is the start of its whole list, while a box's is the position of one
    // instruction. The box holds the focus but has no help event, so the search has to go up to
    // the root.
    tScreen* root = OpenMain({{1, BoxRecord({.tab = 1})}}, list);
    ASSERT_NE(root, nullptr);
    Post(0, WM_KEYDOWN, VK_F1, 1);
    // The list is 1, 2 for clicked and 5, 5 for help. The help instruction is the fourth byte,
    // hence list + 3.
    EXPECT_EQ(Actions(),
              (std::vector<std::string>{"action " + std::to_string(list + 3) + " level 0"}));
    // The focused box never saw F1 as a key: help is handled before the key would be passed on.
    EXPECT_TRUE(Slots("16 ").empty());
}

// ---- Application messages ----

TEST_F(EventsTest, AppMessagesReachTheFirstReceiverOfTheirNumberOnTheMainScreen) {
    // For a receiver, .popup holds the message number it waits for. Receivers 1 to 3 share 1500:
    // the first is passed over for having no action, the second takes the messages and the third
    // is never reached.
    tScreen* root = OpenMain({
        {1, BoxRecord({.type = kCtlTypeReceiver, .action = 0, .popup = 1500})},  // no action: -1
        {2, BoxRecord({.type = kCtlTypeReceiver, .action = 11, .popup = 1500})},
        {3, BoxRecord({.type = kCtlTypeReceiver, .action = 12, .popup = 1500})},
        {4, BoxRecord({.type = kCtlTypeReceiver, .action = 13, .popup = 2000})},
    });
    // A receiver inside a group is not asked.
    segment_.AddScreen(
        "group", scrtest::Description(
                     {.x = 0, .y = 50, .width = 40, .height = 40},
                     {{5, BoxRecord({.type = kCtlTypeReceiver, .action = 14, .popup = 3000})}}));
    segment_.Build();
    ASSERT_NE(ScrOpen(segment_.Screen(1), root), nullptr);
    const HWND main = CnvWindowOf(0);
    // The messages are all queued before one Pump, each with its own parameters, so the log also
    // proves that every message is delivered with its own values: 0x7FFF0000 + 1 is 2147418113.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PostMessage(main, 1500, 100 + i, 0x7FFF0000 + i));
    ASSERT_TRUE(PostMessage(main, 2000, 1, 2));
    ASSERT_TRUE(PostMessage(main, 3000, 1, 2));
    // 0xBFFF, the last number of the WM_APP range. No receiver waits for it, so it must pass
    // without an action.
    ASSERT_TRUE(PostMessage(main, 49151, 1, 2));
    Pump();
    EXPECT_EQ(Actions(), (std::vector<std::string>{"action 11 level 0", "action 11 level 0",
                                                   "action 11 level 0", "action 13 level 0"}));
    EXPECT_EQ(Slots("24 2"),
              (std::vector<std::string>{"24 2 1500 100 2147418112", "24 2 1500 101 2147418113",
                                        "24 2 1500 102 2147418114"}));
    EXPECT_TRUE(Slots("24 3").empty());
    EXPECT_TRUE(Slots("24 5").empty());
}

TEST_F(EventsTest, AppMessageWithoutMainScreenIsDropped) {
    // The handler reads the message number from here, so it can be called directly first; its -1
    // is the answer when no main screen is open. The same message then goes through the queue.
    WndLastMessage[0] = 1500;
    EXPECT_EQ(ScrOnAppMessage(), -1);
    ASSERT_TRUE(PostMessage(CnvWindowOf(0), 1500, 1, 2));
    Pump();
    EXPECT_TRUE(Actions().empty());
}

// ---- Painting ----

TEST_F(EventsTest, PaintMessageDrawsOnlyInsideTheUpdateRectangle) {
    tScreen* root =
        OpenMain({{1, BoxRecord({.x = 10, .y = 10, .width = 60, .height = 40, .colour = 12})},
                  {2, BoxRecord({.x = 90, .y = 10, .width = 60, .height = 40, .colour = 10})}});
    pictest::ExpectPicture(cnvtest::PictureOf(0), "events_paint_whole");
    // New colours; only the left half is invalidated.
    ById(root, 1)->Colours[0] = 13;
    ById(root, 2)->Colours[0] = 13;
    // The rectangle ends at column 39. That cuts through box 1, which spans 10 to 69, and misses
    // box 2, at 90 to 149, so both boxes changed colour but only part of one may be repainted.
    CnvInvalidate(0, 0, 0, 39, 99);
    Pump();
    pictest::ExpectPicture(cnvtest::PictureOf(0), "events_paint_part");
    // The update rectangle is cleared once the paint has been served, so it does not limit later
    // drawing.
    EXPECT_EQ(CtlPointers().update_right, 0);
}

// ---- Modal screens, activation, closing ----

TEST_F(EventsTest, ModalChildMakesItsParentBusyAndKeepsTheActivation) {
    OpenMain({{1, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20})}});
    segment_.AddScreen(
        "modal",
        scrtest::Description({.x = 20, .y = 20, .width = 50, .height = 40, .kind = 5, .modal = 2},
                             {{2, BoxRecord({.tab = 1})}}));
    segment_.Build();
    tScreen* modal = ScrOpen(segment_.Screen(1), ScrTopObject());
    ASSERT_NE(modal, nullptr);
    // Kept as a number because the screen object is gone after WM_CLOSE, while its slot is still
    // checked.
    const int slot = modal->Window;
    BoxLog().clear();
    Click(0, 15, 15);
    EXPECT_TRUE(Slots("2 ").empty());
    // 2 means the screen refuses input because of its modal child, and 1 means that it takes
    // input. The click above was dropped for that reason.
    EXPECT_EQ(ScrBusyCheck(0), 2);
    EXPECT_EQ(ScrBusyCheck(slot), 1);
    // The modal screen stays current when asked to give way.
    EXPECT_EQ(ScrActivate(0, 1), 1);
    EXPECT_EQ(ScreenTable().current, slot);
    EXPECT_EQ(ScrActivate(slot, 0), 1);
    EXPECT_EQ(ScreenTable().current, slot);
    // Closed through its window: the parent takes input again.
    Post(slot, WM_CLOSE, 0, 0);
    EXPECT_EQ(ScrRecord(slot), nullptr);
    EXPECT_EQ(ScrBusyCheck(0), 1);
    // The same call answered 1 and changed nothing while the modal screen was open; now it answers
    // 2 and the main screen becomes current.
    EXPECT_EQ(ScrActivate(0, 1), 2);
    EXPECT_EQ(ScreenTable().current, 0);
}

TEST_F(EventsTest, CloseRequestRunsTheScreensCloseEventInsteadOfClosing) {
    // Event 3 is the close request, and its instruction sits at list + 1. Only the dialog gets
    // this list.
    const int list = segment_.AddActions({3, 2, 0});
    segment_.AddScreen("main", scrtest::Description({.width = 160, .height = 100}, {}));
    segment_.AddScreen(
        "dialog", scrtest::Description(
                      {.x = 5, .y = 5, .width = 50, .height = 40, .kind = 4, .action = list}, {}));
    segment_.AddScreen(
        "plain", scrtest::Description({.x = 5, .y = 5, .width = 50, .height = 40, .kind = 4}, {}));
    segment_.Build();
    ASSERT_NE(ScrOpen(segment_.Screen(0), nullptr), nullptr);
    tScreen* dialog = ScrOpen(segment_.Screen(1), ScrTopObject());
    tScreen* plain = ScrOpen(segment_.Screen(2), ScrTopObject());
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(plain, nullptr);
    // Both slots are read before any close, since the screen pointers may not be used afterwards.
    const int dialog_slot = dialog->Window, plain_slot = plain->Window;
    Post(dialog_slot, WM_CLOSE, 0, 0);
    // The close event replaces the default closing. The recorder merely notes the action, so
    // nothing closes the dialog and it is still there.
    EXPECT_NE(ScrRecord(dialog_slot), nullptr);
    EXPECT_EQ(Actions(),
              (std::vector<std::string>{"action " + std::to_string(list + 1) + " level 0"}));
    Post(plain_slot, WM_CLOSE, 0, 0);
    EXPECT_EQ(ScrRecord(plain_slot), nullptr);
    EXPECT_EQ(CnvWindowOf(plain_slot), 0u);
}

TEST_F(EventsTest, ResizedWindowGrowsTheObjectsSizedUpToItsEdges) {
    tScreen* root =
        OpenMain({{1, BoxRecord({.x = 10, .y = 10, .width = -10, .height = -10})},
                  {2, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20, .flags = 32})},
                  {3, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20})}});
    // A negative size measures from the parent's far edge: with x 10 and width -10 in a 160 wide
    // window, the right edge is 160 - 10 - 1 = 149.
    const Control* grows = ById(root, 1);
    const Control* bottom = ById(root, 2);
    const Control* still = ById(root, 3);
    ASSERT_EQ(grows->Right, 149);
    // Flag 32 hangs the box from the bottom edge, so its y of 10 has no effect here: 100 - 20 =
    // 80.
    ASSERT_EQ(bottom->Top, 80);
    CnvMoveWindow(0, 0, 0, 200, 130);
    Pump();
    EXPECT_EQ(ScrRecord(0)->ClientWidth, 200);
    EXPECT_EQ(ScrRecord(0)->ClientHeight, 130);
    // Recomputed from the new size: 200 - 10 - 1 = 189 across and 130 - 10 - 1 = 119 down, which
    // leaves a width of 189 - 10 + 1 = 180.
    EXPECT_EQ(grows->Right, 189);
    EXPECT_EQ(grows->Bottom, 119);
    EXPECT_EQ(grows->CurWidth, 180);
    EXPECT_EQ(bottom->Top, 110);
    EXPECT_EQ(bottom->Bottom, 129);
    EXPECT_EQ(still->Right, 29);
    EXPECT_EQ(still->Bottom, 29);
}

TEST_F(EventsTest, ScreensOfKindsTwoAndSixRefuseActivation) {
    OpenMain({});
    segment_.AddScreen(
        "tool", scrtest::Description({.x = 5, .y = 5, .width = 40, .height = 30, .kind = 4}, {}));
    segment_.Build();
    tScreen* tool = ScrOpen(segment_.Screen(1), ScrTopObject());
    ASSERT_NE(tool, nullptr);
    const int slot = tool->Window;
    // Makes the main screen current first, so that a refusal by the tool screen shows as a current
    // slot that stays 0.
    EXPECT_EQ(ScrActivate(0, 1), 2);
    EXPECT_EQ(ScreenTable().current, 0);
    // The kind is changed in the open screen's record, so the same window is tried with both kinds
    // and nothing else differs between the two calls.
    ScrRecord(slot)->Kind = 2;
    EXPECT_EQ(ScrActivate(slot, 1), 1);
    EXPECT_EQ(ScreenTable().current, 0);
    ScrRecord(slot)->Kind = 4;
    EXPECT_EQ(ScrActivate(slot, 1), 2);
    EXPECT_EQ(ScreenTable().current, slot);
    EXPECT_EQ(CnvActiveScreen(), slot);
}

// ---- Hover tips ----

TEST_F(EventsTest, TipsShowAfterTheDelayHideAfterTheDisplayAndComeQuickerInTurn) {
    tScreen* root = OpenMain({{1, BoxRecord({.x = 10, .y = 10, .width = 20, .height = 20})},
                              {2, BoxRecord({.x = 60, .y = 10, .width = 20, .height = 20})}});
    // The first byte of a tip is its length, so the string is built with an explicit count: one
    // length byte and four letters make 5.
    ById(root, 1)->TipText = std::string("\x04Save", 5);
    CtlTipArm(ById(root, 1), 20, 35);
    EXPECT_TRUE(CtlTip().running_998);
    EXPECT_EQ(CtlTip().delay_mode, 2);
    // The timers are called directly instead of waiting for them. 998 shows the tip, 997 hides it
    // when its display time is over, and 996 ends the period in which the next tip comes quickly;
    // each one starts its successor.
    CtlTipTimer(998);
    EXPECT_EQ(CtlTip().shown, 2);
    EXPECT_EQ(CtlTip().delay_mode, 1);  // the next tip comes quickly
    EXPECT_TRUE(CtlTip().running_997);
    EXPECT_FALSE(CtlTip().running_998);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "events_tip_shown");
    CtlTipTimer(997);
    // 1 stands for hidden and 2, above, for shown.
    EXPECT_EQ(CtlTip().shown, 1);
    EXPECT_TRUE(CtlTip().running_996);
    CtlTipTimer(996);
    EXPECT_EQ(CtlTip().delay_mode, 2);
    // A tip near the right edge moves left inside the root.
    ById(root, 2)->TipText = std::string("\x0BLong tip!!!", 12);
    CtlTipArm(ById(root, 2), 150, 35);
    CtlTipTimer(998);
    EXPECT_EQ(CtlTip().right, root->Right - 4);
    // Freed while shown: the tip goes with it.
    CtlUnlink(ById(root, 2));
    // Unlinking the object clears the tip's handle too, so no later timer can find the freed
    // object through it.
    EXPECT_EQ(CtlTip().object, 0u);
    EXPECT_EQ(CtlTip().shown, 1);
}

}  // namespace
