// The program start, the window procedure and the loop, driven through
// WndMain with this test's own runtime start-up and screen handlers: key
// sequences and messages become the handler calls, event records and
// results of the window procedure's table; the main window's end quits the
// loop and no other window's does; a refused start-up ends before the loop.
#include "platform/window/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/dialogs/message_box.h"
#include "host/display/focus.h"
#include "host/display/input.h"
#include "host/display/paint.h"
#include "host/display/system_metrics.h"
#include "host/display/window_geometry.h"
#include "host/display/window_layout.h"
#include "host/draw/gdi_types.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/system/system_services.h"
#include "platform/tests/canvas_windows.h"

namespace {

// Every handler call, as text: "ScrOnKey(1) 189 r1 alt1 ctrl1 shift1 space2".
std::vector<std::string> g_calls;
// The answers of the handlers that answer.
int g_activate = 2;
// 0 lets a close go ahead. 1 refuses it, and the window and its slot stay.
int g_close = 0;
// 1 means free and 2 means busy. A busy answer stops a mouse button message before the pointer
// event is stored or ScrOnMouseButton is called.
int g_busy = 1;
// What AppInitialize does; it answers what this gives.
std::function<std::uint32_t()> g_app;
// Run by ScrOnPaint with the slot being painted, after the call is recorded. While it is empty a
// paint is only recorded.
std::function<void(int)> g_paint;

void Record(const std::string& call) {
    g_calls.push_back(call);
}

std::string At(const char* handler, int slot) {
    return std::string(handler) + "(" + std::to_string(slot) + ")";
}

// Reads the global pointer event while the handler runs, so the recorded text also shows that the
// window procedure filled it in before the call.
std::string Pointer() {
    return " at " + std::to_string(WndPointerEvent.x) + "," + std::to_string(WndPointerEvent.y) +
           " slot " + std::to_string(WndPointerEvent.slot);
}

// The three values are the message number, wParam and lParam as stored for the handler. They print
// unsigned, so an lParam of -1 appears as 4294967295.
std::string LastMessage() {
    return " " + std::to_string(WndLastMessage[0]) + "," + std::to_string(WndLastMessage[1]) + "," +
           std::to_string(WndLastMessage[2]);
}

// ---- This test's runtime start-up and interface -------------------------------

namespace handlers {

// Records itself before running g_app, so whatever the start-up causes stands after it in g_calls.
// A nonzero answer makes WndMain return without entering its loop.
std::uint32_t AppInitialize() {
    Record("AppInitialize()");
    return g_app ? g_app() : 0;
}
void AppTerminate() {
    Record("AppTerminate()");
}
void InstallEngCnv() {
    Record("InstallEngCnv()");
}
void InstallEngCmd() {
    Record("InstallEngCmd()");
}
int ScrActivate(int slot, int flag) {
    Record(At("ScrActivate", slot) + " " + std::to_string(flag));
    return g_activate;
}
void ScrOnPaint(int slot, int zero) {
    EXPECT_EQ(zero, 0);
    Record(At("ScrOnPaint", slot));
    if (g_paint) g_paint(slot);
}
int ScrOnClose(int slot) {
    Record(At("ScrOnClose", slot));
    return g_close;
}
void ScrOnMove(int slot) {
    Record(At("ScrOnMove", slot));
}
int ScrBusyCheck(int slot) {
    Record(At("ScrBusyCheck", slot));
    return g_busy;
}
// The modifier states are read during the call, which is when they matter: 1 is up and 2 is held.
// A state that is put back after the handler returns can be seen only here.
void ScrOnKey(int slot) {
    const WndKeyStateRecord& s = WndKeyState;
    Record(At("ScrOnKey", slot) + " " + std::to_string(WndKeyEvent.code) + " r" +
           std::to_string(WndKeyEvent.repeat) + " alt" + std::to_string(s.alt) + " ctrl" +
           std::to_string(s.ctrl) + " shift" + std::to_string(s.shift) + " space" +
           std::to_string(s.space));
}
void ScrOnHelpKey() {
    Record("ScrOnHelpKey()");
}
void ScrOnKeyMenu() {
    Record("ScrOnKeyMenu()");
}
// A timer on slot 0 closes the main window and so ends the loop. The paint test relies on this; a
// timer on another slot is only recorded.
void ScrOnTimer(int slot) {
    Record(At("ScrOnTimer", slot));
    if (slot == 0) CnvCloseWindow(0);
}
void ScrOnMouseMove(int slot) {
    Record(At("ScrOnMouseMove", slot) + Pointer());
}
void ScrOnMouseButton(int slot, int event) {
    Record(At("ScrOnMouseButton", slot) + " " + std::to_string(event) + Pointer());
}
void ScrOnUserMessage(int slot) {
    Record(At("ScrOnUserMessage", slot) + LastMessage());
}
// The cursor number is added for WM_APP alone, so that a test can look at it from inside the loop.
// The answer of -1 differs from the 0 that kMessageCases expects from SendMessage, which shows
// that the answer does not become the message's result.
int ScrOnAppMessage() {
    std::string call = "ScrOnAppMessage()" + LastMessage();
    if (WndLastMessage[0] == WM_APP) call += " cursor " + std::to_string(CnvCursorNumber());
    Record(call);
    return -1;
}
// The sum depends on both arguments, so the caller's result shows that each was passed on: 120 and
// 2 give 122.
int ActionStep(int offset, int level) {
    Record("ActionStep " + std::to_string(offset) + " " + std::to_string(level));
    return offset + level;
}

}  // namespace handlers

// Installs this test's start-up and handlers, as the program installs the
// layers above the platform.
void InstallHandlers() {
    WndCalls.AppInitialize = handlers::AppInitialize;
    WndCalls.AppTerminate = handlers::AppTerminate;
    WndCalls.InstallEngCnv = handlers::InstallEngCnv;
    WndCalls.InstallEngCmd = handlers::InstallEngCmd;
    WndCalls.ScrActivate = handlers::ScrActivate;
    WndCalls.ScrOnPaint = handlers::ScrOnPaint;
    WndCalls.ScrOnClose = handlers::ScrOnClose;
    WndCalls.ScrOnMove = handlers::ScrOnMove;
    WndCalls.ScrBusyCheck = handlers::ScrBusyCheck;
    WndCalls.ScrOnKey = handlers::ScrOnKey;
    WndCalls.ScrOnHelpKey = handlers::ScrOnHelpKey;
    WndCalls.ScrOnKeyMenu = handlers::ScrOnKeyMenu;
    WndCalls.ScrOnTimer = handlers::ScrOnTimer;
    WndCalls.ScrOnMouseMove = handlers::ScrOnMouseMove;
    WndCalls.ScrOnMouseButton = handlers::ScrOnMouseButton;
    WndCalls.ScrOnUserMessage = handlers::ScrOnUserMessage;
    WndCalls.ScrOnAppMessage = handlers::ScrOnAppMessage;
    WndCalls.ActionStep = handlers::ActionStep;
}

// The same handle goes to WndMain, is expected back from CnvInstance and is used to unregister the
// window class, so these must stay in step.
constexpr HINSTANCE kInstance = 7;

// The table tests call SetUp and TearDown themselves for each row, in addition to the calls the
// framework makes around the test. Both must therefore stand being run twice in a row.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Messages left in the thread's queue come out first, since the next WndMain would
        // otherwise read them in its loop.
        Drain();
        g_calls.clear();
        g_activate = 2;
        g_close = 0;
        g_busy = 1;
        g_app = [] { return 0u; };
        // Tests store callables here and in g_app that refer to their own local variables.
        // Replacing both before each run keeps a later run from calling one whose variables are
        // gone.
        g_paint = nullptr;
        WndKeyState = {};
        WndKeyEvent = {};
        WndPointerEvent = {};
        for (auto& w : WndLastMessage)
            w = 0;
        CnvResetForTest();
        TakeShownMessageBoxes();
        InstallHandlers();
    }
    void TearDown() override {
        // The hooks are emptied before the canvas is reset, so a message sent during the reset
        // cannot reach this test's handlers.
        WndCalls = WndHooks{};
        CnvResetForTest();
        // Each WndMain registers the class again and fails if the name is taken. UnregisterClass
        // refuses while a window of the class exists, so it comes after the canvas reset.
        UnregisterClass(kCnvWindowClass, kInstance);
        Drain();
    }
    // Takes every queued message of this thread and drops it without dispatching it. This includes
    // a WM_QUIT that no loop has read, which would end the next loop at once.
    static void Drain() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        }
    }

    // Runs WndMain with `app` as the runtime's start-up.
    static int Run(std::function<std::uint32_t()> app) {
        g_app = std::move(app);
        return WndMain(kInstance, 0, "", SW_SHOWNORMAL);
    }
    // The calls of the handlers named, in order.
    static std::vector<std::string> CallsOf(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        // Matching is on the start of the text, so "ScrOnKey" also picks up "ScrOnKeyMenu()",
        // while "App" does not pick up "ScrOnAppMessage()". A call is added once for each prefix
        // it matches, so prefixes given together must not overlap.
        for (const std::string& c : g_calls)
            for (const char* p : prefixes)
                if (c.rfind(p, 0) == 0) out.push_back(c);
        return out;
    }
};

// ---- Keys ------------------------------------------------------------------

struct Posted {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// The repeat count sits in the low bits of a key message's lParam. The window procedure keeps 8 of
// them, so 300 arrives as 300 - 256 = 44.
LPARAM Repeat(int n) {
    return n;
}
// Bit 29 of a key message's lParam is set while Alt is held down.
constexpr LPARAM kAltBit = 1 << 29;
// A key-up message carries bit 31 for the release, bit 30 for the key having been down before, and
// a repeat count of 1.
constexpr LPARAM kUpBits = static_cast<LPARAM>(0xC0000001u);

// Only the repeat count is set. The scan code and the Alt bit stay zero, so the key counts as
// typed without Alt.
Posted Down(UINT vk, int repeat = 1) {
    return {WM_KEYDOWN, vk, Repeat(repeat)};
}
Posted Up(UINT vk) {
    return {WM_KEYUP, vk, kUpBits};
}

// The messages are posted to the main window, so the expected calls name slot 0.
struct KeyCase {
    const char* name;
    std::vector<Posted> posted;
    std::vector<std::string> calls;  // ScrOnKey and ScrOnHelpKey, in order
};

// Function keys run on from 154 for F1, so F2 is 155 and F24 is 154 + 23 = 177. Characters come
// from the loop's translation and arrive as separate calls before the next posted message:
// Backspace gives 178 and then 8, Space gives 189 and then 32. A plain Q gives only its character,
// 113, and Ctrl+X gives the control character 24. For a system character 31 is added, so 'x' is
// 120 + 31 = 151.
const std::vector<KeyCase> kKeyCases = {
    {"F1 is the help key and never a key", {Down(VK_F1), Up(VK_F1)}, {"ScrOnHelpKey()"}},
    {"F2 arrives as 155", {Down(VK_F1 + 1)}, {"ScrOnKey(0) 155 r1 alt1 ctrl1 shift1 space1"}},
    {"Delete arrives as 179", {Down(VK_DELETE)}, {"ScrOnKey(0) 179 r1 alt1 ctrl1 shift1 space1"}},
    {"Space arrives as 189 pressed and released, and as the character 32",
     {Down(VK_SPACE), Up(VK_SPACE)},
     {"ScrOnKey(0) 189 r1 alt1 ctrl1 shift1 space2", "ScrOnKey(0) 32 r1 alt1 ctrl1 shift1 space2",
      "ScrOnKey(0) 189 r1 alt1 ctrl1 shift1 space1"}},
    {"Alt+a arrives as 65 with Alt held during the call",
     {{WM_SYSKEYDOWN, 'A', 1 | kAltBit}},
     {"ScrOnKey(0) 65 r1 alt2 ctrl1 shift1 space1"}},
    {"F10 and Alt pressed and released alone open the keyboard menu",
     {{WM_SYSKEYDOWN, VK_F1 + 9, 1},
      {WM_SYSKEYUP, VK_F1 + 9, kUpBits},
      {WM_SYSKEYDOWN, VK_MENU, 1 | kAltBit},
      {WM_SYSKEYUP, VK_MENU, kUpBits}},
     {"ScrOnKeyMenu()", "ScrOnKeyMenu()"}},
    {"a system character without Alt arrives as its code + 31",
     {{WM_SYSCHAR, 'x', 1}, {WM_SYSCHAR, 255, 2}},
     {"ScrOnKey(0) 151 r1 alt1 ctrl1 shift1 space1",
      "ScrOnKey(0) 286 r2 alt1 ctrl1 shift1 space1"}},
    {"keys past the table are dropped; their characters still come",
     {Down(VK_OEM_1), Down(137), Down(200)},
     {"ScrOnKey(0) 59 r1 alt1 ctrl1 shift1 space1"}},
    {"keys with no code are dropped; characters come as themselves",
     {Down('Q'), Down(VK_F1 + 23), Down(VK_F1 + 24)},
     {"ScrOnKey(0) 113 r1 alt1 ctrl1 shift1 space1",
      "ScrOnKey(0) 177 r1 alt1 ctrl1 shift1 space1"}},
    {"Shift and Ctrl are held between their down and up",
     {Down(VK_SHIFT), Down('A'), Up(VK_SHIFT), Down(VK_CONTROL), Down('X'), Up(VK_CONTROL),
      Down(VK_HOME)},
     {"ScrOnKey(0) 65 r1 alt1 ctrl1 shift2 space1", "ScrOnKey(0) 24 r1 alt1 ctrl2 shift1 space1",
      "ScrOnKey(0) 182 r1 alt1 ctrl1 shift1 space1"}},
    {"the repeat count is the low 8 bits of lParam",
     {Down(VK_DOWN, 300), Down(VK_PRIOR, 2), Down(VK_NEXT, 255)},
     {"ScrOnKey(0) 180 r44 alt1 ctrl1 shift1 space1", "ScrOnKey(0) 186 r2 alt1 ctrl1 shift1 space1",
      "ScrOnKey(0) 185 r255 alt1 ctrl1 shift1 space1"}},
    {"other keys up are dropped", {Up(VK_F1 + 1), Up(VK_DELETE), Up(VK_LEFT)}, {}},
    {"the editing keys and backspace",
     {Down(VK_BACK), Down(VK_END), Down(VK_LEFT), Down(VK_UP), Down(VK_RIGHT), Down(VK_INSERT)},
     {"ScrOnKey(0) 178 r1 alt1 ctrl1 shift1 space1", "ScrOnKey(0) 8 r1 alt1 ctrl1 shift1 space1",
      "ScrOnKey(0) 181 r1 alt1 ctrl1 shift1 space1", "ScrOnKey(0) 184 r1 alt1 ctrl1 shift1 space1",
      "ScrOnKey(0) 188 r1 alt1 ctrl1 shift1 space1", "ScrOnKey(0) 187 r1 alt1 ctrl1 shift1 space1",
      "ScrOnKey(0) 183 r1 alt1 ctrl1 shift1 space1"}},
};

TEST_F(MainWindowTest, KeySequencesGiveTheirHandlersCodesAndStates) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh main window, empty records and released modifier keys, so the
        // fixture is set up again for it.
        SetUp();
        // The start-up runs when the main window exists but the loop has not begun. What it posts
        // therefore waits in the queue and is handled in order by the real loop.
        ASSERT_EQ(Run([&] {
                      const HWND main = CnvMainWindow();
                      for (const Posted& p : c.posted)
                          PostMessage(main, p.msg, p.wParam, p.lParam);
                      // Posted last, so the keys are handled first. g_close is 0, so the main
                      // window closes, the loop quits and WndMain returns 0.
                      PostMessage(main, WM_CLOSE, 0, 0);
                      return 0u;
                  }),
                  0);
        EXPECT_EQ(CallsOf({"ScrOnKey", "ScrOnHelpKey"}), c.calls);
        // Alt is up again after the run, even for the row whose only message is an Alt+a key down:
        // the Alt bit set it for that call and no release followed.
        EXPECT_EQ(WndKeyState.alt, 1);
        TearDown();
    }
}

// ---- Messages --------------------------------------------------------------

struct MessageCase {
    const char* name;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    int activate, busy, close;  // the handlers' answers
    LRESULT result;
    std::vector<std::string> calls;
};

// Button events count up, down and double click as 0, 1 and 2 for the left button and 5, 6 and 7
// for the right. ScrBusyCheck is asked first each time. The application messages run from WM_USER
// + 1, which is 1025, up to 49151, and the rows on both sides of that range check its ends.
const std::vector<MessageCase> kMessageCases = {
    {"activation", WM_ACTIVATE, WA_ACTIVE, 0, 2, 1, 0, 0, {"ScrActivate(1) 1"}},
    {"a click activation", WM_ACTIVATE, WA_CLICKACTIVE, 0, 2, 1, 0, 0, {"ScrActivate(1) 1"}},
    {"deactivation", WM_ACTIVATE, WA_INACTIVE, 0, 2, 1, 0, 0, {"ScrActivate(1) 0"}},
    {"a mouse activation refused",
     WM_MOUSEACTIVATE,
     0,
     0,
     1,
     1,
     0,
     MA_NOACTIVATE,
     {"ScrActivate(1) 1"}},
    {"a mouse activation accepted",
     WM_MOUSEACTIVATE,
     0,
     0,
     2,
     1,
     0,
     MA_ACTIVATE,
     {"ScrActivate(1) 1"}},
    {"a close refused", WM_CLOSE, 0, 0, 2, 1, 1, 0, {"ScrOnClose(1)"}},
    {"the end of session asked", WM_QUERYENDSESSION, 0, 0, 2, 1, 0, 1, {}},
    {"background erasing", WM_ERASEBKGND, 0, 0, 2, 1, 0, 1, {}},
    {"a menu character", WM_MENUCHAR, 'x', 0, 2, 1, 0, 1, {}},
    {"system colours", WM_SYSCOLORCHANGE, 0, 0, 2, 1, 0, 0, {}},
    {"application activation", WM_ACTIVATEAPP, 1, 0, 2, 1, 0, 0, {}},
    {"a move", WM_WINDOWPOSCHANGED, 0, 0, 2, 1, 0, 0, {"ScrOnMove(1)"}},
    {"a frame click while busy", WM_NCLBUTTONDOWN, 2, 0, 2, 2, 0, 0, {"ScrBusyCheck(1)"}},
    {"a frame double click", WM_NCRBUTTONDBLCLK, 2, 0, 2, 1, 0, 0, {"ScrBusyCheck(1)"}},
    {"the keyboard menu", WM_SYSCOMMAND, SC_KEYMENU, 0, 2, 1, 0, 0, {"ScrOnKeyMenu()"}},
    {"another system command", WM_SYSCOMMAND, 0xF020, 0, 2, 1, 0, 0, {}},
    {"a timer", WM_TIMER, 999, 0, 2, 1, 0, 0, {"ScrOnTimer(1)"}},
    {"a mouse move left of and above the window",
     WM_MOUSEMOVE,
     0,
     MAKELPARAM(-5, -7),
     2,
     1,
     0,
     0,
     {"ScrOnMouseMove(1) at -5,-7 slot 1"}},
    {"left down",
     WM_LBUTTONDOWN,
     0,
     MAKELPARAM(3, 4),
     2,
     1,
     0,
     0,
     {"ScrBusyCheck(1)", "ScrOnMouseButton(1) 1 at 3,4 slot 1"}},
    {"left up",
     WM_LBUTTONUP,
     0,
     MAKELPARAM(3, 4),
     2,
     1,
     0,
     0,
     {"ScrBusyCheck(1)", "ScrOnMouseButton(1) 0 at 3,4 slot 1"}},
    {"left double click",
     WM_LBUTTONDBLCLK,
     0,
     MAKELPARAM(3, 4),
     2,
     1,
     0,
     0,
     {"ScrBusyCheck(1)", "ScrOnMouseButton(1) 2 at 3,4 slot 1"}},
    {"right down",
     WM_RBUTTONDOWN,
     0,
     MAKELPARAM(3, 4),
     2,
     1,
     0,
     0,
     {"ScrBusyCheck(1)", "ScrOnMouseButton(1) 6 at 3,4 slot 1"}},
    {"right up",
     WM_RBUTTONUP,
     0,
     MAKELPARAM(3, 4),
     2,
     1,
     0,
     0,
     {"ScrBusyCheck(1)", "ScrOnMouseButton(1) 5 at 3,4 slot 1"}},
    {"right double click",
     WM_RBUTTONDBLCLK,
     0,
     MAKELPARAM(3, 4),
     2,
     1,
     0,
     0,
     {"ScrBusyCheck(1)", "ScrOnMouseButton(1) 7 at 3,4 slot 1"}},
    {"a click while busy leaves the pointer",
     WM_LBUTTONDOWN,
     0,
     MAKELPARAM(9, 9),
     2,
     2,
     0,
     0,
     {"ScrBusyCheck(1)"}},
    {"the user message", WM_USER, 5, 6, 2, 1, 0, 0, {"ScrOnUserMessage(1) 5,6,0"}},
    {"the first application message",
     WM_USER + 1,
     7,
     8,
     2,
     1,
     0,
     0,
     {"ScrOnAppMessage() 1025,7,8"}},
    {"a worker notification",
     WM_APP + 1001,
     9,
     -1,
     2,
     1,
     0,
     0,
     {"ScrOnAppMessage() 33769,9,4294967295"}},
    {"the last application message", 49151, 1, 2, 2, 1, 0, 0, {"ScrOnAppMessage() 49151,1,2"}},
    {"past the application messages", 49152, 1, 2, 2, 1, 0, 0, {}},
};

TEST_F(MainWindowTest, MessagesGiveTheirHandlersAndResults) {
    for (const MessageCase& c : kMessageCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(Run([&] {
                      // Slot 0 is the main window, so the first window opened gets slot 1. Using
                      // it shows that the handlers receive the slot of the window addressed and
                      // not a fixed 0.
                      const int slot = CnvOpenWindow(10, 10, 40, 30, 0, 0);
                      EXPECT_EQ(slot, 1);
                      const HWND hwnd = CnvWindowOf(slot);
                      g_activate = c.activate;
                      g_busy = c.busy;
                      g_close = c.close;
                      // Opening the window may already have called handlers. They are cleared so
                      // that g_calls holds just what this one message causes.
                      g_calls.clear();
                      // SendMessage runs the window procedure at once, before the loop starts, so
                      // the result and the calls can be checked on the spot. The handlers' answers
                      // must be set before it.
                      EXPECT_EQ(SendMessage(hwnd, c.msg, c.wParam, c.lParam), c.result);
                      EXPECT_EQ(g_calls, c.calls);
                      // No row may end the window: neither the refused close nor the question
                      // about the end of the session.
                      EXPECT_TRUE(IsWindow(hwnd));
                      EXPECT_EQ(CnvWindowOf(slot), hwnd);
                      // The row with the refused close leaves this at 1. The main window would
                      // then refuse its own WM_CLOSE and the loop would never end.
                      g_close = 0;
                      PostMessage(CnvMainWindow(), WM_CLOSE, 0, 0);
                      return 0u;
                  }),
                  0);
        TearDown();
    }
}

// Whether the calling thread's queue holds the quit message.
bool QuitPosted() {
    MSG msg;
    // The filter looks at WM_QUIT alone and PM_NOREMOVE leaves it in the queue, so the loop that
    // follows still finds it and ends.
    return PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

TEST_F(MainWindowTest, OnlyTheMainWindowsEndQuitsTheLoop) {
    ASSERT_EQ(Run([] {
                  const HWND main = CnvMainWindow();
                  // Another slot ends three ways: destroyed, closed, session end.
                  const int a = CnvOpenWindow(0, 0, 10, 10, 0, 0);
                  const int b = CnvOpenWindow(0, 0, 10, 10, 0, 0);
                  EXPECT_EQ(a, 1);
                  EXPECT_EQ(b, 2);
                  DestroyWindow(CnvWindowOf(a));
                  EXPECT_FALSE(QuitPosted());
                  EXPECT_EQ(CnvWindowOf(a), 0u) << "a destroyed window frees its slot";
                  // The end of the session does not destroy this window: its slot still gives a
                  // handle for the close below.
                  SendMessage(CnvWindowOf(b), WM_ENDSESSION, 1, 0);
                  EXPECT_FALSE(QuitPosted());
                  // The handle is kept before the close, because afterwards the slot gives 0 and
                  // there would be nothing to ask IsWindow about.
                  const HWND hb = CnvWindowOf(b);
                  SendMessage(hb, WM_CLOSE, 0, 0);
                  EXPECT_FALSE(IsWindow(hb));
                  EXPECT_EQ(CnvWindowOf(b), 0u);
                  EXPECT_FALSE(QuitPosted());
                  // Slots 1 and 2 are both free by now, yet the next window gets 3: numbers are
                  // not handed out again.
                  EXPECT_EQ(CnvOpenWindow(0, 0, 10, 10, 0, 0), 3) << "the counter goes on";
                  // The main window's session end quits; so does its destruction.
                  SendMessage(main, WM_ENDSESSION, 1, 0);
                  EXPECT_TRUE(QuitPosted());
                  return 0u;
              }),
              0);
    EXPECT_EQ(CallsOf({"AppTerminate"}).size(), 1u);
    // The second half needs a new main window and an empty record, so the fixture is taken down
    // and set up by hand. The count of AppTerminate below is then for the second run alone.
    TearDown();
    SetUp();
    ASSERT_EQ(Run([] {
                  DestroyWindow(CnvMainWindow());
                  EXPECT_TRUE(QuitPosted());
                  EXPECT_EQ(CnvMainWindow(), 0u);
                  return 0u;
              }),
              0);
    EXPECT_EQ(CallsOf({"AppTerminate"}).size(), 1u);
}

TEST_F(MainWindowTest, StartUpInstallsTheEnginesThenRunsTheLoopAndCloses) {
    // Declared outside the start-up so that the handle can still be checked after WndMain has
    // returned.
    HANDLE mutex = 0;
    ASSERT_EQ(Run([&] {
                  const HWND main = CnvMainWindow();
                  EXPECT_NE(main, 0u);
                  EXPECT_EQ(GetWindowLong(main, 0), 0);
                  // The value is WS_POPUP, 0x80000000, with WS_THICKFRAME, 0x00040000. The cast is
                  // needed because the top bit makes the returned LONG negative.
                  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(main, GWL_STYLE)), 0x80040000u);
                  // The window stays hidden at this point even though WndMain was given
                  // SW_SHOWNORMAL; showing it is left to the start-up.
                  EXPECT_FALSE(IsWindowVisible(main));
                  char title[16] = {};
                  GetWindowText(main, title, sizeof title);
                  EXPECT_STREQ(title, "Pelinar");
                  COLORREF window = 0;
                  EXPECT_TRUE(CnvColour(31, &window)) << "the system colours come before";
                  EXPECT_EQ(window, GetSysColor(COLOR_WINDOW));
                  EXPECT_EQ(CnvInstance(), kInstance);
                  mutex = CreateMutex(nullptr, FALSE, nullptr);
                  // The mutex is handed over here. The end of the program must close it and set
                  // the variable to 0, so the second CloseHandle below has to fail.
                  SysInstanceMutex = mutex;
                  // Handled only once the loop runs, so the cursor number in its record is the one
                  // set after the start-up succeeded.
                  PostMessage(main, WM_APP, 0, 0);
                  PostMessage(main, WM_CLOSE, 0, 0);
                  return 0u;
              }),
              0);
    // The two engines are installed before the start-up runs, and AppTerminate comes after the
    // main window has agreed to close.
    const std::vector<std::string> want = {
        "InstallEngCnv()", "InstallEngCmd()",
        "AppInitialize()", "ScrOnAppMessage() 32768,0,0 cursor 1",
        "ScrOnClose(0)",   "AppTerminate()"};
    EXPECT_EQ(CallsOf({"Install", "App", "ScrOnAppMessage", "ScrOnClose"}), want);
    EXPECT_EQ(SysInstanceMutex, 0u);
    EXPECT_FALSE(CloseHandle(mutex)) << "WndExit closed it";
}

TEST_F(MainWindowTest, AClassOrWindowThatCannotBeMadeFailsTheStart) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    // Taking the class name first is what makes the start fail. WndMain must then return 1 before
    // it calls a single handler, so the start-up given to it never runs.
    wc.lpszClassName = kCnvWindowClass;
    ASSERT_NE(RegisterClass(&wc), 0);
    EXPECT_EQ(Run([] { return 0u; }), 1);
    EXPECT_TRUE(g_calls.empty()) << "nothing started";
    EXPECT_EQ(CnvMainWindow(), 0u);
}

TEST_F(MainWindowTest, AFailedStartUpEndsBeforeTheLoopWithoutClosing) {
    EXPECT_EQ(Run([] {
                  // If the loop ran after all, this message would appear as a call of
                  // ScrOnAppMessage in the list below.
                  PostMessage(CnvMainWindow(), WM_APP, 0, 0);
                  return 1u;
              }),
              1);
    // Neither ScrOnClose nor AppTerminate may follow a refused start-up, and its answer of 1
    // becomes the result of WndMain.
    EXPECT_EQ(CallsOf({"Install", "App", "Scr"}),
              (std::vector<std::string>{"InstallEngCnv()", "InstallEngCmd()", "AppInitialize()"}));
    EXPECT_EQ(CnvCursorNumber(), -1) << "no cursor was set";
}

TEST_F(MainWindowTest, APaintDrawsThroughThePaintContextAndEndsIt) {
    int paints = 0;
    RECT left_over{};
    // Starts as TRUE so that the check at the end fails if the drawing part of the callback is
    // never reached.
    BOOL any_left = TRUE;
    g_paint = [&](int slot) {
        ++paints;
        // Slot 2 is left undrawn on purpose. The window procedure must still clear its update
        // region, or it would be painted over and over and the count would pass 2.
        if (slot != 1) return;
        CnvBeginDraw(slot);
        CnvFillRect(0, 0, 40, 30, 12);
        CnvEndDraw();
        // Asked while the paint handler is still running: the region must already be empty then,
        // not only after the handler returns.
        any_left = GetUpdateRect(CnvWindowOf(slot), &left_over, FALSE);
    };
    ASSERT_EQ(Run([&] {
                  const int drawn = CnvOpenWindow(0, 0, 40, 30, 0, 0);
                  CnvOpenWindow(50, 0, 40, 30, 0, 0);  // its screen draws nothing
                  EXPECT_EQ(drawn, 1);
                  // A posted WM_CLOSE would be read before the paints and end the loop too early.
                  // The timer's handler closes the main window instead.
                  CnvSetTimer(0, 30);  // after the paints: timers come last
                  return 0u;
              }),
              0);
    EXPECT_EQ(paints, 2) << "each window painted once: none is asked again";
    EXPECT_FALSE(any_left) << "the paint context took the update region";
    std::vector<std::string> painted = CallsOf({"ScrOnPaint"});
    // The order in which the two windows are painted is not part of the check, so the calls are
    // sorted before comparing.
    std::sort(painted.begin(), painted.end());
    EXPECT_EQ(painted, (std::vector<std::string>{"ScrOnPaint(1)", "ScrOnPaint(2)"}));
}

TEST_F(MainWindowTest, EmptyHooksLetTheProgramRunWithoutScreens) {
    // Takes out the handlers that SetUp installed. Only the start-up is put back, so every other
    // call below meets an empty hook.
    WndCalls = WndHooks{};
    // Static, so that the lambda can write to it without a capture.
    static std::uint32_t painted = 0;
    WndCalls.AppInitialize = []() -> std::uint32_t {
        const HWND main = CnvMainWindow();
        CnvMoveWindow(0, 0, 0, 64, 48);
        CnvShowMainWindow();
        // With no ScrActivate to ask, the activation must not be refused.
        EXPECT_NE(SendMessage(main, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE) << "accepted";
        EXPECT_EQ(SendMessage(main, WM_APP + 5, 1, 2), 0);
        EXPECT_EQ(WndActionStep(3, 1), 0);
        // The paint repaints the console, which is drawn in the main window.
        ConWindow.attribute = 0x10;
        InvalidateRect(main, nullptr, TRUE);
        // UpdateWindow sends the paint at once instead of leaving it to the loop, so the picture
        // can be read on the next line.
        UpdateWindow(main);
        // The main window was made 64 wide, so index 64 + 1 is the second pixel of the second row.
        painted = cnvtest::PictureOf(0).pixels.at(64 + 1);
        PostMessage(main, WM_CLOSE, 0, 0);  // no screen refuses: the window closes
        return 0u;
    };
    EXPECT_EQ(WndMain(kInstance, 0, "", SW_SHOWNORMAL), 0);
    EXPECT_EQ(CnvMainWindow(), 0u) << "closed, and the loop ended";
    COLORREF c = 0;
    ASSERT_TRUE(CnvColour(ConColourMap[1], &c));
    // A COLORREF keeps red in its low byte and the picture keeps it in the high one, so the outer
    // bytes change places: 0x112233 becomes 0x332211. The attribute 0x10 has 1 in its upper four
    // bits, which selects entry 1 of the colour map as background.
    EXPECT_EQ(painted, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF))
        << "the console window's background";
    // This test changed the console's attribute, and the fixture's TearDown does not reset the
    // console.
    ConResetForTest();
}

// ---- Activation ------------------------------------------------------------

struct ActivationCase {
    const char* name;
    std::function<void(HWND)> activate;
};

const std::vector<ActivationCase> kActivationCases = {
    {"by the program", [](HWND hwnd) { SetActiveWindow(hwnd); }},
    {"by the display", [](HWND hwnd) { host::InjectActivate(hwnd); }},
    {"by a click",
     [](HWND hwnd) {
         RECT r{};
         GetWindowRect(hwnd, &r);
         // The click goes to the middle of the window in screen coordinates: a rectangle from
         // 10,10 to 50,40 gives the point 30,25.
         host::InjectClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
     }},
};

TEST_F(MainWindowTest, AnActivatedWindowTakesTheKeysTypedOnIt) {
    for (const ActivationCase& c : kActivationCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        HWND focus = 0, screen = 0;
        ASSERT_EQ(Run([&] {
                      const int slot = CnvOpenWindow(10, 10, 40, 30, 0, 0);
                      EXPECT_EQ(slot, 1);
                      screen = CnvWindowOf(slot);
                      c.activate(screen);
                      focus = GetFocus();
                      // Activating the window may call handlers of its own, and these are not what
                      // is compared.
                      g_calls.clear();
                      // The key is injected without naming a window, unlike the posted keys above,
                      // so arriving at slot 1 shows that the focus decided where it went.
                      // Releasing F2 causes no call, which leaves one in the list.
                      host::InjectKey(VK_F1 + 1, true);
                      host::InjectKey(VK_F1 + 1, false);
                      PostMessage(CnvMainWindow(), WM_CLOSE, 0, 0);
                      return 0u;
                  }),
                  0);
        EXPECT_EQ(focus, screen);
        EXPECT_EQ(CallsOf({"ScrOnKey"}),
                  std::vector<std::string>{"ScrOnKey(1) 155 r1 alt1 ctrl1 shift1 space1"});
        TearDown();
    }
}

TEST_F(MainWindowTest, ActionStepsGoToTheInterface) {
    // Needs no window and no loop: the hook installed by SetUp is enough for the call to go
    // through.
    EXPECT_EQ(WndActionStep(120, 2), 122);
    EXPECT_EQ(g_calls, std::vector<std::string>{"ActionStep 120 2"});
}

}  // namespace
