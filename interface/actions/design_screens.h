// Screens the program builds around screens of the interface description:
// the design screens ("scrnvornatedesign" with "scrnprojectmanager" inside
// it) over a grid, and the selection-set screen ("scrnselectset" with
// "scrnsetsselect" inside it). Each is held by an object of its own attached
// to the opened screen; the design object is remembered by its handle, so
// that it is none once its screen is freed. And a picture kept on a screen,
// as a chart on the chart screen: a repaint of its window draws it again.
#pragma once

#include <cstdint>

#include "interface/screens/control.h"

// Opens the design screens; the project manager's object, null when the
// program defines no design screen.
Control* OpenDesignScreens();
// Opens the selection-set screen; the object of its inner screen, null when
// a screen is missing.
Control* OpenSelectSetScreen(std::uint32_t value);
// The design object while its screen is open, else null.
Control* DesignObject();
// Keeps the canvas bitmap on the screen object `screen` (owned from then
// on): painted at (x, y) of its window over the screen's other objects,
// freed with the screen. 0, or -1 without a screen (the caller keeps the
// bitmap).
int ScrKeepPicture(void* screen, int bitmap, int x, int y);

// The grid over (left, top, right, bottom) with steps (sx, sy): background
// colour 10, lines colour 2; a step of 0 draws no lines across that axis.
void DesignDrawGrid(int left, int top, int right, int bottom, int sx, int sy);
// The design object's slots: the grid with the current preferences'
// steps; the hit test of the pointer (0 inside while the hit test is on,
// else -1).
int DesignDrawGridSlot(Control* object);
int DesignHitTest(Control* object);
