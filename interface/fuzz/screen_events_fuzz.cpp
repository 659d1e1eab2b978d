// A screen built from arbitrary object-list bytes, then arbitrary window
// events posted to it and served by the program's window procedure: no
// crash, the focus only ever on a live object that knows it holds it, and
// every screen and object gone once the screens are destroyed.
//
// Input: [u8 list length n][n bytes: an object list][events, 4 bytes each:
// kind, x, y, extra]. Objects of type 8 are this target's own kind:
// [8][x i16][y i16][width i16][height i16][tab u8][refuse u8][answer u8]
// (12 bytes); any other type is skipped by its length as the screens do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "host/base/byte_order.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "interface/actions/action_step.h"
#include "interface/controls/container.h"
#include "interface/events/events.h"
#include "interface/fuzz/fuzz_support.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"
#include "platform/window/main_window.h"

namespace {

constexpr int kFuzzType = 8;
constexpr int kFuzzBytes = 12;

struct FuzzControl : Control {
    int refuse = 0;
    int answer = 0;
};

int FuzzAnswer(Control* o) {
    switch (static_cast<FuzzControl*>(o)->answer % 5) {
        case 0:
            return 0;
        case 1:
            return kCtlReleaseAndStop;
        case 2:
            return -1;
        case 3:
            return 1;
        default:
            return 3;
    }
}

int FuzzKey(Control*) {
    if (WndKeyEvent.code == 9) ScrFocusNext(ScreenTable().current);
    if (WndKeyEvent.code == 10) ScrFocusPrev(ScreenTable().current);
    if (WndKeyEvent.code == 11) ScrCloseCurrent();
    return 0;
}

int FuzzPaint(Control* o) {
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
    return 0;
}

const JmpTable& FuzzTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = FuzzAnswer;
        t[kJmpCapturedMove] = FuzzAnswer;
        t[kJmpLeftDown] = FuzzAnswer;
        t[kJmpLeftDownCap] = FuzzAnswer;
        t[kJmpLeftUpCap] = FuzzAnswer;
        t[kJmpRightDown] = FuzzAnswer;
        t[kJmpRightUpCap] = FuzzAnswer;
        t[kJmpFocusQuery] = [](Control* o) {
            return static_cast<FuzzControl*>(o)->refuse ? -1 : 0;
        };
        t[kJmpKey] = FuzzKey;
        t[kJmpShortcut] = FuzzAnswer;
        t[kJmpPaint] = FuzzPaint;
        t[kJmpAppMessage] = FuzzAnswer;
        t[kJmpUserMessage] = FuzzAnswer;
        return t;
    }();
    return table;
}

int FuzzCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    if (r.size() < kFuzzBytes) return 0;
    FuzzControl* o = CtlNew<FuzzControl>();
    if (o == nullptr) return 0;
    CtlInit(o, 0);
    o->ControlJump = &FuzzTable();
    o->Type = r[0];
    o->X = le::GetS16(&r[1]);
    o->Y = le::GetS16(&r[3]);
    o->Width = le::GetS16(&r[5]);
    o->Height = le::GetS16(&r[7]);
    o->TabOrder = r[9];
    o->refuse = r[10] & 1;
    o->answer = r[11];
    CtlAttach(o, parent);
    return kFuzzBytes;
}

std::span<const std::uint8_t> g_objects;

ScrDescription FuzzDescription(int kind, int width, int height) {
    ScrDescription d;
    d.header.assign(kDescHeaderBytes, 0);
    le::Put16(&d.header[kDescWidth], static_cast<std::uint16_t>(width));
    le::Put16(&d.header[kDescHeight], static_cast<std::uint16_t>(height));
    d.header[kDescKind] = static_cast<std::uint8_t>(kind);
    d.objects = g_objects;
    return d;
}

bool Setup() {
    fuzzsup::MainWindow();
    CtlRegisterType(kFuzzType, FuzzCreate);
    CtlRegisterContainer(CtlContainerBuild);
    ScrInstallWindowHandlers();
    WndCalls.ActionStep = [](int, int) { return 0; };
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 1 || size > 4096) return 0;
    const std::size_t n = std::min<std::size_t>(data[0], size - 1);
    g_objects = std::span<const std::uint8_t>(data + 1, n);
    if (ScrCreateWindow(FuzzDescription(0, 200, 150), nullptr, 0, 0) == nullptr) return 0;
    ScreenTable().current = 0;
    fuzzsup::Pump();
    static constexpr UINT kMessages[] = {
        WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE, WM_LBUTTONDBLCLK,
        WM_CHAR,        WM_SYSCHAR,   WM_KEYDOWN,     WM_KEYUP,     1500,         WM_USER};
    constexpr std::size_t kKinds = sizeof kMessages / sizeof kMessages[0];
    for (std::size_t at = 1 + n; at + 4 <= size; at += 4) {
        const int kind = data[at] % (kKinds + 2);
        const int x = data[at + 1], y = data[at + 2], extra = data[at + 3];
        int slot = ScreenTable().current;
        if (ScrRecord(slot) == nullptr) slot = 0;
        const HWND hwnd = CnvWindowOf(slot);
        if (kind == static_cast<int>(kKinds)) {
            // A dialog of the same objects over the current screen.
            ScreenRecord* parent = ScrRecord(slot);
            if (parent != nullptr) {
                ScreenRecord* r = ScrCreateWindow(
                    FuzzDescription(4 + extra % 2, 80 + x % 64, 60 + y % 64), parent, 0, 0);
                if (r != nullptr) ScreenTable().current = r->Slot;
            }
        } else if (kind == static_cast<int>(kKinds) + 1) {
            ScrDestroy(extra % 8);
            if (ScrRecord(0) == nullptr) break;
        } else if (hwnd != 0) {
            const UINT msg = kMessages[kind];
            const bool key =
                msg == WM_CHAR || msg == WM_SYSCHAR || msg == WM_KEYDOWN || msg == WM_KEYUP;
            const WPARAM w = key ? static_cast<WPARAM>(extra % 64) : static_cast<WPARAM>(extra);
            const LPARAM l = key ? static_cast<LPARAM>((extra & 0x80) << 22 | 1)
                                 : static_cast<LPARAM>((y << 16) | x);
            PostMessage(hwnd, msg, w, l);
        }
        fuzzsup::Pump();
        fuzzsup::CheckFocus();
    }
    fuzzsup::CloseScreens();
    return 0;
}
