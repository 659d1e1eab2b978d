/*
 * Turns pointer and key events into window messages, using one process-wide record of the pointer,
 * the held buttons and keys, and the last press. A mouse event updates that record, finds its
 * target under the kernel lock, then sends or posts with no lock held. Button events carry no
 * position, so they land where the last move or SetCursorPos left the pointer. Keys go by focus
 * instead of position. The mouse and key injectors call the same Deliver functions the display
 * uses.
 */
#include "host/display/input.h"

#include "host/display/focus.h"
#include "host/display/system_metrics.h"
#include "host/kernel/clock.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/window_messages.h"
#include "host/kernel/window_table.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace host {
namespace {

// The mutex guards every field below it and is not recursive. It is released before any message is
// sent, because a window procedure may call GetCursorPos, which takes it again.
struct InputState {
    std::mutex mutex;
    POINT pointer{0, 0};
    WPARAM buttons = 0;  // MK_ bits held
    bool keys[256] = {};
    // The last press, for double clicks.
    HWND last_hwnd = 0;
    MouseButton last_button = MouseButton::kLeft;
    DWORD last_time = 0;
    POINT last_point{0, 0};
    bool armed = false;
};

InputState& Inputs() {
    static auto* state = new InputState;
    return *state;
}

DWORD Now(DWORD time) {
    return time != 0 ? time : GetTickCount();
}

// Kernel lock held: the deepest visible window under the screen point.
Window* HitLocked(POINT p) {
    Window* best = nullptr;
    for (Window* w : AllWindowsLocked()) {
        if (w->IsChild() || !w->visible || w->iconic || w->destroying) continue;
        const RECT& r = w->rect;
        if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) continue;
        if (best == nullptr || w->z > best->z) best = w;
    }
    for (int depth = 0; best != nullptr && depth < 100; ++depth) {
        const POINT o = ScreenOriginLocked(*best);
        Window* inner = nullptr;
        for (Window* c : AllWindowsLocked()) {
            if (!c->IsChild() || c->parent != best->hwnd || !c->visible || c->destroying) continue;
            const RECT& r = c->rect;
            // A child's rect is relative to its parent's origin. With the origin at (100, 50),
            // screen point (130, 70) is tested as (30, 20).
            const int x = p.x - o.x, y = p.y - o.y;
            if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
            if (inner == nullptr || c->z > inner->z) inner = c;
        }
        if (inner == nullptr) break;
        best = inner;
    }
    return best;
}

// Kernel lock held: enabled itself and every parent.
bool EnabledLocked(const Window* w) {
    // The walk ends with true only at an enabled window that is not a child; a null window or a
    // parent that cannot be found gives false.
    for (int depth = 0; w != nullptr && depth < 1000; ++depth) {
        if (!w->enabled) return false;
        if (!w->IsChild()) return true;
        w = FindWindowLocked(w->parent);
    }
    return false;
}

struct Target {
    HWND hwnd = 0;
    HWND top = 0;
    POINT client{0, 0};
    bool double_clicks = false;
};

// Where a mouse message at `p` goes; hwnd 0 when nowhere.
Target MouseTarget(POINT p) {
    const HWND capture = GetCapture();
    auto lock = LockKernel();
    Window* w = capture != 0 ? FindWindowLocked(capture) : HitLocked(p);
    // The enabled test is skipped for a capture window. A disabled window that is hit swallows the
    // message: the point is not offered to whatever lies beneath it.
    if (w == nullptr || (capture == 0 && !EnabledLocked(w))) return Target{};
    const POINT o = ScreenOriginLocked(*w);
    Window* top = TopLevelLocked(w);
    return Target{w->hwnd, top != nullptr ? top->hwnd : 0, POINT{p.x - o.x, p.y - o.y},
                  (w->cls->style & CS_DBLCLKS) != 0};
}

void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    PostMessage(hwnd, msg, wParam, lParam);
}

WPARAM KeyBits(const InputState& s) {
    WPARAM bits = s.buttons;
    if (s.keys[VK_SHIFT]) bits |= MK_SHIFT;
    if (s.keys[VK_CONTROL]) bits |= MK_CONTROL;
    return bits;
}

}  // namespace

void DeliverMouseMove(int x, int y, DWORD) {
    WPARAM bits;
    {
        InputState& s = Inputs();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.pointer = POINT{x, y};
        bits = KeyBits(s);
    }
    const Target t = MouseTarget(POINT{x, y});
    if (t.hwnd == 0) return;
    SendMessage(t.hwnd, WM_SETCURSOR, t.hwnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    Post(t.hwnd, WM_MOUSEMOVE, bits, MAKELPARAM(t.client.x, t.client.y));
}

void DeliverMouseButton(MouseButton button, bool down, DWORD time) {
    // The four tables are indexed by MouseButton, so their order must match kLeft, kRight,
    // kMiddle.
    static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static constexpr UINT kDouble[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
    static constexpr WPARAM kBit[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
    const int b = static_cast<int>(button);
    POINT p;
    {
        InputState& s = Inputs();
        std::lock_guard<std::mutex> lock(s.mutex);
        p = s.pointer;
        // Recorded before a target is sought, so a release over no window still clears its bit.
        if (down) {
            s.buttons |= kBit[b];
        } else {
            s.buttons &= ~kBit[b];
        }
    }
    const Target t = MouseTarget(p);
    if (t.hwnd == 0) return;
    if (down && t.top != 0 && GetActiveWindow() != t.top) {
        const LRESULT answer =
            SendMessage(t.hwnd, WM_MOUSEACTIVATE, t.top, MAKELPARAM(HTCLIENT, kDown[b]));
        if (answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT) {
            ActivateWindow(t.top, WA_CLICKACTIVE);
        }
        // An eaten press returns before the double-click record is touched, so it cannot count as
        // the first of two.
        if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return;
    }
    UINT msg = down ? kDown[b] : kUp[b];
    WPARAM bits;
    {
        InputState& s = Inputs();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Taken afresh, since the activation messages may have let time pass. A left press with
        // Control held yields MK_LBUTTON and MK_CONTROL; the matching release has lost MK_LBUTTON.
        bits = KeyBits(s);
        if (down) {
            const DWORD now = Now(time);
            // The metric is a full width, so half of it is allowed on either side: 4 permits 2
            // pixels each way, vertically too.
            const int slop = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
            // The unsigned subtraction survives the tick count wrapping: from 0xFFFFFFF0 to 0x10
            // is 0x20, or 32 ms.
            const bool second = s.armed && s.last_hwnd == t.hwnd && s.last_button == button &&
                                now - s.last_time <= GetDoubleClickTime() &&
                                std::abs(p.x - s.last_point.x) <= slop &&
                                std::abs(p.y - s.last_point.y) <= slop;
            if (second && t.double_clicks) {
                msg = kDouble[b];
                s.armed = false;  // a third press starts again
            } else {
                s.armed = true;
                s.last_hwnd = t.hwnd;
                s.last_button = button;
                s.last_time = now;
                s.last_point = p;
            }
        }
    }
    Post(t.hwnd, msg, bits, MAKELPARAM(t.client.x, t.client.y));
}

void DeliverKey(UINT vk, bool down, DWORD) {
    vk &= 0xFF;
    bool was_down, alt;
    {
        InputState& s = Inputs();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Read before the update: bit 30 reports the state before this event, so it marks
        // auto-repeats and ordinary releases alike.
        was_down = s.keys[vk];
        s.keys[vk] = down;
        // Read after the update, so Alt's own press sees Alt held but its release does not. The
        // VK_MENU test below is what keeps that release a system key.
        alt = s.keys[VK_MENU];
    }
    HWND target = GetFocus();
    // F10 is the menu bar's key, a system key as Alt is.
    const bool system = alt || vk == VK_MENU || vk == VK_F1 + 9 || target == 0;
    if (target == 0) target = GetActiveWindow();
    if (target == 0) return;
    {
        auto lock = LockKernel();
        // The key table has already changed by now, so a disabled or vanished target loses the
        // message but not the key state.
        if (!EnabledLocked(FindWindowLocked(target))) return;
    }
    // For A the low 32 bits are 0x00000001 on the first press, 0x40000001 on a repeat and
    // 0xC0000001 on release; Alt adds 0x20000000.
    LPARAM lp = 1;
    if (alt) lp |= 1 << 29;
    if (was_down) lp |= 1 << 30;
    if (!down) lp |= static_cast<LPARAM>(1u << 31);
    const UINT msg =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Post(target, msg, vk, lp);
}

void InjectMouseMove(int x, int y, DWORD time) {
    DeliverMouseMove(x, y, time);
}

// The move comes first because the button events use the stored pointer.
void InjectClick(int x, int y, MouseButton button, DWORD time) {
    DeliverMouseMove(x, y, time);
    DeliverMouseButton(button, true, time);
    DeliverMouseButton(button, false, time);
}

void InjectKey(UINT vk, bool down) {
    DeliverKey(vk, down);
}

void InjectKeyStroke(UINT vk) {
    DeliverKey(vk, true);
    DeliverKey(vk, false);
}

void InjectText(const char* text) {
    // The position is the digit: '@' sits at index 2, so it is typed as Shift and 2.
    static constexpr const char* kShiftedDigits = ")!@#$%^&*(";
    static constexpr struct {
        char plain, shifted;
        UINT vk;
    } kPunctuation[] = {
        {';', ':', VK_OEM_1},     {'=', '+', VK_OEM_PLUS},   {',', '<', VK_OEM_COMMA},
        {'-', '_', VK_OEM_MINUS}, {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},
        {'`', '~', VK_OEM_3},     {'[', '{', VK_OEM_4},      {'\\', '|', VK_OEM_5},
        {']', '}', VK_OEM_6},     {'\'', '"', VK_OEM_7},
    };
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        const char c = *p;
        UINT vk = 0;
        bool shift = false;
        if (c >= 'a' && c <= 'z') {
            vk = static_cast<UINT>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            vk = static_cast<UINT>(c);
            shift = true;
        } else if (c >= '0' && c <= '9') {
            vk = static_cast<UINT>(c);
        } else if (c == ' ') {
            vk = VK_SPACE;
        } else {
            for (int d = 0; d < 10; ++d)
                if (kShiftedDigits[d] == c) vk = static_cast<UINT>('0' + d), shift = true;
            for (const auto& k : kPunctuation) {
                if (k.plain == c) vk = k.vk;
                if (k.shifted == c) vk = k.vk, shift = true;
            }
        }
        if (vk == 0) {
            const HWND focus = GetFocus();
            // The BYTE cast keeps characters above 0x7F from turning negative where char is
            // signed. With no focus window the character is dropped.
            if (focus != 0) Post(focus, WM_CHAR, static_cast<BYTE>(c), 1);
            continue;
        }
        if (shift) DeliverKey(VK_SHIFT, true);
        InjectKeyStroke(vk);
        if (shift) DeliverKey(VK_SHIFT, false);
    }
}

void InjectActivate(HWND hwnd) {
    SetActiveWindow(hwnd);
}

void InjectClose(HWND hwnd) {
    Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace host

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(host::Inputs().mutex);
    *point = host::Inputs().pointer;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> lock(host::Inputs().mutex);
    // The next button event is aimed at this point.
    host::Inputs().pointer = POINT{x, y};
    return TRUE;
}
