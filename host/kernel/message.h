// A message as a thread's queue holds it, and the filter through which
// GetMessage and PeekMessage look at the queue: shared by the queue, the
// timers that make up WM_TIMER and the threads' records.
#pragma once

#include "host/base/geometry.h"
#include "host/base/win_types.h"

struct MSG {
    HWND hwnd;  // target window, 0 for a thread message
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;  // GetTickCount when it was posted or made up
    POINT pt;    // always (0, 0): there is no pointer position here
};

// PeekMessage options.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// Queue-status bits, for the wake mask of MsgWaitForMultipleObjects.
inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_RAWINPUT = 0x0400;
inline constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
inline constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY | QS_RAWINPUT;
inline constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
inline constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

// hwnd filter of PeekMessage/GetMessage that selects thread messages only.
inline constexpr HWND kThreadMessagesOnly = 0xFFFFFFFFu;

namespace host {

// Whether a message for `hwnd` numbered `message` passes a Get/PeekMessage
// filter (hwnd filter 0: any; kThreadMessagesOnly: thread messages; else
// that window. Range 0..0: any).
inline bool PassesFilter(HWND hwnd, UINT message, HWND filter, UINT min, UINT max) {
    if (filter == kThreadMessagesOnly) {
        if (hwnd != 0) return false;
    } else if (filter != 0 && hwnd != filter) {
        return false;
    }
    return (min == 0 && max == 0) || (message >= min && message <= max);
}

}  // namespace host
