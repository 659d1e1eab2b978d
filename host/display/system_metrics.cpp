/*
 * Answers questions about screen and window measurements, and sounds the beep. The screen size is
 * asked of the current display on each call, while the other figures are constants.
 * GetSystemMetrics and SystemParametersInfo share the caption and menu heights, so the two agree.
 * The beep count is the only state kept here.
 */
#include "host/display/system_metrics.h"

#include "host/display/display.h"
#include "host/kernel/last_error.h"

#include <atomic>
#include <cstring>

namespace host {
namespace {

// Atomic because MessageBeep may be called from several threads at once.
std::atomic<int> g_beeps{0};

constexpr int kCaptionHeight = 18;
constexpr int kMenuHeight = 19;

LOGFONT MenuFont() {
    LOGFONT f{};
    // A negative height asks for a character height, without internal leading, rather than a cell
    // height.
    f.lfHeight = -11;
    f.lfWeight = FW_NORMAL;
    std::strcpy(f.lfFaceName, "MS Sans Serif");
    return f;
}

}  // namespace

int BeepCount() {
    return g_beeps.load();
}

}  // namespace host

int GetSystemMetrics(int index) {
    const RECT screen = host::CurrentDisplay().ScreenRect();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
            return screen.right - screen.left;
        case SM_CYSCREEN:
            return screen.bottom - screen.top;
        case SM_CYFULLSCREEN:
            // The screen less one caption: a 480-row screen leaves 480 - 18 = 462. The width above
            // loses nothing.
            return screen.bottom - screen.top - host::kCaptionHeight;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 16;
        case SM_CYCAPTION:
            return host::kCaptionHeight;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CYMENU:
            return host::kMenuHeight;
        case SM_MOUSEPRESENT:
            return 1;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        default:
            return 0;
    }
}

BOOL SystemParametersInfo(UINT action, UINT, void* data, UINT) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (action == SPI_GETWORKAREA) {
        *static_cast<RECT*>(data) = host::CurrentDisplay().ScreenRect();
        return TRUE;
    }
    if (action == SPI_GETNONCLIENTMETRICS) {
        auto* m = static_cast<NONCLIENTMETRICS*>(data);
        // The caller's size must match exactly, since the whole structure is overwritten below.
        if (m->cbSize != sizeof(NONCLIENTMETRICS)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const LOGFONT f = host::MenuFont();
        LOGFONT bold = f;
        // Only the main caption is bold; the small caption, menu, status and message fonts use the
        // plain one. The initializer below goes by position, so it has to follow the field order
        // of NONCLIENTMETRICS.
        bold.lfWeight = FW_BOLD;
        *m = NONCLIENTMETRICS{sizeof(NONCLIENTMETRICS),
                              1,
                              16,
                              16,
                              host::kCaptionHeight,
                              host::kCaptionHeight,
                              bold,
                              12,
                              14,
                              f,
                              host::kMenuHeight,
                              host::kMenuHeight,
                              f,
                              f,
                              f};
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

UINT GetDoubleClickTime() {
    return 500;
}

BOOL MessageBeep(UINT) {
    // Counted whatever the display then does with the beep.
    host::g_beeps.fetch_add(1);
    host::CurrentDisplay().Beep();
    return TRUE;
}
