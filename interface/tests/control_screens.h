// Test support for screens of the control types: the canvas with its main
// window (headless), the control types entered, the global value cells the
// controls are bound to, records of a few common shapes, and the program's
// own action step.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/kernel/message_queue.h"
#include "interface/actions/action_step.h"
#include "interface/controls/control_input.h"
#include "interface/controls/control_types.h"
#include "interface/controls/static_controls.h"
#include "interface/events/events.h"
#include "interface/pane_controls/pane_control_types.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "interface/tests/control_record_builder.h"
#include "interface/tests/screen_records.h"
#include "platform/input/event_records.h"
#include "platform/tests/canvas_windows.h"
#include "platform/window/main_window.h"
#include "runtime/segments/segment_slots.h"

namespace ctltest {

// Cells of the global value table (a reference with high half 0).
inline constexpr std::uint32_t kCellA = 5;
inline constexpr std::uint32_t kCellB = 6;
inline constexpr std::uint32_t kCellC = 7;

// The event handlers of the screens installed in the window procedure's
// hooks (`on`), or taken out again, with the events' state reset.
inline void ScreenEventHooks(bool on) {
    ScrEventsResetForTest();
    WndCalls.ScrActivate = on ? ScrActivate : nullptr;
    WndCalls.ScrOnPaint = on ? ScrOnPaint : nullptr;
    WndCalls.ScrBusyCheck = on ? ScrBusyCheck : nullptr;
    WndCalls.ScrOnKey = on ? ScrOnKey : nullptr;
    WndCalls.ScrOnMouseMove = on ? ScrOnMouseMove : nullptr;
    WndCalls.ScrOnMouseButton = on ? ScrOnMouseButton : nullptr;
    WndCalls.ScrOnAppMessage = on ? ScrOnAppMessage : nullptr;
}

// A pointer position as a mouse message's lParam.
inline LPARAM PointAt(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                               (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// A CnvImage record of rows ('#' colour 1, others transparent).
inline Bytes Image(const std::vector<std::string>& rows) {
    const int width = static_cast<int>(rows[0].size());
    const int height = static_cast<int>(rows.size());
    const int stride = ((width + 1) / 2 + 3) / 4 * 4;
    Bytes b{static_cast<std::uint8_t>(width), 0, static_cast<std::uint8_t>(height), 0, 16};
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            const int nibble =
                rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#' ? 0 : 15;
            row[static_cast<std::size_t>(x / 2)] |=
                static_cast<std::uint8_t>(x % 2 ? nibble : nibble << 4);
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// The positions the action step was handed, in order, while RecordSteps is
// installed.
inline std::vector<int>& StepsRun() {
    static std::vector<int> steps;
    return steps;
}

class ControlScreens : public ::testing::Test {
  protected:
    ControlScreens() = default;
    // The screens' windows served by `proc` (the program's own procedure
    // for tests that post messages).
    explicit ControlScreens(WNDPROC proc) : proc_(proc) {}

    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>(proc_);
        ScrResetForTest();
        CtlInstallControlTypes();
        CtlInstallPaneControlTypes();
        for (std::int32_t& cell : SegGlobalCells())
            cell = 0;
        WndKeyEvent = {};
        WndKeyState = {};
        WndPointerEvent = {};
        // The program's own action step runs the WHEN instructions.
        saved_step_ = WndCalls.ActionStep;
        WndCalls.ActionStep = ActionStep;
        QuitsPosted();
    }
    void TearDown() override {
        ScrResetForTest();
        EXPECT_EQ(CtlLiveCount(), 0u) << "objects left behind";
        WndCalls.ActionStep = saved_step_;
        windows_.reset();
    }

    // How often the loop was asked to end since the last call (the WHEN
    // lists of these tests end it: action code 2); the requests are taken.
    static int QuitsPosted() {
        MSG msg;
        int n = 0;
        while (PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE))
            ++n;
        return n;
    }

    // The action step only notes the positions it is handed (StepsRun).
    static void RecordSteps() {
        StepsRun().clear();
        WndCalls.ActionStep = [](int position, int) {
            StepsRun().push_back(position);
            return 0;
        };
    }
    // The position event 1 of the level-0 WHEN list at `start` gives.
    static int WhenClickedAt(int start) {
        return static_cast<int>(ActionFind(static_cast<std::uint32_t>(start), 0, kWhenClicked));
    }
    // Serves the loop's messages until none is left (a quit request is
    // dropped).
    static void PumpMessages() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT) DispatchMessage(&msg);
    }
    // Posts a message to the window of a slot and serves the loop.
    static void PostTo(int slot, UINT msg, WPARAM w, LPARAM l) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(slot), msg, w, l));
        PumpMessages();
    }

    static int Cell(std::uint32_t cell) { return SegGlobalCells()[cell]; }
    static void SetCell(std::uint32_t cell, int value) { SegGlobalCells()[cell] = value; }

    // The pointer at (x, y) for the next slot.
    static void Pointer(int x, int y) {
        WndPointerEvent.x = x;
        WndPointerEvent.y = y;
    }
    // A key for the next slot, with the Shift and Space states.
    static void Key(int key, int shift = 1, int space = 1) {
        WndKeyEvent.code = key;
        WndKeyState.shift = shift;
        WndKeyState.space = space;
    }

    // A WHEN list: event 1 opens screen `screen` (action code 0), then the
    // given pairs.
    static Bytes OpenOnClick(std::uint32_t screen, const Bytes& more = {}) {
        Bytes b{1, 0, static_cast<std::uint8_t>(screen), static_cast<std::uint8_t>(screen >> 8)};
        b.insert(b.end(), more.begin(), more.end());
        b.push_back(0);
        return b;
    }

    static Bytes StaticRecord(int x, int y, int width, int height, int caption, int border = 2,
                              int background = 10) {
        namespace s = static_record;
        return Record(kCtlTypeStatic, s::kLength,
                      {{s::kX, x},
                       {s::kY, y},
                       {s::kWidth, width},
                       {s::kHeight, height},
                       {s::kAlignment, 2},
                       {s::kBackground, background},
                       {s::kBorder, border},
                       {s::kCaption, caption},
                       {s::kEnabled, 1},
                       {s::kTextColour, 1},
                       {s::kVisible, 2}});
    }

    // Opens the screen of the segment's `index`-th description on the main
    // window (slot 0).
    static tScreen* Open(const scrtest::Segment& seg, std::size_t index) {
        tScreen* root = ScrOpen(seg.Screen(index), nullptr);
        EXPECT_NE(root, nullptr);
        return root;
    }

    // The n-th child (from 0) of a container.
    template <class T = Control>
    static T* ChildAt(const tScreen* container, int n) {
        Control* o = container->Child;
        for (int i = 0; i < n && o != nullptr; ++i)
            o = o->Next;
        EXPECT_NE(o, nullptr);
        return static_cast<T*>(o);
    }

  private:
    WNDPROC proc_ = cnvtest::ValidatingProc;
    std::unique_ptr<cnvtest::CanvasWindows> windows_;
    int (*saved_step_)(int, int) = nullptr;
};

}  // namespace ctltest
