/*
 * Forwards a control's slots to the pane found by its PaneSlot and keeps two state words in step
 * with the window: pressed for the mouse capture, auto_scroll for the timer. A drag outside the
 * rows starts the timer, each tick stops it and may start it again, and the end of a press, a lost
 * focus or destruction ends it.
 */
#include "interface/pane_controls/pane_controls.h"

#include "interface/controls/control_input.h"
#include "interface/panes/pane_manager.h"
#include "platform/canvas/canvas.h"

namespace {

constexpr std::int32_t kShellColourDefaults[6] = {31, 32, 41, 42, 21, 22};

}  // namespace

void ShellColours(Control* o, std::span<const std::uint8_t> record, const RecField (&fields)[6]) {
    for (std::size_t i = 0; i < 6; ++i) {
        const auto c = static_cast<std::int32_t>(RecGet(record, fields[i]));
        o->Colours[i] = c != 0 ? c : kShellColourDefaults[i];
    }
}

bool ShellHasPane(const Control* o) {
    return PaneAt(o->PaneSlot) != nullptr;
}

int ShellFocusQuery(Control* o) {
    return ShellHasPane(o) ? 0 : -1;
}

// With inset 2, a control 100 wide gives its pane a width of 96, starting 2 pixels in.
void ShellMovePane(Control* o, int inset) {
    PaneMove(o->PaneSlot, o->Left + inset, o->Top + inset, o->CurWidth - 2 * inset,
             o->CurHeight - 2 * inset);
}

int ShellMoved(Control* o) {
    ShellMovePane(o, 0);
    return 0;
}

int ShellFocusGained(Control* o) {
    PaneFocusGained(o->PaneSlot);
    return 0;
}

namespace {

void ShellStopTimer(PaneShellControl* o) {
    // The timer is killed only when this shell started it, so calling this while idle does nothing
    // to the window.
    if (o->auto_scroll == kShellHeld) CnvKillTimer(o->Window);
    o->auto_scroll = kShellIdle;
}

void ShellStartTimer(PaneShellControl* o) {
    o->auto_scroll = kShellHeld;
    CnvSetTimer(o->Window, kShellAutoScrollMs);
}

}  // namespace

void ShellDragRows(PaneShellControl* o, int top, int bottom) {
    const int y = CtlInputPointerY();
    if (y >= top && y <= bottom) {
        ShellStopTimer(o);
        PanePointerSelect(o->PaneSlot, y);
    } else if (o->auto_scroll != kShellHeld) {
        ShellStartTimer(o);
    }
}

int ShellScrollTick(PaneShellControl* o, int top, int bottom) {
    CnvKillTimer(o->Window);
    o->auto_scroll = kShellIdle;
    // The timer is already stopped here, so a control disabled during a drag stops scrolling.
    if (!CtlEnabled(o)) return -1;
    const int y = CtlInputPointerY();
    if (o->pressed != kShellHeld || (y >= top && y <= bottom)) return 0;
    // Above the rows the pane scrolls up, below them down.
    PaneAutoScroll(o->PaneSlot, y < top ? top : y);
    ShellStartTimer(o);
    return 0;
}

void ShellEndPress(PaneShellControl* o) {
    ShellStopTimer(o);
    if (o->pressed == kShellHeld) CnvReleaseCapture();
    o->pressed = kShellIdle;
}

int ShellFocusLost(Control* o) {
    ShellEndPress(static_cast<PaneShellControl*>(o));
    if (CtlShown(o)) PaneFocusLost(o->PaneSlot);
    return 0;
}

int ShellDestroy(Control* o) {
    auto* shell = static_cast<PaneShellControl*>(o);
    if (shell->auto_scroll == kShellHeld) CnvKillTimer(o->Window);
    shell->auto_scroll = kShellIdle;
    PaneDestroy(o->PaneSlot);
    // The slot number must not outlive the pane, or later calls would reach whatever pane takes
    // that slot.
    o->PaneSlot = -1;
    return 0;
}

void ShellSetPaneFont(PaneShellControl* o) {
    PaneSetFont(o->PaneSlot, o->font.face, o->font.size, o->font.style);
}

bool ShellShortcutFocus(PaneShellControl* o) {
    if (o->caption.size() < 2 || CtlInputMatchShortcut(o->caption) != 2) return false;
    if (o->FocusState == kCtlFocused)
        PaneFocusGained(o->PaneSlot);
    else
        CtlSetFocus(o);
    return true;
}

int ShellEvent(Control* o, int event) {
    const int position = CtlFindEvent(o, event);
    // Zero and negative results both become -1, so callers test one value.
    return position > 0 ? position : -1;
}
