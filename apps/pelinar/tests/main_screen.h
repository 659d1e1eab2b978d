// Where the application's main screen has its Search and Cancel buttons:
// the middle of each, in the main window's client area. The tests and the
// benchmark press them there.
#pragma once

namespace apptest {

inline constexpr int kSearchX = 57, kSearchY = 156;
inline constexpr int kCancelX = 57, kCancelY = 180;

}  // namespace apptest
