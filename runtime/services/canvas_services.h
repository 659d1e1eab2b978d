// Services of the canvas (the platform layer's window table and drawing) that
// the runtime calls. They are defined by the platform layer; until it is
// built, a program that links a caller supplies them itself (the tests give
// a double that records what was shown).
#pragma once

// Shows a message box owned by the current window with one OK button and the
// icon of `severity` (0 information, 1 exclamation, any other a stop sign);
// gives the box's result.
int CnvMessageBox(const char* caption, const char* text, int severity);
