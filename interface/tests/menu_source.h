// A pulldown menu, its check mark and cascade arrow, and two screens, in
// source: the menu "main" of interface/tests/menus_test.cpp's record
// builder (File with New, Open, the Recent cascade and a disabled Exit;
// Edit with a checked Cut and Nothing; Help), each item but Nothing
// stopping the program when chosen, a screen "main" and a dialog "dialog"
// (own window) whose menu bar it is, each with a check box. Typed over the
// base interface library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/tests/interface_defs_fixture.h"
#include "host/base/byte_order.h"
#include "host/kernel/message_queue.h"
#include "interface/controls/control_images.h"
#include "interface/controls/menus.h"
#include "interface/events/events.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/library_source.h"
#include "runtime/segments/segment_slots.h"

namespace menusrc {

inline const std::vector<std::string> kMenuScreens = {
    "define picture menucheckmark",
    "picturesize [7 6]",
    "backgroundcolor = magenta",
    "pictureimage",
    "ffffff0",
    "fffff00",
    "0fff00f",
    "00f00ff",
    "f000fff",
    "ff0ffff",
    "end",
    "define picture nextmenu",
    "picturesize [4 5]",
    "backgroundcolor = magenta",
    "pictureimage",
    "0fff",
    "00ff",
    "000f",
    "00ff",
    "0fff",
    "end",
    "define pulldown main",
    "cascade \"&File\"",
    "  item \"&New\"",
    "  when clicked stop",
    "  item \"&Open\\tCtrl+O\"",
    "  separator = yes",
    "  when clicked stop",
    "  cascade \"&Recent\"",
    "    item \"&Alpha\"",
    "    when clicked stop",
    "    item \"&Beta\"",
    "    when clicked stop",
    "  end",
    "  item \"E&xit\"",
    "  enabled = no",
    "  when clicked stop",
    "end",
    "cascade \"&Edit\"",
    "  item \"Cu&t\"",
    "  checkmark = yes",
    "  when clicked stop",
    "  item \"&Nothing\"",
    "end",
    "item \"&Help\"",
    "when clicked stop",
    "end main",
    "define screen main",
    "coordinates [0 0 320 240]",
    "define checkbox box",
    "coordinates [200 40 100 18]",
    "caption = \"&Check\"",
    "taborder = 1",
    "end",
    "end",
    "define screen dialog",
    "coordinates [300 200 300 160]",
    "screenkind = 4",
    "menubar = main",
    "define checkbox box",
    "coordinates [10 40 100 18]",
    "caption = \"&Check\"",
    "taborder = 1",
    "end",
    "end",
};

// The start of the WHEN list of the item of menu `menu` captioned `caption`
// (without its '&'), 0 when it has none or there is no such item.
inline std::uint32_t ItemWhen(const char* menu, const std::string& caption) {
    const SegBytes o = SegEntryData(kSelMenus, SegFindName(kSelMenus, menu));
    if (o.size() < 2) return 0;
    const std::size_t length = le::Get16(o.data());
    for (std::size_t at = 2; at + 8 <= length && at + 8 <= o.size();) {
        const std::size_t n = o[at + 6];
        if (at + 8 + n > o.size()) break;
        if (std::string(o.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        o.begin() + static_cast<std::ptrdiff_t>(at + 8 + n)) == caption)
            return le::Get16(o.data() + at + 2);
        at += 8 + n + ((o[at] & 8) != 0 && at + 8 + n < o.size() ? 2u + o[at + 8 + n] : 0u);
    }
    return 0;
}

// The centre of bar item `index`, in the bar's window, as a pointer
// message's lParam.
inline LPARAM BarPoint(MenuControl* m, int index) {
    int x = 0;
    for (const MenuBarSpan& s : MenuBarLayout(m))
        if (s.item == index) x = (s.left + s.right) / 2;
    return ctltest::PointAt(x, (m->Top + m->Bottom) / 2);
}

// The menu and screens above compiled over the base interface library, the
// screens opened, the dialog's menu bar and check box found; the action
// step only notes the positions it is handed (ctltest::StepsRun). The
// canvas windows are made in SetUp: a test that starts its own X server
// does so before.
class MenuScreens : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>(MainWndProc);
        ScrResetForTest();
        CtlInstallControlTypes();
        ctltest::ScreenEventHooks(true);
        ScrSetPopupOpener(MenuOpenPopup);
        CtlSetImageLoader(nullptr);
        saved_step_ = WndCalls.ActionStep;
        ctltest::StepsRun().clear();
        WndCalls.ActionStep = [](int position, int) {
            ctltest::StepsRun().push_back(position);
            return 0;
        };
        InterfaceDefs::SetUp();
        ASSERT_EQ(Lines(libtest::SourceLines("tessa.tsf")), 0) << Screen();
        ASSERT_EQ(Lines(kMenuScreens), 0) << Screen();
        main_ = ScrOpen(SegFindName(kSelScreens, "main"), nullptr);
        ASSERT_NE(main_, nullptr);
        dialog_ = ScrOpen(SegFindName(kSelScreens, "dialog"), main_);
        ASSERT_NE(dialog_, nullptr);
        slot_ = dialog_->Window;
        ASSERT_GE(slot_, 1);
        Pump();
        bar_ = static_cast<MenuControl*>(CtlFind(ScrRecord(slot_)->MenuBar));
        ASSERT_NE(bar_, nullptr);
        // The menu bar comes first, then the check box.
        ASSERT_EQ(dialog_->Child, bar_);
        box_ = bar_->Next;
        ASSERT_NE(box_, nullptr);
    }
    void TearDown() override {
        ScrResetForTest();
        EXPECT_EQ(CtlLiveCount(), 0u) << "objects left behind";
        WndCalls.ActionStep = saved_step_;
        ctltest::ScreenEventHooks(false);
        windows_.reset();
        InterfaceDefs::TearDown();
    }

    // Serves the loop's messages until none is left, counting the
    // requests to end it.
    void Pump() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                ++quits_;
            else
                DispatchMessage(&msg);
        }
    }
    void Post(UINT msg, WPARAM w, LPARAM l) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(slot_), msg, w, l));
        Pump();
    }
    // The pointer at a screen position, in the dialog window's coordinates.
    LPARAM ScreenPoint(int sx, int sy) const {
        int ox = 0, oy = 0;
        CnvClientToScreen(slot_, &ox, &oy);
        return ctltest::PointAt(sx - ox, sy - oy);
    }
    void ClickBar(int index) {
        const LPARAM at = BarPoint(bar_, index);
        Post(WM_LBUTTONDOWN, 0, at);
        Post(WM_LBUTTONUP, 0, at);
    }
    void ClickRow(const MenuLevel& lv, int row) {
        const LPARAM at = ScreenPoint(lv.screen_x + 30,
                                      lv.screen_y + lv.items[static_cast<std::size_t>(row)].y + 4);
        Post(WM_MOUSEMOVE, 0, at);
        Post(WM_LBUTTONDOWN, 0, at);
        Post(WM_LBUTTONUP, 0, at);
    }
    MenuLevel* Level(int n) const { return bar_->levels[static_cast<std::size_t>(n)].get(); }
    // The position event 1 of the named item's WHEN list gives.
    static int WhenOf(const std::string& caption) {
        return static_cast<int>(ActionFind(ItemWhen("main", caption), 0, kWhenClicked));
    }
    static std::vector<int>& Ran() { return ctltest::StepsRun(); }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
    int (*saved_step_)(int, int) = nullptr;
    tScreen* main_ = nullptr;
    tScreen* dialog_ = nullptr;
    int slot_ = 0;
    int quits_ = 0;
    MenuControl* bar_ = nullptr;
    Control* box_ = nullptr;
};

}  // namespace menusrc
