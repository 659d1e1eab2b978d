#include "worker/worker_window.h"

#include "host/windows.h"
#include "worker/executive.h"
#include "worker/messages.h"
#include "worker/search_engines_manager.h"
#include "worker/worker_app.h"

namespace worker {

namespace {

constexpr int kWindowX = 50;
constexpr int kWindowY = 50;
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 150;

bool IsExecutiveMessage(UINT msg) {
    switch (msg) {
        case VT_INT_STARTING_SEARCH:
        case VT_MICROSEARCH_COMPLETE:
        case VT_QUERY_JOB_COMPLETE:
        case VT_WATCH_FOR_IDLENESS:
        case VT_PROGRESS_REQ:
        case VT_CANCEL_SEARCH:
        case VT_TERMINATE:
        case VT_ENOUGH_QUERIES:
            return true;
        default:
            return false;
    }
}

}  // namespace

HWND CreateMainWindow(HINSTANCE instance) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &TrawlixWndProc;
    wc.hInstance = instance;
    wc.lpszMenuName = kTrawlixClassName;
    wc.lpszClassName = kTrawlixClassName;
    if (RegisterClass(&wc) == 0) return 0;
    const HWND window =
        CreateWindow(kTrawlixClassName, kTrawlixClassName, WS_OVERLAPPEDWINDOW, kWindowX, kWindowY,
                     kWindowWidth, kWindowHeight, 0, 0, instance, nullptr);
    if (window == 0) {
        UnregisterClass(kTrawlixClassName, instance);
        return 0;
    }
    SetOwnWindow(window);
    TellClientWorkerWindow(window);
    ShowWindow(window, GetWorkerOption("RunVisible") ? SW_SHOWNORMAL : SW_HIDE);
    UpdateWindow(window);
    return window;
}

void DestroyMainWindowClass(HINSTANCE instance) {
    UnregisterClass(kTrawlixClassName, instance);
}

LRESULT TrawlixWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (IsExecutiveMessage(msg)) {
        ExecutiveHandleMessage(msg, wParam, lParam);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_CREATE:
            WorkerLog("WIN_MSGS", "WM_CREATE received");
            PostMessage(hwnd, VT_START_SEARCH, 0, 0);
            break;
        case VT_START_SEARCH:
            if (!GetWorkerOption("PauseSearch")) StartSearch();
            break;
        case VT_SHOW_YOURSELF:
            WorkerLog("WIN_MSGS", "VT_SHOW_YOURSELF received");
            ShowWindow(hwnd, SW_SHOWNORMAL);
            break;
        case VT_HIDE_YOURSELF:
            WorkerLog("WIN_MSGS", "VT_HIDE_YOURSELF received");
            ShowWindow(hwnd, SW_HIDE);
            break;
        case WM_QUERYENDSESSION:
            WorkerLog("WIN_MSGS", "WM_QUERYENDSESSION received.");
            return 1;
        case WM_CLOSE:
            WorkerLog("WIN_MSGS", "WM_CLOSE received.");
            DestroyWindow(hwnd);
            return 1;
        case WM_DESTROY:
            WorkerLog("WIN_MSGS", "WM_DESTROY received.");
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace worker
