// The window procedure's event records, apart from the procedure: readers
// such as the console's key translation link without the program's start.
#include "platform/window/main_window.h"

WndKeyStateRecord WndKeyState;
WndKeyEventRecord WndKeyEvent;
WndPointerEventRecord WndPointerEvent;
std::uint32_t WndLastMessage[3] = {};
