// The prompt line at the bottom of a text window.
#pragma once

#include <cstdint>

#include "platform/console/cell_types.h"

// The prompt window variable in use (a window variable's symbol), 0 none.
std::uint32_t CpPromptWindowVar();

// n > 0: prompt n of the language description; n < 0: its default prompt;
// n = 0: the line blanked. While a prompt window variable is in use the
// prompt goes into its window instead, and n = 0 puts back the cells under
// it.
void CpShowPromptLine(const TwnWindow& window, int n);
// Shows `text` (n bytes) on the window's bottom line, blanked first: centred,
// or from the left edge and cut to the window's width when it is wider. The
// text is drawn in the window's attribute; each NUL in it switches between
// that and the highlight attribute, and takes no cell.
void CpShowPromptText(const TwnWindow& window, const char* text, int n);
