// The container (tScreen, type 255): the root of every screen, the docked
// areas along a screen's edges, folder pages and groups. Built from a
// screen description (its header in interface/screens/screens.h); draws its
// background and border, follows moves and resizes, scrolls its children
// vertically, and lets a screen's top docked area drag the window.
//
//   SLOT  WHAT
//   1     pointer moves while dragging the window: noted (0)
//   2     press: a top docked area starts dragging its window (0); others -1
//   4     release: the last move, capture released (-1)
//   19    paint: background, border (the lines drawn become the border width)
//   23    destroy: a drag in progress stops
//   25    help: WHEN event 5
//
// Defaults for description bytes of 0: colours 31, 32, 41, 42, 21, 22;
// enabled 1; visible 2; font style 5, face 14, size 10; scrolled height at
// least the height.
#pragma once

#include <cstdint>

#include "interface/screens/screens.h"

// The window drag's timer on slot 0 and its period.
inline constexpr unsigned kContainerDragTimer = 995;
inline constexpr int kContainerDragMs = 150;

// ScrOpenEx's flags for the docked areas a description names.
inline constexpr std::int32_t kDockTopFlags = 11;
inline constexpr std::int32_t kDockBottomFlags = 35;
inline constexpr std::int32_t kDockLeftFlags = 7;

// Registered as the builder of containers (CtlRegisterContainer).
tScreen* CtlContainerBuild(const ScrDescription& description, ScreenRecord* screen, tScreen* parent,
                           std::int32_t flags, int level);
const JmpTable& CtlContainerTable();

// Scrolls the container to a new vertical position: its children (not its
// own docked bars; nested containers with all they hold) shift by
// old - new; the inner client rectangle is invalidated.
void CtlContainerScrollTo(tScreen* container, int position);

// The window drag's state, one at a time (the pointer holds one capture).
struct ContainerDrag {
    std::uint32_t container = 0;       // handle, 0 none
    int press_x = 0, press_y = 0;      // screen coordinates at the press
    int window_x = 0, window_y = 0;    // the window's position at the press
    int pointer_x = 0, pointer_y = 0;  // the last pointer position noted
    bool moved = false;                // a pointer move since the last window move
};
ContainerDrag& CtlContainerDragState();
// The timer's step: moves the window when the pointer moved (the test's
// clock calls it as the timer would).
void CtlContainerDragTick();
