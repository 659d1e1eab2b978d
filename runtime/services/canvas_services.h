// Services of the canvas (the platform layer's window table and drawing) that
// the runtime calls. They are defined by the platform layer; until it is
// built, a program that links a caller supplies them itself (the tests give
// a double that records what was shown and drawn).
#pragma once

// Shows a message box owned by the current window with one OK button and the
// icon of `severity` (0 information, 1 exclamation, any other a stop sign);
// gives the box's result.
int CnvMessageBox(const char* caption, const char* text, int severity);

// Selects a font for drawing: face (2 the fixed-pitch text font), height (0
// the face's own), weight index, style bits (1 italic, 2 underline, 4
// strike-out).
void CnvSelectFont(int face, int height, int weight, int style);
// Draws n characters with their top left at (x, y) of the current drawing
// context; gives the number drawn.
int CnvTextOut(int x, int y, int width, int height, const char* text, int n, int mode);
// Height of a line of the selected font in pixels, 0 without a drawing
// context.
int CnvLineHeight();
