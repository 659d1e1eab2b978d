// The system colours: the classic grey scheme, fixed, so that a program
// draws the same on every machine. The indexes (COLOR_*) are gdi_types.h's.
#pragma once

#include "host/draw/gdi_types.h"

// The colour of a system colour index (COLOR_*); 0 for an unknown one.
COLORREF GetSysColor(int index);
