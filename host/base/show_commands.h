// The show commands of ShowWindow, ShellExecute and a program's start-up,
// with the platform's values, in one place. What each does to a window is
// ShowWindow's (window_layout.h); ShellExecute passes its command on.
#pragma once

inline constexpr int SW_HIDE = 0;             // hidden
inline constexpr int SW_SHOWNORMAL = 1;       // shown, activated, restored from maximised
inline constexpr int SW_SHOWMINIMIZED = 2;    // shown minimised, activated
inline constexpr int SW_SHOWMAXIMIZED = 3;    // shown over the whole screen, activated
inline constexpr int SW_SHOWNOACTIVATE = 4;   // shown, not activated
inline constexpr int SW_SHOW = 5;             // shown where it is, activated
inline constexpr int SW_MINIMIZE = 6;         // minimised, not activated
inline constexpr int SW_SHOWMINNOACTIVE = 7;  // shown minimised, not activated
inline constexpr int SW_SHOWNA = 8;           // shown where it is, not activated
inline constexpr int SW_RESTORE = 9;          // as SW_SHOWNORMAL
inline constexpr int SW_SHOWDEFAULT = 10;     // as the program was started: here as SW_SHOW
