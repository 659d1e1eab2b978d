/*
 * Starts the program's main window, runs its message loop and turns window messages into calls of
 * the handlers in WndCalls. Each window keeps its slot number in its extra bytes; MainWndProc
 * reads it for each message after creation and passes it on to say which screen is meant. Most
 * handlers receive little more than that slot, so key, pointer and message details are put into
 * shared records before the call and hold only until the next message overwrites them. A handler
 * that is not installed is skipped or replaced by a default.
 */
#include "platform/window/main_window.h"

#include "host/display/caret.h"
#include "host/display/focus.h"
#include "host/display/paint.h"
#include "host/draw/gdi_types.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/message_queue.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/system/system_services.h"
#include "platform/text_windows/text_windows.h"

// Constant initialisation puts this in place before any dynamic initialiser runs, so handlers
// installed that early are not wiped afterwards.
constinit WndHooks WndCalls;

namespace {

constexpr DWORD kMainWindowStyle = WS_POPUP | WS_THICKFRAME;  // 0x80040000, hidden
// This is 0xBFFF, the last number before the range that RegisterWindowMessage hands out.
constexpr std::uint32_t kLastAppMessage = 49151;
constexpr WPARAM kSpace = 32;

// A key event for the screen of `slot`.
void Key(int slot, int code, LPARAM lParam) {
    // The record must be complete before the call, since ScrOnKey is given only the slot.
    WndKeyEvent.code = code;
    WndKeyEvent.repeat = static_cast<std::int32_t>(lParam & 255);
    if (WndCalls.ScrOnKey) WndCalls.ScrOnKey(slot);
}

void KeyDown(int slot, WPARAM vk, LPARAM lParam) {
    // In these records 2 means down and 1 means let go. They are set before the table lookup
    // because Shift and Ctrl have code 0 there and leave the function early.
    if (vk == 16) WndKeyState.shift = 2;
    if (vk == 17) WndKeyState.ctrl = 2;
    if (vk == kSpace) WndKeyState.space = 2;
    // The table has 136 entries of one byte, so a key number from 136 up would read past its end.
    if (vk >= sizeof WndKeyTable) return;
    const int code = WndKeyTable[vk];
    if (code == 0) return;
    // Code 1 belongs to F1, which goes to the help handler and never becomes a key event.
    if (code == 1) {
        if (WndCalls.ScrOnHelpKey) WndCalls.ScrOnHelpKey();
        return;
    }
    // F2 is key 113 with code 2 and is reported as 155; backspace has code 25 and is reported as
    // 178.
    Key(slot, 153 + code, lParam);
}

void KeyUp(int slot, WPARAM vk, LPARAM lParam) {
    if (vk == 16) WndKeyState.shift = 1;
    if (vk == 17) WndKeyState.ctrl = 1;
    if (vk == kSpace) {
        // Space arrives again when it is let go, so that a pane sees both.
        WndKeyState.space = 1;
        // The press and the release both arrive as 153 + 36 = 189; WndKeyState.space, set just
        // before, tells them apart by 2 or 1.
        Key(slot, 153 + WndKeyTable[kSpace], lParam);
    }
}

void SysChar(int slot, WPARAM wParam, LPARAM lParam) {
    int c = static_cast<int>(wParam & 0xFF);
    // Bit 29 is set when Alt is held. The alt state is raised only around the handler's call, so
    // it can be read only from inside ScrOnKey.
    if ((lParam & (1 << 29)) != 0) {
        WndKeyState.alt = 2;
        // Alt with a small or a capital letter gives the same code: both a and A arrive as 65.
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        Key(slot, c, lParam);
        WndKeyState.alt = 1;
        return;
    }
    Key(slot, c + 31, lParam);
}

void Pointer(int slot, LPARAM lParam) {
    // These macros keep the sign, so positions left of or above the client area, as a captured
    // mouse can report, stay negative.
    WndPointerEvent.x = GET_X_LPARAM(lParam);
    WndPointerEvent.y = GET_Y_LPARAM(lParam);
    WndPointerEvent.slot = slot;
}

// The handlers as the window procedure calls them: the installed one, or
// what lets the program run without screens.
int Activate(int slot, int flag) {
    // WM_MOUSEACTIVATE takes 2 as leave to go on with the default handling, so without a handler a
    // click activates the window as usual.
    return WndCalls.ScrActivate ? WndCalls.ScrActivate(slot, flag) : 2;
}

void Paint(int slot) {
    // Without a paint handler only the console's window has contents to restore, and they come
    // from the cell buffer.
    if (WndCalls.ScrOnPaint) {
        WndCalls.ScrOnPaint(slot, 0);
    } else if (slot == ConWindowSlot()) {
        ConRepaint();
    }
}

int BusyCheck(int slot) {
    // Callers go ahead only on exactly 1, so a handler returning any other value blocks the click.
    return WndCalls.ScrBusyCheck ? WndCalls.ScrBusyCheck(slot) : 1;
}

// The event of a button message 513..518 for ScrOnMouseButton.
int ButtonEvent(UINT msg) {
    // The order is left down, up, double click, then the same for the right button: WM_RBUTTONUP
    // is 517, index 4, event 5. The index is not checked, so only those six messages may be
    // passed.
    static constexpr int kEvents[] = {1, 0, 2, 6, 5, 7};
    return kEvents[msg - WM_LBUTTONDOWN];
}

}  // namespace

// clang-format off
const std::uint8_t WndKeyTable[136] = {
    // 0..15: backspace
    0, 0, 0, 0, 0, 0, 0, 0, 25, 0, 0, 0, 0, 0, 0, 0,
    // 16..31
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 32..47: space, page up, page down, end, home, left, up, right, down,
    // insert, delete
    36, 33, 32, 28, 29, 31, 35, 34, 27, 0, 0, 0, 0, 30, 26, 0,
    // 48..111
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 112..135: F1..F24
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24,
};
// clang-format on

int WndMain(HINSTANCE instance, HINSTANCE, const char*, int) {
    CnvSetInstance(instance);
    WNDCLASS wc{};
    // Without this style Windows sends no double-click messages and the cases for them would never
    // run.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    // These four bytes hold the slot at offset 0, where MainWndProc reads it.
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(instance, "PROGRAMICON");
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kCnvWindowClass;
    if (RegisterClass(&wc) == 0) return 1;
    int slot = 0;
    // The address of a local is enough, because WM_NCCREATE arrives and copies the slot before
    // this call returns.
    const HWND main = CreateWindowEx(0, kCnvWindowClass, "Pelinar", kMainWindowStyle, 0, 0, 0, 0, 0,
                                     0, instance, &slot);
    if (main == 0) return 1;
    CnvSetMainWindow(main);
    SetWindowLong(main, 0, 0);
    // WndExit, and with it AppTerminate, is reached only after this has succeeded.
    if (WndInit() == 0) return 1;
    WndMessageLoop();
    WndExit();
    return 0;
}

int WndInit() {
    if (WndCalls.InstallEngCnv) WndCalls.InstallEngCnv();
    if (WndCalls.InstallEngCmd) WndCalls.InstallEngCmd();
    CnvSystemColours();
    // The engines are installed and the colours read before this call, so the program's own set-up
    // can rely on them. A non-zero result from it means failure and ends the start.
    if (WndCalls.AppInitialize && WndCalls.AppInitialize() != 0) return 0;
    CnvSetCursor(1);
    return 1;
}

int WndMessageLoop() {
    MSG msg;
    int result;
    // GetMessage gives 0 for the quit message and -1 for an error; both end the loop, and the
    // caller can tell them apart by the result.
    while ((result = GetMessage(&msg, 0, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return result;
}

void WndExit() {
    if (SysInstanceMutex != 0) {
        CloseHandle(SysInstanceMutex);
        // Clearing the handle keeps a second call from closing it again.
        SysInstanceMutex = 0;
    }
    if (WndCalls.AppTerminate) WndCalls.AppTerminate();
}

int WndActionStep(int offset, int level) {
    return WndCalls.ActionStep ? WndCalls.ActionStep(offset, level) : 0;
}

LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // The slot is known from the first message on, not only once the
        // window exists.
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // A window created without a parameter keeps the zero that Windows puts in the extra bytes
        // and so counts as slot 0, whose destruction ends the program.
        if (create != nullptr && create->lpCreateParams != nullptr)
            SetWindowLong(hwnd, 0, *static_cast<const int*>(create->lpCreateParams));
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    const int slot = GetWindowLong(hwnd, 0);
    switch (msg) {
        case WM_DESTROY:
            CnvForgetWindow(hwnd);
            // Only the main window ends the message loop; other screens can be destroyed while the
            // program runs on.
            if (slot == 0) PostQuitMessage(0);
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case WM_ENDSESSION:
            if (slot == 0) PostQuitMessage(0);
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case WM_ACTIVATE:
            Activate(slot, LOWORD(wParam) != 0 ? 1 : 0);
            // The window made active takes the keyboard focus, as the
            // default handling would give it: without it every key typed
            // on the window arrives as a system key and no control sees it.
            // (A stray message to a window that is not active activates
            // nothing.)
            if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0 && GetActiveWindow() == hwnd)
                SetFocus(hwnd);
            return 0;
        case WM_PAINT: {
            // The flag brackets the handler, and CnvPaintTaken is asked inside that bracket
            // whether the paint was taken up.
            CnvSetInPaint(true);
            Paint(slot);
            const bool painted = CnvPaintTaken();
            CnvSetInPaint(false);
            // A screen that drew nothing would be asked to paint for ever.
            if (!painted) ValidateRect(hwnd, nullptr);
            return 0;
        }
        case WM_CLOSE:
            // A non-zero result keeps the window open. Otherwise the default handling destroys it,
            // which leads to WM_DESTROY above.
            if (WndCalls.ScrOnClose && WndCalls.ScrOnClose(slot) != 0) return 0;
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case WM_QUERYENDSESSION:
        case WM_ERASEBKGND:
        case WM_MENUCHAR:
            return 1;
        case WM_SYSCOLORCHANGE:
            CnvSystemColours();
            return 0;
        case WM_MOUSEACTIVATE:
            // Any answer but 2 stops the click from activating the window; the click itself is
            // still delivered.
            if (Activate(slot, 1) != 2) return MA_NOACTIVATE;
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case WM_WINDOWPOSCHANGED:
            if (WndCalls.ScrOnMove) WndCalls.ScrOnMove(slot);
            // As this does not reach DefWindowProc, Windows sends no WM_SIZE or WM_MOVE for the
            // change, and ScrOnMove is the one notice of both.
            return 0;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
        case WM_NCRBUTTONDOWN:
        case WM_NCRBUTTONDBLCLK:
        case WM_NCMBUTTONDOWN:
        case WM_NCMBUTTONDBLCLK:
            // Dropping the message while a screen is busy keeps the default handling from starting
            // a move, a resize or a close from the frame.
            if (BusyCheck(slot) != 1) return 0;
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case WM_KEYDOWN:
            KeyDown(slot, wParam, lParam);
            return 0;
        case WM_KEYUP:
            KeyUp(slot, wParam, lParam);
            return 0;
        case WM_CHAR:
            Key(slot, static_cast<int>(wParam), lParam);
            return 0;
        case WM_SYSCHAR:
            SysChar(slot, wParam, lParam);
            return 0;
        case WM_SYSCOMMAND:
            if (wParam == SC_KEYMENU && WndCalls.ScrOnKeyMenu) WndCalls.ScrOnKeyMenu();
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case WM_TIMER:
            if (WndCalls.ScrOnTimer) WndCalls.ScrOnTimer(slot);
            return 0;
        case WM_MOUSEMOVE:
            // Movement is recorded without a busy check, unlike the buttons below, which leave the
            // record untouched while the screen is busy.
            Pointer(slot, lParam);
            if (WndCalls.ScrOnMouseMove) WndCalls.ScrOnMouseMove(slot);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            if (BusyCheck(slot) == 1) {
                Pointer(slot, lParam);
                if (WndCalls.ScrOnMouseButton) WndCalls.ScrOnMouseButton(slot, ButtonEvent(msg));
            }
            return 0;
        case WM_USER:
            // Here the record starts with wParam and its third entry keeps an older value, whereas
            // the application messages further down put the message number first.
            WndLastMessage[0] = static_cast<std::uint32_t>(wParam);
            WndLastMessage[1] = static_cast<std::uint32_t>(lParam);
            if (WndCalls.ScrOnUserMessage) WndCalls.ScrOnUserMessage(slot);
            return 0;
        case kWndContinueSession:
            if (WndCalls.ContinueSession)
                WndCalls.ContinueSession(static_cast<std::uint32_t>(wParam));
            return 0;
        default:
            break;
    }
    // WM_USER itself has been dealt with in the switch, so the range starts one above it. These
    // messages are reported without a slot.
    if (msg > WM_USER && msg <= kLastAppMessage) {
        WndLastMessage[0] = msg;
        WndLastMessage[1] = static_cast<std::uint32_t>(wParam);
        WndLastMessage[2] = static_cast<std::uint32_t>(lParam);
        if (WndCalls.ScrOnAppMessage) WndCalls.ScrOnAppMessage();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}
