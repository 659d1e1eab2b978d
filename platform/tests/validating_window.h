// A window procedure whose paints only validate, so that what was drawn
// stays, and the loop that dispatches what the calling thread has waiting:
// for tests and fuzz targets that draw on canvas windows.
#pragma once

#include "host/display/paint.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"

namespace cnvtest {

inline LRESULT ValidatingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) return 1;
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Takes every waiting message of the calling thread (the quit among them)
// and dispatches it.
inline void Drain() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

}  // namespace cnvtest
