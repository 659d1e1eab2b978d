// A small run of the main program's start and loop with this test's own
// runtime start-up and screens installed in the main window's hooks, as the
// interface system will drive them (the real program, run by
// apps/pelinar/tests, has no screens yet): AppInitialize shows the main
// window and opens a second one (slot 1), each screen draws itself through
// the canvas when painted, and a timer of the main window, which comes once
// the paints are done, hands both windows to the test and then closes the
// main window, which ends the loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/base/win_types.h"

namespace scenario {

inline constexpr int kSecond = 1;

// Called with the main window and the second window once both have painted,
// before the main window closes.
extern std::function<void(HWND main, HWND second)> g_when_shown;
// The runtime's and the screens' calls, in order ("AppInitialize", ...).
extern std::vector<std::string> g_calls;

// Installs this start-up and these screens in the main window's hooks; the
// other hooks stay empty.
void Install();

}  // namespace scenario
