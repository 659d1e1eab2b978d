// Points and rectangles in window coordinates, shared by messages and windows.
#pragma once

#include "host/base/win_types.h"

struct POINT {
    LONG x;  // pixels from the left
    LONG y;  // pixels from the top
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;   // one past the last column
    LONG bottom;  // one past the last row
};
