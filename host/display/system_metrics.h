// Figures of the display and the user interface: screen and work area
// sizes, frame and caption sizes, the double-click time, and the beep; the
// system colours (system_colours.h) come with them. The figures are fixed
// (the display's screen size aside), so that a program lays itself out the
// same on every machine.
#pragma once

#include "host/draw/gdi_types.h"
#include "host/draw/system_colours.h"

// GetSystemMetrics indexes.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_MOUSEPRESENT = 19;
inline constexpr int SM_CXMIN = 28;
inline constexpr int SM_CYMIN = 29;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;

// SystemParametersInfo actions.
inline constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029;
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

struct NONCLIENTMETRICS {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONT lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONT lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONT lfMenuFont;
    LOGFONT lfStatusFont;
    LOGFONT lfMessageFont;
};

// MessageBeep types.
inline constexpr UINT MB_BEEP_DEFAULT = 0xFFFFFFFFu;

int GetSystemMetrics(int index);  // 0 for an unknown index
// SPI_GETWORKAREA fills a RECT (the screen: there is no task bar);
// SPI_GETNONCLIENTMETRICS a NONCLIENTMETRICS whose cbSize is set. FALSE with
// ERROR_INVALID_PARAMETER otherwise.
BOOL SystemParametersInfo(UINT action, UINT param, void* data, UINT win_ini);
UINT GetDoubleClickTime();  // milliseconds
// Rings the display's bell (X11), or notes the beep (headless). TRUE.
BOOL MessageBeep(UINT type);

namespace host {
// Beeps so far in this process, for tests.
int BeepCount();
}  // namespace host
