/*
 * Builds containers from screen descriptions and gives them their painting, moving, hiding,
 * scrolling and window dragging. CtlContainerBuild sets the fields and callbacks, attaches the
 * container, then creates the menu bar, docked areas and objects inside it. A window drag runs
 * through one shared ContainerDrag: the press fills it and starts a timer, pointer moves only note
 * positions, and the timer tick or the release moves the window. Scrolling changes no layout
 * values but shifts the children's rectangles through their OnShift callbacks.
 */
#include "interface/controls/container.h"

#include "interface/controls/control_common.h"
#include "interface/controls/menus.h"
#include "interface/frames/frame_drawing.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace {

constexpr std::int32_t kContainerColours[6] = {31, 32, 41, 42, 21, 22};
constexpr int kContainerFontStyle = 5;
constexpr int kContainerFontFace = 14;
constexpr int kContainerFontSize = 10;

tScreen* AsContainer(Control* o) {
    return static_cast<tScreen*>(o);
}

// The background goes first, as it would cover the border. Style 1 draws no border and leaves
// BorderWidth as it was; a rectangle under two pixels either way is skipped.
int ContainerPaint(Control* o) {
    tScreen* c = AsContainer(o);
    if (o->CurWidth < 2 || o->CurHeight < 2) return 0;
    if (c->ChildBackground != kCnvNone)
        CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, c->ChildBackground);
    if (c->BorderStyle != 1)
        c->BorderWidth = CtlFrameBorder(o->Left, o->Top, o->Right, o->Bottom, c->BorderStyle);
    return 0;
}

// The test for 0 keeps a container without a handle from matching a screen that has no top area.
bool IsTopArea(const tScreen* c) {
    return c->Screen != nullptr && c->Screen->TopArea != 0 && c->Screen->TopArea == c->Handle;
}

// Places the window at its position at the press plus the pointer's whole travel since then, so
// steps add up no error. Window at (100, 50), press at (300, 60), pointer now at (320, 75): the
// window goes to (120, 65). The container is looked up by handle each time, so one that no longer
// exists stops the move.
void DragMoveWindow() {
    ContainerDrag& d = CtlContainerDragState();
    tScreen* c = CtlFindContainer(d.container);
    if (c == nullptr || c->Screen == nullptr || !d.moved) return;
    d.moved = false;
    const ScreenRecord* screen = c->Screen;
    CnvMoveWindow(screen->Slot, d.window_x + d.pointer_x - d.press_x,
                  d.window_y + d.pointer_y - d.press_y, screen->WindowWidth, screen->WindowHeight);
}

void DragTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    CtlContainerDragTick();
}

int ContainerPress(Control* o) {
    tScreen* c = AsContainer(o);
    if (!IsTopArea(c)) return -1;
    ContainerDrag& d = CtlContainerDragState();
    d = {};
    d.container = c->Handle;
    // Screen coordinates are needed: positions relative to the window would change as the window
    // itself moves.
    CnvCursorPos(&d.press_x, &d.press_y);
    d.pointer_x = d.press_x;
    d.pointer_y = d.press_y;
    CnvWindowPos(c->Screen->Slot, &d.window_x, &d.window_y);
    CnvCapture(o->Window);
    // The window follows in steps of kContainerDragMs rather than at every pointer move.
    CnvSetTimerEx(0, kContainerDragMs, kContainerDragTimer, DragTimerProc);
    return 0;
}

int ContainerDragMove(Control* o) {
    ContainerDrag& d = CtlContainerDragState();
    if (d.container != o->Handle) return 0;
    int x = 0, y = 0;
    CnvCursorPos(&x, &y);
    // An event at an unchanged position leaves moved alone, so the next tick does not move the
    // window for nothing.
    if (x != d.pointer_x || y != d.pointer_y) {
        d.pointer_x = x;
        d.pointer_y = y;
        d.moved = true;
    }
    return 0;
}

// Notes the pointer once more and moves the window directly, or travel since the last tick would
// be lost. The state is cleared last because DragMoveWindow still needs the handle and the moved
// flag. The capture is released even when no drag was running.
int ContainerRelease(Control* o) {
    ContainerDrag& d = CtlContainerDragState();
    if (d.container == o->Handle) {
        CnvKillTimerEx(0, kContainerDragTimer);
        ContainerDragMove(o);
        DragMoveWindow();
        d = {};
    }
    CnvReleaseCapture();
    return -1;
}

// Stops the timer only if this container owns the drag; destroying another one must not end it.
int ContainerDestroy(Control* o) {
    ContainerDrag& d = CtlContainerDragState();
    if (d.container == o->Handle) {
        CnvKillTimerEx(0, kContainerDragTimer);
        d = {};
    }
    return 0;
}

// Runs the callback saved by CtlContainerBuild first; its result says which axes follow, bit 1
// horizontal and bit 2 vertical. A width or height below 1 means the size follows the parent, so
// only the right or bottom edges move: with Height 0 and dy 20, an outer box from 10 to 110
// becomes 10 to 130. A bottom-docked container keeps its size and moves whole.
int ContainerMove(Control* o, int dx, int dy) {
    tScreen* c = AsContainer(o);
    const int follow = c->SavedOnMove != nullptr ? c->SavedOnMove(o, dx, dy) : 0;
    if (follow == 0) return 0;
    if ((follow & 1) && o->Width < 1) {
        c->OuterRight += dx;
        c->InnerRight += dx;
    }
    if (follow & 2) {
        if (o->Flags & kCtlFlagBottom) {
            c->OuterTop += dy;
            c->InnerTop += dy;
            c->OuterBottom += dy;
            c->InnerBottom += dy;
        } else if (o->Height < 1) {
            c->OuterBottom += dy;
            c->InnerBottom += dy;
        }
    }
    return follow;
}

// Moves only this container's own rectangles, and only vertically (axis 1); ShiftChildren takes
// care of what it holds.
void ContainerShift(Control* o, int axis, int delta) {
    if (axis != 1) return;
    tScreen* c = AsContainer(o);
    o->Top += delta;
    o->Bottom += delta;
    c->OuterTop += delta;
    c->OuterBottom += delta;
    c->InnerTop += delta;
    c->InnerBottom += delta;
}

void ContainerSetVisible(Control* o, int state) {
    if (o->Visible == state) return;
    tScreen* c = AsContainer(o);
    if (state != kCtlShown) {
        // The focus has to leave before the container is hidden, or input would keep going to an
        // invisible control. The null test matters because CtlFocusObject may be null as well, and
        // two nulls would match.
        Control* focus = CtlFind(c->FocusChild);
        if (focus != nullptr && focus == CtlFocusObject()) {
            CtlSetFocus(nullptr);
            CtlClearFocusChild(focus);
        }
    }
    // The default hides (filling the rectangle grown by one with the
    // parent's background) or shows (painting the tree).
    CtlSetVisibleDefault(o, state);
}

// Shifts every object below `c` except the docked bars directly in it.
void ShiftChildren(tScreen* c, int delta, bool top) {
    for (Control* child = c->Child; child != nullptr; child = child->Next) {
        // Docked bars stay put only at the level being scrolled. Those in nested containers move
        // along, since their whole container moves; hence false in the recursion.
        if (top && (child->Flags & kCtlFlagDocked)) continue;
        if (child->OnShift != nullptr) child->OnShift(child, 1, delta);
        if (tScreen* nested = CtlAsContainer(child)) ShiftChildren(nested, delta, false);
    }
}

}  // namespace

ContainerDrag& CtlContainerDragState() {
    static ContainerDrag drag;
    return drag;
}

// Restarts the timer before moving the window, so the next step is already due. With no drag in
// progress a late tick does nothing.
void CtlContainerDragTick() {
    ContainerDrag& d = CtlContainerDragState();
    if (d.container == 0) return;
    CnvKillTimerEx(0, kContainerDragTimer);
    CnvSetTimerEx(0, kContainerDragMs, kContainerDragTimer, DragTimerProc);
    DragMoveWindow();
}

const JmpTable& CtlContainerTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpCapturedMove] = ContainerDragMove;
        t[kJmpLeftDown] = ContainerPress;
        t[kJmpLeftUpCap] = ContainerRelease;
        t[kJmpPaint] = ContainerPaint;
        t[kJmpDestroy] = ContainerDestroy;
        t[kJmpHelp] = CtlHelpSlot;
        return t;
    }();
    return table;
}

// Scrolling from 30 to 50 gives a delta of -20, so the children move up 20 pixels. The position is
// not limited here; callers must pass one within range.
void CtlContainerScrollTo(tScreen* c, int position) {
    const int delta = c->ScrollPos - position;
    c->ScrollPos = position;
    if (delta == 0) return;
    ShiftChildren(c, delta, true);
    ScrInvalidateClipped(c->Window, c->InnerLeft, c->InnerTop, c->InnerRight, c->InnerBottom);
}

tScreen* CtlContainerBuild(const ScrDescription& d, ScreenRecord* screen, tScreen* parent,
                           std::int32_t flags, int level) {
    tScreen* c = CtlNewContainer(level, flags);
    if (c == nullptr) return nullptr;
    c->Screen = screen;
    c->ControlJump = &CtlContainerTable();
    // A nested container takes its box from the description; a root takes the client area and
    // window of its screen.
    if (parent != nullptr) {
        c->X = d.S16(kDescX);
        c->Y = d.S16(kDescY);
        c->Width = d.S16(kDescWidth);
        c->Height = d.S16(kDescHeight);
    } else if (screen != nullptr) {
        c->Width = screen->ClientWidth;
        c->Height = screen->ClientHeight;
        c->Window = screen->Slot;
    }
    for (int i = 0; i < 6; ++i)
        c->Colours[static_cast<std::size_t>(i)] = kContainerColours[i];
    // A background byte of 0 keeps the one CtlNewContainer set. Colours[0] then follows
    // ChildBackground, replacing the first entry of kContainerColours.
    if (d.U8(kDescBackground) != 0) c->ChildBackground = d.U8(kDescBackground);
    c->Colours[0] = c->ChildBackground;
    c->PopupMenu = d.U16(kDescPopup);
    c->HScrollWanted = d.U8(kDescHScrollWanted);
    c->VScrollWanted = d.U8(kDescVScrollWanted);
    c->BorderStyle = d.U8(kDescBorder);
    c->BorderWidth = CtlBorderWidth(c->BorderStyle);
    const int enabled = d.U8(kDescEnabled) != 0 ? d.U8(kDescEnabled) : 1;
    const int visible = d.U8(kDescVisible) != 0 ? d.U8(kDescVisible) : kCtlShown;
    // Inside a parent the container takes the parent's states.
    c->Enabled = parent != nullptr ? parent->Enabled : enabled;
    c->Visible = parent != nullptr ? parent->Visible : visible;
    c->FontFace = d.U8(kDescFontFace) != 0 ? d.U8(kDescFontFace) : kContainerFontFace;
    c->FontSize = d.U8(kDescFontSize) != 0 ? d.U8(kDescFontSize) : kContainerFontSize;
    c->FontStyle = d.U8(kDescFontStyle) != 0 ? d.U8(kDescFontStyle) : kContainerFontStyle;
    c->ScrolledHeight = d.S16(kDescScrolledHeight);
    if (c->ScrolledHeight < c->Height) c->ScrolledHeight = c->Height;
    c->Action = d.U16(kDescAction);
    c->BackImage = -1;
    // Saved before it is replaced: in the other order ContainerMove would call itself without end.
    c->SavedOnMove = c->OnMove;
    c->OnMove = ContainerMove;
    c->OnShift = ContainerShift;
    c->OnSetVisible = ContainerSetVisible;
    // Attached before anything is created inside it, as the menu bar, docked areas and objects all
    // take it as their parent.
    CtlAttach(c, parent);
    if (parent == nullptr && screen != nullptr) {
        screen->Root = c->Handle;
        // The menu bar comes first, laid over the top of the client area.
        const int bar_id = d.U16(kDescMenuBar);
        MenuControl* bar = bar_id != 0 ? MenuCreate(bar_id, c, kMenuModeBar) : nullptr;
        if (bar != nullptr) {
            screen->MenuBar = bar->Handle;
            c->OuterTop = c->InnerTop = 0;
        }
    }
    // The docked areas, in this order, each a screen opened inside this one.
    const struct {
        int offset;
        std::int32_t flags;
        std::uint32_t ScreenRecord::*word;
    } docks[] = {{kDescTopArea, kDockTopFlags, &ScreenRecord::TopArea},
                 {kDescBottomArea, kDockBottomFlags, &ScreenRecord::BottomArea},
                 {kDescLeftArea, kDockLeftFlags, &ScreenRecord::LeftArea}};
    // An area that fails to open leaves its screen field unchanged, and the remaining ones are
    // still tried.
    for (const auto& dock : docks) {
        const int id = d.U16(dock.offset);
        if (id == 0) continue;
        tScreen* area = ScrOpenEx(static_cast<std::uint32_t>(id), dock.flags, c);
        if (area != nullptr && screen != nullptr) screen->*dock.word = area->Handle;
    }
    ScrBuildObjects(d.objects, c);
    return c;
}
