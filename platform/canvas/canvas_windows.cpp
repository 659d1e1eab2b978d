// The canvas's window table: opening, closing and placing windows, their
// queries, the queue peek, the quit, and timers.
#include "host/base/rect_set.h"
#include "host/display/focus.h"
#include "host/display/input.h"
#include "host/display/paint.h"
#include "host/display/system_metrics.h"
#include "host/display/window_layout.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/threads.h"
#include "host/kernel/timers.h"
#include "platform/canvas/canvas_state.h"

#include <algorithm>
#include <cstdint>

namespace cnv {

// Maps slot numbers to window handles and turns slot-based calls into Win32 window, input and
// timer calls. The state is one heap object, made on first use and kept for the life of the
// process. Calls that touch it take Lock(), and those given a slot find its handle through
// WindowOf. Slot 0 is the main window, and CnvOpenWindow needs a parent slot already filled, so
// CnvSetMainWindow comes first. CnvOpenWindow can reach CnvQuit through Fatal with the lock held,
// so the lock must allow the same thread to take it twice.
CanvasState& State() {
    static CanvasState* state = [] {
        auto* s = new CanvasState;
        LoadFixedColours(s->palette);
        return s;
    }();
    return *state;
}

// An out-of-range slot and an empty one both give 0, so callers have one value to test. The table
// is read without locking here: the caller holds the lock.
HWND WindowOf(int slot) {
    if (slot < 0 || slot >= kCnvWindowSlots) return 0;
    return State().windows.slots[slot];
}

// A handle set directly in the draw state wins over the draw state's slot number.
HWND CurrentWindow() {
    const DrawState& d = State().draw;
    return d.window != 0 ? d.window : WindowOf(d.slot);
}

// CnvQuit only posts a quit message, so this returns: the caller must still leave with a failure
// value of its own.
void Fatal(const char* text) {
    CnvMessageBox("Canvas", text, 2);
    CnvQuit();
}

// The next slot of a table: the counter while it is below `top`, then the
// lowest free slot from `bottom`; -1 when every slot is taken.
template <class IsFree>
int AllocateSlot(int* next, int top, bool pre_increment, int bottom, int count, IsFree is_free) {
    // With pre_increment a counter at 0 moves to 1 and gives slot 1; without it the same counter
    // gives slot 0 and then moves to 1. Slots freed during this phase are not reused until the
    // counter reaches `top`.
    if (*next < top) return pre_increment ? ++*next : (*next)++;
    for (int slot = bottom; slot < count; ++slot)
        if (is_free(slot)) return slot;
    return -1;
}

// Counting before use keeps slot 0 out of the allocator's reach, and a `top` of one less than the
// table size makes the last index the highest result.
int AllocateWindowSlot() {
    CanvasState& s = State();
    return AllocateSlot(&s.windows.next, kCnvWindowSlots - 1, true, 1, kCnvWindowSlots,
                        [&](int slot) { return s.windows.slots[slot] == 0; });
}

// Counting after use needs `top` to be the full table size: the last slot is given while the
// counter is still one below it.
int AllocateBitmapSlot() {
    CanvasState& s = State();
    return AllocateSlot(&s.next_bitmap, kCnvBitmapSlots, false, 0, kCnvBitmapSlots,
                        [&](int slot) { return s.bitmaps[slot].dc == 0; });
}

// Lock held: frees the slots whose windows are gone (children go with
// their parent).
void ForgetDeadWindows() {
    for (HWND& w : State().windows.slots)
        if (w != 0 && !IsWindow(w)) w = 0;
}

}  // namespace cnv

using cnv::CanvasState;
using cnv::Guard;
using cnv::Lock;
using cnv::State;
using cnv::WindowOf;

namespace {

constexpr DWORD kSizingFrameBoxes = 0x00CF0000;  // caption, menu, frame, both boxes
constexpr DWORD kCaptionAndMenu = 0x00C80000;

// A negative period from language code counts as 0 (the shortest).
UINT Period(int milliseconds) {
    // Cast directly, -1 would become 4294967295 instead of the shortest period.
    return milliseconds > 0 ? static_cast<UINT>(milliseconds) : 0;
}

// A width or height below 0 makes a window of 0.
bool WindowSizeAllowed(int width, int height) {
    // The clamping serves this check only; callers pass their original width and height on to
    // Windows.
    return cnv::WithinBounds(std::max(width, 0), std::max(height, 0), kCnvMaxWindowSide,
                             kCnvMaxWindowPixels);
}

// A RECT excludes its right and bottom edges, so the tests are strict: boxes spanning 0 to 10 and
// 10 to 20 touch but do not intersect.
bool Intersect(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

void CnvSetInstance(HINSTANCE instance) {
    Guard g(Lock());
    State().instance = instance;
}

HINSTANCE CnvInstance() {
    Guard g(Lock());
    return State().instance;
}

void CnvSetMainWindow(HWND hwnd) {
    Guard g(Lock());
    State().windows.slots[0] = hwnd;
}

// Gives the new slot, or -1 on failure. Flag 1 makes a child instead of a popup, 32 a sizing
// frame, 16 a caption with menu, and 4 a tool window; 32 wins when 16 is set too.
int CnvOpenWindow(int x, int y, int width, int height, int parent, int flags) {
    Guard g(Lock());
    const HWND parent_window = WindowOf(parent);
    if (parent_window == 0 || !WindowSizeAllowed(width, height)) return -1;
    DWORD style = (flags & 1) != 0 ? WS_CHILD : WS_POPUP;
    DWORD ex_style = 0;
    HWND owner = parent_window;
    if ((flags & 32) != 0) {
        style |= kSizingFrameBoxes;
        owner = 0;
    } else if ((flags & 16) != 0) {
        style |= kCaptionAndMenu;
        owner = 0;
    }
    // Puts back the owner that 16 or 32 removed. Flags 36 (32 + 4) give an owned tool window whose
    // frame bits drop from 0x00CF0000 to 0x00CC0000, without the minimize and maximize boxes.
    if ((flags & 4) != 0) {
        ex_style |= WS_EX_TOOLWINDOW;
        owner = parent_window;
        if ((flags & 32) != 0) style &= ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    }
    // The slot is chosen before the window exists because its address is the creation parameter.
    // If creation then fails, the table entry stays 0 and the later scan can find it again.
    int slot = cnv::AllocateWindowSlot();
    if (slot < 0) {
        cnv::Fatal("Too many Open windows");
        return -1;
    }
    // Creation messages arrive before this call returns, when neither the table nor the window's
    // extra bytes hold the slot. The pointer is to a local, so a handler must copy the number, not
    // keep the address.
    const HWND hwnd = CreateWindowEx(ex_style, kCnvWindowClass, "", style, x, y, width, height,
                                     owner, 0, State().instance, &slot);
    if (hwnd == 0) return -1;
    State().windows.slots[slot] = hwnd;
    // Offset 0 is in the window's extra bytes, so the window class must reserve room for a LONG
    // there.
    SetWindowLong(hwnd, 0, slot);
    // 48 is 16 + 32: framed windows take the activation, others appear without taking it.
    ShowWindow(hwnd, (flags & 48) != 0 ? SW_SHOW : SW_SHOWNOACTIVATE);
    return slot;
}

void CnvCloseWindow(int slot) {
    Guard g(Lock());
    // A negative slot means the active screen, or the main window when that screen has none.
    if (slot < 0) slot = WindowOf(State().draw.active_screen) != 0 ? State().draw.active_screen : 0;
    const HWND hwnd = WindowOf(slot);
    if (hwnd == 0) return;
    // Only the window's own thread can destroy it: the slot stays while the
    // window does.
    DestroyWindow(hwnd);
    // Destroying a window also destroys the windows it owns, so the whole table is swept, not just
    // this slot.
    cnv::ForgetDeadWindows();
}

// Works from the handle, for callers that don't know the slot. The allocation counter stays where
// it is.
void CnvForgetWindow(HWND hwnd) {
    Guard g(Lock());
    for (HWND& w : State().windows.slots)
        if (w == hwnd) w = 0;
}

// Mode 0 sets no SWP flags, so moving a window also raises and activates it.
void CnvMoveWindow(int slot, int x, int y, int width, int height) {
    CnvPlaceWindow(slot, x, y, width, height, 0);
}

void CnvPlaceWindow(int slot, int x, int y, int width, int height, int mode) {
    Guard g(Lock());
    const HWND hwnd = WindowOf(slot);
    if (hwnd == 0 || !WindowSizeAllowed(width, height)) return;
    UINT flags = 0;
    if (mode == 1) flags = SWP_NOREDRAW;
    // SWP_NOZORDER makes Windows ignore the HWND_TOP below. Mode 1 still raises and activates the
    // window but leaves the repainting to others.
    if (mode == 2) flags = SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPos(hwnd, HWND_TOP, x, y, width, height, flags);
}

void CnvShow(int slot, int mode) {
    Guard g(Lock());
    // Only mode 2 shows the window; every other value hides it.
    if (HWND hwnd = WindowOf(slot)) ShowWindow(hwnd, mode == 2 ? SW_SHOW : SW_HIDE);
}

void CnvShowMainWindow() {
    Guard g(Lock());
    if (HWND hwnd = WindowOf(0)) ShowWindow(hwnd, SW_SHOWNORMAL);
}

void CnvMinimize(int slot) {
    Guard g(Lock());
    if (HWND hwnd = WindowOf(slot)) ShowWindow(hwnd, SW_MINIMIZE);
}

void CnvMaximize(int slot) {
    Guard g(Lock());
    if (HWND hwnd = WindowOf(slot)) ShowWindow(hwnd, SW_SHOWMAXIMIZED);
}

void CnvActivate(int slot) {
    Guard g(Lock());
    if (HWND hwnd = WindowOf(slot)) SetForegroundWindow(hwnd);
}

void CnvSetTitle(int slot, const char* text) {
    Guard g(Lock());
    if (HWND hwnd = WindowOf(slot)) SetWindowText(hwnd, text != nullptr ? text : "");
}

void CnvFocus(int slot) {
    Guard g(Lock());
    // An empty slot is passed on as 0, with which SetFocus takes the keyboard focus away from the
    // thread's window.
    SetFocus(WindowOf(slot));
}

void CnvEnableWindow(int slot, int flag) {
    Guard g(Lock());
    if (HWND hwnd = WindowOf(slot)) EnableWindow(hwnd, flag != 0 ? TRUE : FALSE);
}

void CnvCapture(int slot) {
    Guard g(Lock());
    const HWND hwnd = WindowOf(slot);
    // Leaving before the release means an empty slot does not disturb a capture already in place.
    if (hwnd == 0) return;
    ReleaseCapture();
    SetCapture(hwnd);
}

void CnvReleaseCapture() {
    Guard g(Lock());
    ReleaseCapture();
}

void CnvInvalidate(int slot, int left, int top, int right, int bottom) {
    Guard g(Lock());
    // The box grows by one pixel on each side: 10 to 20 becomes 9 to 21. The sums are done in 64
    // bits because INT_MIN - 1 would overflow an int.
    const RECT r = host::ClampedRect(std::int64_t{left} - 1, std::int64_t{top} - 1,
                                     std::int64_t{right} + 1, std::int64_t{bottom} + 1);
    if (slot >= 0) {
        if (HWND hwnd = WindowOf(slot)) InvalidateRect(hwnd, &r, FALSE);
        return;
    }
    // A negative slot marks the box in each open window, in that window's own client coordinates.
    for (HWND hwnd : State().windows.slots)
        if (hwnd != 0) InvalidateRect(hwnd, &r, FALSE);
}

void CnvClientToScreen(int slot, int* x, int* y) {
    Guard g(Lock());
    const HWND hwnd = WindowOf(slot);
    // x and y are outputs only: they receive the screen position of the client area's corner, and
    // keep their values on failure.
    POINT p{0, 0};
    if (hwnd == 0 || !ClientToScreen(hwnd, &p)) return;
    if (x != nullptr) *x = p.x;
    if (y != nullptr) *y = p.y;
}

int CnvClientSize(int slot, int* width, int* height) {
    Guard g(Lock());
    const HWND hwnd = WindowOf(slot);
    RECT r{};
    if (hwnd == 0 || !GetClientRect(hwnd, &r)) return 0;
    if (width != nullptr) *width = r.right - r.left;
    if (height != nullptr) *height = r.bottom - r.top;
    return 1;
}

int CnvUpdateRect(int slot, int* left, int* top, int* right, int* bottom) {
    Guard g(Lock());
    const HWND hwnd = WindowOf(slot);
    if (hwnd == 0) return 0;
    RECT r{};
    // Asking does not validate the region, so the paint stays due. With nothing to paint the
    // outputs become 0, while an empty slot leaves them untouched.
    const BOOL any = GetUpdateRect(hwnd, &r, FALSE);
    if (left != nullptr) *left = r.left;
    if (top != nullptr) *top = r.top;
    if (right != nullptr) *right = r.right;
    if (bottom != nullptr) *bottom = r.bottom;
    return any;
}

// Gives the outer corner, frame and caption included, unlike CnvClientToScreen, which gives the
// corner of the inside.
void CnvWindowPos(int slot, int* left, int* top) {
    Guard g(Lock());
    const HWND hwnd = WindowOf(slot);
    RECT r{};
    if (hwnd == 0 || !GetWindowRect(hwnd, &r)) return;
    if (left != nullptr) *left = r.left;
    if (top != nullptr) *top = r.top;
}

void CnvCursorPos(int* x, int* y) {
    POINT p{0, 0};
    GetCursorPos(&p);
    if (x != nullptr) *x = p.x;
    if (y != nullptr) *y = p.y;
}

void CnvWorkAreaSize(int* width, int* height) {
    RECT r{};
    // The work area leaves out the taskbar; only its size is passed on, not its position.
    SystemParametersInfo(SPI_GETWORKAREA, 0, &r, 0);
    if (width != nullptr) *width = r.right - r.left;
    if (height != nullptr) *height = r.bottom - r.top;
}

int CnvMenuBarHeight() {
    return GetSystemMetrics(SM_CYMENU);
}

int CnvCaptionHeight() {
    return GetSystemMetrics(SM_CYCAPTION);
}

HWND CnvMainWindow() {
    Guard g(Lock());
    return WindowOf(0);
}

HWND CnvActiveWindow() {
    Guard g(Lock());
    return WindowOf(State().draw.active_screen);
}

HWND CnvWindowOf(int slot) {
    Guard g(Lock());
    return WindowOf(slot);
}

// The box is relative to the window's outer corner, not its client area. The walk goes up the
// z-order and stops at the first overlap; for a top-level window this includes other programs'
// windows.
int CnvIsCovered(int slot, int left, int top, int right, int bottom) {
    Guard g(Lock());
    const HWND hwnd = WindowOf(slot);
    RECT own{};
    if (hwnd == 0 || !GetWindowRect(hwnd, &own)) return 0;
    // With the window at 100, a box from 10 to 50 covers screen positions 110 to 150.
    const RECT area =
        host::ClampedRect(std::int64_t{own.left} + left, std::int64_t{own.top} + top,
                          std::int64_t{own.left} + right, std::int64_t{own.top} + bottom);
    for (HWND above = GetWindow(hwnd, GW_HWNDPREV); above != 0;
         above = GetWindow(above, GW_HWNDPREV)) {
        if (!IsWindowVisible(above)) continue;
        if ((static_cast<DWORD>(GetWindowLong(above, GWL_EXSTYLE)) & WS_EX_TOOLWINDOW) != 0)
            continue;
        RECT r{};
        if (GetWindowRect(above, &r) && Intersect(r, area)) return 1;
    }
    return 0;
}

// The array order is the priority: with a mouse move and a button press both waiting, the answer
// is 3. Messages stay in the queue, and only the calling thread's queue is seen.
int CnvPeekInput() {
    constexpr UINT kOrder[] = {WM_PAINT, WM_ACTIVATEAPP, WM_MOUSEMOVE, WM_LBUTTONUP,
                               WM_LBUTTONDOWN};
    MSG msg;
    for (int i = 0; i < 5; ++i)
        if (PeekMessage(&msg, 0, kOrder[i], kOrder[i], PM_NOREMOVE)) return i + 1;
    return 0;
}

void CnvQuit() {
    Guard g(Lock());
    // PostQuitMessage reaches only the calling thread, so another thread must post WM_QUIT to the
    // main window's thread. Without a main window the id is 0 and the caller's own queue gets the
    // quit.
    const DWORD ui = GetWindowThreadProcessId(WindowOf(0), nullptr);
    if (ui == 0 || ui == GetCurrentThreadId()) {
        PostQuitMessage(0);
    } else {
        PostThreadMessage(ui, WM_QUIT, 0, 0);
    }
}

// The number is stored unchecked; WindowOf tests its range when it is used.
void CnvSetActiveScreen(int slot) {
    Guard g(Lock());
    State().draw.active_screen = slot;
}

int CnvActiveScreen() {
    Guard g(Lock());
    return State().draw.active_screen;
}

void CnvSetInPaint(bool in_paint) {
    Guard g(Lock());
    cnv::DrawState& d = State().draw;
    d.in_paint = in_paint;
    d.paint_thread = in_paint ? GetCurrentThreadId() : 0;
    // Cleared on entry only, so CnvPaintTaken can still be asked after the paint has ended.
    if (in_paint) d.paint_taken = false;
}

bool CnvPaintTaken() {
    Guard g(Lock());
    return State().draw.paint_taken;
}

// Without a procedure the timer arrives as WM_TIMER messages.
void CnvSetTimer(int slot, int milliseconds) {
    CnvSetTimerEx(slot, milliseconds, kCnvTimerId, nullptr);
}

void CnvSetCurrentTimer(int milliseconds) {
    Guard g(Lock());
    if (HWND hwnd = cnv::CurrentWindow())
        SetTimer(hwnd, kCnvTimerId, Period(milliseconds), nullptr);
}

void CnvKillTimer(int slot) {
    CnvKillTimerEx(slot, kCnvTimerId);
}

void CnvKillCurrentTimer() {
    Guard g(Lock());
    if (HWND hwnd = cnv::CurrentWindow()) KillTimer(hwnd, kCnvTimerId);
}

// Setting an id already running on the same window replaces that timer rather than adding a
// second.
void CnvSetTimerEx(int slot, int milliseconds, UINT_PTR id, TIMERPROC procedure) {
    Guard g(Lock());
    if (HWND hwnd = WindowOf(slot)) SetTimer(hwnd, id, Period(milliseconds), procedure);
}

// A WM_TIMER already in the queue is not removed and can still arrive.
void CnvKillTimerEx(int slot, UINT_PTR id) {
    Guard g(Lock());
    if (HWND hwnd = WindowOf(slot)) KillTimer(hwnd, id);
}

void CnvResetForTest() {
    Guard g(Lock());
    // Drawing is reset while the windows still exist, before their handles go.
    cnv::ResetDrawing();
    CanvasState& s = State();
    for (int slot = kCnvWindowSlots - 1; slot >= 0; --slot) {
        if (s.windows.slots[slot] != 0) DestroyWindow(s.windows.slots[slot]);
        s.windows.slots[slot] = 0;
    }
    // Back at 0, the counter gives slot 1 to the next window opened.
    s.windows.next = 0;
    s.instance = 0;
}
