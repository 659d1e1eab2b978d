// A pulldown menu, its check mark and cascade arrow, and two screens, in
// source: the menu "main" of interface/tests/menus_test.cpp's record
// builder (File with New, Open, the Recent cascade and a disabled Exit;
// Edit with a checked Cut and Nothing; Help), each item but Nothing
// stopping the program when chosen, a screen "main" and a dialog "dialog"
// (own window) whose menu bar it is, each with a check box. Typed over the
// base interface library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "interface/controls/menus.h"
#include "interface/tests/control_screens.h"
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

}  // namespace menusrc
