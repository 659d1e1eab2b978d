// The single-instance mutex that the system engine takes and WndExit lets
// go. Apart from the main window, so that the engine links without the
// program's window and its handlers.
#include "platform/window/main_window.h"

HANDLE SysInstanceMutex = 0;
