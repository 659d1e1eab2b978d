// The builders that join controls, containers and panes: a control wrapped
// in a scrolled container whose bars drive its pane, and the popup list a
// combo box drops down (record popup_list_record, made by CtlOpenPopupList
// in a popup screen of its own).
//
// Popup list slots:
//   0     pointer enters: the row under it becomes current (-1)
//   1     captured move inside: the same (0)
//   2     press: takes the capture (0)
//   4     release: on a row, the pane commits it and the owner's select
//         callback gives the result (else -1); then the close callback
//   19    paints the pane (-1)
//   23    destroy: the owner's list state is reset when it holds the
//         capture; the pane goes
#pragma once

#include <cstdint>
#include <span>

#include "interface/controls/control_builders.h"
#include "interface/panes/pane_manager.h"

inline constexpr int kCtlTypePopupList = 7;
// A popup container at most this high sizes the list to its rows.
inline constexpr int kPopupSelfSizing = 10;

struct PopupListControl : Control {
    std::uint32_t combo = 0;                        // the owning combo box (handle)
    std::int32_t combo_word = 0;                    // kept for the combo
    int inside = 1;                                 // 2 while the pointer is inside
    int (*select)(Control* combo) = nullptr;        // the combo's select callback
    void (*close)(Control* combo) = nullptr;        // called after a release
    void (*reset_owner)(Control* combo) = nullptr;  // the combo's list state
};

// Wraps `control` in a container of its own rectangle inside `parent` (bars
// by kBuilderVBar / kBuilderHBar, border `style`, first colour) and moves it
// to (0, 0) of that container; the bars target the control, and its pane
// takes them (and the control's new rectangle). The container, null when
// none was made (the control stays where it was).
tScreen* CtlMakeScrollArea(Control* control, tScreen* parent, int style, int flags,
                           int first_colour);

// The popup list's constructor: the record's length (25), 0 when short.
int CtlPopupListCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlPopupListTable();
PopupListControl* CtlAsPopupList(Control* object);

// Opens a popup screen (mode 6, a vertical bar, the frame byte) at the
// screen rectangle, owned by `parent`'s screen, with a popup list of pane
// kind `style` over the list source `source` in it; colours are the list's
// colours 0, 1, 4 and 5. The list, null when either could not be made.
PopupListControl* CtlOpenPopupList(Control* parent, int x, int y, int width, int height,
                                   const int colours[4], std::uint32_t source, int style,
                                   int frame);

// What a combo box keeps of its dropped-down list.
struct ComboDrop {
    std::uint32_t list = 0;  // the popup list (handle), 0 while none is open
    int window = -1;         // the list's popup screen
    int pane = -1;           // the list's pane
};

// CtlComboDropDown: drops the list of the list source named by the combo's
// BoundVar under the combo, as wide as it and `drop_height` high, in a
// popup screen (frame 2) on the screen below the combo's rectangle, with the
// combo's colours 0, 1, 4 and 5 and a plain list pane (kind 5). The list
// keeps the combo and `combo_word`; `drop` takes the list, its window and
// its pane; the popup is painted. The caller sets the list's select, close
// and reset_owner callbacks. Null (and `drop` untouched) when the combo has
// no window or source, or nothing could be made.
PopupListControl* CtlComboDropDown(Control* combo, int drop_height, std::int32_t combo_word,
                                   ComboDrop* drop);
